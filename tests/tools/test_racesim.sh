#!/usr/bin/env bash
# racesim run as a person would: options checked, a robot race on rabbithill
# to its results (the same seed twice gives the same race), its demo played
# back frame for frame to the same results, and a track without timing gates
# run to the tick limit.
set -u
racesim=$1
artifacts=$2/artifacts
# shellcheck source-path=SCRIPTDIR source=racesim_env.sh
. "$(dirname "$0")/racesim_env.sh"
mkdir -p "$artifacts"

# sim <folder> args...: one run with its own user folder; status in $tmp/<folder>/status.
sim() {
    local dir=$tmp/$1
    shift
    mkdir -p "$dir"
    XDG_DATA_HOME=$dir/xdg "$racesim" "$@" >"$dir/out" 2>"$dir/err"
    echo $? >"$dir/status"
}

status_of() { cat "$tmp/$1/status"; }

"$racesim" --help >"$tmp/help" || fail "--help did not exit 0"
for option in --track --robots --scripted --laps --time-limit --skill --roost --erode --seed \
    --ticks --threads --record --play --png --trace-slot --csv; do
    grep -q -- "^  $option" "$tmp/help" || fail "--help does not explain $option"
done

# Bad command lines end with status 1 and say what is wrong.
while IFS='|' read -r args text; do
    # shellcheck disable=SC2086
    sim bad $args
    [ "$(status_of bad)" -eq 1 ] || fail "'$args' gave status $(status_of bad), not 1"
    grep -qF -- "$text" "$tmp/bad/err" || fail "'$args' did not say '$text': $(cat "$tmp/bad/err")"
done <<'CASES'
--bogus|unknown option '--bogus'
--robots 41|--robots needs a number 0..40
--robots 39 --scripted --robots 40|at most 40 riders
--robots 0|no riders
--laps 0|--laps needs a number 1..1000
--laps|--laps needs a number 1..1000
--erode nan|--erode needs a number 0..1
--skill wizard|--skill needs novice, amateur, expert or 0..2
--ticks 10x|--ticks needs a number of ticks
--record ../x|--record needs a demo name without folders
--record a --play a|--record and --play do not go together
--scripted --track meadow|knows only rabbithill's route
--track nowhere|no track 'nowhere'
--play missing|the demo cannot be played
CASES

# The same race twice, one of them recorded, side by side: on the default
# threads and as one pass on the race thread.
race=(--track rabbithill --robots 5 --laps 2 --seed 7)
sim first "${race[@]}" --record race --png "$artifacts/racesim_rabbithill.png" --csv "$tmp/laps.csv" &
sim second "${race[@]}" --threads 0 &
wait
for run in first second; do
    [ "$(status_of $run)" -eq 0 ] || fail "the $run race gave status $(status_of $run): $(cat "$tmp/$run/err")"
    grep -q "race finished" "$tmp/$run/out" || fail "the $run race did not finish: $(cat "$tmp/$run/out")"
    results=$tmp/$run/xdg/Skorvan/results.txt
    riders=$(grep -c '^ *[^ ]* | .* | *[0-9]* | ' "$results" 2>/dev/null)
    [ "${riders:-0}" -eq 5 ] || fail "the $run results list ${riders:-0} riders, not 5"
done
same() { sed 's/|Date=[0-9]*//' "$1"; }
cmp -s <(same "$tmp/first/xdg/Skorvan/results.txt") <(same "$tmp/second/xdg/Skorvan/results.txt") ||
    fail "the same seed gave different results"
cmp -s <(sed -n '/^Finishing order/,/^Non-finite/p' "$tmp/first/out") \
    <(sed -n '/^Finishing order/,/^Non-finite/p' "$tmp/second/out") ||
    fail "the same seed gave a different finishing order"
grep -q "^Non-finite state: none" "$tmp/first/out" || fail "non-finite state in the race"
grep -Eq "^Time: [0-9.]+ s wall, [0-9.]+ s CPU, [0-9]+ threads?, [0-9.]+x real time$" "$tmp/first/out" ||
    fail "no wall and CPU time: $(cat "$tmp/first/out")"
grep -Eq "^Time: [0-9.]+ s wall, [0-9.]+ s CPU, 1 thread \(one pass\), [0-9.]+x real time$" \
    "$tmp/second/out" || fail "no single-pass time line: $(grep '^Time' "$tmp/second/out")"
for stage in "whole tick" contacts roost "world step" "robot control" "bike steps" \
    "gates/results" particles; do
    grep -Eq "^  $stage +[0-9.]+ +[0-9.]+ +[0-9.]+$" "$tmp/first/out" || fail "no tick cost for $stage"
done
grep -Eq "^Figures: riders=5 .*recovery_pct=[0-9.]+ .*hits=[0-9]+ .*crashes=[0-9]+ " "$tmp/first/out" ||
    fail "no pack figures: $(grep '^Figures' "$tmp/first/out")"
grep -q "^   0 (store  0): [0-9]" "$tmp/first/out" || fail "no robots per line for section 0"
# A row per rider and lap: every rider has a timed first lap.
[ "$(grep -cE '^[0-9]+,[0-9]+,1,[0-9]+\.[0-9]+,' "$tmp/laps.csv")" -eq 5 ] ||
    fail "the CSV does not hold a timed first lap of 5 riders: $(cat "$tmp/laps.csv")"
[ "$(head -c 8 "$artifacts/racesim_rabbithill.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "no PNG of the riders' paths"

# The recorded demo played back matches frame for frame.
mkdir -p "$tmp/play/xdg/Skorvan/demos"
cp "$tmp/first/xdg/Skorvan/demos/race.zvdemo" "$tmp/play/xdg/Skorvan/demos/" ||
    fail "the race was not recorded"
sim play --play race
[ "$(status_of play)" -eq 0 ] || fail "playback gave status $(status_of play): $(cat "$tmp/play/out" "$tmp/play/err")"
grep -Eq "^Demo check: [1-9][0-9]* frames compared, 0 differ" "$tmp/play/out" ||
    fail "playback did not match: $(grep '^Demo check' "$tmp/play/out")"
cmp -s <(same "$tmp/first/xdg/Skorvan/results.txt") <(same "$tmp/play/xdg/Skorvan/results.txt") ||
    fail "the replay wrote different results"

# No timing gates: the race runs to its tick limit.
sim meadow --track meadow --robots 3 --ticks 1500
[ "$(status_of meadow)" -eq 0 ] || fail "meadow gave status $(status_of meadow): $(cat "$tmp/meadow/err")"
grep -q "^Ran 1500 ticks .*tick limit reached" "$tmp/meadow/out" || fail "meadow did not run to its tick limit: $(cat "$tmp/meadow/out")"
[ -e "$tmp/meadow/xdg/Skorvan/results.txt" ] && fail "meadow wrote results without a finish"

[ "$failures" -eq 0 ] || exit 1
echo "racesim: all checks passed"
