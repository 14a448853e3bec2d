#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test under ctest (the fuzz targets among them, replaying their corpora; fuzzing proper
# is scripts/fuzz.sh), then the threaded tests built with ThreadSanitizer in a second folder.
# The product's own code builds with warnings as errors in all three (TARVIX_WERROR).
#   scripts/test.sh            all of it
#   scripts/test.sh -L unit    only one label (unit, ui, peer); any ctest arguments pass through
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
build=${TARVIX_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Check -DTARVIX_SANITIZE=ON -DTARVIX_BENCH=ON \
  -DTARVIX_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp}
status=0
# Under ctest most tests wait on a line, a server or a window rather than work: several of
# them run per core, and the ThreadSanitizer build of the threaded tests (core libraries and
# those tests only, no Qt) compiles meanwhile at the lowest priority, on the time they leave.
# Its tests run once the sanitizer run is over; any report fails them. The sanitizer run's
# summary is printed again at the end.
test_jobs=$((jobs * 3))
tsan_build=${TARVIX_TSAN_BUILD:-$build-tsan}
tsan_pid=
if [ $# -eq 0 ]; then
  (nice -n 19 cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Check -DTARVIX_TSAN=ON -DTARVIX_WERROR=ON \
     >/dev/null && nice -n 19 cmake --build "$tsan_build" -j "$jobs") > "$build/tsan-build.log" 2>&1 &
  tsan_pid=$!
fi
(cd "$build" && ctest --output-on-failure -j "$test_jobs" "$@") 2>&1 | tee "$build/ctest.log" || status=1
if [ -n "$tsan_pid" ]; then
  if wait "$tsan_pid"; then
    (cd "$tsan_build" && TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
      ctest --output-on-failure -j "$jobs") || status=1
  else
    echo "ThreadSanitizer build failed:"; tail -n 80 "$build/tsan-build.log"; status=1
  fi
  echo; echo "Sanitizer run:"; sed -n '/tests passed/,$p' "$build/ctest.log"
fi
exit $status
