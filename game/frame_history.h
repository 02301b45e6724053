// The rider frame history: every race slot keeps the packed frames (format
// 5) of its last 128 known ticks in a ring, and answers for any tick with a
// stored frame or the field-by-field blend of the two around it.
#pragma once

#include "bike/frame.h"

#include <cstdint>

constexpr int kFrameHistorySlots = 40;
constexpr int kFrameHistoryLength = 128;

struct RiderFrameHistory {
    int32_t newest;                      // index of the most recent entry
    int32_t ticks[kFrameHistoryLength];  // -1 = empty
    uint8_t frames[kFrameHistoryLength][kFrameSize];
};

// Every slot's ring emptied: all ticks -1, newest 0.
void frame_history_reset();
// Stores the frame for tick in the slot's ring, unless the newest entry
// already holds that tick. A slot outside 0..39 is ignored.
void frame_history_push(int slot, int tick, const uint8_t frame[kFrameSize]);
// The slot's frame at tick: a stored frame, the blend of the two stored ones
// around it, or (with nothing usable stored) the slot's live bike packed, 39
// zero bytes without a bike or for a slot outside 0..39.
void frame_history_sample(int slot, uint8_t out[kFrameSize], int tick);
// The blend of two frames field by field: f = 0 gives older, 1 newer.
void frame_interpolate(uint8_t out[kFrameSize], const uint8_t older[kFrameSize],
                       const uint8_t newer[kFrameSize], float f);
// The ring of a slot (0..39), for tests.
const RiderFrameHistory &frame_history_slot(int slot);
