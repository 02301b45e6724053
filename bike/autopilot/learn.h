// Line learning and robot statistics, run by the gate test of lap progress
// when a bike completes a track section by passing its end gate: the path a
// rider that is not a robot rode through the section before becomes a
// candidate line, and a robot credits or fails the lines it followed.
// Sections are race section numbers (counted gates passed since the start),
// folded into the line store here.
#pragma once

struct BikeState;

// The robot's line of race section k failed: the line of that section whose
// serial is the bike's section_line_ids[k mod 4] gets one more fail, and the
// entry is set to 0. Serial 0 is "no line" and matches nothing.
void autopilot_line_fail(BikeState *bike, int k);
// All four section_line_ids to 0.
void autopilot_clear_line_ids(BikeState *bike);

// The robot's fractional position along own_line: the integer part is the
// first sample ahead of the frame body, the fraction how far the bike has
// come from the sample before it; `cursor` when the sample before the cursor
// already lies behind or the cursor is 0.
float autopilot_line_position(const BikeState *bike);

// A rider that is not a robot completed section sec >= 1 at gate pass
// `pass`: the path of section sec - 1 is learnt unless the passes are not
// all recorded, the path is empty or spoiled, it duplicates a stored line or
// is too slow for the slot it would take. The four outcomes are logged at
// debug level.
void autopilot_learn_section(BikeState *bike, int pass, int sec);

// A robot completed section sec >= 1 at gate pass `pass`: its line of sec
// fails when it is off that line, a line of a section with a skipped pass
// fails, and otherwise the line of sec - 1 is credited with the times of
// sections sec - 1 and sec.
void autopilot_robot_statistics(BikeState *bike, int pass, int sec);
