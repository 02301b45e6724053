// The head-up display: the viewed rider's panel (tachometer, gear, pit
// board, lapping notice, lean indicator, track map, intro text) and the
// overlay (results board, read-outs, render statistics, console lines).
#pragma once

#include <string>

struct BikeState;
struct RunningOrderEntry;

void hud_draw_rider_panel(int slot);
void hud_draw_overlay(int slot);
void hud_draw_lean_indicator(BikeState *bike);
void hud_draw_arc_band(float start, float end, float inner, float outer, const float inner_rgba[4],
                       const float outer_rgba[4]);
// "%d minutes + %d laps", "%d minutes" or "%d laps" for the race clock.
std::string race_length_text();
// The render statistics' maxima back to 0 ("renderstats").
void hud_render_stats_reset();
// The frame time the loop measured (for "FPS - %d").
void hud_set_frame_time(double seconds);

// ---- Pieces, exposed for tests ---------------------------------------------
// The bike's best lap number among laps 2..n (0 = none) and its time in ticks.
int hud_best_lap(const BikeState *bike, int *ticks);
// Lap n's time in ticks (0 when unknown or n < 2).
int hud_lap_ticks(const BikeState *bike, int n);
// Ticks between entry p and the rider ahead (entry 1 for the leader);
// negative when behind; 0 with one rider or an unknown tick.
int hud_gap_ticks(const RunningOrderEntry *order, int count, int p);
// "%d:%02d.%d" (tenths) and "%d:%02d.%03d" (thousandths) from whole ticks.
std::string hud_time_tenths(int ticks);
std::string hud_time_millis(int ticks);
// The intro text's alpha at race time t seconds (0 from 3 s).
float hud_intro_alpha(double t);
// The lapping notice for the viewed slot (" 12  7 " ...), empty when none.
std::string hud_lapping_notice(int slot);
