# Shell helpers for tests that drive a built program under a virtual X
# display. Source it, then:
#   xvfb_start [WxHxD]       starts a fresh Xvfb, exports DISPLAY; stopped at exit
#   xvfb_wait_window NAME    prints the id of the first window named NAME (10 s)
#   xvfb_close WINDOW        sends the window manager's polite close
#   xvfb_screenshot WINDOW FILE
#   wait_for_line FILE TEXT [SECONDS]   waits until FILE has a line containing TEXT
# X_CLOSE_WINDOW must name the built x_close_window helper.

xvfb_start() {
    local screen=${1:-1024x768x24} fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fdfile" 2>/dev/null &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
    if [ ! -s "$fdfile" ]; then
        echo "xvfb_start: Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$(head -n1 "$fdfile")
    rm -f "$fdfile"
    unset WAYLAND_DISPLAY
    trap 'xvfb_stop' EXIT
}

xvfb_stop() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
    [ -n "${XVFB_CLEANUP:-}" ] && eval "$XVFB_CLEANUP"
}

xvfb_wait_window() {
    timeout 10 xdotool search --sync --name "^$1\$" 2>/dev/null | head -n1
}

xvfb_close() { "$X_CLOSE_WINDOW" "$1"; }

xvfb_screenshot() { import -window "$1" "$2"; }

wait_for_line() {
    local file=$1 text=$2 seconds=${3:-5} i
    for i in $(seq $((seconds * 20))); do
        grep -qF -- "$text" "$file" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
