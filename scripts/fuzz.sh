#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while.
#   FUZZ_SECONDS (default 20) sets how long each target runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARVIX_FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}
shopt -s nullglob
targets=(tests/fuzz/*_fuzz.cpp)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIX_FUZZ=ON \
  -DTARVIX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
failed=0
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/tests/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=0 "$corpus" "${seeds[@]}" > "$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 60 "$build/$name.log"; failed=1
  fi
done
exit $failed
