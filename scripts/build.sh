#!/usr/bin/env bash
# Configures and builds into a build folder.
#   scripts/build.sh [--program] [build-dir] [extra cmake options...]
#   --program   only the program and what it needs beside it (pictures, help,
#               catalogues): no tests, no benchmarks
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=()
if [ "${1:-}" = --program ]; then
  targets=(--target bramble_program)
  shift
fi
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
