#!/usr/bin/env bash
# Puts the fax printer's filter and backend into CUPS's program folder when they are not
# there or differ from the build (printer/install-cups-programs.sh, as root: through sudo
# when this user is not root). brel adds the printer queue itself at its start.
#   scripts/install-fax-printer.sh [build-dir]
set -euo pipefail
build=${1:-build}
serverbin=${CUPS_SERVERBIN:-/usr/lib/cups}
script="$build/printer/install-cups-programs.sh"
if [ ! -f "$script" ] || [ ! -x "$build/printer/qlfax" ]; then
  echo "install-fax-printer.sh: the fax printer was not built (libcups2-dev missing?); skipped" >&2
  exit 0
fi
same() { [ -f "$2" ] && cmp -s "$1" "$2"; }
if same "$build/printer/rastertoqlfax" "$serverbin/filter/rastertoqlfax" &&
   { [ ! -r "$serverbin/backend/qlfax" ] && [ -e "$serverbin/backend/qlfax" ] ||
     same "$build/printer/qlfax" "$serverbin/backend/qlfax"; }; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing the fax printer's programs into $serverbin (once)"
$SUDO sh "$script"
