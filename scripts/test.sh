#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (unit, fuzz corpus, network, GUI).
# The network tests build their own namespaces and need root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir=$root/build-test
bash "$root/scripts/build.sh" "$dir" -DBRAMBLE_SANITIZE=ON -DBRAMBLE_WERROR=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$dir"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
rc=0
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@" 2>&1 | tee "$log" || rc=$?
# A test skips where what it needs is missing (root, FUSE, a display). CI runs
# as root with all of it, so there a skipped test means a lost check: fail.
if [ "$rc" = 0 ] && [ -n "${CI:-}" ] && grep -q '(Skipped)$' "$log"; then
  echo "test.sh: tests were skipped in CI, where every test must run:" >&2
  grep '(Skipped)$' "$log" >&2
  exit 1
fi
exit "$rc"
