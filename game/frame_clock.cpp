/*
 * Holds one process-wide time, starting at zero, that callers set or advance.
 */
#include "game/frame_clock.h"

namespace {
double g_frame_clock = 0.0;
}

double frame_clock_now() { return g_frame_clock; }
void frame_clock_set(double seconds) { g_frame_clock = seconds; }
void frame_clock_advance(double seconds) { g_frame_clock += seconds; }
