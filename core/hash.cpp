/*
 * Turns a byte stream into a 20-byte digest, working on 64 bytes at a time. rmd160_init sets the
 * chaining words, rmd160_update sends full blocks to rmd160_compress and keeps the rest in the
 * state, and rmd160_final pads a local copy of that rest. Each compression runs two separate lines
 * of 80 steps over the same sixteen words and joins them in the chain at the end. The state must
 * be initialised before the first update.
 */
#include "core/hash.h"

#include <algorithm>
#include <cstring>

namespace {

// n must be 1 to 31, as 0 would shift by 32, which is undefined. The rotation tables hold 5 to 15
// and the fixed count is 10.
constexpr uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The five boolean functions; the left line uses them in order, the right
// line in reverse.
template <int Round> constexpr uint32_t f(uint32_t x, uint32_t y, uint32_t z) {
    if constexpr (Round == 0) return x ^ y ^ z;
    else if constexpr (Round == 1) return (x & y) | (~x & z);
    else if constexpr (Round == 2) return (x | ~y) ^ z;
    else if constexpr (Round == 3) return (x & z) | (y & ~z);
    else return x ^ (y | ~z);
}

constexpr uint32_t kLeft[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
constexpr uint32_t kRight[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};

// Message word order and rotation amounts of the two lines.
constexpr uint8_t kR[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
    10, 6, 15, 3,  12, 0,  9,  5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
    2, 7, 0,  6,  13, 11, 5,  12, 1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
    14, 5, 6,  2,  4,  0,  5,  9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Each run of 16 entries in kR and kRp is a permutation of 0 to 15, so a round uses every message
// word once per line.
constexpr uint8_t kRp[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,
    0,  13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,
    11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13,
    9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t kS[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
    11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
    14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
    8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSp[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
    12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
    12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
    12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

struct Lines {
    uint32_t al, bl, cl, dl, el, ar, br, cr, dr, er;
};

// Sixteen steps of both lines; Round is known at compile time so each step
// unrolls to straight-line code.
template <int Round> inline void run_round(Lines &v, const uint32_t x[16]) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        const int j = Round * 16 + k;
        // The sum needs all five old registers, so it waits in t until b has moved to c.
        uint32_t t = rol(v.al + f<Round>(v.bl, v.cl, v.dl) + x[kR[j]] + kLeft[Round], kS[j]) + v.el;
        v.al = v.el;
        v.el = v.dl;
        v.dl = rol(v.cl, 10);
        v.cl = v.bl;
        v.bl = t;
        t = rol(v.ar + f<4 - Round>(v.br, v.cr, v.dr) + x[kRp[j]] + kRight[Round], kSp[j]) + v.er;
        v.ar = v.er;
        v.er = v.dr;
        v.dr = rol(v.cr, 10);
        v.cr = v.br;
        v.br = t;
    }
}

// The terminating zero also gives -1, which is how a short text is noticed.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

void rmd160_compress(uint32_t chain[5], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Built with shifts, the words don't depend on host byte order or on the alignment of
        // block: bytes 01 02 03 04 give 0x04030201.
        x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<uint32_t>(block[4 * i + 3]) << 24;
    }
    Lines v{chain[0], chain[1], chain[2], chain[3], chain[4],
            chain[0], chain[1], chain[2], chain[3], chain[4]};
    run_round<0>(v, x);
    run_round<1>(v, x);
    run_round<2>(v, x);
    run_round<3>(v, x);
    run_round<4>(v, x);
    const uint32_t al = v.al, bl = v.bl, cl = v.cl, dl = v.dl, el = v.el;
    const uint32_t ar = v.ar, br = v.br, cr = v.cr, dr = v.dr, er = v.er;
    // The new first word waits in t because the old chain[0] is still needed for chain[4].
    const uint32_t t = chain[1] + cl + dr;
    chain[1] = chain[2] + dl + er;
    chain[2] = chain[3] + el + ar;
    chain[3] = chain[4] + al + br;
    chain[4] = chain[0] + bl + cr;
    chain[0] = t;
}

Rmd160State *rmd160_init(Rmd160State *state) {
    std::memset(state, 0, sizeof *state);
    state->chain[0] = 0x67452301u;
    state->chain[1] = 0xEFCDAB89u;
    state->chain[2] = 0x98BADCFEu;
    state->chain[3] = 0x10325476u;
    state->chain[4] = 0xC3D2E1F0u;
    return state;
}

void rmd160_update(Rmd160State *state, const void *bytes, size_t n) {
    const auto *in = static_cast<const uint8_t *>(bytes);
    const uint32_t low = state->count_low;
    state->count_low = low + static_cast<uint32_t>(n);
    state->count_high += static_cast<uint32_t>(static_cast<uint64_t>(n) >> 32);
    // A low word smaller than before has wrapped: 0xFFFFFFFF plus 2 gives 1 and carries one into
    // the high word.
    if (state->count_low < low) ++state->count_high;

    if (state->block_fill > 0) {
        // With 60 bytes held and 10 arriving, 4 complete the block and the other 6 are stored at
        // the end.
        const size_t take = std::min<size_t>(n, 64 - static_cast<size_t>(state->block_fill));
        std::memcpy(state->block + state->block_fill, in, take);
        state->block_fill += static_cast<int32_t>(take);
        in += take;
        n -= take;
        // Going on with a block still unfilled would set block_fill to 0 below and lose the held
        // bytes.
        if (state->block_fill < 64) return;
        rmd160_compress(state->chain, state->block);
        state->block_fill = 0;
    }
    while (n >= 64) {
        rmd160_compress(state->chain, in);
        in += 64;
        n -= 64;
    }
    // Fewer than 64 bytes remain, which keeps block_fill in 0..63.
    std::memcpy(state->block, in, n);
    state->block_fill = static_cast<int32_t>(n);
}

// Chain and block are copied, so the running state stays intact and hashing can continue after a
// digest was taken.
void rmd160_final(Rmd160State *state) {
    uint8_t block[64];
    uint32_t chain[5];
    std::memcpy(chain, state->chain, sizeof chain);
    std::memcpy(block, state->block, static_cast<size_t>(state->block_fill));
    size_t fill = static_cast<size_t>(state->block_fill);
    block[fill++] = 0x80;
    // The length needs the last 8 bytes. With 55 bytes held the marker brings fill to 56 and one
    // block is enough; with 56 held a second block is needed.
    if (fill > 56) {
        std::memset(block + fill, 0, 64 - fill);
        rmd160_compress(chain, block);
        fill = 0;
    }
    std::memset(block + fill, 0, 56 - fill);
    // The length is counted in bits, modulo 2 to the 64th, and stored low byte first.
    const uint64_t bits = (static_cast<uint64_t>(state->count_high) << 32 | state->count_low) << 3;
    for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
    rmd160_compress(chain, block);
    for (int i = 0; i < 5; ++i) {
        for (int b = 0; b < 4; ++b) state->digest[4 * i + b] = static_cast<uint8_t>(chain[i] >> (8 * b));
    }
}

int rmd160_digest_equals_hex(const char *hex, const uint8_t digest[20]) {
    if (!hex) return 0;
    for (int i = 0; i < 20; ++i) {
        // The first digit is checked before the second is read, so a short text isn't read past
        // its end. Text after the 40th digit is ignored.
        const int hi = hex_value(hex[2 * i]);
        if (hi < 0) return 0;
        const int lo = hex_value(hex[2 * i + 1]);
        if (lo < 0 || (hi << 4 | lo) != digest[i]) return 0;
    }
    return 1;
}

void rmd160_of(const void *bytes, size_t n, uint8_t digest_out[20]) {
    Rmd160State st;
    rmd160_init(&st);
    rmd160_update(&st, bytes, n);
    rmd160_final(&st);
    std::memcpy(digest_out, st.digest, 20);
}
