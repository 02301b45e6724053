// Records of the robot racing lines.
#pragma once

// One sample of a racing line, taken every 32 ticks from the rider's frame
// body.
struct RobotLineSample {
    float x, y, z; // ft
    float speed;   // ft/s; negative while both wheels are off the ground
    float lean;    // rad, 0 upright
};
static_assert(sizeof(RobotLineSample) == 20, "line samples are 20 bytes");

#include <cstdint>

// One recorded racing line of a track section, rated by the time of its
// section and the next. An empty (cleared) line has no samples, count 0, the
// recorded and best times 1000000, tests, sums, fails and serial 0.
struct RobotLine {
    RobotLineSample *samples; // owned; null when empty
    int32_t count;            // 0 = empty slot
    int32_t recorded_1, recorded_2; // ticks
    int32_t tests;
    int32_t best_1, best_2; // ticks
    int32_t sum_1, sum_2;   // ticks
    int32_t fails;
    int32_t last_picked; // tick; kept by a clear
    int32_t serial;      // unique while the track is loaded; 0 = none
};

// Lines kept per track section.
constexpr int kRobotLinesPerSection = 45;
