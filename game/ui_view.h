// Drawing the menu items: the menu and overlay views, blended boxes, the
// basic text box and one drawing per item kind. Every drawing of an item
// stores the rect it covers, which the mouse tests use until the next frame.
// Screen-space drawing sits in camera space at z = -1 with the identity
// modelview.
#pragma once

#include "game/menu_item.h"

// The projection's half extents at distance 1 (the scene projection sets
// them; 1 x 0.75 until it runs).
struct UiViewExtents {
    float w, h;
};
void ui_set_view_extents(float w, float h);
UiViewExtents ui_view_extents();

// With layout only set, the drawings store their rects and pens but call no
// GL: the layout of a frame is worked out without a context (tests).
void ui_set_layout_only(int on);
int ui_layout_only();

// Pushes the GL matrix and sets up menu space of units units per height
// moved by (x, y) units (see ui_menu_space); returns the pen and the scale.
// The views turn depth testing, culling and lighting off until ui_end_view.
void ui_begin_menu_view(float units, float x, float y, UiPen &pen, UiScale &scale);
// Pushes the GL matrix: the window's height holds lines units, origin one
// unit below the top left corner.
void ui_begin_overlay(float lines);
void ui_end_view();
// glTranslatef(dx, dy, 0) and the pen moved with it.
void ui_translate(UiPen &pen, UiScale scale, float dx, float dy);

// A blended (source alpha, one minus source alpha) untextured quad at z 0;
// blending is off afterwards.
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void ui_fill_rect_colour(UiColour c, float x0, float y0, float x1, float y1);
// Four strips of the given border around the rectangle.
void ui_frame_rect(UiColour c, float x0, float y0, float x1, float y1, float border);

// The basic box: a B border drawn over the box (so it looks darker) around a
// box of max(width, text width), the text shifted right by (box - text) x
// alignment (0 left, 0.5 centred, 1 right).
void ui_text_box(const char *text, UiColour text_colour, UiColour box_colour, float width,
                 float alignment);

void ui_draw_label(MenuButton &button, UiPen pen, UiScale scale, float width, float alignment,
                   UiColour text_colour, UiColour box_colour);
void ui_draw_button(MenuButton &button, int selected, UiPen pen, UiScale scale, float width,
                    float alignment);
// row picks the even or odd shading; selection overrides it.
void ui_draw_list_entry(MenuButton &entry, int selected, UiPen pen, UiScale scale, float width,
                        float alignment, int row);
void ui_draw_choice(MenuChoice &choice, int selected, UiPen pen, UiScale scale, float width,
                    float alignment, float split);
void ui_draw_number(MenuNumber &number, int selected, UiPen pen, UiScale scale, float width,
                    float alignment, float split);
void ui_draw_text(MenuText &text, int selected, UiPen pen, UiScale scale, float width,
                  float alignment, float split);
void menu_draw_binding_row(MenuBinding &binding, int selected, UiPen pen, UiScale scale,
                           float width, float alignment, float split);

// The value text of a binding row: "<<PRESS A KEY>>" while it is captured,
// else the key name, the axis name with " (Positive)" or " (Negative)", or
// "None".
void menu_binding_text(const MenuBinding &binding, char *out, int size);
