// The per-slot ring of packed frames and its sampling.
#include "game/frame_history.h"

#include "game/race.h"

#include <cmath>
#include <cstring>

namespace {

// Tick -1 marks an unused entry, so real ticks must not be negative. After a reset newest is 0 and
// the first push lands at index 1, which leaves entry 0 unused until the ring comes round.
struct FrameHistoryState {
    RiderFrameHistory slots[kFrameHistorySlots];
    FrameHistoryState() { reset(); }
    void reset() {
        for (RiderFrameHistory &h : slots) {
            h.newest = 0;
            for (int32_t &t : h.ticks) t = -1;
            std::memset(h.frames, 0, sizeof h.frames);
        }
    }
};

FrameHistoryState g_history;

uint32_t get_le(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void put_le(uint8_t *p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// NaN fails the first comparison and comes out as lo, so the integer casts that follow get a
// defined value.
float clamp(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }

// r in [0, 1] (NaN as 0) written as floor(r x max).
uint32_t to_field(float r, uint32_t max) {
    r = clamp(r, 0, 1);
    const double v = std::floor(double(r) * max);
    return v >= max ? max : uint32_t(v);
}

void blend_field(uint8_t *out, const uint8_t *p, const uint8_t *q, int n, float f) {
    const uint32_t max = n == 3 ? 0xFFFFFFu : n == 2 ? 0xFFFFu : 0xFFu;
    const float a = float(get_le(p, n)) / float(max), b = float(get_le(q, n)) / float(max);
    put_le(out, to_field(a + f * (b - a), max), n);
}

void blend_quat(uint8_t *out, const uint8_t *p, const uint8_t *q, float f) {
    float a[4], b[4], dot = 0;
    for (int i = 0; i < 4; ++i) {
        a[i] = 2 * float(get_le(p + 2 * i, 2)) / 65535 - 1;
        b[i] = 2 * float(get_le(q + 2 * i, 2)) / 65535 - 1;
        dot += a[i] * b[i];
    }
    // q and -q are the same rotation; flipping one when the dot product is negative makes the
    // blend take the shorter way round.
    if (dot < 0)
        for (float &c : a) c = -c;
    float r[4], len = 0;
    for (int i = 0; i < 4; ++i) r[i] = a[i] + f * (b[i] - a[i]), len += r[i] * r[i];
    len = std::sqrt(len);
    for (int i = 0; i < 4; ++i) {
        // Two opposite quaternions blended halfway have no length: keep p's.
        const float v = len > 0 ? clamp(r[i] / len, -1, 1) : a[i];
        const float w = std::floor((v + 1) / 2 * 65535);
        put_le(out + 2 * i, uint32_t(clamp(w, 0, 65535)), 2);
    }
}

void blend_wheel(uint8_t *out, uint8_t p, uint8_t q, float f) {
    float a = float(p) / 255, b = float(q) / 255;
    // The bytes are fractions of a turn, and the change is read as lying between an eighth back
    // and seven eighths forward. From 240 to 30 the wheel rolled on through zero: a becomes
    // -15/255 and halfway gives 7. From 10 to 250 it rolled back: b becomes -5/255 and halfway
    // gives 2.
    if (b < a - 0.125f)
        a -= 1;
    else if (b > a + 0.875f)
        b -= 1;
    float r = a + f * (b - a);
    if (r < 0) r += 1;
    *out = uint8_t(to_field(r, 255));
}

} // namespace

void frame_history_reset() { g_history.reset(); }

const RiderFrameHistory &frame_history_slot(int slot) { return g_history.slots[slot]; }

void frame_history_push(int slot, int tick, const uint8_t frame[kFrameSize]) {
    if (slot < 0 || slot >= kFrameHistorySlots) return;
    RiderFrameHistory &h = g_history.slots[slot];
    // A second push for the newest tick is dropped, so the first frame stays. Only the newest
    // entry is compared: ticks have to be pushed in rising order, which the walk in
    // frame_history_sample relies on.
    if (h.ticks[h.newest] == tick) return;
    h.newest = (h.newest + 1) % kFrameHistoryLength;
    h.ticks[h.newest] = tick;
    std::memcpy(h.frames[h.newest], frame, kFrameSize);
}

void frame_interpolate(uint8_t out[kFrameSize], const uint8_t p[kFrameSize],
                       const uint8_t q[kFrameSize], float f) {
    static constexpr struct {
        int at, bytes;
    } kFields[] = {{kFramePosX, 3},         {kFramePosY, 3},         {kFramePosZ, 3},
                   {kFrameSteer, 1},        {kFrameSwingarm, 1},     {kFrameFork, 1},
                   {kFrameRiderOffset, 2},  {kFrameRiderOffset + 2, 2},
                   {kFrameRiderOffset + 4, 2}, {kFrameRpm, 2}};
    // Built apart from out, so out may be the same buffer as p or q. It starts uninitialised, so a
    // field added to the packed layout must also be written here.
    uint8_t r[kFrameSize];
    for (const auto &field : kFields) blend_field(r + field.at, p + field.at, q + field.at, field.bytes, f);
    blend_quat(r + kFrameQuat, p + kFrameQuat, q + kFrameQuat, f);
    blend_quat(r + kFrameRiderQuat, p + kFrameRiderQuat, q + kFrameRiderQuat, f);
    blend_wheel(r + kFrameFrontAxle, p[kFrameFrontAxle], q[kFrameFrontAxle], f);
    blend_wheel(r + kFrameRearAxle, p[kFrameRearAxle], q[kFrameRearAxle], f);
    // The status's low bits are the gear (0..6) and the dab flag (8), or 7
    // for a crash: only the gear is a number. Blending the whole nibble made
    // gears that never were out of a dab starting, and a crash out of gears.
    const int lo_p = p[kFrameStatus] & 15, lo_q = q[kFrameStatus] & 15;
    int lo = lo_p;
    // Gear 2 to gear 4 at f = 0.5 gives 3, with the dab flag taken from p. If either side is a
    // crash, p's low bits stand unchanged until the later frame is reached.
    if ((lo_p & 7) != 7 && (lo_q & 7) != 7) {
        const float gear_p = float(lo_p & 7), gear_q = float(lo_q & 7);
        lo = (lo_p & 8) | int(clamp(gear_p + f * (gear_q - gear_p), 0, 6));
    }
    r[kFrameStatus] = uint8_t((p[kFrameStatus] & 0xF0) | lo);
    std::memcpy(out, r, kFrameSize);
}

void frame_history_sample(int slot, uint8_t out[kFrameSize], int t) {
    if (slot < 0 || slot >= kFrameHistorySlots) {
        std::memset(out, 0, kFrameSize);
        return;
    }
    const RiderFrameHistory &h = g_history.slots[slot];
    int b = h.newest, walked = 0;
    // Stops at the latest entry older than t, so c is the first one at or after it. Walking the
    // full ring means that t is older than everything kept, and the live bike is packed instead.
    while (walked < kFrameHistoryLength && h.ticks[b] >= t) {
        b = (b + kFrameHistoryLength - 1) % kFrameHistoryLength;
        ++walked;
    }
    const int c = (b + 1) % kFrameHistoryLength;
    const int d = h.ticks[b], e = h.ticks[c];
    if (walked == kFrameHistoryLength || (d == -1 && e == -1)) {
        const BikeState *bike = rider_slots().bikes[slot];
        if (bike)
            frame_pack(bike, out);
        else
            std::memset(out, 0, kFrameSize);
        return;
    }
    // t is past the last push, so the newest frame is held. This must be tested before c is used:
    // after the newest entry the ring wraps to its oldest or an unused one.
    if (b == h.newest) {
        std::memcpy(out, h.frames[b], kFrameSize);
        return;
    }
    // Before the first frame the earliest one is used, and an exact tick is copied without the
    // blend's rounding.
    if (d == -1 || e == t) {
        std::memcpy(out, h.frames[c], kFrameSize);
        return;
    }
    // Here d < t < e, so the divisor is positive: ticks 10 and 20 with t = 15 give 0.5.
    frame_interpolate(out, h.frames[b], h.frames[c], float(t - d) / float(e - d));
}
