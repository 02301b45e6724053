// Font images for the program's bitmap fonts, rendered at build time with
// FreeType (datagen only): glyphs in white with coverage as alpha, cells
// marked by delimiter pixels in each band's first row and bands by a
// delimiter pixel in column 0, the delimiter colour at pixel (0, 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FontImageSpec {
    std::string face_path;      // a TrueType file
    int pixel_width = 0;        // 0: the same as pixel_height; less squeezes
    int pixel_height = 24;      // FreeType pixel size
    std::string characters;     // in cell order
    int max_width = 1024;       // bands are cut to stay within this width
    bool tight = false;         // band height from the glyphs' own extent (digits)
};

struct FontImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // width x height x 4
};

// Renders the characters; false (with a reason in error) when FreeType or
// the face cannot be used.
bool font_image_render(const FontImageSpec &request, FontImage *out, std::string *error);

// The delimiter colour: opaque magenta.
constexpr uint8_t kFontDelimiter[4] = {255, 0, 255, 255};

// Draws text into an RGBA picture (a FontImage used as canvas) with its
// baseline at y, starting at x (align 0), centred on x (1) or ending at x
// (2), blending colour over what is there by the glyph coverage.
bool font_text_draw(const std::string &face_path, int pixel_width, int pixel_height,
                    const std::string &text, FontImage *canvas, int x, int y, const uint8_t colour[4],
                    int align);
