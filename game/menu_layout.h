// The layout the menu screens share: menu space of 32 units per height with
// its origin at (0, -1.125), rows 1.375 apart, the widths of buttons and
// columns, and a pen that moves the GL origin to places of the view.
#pragma once

#include "game/menu_item.h"
#include "game/ui_view.h"

constexpr float kScreenUnits = 32;
constexpr float kScreenOriginY = -1.125f;
constexpr float kRowStep = 1 + 3 * kUiBorder; // 1.375
constexpr float kButtonWidth = 15;
constexpr float kFullWidth = 41.99667f;
constexpr float kHalfWidth = 20.333334f;
constexpr float kSecondColumn = 21.993334f;
// The lists (Prev Page, 20 entries, Next Page) are taller than the screen's
// rows allow under a title, so they sit in a menu space of their own, with
// the rows scaled to fit.
constexpr float kListUnits = 36;
constexpr float kListFirstRow = -4.5f;

// A pen that moves the GL origin to absolute places of the view.
struct Layout {
    UiPen origin, pen;
    UiScale scale;
    void at(float x, float y) { ui_translate(pen, scale, origin.x + x - pen.x, origin.y + y - pen.y); }
    void row(float x, int row) { at(x, -kRowStep * float(row)); }
};

inline Layout begin_view(float units, float x, float y) {
    Layout l{};
    ui_begin_menu_view(units, x, y, l.pen, l.scale);
    l.origin = l.pen;
    return l;
}

inline Layout begin_screen() { return begin_view(kScreenUnits, 0, kScreenOriginY); }

// The list views sit below two rows of the screen.
inline Layout begin_list_view() {
    return begin_view(kListUnits, 0, kScreenOriginY * kListUnits / kScreenUnits);
}
