// The race: the 40 rider slots and the race clock, race start with its grid
// and roster draw, the time-trial reset of the single rider, and the race
// tick that advances everything by 1/128 s.
#pragma once

#include "track/gates.h"

#include <cstdint>

struct BikeState;
struct RosterEntry;

constexpr int kRaceSlots = 40;
constexpr int kRaceNoSlot = 40; // "none" for a slot index
constexpr int kRaceUndecidedLap = 1000000;
constexpr int kRaceSingleRiderStartTick = 38400; // 300 s
constexpr int kRaceFlaggerTick = 640;            // 5 s
// The most laps a race may have: the first race for a named track rides
// 1000, the settings give at most 50.
constexpr int kRaceMaxLaps = 1000;
// The latest time limit or gate drop a race may have: a day (the settings
// give at most an hour), so race-time sums never overflow.
constexpr int kRaceMaxTicks = 24 * 3600 * 128;

// Slot kinds.
enum RaceSlotKind : int {
    kSlotLocal = 0,  // the player at this machine
    kSlotOther = 1,  // a remote or replayed rider, or nobody
    kSlotRobot = 2,
};

// Lineup values handed to race_start.
enum RaceLineup : int {
    kLineupEmpty = 0,
    kLineupHuman = 1,
    kLineupRobot = 2,
    kLineupRobot2Stroke = 3,
    kLineupRobot4Stroke = 4,
    kLineupRemote = 5,
    kLineupRosterNumber = 1000, // + the roster number
};

struct RiderSlots {
    BikeState *bikes[kRaceSlots]; // null = no bike
    int32_t kinds[kRaceSlots];
    // Each slot's engine sound is engsound_slot(slot), freed with the bike.
    int32_t viewed_slot;
    int32_t grid_lineup[kRaceSlots]; // main's lineup
    int32_t demo_riders;
};

struct RaceClock {
    int32_t tick;            // 1/128 s
    int32_t flagger_tick;    // 640 at every start
    int32_t gate_drop_tick;
    int32_t time_limit;      // ticks, 0 = laps only
    int32_t laps;
    int32_t halfway_lap, finishing_lap; // kRaceUndecidedLap until decided
    int32_t results_final;
    int32_t single_rider;    // a time trial
    int32_t best_lap, last_lap; // single-rider lap times in ticks, 0 = none
    float start_gate_bars[kMaxStartGates]; // 1 = up, 0 = down
};

RiderSlots &rider_slots();
RaceClock &race_clock();
// Everything back to no bikes and a zero clock (bikes are not freed): for
// tests. Also empties the running order.
void race_reset_state();

// ---- Race start -----------------------------------------------------------

// Sets up one race (see the file comment). lineup: 40 lineup values, or null
// for a single rider (time trial). play_demo and record: flags. time_limit in
// ticks (0 none), laps, skill 0..2 (novice, amateur, expert). Leaves a race
// without bikes when the track cannot be loaded.
void race_start(const int *lineup, int play_demo, int record, int time_limit, int laps,
                int skill);
// Puts the time-trial rider of slot 0 back two gates before the end of the
// first lap and removes every other rider.
void race_reset_single_rider();
// Frees every slot's bike and empties the running order.
void race_free_bikes();

// The track folder the next race_start rides on (the "Track" choice of the
// New Race screen until the menus exist).
void race_set_track_choice(const char *folder);

// The grid spot of grid position g with S start gates (S = 0: none) on a
// terrain of the given extent: x, z and heading.
void race_grid_spot(int g, int start_gate_count, const float (*start_gates)[3],
                    const float *start_gate_angle, float extent, float out[3]);

// The roster draw of race start: order[0..79] after the shuffle seeded with
// seed.
void race_shuffle_roster(uint32_t seed, int order[80]);
// The roster row for lineup value v at position counter of order (which it
// may rearrange); -1 for a value that is not a robot.
int race_pick_robot(int value, int order[80], int counter);

// Drops a freshly built bike onto the ground at (x, z) facing heading: from
// the grid vertex height upward in steps of 0.25 ft until it touches nothing.
void race_drop_bike(BikeState *bike, float x, float z, float heading);

// ---- Race tick ------------------------------------------------------------

// One tick of 1/128 s of the whole race.
void race_tick();

// The threads the race tick runs on, the race thread counted (0..64; by
// default the machine's cores less one, at most 8). 0 keeps the whole tick on
// the race thread as one pass; from 1 up each bike's contact tests run as a
// task of their own and the race thread makes their contacts in the order of
// that pass; with 2 and more, offline, the dirt in flight (without erosion)
// goes beside the world step and each robot's own part of its control beside
// the steps of the bikes before it. Every thread count gives the same race.
void race_set_threads(int threads);

// Comparator for sort_heap over BikeState pointers: the faster frame body
// first.
int race_compare_speed(const void *a, const void *b);
