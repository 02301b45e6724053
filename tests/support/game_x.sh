# Shell helpers for game tests: the built program under a fresh Xvfb, waited
# for, looked at and closed politely. Source it; needs $tmp (a scratch folder)
# and $build (the build folder).

# A failed check: says what failed and counts it; the script ends with
# game_test_end.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
game_test_end() {
    [ "$failures" -eq 0 ] || exit 1
    echo "$*: all checks passed"
}

# The usual start of a game test script run as "script GAME BUILD": game,
# build, a scratch folder $tmp with a fresh home in it, all removed at exit.
game_test_begin() {
    game=$1
    build=$2
    tmp=$(mktemp -d)
    trap 'game_x_stop; rm -rf "$tmp"' EXIT
    export HOME=$tmp XDG_DATA_HOME=$tmp/xdg VELK_LOGFILE=$tmp/log.txt
    unset ZV_HOME
}

# Starts Xvfb on a free display of the given size (default 1024x768) and
# exports DISPLAY.
game_x_start() {
    local size=${1:-1024x768}
    : >"$tmp/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
    game_x_pid=$!
    for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(tr -d '\n' <"$tmp/display")
}

game_x_stop() {
    [ -n "${game_x_pid:-}" ] && kill "$game_x_pid" 2>/dev/null && wait "$game_x_pid" 2>/dev/null
    game_x_pid=
}

# Starts the game in the background (output in $tmp/out and $tmp/err) and
# waits until its window is mapped; 1 when no window came within 30 s.
game_start() {
    "$game" "$@" >"$tmp/out" 2>"$tmp/err" &
    game_pid=$!
    timeout 30 xdotool search --sync --onlyvisible --name '^Skorvan$' >/dev/null 2>&1
}

# The game window's X id (empty while it has none).
window_id() { xdotool search --onlyvisible --name '^Skorvan$' | head -1; }

# Closes the window as its Close button does and gives the exit status.
game_close() {
    "$build/tests/x_close_window" Skorvan >/dev/null 2>&1
    local waited=0
    while kill -0 "$game_pid" 2>/dev/null && [ $waited -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$game_pid" 2>/dev/null; then
        kill "$game_pid"
        wait "$game_pid" 2>/dev/null
        return 124
    fi
    wait "$game_pid"
}

# The game window's picture into a file, after the frame has settled.
game_shot() { sleep 0.6; import -window "$(window_id)" "$1" 2>/dev/null; }
# One channel (r, g or b) of a picture's pixel at x y, 0-255.
channel_at() { convert "$1" -format "%[fx:round(255*p{$2,$3}.$4)]" info: 2>/dev/null; }
# Keys pressed into the game window one after another.
game_keys() {
    for k in "$@"; do
        xdotool key --window "$(window_id)" "$k"
        sleep 0.15
    done
}
# The keyboard to the game window (no window manager gives it).
game_focus() { xdotool windowfocus --sync "$(window_id)" 2>/dev/null; sleep 0.3; }
