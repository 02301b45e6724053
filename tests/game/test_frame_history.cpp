// The rider frame history: which stored frame answers a tick, and the
// field-by-field blend between two frames.
#include "game/frame_history.h"

#include "bike/laps.h"
#include "tests/bike/ride_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A frame whose every byte is v (quaternions at the middle of their range
// are fine for the ring, which never decodes them).
std::vector<uint8_t> filled(uint8_t v) { return std::vector<uint8_t>(kFrameSize, v); }

std::vector<uint8_t> sample(int slot, int tick) {
    std::vector<uint8_t> out(kFrameSize, 0xAA);
    frame_history_sample(slot, out.data(), tick);
    return out;
}

class FrameHistoryTest : public testing::Test {
  protected:
    void SetUp() override {
        frame_history_reset();
        race_reset_for_tests();
    }
    void TearDown() override { frame_history_reset(); }
};

// Ticks 10, 20, 30 stored in slot 3 with bytes 10, 20, 30.
TEST_F(FrameHistoryTest, SampleAnswersFromTheRing) {
    for (int t : {10, 20, 30}) frame_history_push(3, t, filled(uint8_t(t)).data());
    frame_history_push(3, 30, filled(99).data()); // the same tick again: stored once
    EXPECT_EQ(frame_history_slot(3).newest, 3);
    struct Case {
        int tick;
        int byte0; // expected byte 0 (the frame x field's low byte)
    } const cases[] = {
        {30, 30}, {31, 30}, {1000, 30}, // at or beyond the newest
        {20, 20}, {10, 10},             // exactly stored ticks
        {5, 10}, {0, 10},               // before everything: the oldest
    };
    for (const Case &c : cases) EXPECT_EQ(sample(3, c.tick)[0], c.byte0) << "tick " << c.tick;
    // Between 10 and 20, a quarter of the way: every 1-byte field blends.
    const std::vector<uint8_t> m = sample(3, 12);
    EXPECT_EQ(m[kFrameSteer], uint8_t(std::floor((10 + 0.2f * 10) / 255.0f * 255)));
}

TEST_F(FrameHistoryTest, EmptyOrFullyNewerRingAnswersWithTheLiveBike) {
    // No bike, nothing stored: zero bytes; a slot outside the table too.
    EXPECT_EQ(sample(5, 10), filled(0));
    EXPECT_EQ(sample(40, 10), filled(0));
    EXPECT_EQ(sample(-1, 10), filled(0));
    frame_history_push(40, 1, filled(1).data()); // ignored
    // A full ring of ticks 100..227 asked for tick 50: no bike gives zeros.
    for (int t = 100; t < 100 + kFrameHistoryLength; ++t) frame_history_push(6, t, filled(7).data());
    EXPECT_EQ(sample(6, 50), filled(0));
    EXPECT_EQ(sample(6, 150), filled(7));
    // The ring wraps: one more push replaces the oldest entry.
    frame_history_push(6, 228, filled(8).data());
    EXPECT_EQ(sample(6, 101), filled(0)); // every entry at or above the tick
    EXPECT_EQ(sample(6, 102), filled(7));
    EXPECT_EQ(sample(6, 300), filled(8));
}

using test_support::RideTest;

TEST_F(RideTest, FrameHistoryEmptySlotPacksTheLiveBike) {
    frame_history_reset();
    race_reset_for_tests();
    BikeState *b = place("crf250(2009)", 100, 100, 0);
    race_set_slot_bike(2, b);
    uint8_t want[kFrameSize], got[kFrameSize];
    frame_pack(b, want);
    frame_history_sample(2, got, 17);
    EXPECT_EQ(std::memcmp(want, got, kFrameSize), 0);
    race_reset_for_tests();
}

// The blend of each kind of field.
TEST_F(FrameHistoryTest, InterpolateFieldByField) {
    uint8_t p[kFrameSize] = {}, q[kFrameSize] = {}, r[kFrameSize];
    // Positions 24-bit: 0 and 0xFFFFFF blend to the middle.
    q[0] = q[1] = q[2] = 0xFF;
    // Identity quaternions (w = 1) in both.
    for (int at : {kFrameQuat, kFrameRiderQuat}) {
        for (int c = 0; c < 4; ++c) p[at + 2 * c] = 0xFF, p[at + 2 * c + 1] = 0x7F;
        p[at] = p[at + 1] = 0xFF;
        std::memcpy(q + at, p + at, 8);
    }
    p[kFrameStatus] = 0x32, q[kFrameStatus] = 0x96;
    frame_interpolate(r, p, q, 0.5f);
    EXPECT_EQ(r[0] | r[1] << 8 | r[2] << 16, int(std::floor(0.5 * 0xFFFFFF)));
    EXPECT_EQ(r[kFrameStatus], 0x34); // high bits from p, low bits 2 + 0.5 (6 - 2)
    // Only the gear blends: the dab flag and a crash (7) come from p.
    struct Status {
        uint8_t p, q;
        float f;
        int want;
    } const statuses[] = {
        {0x00, 0x08, 0.5f, 0x00}, {0x08, 0x00, 0.75f, 0x08}, {0x0A, 0x0C, 0.5f, 0x0B},
        {0x06, 0x08, 0.25f, 0x04}, {0x57, 0x03, 0.5f, 0x57}, {0x03, 0x97, 0.5f, 0x03},
    };
    for (const Status &s : statuses) {
        p[kFrameStatus] = s.p, q[kFrameStatus] = s.q;
        frame_interpolate(r, p, q, s.f);
        EXPECT_EQ(r[kFrameStatus], s.want) << int(s.p) << " " << int(s.q);
    }
    EXPECT_EQ(r[kFrameQuat], 0xFF);
    EXPECT_EQ(r[kFrameQuat + 1], 0xFF);

    // Wheels: a wheel turns forward up to 7/8 of a turn or back up to 1/8
    // between two frames, so 250 -> 5 goes forward through 0.
    struct Wheel {
        uint8_t a, b;
        float f;
        int want;
    } const wheels[] = {
        {250, 5, 0.25f, 252}, {250, 5, 0.75f, 2}, {10, 40, 0.5f, 25},
        {40, 20, 0.5f, 30},   // a little backward
        {20, 240, 0.5f, 130}, // 220/255 forward: less than 7/8
        {20, 250, 0.5f, 7},   // more than 7/8 forward is a bit backward
    };
    for (const Wheel &w : wheels) {
        p[kFrameFrontAxle] = w.a, q[kFrameFrontAxle] = w.b;
        frame_interpolate(r, p, q, w.f);
        EXPECT_EQ(r[kFrameFrontAxle], w.want) << int(w.a) << " -> " << int(w.b);
        p[kFrameRearAxle] = w.a, q[kFrameRearAxle] = w.b;
        frame_interpolate(r, p, q, w.f);
        EXPECT_EQ(r[kFrameRearAxle], w.want);
    }
}

// q and -q are one orientation: they blend to it at every f.
TEST_F(FrameHistoryTest, OppositeQuaternionsBlendToTheSameOrientation) {
    const double q[4] = {0.5, -0.5, 0.5, 0.5};
    uint8_t p[kFrameSize] = {}, n[kFrameSize] = {}, r[kFrameSize];
    for (int c = 0; c < 4; ++c) {
        const uint32_t up = uint32_t(std::floor((q[c] + 1) / 2 * 65535));
        const uint32_t un = uint32_t(std::floor((-q[c] + 1) / 2 * 65535));
        p[kFrameQuat + 2 * c] = uint8_t(up), p[kFrameQuat + 2 * c + 1] = uint8_t(up >> 8);
        n[kFrameQuat + 2 * c] = uint8_t(un), n[kFrameQuat + 2 * c + 1] = uint8_t(un >> 8);
    }
    for (float f : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f}) {
        frame_interpolate(r, p, n, f);
        double dot = 0;
        for (int c = 0; c < 4; ++c)
            dot += (2.0 * (r[kFrameQuat + 2 * c] | r[kFrameQuat + 2 * c + 1] << 8) / 65535 - 1) * q[c];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-3) << "f " << f;
    }
}

} // namespace
