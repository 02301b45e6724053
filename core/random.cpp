#include "core/random.h"

namespace {

constexpr int kMiddle = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

Mt19937 g_mt{{}, -1}; // -1: never seeded

} // namespace

void mt_seed_state(Mt19937 *mt, uint32_t seed) {
    mt->words[0] = seed;
    for (int i = 1; i < kMtWords; ++i) {
        const uint32_t prev = mt->words[i - 1];
        mt->words[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<uint32_t>(i);
    }
    mt->index = kMtWords;
}

uint32_t mt_next_state(Mt19937 *mt) {
    if (mt->index < 0) mt_seed_state(mt, 5489u);
    if (mt->index >= kMtWords) mt->index = 0;
    const int i = mt->index;
    // Regenerate word i from itself, the next word and the word 397 on;
    // the words before i already hold this round's values, as in the
    // reference's whole-state regeneration.
    const uint32_t y = (mt->words[i] & kUpper) | (mt->words[(i + 1) % kMtWords] & kLower);
    uint32_t w = mt->words[(i + kMiddle) % kMtWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    mt->words[i] = w;
    mt->index = i + 1;

    w ^= w >> 11;
    w ^= (w << 7) & 0x9D2C5680u;
    w ^= (w << 15) & 0xEFC60000u;
    w ^= w >> 18;
    return w;
}

void mt_seed(uint32_t seed) { mt_seed_state(&g_mt, seed); }

uint32_t mt_next() { return mt_next_state(&g_mt); }
