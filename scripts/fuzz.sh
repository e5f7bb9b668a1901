#!/usr/bin/env bash
# Builds a fuzz target with clang, libFuzzer, ASan and UBSan into build-fuzz and runs it.
#   scripts/fuzz.sh [target] [seconds] [jobs]
# New interesting inputs go to a scratch folder; afterwards they are merged (minimised)
# into tests/fuzz/corpus/<target>/. Logs and any crash-* files land in build-fuzz/logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-fuzz_packets}
seconds=${2:-600}
jobs=${3:-1}
bash "$root/scripts/install-deps.sh"
dir=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRAMBLE_SANITIZE=ON -DBRAMBLE_FUZZ=ON -DBRAMBLE_GUI=OFF
cmake --build "$dir" --target "$target" -j4
corpus=$root/tests/fuzz/corpus/$target
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$corpus/." "$work/"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
logs=$root/build-fuzz/logs
mkdir -p "$logs"
cd "$logs"
"$dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4400 -print_final_stats=1 \
  -jobs="$jobs" -workers="$jobs" "$work"
# Keep only inputs that add coverage: a small set that reaches every edge reached. Inputs
# named regression-* (each showed a fault that was mended) stay whatever they add.
merged=$(mktemp -d)
"$dir/tests/fuzz/$target" -set_cover_merge=1 -use_counters=0 "$merged" "$corpus" "$work"
find "$corpus" -type f ! -name 'regression-*' -delete
cp "$merged"/* "$corpus"/
rm -rf "$merged"
echo "corpus: $(ls "$corpus" | wc -l) files"
