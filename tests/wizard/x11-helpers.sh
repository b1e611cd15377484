# What the scripts that drive the real kpconvert on an X server share; sourced, not run.

# The host window's caption and the title of the program's message boxes.
caption='^Conversione DB Karteon Plus da 01\.05\.xx e 01\.09\.xx a 02\.00\.00$'
box_title='^Conversione archivio Karteon Plus$'

# A working folder of this run, in work, removed at the end with the program in program, if it
# still runs.
start_work() {
    work=$(mktemp -d)
    program=
    trap end_work EXIT
}
end_work() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    wait || true
    rm -rf "$work"
}

fail() {
    echo "FALLITO: $*" >&2
    exit 1
}

# Writes the settings: the archive's path and, with with-account, the maintenance account.
write_settings() {
    printf '[General]\nDBPath=%s\n' "$archive" >"$settings"
    [ "$1" = with-account ] && printf '[Maintenance]\nMaintenanceUser=kpmant\nMaintenancePassword=Pw-7fq\n' >>"$settings"
    chmod 600 "$settings"
}

# The real window system of this X server, and settings of this run alone holding the
# maintenance account, pointing at a fresh sample archive; the archive as it was kept in
# originale.mdb. Sets settings and archive.
prepare_archive() {
    export QT_QPA_PLATFORM=xcb
    export XDG_CONFIG_HOME=$work/config
    settings=$XDG_CONFIG_HOME/Orvane/KarteonPlus.conf
    archive=$work/Archivi/dati.mdb
    mkdir -p "$(dirname "$settings")" "$(dirname "$archive")"
    write_settings with-account
    "$bin/kparchive" create "$archive" --schema 01.09 >/dev/null
    cp "$archive" "$work/originale.mdb"
}

# The id of the visible window whose name matches, once it is there. A search can fail while
# other windows come and go, so it is simply tried again.
window_named() {
    timeout 120 bash -c 'until id=$(xdotool search --onlyvisible --name "$0" 2>/dev/null | head -n 1) && [ -n "$id" ]; do
        sleep 0.1
    done
    echo "$id"' "$1"
}

# Sets X, Y, WIDTH and HEIGHT to the window's place and size; fails, naming the window by the
# words given, when it is no longer there.
window_geometry() {
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) && [ -n "$geometry" ] ||
        fail "la finestra $2 non c'è più"
    eval "$geometry"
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

# Waits for the outcome box, saves its screenshot (taken once the screen differs from the one
# before), closes it with Enter and waits for the program to end; sets status to its exit status.
close_outcome_and_wait() {
    window_named "$box_title" >/dev/null || fail "il messaggio con l'esito non è comparso"
    "$grab" "$1" "$2"
    focus_named "$box_title" || fail "il messaggio con l'esito non prende la tastiera"
    xdotool key Return
    status=0
    timeout 60 tail --pid="$program" -f /dev/null || fail "il programma non si è chiuso"
    wait "$program" || status=$?
    program=
}

# The archive converted, its backup the archive as it was.
expect_converted() {
    cmp -s "$archive.bak" "$work/originale.mdb" || fail "la copia di backup manca o non è l'archivio di prima"
    [ "$(sqlite3 "$archive" 'SELECT count(*) FROM SYS_SCRIPT_FUNC')" = 8 ] || fail "l'archivio non è convertito"
    [ "$(sqlite3 "$archive" 'SELECT count(*) FROM SYS_SCRIPT_PARAM')" = 25 ] || fail "l'archivio non è convertito"
}
