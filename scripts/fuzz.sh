#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while, as many at a
# time as there are cores, so that the whole step stays within a few minutes on 2 cores.
#   FUZZ_SECONDS (default 10) sets how long each target runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARVIX_FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-10}
shopt -s nullglob
targets=(tests/fuzz/*_fuzz.cpp)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Check -DTARVIX_FUZZ=ON \
  -DTARVIX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# Runs one target; its log is build/<name>.log, its result build/<name>.rc.
run_one() {
  local name=$1 corpus="$build/corpus/$1" seeds=()
  mkdir -p "$corpus"
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  local rc=0
  "$build/tests/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=0 "$corpus" "${seeds[@]}" > "$build/$name.log" 2>&1 || rc=$?
  echo "$rc" > "$build/$name.rc"
}

names=()
for src in "${targets[@]}"; do names+=("$(basename "$src" .cpp)"); done
slots=$(nproc)
running=0
for name in "${names[@]}"; do
  echo "fuzz: $name for ${seconds}s"
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
for name in "${names[@]}"; do
  if [ "$(cat "$build/$name.rc" 2>/dev/null || echo 1)" != 0 ]; then
    echo "fuzz: $name FAILED"; tail -n 60 "$build/$name.log"; failed=1
  fi
done
exit $failed
