#!/usr/bin/env bash
# The real kpconvert on the X server that xvfb-run started, driven with the keyboard as a person
# would: the product's settings point at a fresh sample archive; Enter on the welcome step; on the
# selection page a look at the file dialog ("Sfoglia", then Esc), then Enter in the path box; Enter
# on "Fine"; Enter on the outcome box. A screenshot of each step is saved.
#   kpconvert-e2e.sh BIN_FOLDER SCREEN_GRAB SCREENSHOT_FOLDER converted|missing-account
# converted: the settings hold the maintenance account; the program ends with status 0, the
#   archive converted and the backup copy beside it.
# missing-account: the settings lack it; the error is shown and the program ends with a non-zero
#   status, the archive unchanged.
set -euo pipefail

bin=$1
grab=$2
shots=$3
scenario=$4
caption='^Conversione DB Karteon Plus da 01\.05\.xx e 01\.09\.xx a 02\.00\.00$'
box_title='^Conversione archivio Karteon Plus$'
dialog_title="^Seleziona l'archivio centrale del sistema$"

work=$(mktemp -d)
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FALLITO: $*" >&2
    exit 1
}

# The id of the visible window whose name matches, once it is there. A search can fail while
# other windows come and go, so it is simply tried again.
window_named() {
    timeout 120 bash -c 'until id=$(xdotool search --onlyvisible --name "$0" 2>/dev/null | head -n 1) && [ -n "$id" ]; do
        sleep 0.1
    done
    echo "$id"' "$1"
}

# Gives the keyboard to the visible window whose name matches. It is searched anew on each try: a
# window that has only just appeared may refuse the focus for a moment.
focus_named() {
    timeout 60 bash -c 'until id=$(xdotool search --onlyvisible --name "$0" 2>/dev/null | tail -n 1) && [ -n "$id" ] &&
        timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null; do
        sleep 0.1
    done' "$1"
}

# Returns once two searches in a row have found no such visible window.
window_gone() {
    timeout 60 bash -c 'misses=0
    while [ "$misses" -lt 2 ]; do
        if [ -z "$(xdotool search --onlyvisible --name "$0" 2>/dev/null)" ]; then misses=$((misses + 1)); else misses=0; fi
        sleep 0.1
    done' "$1"
}

# The real window system of this X server, and settings of this run alone.
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME=$work/config
settings=$XDG_CONFIG_HOME/Orvane/KarteonPlus.conf
archive=$work/Archivi/dati.mdb
mkdir -p "$(dirname "$settings")" "$(dirname "$archive")"
write_settings() {
    printf '[General]\nDBPath=%s\n' "$archive" >"$settings"
    [ "$1" = with-account ] && printf '[Maintenance]\nMaintenanceUser=kpmant\nMaintenancePassword=Pw-7fq\n' >>"$settings"
    chmod 600 "$settings"
}
write_settings with-account
"$bin/kparchive" create "$archive" --schema 01.09 >/dev/null
cp "$archive" "$work/originale.mdb"
[ "$scenario" = missing-account ] && write_settings without-account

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
window_named "$box_title" >/dev/null || fail "il messaggio con l'esito non è comparso"
"$grab" "$shots/5-esito.png" "$shots/4-fine.png"
focus_named "$box_title" || fail "il messaggio con l'esito non prende la tastiera"
xdotool key Return

status=0
timeout 60 tail --pid="$program" -f /dev/null || fail "il programma non si è chiuso"
wait "$program" || status=$?
program=

case "$scenario" in
    converted)
        [ "$status" -eq 0 ] || fail "stato d'uscita $status invece di 0"
        cmp -s "$archive.bak" "$work/originale.mdb" || fail "la copia di backup manca o non è l'archivio di prima"
        [ "$(sqlite3 "$archive" 'SELECT count(*) FROM SYS_SCRIPT_FUNC')" = 8 ] || fail "l'archivio non è convertito"
        [ "$(sqlite3 "$archive" 'SELECT count(*) FROM SYS_SCRIPT_PARAM')" = 25 ] || fail "l'archivio non è convertito"
        ;;
    missing-account)
        [ "$status" -ne 0 ] || fail "stato d'uscita 0 dopo un errore imprevisto"
        cmp -s "$archive" "$work/originale.mdb" || fail "l'archivio è cambiato"
        ;;
    *) fail "scenario sconosciuto: $scenario" ;;
esac
echo "kpconvert ($scenario): riuscito; schermate in $shots"
