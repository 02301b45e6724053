#!/usr/bin/env bash
# The start-up data check: the built game finds its pack beside itself and
# gets past the check; without the pack it says so and exits 1.
# Arguments: the game executable, the build folder.
set -u
game=$1
build=$2
work=$(mktemp -d)
tmp=$work
source "$(dirname "$0")/../support/game_x.sh"
trap 'game_x_stop; rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/xdg VELK_LOGFILE=$work/log.txt
unset ZV_HOME
fail() { echo "FAIL: $*" >&2; exit 1; }

# Past the check the window opens (under a virtual display) and closes.
game_x_start
game_start
game_close
status=$?
game_x_stop
[ $status -eq 0 ] || fail "with the pack: status $status: $(cat "$work/err")"
grep -q "Can't find game data" "$work/err" && fail "with the pack: the data check failed"
[ -d "$XDG_DATA_HOME/Skorvan" ] || fail "the per-user folder was not created"

# The same program in a folder without its pack.
mkdir "$work/bare"
cp "$game" "$work/bare/skorvan"
"$work/bare/skorvan" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "without the pack: status $status, expected 1"
grep -q "^Problem starting Skorvan: Can't find game data$" "$work/err" || fail "without the pack: message was: $(cat "$work/err")"

# A pack that differs in one byte is not the game's pack.
cp "$(dirname "$game")/zzzz.dpk" "$work/bare/zzzz.dpk"
printf 'X' | dd of="$work/bare/zzzz.dpk" bs=1 seek=3 conv=notrunc 2>/dev/null
"$work/bare/skorvan" >/dev/null 2>"$work/err"
[ $? -eq 1 ] || fail "a changed pack passed the check"
echo "data check: ok"
