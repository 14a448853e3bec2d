#!/bin/sh
# Puts the fax printer's programs where the print server (CUPS) runs them, once per
# computer, as root:
#   sudo sh install-cups-programs.sh [user]
# The filter rastertoqlfax goes to <ServerBin>/filter (mode 0755) and the backend qlfax to
# <ServerBin>/backend (mode 0700: CUPS runs it as root, and it writes each fax as the job's
# owner into that owner's program folder). Both are taken from the folder of this script.
# Given a user name, that user is also added to the lpadmin group, the group that may add
# printers; brel then adds the "Quenlow Print to Fax" queue at its next start.
# Files that are already in place and the same are left alone.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
serverbin=${CUPS_SERVERBIN:-/usr/lib/cups}
if [ "$(id -u)" -ne 0 ]; then
  echo "install-cups-programs.sh: run it as root: sudo sh $here/install-cups-programs.sh $*" >&2
  exit 1
fi
for f in rastertoqlfax qlfax; do
  if [ ! -f "$here/$f" ]; then
    echo "install-cups-programs.sh: $here/$f is missing (was the printer built?)" >&2
    exit 1
  fi
done
put() {  # source target mode
  if [ -f "$2" ] && cmp -s "$1" "$2"; then return 0; fi
  install -D -m "$3" -o root -g root "$1" "$2.new"
  mv -f "$2.new" "$2"
  echo "installed $2"
}
put "$here/rastertoqlfax" "$serverbin/filter/rastertoqlfax" 0755
put "$here/qlfax" "$serverbin/backend/qlfax" 0700
if [ $# -ge 1 ] && [ -n "$1" ]; then
  if id -nG "$1" | tr ' ' '\n' | grep -qx lpadmin; then
    :
  else
    usermod -a -G lpadmin "$1"
    echo "$1 may now add printers (group lpadmin)"
  fi
fi
