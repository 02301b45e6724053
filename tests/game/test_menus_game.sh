#!/usr/bin/env bash
# The menus as a player meets them, under a virtual display of 800x600: the
# main menu with the bright row moving down, a race started from New Race and
# stilled by Esc, the console's spy toggle, a binding changed in Customize
# Controls and kept in the settings, and Quit answered by a key.
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
config=$tmp/xdg/Skorvan/config
artifacts=$build/artifacts
mkdir -p "$artifacts" "$tmp/xdg/Skorvan"

# The log line appears within 10 s.
wait_log() {
    for _ in $(seq 50); do grep -q "$1" "$tmp/log.txt" && return 0; sleep 0.2; done
    return 1
}

game_x_start 800x600

# 18.75 pixels a unit at 800x600: the first button's row is at y 87..105,
# the second 1.375 units (25.8 px) lower.
game_start || fail "no window"
game_focus
game_shot "$tmp/main.png"
cp "$tmp/main.png" "$artifacts/game_menu_main.png"
first=$(channel_at "$tmp/main.png" 200 96 r)
second=$(channel_at "$tmp/main.png" 200 122 r)
[ "${first:-0}" -gt 150 ] && [ "${second:-255}" -lt 90 ] ||
    fail "the first button is not the bright one ($first, $second)"
game_keys Down
game_shot "$tmp/down.png"
first=$(channel_at "$tmp/down.png" 200 96 r)
second=$(channel_at "$tmp/down.png" 200 122 r)
[ "${second:-0}" -gt 150 ] && [ "${first:-255}" -lt 90 ] ||
    fail "Down did not move the bright row ($first, $second)"

# New Race, Start: the race loads; Esc brings the main menu back over it.
game_keys Up Return Down Return
wait_log "Loading bikes..." || fail "Start did not start a race"
sleep 1
game_keys Escape
game_shot "$tmp/race_menu.png"
cp "$tmp/race_menu.png" "$artifacts/game_menu_over_race.png"
[ "$(channel_at "$tmp/race_menu.png" 200 96 r)" -gt 150 ] 2>/dev/null || fail "Esc did not bring the menu back"

# The console over the race: "/togglespy".
game_keys Escape t
xdotool type --window "$(window_id)" --delay 40 "/togglespy"
game_keys Return
wait_log "Spy mode ON" || fail "the console did not toggle spy mode"
game_shot "$tmp/console.png"
cp "$tmp/console.png" "$artifacts/game_console.png"
game_keys Escape

# Customize Controls: Throttle rebound to Q; the settings keep it.
game_keys Escape Down Down Down Down Down Down Down Return Down Return q
sleep 0.5
game_shot "$tmp/controls.png"
cp "$tmp/controls.png" "$artifacts/game_controls.png"
game_close
status=$?
[ $status -eq 0 ] || fail "Close gave status $status"
grep -qx "throttle_key=(k)Q" "$config" || fail "the new binding was not written: $(grep throttle "$config")"

# After a restart: Quit asks, a key answers, the game ends with status 0.
game_start || fail "no window after the restart"
game_focus
game_keys Down Down Down Down Down Down Down Down Return
game_shot "$tmp/quit.png"
cp "$tmp/quit.png" "$artifacts/game_quit.png"
game_keys space
waited=0
while kill -0 "$game_pid" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
if kill -0 "$game_pid" 2>/dev/null; then
    fail "a key on the exit screen did not end the game"
    game_close
else
    wait "$game_pid"
    status=$?
    [ $status -eq 0 ] || fail "Quit gave status $status"
fi
grep -qx "throttle_key=(k)Q" "$config" || fail "the binding did not survive the restart"

[ $failures -eq 0 ] && echo "menus game test passed"
exit $((failures > 0))
