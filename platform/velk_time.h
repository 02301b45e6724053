// The platform clock: seconds and microseconds since the system started, with
// millisecond resolution, and a precise sleep.
#pragma once

// Fills the current time; the microseconds are whole milliseconds times 1000,
// below 1000000. Returns 1. Either pointer may be null.
int velk_time(int *seconds, int *microseconds);

// Returns once the given time has passed since the call: sleeps all but the
// last millisecond, then yields until the target.
void velk_sleep(int seconds, int microseconds);
