#include "platform/velk_time.h"

#include "platform/host/host_clock.h"

int velk_time(int *seconds, int *microseconds) {
    const int64_t t = host_clock_ms();
    if (seconds) *seconds = static_cast<int>(t / 1000);
    if (microseconds) *microseconds = static_cast<int>(t % 1000) * 1000;
    return 1;
}

void velk_sleep(int seconds, int microseconds) {
    int start_s = 0, start_us = 0;
    velk_time(&start_s, &start_us);

    const int64_t m = static_cast<int64_t>(seconds) * 1000 + microseconds / 1000;
    host_sleep_ms(m >= 2 ? m - 1 : m);

    // Target = start + (s, u); compared as one microsecond count so the carry
    // into the seconds is exact.
    const int64_t target = (static_cast<int64_t>(start_s) + seconds) * 1000000 + start_us +
                           microseconds;
    for (;;) {
        int s = 0, us = 0;
        velk_time(&s, &us);
        if (static_cast<int64_t>(s) * 1000000 + us >= target) break;
        host_sleep_ms(0);
    }
}
