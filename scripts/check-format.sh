#!/usr/bin/env bash
# Checks that every C and C++ source follows .clang-format; with --fix it
# rewrites them in place instead. The style is clang-format 14's reading of
# .clang-format: other versions lay some lines out differently, so only that
# version is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=clang-format-14
command -v "$format" >/dev/null || { echo "check-format.sh: $format is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.mm' '*.c' 2>/dev/null ||
                     find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' -o -name '*.c' \) -print)
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run --Werror "${files[@]}"
fi
