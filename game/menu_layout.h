// What the menu screens' files share: the screen's measures in menu units,
// the fixed menu keys, the selection rule and a pen that places items at
// absolute places of a screen. For the menu screens' own files only.
#pragma once

#include "game/loop.h"
#include "game/menu_item.h"
#include "game/menu_state.h"
#include "game/ui_view.h"

#include <algorithm>

namespace menu_layout {

// Layout of the screens, in menu units of a 32-unit screen height.
constexpr float kScreenUnits = 32;
constexpr float kScreenOriginY = -1.125f;
constexpr float kRowStep = 1 + 3 * kUiBorder; // 1.375
constexpr float kButtonWidth = 15;
constexpr float kFullWidth = 41.99667f;
constexpr float kHalfWidth = 20.333334f;
constexpr float kSecondColumn = 21.993334f;

inline MenuButton button(const char *label) { return MenuButton{label, kMenuRectHidden}; }

inline bool key_is(int code, MenuKey which) {
    const int k = main_run().menu_keys[which];
    return k != 0 && code == k;
}

// The keys that open what is selected: "enter", "keypad enter", the space
// and the left mouse button.
inline bool key_opens(int code) {
    return key_is(code, kKeyEnter) || key_is(code, kKeyKeypadEnter) || code == kUiSpaceCode ||
           key_is(code, kKeyCursorLeft);
}

// "up" / "down": -1, +1 or 0.
inline int selection_step(int code) {
    if (key_is(code, kKeyDown)) return 1;
    if (key_is(code, kKeyUp)) return -1;
    return 0;
}

// The common rule: move by the step and clamp to the screen's items 0..last.
inline int move_selection(int code, int last) {
    MenuState &m = menu_state();
    const int step = selection_step(code);
    if (step) m.selected = std::clamp(m.selected + step, 0, last);
    return step;
}

inline bool is_selected(int item) { return menu_state().selected == item; }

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

// The screen's title in row 0.
inline void draw_title(Layout &l, const char *title) {
    static MenuButton box = button("");
    l.row(0, 0);
    box.label = title;
    ui_draw_label(box, l.pen, l.scale, kUiTitleWidth, 0, kUiLabelColours.text, kUiLabelColours.box);
}

} // namespace menu_layout
