#!/usr/bin/env bash
# The engines heard as the game captures them: "--track rabbithill
# --record-audio" at a locked 32 frames a second under a virtual display for
# 20 s; the file holds whole ticks of 1380 bytes and is not silent.
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
mkdir -p "$tmp/xdg/Skorvan"

game_x_start 640x480
printf 'video_mode=Windowed\nxres=320\nyres=240\n' >"$tmp/xdg/Skorvan/config"
game_start --track rabbithill --record-audio "$tmp/x.raw" --lock-fps 32 || fail "no window"
sleep 20
game_close
status=$?
[ $status -eq 0 ] || fail "Close gave status $status"
game_x_stop

size=$(stat -c %s "$tmp/x.raw" 2>/dev/null || echo 0)
# At least 5 s of ticks even on a loaded machine, in whole ticks.
[ "$size" -ge $((1380 * 128 * 5)) ] && [ $((size % 1380)) -eq 0 ] ||
    fail "the capture holds $size bytes, not whole ticks of 1380 bytes"
sounding=$(tr -d '\200' <"$tmp/x.raw" | wc -c)
[ "$sounding" -gt $((size / 4)) ] || fail "the capture is silent: $sounding of $size bytes sound"
grep -q "Audio opened!" "$tmp/log.txt" || fail "the log lacks 'Audio opened!'"

[ "$failures" -eq 0 ] || exit 1
echo "engine sound capture: all checks passed ($size bytes, $sounding sounding)"
