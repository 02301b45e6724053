// Bitmap fonts cut from images, text drawing in line-height units, and text
// composited into RGBA buffers (the number plates).
//
// A font image: pixel (0, 0) gives the delimiter colour. Bands start at row 0
// and at every row whose column-0 pixel has that colour; inside a band, cells
// start at column 0 and at every pixel of the band's first row with that
// colour, and reach to the next one (or the right edge) and down to the next
// band (or the bottom). Cells go to the characters in order, band by band.
#pragma once

#include <cstdint>

struct Font {
    uint32_t texture;      // GL texture name: the main font only, else 0
    uint8_t *pixels;       // RGBA with mip chain: the digit fonts only, else null
    int32_t width, height; // image size in pixels
    float glyphs[256][4];  // left, top, right, bottom as fractions; 0 without a glyph
    float advances[256];   // glyph width in line heights; 2/3 without a glyph
    int32_t cells[256][4]; // the same cells in whole pixels (the blit uses these)
};

// The three fonts: the text font ("@font.png", "!" to "~"), the plate digits
// ("@numbers.png") and the condensed plate digits ("@numbers-condensed.png").
Font &font_main();
Font &font_numbers();
Font &font_numbers_condensed();

// Loads the three fonts; the main font's pixels become its texture
// (tex_create, 4 channels, clamped) and are freed.
void font_init();

// Fills font from the image (clearing it first); a missing image leaves the
// font empty. Keeps the pixels (with mip chain) in the font.
void font_load(Font *font, const char *image_name, const char *characters);

// The same from RGBA pixels the caller gives up (a buffer sized for the
// whole mip chain, allocated with malloc); the font owns them afterwards.
void font_cut(Font *font, uint8_t *pixels, int width, int height, const char *characters);

// Frees a font's pixels and clears it.
void font_free(Font *font);

// The width of the text's last line in line heights with the main font.
float text_width(const char *text);
// The same with any font.
float text_width_in(const Font &font, const char *text);

// Draws text with the main font at the current origin, a glyph 1 high from
// the origin upward; nothing without the font's texture. Leaves blending
// (source alpha, one minus source alpha), 2D texturing, GL_MODULATE and the
// font texture on.
void text_draw(float red, float green, float blue, float alpha, const char *text);
void text_draw_white(const char *text);
// A black copy at alpha / 2 moved by (+1/16, -1/16), then the text.
void text_draw_shadow(float red, float green, float blue, float alpha, const char *text);
void text_draw_shadow_white(const char *text);
// Centred between x0 and x1 (plain, and with the shadow); ending at x.
void text_draw_centred(float red, float green, float blue, float alpha, float x0, float x1,
                       const char *text);
void text_draw_centred_shadow(float red, float green, float blue, float alpha, float x0, float x1,
                              const char *text);
void text_draw_right_shadow(float red, float green, float blue, float alpha, float x,
                            const char *text);

// Composites text, centred, into an RGBA buffer with the digit fonts (the
// condensed ones when it is wider than 9/8 of the buffer). Colour and alpha
// 0..1. Nothing without the digit font's pixels.
void text_blit_rgba(uint8_t *pixels, int width, int height, float red, float green, float blue,
                    float alpha, const char *text);

// Frees the three fonts (the main texture stays with GL). For tests.
void font_reset();
