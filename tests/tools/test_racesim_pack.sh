#!/usr/bin/env bash
# Ten expert robots race two laps on rabbithill, on three seeds side by side,
# as a person would run racesim: every robot rides both laps, nobody stands
# still for 20 s, and the pack rides its laps instead of looping off its
# lines (robot-ticks in recovery after the first lap, and the middle lap 2
# against the lines' best lap).
set -u
racesim=$1
# shellcheck source-path=SCRIPTDIR source=racesim_env.sh
. "$(dirname "$0")/racesim_env.sh"

# A robot pack that loops off its lines again spends a fifth and more of its
# time after the first lap riding back to them.
max_recovery_after_lap1=20
max_median_ratio=1.25
# A crashed robot can stand 10 s at the foot of the middle double's landing
# before the push gets it over; a looping pack had robots standing a minute.
max_standing=20

seeds=(0 1 2)
for seed in "${seeds[@]}"; do
    mkdir -p "$tmp/$seed"
    XDG_DATA_HOME=$tmp/$seed/xdg "$racesim" --track rabbithill --robots 10 --laps 2 \
        --skill expert --seed "$seed" >"$tmp/$seed/out" 2>"$tmp/$seed/err" &
done
wait

# figure <seed> <name>: the value of one field of the race's figures line.
figure() {
    sed -n 's/^Figures: //p' "$tmp/$1/out" | tr ' ' '\n' | sed -n "s/^$2=//p"
}

for seed in "${seeds[@]}"; do
    out=$tmp/$seed/out
    if ! grep -q "race finished" "$out"; then
        fail "seed $seed: the race did not finish: $(tail -5 "$out") $(cat "$tmp/$seed/err")"
        continue
    fi
    grep "^Figures:" "$out"
    [ "$(figure "$seed" finished)" = 10 ] || fail "seed $seed: $(figure "$seed" finished) of 10 finished"
    [ "$(figure "$seed" all_laps)" = 10 ] ||
        fail "seed $seed: $(figure "$seed" all_laps) of 10 rode both laps"
    longest=$(sed -n 's/^  slot .*: \([0-9.]*\) s standing from .*/\1/p' "$out" | sort -n | tail -1)
    awk -v x="${longest:-0}" -v m=$max_standing 'BEGIN { exit !(x < m) }' ||
        fail "seed $seed: a rider stood still ${longest} s: $(sed -n '/^Stuck more/,/^Rider figures/p' "$out")"
    awk -v x="$(figure "$seed" recovery_after_lap1_pct)" -v m=$max_recovery_after_lap1 'BEGIN { exit !(x < m) }' ||
        fail "seed $seed: $(figure "$seed" recovery_after_lap1_pct) % of robot-ticks after lap 1 in recovery (below $max_recovery_after_lap1 wanted)"
    awk -v x="$(figure "$seed" lap2_median_ratio)" -v m=$max_median_ratio 'BEGIN { exit !(x > 0 && x <= m) }' ||
        fail "seed $seed: median lap 2 is $(figure "$seed" lap2_median_ratio) x the lines' best lap (at most $max_median_ratio wanted)"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
