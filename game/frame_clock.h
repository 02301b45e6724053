// The frame clock: the game's time in seconds, advanced by every frame's
// simulated time. Message timers, menu fades and the network client read it.
#pragma once

double frame_clock_now();
void frame_clock_set(double seconds);
void frame_clock_advance(double seconds);
