// Robot personalities and the built-in roster of robot riders.
#pragma once

#include <cstdint>

constexpr int kPersonalityCount = 5;
constexpr int kRosterCount = 80;

// A robot character. Row 0 ("empty") marks a bike that is no robot.
struct RobotPersonality {
    const char *name;
    int32_t plan_type;         // plan type 0..3 used normally
    int32_t plan_type_leading; // used while leading by more than lead_gap
    float lead_gap;            // s
    float reaction_min;        // s, shortest reaction to the gate drop
    float reaction_max;        // s
};

// One robot rider of the roster. Null skins keep the bike model's defaults.
struct RosterEntry {
    const char *number; // race number text "20".."99" in row order
    const char *personality;
    const char *bike;
    const char *rider_body;
    const char *rider_head;
    const char *bike_skin;
    const char *wheels_skin;
};

// The personality at row 0..4, null outside.
const RobotPersonality *autopilot_personality(int row);
// The roster row 0..79, null outside.
const RosterEntry *autopilot_roster_entry(int row);

// The personality row for a name, searching rows 1..4 by exact name; a name
// not found logs "auto pilot personality '%s' not found\n" and gives row 1.
int autopilot_personality_find(const char *name);
