/*
 * Draws menu widgets as flat OpenGL quads and text, in units where a row is one high, and records
 * the rectangle each widget occupies. A view is opened by ui_begin_menu_view or ui_begin_overlay
 * and must be closed by ui_end_view; in between, ui_translate moves the matrix and the pen
 * together, while the widgets take the pen by value and undo their own shifts. In layout-only mode
 * the GL calls made here are skipped, but pens, rectangles and bar ends are still computed.
 */
#include "game/ui_view.h"

#include "core/font.h"
#include "game/loop.h"
#include "game/menu_state.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The extents are half sizes: the view reaches from -w to w and from -h to h, and the defaults
// give a 4:3 shape.
struct UiModule {
    UiViewExtents extents{1.0f, 0.75f};
    int layout_only = 0;
};
UiModule g_ui;

bool gl_on() { return !g_ui.layout_only; }

// The saved groups cover the enable flags, the current colour and the blend function, which the
// drawing below changes. The matrix mode is not among them, so ui_end_view selects the model-view
// stack itself before popping.
void push_view() {
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// The box and its border, without text.
void box(UiColour c, float bw) {
    // Four border strips come first, then one fill over the whole area, border included. A
    // translucent border is therefore covered twice and looks stronger than the inside: at alpha
    // 0.5 it hides 75% of the background instead of 50%.
    const float B = kUiBorder;
    ui_fill_rect_colour(c, -B, 1, bw + B, 1 + B);
    ui_fill_rect_colour(c, -B, -B, bw + B, 0);
    ui_fill_rect_colour(c, -B, 0, 0, 1);
    ui_fill_rect_colour(c, bw, 0, bw + B, 1);
    ui_fill_rect_colour(c, -B, -B, bw + B, 1 + B);
}

void text_at(float dx, UiColour c, const char *text) {
    if (!gl_on() || !text || !*text) return;
    glTranslatef(dx, 0, 0);
    text_draw(c.r, c.g, c.b, c.a, text);
    glTranslatef(-dx, 0, 0);
}

void move(float dx, float dy) {
    if (gl_on()) glTranslatef(dx, dy, 0);
}

const UiColourPair &pair_for(int selected) {
    return selected ? kUiSelectedColours : kUiNormalColours;
}

} // namespace

void ui_set_view_extents(float w, float h) { g_ui.extents = UiViewExtents{w, h}; }
UiViewExtents ui_view_extents() { return g_ui.extents; }
void ui_set_layout_only(int on) { g_ui.layout_only = on != 0; }
int ui_layout_only() { return g_ui.layout_only; }

void ui_begin_menu_view(float units, float x, float y, UiPen &pen, UiScale &scale) {
    const int *size = loop_window_size();
    const UiMenuSpace m =
        ui_menu_space(units, x, y, g_ui.extents.w, g_ui.extents.h, size[0], size[1]);
    pen = m.pen;
    scale = m.scale;
    // Pen and scale are already set here, so a layout-only pass still gets real positions.
    if (!gl_on()) return;
    push_view();
    glTranslatef(m.gl_x, m.gl_y, -1);
    glScalef(m.gl_unit, m.gl_unit, 1);
}

// Puts the origin at the lower left of the top row. With h = 0.75 and 20 lines a row is 1.5 / 20 =
// 0.075 high and starts at y = 0.675. lines must not be 0.
void ui_begin_overlay(float lines) {
    if (!gl_on()) return;
    const float h = g_ui.extents.h, w = g_ui.extents.w;
    push_view();
    glTranslatef(-w, h - 2 * h / lines, -1);
    glScalef(2 * h / lines, 2 * h / lines, 1);
}

void ui_end_view() {
    if (!gl_on()) return;
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Offsets are in row units for both matrix and pen; the scale is applied only when a rectangle is
// worked out, so it is not needed here.
void ui_translate(UiPen &pen, UiScale, float dx, float dy) {
    move(dx, dy);
    pen.x += dx;
    pen.y += dy;
}

// Leaves texturing and blending off; inside a view, the attribute pop in ui_end_view restores the
// caller's settings.
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
    if (!gl_on()) return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x1, y0, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x0, y1, 0);
    glEnd();
    glDisable(GL_BLEND);
}

void ui_fill_rect_colour(UiColour c, float x0, float y0, float x1, float y1) {
    ui_fill_rect(c.r, c.g, c.b, c.a, x0, y0, x1, y1);
}

// The frame lies wholly outside the rectangle. The side strips stop at y0 and y1, so no corner is
// blended twice.
void ui_frame_rect(UiColour c, float x0, float y0, float x1, float y1, float border) {
    ui_fill_rect_colour(c, x0 - border, y1, x1 + border, y1 + border);
    ui_fill_rect_colour(c, x0 - border, y0 - border, x1 + border, y0);
    ui_fill_rect_colour(c, x0 - border, y0, x0, y1);
    ui_fill_rect_colour(c, x1, y0, x1 + border, y1);
}

void ui_text_box(const char *text, UiColour text_colour, UiColour box_colour, float width,
                 float alignment) {
    const float t = text_width(text);
    const float bw = std::max(width, t);
    box(box_colour, bw);
    text_at((bw - t) * alignment, text_colour, text);
}

void ui_draw_label(MenuButton &button, UiPen pen, UiScale scale, float width, float alignment,
                   UiColour text_colour, UiColour box_colour) {
    // The rectangle uses the requested width, even when long text makes the drawn box wider.
    button.rect = ui_rect_at(pen, scale, width);
    ui_text_box(button.label, text_colour, box_colour, width, alignment);
}

void ui_draw_button(MenuButton &button, int selected, UiPen pen, UiScale scale, float width,
                    float alignment) {
    const UiColourPair &p = pair_for(selected);
    ui_draw_label(button, pen, scale, width, alignment, p.text, p.box);
}

void ui_draw_list_entry(MenuButton &entry, int selected, UiPen pen, UiScale scale, float width,
                        float alignment, int row) {
    const UiColourPair &p = selected ? kUiSelectedColours
                            : row % 2 == 0 ? kUiEvenRowColours
                                           : kUiOddRowColours;
    ui_draw_label(entry, pen, scale, width, alignment, p.text, p.box);
}

void ui_draw_choice(MenuChoice &c, int selected, UiPen pen, UiScale scale, float width,
                    float alignment, float split) {
    c.rect = ui_rect_at(pen, scale, width);
    const float B = kUiBorder;
    ui_text_box(c.label, kUiLabelColours.text, kUiLabelColours.box, width * split - B, alignment);
    // The label box ends one border before the split and the value box starts one border after it,
    // so their borders meet exactly at the split. The value box then ends at width.
    const float dx = width * split + B;
    move(dx, 0);
    const UiColourPair &p = pair_for(selected);
    const char *value = ui_choice_text(c);
    ui_text_box(value ? value : "", p.text, p.box, width * (1 - split) - B, alignment);
    move(-dx, 0);
}

void ui_draw_number(MenuNumber &n, int selected, UiPen pen, UiScale scale, float width,
                    float alignment, float split) {
    const float B = kUiBorder;
    n.rect = ui_rect_at(pen, scale, width);
    char value[400], widest[400];
    ui_number_text(n.value, value, sizeof value);
    // The value column is sized for the maximum, or for 1000 if that is larger, so rows with small
    // maxima share one column width and their bars line up.
    ui_number_text(std::max(n.maximum, 1000.0), widest, sizeof widest);
    const float v = text_width(widest);
    const float L = width * split;
    ui_text_box(n.label, kUiLabelColours.text, kUiLabelColours.box, L - v - 3 * B, alignment);
    move(L - v, 0);
    ui_text_box(value, kUiLabelColours.text, kUiLabelColours.box, v, 1);
    move(-(L - v), 0);
    const float X = L + B;
    const UiColourPair &p = pair_for(selected);
    ui_frame_rect(p.box, X, 0, width, 1, B);
    ui_fill_rect_colour(p.text, X, 0, X + (width - X) * ui_number_fraction(n), 1);
    // Bar ends in window coordinates, without the frame. They come from the pen, not the GL
    // matrix, so they hold in layout-only mode too.
    n.bar_x0 = int((pen.x + X) * scale.x);
    n.bar_x1 = int((pen.x + width) * scale.x);
}

void ui_draw_text(MenuText &t, int selected, UiPen pen, UiScale scale, float width,
                  float alignment, float split) {
    const float B = kUiBorder;
    t.rect = ui_rect_at(pen, scale, width);
    ui_text_box(t.label, kUiLabelColours.text, kUiLabelColours.box, width * split - B, alignment);
    const float dx = width * split + B;
    move(dx, 0);
    const UiColourPair &p = pair_for(selected);
    const char *text = t.text ? t.text : "";
    box(p.box, std::max(width * (1 - split) - B, text_width(text)));
    const int len = int(std::strlen(text));
    // The cursor is a solid grey block drawn between the box and the text, so the character under
    // it stays readable. A cursor outside 0..len draws no block.
    if (selected && t.cursor >= 0 && t.cursor <= len && gl_on()) {
        char before[1024];
        // Copies the text before the cursor to measure it, capped at 1023 bytes to leave room for
        // the terminator.
        const int n = std::min(t.cursor, int(sizeof before) - 1);
        std::memcpy(before, text, size_t(n));
        before[n] = 0;
        // The block is as wide as the character it covers. At the end of the text there is none,
        // so a space stands in: "abc" with cursor 3 gets a block one space wide after the c.
        const char here[2] = {t.cursor < len ? text[t.cursor] : ' ', 0};
        const float x0 = text_width(before), x1 = x0 + text_width(here);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_QUADS);
        glVertex3f(x0, 0, 0);
        glVertex3f(x1, 0, 0);
        glVertex3f(x1, 1, 0);
        glVertex3f(x0, 1, 0);
        glEnd();
    }
    text_at(0, p.text, text);
    move(-dx, 0);
}

void menu_binding_text(const MenuBinding &b, char *out, int size) {
    if (size <= 0) return;
    // Compared by address, so callers must pass the binding itself; a copy would not show the
    // prompt. The prompt goes before a key name, and a key name before an axis.
    if (menu_state().capture == &b) {
        std::snprintf(out, size_t(size), "<<PRESS A KEY>>");
    } else if (b.key_name) {
        std::snprintf(out, size_t(size), "%.1023s", b.key_name);
    } else if (b.axis_name) {
        // The sign of hi gives the direction, since capture_axes sets it to plus or minus 15/16
        // according to the movement.
        std::snprintf(out, size_t(size), "%s %s", b.axis_name,
                      b.hi >= 0 ? "(Positive)" : "(Negative)");
    } else {
        std::snprintf(out, size_t(size), "None");
    }
}

void menu_draw_binding_row(MenuBinding &b, int selected, UiPen pen, UiScale scale, float width,
                           float alignment, float split) {
    const float B = kUiBorder;
    b.rect = ui_rect_at(pen, scale, width);
    // Room for the longest key name that menu_binding_text lets through, 1023 characters and the
    // terminator.
    char value[1100];
    menu_binding_text(b, value, sizeof value);
    ui_text_box(b.label, kUiLabelColours.text, kUiLabelColours.box, width * split - B, alignment);
    const float dx = width * split + B;
    move(dx, 0);
    const UiColourPair &p = pair_for(selected);
    ui_text_box(value, p.text, p.box, width * (1 - split) - B, alignment);
    move(-dx, 0);
}
