#!/usr/bin/env bash
# Installs the built programs for this user with the setup program's own steps, without
# windows (brelset QuietInstall): the programs and resources in $XDG_DATA_HOME/tarvix, the
# program folder $XDG_DATA_HOME/brel with its samples, the first settings in the settings
# store, the menu, autostart and user unit entries. When an installation is there, only
# the programs and resources are brought up to date; settings and files stay.
#   scripts/first-run.sh [build-dir]
set -euo pipefail
build=${1:-build}
if [ ! -x "$build/brelset" ]; then
  echo "first-run.sh: $build/brelset is not built" >&2
  exit 1
fi
exec "$build/brelset" QuietInstall
