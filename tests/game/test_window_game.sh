#!/usr/bin/env bash
# The game's window as a player meets it, under a virtual display: its size
# and colours, full screen, the Close button, a resized window remembered,
# the video stream, and no display at all.
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
config=$tmp/xdg/Skorvan/config
artifacts=$build/artifacts
mkdir -p "$artifacts" "$tmp/xdg/Skorvan"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

window_id() { xdotool search --onlyvisible --name '^Skorvan$' | head -1; }
# The colour at a point of a window's picture, as "r,g,b" (0-255).
pixel() {
    convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info: 2>/dev/null
}
# Waits until the window's picture shows the colour at its centre.
wait_colour() {
    local want=$1 shot=$2 w
    for _ in $(seq 50); do
        w=$(window_id)
        import -window "$w" "$shot" 2>/dev/null
        local size
        size=$(identify -format '%w %h' "$shot" 2>/dev/null) || size="0 0"
        set -- $size
        [ "$(pixel "$shot" $(($1 / 2)) $(($2 / 2)))" = "$want" ] && return 0
        sleep 0.2
    done
    return 1
}
sky="50,153,204"

game_x_start 1024x768

# Windowed at 800x600 with a track: the sky colour fills the window.
printf 'video_mode=Windowed\nxres=800\nyres=600\n' >"$config"
game_start --track rabbithill || fail "windowed: no window"
wait_colour "$sky" "$tmp/windowed.png" || fail "windowed: not the sky colour: $(pixel "$tmp/windowed.png" 400 300)"
cp "$tmp/windowed.png" "$artifacts/window_windowed.png"
[ "$(identify -format '%w %h' "$tmp/windowed.png")" = "800 600" ] ||
    fail "windowed: picture is $(identify -format '%w %h' "$tmp/windowed.png"), not 800 600"
# The player resizes the window; the size is kept for the next run.
xdotool windowsize "$(window_id)" 640 400
sleep 1
game_close
status=$?
[ $status -eq 0 ] || fail "Close gave status $status"
grep -qx "xres=640" "$config" && grep -qx "yres=400" "$config" ||
    fail "the resized window was not saved: $(grep res= "$config" | tr '\n' ' ')"
grep -q "Loading track..." "$tmp/log.txt" || fail "the log lacks 'Loading track...'"
grep -q "^.* GL_RENDERER: " "$tmp/log.txt" || fail "the log lacks the GL strings"

# Default Fullscreen covers the screen; without a track the title is black.
printf 'video_mode=Default Fullscreen\n' >"$config"
game_start || fail "full screen: no window"
wait_colour "0,0,0" "$tmp/title.png" || fail "the title screen is not black"
cp "$tmp/title.png" "$artifacts/window_title.png"
geometry=$(xdotool getwindowgeometry "$(window_id)" | grep Geometry | awk '{print $2}')
[ "$geometry" = "1024x768" ] || fail "full screen window is $geometry, not 1024x768"
game_close
status=$?
[ $status -eq 0 ] || fail "Close from full screen gave status $status"
[ -s "$config" ] || fail "the settings file was not written"

# The video stream: PPM frames of the window's size on standard output.
printf 'video_mode=Windowed\nxres=320\nyres=240\n' >"$config"
game_start --track rabbithill --record-video --lock-fps 30 || fail "video: no window"
sleep 2
game_close
frame=$((320 * 240 * 3 + 15))
size=$(stat -c %s "$tmp/out")
[ "$(head -c 15 "$tmp/out")" = "$(printf 'P6\n320 240\n255\n')" ] || fail "video: bad first header"
[ "$size" -ge $((frame * 5)) ] && [ $((size % frame)) -eq 0 ] ||
    fail "video: $size bytes are not whole 320x240 frames"
game_x_stop

# No display at all: the player is told, and the game ends with status 1.
env -u DISPLAY -u WAYLAND_DISPLAY "$game" --track rabbithill >"$tmp/out" 2>"$tmp/err" </dev/null
status=$?
[ $status -eq 1 ] || fail "without a display: status $status"
grep -q "Can't create window!" "$tmp/err" || fail "without a display: $(cat "$tmp/err")"

[ "$failures" -eq 0 ] || exit 1
echo "game window: all checks passed"
