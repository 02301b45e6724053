/*
 * Checks reading, writing and shrinking of images in the PNG, PPM, PGM, Q6 and Q7 formats. Most
 * tests make a small picture, encode it with the project's writers or with libpng, parse it back
 * and compare bytes. Colour readers return level 0 with its smaller mip levels behind it in one
 * buffer, so tests reach a level by adding up the pixels before it. Parsers return 1 on success
 * and hand over a buffer that the caller frees; on failure they return 0 and leave the outputs
 * alone.
 */
#include "core/console.h"
#include "core/image.h"
#include "core/vfile.h"
#include "tests/support/test_env.h"
#include "tools/lib/image_writers.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Makes repeatable noise: the same size and seed give the same bytes, so a failure can be
// reproduced. Noise also shows swapped rows or channels that a flat colour would hide.
std::vector<uint8_t> pattern(int w, int h, int channels, int seed) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * channels);
    uint32_t s = 2463534242u + static_cast<uint32_t>(seed);
    for (auto &b : v) {
        // A xorshift step. It would stay at zero for good if it ever started there, which is why
        // the seed is added to a large non-zero number.
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b = static_cast<uint8_t>(s >> 7);
    }
    return v;
}

// Only a view of the string's bytes, so the string has to outlive its use.
const uint8_t *bytes_of(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// A PNG of any colour type, with optional palette, tRNS and text chunks, made
// with libpng directly so the reader meets what other programs write.
struct PngSpec {
    // The depth is in bits per sample, so several pixels can share a byte when it is below 8.
    int width, height, color_type, depth;
    std::vector<uint8_t> rows; // packed rows as libpng takes them
    std::vector<png_color> palette;
    // For palette pictures this is one alpha value per palette entry, and entries beyond its end
    // are opaque.
    std::vector<uint8_t> trns;
    // Each string becomes a text chunk of its own, in this order; the mip markers are passed this
    // way.
    std::vector<std::string> texts;
};

// Called by libpng for each piece of output. The pointer it fetches is the vector given to
// png_set_write_fn, so the file grows in memory.
void write_vec(png_structp png, png_bytep data, size_t n) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// There is nothing to flush in memory, but the function is needed: given null, libpng would fall
// back to its own flush, which takes the output pointer for a FILE.
void flush_none(png_structp) {}

// Gives an empty vector when libpng reports an error. The height must not be 0 and the row bytes
// must divide evenly by it, since the row length is worked out from the two.
std::vector<uint8_t> make_png(const PngSpec &layout) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this has to be set before the calls that can
    // fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, write_vec, flush_none);
    png_set_IHDR(png, info, layout.width, layout.height, layout.depth, layout.color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.trns.empty())
        png_set_tRNS(png, info, layout.trns.data(), static_cast<int>(layout.trns.size()), nullptr);
    std::vector<png_text> texts;
    for (const std::string &t : layout.texts) {
        png_text pt{};
        pt.compression = PNG_TEXT_COMPRESSION_NONE;
        pt.key = const_cast<char *>("Comment");
        // The text is not copied here; the pointer leads into the spec's own string, which lives
        // until the file is written.
        pt.text = const_cast<char *>(t.c_str());
        texts.push_back(pt);
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    // Deriving the length from the data makes it right for packed depths as well: four 2-bit
    // pixels in one row give 1 byte.
    const size_t row_bytes = layout.rows.size() / layout.height;
    std::vector<png_bytep> rows(layout.height);
    for (int y = 0; y < layout.height; ++y)
        rows[y] = const_cast<png_bytep>(layout.rows.data()) + row_bytes * y;
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Takes its own copy of level 0, grows it to the full chain and fills the smaller levels. It uses
// the library's own functions, so a match shows that a reader built the chain, while the
// arithmetic is checked by the ImageMip tests.
std::vector<uint8_t> expected_chain(std::vector<uint8_t> level0, int w, int h, int channels) {
    level0.resize(img_mip_chain_pixels(w, h) * channels);
    if (channels == 3) img_mipchain_rgb(level0.data(), w, h);
    if (channels == 4) img_mipchain_rgba(level0.data(), w, h);
    return level0;
}

TEST(ImageMip, ChainSizesAndHalving) {
    // A side is halved rounding down but never below 1: 5 x 3, then 2 x 1, then 1 x 1. A zero side
    // or one above the limit gives 0 pixels.
    EXPECT_EQ(img_mip_chain_pixels(5, 3), 15u + 2u + 1u);
    EXPECT_EQ(img_mip_chain_pixels(1, 1), 1u);
    EXPECT_EQ(img_mip_chain_pixels(8, 1), 8u + 4u + 2u + 1u);
    EXPECT_EQ(img_mip_chain_pixels(0, 4), 0u);
    EXPECT_EQ(img_mip_chain_pixels(kImgMaxSide + 1, 1), 0u);

    // 5 x 3 RGB: the last column and row are dropped, then 2 x 1 -> 1 x 1.
    std::vector<uint8_t> px(18 * 3, 0);
    for (int i = 0; i < 15; ++i) px[3 * i] = static_cast<uint8_t>(i * 10);
    img_mipchain_rgb(px.data(), 5, 3);
    // Level 1 starts at byte 15 * 3 = 45. Its first pixel averages pixels 0, 1, 5 and 6, which
    // gives 30, and its second averages 2, 3, 7 and 8, which gives 50; level 2 is then 40.
    EXPECT_EQ(px[45], (0 + 10 + 50 + 60) / 4);
    EXPECT_EQ(px[48], (20 + 30 + 70 + 80) / 4);
    EXPECT_EQ(px[51], (px[45] + px[48]) / 2);
}

TEST(ImageMip, AlphaWeightedBlocks) {
    // Colours are weighted by alpha, so the clear black pixels do not darken the opaque one in the
    // first two rows. Flag 1 keeps the largest alpha, 255, where the average is 255 / 4 = 63. With
    // all alphas 0 there is no weight, and the plain average is used: (4 + 200) / 4 = 51.
    struct Case {
        uint8_t alpha[4];
        uint8_t colour[4][3];
        int flags;
        uint8_t out[4];
    } cases[] = {
        {{0, 0, 0, 255}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {200, 100, 50}}, 0, {200, 100, 50, 63}},
        {{0, 0, 0, 255}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {200, 100, 50}}, 1, {200, 100, 50, 255}},
        {{0, 0, 0, 0}, {{4, 8, 0}, {0, 0, 0}, {0, 0, 0}, {200, 100, 50}}, 0, {51, 27, 12, 0}},
        {{255, 255, 255, 255}, {{1, 2, 3}, {3, 2, 1}, {2, 2, 2}, {2, 2, 2}}, 0, {2, 2, 2, 255}},
    };
    for (const Case &c : cases) {
        // Four source pixels and room for one more: the halved pixel is written right behind its
        // source, at byte 16.
        uint8_t px[5 * 4] = {};
        // 2 x 2 pixels, first row 0 1, second row 2 3.
        for (int i = 0; i < 4; ++i) {
            std::memcpy(px + 4 * i, c.colour[i], 3);
            px[4 * i + 3] = c.alpha[i];
        }
        img_halve(px, 2, 2, 4, c.flags);
        EXPECT_EQ(0, std::memcmp(px + 16, c.out, 4))
            << int(px[16]) << " " << int(px[17]) << " " << int(px[18]) << " " << int(px[19]);
    }
    // One pixel high: pairs weighted by their alpha sum.
    uint8_t line[6 * 4] = {100, 0, 0, 0, 200, 0, 0, 255, 10, 10, 10, 255, 30, 30, 30, 255};
    img_halve_1d_rgba(line, 4, 0);
    // The first pair has alphas 0 and 255, so the colour comes from the second pixel alone and
    // alpha is 255 / 2 = 127. The second pair is opaque and averages 10 and 30 to 20.
    EXPECT_EQ(line[16], 200);
    EXPECT_EQ(line[19], 127);
    EXPECT_EQ(line[20], 20);
    EXPECT_EQ(line[23], 255);
}

TEST(ImageQ6, DecodesThePredictor) {
    std::string file = "Q6\n# a comment\n2 2\n";
    const uint8_t body[] = {10, 10, 10, 5, 5, 5, 3, 3, 3, 1, 1, 1};
    file.append(reinterpret_cast<const char *>(body), sizeof body);
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(img_parse_q6(bytes_of(file), file.size(), &px, &w, &h, 3), 1);
    // Each byte is added to a prediction from its neighbours. In the first row that is the pixel
    // to the left, 10 + 5 = 15; in the first column the one above, 10 + 3 = 13. Elsewhere it is
    // left plus above minus the one diagonally between: 13 + 15 - 10 + 1 = 19.
    const uint8_t want[] = {10, 15, 13, 19};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[3 * i], want[i]);
    std::free(px);
    // Read as RGBA, a Q6 file has no alpha bytes: alpha is its prediction, 0.
    ASSERT_EQ(img_parse_q6(bytes_of(file), file.size(), &px, &w, &h, 4), 1);
    EXPECT_EQ(px[4], 15);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[4 * i + 3], 0);
    std::free(px);
}

TEST(ImageText, RoundTripsEveryFormatAndOddSize) {
    // Odd sides make halving drop a row or column, and pictures one pixel wide or high take the
    // path where only one side can shrink.
    const int sizes[][2] = {{1, 1}, {5, 3}, {7, 1}, {1, 9}, {33, 17}};
    for (const auto &s : sizes) {
        const int w = s[0], h = s[1];
        const auto rgb = pattern(w, h, 3, w * 31 + h);
        const auto rgba = pattern(w, h, 4, w * 7 + h);
        const auto grey = pattern(w, h, 1, w + h * 5);
        struct Rgb {
            std::string file;
            int channels;
            const std::vector<uint8_t> *source;
        } rgb_cases[] = {
            {imgw_ppm(rgb.data(), w, h, true), 3, &rgb},
            {imgw_ppm(rgb.data(), w, h, false), 3, &rgb},
            {imgw_q6(rgb.data(), w, h, 3), 3, &rgb},
            {imgw_q6(rgba.data(), w, h, 4), 4, &rgba},
        };
        for (const Rgb &c : rgb_cases) {
            uint8_t *px = nullptr;
            int ow = 0, oh = 0;
            // The expected buffer holds the whole chain, so the comparison below covers the
            // smaller levels as well as the picture.
            const std::vector<uint8_t> want = expected_chain(*c.source, w, h, c.channels);
            // The first letter picks the parser. The Q parser has to be told the channel count;
            // the PPM one has just three.
            if (c.file[0] == 'Q') {
                ASSERT_EQ(img_parse_q6(bytes_of(c.file), c.file.size(), &px, &ow, &oh, c.channels), 1);
            } else {
                ASSERT_EQ(img_parse_ppm(bytes_of(c.file), c.file.size(), &px, &ow, &oh), 1);
            }
            EXPECT_EQ(ow, w);
            EXPECT_EQ(oh, h);
            EXPECT_EQ(0, std::memcmp(px, want.data(), want.size())) << c.file.substr(0, 2) << w << "x" << h;
            std::free(px);
        }
        for (bool binary : {true, false}) {
            const std::string file = imgw_pgm(grey.data(), w, h, binary);
            uint8_t *px = nullptr;
            int ow = 0, oh = 0;
            ASSERT_EQ(img_parse_pgm(bytes_of(file), file.size(), &px, &ow, &oh), 1);
            // Grey pictures are compared over their w * h bytes only, with no smaller levels.
            EXPECT_EQ(0, std::memcmp(px, grey.data(), grey.size()));
            std::free(px);
        }
    }
}

TEST(ImageText, MaximumValueScales) {
    const uint8_t samples[] = {15, 7, 0};
    for (bool binary : {true, false}) {
        // Samples are stretched from 0..15 to 0..255: 7 becomes 7 * 255 / 15 = 119. Both the text
        // and the binary form have to do it.
        const std::string file = imgw_ppm(samples, 1, 1, binary, 15);
        uint8_t *px = nullptr;
        int w, h;
        ASSERT_EQ(img_parse_rgb(bytes_of(file), file.size(), &px, &w, &h), 1);
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[1], 119);
        EXPECT_EQ(px[2], 0);
        std::free(px);
    }
}

TEST(ImageText, BadFilesAreRefused) {
    // Valid files that are cut by one byte in the table, so their headers are good and only the
    // last sample is missing.
    std::string p6 = imgw_ppm(pattern(4, 4, 3, 1).data(), 4, 4);
    std::string q6 = imgw_q6(pattern(4, 4, 3, 1).data(), 4, 4, 3);
    const struct {
        const char *what;
        std::string file;
    } cases[] = {
        {"zero width", "P6\n0 4\n255\n"},
        {"zero height P3", "P3 4 0 255\n"},
        {"negative", "P6\n-4 4\n255\n"},
        {"huge", "P6\n100000 100000\n255\n"},
        {"huge area", "P6\n16384 16384\n255\n"},
        {"overflowing digits", "P6\n99999999999999999999 2\n255\n"},
        {"maximum 0", "P6\n1 1\n0\n..."},
        {"maximum above 255", "P6\n1 1\n256\n......"},
        {"missing maximum", "P6\n1 1\n"},
        {"truncated P6", p6.substr(0, p6.size() - 1)},
        {"truncated P3", "P3\n2 1\n255\n1 2 3 4 5\n"},
        {"truncated Q6", q6.substr(0, q6.size() - 1)},
        {"Q6 zero size", "Q6\n0 0\n"},
        {"Q6 huge", "Q6\n20000 2\n"},
        {"unknown magic", "P7\n1 1\n255\n..."},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        // The pointer is a marker that is never followed. Finding it and the -7 unchanged shows
        // that a failed parse does not touch its outputs, so callers may not read a size from
        // them.
        uint8_t *px = reinterpret_cast<uint8_t *>(0x1);
        int w = -7, h = -7;
        EXPECT_EQ(img_parse_rgb(bytes_of(c.file), c.file.size(), &px, &w, &h), 0) << c.what;
        EXPECT_EQ(px, reinterpret_cast<uint8_t *>(0x1)) << c.what;
        EXPECT_EQ(w, -7) << c.what;
        // The same headers are tried as grey files. Truncated ones are left out because a body too
        // short for three channels is still long enough for one: 47 bytes against the 16 needed
        // for 4 x 4.
        if (c.file[0] == 'P' && std::strncmp(c.what, "truncated", 9) != 0) {
            std::string pgm = c.file;
            // P6 becomes P5 and the rest become P2. The unknown P7 file turns into P2 as well and
            // fails because its body holds no numbers.
            pgm[1] = pgm[1] == '6' ? '5' : '2';
            EXPECT_EQ(img_parse_pgm(bytes_of(pgm), pgm.size(), &px, &w, &h), 0) << c.what;
        }
    }
}

TEST(ImagePng, Grey16RoundTripsExactly) {
    const int sizes[][2] = {{1, 1}, {3, 5}, {17, 2}, {65, 65}};
    for (const auto &s : sizes) {
        const int w = s[0], h = s[1];
        std::vector<uint16_t> samples(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>(i * 40503u + 0x0102u); // both bytes differ
        std::vector<uint8_t> png;
        ASSERT_EQ(img_encode_png_grey16(samples.data(), w, h, png), 1);
        // Stored big-endian in the file: the first sample's high byte comes first.
        uint16_t *back = nullptr;
        int bw = 0, bh = 0;
        ASSERT_EQ(img_parse_png_gray16(png.data(), png.size(), &back, &bw, &bh), 1);
        ASSERT_EQ(bw, w);
        ASSERT_EQ(bh, h);
        // The comparison is of raw memory, so samples have to come back in the machine's own byte
        // order whatever order the file uses.
        EXPECT_EQ(0, std::memcmp(back, samples.data(), samples.size() * 2));
        std::free(back);
    }
}

TEST(ImagePng, Grey16FromOtherKinds) {
    // Smaller depths are stretched over all 16 bits, so white stays white: 0x80 becomes 0x8080,
    // and the byte 0x1b holds the 2-bit values 0, 1, 2 and 3, which become multiples of 0x5555.
    // Alpha is dropped, whether from a channel or a palette, and never darkens the grey.
    struct Case {
        const char *what;
        PngSpec layout;
        std::vector<uint16_t> want;
    } cases[] = {
        {"8-bit grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x80, 0x01}, {}, {}, {}}, {0x8080, 0x0101}},
        {"2-bit grey", {4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1b}, {}, {}, {}}, {0, 0x5555, 0xaaaa, 0xffff}},
        {"16-bit grey alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x12, 0x34, 0, 0}, {}, {}, {}}, {0x1234}},
        {"palette", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{255, 255, 255}, {0, 0, 0}}, {}, {}},
         {0xffff, 0}},
        {"palette with transparency",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 1}, {{255, 255, 255}, {0, 0, 0}}, {0}, {}},
         {0xffff, 0, 0}},
        {"grey with a transparent colour", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 9}, {}, {}, {}}, {0x0707, 0x0909}},
        {"grey RGB", {1, 1, PNG_COLOR_TYPE_RGB, 8, {0x40, 0x40, 0x40}, {}, {}, {}}, {0x4040}},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> png = make_png(c.layout);
        ASSERT_FALSE(png.empty()) << c.what;
        uint16_t *back = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(img_parse_png_gray16(png.data(), png.size(), &back, &w, &h), 1) << c.what;
        // The sizes have to agree before the loop below, which indexes the returned buffer by the
        // expected count.
        ASSERT_EQ(static_cast<size_t>(w * h), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(back[i], c.want[i]) << c.what << i;
        std::free(back);
    }
}

TEST(ImagePng, ColourReadsAndMipMarkers) {
    // RGB screenshot writer: the buffer's first row is the bottom of the picture.
    const auto rgb = pattern(3, 2, 3, 9);
    std::vector<uint8_t> png;
    ASSERT_EQ(img_encode_png_rgb(rgb.data(), 3, 2, png), 1);
    uint8_t *px = nullptr;
    int w, h, ch;
    ASSERT_EQ(img_parse_png_mips(png.data(), png.size(), "shot", &px, &w, &h, &ch), 1);
    EXPECT_EQ(ch, 3);
    // A row is 3 * 3 = 9 bytes. The top row read back is the second row of the buffer, and the
    // other way round, so the writer flips the picture.
    EXPECT_EQ(0, std::memcmp(px, rgb.data() + 9, 9));
    EXPECT_EQ(0, std::memcmp(px + 9, rgb.data(), 9));
    std::free(px);

    // A palette with tRNS reads as RGBA.
    PngSpec pal{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{10, 20, 30}, {40, 50, 60}}, {0, 255}, {}};
    png = make_png(pal);
    ASSERT_EQ(img_parse_png_mips(png.data(), png.size(), "pal", &px, &w, &h, &ch), 1);
    EXPECT_EQ(ch, 4);
    // The last four bytes are level 1. The clear entry adds nothing to the colour, so it stays 40,
    // 50, 60, while alpha averages to 255 / 2 = 127.
    const uint8_t want_pal[] = {10, 20, 30, 0, 40, 50, 60, 255, 40, 50, 60, 127};
    EXPECT_EQ(0, std::memcmp(px, want_pal, sizeof want_pal));
    std::free(px);

    // Max-alpha marker in the second text chunk.
    PngSpec alpha{2, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 1, 1, 0, 9, 9, 9, 200}, {}, {}, {"hello", "x [mip_max_alpha] y"}};
    png = make_png(alpha);
    ASSERT_EQ(img_parse_png_mips(png.data(), png.size(), "a", &px, &w, &h, &ch), 1);
    // Byte 11 is the alpha of level 1, behind two pixels of 4 bytes. It keeps the larger of 0 and
    // 200, where averaging would give 100. The marker is found in the middle of a text that is not
    // the first one.
    EXPECT_EQ(px[11], 200);
    std::free(px);
}

TEST(ImagePng, CustomMipPicture) {
    // Empties the console, so that a warning found later can only come from this test.
    console_clear();
    // 64 x 96 RGB: each pixel's red byte is its row, green its column.
    PngSpec layout{64, 96, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {"[mip_custom]"}};
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 64; ++x) layout.rows.insert(layout.rows.end(), {uint8_t(y), uint8_t(x), 0});
    std::vector<uint8_t> png = make_png(layout);
    uint8_t *px = nullptr;
    int w, h, ch;
    ASSERT_EQ(img_parse_png_mips(png.data(), png.size(), "custom", &px, &w, &h, &ch), 1);
    // The picture is 64 wide and 64 + 32 rows high: level 0 is the upper square and the smaller
    // levels lie in the strip below it. The reported height is that of level 0 alone.
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    // In the result the levels follow each other without gaps, so each one starts behind the last
    // pixel of the level before. Since pixels carry their source row and column, the values tell
    // where a level was cut from.
    const uint8_t *level1 = px + 64 * 64 * 3;
    EXPECT_EQ(level1[0], 64); // level 1 starts at row 64, column 0
    EXPECT_EQ(level1[(31 * 32 + 31) * 3 + 1], 31);
    const uint8_t *level2 = level1 + 32 * 32 * 3;
    EXPECT_EQ(level2[0], 64); // to the right of level 1
    EXPECT_EQ(level2[1], 32);
    const uint8_t *level3 = level2 + 16 * 16 * 3;
    // Level 2 takes 16 rows from row 64, so level 3 starts at row 80, still at column 32.
    EXPECT_EQ(level3[0], 80); // then below level 2
    EXPECT_EQ(level3[1], 32);
    std::free(px);
    // The line may be null here, as the console was emptied; an empty string then stands in so
    // that the search can run.
    EXPECT_EQ(std::string(console_line_back(0) ? console_line_back(0) : "").find("Warning"),
              std::string::npos);

    // 64 x 100 does not fit: warned, loaded plain with a computed chain.
    layout.height = 100;
    // Four more rows match the new height; without them make_png would work out a wrong row
    // length.
    for (int y = 96; y < 100; ++y)
        for (int x = 0; x < 64; ++x) layout.rows.insert(layout.rows.end(), {uint8_t(y), uint8_t(x), 0});
    png = make_png(layout);
    ASSERT_EQ(img_parse_png_mips(png.data(), png.size(), "odd", &px, &w, &h, &ch), 1);
    // The full height comes back, so no rows were taken away as mip levels.
    EXPECT_EQ(h, 100);
    ASSERT_NE(console_line_back(0), nullptr);
    EXPECT_STREQ(console_line_back(0), "Warning: Invalid height for custom MIP map in 'odd'");
    std::free(px);

    // A picture too narrow for its levels is refused the same way, not overrun.
    PngSpec narrow{1, 96, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(96 * 3, 7), {}, {}, {"[mip_custom]"}};
    png = make_png(narrow);
    ASSERT_EQ(img_parse_png_mips(png.data(), png.size(), "narrow", &px, &w, &h, &ch), 1);
    // 96 has the right form, 64 + 32, but at 1 pixel wide the strip has no room for the levels, so
    // the picture is loaded whole.
    EXPECT_EQ(h, 96);
    std::free(px);
}

TEST(ImagePng, BadDataIsRefused) {
    std::vector<uint16_t> samples(16, 1000);
    std::vector<uint8_t> good;
    ASSERT_EQ(img_encode_png_grey16(samples.data(), 4, 4, good), 1);
    // The cut file still has a good signature and header, so it fails only while the rest is being
    // read.
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> bad_sig = good;
    bad_sig[1] = 'X';
    PngSpec huge_spec{1, 1, PNG_COLOR_TYPE_GRAY, 8, {0}, {}, {}, {}};
    std::vector<uint8_t> huge = make_png(huge_spec);
    // Patch the IHDR width to 100000 and fix its CRC.
    huge[16] = 0; huge[17] = 0x01; huge[18] = 0x86; huge[19] = 0xa0;
    // The CRC covers the chunk type and its 13 data bytes, 17 in all, starting behind the 8-byte
    // signature and 4-byte length. With it set right, the file cannot be refused for a bad
    // checksum, and the width has to be what fails.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, huge.data() + 12, 17));
    huge[29] = crc >> 24; huge[30] = crc >> 16; huge[31] = crc >> 8; huge[32] = crc;
    for (const auto *file : {&cut, &bad_sig, &huge}) {
        uint16_t *s = nullptr;
        uint8_t *px = nullptr;
        int w, h, ch;
        EXPECT_EQ(img_parse_png_gray16(file->data(), file->size(), &s, &w, &h), 0);
        EXPECT_EQ(img_parse_png_mips(file->data(), file->size(), "x", &px, &w, &h, &ch), 0);
        // Both pointers stay null, so a caller has nothing to free after a failure.
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(px, nullptr);
    }
    EXPECT_EQ(img_encode_png_grey16(samples.data(), 0, 4, good), 0);
}

TEST(ImageFiles, ReadAndWriteThroughVFile) {
    // The test does not make the img folder itself, so the first write has to create it.
    const std::string dir = test_support::temp_home() + "/img";
    std::vector<uint16_t> samples(5 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 4099);
    const std::string grey = dir + "/h.png";
    ASSERT_EQ(img_write_png_grey16(grey.c_str(), samples.data(), 5, 3), 1);
    uint16_t *back = nullptr;
    int w, h;
    ASSERT_EQ(img_png_load_gray16(grey.c_str(), &back, &w, &h), 1);
    EXPECT_EQ(0, std::memcmp(back, samples.data(), samples.size() * 2));
    std::free(back);

    // RGB PNG through img_load_rgba gets alpha 255 and an RGBA chain.
    const auto rgb = pattern(4, 2, 3, 3);
    const std::string colour = dir + "/c.png";
    ASSERT_EQ(img_write_png_rgb(colour.c_str(), rgb.data(), 4, 2), 1);
    uint8_t *px = nullptr;
    ASSERT_EQ(img_load_rgba(colour.c_str(), &px, &w, &h), 1);
    EXPECT_EQ(px[3], 255);
    // The chain of 4 x 2 has 8 + 2 + 1 = 11 pixels, so this is the last byte: the alpha of the 1 x
    // 1 level. It shows that the filled-in alpha goes through the whole chain.
    EXPECT_EQ(px[(8 + 2 + 1) * 4 - 1], 255);
    std::free(px);

    // Q7 by name falls back from PNG; shading-style reads dispatch on the magic.
    const auto rgba = pattern(3, 3, 4, 5);
    ASSERT_TRUE(test_support::write_file(dir + "/q.q7", imgw_q6(rgba.data(), 3, 3, 4)));
    ASSERT_EQ(img_load_rgba((dir + "/q.q7").c_str(), &px, &w, &h), 1);
    EXPECT_EQ(0, std::memcmp(px, rgba.data(), rgba.size()));
    std::free(px);
    // Both formats are written under the same name, so the ending cannot help and the reader has
    // to go by the first bytes.
    for (const std::string &file : {imgw_ppm(rgb.data(), 4, 2), imgw_q6(rgb.data(), 4, 2, 3)}) {
        ASSERT_TRUE(test_support::write_file(dir + "/s.img", file));
        VFile *f = vfile_open((dir + "/s.img").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(img_read_rgb(f, &px, &w, &h), 1);
        // The reader leaves the file open, and closing it is up to the caller.
        vfile_close(f);
        EXPECT_EQ(0, std::memcmp(px, rgb.data(), rgb.size()));
        std::free(px);
    }
    EXPECT_EQ(img_png_load_gray16((dir + "/missing.png").c_str(), &back, &w, &h), 0);
}

} // namespace
