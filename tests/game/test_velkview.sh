#!/usr/bin/env bash
# The platform viewer under a virtual display, driven as a person would:
# typed keys print their names, a held key repeats and is released once, the
# window manager's Close prints "Close" and the window stays, an unmapped
# window draws no frames, the picture has the viewer's colour and size; full
# screen and the threaded window behave the same.
# Arguments: the game executable (unused), the build folder.
set -u
build=$2
viewer=$build/tools/velkview/velkview
work=$(mktemp -d)
tmp=$work
source "$(dirname "$0")/../support/game_x.sh"
trap 'game_x_stop; rm -rf "$work"' EXIT
export HOME=$work VELK_LOGFILE=$work/log.txt
unset SDL_VIDEODRIVER VELK_OPTIONS WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
game_x_start 1024x768
[ -s "$tmp/display" ] || { echo "FAIL: no Xvfb" >&2; exit 1; }

# wait_for_line FILE TEXT [SECONDS]: until FILE has a line containing TEXT.
wait_for_line() {
    local file=$1 text=$2 seconds=${3:-5}
    for _ in $(seq $((seconds * 20))); do
        grep -qF -- "$text" "$file" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

start_viewer() {
    "$viewer" "$@" >"$work/out" 2>"$work/err" &
    viewer_pid=$!
    win=$(timeout 10 xdotool search --sync --name '^velkview$' 2>/dev/null | head -n1)
    [ -n "$win" ] || { fail "no window: $(cat "$work/err")"; exit 1; }
    wait_for_line "$work/out" "frames " || fail "no frame drawn"
    xdotool windowfocus "$win" 2>/dev/null
}

tap() { xdotool keydown "$1"; sleep 0.05; xdotool keyup "$1"; }

end_viewer() {
    tap Escape
    for _ in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$viewer_pid" 2>/dev/null; then
        fail "Escape did not end the viewer"
        kill "$viewer_pid"
    fi
    wait "$viewer_pid" || fail "the viewer ended with status $?"
}

# --- windowed, one thread
start_viewer
for key in x Return Control_R Pause n m; do tap "$key"; done
for want in "event 0x102d X pressed" "event 0x102d X released" "event 0x101c Enter pressed" \
    "event 0xd - char 13 pressed" "event 0x111d Right Ctrl pressed" \
    "event 0x111d Right Ctrl released" "event 0x1045 Pause pressed" "event 0x1031 N pressed" \
    "event 0x1032 M pressed"; do
    wait_for_line "$work/out" "$want" 2 || fail "no line '$want'"
done

xdotool keydown a; sleep 1.3; xdotool keyup a
wait_for_line "$work/out" "A released" 2
presses=$(grep -c "event 0x101e A pressed" "$work/out")
releases=$(grep -c "event 0x101e A released" "$work/out")
[ "$presses" -ge 3 ] || fail "a held key gave $presses presses"
[ "$releases" -eq 1 ] || fail "a held key gave $releases releases"

"$build/tests/x_close_window" velkview
wait_for_line "$work/out" "event 0xdead Close pressed" || fail "Close did not print"
sleep 0.2
kill -0 "$viewer_pid" 2>/dev/null || fail "Close ended the viewer"
xdotool getwindowname "$win" >/dev/null 2>&1 || fail "Close took the window away"

mkdir -p "$build/artifacts"
import -window "$win" "$build/artifacts/velkview.png"
size=$(identify -format '%wx%h' "$build/artifacts/velkview.png")
colour=$(convert "$build/artifacts/velkview.png" -format '%[pixel:p{320,240}]' info:)
[ "$size" = 640x480 ] || fail "screenshot is $size"
[ "$colour" = "srgb(50,153,204)" ] || fail "screenshot colour is $colour"

xdotool windowunmap "$win"
wait_for_line "$work/out" "frames stopped" || fail "frames went on while unmapped"
xdotool windowmap "$win"
sleep 0.3
[ "$(grep -c '^frames 640x480' "$work/out")" -eq 2 ] || fail "frames did not resume after map"
xdotool windowfocus "$win" 2>/dev/null
end_viewer

# --- full screen, threaded: the only mode of the display is taken
VELK_OPTIONS='[threaded:yes]' start_viewer --fullscreen 800x600
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/ *Geometry: //p')
[ "$geometry" = 1024x768 ] || fail "full screen window is $geometry"
import -window root "$build/artifacts/velkview_fullscreen.png"
corner=$(convert "$build/artifacts/velkview_fullscreen.png" -format '%[pixel:p{2,2}] %[pixel:p{1021,765}]' info:)
[ "$corner" = "srgb(50,153,204) srgb(50,153,204)" ] || fail "full screen does not cover the screen: $corner"
grep -q "threaded: \[on\]" "$work/log.txt" || fail "threaded option not taken"
tap n
wait_for_line "$work/out" "event 0x1031 N released" || fail "threaded: no key"
"$build/tests/x_close_window" velkview
wait_for_line "$work/out" "event 0xdead Close pressed" || fail "threaded: Close did not print"
end_viewer

[ $failures -eq 0 ] || exit 1
echo "velkview: ok"
