// Lap planning: chains of stored lines, one per section, in which each line
// leads smoothly into the next, with the smallest summed cost for a plan
// type (0..3, the robot personalities' way of rating lines). Race start fills
// the lap-plan table (track_gates().lap_plan: rows for plan types 0, 1, 2 of
// A + B line serials, 0 = nothing planned); robot control plans a few
// sections ahead with autopilot_plan_sections.
#pragma once

#include "bike/autopilot/robot_line.h"

#include <cstdint>

// The cost of "no chain".
constexpr int kPlanNoChain = 100000000;
// The back-table entry of "no line".
constexpr uint8_t kPlanNoLine = kRobotLinesPerSection;

// One planned step's back table: [start line][line reached] -> the line of
// the section before on the best chain, or kPlanNoLine.
using PlanBackTable = uint8_t[kRobotLinesPerSection][kRobotLinesPerSection];
// [start line][line reached]: the smallest chain cost, kPlanNoChain = none.
using PlanCostTable = int32_t[kRobotLinesPerSection][kRobotLinesPerSection];

// Centre of the circle through a, b, c in the x-z plane, with a's y; for
// (nearly) collinear points a point 10^6 times the chord's normal away.
void autopilot_circle_center(double out[3], const RobotLineSample &a, const RobotLineSample &b,
                             const RobotLineSample &c);

// true when line `from` leads into line `to`: its last three samples bend
// on a circle that `to`'s first two samples continue, at a speed no more
// than 15 ft/s above `to`'s start.
bool autopilot_lines_chain(const RobotLine &from, const RobotLine &to);

// The cost in ticks of a line for a plan type (see the table in plan.cpp).
int autopilot_line_cost(const RobotLine &line, int plan_type);

// Plans sections s0 .. s0 + n - 1 (race section numbers, folded into the
// store): D[a][j] ends as the best cost from line a of s0 to line j of
// section s0 + n; back[k] (n - 1 tables) holds the steps after the first.
// Nothing without a store or for n < 1.
void autopilot_plan_sections(PlanBackTable *back, PlanCostTable &D, int s0, int n, int plan_type);

// For each start line a of section s0, the smallest D[a][j] of
// autopilot_plan_sections (s0, n, plan_type) into out. Robots picking in the
// same tick share the result: it is kept per section, plan type and count
// until the tick or autopilot_lines_version changes. Nothing without a store.
void autopilot_plan_minima(int32_t out[kRobotLinesPerSection], int s0, int n, int plan_type);
// 0 turns the keeping off (every call plans afresh), 1 on (the default). For tests.
void autopilot_plan_cache_enable(int on);

// Plans a normal lap and a first lap ending on its start line into row
// (A + B serials).
void autopilot_plan_lap(int32_t *row, int plan_type);

// The lap plans of plan types 0, 1, 2 into the three rows; nothing without
// a store.
void autopilot_plan_all_skills();
