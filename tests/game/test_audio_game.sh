#!/usr/bin/env bash
# Sound in the running game: with no audio device the game runs silent and
# ends normally; "--record-audio" appends one 690-sample stereo fragment
# (1380 bytes) to its file for every race tick.
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
unset SDL_VIDEODRIVER
mkdir -p "$tmp/xdg/Skorvan"
printf 'video_mode=Windowed\nxres=320\nyres=240\n' >"$tmp/xdg/Skorvan/config"
game_x_start 1024x768

# No device the audio layer can open: silent, and a normal end.
SDL_AUDIODRIVER=no-such-driver game_start --track rabbithill || fail "silent: no window"
sleep 1
game_close
status=$?
[ $status -eq 0 ] || fail "silent: status $status"
grep -q "Audio opened!" "$tmp/log.txt" && fail "silent: the log says audio opened"
grep -q "Finished deallocating bikes" "$tmp/log.txt" || fail "silent: no full shutdown in the log"

# The capture: locked at 32 frames a second every frame is 4 ticks, and the
# video stream counts the frames.
SDL_AUDIODRIVER=dummy game_start --track rabbithill --record-audio "$tmp/sound.raw" \
    --record-video --lock-fps 32 || fail "capture: no window"
frame=$((320 * 240 * 3 + 15))
# Ten frames at least; a loaded machine may take longer than 2 s for them.
sleep 2
for _ in $(seq 100); do
    [ "$(stat -c %s "$tmp/out")" -ge $((frame * 10)) ] && break
    sleep 0.2
done
game_close
status=$?
[ $status -eq 0 ] || fail "capture: status $status"
grep -q "Opening readback audio..." "$tmp/log.txt" || fail "capture: the read-back driver did not open"
frames=$(($(stat -c %s "$tmp/out") / frame))
bytes=$(stat -c %s "$tmp/sound.raw" 2>/dev/null || echo 0)
[ "$frames" -ge 10 ] || fail "capture: only $frames video frames"
[ "$bytes" -eq $((frames * 4 * 1380)) ] ||
    fail "capture: $bytes bytes of sound for $frames frames of 4 ticks (want $((frames * 4 * 1380)))"
game_x_stop

game_test_end "game audio"
