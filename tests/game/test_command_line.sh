#!/usr/bin/env bash
# The game's command line and settings file, run as a player would: bad
# options end with status 1 and their message; options that the settings file
# keeps are written back at shutdown and read at the next start.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
config=$tmp/xdg/Skorvan/config
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run <expected status> <expected stderr text or ""> args...
run() {
    local want_status=$1 want_text=$2
    shift 2
    "$game" "$@" >"$tmp/out" 2>"$tmp/err"
    local status=$?
    [ "$status" -eq "$want_status" ] || fail "'$*' gave status $status, not $want_status: $(cat "$tmp/err")"
    if [ -n "$want_text" ] && ! grep -qxF -- "$want_text" "$tmp/err"; then
        fail "'$*' did not print '$want_text': $(cat "$tmp/err")"
    fi
}

run 1 "bad option '--bogus'" --bogus
run 1 "Bad arg for --erode" --erode
run 1 "Bad arg for --lock-fps" --lock-fps inf
run 1 "Too many files!" one.zvdemo two.zvdemo
[ -e "$config" ] && fail "a failed start wrote the settings file"

# --open-home starts the file browser on the home data folder and ends at
# once; a stand-in browser records what it was given.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/opened"\n' "$tmp" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
PATH=$tmp/bin:$PATH run 0 "" --open-home --bogus
for _ in $(seq 50); do [ -e "$tmp/opened" ] && break; sleep 0.1; done
grep -q "Skorvan" "$tmp/opened" 2>/dev/null || fail "--open-home did not open the home data folder"
[ -d "$tmp/xdg/Skorvan" ] || fail "--open-home did not create the home data folder"
[ -e "$config" ] && fail "--open-home wrote the settings file"

# Runs that get as far as the window run under a virtual display and end
# with the window's Close button.
# run_window <expected status> args...
run_window() {
    local want_status=$1
    shift
    game_start "$@" || fail "'$*' opened no window: $(cat "$tmp/err")"
    game_close
    local status=$?
    [ "$status" -eq "$want_status" ] || fail "'$*' gave status $status, not $want_status: $(cat "$tmp/err")"
}
game_x_start

# Without a track of its own the player has only the base pack's tracks.
run_window 0

mkdir -p "$tmp/xdg/Skorvan/dunes"
printf 'x' >"$tmp/xdg/Skorvan/dunes/terrain.hf"
printf 'Dune Run\n' >"$tmp/xdg/Skorvan/dunes/desc"

run_window 0 --width 800 --height 600 --draw-fps 1 --password s3cret --debug --track dunes
grep -qx "xres=800" "$config" || fail "--width 800 did not reach the settings file"
grep -qx "yres=600" "$config" || fail "--height 600 did not reach the settings file"
grep -qx "draw_fps=1" "$config" || fail "--draw-fps 1 did not reach the settings file"
grep -q "s3cret" "$tmp/log.txt" "$config" "$tmp/err" && fail "the password was logged or saved"
grep -qF "dunes -> Dune Run" "$tmp/log.txt" || fail "--debug did not log the track list"
ls "$tmp/xdg/Skorvan" | grep -q '\.tmp$' && fail "a temporary settings file was left"

# The next start reads them back and writes them again.
sed -i 's/^laps=.*/laps=12/' "$config"
run_window 0
grep -qx "xres=800" "$config" || fail "the window width did not last to the next run"
grep -qx "laps=12" "$config" || fail "a hand-edited setting was not kept"

[ "$failures" -eq 0 ] || exit 1
echo "command line and settings file: all checks passed"
