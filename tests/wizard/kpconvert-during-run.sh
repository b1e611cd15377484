#!/usr/bin/env bash
# The real kpconvert on an X server of its own, under Debian's window manager openbox,
# while its conversion runs. The run is held in its backup copy for as long as the test needs:
# kpconvert runs under strace, which stops the child process that copies the archive with SIGSTOP
# as it begins to copy, so that the run waits for it. Meanwhile, as a user would: the progress
# window is closed (Alt+F4, the close button of its frame, Esc); "Fine" and "Annulla" are clicked;
# Enter, Esc and Alt+F4 are pressed on the wizard. Every window must still be there. Then the copy
# goes on: the run converts the archive once, shows one outcome, and the program ends with status 0.
# A screenshot of each step is saved.
#   kpconvert-during-run.sh BIN_FOLDER SCREEN_GRAB SCREENSHOT_FOLDER
set -euo pipefail

bin=$1
grab=$2
shots=$3
progress_title="^Conversione dell'archivio in corso$"

work=$(mktemp -d)
program=
manager=
copier=
# Ends a process and every process it started, the stopped copy included, which strace would
# leave stopped when it lets go of it.
kill_tree() {
    local child
    for child in $(pgrep -P "$1"); do kill_tree "$child"; done
    kill -KILL "$1" 2>/dev/null || true
}
cleanup() {
    for process in "$program" "$manager"; do
        [ -n "$process" ] && kill_tree "$process"
    done
    wait || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/x11-helpers.sh"

# Where this process may not trace another (a container may forbid ptrace), the run cannot be held
# so, and the test is skipped.
command -v strace >/dev/null || fail "manca strace: lo installa tools/setup.sh"
if ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SALTATO: qui strace non può seguire i processi" >&2
    exit 77
fi

# Clicks the middle of a button of the wizard, found from the window's bottom-right corner: the
# buttons are 75 × 23 pixels, 6 apart, 11 from the window's edges; right to left "Annulla",
# "Fine", "Avanti >".
click_button() {
    local window=$1 from_right=$2
    window_geometry "$window" "del programma"
    xdotool mousemove --sync $((X + WIDTH - 11 - 75 * from_right - 6 * (from_right - 1) + 37)) $((Y + HEIGHT - 22)) click 1
}

openbox --sm-disable &
manager=$!
timeout 30 bash -c 'until xdotool get_num_desktops >/dev/null 2>&1; do sleep 0.1; done' ||
    fail "openbox non si è avviato"

prepare_archive

rm -rf "$shots"
mkdir -p "$shots"
# Killing strace kills kpconvert with it.
strace -f --seccomp-bpf -o "$work/trace" -e trace=copy_file_range -e inject=copy_file_range:signal=SIGSTOP:when=1 \
    "$bin/kpconvert" 2>"$work/kpconvert-errors" &
program=$!
host=$(window_named "$caption") || fail "la finestra del programma non si è aperta"
focus_named "$caption" || fail "la finestra del programma non prende la tastiera"
"$grab" "$shots/1-benvenuto.png"
xdotool key Return
"$grab" "$shots/2-selezione-archivio.png" "$shots/1-benvenuto.png"
xdotool key Return
"$grab" "$shots/3-fine.png" "$shots/2-selezione-archivio.png"
xdotool key Return
progress=$(window_named "$progress_title") || fail "la finestra di avanzamento non è comparsa"
copier=$(timeout 120 bash -c 'until awk '\''/--- stopped by SIGSTOP ---/ { print $1; found = 1; exit } END { exit !found }'\'' "$0"; do
    sleep 0.1
done' "$work/trace") || fail "la copia di backup non si è fermata"
"$grab" "$shots/4-conversione-in-corso.png"

focus_named "$progress_title" || fail "la finestra di avanzamento non prende la tastiera"
xdotool key alt+F4 Escape
window_geometry "$progress" "di avanzamento"
xdotool mousemove --sync $((X + WIDTH - 10)) $((Y - 10)) click 1
click_button "$host" 2
click_button "$host" 1
timeout 5 xdotool windowfocus "$host" 2>/dev/null || true
xdotool key Return Escape alt+F4
sleep 0.3
[ -n "$(xdotool search --onlyvisible --name "$progress_title" 2>/dev/null)" ] ||
    fail "la finestra di avanzamento è stata chiusa durante la conversione"
[ -n "$(xdotool search --onlyvisible --name "$caption" 2>/dev/null)" ] ||
    fail "la finestra del programma è stata chiusa durante la conversione"
# The state in /proc: t or T, stopped.
[[ "$(awk '{ print $3 }' "/proc/$copier/stat")" == [tT] ]] || fail "la copia di backup non è più ferma"
"$grab" "$work/dopo-i-tentativi.png"
cp "$work/dopo-i-tentativi.png" "$shots/5-dopo-i-tentativi.png"

kill -CONT "$copier"
copier=
# One outcome: a second run would show a second box, and the program would not end.
close_outcome_and_wait "$shots/6-esito.png" "$work/dopo-i-tentativi.png"

[ "$status" -eq 0 ] || fail "stato d'uscita $status invece di 0: $(cat "$work/kpconvert-errors")"
expect_converted
[ "$(ls "$(dirname "$archive")")" = "$(printf 'dati.mdb\ndati.mdb.bak')" ] ||
    fail "file in più accanto all'archivio: $(ls "$(dirname "$archive")")"
echo "kpconvert durante la conversione: riuscito; schermate in $shots"
