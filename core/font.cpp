// Font cutting, text width and the RGBA text blit. The GL drawing is in
// text_draw.cpp.
#include "core/font.h"

#include "core/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct FontState {
    Font fonts[3];
};

FontState g_font;

constexpr float kNoGlyphAdvance = 2.0f / 3.0f;

// Overwrites the pixels pointer without freeing it, so a font that owns pixels has to go through
// font_free first.
void clear(Font *f) {
    std::memset(f, 0, sizeof *f);
    for (float &a : f->advances)
        a = kNoGlyphAdvance;
}

bool same(const uint8_t *a, const uint8_t *b) {
    return std::memcmp(a, b, 4) == 0;
}

// First row at or after from whose column-0 pixel is the delimiter.
int next_band(const uint8_t *px, int w, int h, int from, const uint8_t *m) {
    for (int y = from; y < h; ++y)
        if (same(px + size_t(y) * size_t(w) * 4, m)) return y;
    return h;
}

// First column at or after from in row y with the delimiter.
int next_cell(const uint8_t *px, int w, int y, int from, const uint8_t *m) {
    const uint8_t *row = px + size_t(y) * size_t(w) * 4;
    for (int x = from; x < w; ++x)
        if (same(row + size_t(x) * 4, m)) return x;
    return w;
}

float clamp01(float v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

// Truncates instead of rounding, so 191.9 becomes 191; NaN fails the first test and gives 0.
uint8_t to_byte(float v) {
    // Clamped before converting: a float outside 0..255 has no byte.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v);
}

} // namespace

Font &font_main() {
    return g_font.fonts[0];
}
Font &font_numbers() {
    return g_font.fonts[1];
}
Font &font_numbers_condensed() {
    return g_font.fonts[2];
}

// Takes over px whatever happens: a bad size frees it here and leaves the font empty. The cell L,
// T, R, B moves right along the band's first row, then drops to the next band.
void font_cut(Font *font, uint8_t *px, int w, int h, const char *characters) {
    clear(font);
    if (!px || w < 1 || h < 1) {
        std::free(px);
        return;
    }
    uint8_t m[4];
    std::memcpy(m, px, 4);
    int T = 0, B = next_band(px, w, h, 1, m), L = 0, R = next_cell(px, w, 0, 1, m);
    for (const char *c = characters ? characters : ""; *c; ++c) {
        // The band is used up once its last cell has been given out.
        if (L >= w) {
            // With no band left the walk starts over at row 0, so surplus characters share the
            // first cells instead of reading past the image.
            T = B >= h ? 0 : B;
            L = 0;
            R = next_cell(px, w, T, 1, m);
            B = next_band(px, w, h, T + 1, m);
        }
        const unsigned char code = static_cast<unsigned char>(*c);
        font->glyphs[code][0] = float(L) / float(w);
        font->glyphs[code][1] = float(T) / float(h);
        font->glyphs[code][2] = float(R) / float(w);
        font->glyphs[code][3] = float(B) / float(h);
        font->cells[code][0] = L, font->cells[code][1] = T;
        font->cells[code][2] = R, font->cells[code][3] = B;
        // A cell 12 pixels wide in a band 24 high advances 0.5 line heights. B is at least T + 1,
        // so the divisor is never 0.
        font->advances[code] = float(R - L) / float(B - T);
        L = R;
        // After the last cell of a band L equals w, which makes the next character change bands.
        R = next_cell(px, w, T, R + 1, m);
    }
    // Waits for the loop to end, when the dash has its width; without a dash the space gets the
    // default advance.
    font->advances[' '] = font->advances['-'];
    // Delimiters become transparent white: row 0 and every band's first row,
    // pixel (0, 0) last so it keeps marking the delimiter colour meanwhile.
    const uint8_t clear_white[4] = {255, 255, 255, 0};
    for (int y = 0; y < h; y = next_band(px, w, h, y + 1, m)) {
        uint8_t *row = px + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            if (y == 0 && x == 0) continue;
            if (same(row + size_t(x) * 4, m)) std::memcpy(row + size_t(x) * 4, clear_white, 4);
        }
    }
    std::memcpy(px, clear_white, 4);
    // Comes after the clearing so that the delimiter colour stays out of the smaller levels.
    img_mipchain_rgba(px, w, h);
    font->pixels = px;
    font->width = w;
    font->height = h;
}

void font_load(Font *font, const char *image_name, const char *characters) {
    clear(font);
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    if (!img_load_rgba(image_name, &px, &w, &h)) return;
    font_cut(font, px, w, h, characters);
}

void font_free(Font *font) {
    std::free(font->pixels);
    clear(font);
}

void font_reset() {
    for (Font &f : g_font.fonts)
        font_free(&f);
}

float text_width_in(const Font &font, const char *text) {
    if (!text) return 0;
    const float t8 = 8 * font.advances[' '];
    float x = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p == '\t') {
            // Moves to the next stop, eight spaces apart: with a space of 0.5 the stops lie 4
            // apart, so x = 5 gives 8 and x = 4 also gives 8. The test avoids a division by zero.
            if (t8 > 0) x = t8 * std::floor(x / t8) + t8;
        } else if (*p == '\n' || *p == '\r') {
            x = 0;
        } else {
            x += font.advances[*p];
        }
    }
    return x;
}

float text_width(const char *text) {
    return text_width_in(font_main(), text);
}

void text_blit_rgba(uint8_t *pixels, int width, int height, float red, float green, float blue,
                    float alpha, const char *text) {
    if (!pixels || !text || width < 1 || height < 1) return;
    const Font *font = &font_numbers();
    if (!font->pixels) return;
    auto measure = [&](const Font &f, int *tw, int *th) {
        *tw = 0, *th = 0;
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
            const int32_t *c = f.cells[*p];
            *tw += c[2] - c[0];
            *th = std::max(*th, c[3] - c[1]);
        }
    };
    int tw = 0, th = 0;
    measure(*font, &tw, &th);
    // In whole numbers: for a width of 128 the limit is 144, so 145 pixels of text switch to the
    // condensed font if it is loaded. Its cells differ, hence the second measuring.
    if (tw > width * 9 / 8 && font_numbers_condensed().pixels) {
        font = &font_numbers_condensed();
        measure(*font, &tw, &th);
    }
    const float colour[3] = {red, green, blue};
    // Goes negative when the text is wider than the buffer; the bounds tests below then clip it at
    // both ends.
    int x0 = width / 2 - tw / 2;
    const int y0 = height / 2 - th / 2;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        const int32_t *c = font->cells[*p];
        for (int gy = c[1]; gy < c[3]; ++gy) {
            const int y = y0 + gy - c[1];
            if (y < 0 || y >= height || gy < 0 || gy >= font->height) continue;
            for (int gx = c[0]; gx < c[2]; ++gx) {
                const int x = x0 + gx - c[0];
                if (x < 0 || x >= width || gx < 0 || gx >= font->width) continue;
                const uint8_t *g = font->pixels + (size_t(gy) * size_t(font->width) + size_t(gx)) * 4;
                uint8_t *d = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
                // The glyph's own alpha scales the requested one, so cleared delimiter pixels,
                // with alpha 0, add no colour.
                const float f = clamp01(g[3] / 255.0f * alpha);
                for (int k = 0; k < 3; ++k)
                    d[k] = to_byte((d[k] / 255.0f * (1 - f) + g[k] / 255.0f * colour[k] * f) * 255);
                // Alpha passes through the same blend as colour: f = 0.5 over an opaque pixel
                // gives 0.25 + 0.5 = 0.75, stored as 191.
                d[3] = to_byte((f * f + d[3] / 255.0f * (1 - f)) * 255);
            }
        }
        x0 += c[2] - c[0];
    }
}
