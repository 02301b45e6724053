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
