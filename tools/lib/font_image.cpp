/*
 * Uses FreeType in two ways: to build a bitmap font picture and to draw text straight onto a
 * canvas. The font picture is made in stages: every glyph is copied out of FreeType, the band
 * height and picture size are worked out from the copies, and then the cells are filled in band by
 * band. Each call opens its own library and face and releases them on every return path.
 */
#include "tools/lib/font_image.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace {

// One character's metrics and its own copy of the pixels. The copy is needed because FreeType
// reuses the face's single glyph slot at the next load.
struct Glyph {
    int advance = 1;
    int left = 0, top = 0, rows = 0, columns = 0;
    std::vector<uint8_t> coverage;
};

// Greedy rows of cells no wider than width; the number of bands.
int bands_needed(const std::vector<Glyph> &g, int width) {
    int bands = 1, x = 0;
    for (const Glyph &c : g) {
        // Such a glyph fits in no band, so a huge count tells the caller to give up.
        if (c.advance > width) return 1 << 30;
        if (x + c.advance > width) ++bands, x = 0;
        x += c.advance;
    }
    return bands;
}

} // namespace

bool font_image_render(const FontImageSpec &request, FontImage *out, std::string *error) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        *error = "FreeType does not start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, request.face_path.c_str(), 0, &face)) {
        *error = "can't open " + request.face_path;
        FT_Done_FreeType(lib);
        return false;
    }
    FT_Set_Pixel_Sizes(face, FT_UInt(request.pixel_width ? request.pixel_width : request.pixel_height),
                       FT_UInt(request.pixel_height));
    std::vector<Glyph> glyphs;
    // Each byte is taken as a character code from 0 to 255; unsigned char keeps bytes above 127
    // from turning negative.
    for (unsigned char ch : request.characters) {
        Glyph g;
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER)) {
            *error = std::string("no glyph for ") + char(ch);
            FT_Done_Face(face);
            FT_Done_FreeType(lib);
            return false;
        }
        const FT_GlyphSlot s = face->glyph;
        // Advances are in 1/64 pixel and are rounded to the nearest: 600 gives (600 + 32) >> 6 =
        // 9. At least one pixel is kept so that each cell has a column for its delimiter.
        g.advance = std::max(1, int((s->advance.x + 32) >> 6));
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.rows = int(s->bitmap.rows);
        g.columns = int(s->bitmap.width);
        g.coverage.resize(size_t(g.rows) * size_t(g.columns));
        // FreeType's rows may be padded to the pitch, while the copy is packed, hence one memcpy
        // per row.
        for (int y = 0; y < g.rows; ++y)
            std::memcpy(g.coverage.data() + size_t(y) * size_t(g.columns),
                        s->bitmap.buffer + y * s->bitmap.pitch, size_t(g.columns));
        glyphs.push_back(std::move(g));
    }
    // Both are rounded away from the baseline so no part of a row is lost: an ascender of 1100/64
    // becomes 18 and a descender of -300/64 becomes -5.
    int ascender = int((face->size->metrics.ascender + 63) >> 6);
    int descender = int(face->size->metrics.descender >> 6); // negative
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (request.tight) {
        // Starting from 0 keeps the baseline within the band. With one glyph of top 17 and 17
        // rows, the range is 17 to 0, widened below to 18 and -1, so band_height is 20.
        ascender = 0, descender = 0;
        for (const Glyph &g : glyphs) {
            ascender = std::max(ascender, g.top);
            descender = std::min(descender, g.top - g.rows);
        }
        ascender += 1, descender -= 1;
    }
    const int band_height = 1 + ascender - descender; // row 0 holds the delimiters

    // Sides are powers of two, as every picture of the pack. One band: the
    // cells at their own widths, then an unused cell to the right edge. More
    // bands: each full band's slack is spread over its cells (its last cell
    // reaches the right edge); the last band also ends in an unused cell.
    // A delimiter in column 0 below the last band starts an unused band over
    // the bottom padding.
    auto power_of_two = [](int n) {
        int p = 1;
        while (p < n)
            p *= 2;
        return p;
    };
    int total = 0;
    for (const Glyph &g : glyphs)
        total += g.advance;
    int width = power_of_two(std::min(total, request.max_width));
    // This count sets the picture's height, so bands_needed must break bands by the same rule as
    // the filling loop below, or that loop would run past the pixels or drop glyphs.
    const int bands = bands_needed(glyphs, width);
    if (bands >= 1 << 30) {
        *error = "a glyph is wider than the image";
        return false;
    }
    out->width = width;
    out->height = power_of_two(band_height * bands);
    // Transparent white, so filtering never darkens the glyph edges.
    out->rgba.assign(size_t(out->width) * size_t(out->height) * 4, 255);
    for (size_t i = 3; i < out->rgba.size(); i += 4)
        out->rgba[i] = 0;
    auto pixel = [&](int x, int y) { return &out->rgba[(size_t(y) * size_t(out->width) + size_t(x)) * 4]; };
    size_t first = 0;
    for (int band = 0; band < bands; ++band) {
        size_t last = first;
        int used = 0;
        while (last < glyphs.size() && used + glyphs[last].advance <= width)
            used += glyphs[last++].advance;
        const bool final_band = last == glyphs.size();
        const int cells = int(last - first), slack = final_band ? 0 : width - used;
        const int y0 = band * band_height;
        int x = 0;
        for (int c = 0; c < cells; ++c) {
            const Glyph &g = glyphs[first + size_t(c)];
            // The difference of two running shares hands out all the slack despite integer
            // division: 7 spare pixels over 3 cells add 2, 2 and 3.
            const int cell = g.advance + slack * (c + 1) / cells - slack * c / cells;
            std::memcpy(pixel(x, y0), kFontDelimiter, 4);
            for (int gy = 0; gy < g.rows; ++gy) {
                // top counts rows from the baseline up to the glyph's first row. With ascender 18
                // and top 17 the glyph starts at y0 + 2; anything reaching row y0 would be
                // mistaken for a delimiter, so it is clipped.
                const int y = y0 + 1 + ascender - g.top + gy;
                if (y <= y0 || y >= y0 + band_height) continue;
                for (int gx = 0; gx < g.columns; ++gx) {
                    // A negative left bearing is moved to 0 so that the glyph does not run into
                    // the cell before it; the test below cuts off what passes its own cell.
                    const int px = x + std::max(0, g.left) + gx;
                    if (px >= x + cell || px >= width) continue;
                    uint8_t *p = pixel(px, y);
                    p[0] = p[1] = p[2] = 255;
                    p[3] = std::max(p[3], g.coverage[size_t(gy) * size_t(g.columns) + size_t(gx)]);
                }
            }
            x += cell;
        }
        // When the cells fill the width exactly there is no room for an unused cell, and the
        // picture's edge ends the last one.
        if (final_band && x < width) std::memcpy(pixel(x, y0), kFontDelimiter, 4);
        first = last;
    }
    if (bands * band_height < out->height) std::memcpy(pixel(0, bands * band_height), kFontDelimiter, 4);
    return true;
}

// Goes over the text twice, first to measure it and then to draw. Characters that fail to load are
// skipped both times, so the measured width matches the pen's travel. Returns false only when the
// library or the face does not open.
bool font_text_draw(const std::string &face_path, int pixel_width, int pixel_height,
                    const std::string &text, FontImage *canvas, int x, int y, const uint8_t colour[4],
                    int align) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, face_path.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        return false;
    }
    FT_Set_Pixel_Sizes(face, FT_UInt(pixel_width ? pixel_width : pixel_height), FT_UInt(pixel_height));
    int width = 0;
    for (unsigned char ch : text)
        if (!FT_Load_Char(face, ch, FT_LOAD_DEFAULT)) width += int((face->glyph->advance.x + 32) >> 6);
    // With x 100 and a width of 50 the pen starts at 75 when centred and at 50 when ending at x.
    int pen = align == 1 ? x - width / 2 : align == 2 ? x - width : x;
    for (unsigned char ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot s = face->glyph;
        for (int gy = 0; gy < int(s->bitmap.rows); ++gy)
            for (int gx = 0; gx < int(s->bitmap.width); ++gx) {
                // Canvas rows grow downward while bitmap_top counts upward, hence the subtraction.
                // Clipping each pixel lets text hang over any edge.
                const int px = pen + s->bitmap_left + gx, py = y - s->bitmap_top + gy;
                if (px < 0 || py < 0 || px >= canvas->width || py >= canvas->height) continue;
                const float a = s->bitmap.buffer[gy * s->bitmap.pitch + gx] / 255.0f * (colour[3] / 255.0f);
                uint8_t *d = &canvas->rgba[(size_t(py) * size_t(canvas->width) + size_t(px)) * 4];
                for (int k = 0; k < 3; ++k)
                    d[k] = uint8_t(d[k] * (1 - a) + colour[k] * a + 0.5f);
                // Alpha moves toward 255 by the share a and never drops: 0 with a = 0.5 becomes
                // 128.
                d[3] = uint8_t(std::min(255.0f, d[3] + (255 - d[3]) * a + 0.5f));
            }
        pen += int((s->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}
