// The remote riders of an online race, brought up to date at the top of each
// race tick from what the server sent.
#include "net/net.h"

#include "bike/bike.h"
#include "bike/frame.h"
#include "game/frame_history.h"
#include "game/race.h"
#include "track/terrain.h"

#include <algorithm>
#include <cstdint>

void net_race_tick_remote_riders() {
    if (!net_online()) return;
    const RiderSlots &rs = rider_slots();
    const int tick = race_clock().tick;
    const bool warmup = net_warmup();
    const NetSlotTables &t = net_slots();
    for (int s = 0; s < kRaceSlots; ++s) {
        BikeState *bike = rs.bikes[s];
        if (!bike || rs.kinds[s] != kSlotOther) continue;
        if (warmup) {
            // About a second in the past, where the history holds both sides.
            uint8_t frame[kFrameSize];
            frame_history_sample(s, frame, tick - 127);
            frame_apply(bike, frame, 5, 1);
        } else if (t.last_state_tick[s] != 0) {
            // A rider not heard from yet has no state to carry on from: he
            // waits where the race start put him.
            const int64_t n = int64_t(tick) - int64_t(t.last_state_tick[s]);
            if (n > 0) bike_extrapolate(bike, terrain_current(), int(std::min<int64_t>(n, 64)));
        }
    }
}
