#!/usr/bin/env bash
# A points series as a player meets it, under a virtual display of 1024x768:
# the Points Series list shows the shipped series; the Novice Cup's
# standings show its next event and every rider with "-" rounds; Enter Next
# Event races its riders and Quit records the moto into the standings file,
# shown after a restart; the second moto completes the round with points;
# Reset Points clears them for good.
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
standings=$tmp/xdg/Skorvan/series/rabbithill-novice.series_standings
artifacts=$build/artifacts
mkdir -p "$artifacts" "$tmp/xdg/Skorvan"

# Counts of a log line, waited for until it reaches n (60 s).
wait_log_count() {
    for _ in $(seq 300); do
        [ "$(grep -c "$1" "$tmp/log.txt" 2>/dev/null)" -ge "$2" ] && return 0
        sleep 0.2
    done
    return 1
}
# Keys ending in one that opens a screen: the keys of a tick after a screen
# change are ignored, so the next keys wait for a later frame.
pick() {
    game_keys "$@"
    sleep 1
}
# Main menu -> Points Series -> the second entry (the Novice Cup).
open_novice() {
    pick Down Down Return
    pick Down Down Return
}
# The main menu from a race, Quit, and a key: the game ends.
# A slow frame can take the answer in the tick of the Return that chose Quit,
# which ignores it: the key is pressed again every 5 s (60 s at most).
quit_game() {
    pick Escape
    game_keys Down Down Down Down Down Down Down Down Return
    local waited=0
    while kill -0 "$game_pid" 2>/dev/null && [ $waited -lt 600 ]; do
        [ $((waited % 50)) -eq 5 ] && xdotool key --window "$(window_id)" space 2>/dev/null
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$game_pid" 2>/dev/null; then
        fail "Quit did not end the game"
        game_close
    else
        wait "$game_pid" || fail "the game ended with status $?"
    fi
}
# Enter Next Event from the standings screen, a moto ridden for a while
# (robots pass gates), then Quit.
race_moto() {
    local loads=$(grep -c "Loading bikes..." "$tmp/log.txt" 2>/dev/null)
    game_keys Down Return
    wait_log_count "Loading bikes..." $((loads + 1)) || fail "Enter Next Event started no race"
    sleep 1
    game_shot "$tmp/race$1.png"
    cp "$tmp/race$1.png" "$artifacts/game_series_race$1.png"
    sleep 30
    quit_game
}

game_x_start 1024x768

game_start || fail "no window"
game_focus
pick Down Down Return
game_shot "$tmp/list.png"
cp "$tmp/list.png" "$artifacts/game_series_list.png"
pick Down Down Return
game_shot "$tmp/fresh.png"
cp "$tmp/fresh.png" "$artifacts/game_series_standings_fresh.png"
race_moto 1
[ -f "$standings" ] || fail "no standings file after Quit"
[ "$(wc -l <"$standings")" -eq 1 ] || fail "the standings file holds $(wc -l <"$standings") lines"
[ "$(wc -w <"$standings")" -eq 10 ] || fail "the standings line holds $(wc -w <"$standings") places"
# The player did not finish: last of ten.
[ "$(awk '{print $10}' "$standings")" = "10" ] || fail "the player's place is $(awk '{print $10}' "$standings")"

# After a restart: the moto is shown; the second completes the round.
game_start || fail "no window after the restart"
game_focus
open_novice
game_shot "$tmp/after1.png"
cp "$tmp/after1.png" "$artifacts/game_series_standings_moto1.png"
race_moto 2
[ "$(wc -l <"$standings")" -eq 2 ] || fail "the standings file holds $(wc -l <"$standings") lines after moto 2"

game_start || fail "no window after the second restart"
game_focus
open_novice
game_shot "$tmp/after2.png"
cp "$tmp/after2.png" "$artifacts/game_series_standings_round1.png"
# Reset Points: the file is emptied, and stays so after a restart.
game_keys Down Down Down Return
game_shot "$tmp/reset.png"
cp "$tmp/reset.png" "$artifacts/game_series_standings_reset.png"
[ -f "$standings" ] && [ ! -s "$standings" ] || fail "Reset Points did not empty the standings file"
game_close || fail "Close gave status $?"
[ ! -s "$standings" ] || fail "the points came back: $(cat "$standings")"

game_test_end "series game test"
