// Where the race tick spends its time, for the benchmarks: microseconds
// summed over the ticks run since the record was last cleared.
#pragma once

struct RaceTickStages {
    double contacts;  // ground, objects and bike pairs
    double roost;     // dirt thrown
    double world;     // the world step
    double robots;    // robot control
    double bikes;     // the bikes' own steps
    double results;   // gate crossings, laps, finish and results
    double particles; // dirt in flight
};

// Off by default; timing costs a clock read per stage.
void race_tick_stage_timing(int on);
RaceTickStages &race_tick_stages();
// The threads race_set_threads set (the default ones before any race):
// 0 for the tick on the race thread alone without tasks.
int race_tick_threads();
