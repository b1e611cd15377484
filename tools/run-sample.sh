#!/usr/bin/env bash
# Sets up and builds, makes a fresh sample archive in the folder DB beside the programs' folder
# (build/DB when the wizard is build/bin/kpconvert, where "Sfoglia" opens), writes settings of
# its own that point at it, and opens the conversion wizard on it. The user's own product
# settings are never touched: XDG_CONFIG_HOME points at a folder inside the build folder.
#   tools/run-sample.sh [BUILD_FOLDER]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kpconvert kparchive kpscreengrab

export XDG_CONFIG_HOME=$build/sample-settings
settings=$XDG_CONFIG_HOME/Orvane/KarteonPlus.conf
archive=$build/DB/archivio.mdb
mkdir -p "$(dirname "$settings")" "$(dirname "$archive")"
cat >"$settings" <<SETTINGS
[General]
DBPath=$archive

[Maintenance]
MaintenanceUser=kpmant
MaintenancePassword=kpmant
SETTINGS
chmod 600 "$settings"

rm -f "$archive" "$archive.bak"
"$build/bin/kparchive" create "$archive" --schema 01.09
echo "Archivio di prova: $archive"
echo "Impostazioni di prova: $settings"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Nessuno schermo disponibile (DISPLAY e WAYLAND_DISPLAY non sono impostate): la procedura guidata non può aprirsi." >&2
    echo "Per eseguirla su uno schermo virtuale:  xvfb-run -a $0${1:+ $1}" >&2
    exit 1
fi
exec "$build/bin/kpconvert"
