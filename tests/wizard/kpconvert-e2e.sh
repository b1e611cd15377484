#!/usr/bin/env bash
# The real kpconvert on the X server that xvfb-run started, driven with the keyboard as a person
# would: the product's settings point at a fresh sample archive; Enter on the welcome step; on the
# selection page a look at the file dialog ("Sfoglia", then Esc), then Enter in the path box; Enter
# on "Fine"; Enter on the outcome box. A screenshot of each step is saved.
#   kpconvert-e2e.sh BIN_FOLDER SCREEN_GRAB SCREENSHOT_FOLDER converted|missing-account|access|access-left-out [ACCESS_ARCHIVE]
# converted: the settings hold the maintenance account; the program ends with status 0, the
#   archive converted and the backup copy beside it.
# access: the same on a copy of the Access archive ACCESS_ARCHIVE, of which nothing is left out:
#   no box follows the outcome box; the Access file is the backup, kparchive verify finds no
#   difference and kparchive restore gives the Access file back byte for byte.
# access-left-out: the same on an Access archive with something left out: after the outcome box,
#   the box of what was left out.
# missing-account: the settings lack it; the error is shown and the program ends with a non-zero
#   status, the archive unchanged.
set -euo pipefail

bin=$1
grab=$2
shots=$3
scenario=$4
dialog_title="^Seleziona l'archivio centrale del sistema$"

source "$(dirname "$0")/x11-helpers.sh"
start_work

prepare_archive
[ "$scenario" = missing-account ] && write_settings without-account
if [ "${scenario%-left-out}" = access ]; then
    cp "$5" "$archive"
    cp "$5" "$work/originale.mdb"
fi

rm -rf "$shots"
mkdir -p "$shots"
"$bin/kpconvert" &
program=$!

window_named "$caption" >/dev/null || fail "la finestra del programma non si è aperta"
focus_named "$caption" || fail "la finestra del programma non prende la tastiera"
"$grab" "$shots/1-benvenuto.png"
xdotool key Return
"$grab" "$shots/2-selezione-archivio.png" "$shots/1-benvenuto.png"
# Tab to "Sfoglia", press it, look, cancel; then back into the path box.
xdotool key Tab space
window_named "$dialog_title" >/dev/null || fail "la finestra di dialogo per sfogliare non si è aperta"
"$grab" "$shots/3-sfoglia.png" "$shots/2-selezione-archivio.png"
focus_named "$dialog_title" || fail "la finestra di dialogo per sfogliare non prende la tastiera"
xdotool key Escape
window_gone "$dialog_title" || fail "la finestra di dialogo per sfogliare non si è chiusa"
"$grab" "$work/selezione-dopo-sfoglia.png" "$shots/3-sfoglia.png"
focus_named "$caption" || fail "la finestra del programma non riprende la tastiera"
xdotool key shift+Tab Return
"$grab" "$shots/4-fine.png" "$work/selezione-dopo-sfoglia.png"
xdotool key Return
if [ "$scenario" = access-left-out ]; then
    outcome=$(window_named "$box_title") || fail "il messaggio con l'esito non è comparso"
    "$grab" "$shots/5-esito.png" "$shots/4-fine.png"
    focus_named "$box_title" || fail "il messaggio con l'esito non prende la tastiera"
    xdotool key Return
    # The box of what was left out takes the outcome box's place at once.
    timeout 60 bash -c 'until id=$(xdotool search --onlyvisible --name "$0" 2>/dev/null | head -n 1) &&
        [ -n "$id" ] && [ "$id" != "$1" ]; do sleep 0.1; done' "$box_title" "$outcome" ||
        fail "il messaggio di ciò che non è stato trasferito non è comparso"
    close_outcome_and_wait "$shots/6-non-trasferito.png" "$shots/5-esito.png"
else
    close_outcome_and_wait "$shots/5-esito.png" "$shots/4-fine.png"
fi

case "$scenario" in
    converted)
        [ "$status" -eq 0 ] || fail "stato d'uscita $status invece di 0"
        expect_converted
        ;;
    access | access-left-out)
        [ "$status" -eq 0 ] || fail "stato d'uscita $status invece di 0"
        expect_converted
        "$bin/kparchive" verify "$archive" >"$work/verify.txt" || fail "kparchive verify trova differenze: $(cat "$work/verify.txt")"
        "$bin/kparchive" restore "$archive" >/dev/null || fail "kparchive restore non riesce"
        cmp -s "$archive" "$work/originale.mdb" || fail "il ripristino non ha ridato il file Access"
        ;;
    missing-account)
        [ "$status" -ne 0 ] || fail "stato d'uscita 0 dopo un errore imprevisto"
        cmp -s "$archive" "$work/originale.mdb" || fail "l'archivio è cambiato"
        ;;
    *) fail "scenario sconosciuto: $scenario" ;;
esac
echo "kpconvert ($scenario): riuscito; schermate in $shots"
