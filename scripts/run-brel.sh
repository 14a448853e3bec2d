#!/usr/bin/env bash
# Builds the programs and starts brel. On a machine where the setup program has not
# run yet, first writes the program folder and the first-run values into the
# settings store, as the setup program would.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${TARVIX_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIX_TESTS=OFF -DTARVIX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ ! -x "$build/brel" ]; then
  echo "brel is not built yet: the libraries built; the main program comes with its window."
  exit 0
fi
if [ -f scripts/first-run.sh ]; then
  bash scripts/first-run.sh "$build"
fi
exec "$build/brel" "$@"
