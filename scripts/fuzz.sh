#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one.
#   scripts/fuzz.sh [target] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-fuzz_packets}
seconds=${2:-600}
bash "$root/scripts/install-deps.sh"
dir=$root/build-fuzz
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$dir" -DBRAMBLE_SANITIZE=ON -DBRAMBLE_FUZZ=ON -DBRAMBLE_GUI=OFF
work=$(mktemp -d)
cp -r "$root/tests/fuzz/corpus/$target/." "$work/"
"$dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4400 -print_final_stats=1 "$work" "$root/tests/fuzz/corpus/$target"
