#!/usr/bin/env bash
# Configures and builds into a build folder.
#   scripts/build.sh [--program | --target <target>] [build-dir] [extra cmake options...]
#   --program   only the program and what it needs beside it (pictures, help,
#               catalogues): no tests, no benchmarks
#   --target    only that target and what it needs
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of compile jobs (else one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=()
if [ "${1:-}" = --program ]; then
  targets=(--target bramble_program)
  shift
elif [ "${1:-}" = --target ]; then
  targets=(--target "$2")
  shift 2
fi
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
