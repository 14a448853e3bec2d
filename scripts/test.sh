#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test under ctest (the fuzz targets among them, replaying their corpora; fuzzing proper
# is scripts/fuzz.sh), then the threaded tests built with ThreadSanitizer in a second
# folder. The peer tests run first, while the rest builds.
# The product's own code builds with warnings as errors in all three (TARVIX_WERROR).
#   scripts/test.sh            all of it
#   scripts/test.sh -L unit    only one label (unit, ui, peer); any ctest arguments pass through
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
build=${TARVIX_TEST_BUILD:-build-test}
tsan_build=${TARVIX_TSAN_BUILD:-$build-tsan}
# Shared libraries: each test program holds its own code only, and the build folder stays small.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Check -DTARVIX_SANITIZE=ON -DTARVIX_BENCH=ON \
  -DTARVIX_WERROR=ON -DTARVIX_TEST_WAVES=ON -DTARVIX_SHARED_LIBS=ON >/dev/null
# The product, its programs and pieces, the benchmarks and the peer tests.
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp}
# Most tests wait on a line, a server or a window rather than work: several run per core.
test_jobs=$((jobs * 3))
status=0

if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target tarvix_second_wave
  (cd "$build" && ctest --output-on-failure -j "$test_jobs" "$@") || status=$?
  exit $status
fi

# While the peer tests run, the other test programs and then the ThreadSanitizer build of
# the threaded tests (core libraries and those tests only, no Qt) compile at the lowest
# priority, on the time the peer tests leave. Then the other tests run, and the threaded
# tests under ThreadSanitizer: any report fails them.
(nice -n 19 cmake --build "$build" -j "$jobs" --target tarvix_second_wave &&
  nice -n 19 cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Check -DTARVIX_TSAN=ON \
    -DTARVIX_WERROR=ON -DTARVIX_SHARED_LIBS=ON >/dev/null &&
  nice -n 19 cmake --build "$tsan_build" -j "$jobs") > "$build/second-wave.log" 2>&1 &
wave_pid=$!
(cd "$build" && ctest --output-on-failure -j "$test_jobs" -L peer) 2>&1 | tee "$build/ctest-peer.log" || status=1
if wait "$wave_pid"; then
  (cd "$build" && ctest --output-on-failure -j "$test_jobs" -LE peer) 2>&1 | tee "$build/ctest-rest.log" ||
    status=1
  (cd "$tsan_build" && TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest --output-on-failure -j "$test_jobs") || status=1
else
  echo "The other tests or the ThreadSanitizer tree did not build:"; tail -n 100 "$build/second-wave.log"
  status=1
fi
echo
echo "Peer tests:"; sed -n '/tests passed/,$p' "$build/ctest-peer.log"
[ -f "$build/ctest-rest.log" ] && { echo "Other tests:"; sed -n '/tests passed/,$p' "$build/ctest-rest.log"; }
exit $status
