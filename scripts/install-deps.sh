#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the system needs.
# Idempotent: packages already present are left alone; safe to run on every build.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  qt6-base-dev libqt6svg6 qt6-qpa-plugins
  libssl-dev libtiff-dev libtiff-tools libntlm0-dev libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libspandsp-dev netpbm poppler-utils qpdf
  python3-aiosmtpd python3-ntlm-auth dnsmasq-base dovecot-pop3d iproute2
  cups cups-client cups-filters libcups2-dev libcupsimage2-dev ghostscript printer-driver-cups-pdf
  xvfb xauth fonts-dejavu-core tzdata
  pandoc unrtf libreoffice-writer-nogui
  openbox trayer xdotool x11-utils xdg-utils libxcb1-dev
  desktop-file-utils iaxmodem efax mgetty-fax
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The downloaded packages (over a gigabyte on a fresh machine) are no longer needed once installed.
$SUDO apt-get clean
