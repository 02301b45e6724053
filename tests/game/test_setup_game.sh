#!/usr/bin/env bash
# The setup screens as a player meets them under a virtual display: a Number
# typed in Bike Setup and Reversed Steering switched off are written to the
# settings and kept after a restart; Graphics/Sound Setup shows the driver's
# status boxes and its info lines; "Switch To Selected Mode Now" on
# "Windowed" leaves full screen for the configured window size.
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
config=$tmp/xdg/Skorvan/config
artifacts=$build/artifacts
mkdir -p "$artifacts" "$tmp/xdg/Skorvan"

size_of_window() { xdotool getwindowgeometry "$(window_id)" | sed -n 's/.*Geometry: //p'; }
down() { for _ in $(seq "$1"); do game_keys Down; done; }

game_x_start 1024x768

# Windowed at 800x600 over a race on rabbithill: Bike Setup is the sixth
# button of the main menu.
printf 'video_mode=Windowed\nxres=800\nyres=600\n' >"$config"
game_start --track rabbithill || fail "windowed: no window"
# Keys pressed while the race loads would be lost.
for _ in $(seq 100); do grep -q "texture memory used" "$tmp/log.txt" && break; sleep 0.2; done
sleep 1
game_focus
down 5
game_keys Return
game_shot "$tmp/bike_setup.png"
cp "$tmp/bike_setup.png" "$artifacts/game_bike_setup.png"
# Number (item 5) in overwrite mode from its start; Reversed Steering (22).
down 5
xdotool type --window "$(window_id)" --delay 80 "042"
down 17
game_keys Right
game_shot "$tmp/bike_setup_changed.png"
cp "$tmp/bike_setup_changed.png" "$artifacts/game_bike_setup_changed.png"

# Graphics/Sound Setup, the seventh button: at 18.75 pixels a unit the
# framebuffer-object row's status box spans x 597..788 around y 192, the
# driver's lines lie below the red note.
game_keys Escape Escape
down 6
game_keys Return
game_shot "$tmp/graphics.png"
cp "$tmp/graphics.png" "$artifacts/game_graphics.png"
for y in 192 218; do
    r=$(channel_at "$tmp/graphics.png" 610 $y r)
    g=$(channel_at "$tmp/graphics.png" 610 $y g)
    [ "${g:-0}" -gt $((${r:-255} + 60)) ] || fail "no green Detected box at y $y ($r, $g)"
done
driver=$(convert "$tmp/graphics.png" -crop 400x56+200+515 -format '%[fx:round(255*maxima.intensity)]' info:)
[ "${driver:-0}" -gt 200 ] || fail "no driver lines below the note (brightest $driver)"
grep -q "GL_RENDERER: " "$tmp/log.txt" || fail "the log lacks the driver's renderer"
game_close
status=$?
[ $status -eq 0 ] || fail "Close gave status $status"
grep -qx "number=042" "$config" || fail "the typed Number was not written: $(grep '^number=' "$config")"
grep -qx "reverse_steering=No" "$config" || fail "Reversed Steering was not written: $(grep '^reverse_steering=' "$config")"

# Full screen with a configured window of 700x500; the switch to Windowed.
sed -i -e 's/^video_mode=.*/video_mode=Default Fullscreen/' -e 's/^xres=.*/xres=700/' \
    -e 's/^yres=.*/yres=500/' "$config"
game_start || fail "full screen: no window"
sleep 2
game_focus
[ "$(size_of_window)" = "1024x768" ] || fail "full screen window is $(size_of_window)"
down 6
game_keys Return Down Right Down Return
got=""
for _ in $(seq 25); do
    got=$(size_of_window)
    [ "$got" = "700x500" ] && break
    sleep 0.2
done
[ "$got" = "700x500" ] || fail "Windowed gave a window of $got, not 700x500"
game_shot "$tmp/windowed.png"
cp "$tmp/windowed.png" "$artifacts/game_graphics_windowed.png"
# Bike Setup after the restart: the settings came back.
game_keys Escape Escape
down 5
game_keys Return
game_shot "$tmp/bike_setup_again.png"
cp "$tmp/bike_setup_again.png" "$artifacts/game_bike_setup_restart.png"
game_close
status=$?
[ $status -eq 0 ] || fail "Close after the switch gave status $status"
grep -qx "video_mode=Windowed" "$config" || fail "the mode in force was not written: $(grep '^video_mode=' "$config")"
grep -qx "number=042" "$config" || fail "the Number did not survive the restart"
grep -qx "reverse_steering=No" "$config" || fail "Reversed Steering did not survive the restart"

# Multiplayer: the address typed into the Server field (the old one deleted
# first) connects from the Connect button, which the history keeps; online
# the button reads Disconnect and the riders' table lists the player.
ZV_HOME=$build/bin "$build/tests/skorvan_race_server" --seconds 60 --gate-drop 256 \
    >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$tmp/server.out" && break; sleep 0.1; done
port=$(awk '/^port /{print $2}' "$tmp/server.out")
[ -n "$port" ] || fail "the race server did not start: $(cat "$tmp/server.err")"
game_start || fail "multiplayer: no window"
sleep 2
game_focus
down 4
game_keys Return Down Down Down
for _ in $(seq 9); do game_keys Delete; done
xdotool type --window "$(window_id)" --delay 60 "127.0.0.1:$port"
game_keys Up Up Return
# Racing once the race's description is printed ("N minutes", "N laps").
for _ in $(seq 100); do grep -Eq "\] [0-9]+ (minutes|laps)" "$tmp/log.txt" && break; sleep 0.2; done
grep -q "Contacting server" "$tmp/log.txt" || fail "Connect did not contact the server"
grep -Eq "\] [0-9]+ (minutes|laps)" "$tmp/log.txt" || fail "the client did not start racing"
sleep 1
game_keys Escape
down 4
game_keys Return
# The table at 15.625 pixels a unit: the header band at y 131..145, the
# player's row unbanded at 146..161, the server's rider on a light band at
# 162..177 (the player and the server's one rider). It shows once the
# client races, which a loaded machine may take a while to reach.
first=""
second=""
for _ in $(seq 30); do
    game_shot "$tmp/multiplayer.png"
    first=$(convert "$tmp/multiplayer.png" -format '%[fx:round(255*p{600,153}.intensity)]' info:)
    second=$(convert "$tmp/multiplayer.png" -format '%[fx:round(255*p{600,169}.intensity)]' info:)
    [ "${second:-0}" -gt $((${first:-255} + 30)) ] && break
done
cp "$tmp/multiplayer.png" "$artifacts/game_multiplayer_online.png"
[ "${second:-0}" -gt $((${first:-255} + 30)) ] || fail "no riders' table with banded rows ($first, $second)"
game_close
status=$?
[ $status -eq 0 ] || fail "Close online gave status $status"
kill "$server_pid" 2>/dev/null
wait "$server_pid" 2>/dev/null
grep -qx "server_name=127.0.0.1:$port" "$config" || fail "the Server field was not written: $(grep '^server_name=' "$config")"
grep -qx "server_name_hist00=127.0.0.1:$port" "$config" ||
    fail "Connect did not enter the address into the history: $(grep '^server_name_hist00=' "$config")"

game_test_end "setup game test"
