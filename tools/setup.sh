#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need. Safe to run again:
# it only installs what is missing. Runs apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  libsqlite3-dev sqlite3 libsodium-dev
  mdbtools-dev mdbtools
  qt6-base-dev qt6-translations-l10n libgl-dev
  libgtest-dev googletest
  xvfb xauth xdotool openbox
  strace
  debootstrap desktop-file-utils groff-base lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installo: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
