#!/usr/bin/env bash
# The track editor as a player meets it, under a virtual display of 1024x768:
# "--editor --track rabbithill", Esc, Tab shows the map from above with the
# panel; a Raise drag, Backspace takes it back, another drag, 's' saves into
# the per-user copy of the track, and the next start loads the raised ground.
# 'p' writes "track.pov".
# Arguments: the game executable, the build folder.
set -u
source "$(dirname "$0")/../support/game_x.sh"
game_test_begin "$@"
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
artifacts=$build/artifacts
track=$tmp/xdg/Skorvan/rabbithill
mkdir -p "$artifacts"

# Channel values 0..255 of a pixel.
rgb_at() {
    convert "$1" -format "%[fx:round(255*p{$2,$3}.r)] %[fx:round(255*p{$2,$3}.g)] %[fx:round(255*p{$2,$3}.b)]" info: 2>/dev/null
}
# A left-button drag over the map, slow enough for several brush passes.
drag() {
    local w
    w=$(window_id)
    xdotool mousemove --window "$w" 640 380
    sleep 0.2
    xdotool mousedown 1
    for x in 645 650 655 660 665 670; do
        sleep 0.2
        xdotool mousemove --window "$w" "$x" 385
    done
    sleep 0.3
    xdotool mouseup 1
    sleep 0.3
}
# The saved height image, after 's' (the save is done when the file changes).
save_as() {
    local before=""
    [ -f "$track/terrain.png" ] && before=$(stat -c %Y.%s "$track/terrain.png")
    sleep 1.1 # a new modification second
    game_keys s
    for _ in $(seq 50); do
        [ -f "$track/terrain.png" ] && [ "$(stat -c %Y.%s "$track/terrain.png")" != "$before" ] && break
        sleep 0.2
    done
    sleep 0.5
    cp "$track/terrain.png" "$1" 2>/dev/null || fail "no terrain.png after 's'"
}
editor_view() {
    game_focus
    sleep 2
    game_keys Escape Tab
    xdotool mousemove --window "$(window_id)" 640 380
    sleep 1
}

game_x_start 1024x768

game_start --editor --track rabbithill || fail "no window"
editor_view
game_shot "$tmp/editor.png"
cp "$tmp/editor.png" "$artifacts/game_editor.png"
# The map from above: ground, not sky, at the top right; the panel's dark band
# (21/64 of the height: 252 px) at the left.
read -r r g b <<<"$(rgb_at "$tmp/editor.png" 1000 20)"
[ "${g:-0}" -gt "${b:-255}" ] || fail "no ground from above at the top right ($r $g $b)"
read -r r1 g1 b1 <<<"$(rgb_at "$tmp/editor.png" 240 740)"
read -r r2 g2 b2 <<<"$(rgb_at "$tmp/editor.png" 262 740)"
[ $((r1 + g1 + b1)) -lt $(((r2 + g2 + b2) * 7 / 10)) ] 2>/dev/null ||
    fail "no dark panel band ($r1 $g1 $b1 against $r2 $g2 $b2)"

save_as "$tmp/loaded.png"
for f in terrain.hf shading.ppm tilemap billboards statues timing_gates edinfo; do
    [ -f "$track/$f" ] || fail "'s' did not write $f into the per-user folder"
done
drag
game_shot "$tmp/raised.png"
cp "$tmp/raised.png" "$artifacts/game_editor_raised.png"
game_keys BackSpace
game_shot "$tmp/undone.png"
cp "$tmp/undone.png" "$artifacts/game_editor_undone.png"
save_as "$tmp/after_undo.png"
cmp -s "$tmp/loaded.png" "$tmp/after_undo.png" || fail "Backspace did not take the stroke back"
drag
save_as "$tmp/edited.png"
cmp -s "$tmp/loaded.png" "$tmp/edited.png" && fail "the Raise drag did not change the ground"
game_keys p
for _ in $(seq 25); do [ -s "$track/track.pov" ] && break; sleep 0.2; done
grep -q "^#declare ground = height_field" "$track/track.pov" 2>/dev/null || fail "'p' wrote no track.pov"
game_close
status=$?
[ $status -eq 0 ] || fail "Close gave status $status"

# The next start reads the per-user copy: saving at once gives the same ground.
game_start --editor --track rabbithill || fail "no window after the restart"
editor_view
save_as "$tmp/reloaded.png"
cmp -s "$tmp/edited.png" "$tmp/reloaded.png" || fail "the restart did not load the raised ground"
game_close
status=$?
[ $status -eq 0 ] || fail "Close gave status $status after the restart"
game_test_end "editor"
