// Menu item records: every menu, setting and editor-panel item. The same
// records hold the player's settings, which the settings file saves. Drawing
// and key handling live with the menus; here are the records and the setters
// that hold their values.
#pragma once

struct VelkAxis; // an open input-device axis (platform layer)

// Window rectangle of an item when last drawn, pixels, origin top left, y
// down. All -1 when hidden: a hidden item can never be hit.
struct MenuRect {
    int x0, y0, x1, y1;
};

struct MenuButton {
    const char *label; // list entries put their text here; null = empty entry
    MenuRect rect;
};

struct MenuChoice {
    const char *label;
    const char *const *options; // option texts; filled at run time for tracks, skins, modes
    int count;
    int index; // current option, 0..count-1
    MenuRect rect;
};

struct MenuNumber {
    const char *label;
    double value, step, minimum, maximum;
    MenuRect rect;
    int bar_x0, bar_x1; // slider bar in window pixels, stored when drawn
};

struct MenuText {
    const char *label;
    int max_length;
    char *text; // storage of max_length + 1 chars, always terminated
    int cursor;
    int insert; // 1 insert, 0 overwrite
    MenuRect rect;
};

struct MenuBinding {
    const char *label;
    const char *key_name;  // interned, or null
    int key_code;          // event code, resolved at start-up; 0 = none
    const char *axis_name; // interned, or null
    VelkAxis *axis;        // opened at start-up; null = none
    float lo, hi;          // axis range: input = clamp((axis/32768 - lo) / (hi - lo), 0, 1)
    MenuRect rect;
};

constexpr MenuRect kMenuRectHidden = {-1, -1, -1, -1};

// All four values -1.
void ui_rect_clear(MenuRect &rect);

// Selects the first option whose text equals text exactly: 1, or 0 with the
// choice unchanged (also for a null text).
int ui_choice_set_by_text(MenuChoice &choice, const char *text);

// The current option's text, or null when the index is outside the options.
const char *ui_choice_text(const MenuChoice &choice);

// Value from a "%f" text (single precision) clamped to [minimum, maximum]:
// 1, or 0 with the value unchanged when it does not parse (non-finite values
// never parse).
int ui_number_set_from_string(MenuNumber &number, const char *text);

// Copies at most max_length characters and terminates; the cursor is kept.
// A null text empties the field. Returns 1.
int ui_text_set(MenuText &item, const char *text);
