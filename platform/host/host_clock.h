// Stand-in for the millisecond timer and Sleep of the original platform,
// on the POSIX monotonic clock.
#pragma once

#include <cstdint>

// Milliseconds since the system started (CLOCK_MONOTONIC). 64-bit, so it
// never wraps in the life of a machine.
int64_t host_clock_ms();

// Sleeps at least ms milliseconds; 0 yields the rest of the time slice.
void host_sleep_ms(int64_t ms);
