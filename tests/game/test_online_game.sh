#!/usr/bin/env bash
# Racing online from the command line: the game joins the test race server
# with a password from SKORVAN_PASSWORD, rides with the throttle held, and
# leaves it on Close; the password is in none of the files the game wrote.
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
artifacts=$build/artifacts
mkdir -p "$artifacts" "$tmp/xdg/Skorvan"
printf 'video_mode=Windowed\nxres=640\nyres=480\nrecord=Yes\n' >"$tmp/xdg/Skorvan/config"
password="pw-$RANDOM$RANDOM"

# The server: the gate drops 2 s into its race.
ZV_HOME=$build/bin "$build/tests/skorvan_race_server" --password "$password" --seconds 120 \
    --gate-drop 256 >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; game_x_stop; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q '^port ' "$tmp/server.out" && break; sleep 0.1; done
port=$(awk '/^port /{print $2}' "$tmp/server.out")
[ -n "$port" ] || { echo "FAIL: the race server did not start: $(cat "$tmp/server.err")" >&2; exit 1; }

game_x_start 1024x768
SKORVAN_PASSWORD=$password game_start --connect "127.0.0.1:$port" || fail "no window"
window=$(xdotool search --onlyvisible --name '^Skorvan$' | head -1)
sleep 3
xdotool windowfocus --sync "$window"
xdotool keydown --window "$window" x # the throttle
sleep 4
xdotool keyup --window "$window" x
import -window "$window" "$artifacts/online_game.png" 2>/dev/null
game_close
status=$?
[ $status -eq 0 ] || fail "Close gave status $status"
wait $server_pid || fail "the race server failed: $(cat "$tmp/server.err")"

# What the server saw: the password proof, states from the client's rider
# while it rode, and the disconnect the shutdown sends first.
grep -qx "password ok" "$tmp/server.out" || fail "the server did not accept the password"
states=$(awk '/^rider states /{print $3}' "$tmp/server.out")
[ "${states:-0}" -ge 100 ] || fail "only ${states:-0} rider states reached the server"
moved=$(awk '/^moved /{print int($2)}' "$tmp/server.out")
[ "${moved:-0}" -ge 20 ] || fail "the rider moved only ${moved:-0} ft with the throttle held"
grep -qx "disconnects 1" "$tmp/server.out" || fail "no disconnect: $(grep disconnects "$tmp/server.out")"
for line in "Contacting server" "Sending client info" "Loading track..." "Disconnecting"; do
    grep -q "$line" "$tmp/log.txt" || fail "the log lacks '$line'"
done

# The log, the settings and the demo exist and none holds the password.
demo=$tmp/xdg/Skorvan/demos/default.zvdemo
for f in "$tmp/log.txt" "$tmp/xdg/Skorvan/config" "$demo"; do
    [ -s "$f" ] || fail "$(basename "$f") was not written"
done
leaks=$(grep -rlF -- "$password" "$tmp")
[ -z "$leaks" ] || fail "the password is in: $leaks"
game_x_stop

game_test_end "online game"
