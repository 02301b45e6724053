/*
 * Checks the RIPEMD-160 digest and the MT19937 random generator against known results. Digests are
 * made by rmd160_of in one call or by init, updates and final on a state, and both ways must
 * agree. The generator is used through one shared state, which mt_seed restarts, and through a
 * state owned by the caller. Tests that draw from the shared generator seed it first, so they do
 * not depend on the order they run in.
 */
#include "core/hash.h"
#include "core/random.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The high half of each byte comes first, in lower case: 0x9c gives "9c". The result has 40
// digits.
std::string hex(const uint8_t d[20]) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 20; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The one-call digest, which also serves as the reference for the tests that feed the same text in
// pieces.
std::string digest_of(const std::string &text) {
    uint8_t d[20];
    rmd160_of(text.data(), text.size(), d);
    return hex(d);
}

// The test vectors published with the algorithm.
TEST(Rmd160, PublishedVectors) {
    struct Case {
        std::string input;
        const char *digest;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {repeat("1234567890", 8), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    // The 56-letter input is a special one: with the marker byte and the 8-byte length it needs 65
    // bytes, so padding spills into a second block. The million letters fill exactly 15625 blocks,
    // leaving a last block of padding only.
    for (const auto &c : cases) {
        EXPECT_EQ(digest_of(c.input), c.digest) << "input of " << c.input.size() << " bytes";
    }
}

// Byte-by-byte and split updates agree with one call, across the padding
// boundaries of 55, 56 and 64 bytes.
TEST(Rmd160, UpdatesInPiecesMatchOneCall) {
    // At 55 bytes the padding just fits, 55 + 1 + 8 = 64, and at 56 it takes another block. 119
    // and 120 repeat this one block later.
    for (size_t len : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        std::string text;
        for (size_t i = 0; i < len; ++i) text += static_cast<char>('a' + i * 7 % 26);
        Rmd160State st;
        rmd160_init(&st);
        for (char c : text) rmd160_update(&st, &c, 1);
        rmd160_final(&st);
        EXPECT_EQ(hex(st.digest), digest_of(text)) << len;

        // The used state is started again, so init has to clear all that the first run left. For
        // 1000 bytes the split is 333 and 667, so the second piece begins in a partly filled
        // block; for lengths 0 and 1 the first piece is empty.
        rmd160_init(&st);
        rmd160_update(&st, text.data(), len / 3);
        rmd160_update(&st, text.data() + len / 3, len - len / 3);
        rmd160_final(&st);
        EXPECT_EQ(hex(st.digest), digest_of(text)) << len;
    }
}

TEST(Rmd160, FinalLeavesStateUsable) {
    Rmd160State st;
    rmd160_init(&st);
    rmd160_update(&st, "ab", 2);
    // Final must not put its padding into the running hash: adding "c" afterwards has to give the
    // digest of "abc".
    rmd160_final(&st);
    rmd160_update(&st, "c", 1);
    rmd160_final(&st);
    EXPECT_EQ(hex(st.digest), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(Rmd160, DigestEqualsHex) {
    uint8_t d[20];
    rmd160_of("abc", 3, d);
    // Digits match in either case; one wrong digit, a character that is not hex, a short text or
    // null gives 0.
    EXPECT_EQ(rmd160_digest_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", d), 1);
    EXPECT_EQ(rmd160_digest_equals_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", d), 1);
    EXPECT_EQ(rmd160_digest_equals_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", d), 0);
    EXPECT_EQ(rmd160_digest_equals_hex("8eb208f7", d), 0); // too short: no read past the end
    EXPECT_EQ(rmd160_digest_equals_hex("xeb208f7e05d987a9b044a8e98c6b087f15a0bfc", d), 0);
    EXPECT_EQ(rmd160_digest_equals_hex(nullptr, d), 0);
}

TEST(Mt19937, MatchesReferenceGenerator) {
    for (uint32_t seed : {5489u, 0u, 1u, 0xdeadbeefu}) {
        mt_seed(seed);
        std::mt19937 ref(seed);
        // The generator holds 624 words and remakes them when they run out, so 2000 draws go
        // through several such rounds.
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(mt_next(), ref()) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Mt19937, TenThousandthDrawOfDefaultSeed) {
    mt_seed(5489u);
    uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = mt_next();
    // The C++ standard gives this value for the 10000th draw of std::mt19937 with its default
    // seed, 5489.
    EXPECT_EQ(v, 4123659995u);
}

TEST(Mt19937, ReseedingRestartsTheSequence) {
    mt_seed(42);
    const uint32_t first = mt_next();
    // 700 draws go past the 624 words of the first round, so reseeding has to rebuild the whole
    // state and not just rewind a position.
    for (int i = 0; i < 700; ++i) mt_next();
    mt_seed(42);
    EXPECT_EQ(mt_next(), first);

    // A separate state with the same seed gives the same first draw as the shared one.
    Mt19937 own;
    mt_seed_state(&own, 42);
    EXPECT_EQ(mt_next_state(&own), first);
}

} // namespace
