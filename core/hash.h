// RIPEMD-160, bit for bit as published: it identifies track data, proves the
// multiplayer password and checks the base data pack.
#pragma once

#include <cstddef>
#include <cstdint>

struct Rmd160State {
    uint32_t chain[5];     // chaining words
    uint8_t digest[20];    // written by rmd160_final, each word LSB first
    uint32_t count_low;    // bytes hashed so far, low word
    uint32_t count_high;   // and high word
    uint8_t block[64];     // the partial input block
    int32_t block_fill;    // bytes in it, 0..63
};

// Standard initial values, byte count and block fill 0. Returns state.
Rmd160State *rmd160_init(Rmd160State *state);

// Hashes n more bytes.
void rmd160_update(Rmd160State *state, const void *bytes, size_t n);

// Pads and writes the 20-byte digest into state->digest. The state is not
// reset.
void rmd160_final(Rmd160State *state);

// The compression function over one 64-byte block.
void rmd160_compress(uint32_t chain[5], const uint8_t block[64]);

// 1 when the 40 hexadecimal digits (either case) spell the 20 digest bytes
// in order; 0 at the first byte that differs or a text that is too short.
int rmd160_digest_equals_hex(const char *hex, const uint8_t digest[20]);

// Convenience: the digest of one buffer.
void rmd160_of(const void *bytes, size_t n, uint8_t digest_out[20]);
