#!/usr/bin/env bash
# Builds the programs, installs them for this user as the setup program does (brelset's
# own steps, without windows: scripts/first-run.sh), puts the fax printer's programs into
# CUPS once (through sudo, as for the packages), and starts the installed brel.
#   scripts/run-brel.sh [brel's arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${TARVIX_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIX_TESTS=OFF -DTARVIX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
bash scripts/install-fax-printer.sh "$build"
bash scripts/first-run.sh "$build"
exec "${XDG_DATA_HOME:-$HOME/.local/share}/tarvix/brel" "$@"
