// Text drawing with the main font, and loading the three fonts.
#include "core/font.h"

#include "core/texture.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

// Only the main font is given a texture here. The pixels can be freed straight after tex_create,
// which has uploaded or copied them by the time it returns.
void font_init() {
    font_load(&font_main(), "@font.png",
              "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
              "abcdefghijklmnopqrstuvwxyz{|}~");
    font_load(&font_numbers(), "@numbers.png", "0123456789");
    font_load(&font_numbers_condensed(), "@numbers-condensed.png", "0123456789");
    Font &f = font_main();
    if (f.pixels) {
        f.texture = tex_create(f.pixels, f.width, f.height, 4); // clamped on both axes
        std::free(f.pixels);
        f.pixels = nullptr;
    }
}

// Draws in units of one line height, the first line from y = 0 up to 1 and later ones below it.
// Without a font texture or text it returns before touching any GL state.
void text_draw(float red, float green, float blue, float alpha, const char *text) {
    const Font &f = font_main();
    if (!f.texture || !text) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, f.texture);
    glBegin(GL_QUADS);
    glColor4f(red, green, blue, alpha);
    const float t8 = 8 * f.advances[' '];
    float x = 0, y = 0;
    // Read as unsigned char, since a byte above 127 could otherwise become a negative index into
    // the glyph tables.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        const unsigned char c = *p;
        if (c == '\t') {
            // Moves to the next tab stop, even from exactly on one: with t8 = 2, x = 3.5 goes to 4
            // and x = 4 goes to 6. The test avoids dividing by zero when the space has no width.
            if (t8 > 0) x = t8 * std::floor(x / t8) + t8;
        } else if (c == '\n') {
            y -= 1, x = 0;
        } else if (c == '\r') {
            x = 0;
        } else if (c == ' ') {
            x += f.advances[' '];
        } else {
            // The four values are left, top, right and bottom texture coordinates; the top one
            // goes with y + 1.
            const float *g = f.glyphs[c];
            const float a = f.advances[c];
            glTexCoord2f(g[0], g[1]);
            glVertex2f(x, y + 1);
            glTexCoord2f(g[0], g[3]);
            glVertex2f(x, y);
            glTexCoord2f(g[2], g[3]);
            glVertex2f(x + a, y);
            glTexCoord2f(g[2], g[1]);
            glVertex2f(x + a, y + 1);
            x += a;
        }
    }
    glEnd();
}

void text_draw_white(const char *text) {
    text_draw(1, 1, 1, 1, text);
}

// The shadow goes first, a sixteenth of a line right and down at half the alpha, so that the text
// covers it.
void text_draw_shadow(float red, float green, float blue, float alpha, const char *text) {
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw(0, 0, 0, alpha / 2, text);
    glPopMatrix();
    text_draw(red, green, blue, alpha, text);
}

void text_draw_shadow_white(const char *text) {
    text_draw_shadow(1, 1, 1, 1, text);
}

namespace {

// Draws the text (with its shadow when asked) moved right by dx, the GL
// matrix saved and restored.
void draw_moved(bool shadow, float dx, float red, float green, float blue, float alpha,
                const char *text) {
    glPushMatrix();
    glTranslatef(dx, 0, 0);
    if (shadow)
        text_draw_shadow(red, green, blue, alpha, text);
    else
        text_draw(red, green, blue, alpha, text);
    glPopMatrix();
}

// For x0 = 10, x1 = 20 and a text 4 wide this gives 13. A text wider than the span sticks out
// equally on both sides.
float centring(float x0, float x1, const char *text) {
    return x0 + ((x1 - x0) - text_width(text)) / 2;
}

} // namespace

void text_draw_centred(float red, float green, float blue, float alpha, float x0, float x1,
                       const char *text) {
    draw_moved(false, centring(x0, x1, text), red, green, blue, alpha, text);
}

void text_draw_centred_shadow(float red, float green, float blue, float alpha, float x0, float x1,
                              const char *text) {
    draw_moved(true, centring(x0, x1, text), red, green, blue, alpha, text);
}

// Here x is where the text ends, so the start is moved left by its whole width.
void text_draw_right_shadow(float red, float green, float blue, float alpha, float x,
                            const char *text) {
    draw_moved(true, x - text_width(text), red, green, blue, alpha, text);
}
