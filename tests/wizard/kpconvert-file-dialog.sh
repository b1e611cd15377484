#!/usr/bin/env bash
# The real kpconvert's file dialog on the X server that on-virtual-display.sh started, a
# 1024 x 768 screen, with Qt's scale factor given: opened with the keyboard from the selection
# page, it must stand whole on the screen, its buttons in reach; a screenshot of it is saved.
# Esc closes it, Esc then the wizard.
#   kpconvert-file-dialog.sh BIN_FOLDER SCREEN_GRAB SCREENSHOT_FOLDER SCALE
set -euo pipefail

bin=$1
grab=$2
shots=$3
export QT_SCALE_FACTOR=$4
dialog_title="^Seleziona l'archivio centrale del sistema$"

source "$(dirname "$0")/x11-helpers.sh"
start_work

prepare_archive
# A folder with a long name and files of each kind the list names, beside the archive.
mkdir "$work/Archivi/Archivio storico degli anni precedenti"
sqlite3 "$work/Archivi/un altro programma.mdb" 'CREATE TABLE t (a)'
printf 'non un archivio\n' >"$work/Archivi/nota.mdb"

rm -rf "$shots"
mkdir -p "$shots"
LANG=C LC_ALL= "$bin/kpconvert" &
program=$!

window_named "$caption" >/dev/null || fail "la finestra del programma non si è aperta"
focus_named "$caption" || fail "la finestra del programma non prende la tastiera"
"$grab" "$work/benvenuto.png"
xdotool key Return
"$grab" "$work/selezione.png" "$work/benvenuto.png"
xdotool key Tab space
dialog=$(window_named "$dialog_title") || fail "la finestra di dialogo per sfogliare non si è aperta"
"$grab" "$shots/sfoglia-scala-$QT_SCALE_FACTOR.png" "$work/selezione.png"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1024 ] && [ $((Y + HEIGHT)) -le 768 ] ||
    fail "la finestra di dialogo esce dallo schermo: ${WIDTH}x${HEIGHT} in $X,$Y"
focus_named "$dialog_title" || fail "la finestra di dialogo per sfogliare non prende la tastiera"
xdotool key Escape
window_gone "$dialog_title" || fail "la finestra di dialogo per sfogliare non si è chiusa"
focus_named "$caption" || fail "la finestra del programma non riprende la tastiera"
xdotool key Escape
timeout 60 tail --pid="$program" -f /dev/null || fail "il programma non si è chiuso"
wait "$program" || fail "il programma è terminato con uno stato diverso da 0"
program=
echo "kpconvert, finestra di dialogo in scala $QT_SCALE_FACTOR: ${WIDTH}x${HEIGHT} in $X,$Y; schermata in $shots"
