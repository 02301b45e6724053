/*
 * Plain bytes are checked first, then the quaternions as 16-bit values, since one step can change
 * both bytes, as from 0x00FF to 0x0100.
 */
#include "tools/lib/frame_compare.h"

#include "bike/frame.h"

#include <cstdlib>
#include <initializer_list>

int frame_difference(const uint8_t *want, const uint8_t *got) {
    for (int b = 0; b < kFrameSize; ++b) {
        // With the low three bits all set in both frames, the high four may match or be one lower
        // in got: 3 accepts 3 or 2.
        if (b == kFrameStatus && (want[b] & 7) == 7 && (got[b] & 7) == 7) {
            if ((want[b] >> 4) - (got[b] >> 4) > 1 || (want[b] >> 4) < (got[b] >> 4)) return b;
            continue;
        }
        const bool quat = (b >= kFrameQuat && b < kFrameQuat + 8) ||
                          (b >= kFrameRiderQuat && b < kFrameRiderQuat + 8);
        if (quat) continue;
        if (b == kFrameFrontAxle || b == kFrameRearAxle) {
            // Adding 1 maps differences of -1, 0 and 1 to 0, 1 and 2, also across the wrap: 255
            // against 0 gives 0.
            if (uint8_t(want[b] - got[b] + 1) > 2) return b;
            continue;
        }
        const int mask = b == kFrameStatus ? 0xF7 : 0xFF;
        if ((want[b] & mask) != (got[b] & mask)) return b;
    }
    for (int q : {kFrameQuat, kFrameRiderQuat})
        for (int c = 0; c < 4; ++c) {
            const int at = q + 2 * c;
            const int w = want[at] | want[at + 1] << 8, g = got[at] | got[at + 1] << 8;
            if (std::abs(w - g) > 1) return at;
        }
    return -1;
}
