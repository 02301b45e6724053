/*
 * Reads the monotonic clock in whole milliseconds and sleeps on that same clock.
 */
#include "platform/host/host_clock.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

int64_t host_clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void host_sleep_ms(int64_t ms) {
    if (ms <= 0) {
        sched_yield();
        return;
    }
    timespec req{};
    req.tv_sec = static_cast<time_t>(ms / 1000);
    req.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    // A signal leaves the remaining time in req, so the loop sleeps only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &req) == EINTR) {
    }
}
