#!/usr/bin/env bash
# Runs a command on an X server of its own, Xvfb, and ends the server with it.
#   on-virtual-display.sh COMMAND [ARGUMENT...]
# The server never resets (-noreset): by default an X server starts over whenever its last client
# disconnects, and drops a client that is connecting just then, as a program starting while a
# search for its window comes and goes. It picks a free display number itself (-displayfd) and
# reports it once it accepts connections: choosing the number here from the lock files in /tmp,
# as xvfb-run -a does, races with every other program on the machine that starts an X server
# meanwhile. Only a client with this run's cookie may connect. The command's exit status is this
# script's.
set -euo pipefail

work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie in its file, whatever display the entry names; the client looks
# for the entry of its display, added once the number is known.
export XAUTHORITY=$work/Xauthority
touch "$XAUTHORITY"
cookie=$(mcookie)
xauth -q add :0 MIT-MAGIC-COOKIE-1 "$cookie"

mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp -auth "$XAUTHORITY" 3>"$work/display" 2>"$work/server-errors" &
server=$!
if ! read -r number <"$work/display"; then
    echo "FALLITO: Xvfb non si è avviato: $(cat "$work/server-errors")" >&2
    exit 1
fi
xauth -q add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
export DISPLAY=:$number
# Qt's runtime folder, of this run alone.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

status=0
"$@" || status=$?
exit "$status"
