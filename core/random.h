// MT19937, the one random-number generator of the race, bit for bit as
// published.
#pragma once

#include <cstdint>

constexpr int kMtWords = 624;

struct Mt19937 {
    uint32_t words[kMtWords];
    int32_t index; // next word; 624 right after seeding
};

// The published initialisation from one 32-bit seed.
void mt_seed(uint32_t seed);

// The next output with the published tempering. Each call regenerates only
// the word it returns, so no call does more than one word of work. Drawing
// before any seed behaves as the reference generator's default seed 5489.
uint32_t mt_next();

// The same on a generator of the caller's.
void mt_seed_state(Mt19937 *mt, uint32_t seed);
uint32_t mt_next_state(Mt19937 *mt);
