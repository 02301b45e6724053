// Fonts: cutting cells from delimiter pixels, text width, and the RGBA blit
// of plate digits, on fonts made by code.
#include "core/font.h"
#include "core/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t kMagenta[4] = {255, 0, 255, 255};

// A font image of one band: cells of the given widths, delimiters in row 0,
// glyph pixels painted by paint(cell, x in cell, y) -> alpha.
template <typename Paint>
uint8_t *font_image(const std::vector<int> &widths, int height, int *out_width, Paint paint) {
    int w = 0;
    for (int c : widths)
        w += c;
    uint8_t *px = static_cast<uint8_t *>(std::calloc(img_mip_chain_pixels(w, height), 4));
    int x0 = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
        std::memcpy(px + size_t(x0) * 4, kMagenta, 4);
        for (int y = 1; y < height; ++y)
            for (int x = 0; x < widths[c]; ++x) {
                uint8_t *p = px + (size_t(y) * size_t(w) + size_t(x0 + x)) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = paint(int(c), x, y);
            }
        x0 += widths[c];
    }
    *out_width = w;
    return px;
}

class Fonts : public testing::Test {
  protected:
    void TearDown() override { font_reset(); }
};

} // namespace

TEST_F(Fonts, CellsFromDelimiters) {
    // 20 x 10, delimiters at (0, 0), (5, 0), (12, 0): cells 0..5, 5..12,
    // 12..20; a fourth character starts over at the first cell.
    int w = 0;
    uint8_t *px = font_image({5, 7, 8}, 10, &w, [](int, int, int) { return 200; });
    Font f{};
    font_cut(&f, px, w, 10, "abc-");
    EXPECT_FLOAT_EQ(f.advances['a'], 0.5f);
    EXPECT_FLOAT_EQ(f.advances['b'], 0.7f);
    EXPECT_FLOAT_EQ(f.advances['c'], 0.8f);
    EXPECT_FLOAT_EQ(f.glyphs['c'][0], 0.6f);
    EXPECT_FLOAT_EQ(f.glyphs['c'][2], 1.0f);
    EXPECT_FLOAT_EQ(f.glyphs['c'][3], 1.0f);
    EXPECT_EQ(f.cells['b'][0], 5);
    EXPECT_EQ(f.cells['b'][2], 12);
    EXPECT_FLOAT_EQ(f.advances['-'], 0.5f);
    EXPECT_FLOAT_EQ(f.advances[' '], 0.5f); // space takes the advance of "-"
    EXPECT_FLOAT_EQ(f.advances['z'], 2.0f / 3);
    EXPECT_EQ(f.glyphs['z'][2], 0.0f);
    // Delimiters are transparent white now; glyph pixels kept.
    for (int x : {0, 5, 12}) {
        const uint8_t *p = f.pixels + size_t(x) * 4;
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[3], 0) << x;
    }
    EXPECT_EQ(f.pixels[(20 * 3 + 7) * 4 + 3], 200);
    font_free(&f);

    // Two bands: a delimiter in column 0 at row 4 starts the second band.
    const int W = 8, H = 8;
    uint8_t *two = static_cast<uint8_t *>(std::calloc(img_mip_chain_pixels(W, H), 4));
    for (int at : {0, 4, 4 * W, 4 * W + 2})
        std::memcpy(two + size_t(at) * 4, kMagenta, 4);
    font_cut(&f, two, W, H, "pqrs");
    EXPECT_EQ(f.cells['p'][2], 4);
    EXPECT_EQ(f.cells['p'][3], 4);
    EXPECT_EQ(f.cells['q'][0], 4);
    EXPECT_EQ(f.cells['r'][1], 4);
    EXPECT_EQ(f.cells['r'][2], 2);
    EXPECT_EQ(f.cells['r'][3], 8);
    EXPECT_EQ(f.cells['s'][0], 2);
    EXPECT_EQ(f.cells['s'][2], 8);
    EXPECT_EQ(two[(4 * W) * 4 + 3], 0); // the second band's marker cleared
    font_free(&f);

    // A missing image leaves the font empty.
    font_load(&f, "@no-such-font.png", "abc");
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.advances['a'], 2.0f / 3);
}

TEST_F(Fonts, TextWidth) {
    // 'a' 1.05, '-' (and so space) 0.25, 'b' 1 line height.
    int w = 0;
    uint8_t *px = font_image({21, 5, 20}, 20, &w, [](int, int, int) { return 255; });
    font_cut(&font_main(), px, w, 20, "a-b");
    const struct {
        const char *text;
        float width;
    } cases[] = {
        {"", 0},           {"ab\n", 0},        {"ab\r", 0},     {"\t", 2},    {"aa\t", 4},
        {"bb\t", 4},       {"aa\tb", 5},       {"b\nab", 2.05f}, {"x", 2.0f / 3},
        {" ", 0.25f},      {"\xff", 2.0f / 3},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(text_width(c.text), c.width) << '"' << c.text << '"';
}

TEST_F(Fonts, BlitPlateDigits) {
    // Digits 3 x 4 cells; '1' has an opaque column 1 in rows 1..3 and a
    // half-alpha pixel at column 2, row 1.
    int w = 0;
    std::vector<int> cells(10, 3);
    auto paint = [](int c, int x, int y) -> uint8_t {
        if (c != 1) return 0;
        if (x == 1) return 255;
        return x == 2 && y == 1 ? 128 : 0;
    };
    uint8_t *px = font_image(cells, 4, &w, paint);
    font_cut(&font_numbers(), px, w, 4, "0123456789");

    std::vector<uint8_t> buf(8 * 8 * 4);
    for (size_t i = 0; i < buf.size(); i += 4)
        buf[i] = 10, buf[i + 1] = 20, buf[i + 2] = 30, buf[i + 3] = 255;
    const std::vector<uint8_t> before = buf;
    auto at = [&](int x, int y) { return &buf[(size_t(y) * 8 + size_t(x)) * 4]; };

    text_blit_rgba(buf.data(), 8, 8, 1, 0.5f, 0, 1, "1");
    // Text 3 x 4 centred: top-left (3, 2); the opaque column lands at x = 4,
    // rows 3..5 (the font's first row is its empty delimiter row).
    for (int y = 3; y <= 5; ++y) {
        EXPECT_EQ(at(4, y)[0], 255) << y;
        EXPECT_EQ(at(4, y)[1], 127) << y;
        EXPECT_EQ(at(4, y)[2], 0) << y;
        EXPECT_EQ(at(4, y)[3], 255) << y;
    }
    EXPECT_EQ(0, std::memcmp(at(0, 2), &before[(2 * 8) * 4], 4 * 4)); // row 2 untouched left
    // f = 128/255: red = 10/255 (1 - f) + f, alpha = f^2 + (1 - f).
    const float f = 128 / 255.0f;
    EXPECT_EQ(at(5, 3)[0], uint8_t((10 / 255.0f * (1 - f) + f) * 255));
    EXPECT_EQ(at(5, 3)[3], uint8_t((f * f + (1 - f)) * 255));

    // Letters have no glyph: nothing drawn, nothing advanced.
    std::vector<uint8_t> letters = before;
    text_blit_rgba(letters.data(), 8, 8, 1, 1, 1, 1, "AB");
    EXPECT_EQ(letters, before);

    // Alpha beyond 1 and colours beyond 0..1 stay within bytes.
    std::vector<uint8_t> loud = before;
    text_blit_rgba(loud.data(), 8, 8, 9, -3, 1, 40, "1");
    EXPECT_EQ(loud[(3 * 8 + 4) * 4 + 0], 255);
    EXPECT_EQ(loud[(3 * 8 + 4) * 4 + 1], 0);
    EXPECT_EQ(loud[(3 * 8 + 4) * 4 + 3], 255);
}

TEST_F(Fonts, WidePlateNumbersTakeTheCondensedFont) {
    // Digits 50 wide in the numbers font, 37 in the condensed one; each
    // digit marks its first column.
    auto paint = [](int, int x, int) -> uint8_t { return x == 0 ? 255 : 0; };
    int w = 0;
    uint8_t *wide = font_image(std::vector<int>(10, 50), 6, &w, paint);
    font_cut(&font_numbers(), wide, w, 6, "0123456789");
    uint8_t *narrow = font_image(std::vector<int>(10, 37), 6, &w, paint);
    font_cut(&font_numbers_condensed(), narrow, w, 6, "0123456789");
    auto first_marked = [](const char *text) {
        std::vector<uint8_t> plate(128 * 128 * 4, 0);
        text_blit_rgba(plate.data(), 128, 128, 1, 1, 1, 1, text);
        for (int x = 0; x < 128; ++x)
            if (plate[(size_t(63) * 128 + size_t(x)) * 4 + 3]) return x;
        return -1;
    };
    EXPECT_EQ(first_marked("27"), 64 - 50);       // 100 wide: the numbers font
    EXPECT_EQ(first_marked("100"), 64 - 111 / 2); // 150 > 144: condensed, 111 wide
}
