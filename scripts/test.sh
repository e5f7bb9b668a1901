#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer, and runs every test (unit, fuzz corpus,
# network, GUI). Then the libraries below the windows and their unit tests are
# built without the windows (-DBRAMBLE_GUI=OFF, into build-nogui/), and the unit
# tests of the code that runs threads are built once more under ThreadSanitizer
# (into build-tsan/) and run. Extra arguments go to both CTest runs. The network
# tests build their own namespaces and need root.
# The other two builds need nothing of the first: they are built while its tests
# run, which spend much of their time waiting on windows, servers and timers; their
# output follows the tests'. (Not at a lower priority: on a machine kept busy by other
# work they would then hardly be built at all.)
# Before any of it, every C and C++ source is checked against .clang-format
# (scripts/check-format.sh --fix lays them out).
# CMAKE_BUILD_PARALLEL_LEVEL limits the compile jobs and CTEST_PARALLEL_LEVEL the
# tests run at once (both: one per processor when unset).
# `-L unit` is the quick loop while working: the unit tests of the main build
# alone, without the other two builds (CI, with no arguments, has them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
rc=0
bash "$root/scripts/check-format.sh" || { echo "test.sh: sources differ from .clang-format (scripts/check-format.sh --fix)" >&2; rc=1; }
dir=$root/build-test
bash "$root/scripts/build.sh" "$dir" -DBRAMBLE_SANITIZE=ON -DBRAMBLE_WERROR=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Without the windows, unoptimised and without sanitizers, so that it stays quick: a
# library below ui/ that needs the window toolkit or a target of the windows, or one
# that does not link what it uses, breaks this build (its unit tests are linked
# here; they run in the first build). Then the upload engine, the controller, the
# settings and the secret store under ThreadSanitizer: only their unit test
# programs are built there.
nogui=$root/build-nogui
tsan=$root/build-tsan
other_builds() {
  local failed=0
  { cmake -S "$root" -B "$nogui" -G Ninja -DCMAKE_BUILD_TYPE= -DBRAMBLE_GUI=OFF -DBRAMBLE_WERROR=ON &&
    cmake --build "$nogui" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target bramble_unit_tests; } || failed=1
  bash "$root/scripts/build.sh" --target bramble_threads_tests "$tsan" -DBRAMBLE_SANITIZE=thread -DBRAMBLE_WERROR=ON ||
    failed=2
  return "$failed"
}

log=$(mktemp)
others_log=$(mktemp)
trap 'rm -f "$log" "$others_log"; [ -z "${others:-}" ] || kill "$others" 2>/dev/null || true' EXIT
case " $* " in
  *" -L unit "*) quick=1 ;;
  *) quick=0; other_builds >"$others_log" 2>&1 & others=$! ;;
esac

cd "$dir"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --timeout 600 "$@" 2>&1 | tee "$log" || rc=$?
# A test skips where what it needs is missing (root, FUSE, a display). CI runs
# as root with all of it, so there every test should run: name the skipped ones
# loudly at the end, where they cannot be mistaken for passes.
if grep -q '(Skipped)$' "$log"; then
  echo "test.sh: these tests were skipped (not run, not passed):" >&2
  grep '(Skipped)$' "$log" >&2
fi
[ "$quick" = 0 ] || exit "$rc"

built=0
wait "$others" || built=$?
others=
cat "$others_log"
case "$built" in
  0) ;;
  1) echo "test.sh: the build without the windows failed" >&2; rc=1 ;;
  *) echo "test.sh: the ThreadSanitizer build failed" >&2; exit 1 ;;
esac

export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
cd "$tsan"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --timeout 600 "$@" || rc=$?
exit "$rc"
