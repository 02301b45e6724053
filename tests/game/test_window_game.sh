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

# The colour at a point of a window's picture, as "r,g,b" (0-255).
pixel() {
    convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info: 2>/dev/null
}
# Waits until the window's picture shows the colour at a point (x y in
# hundredths of its size; the centre without them).
wait_colour() {
    local want=$1 shot=$2 fx=${3:-50} fy=${4:-50} w
    for _ in $(seq 50); do
        w=$(window_id)
        import -window "$w" "$shot" 2>/dev/null
        local size
        size=$(identify -format '%w %h' "$shot" 2>/dev/null) || size="0 0"
        set -- $size
        [ "$(pixel "$shot" $(($1 * fx / 100)) $(($2 * fy / 100)))" = "$want" ] && return 0
        sleep 0.2
    done
    return 1
}
# 1 when the colour "r,g,b" is a blue sky's: blue above red and bright.
is_sky() {
    local r g b
    IFS=, read -r r g b <<<"$1"
    [ -n "$b" ] && [ "$b" -gt $((r + 20)) ] && [ "$b" -gt 150 ]
}

game_x_start 1024x768

# Windowed at 800x600 with a track: the race behind the menu; Esc closes
# the menu and the Screenshot key "s" saves the frame: sky above the
# horizon, ground below, the tachometer in the bottom right corner.
printf 'video_mode=Windowed\nxres=800\nyres=600\n' >"$config"
game_start --track rabbithill || fail "windowed: no window"
sleep 5
xdotool key --window "$(window_id)" Escape
sleep 1
xdotool key --window "$(window_id)" s
shot=""
for _ in $(seq 50); do
    # Written whole once the console has told its name.
    grep -q 'Saved "screenshot000.png"' "$tmp/log.txt" 2>/dev/null &&
        shot=$(find "$tmp" -name 'screenshot000.png' | head -1)
    [ -n "$shot" ] && break
    sleep 0.2
done
if [ -z "$shot" ]; then
    fail "windowed: no screenshot000.png after the key s"
else
    cp "$shot" "$artifacts/game_screenshot.png"
    [ "$(identify -format '%w %h' "$shot")" = "800 600" ] ||
        fail "windowed: screenshot is $(identify -format '%w %h' "$shot"), not 800 600"
    is_sky "$(pixel "$shot" 400 10)" || fail "screenshot: no sky at the top: $(pixel "$shot" 400 10)"
    is_sky "$(pixel "$shot" 200 560)" && fail "screenshot: sky where the ground should be"
    # The tachometer's dark dial: the mean of its middle (70 px half-size at
    # this height) is dark.
    tach=$(convert "$shot" -crop 60x60+700+500 -resize 1x1 -format '%[fx:round(255*p{0,0}.intensity)]' info:)
    [ "${tach:-255}" -lt 110 ] || fail "screenshot: no tachometer bottom right (mean $tach)"
fi
grep -q 'Saved "screenshot000.png"' "$tmp/log.txt" || fail "the log lacks the screenshot's message"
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

# Default Fullscreen covers the screen; without a track the title picture
# on black.
printf 'video_mode=Default Fullscreen\n' >"$config"
game_start || fail "full screen: no window"
sleep 2
import -window "$(window_id)" "$tmp/title.png" 2>/dev/null
corner=$(pixel "$tmp/title.png" 10 10)
IFS=, read -r cr cg cb <<<"$corner"
[ -n "$cb" ] && [ $((cr + cg + cb)) -lt 120 ] || fail "the title screen is not dark around the title: $corner"
centre=$(pixel "$tmp/title.png" 512 300)
IFS=, read -r cr cg cb <<<"$centre"
[ -n "$cb" ] && [ $((cr + cg + cb)) -gt 60 ] || fail "no title picture in the middle: $centre"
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
frame=$((320 * 240 * 3 + 15))
# Five frames at least; a loaded machine may take longer than 2 s for them.
sleep 2
for _ in $(seq 100); do
    [ "$(stat -c %s "$tmp/out")" -ge $((frame * 5)) ] && break
    sleep 0.2
done
game_close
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
