// Menu item records: every menu, setting and editor-panel item. The same
// records hold the player's settings, which the settings file saves. Here are
// the records, their setters, the menu coordinate space, and how each kind
// answers keys and the mouse; the drawing is in game/ui_view.h.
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

// ---- Widget constants and colours -------------------------------------------

constexpr float kUiBorder = 0.125f;    // B, menu units
constexpr float kUiTitleWidth = 15.0f; // the title box
constexpr int kUiSnapPixels = 15;      // a slider click this far outside the bar still counts
constexpr int kUiDragCode = 16;        // a mouse movement with the left button held
constexpr int kUiSpaceCode = 32;

struct UiColour {
    float r, g, b, a;
};
struct UiColourPair {
    UiColour box, text;
};
constexpr UiColourPair kUiLabelColours = {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
constexpr UiColourPair kUiNormalColours = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
constexpr UiColourPair kUiSelectedColours = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
constexpr UiColourPair kUiEvenRowColours = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
constexpr UiColourPair kUiOddRowColours = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
constexpr UiColourPair kUiStartColours = {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
constexpr UiColourPair kUiStartSelectedColours = {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}};
constexpr UiColourPair kUiPositiveColours = {{0, 1, 0, 0.5f}, {0.9f, 0.9f, 0.9f, 1}};
constexpr UiColourPair kUiNegativeColours = {{1, 0, 0, 0.5f}, {0, 0, 0, 1}};

// ---- Menu space ---------------------------------------------------------------

// A layout position in menu units from the window's top left corner (y up,
// so rows below the top are negative) and the pixels per unit (x, and y
// negated).
struct UiPen {
    float x, y;
};
struct UiScale {
    float x, y;
};

// Menu space of units units per height moved by (x, y) units: the largest
// 4:3 area centred in a window of pw x ph pixels whose view plane at
// distance 1 spans half extents w x h. gl_x, gl_y and gl_unit place the
// area's top left corner (plus x, y) and one unit on the view plane.
struct UiMenuSpace {
    UiPen pen;
    UiScale scale;
    float gl_x, gl_y, gl_unit;
};
UiMenuSpace ui_menu_space(float units, float x, float y, float w, float h, int pw, int ph);

// The window rect of an item drawn at pen with the given width, one unit high.
MenuRect ui_rect_at(UiPen pen, UiScale scale, float width);

// ---- Keys and the mouse ---------------------------------------------------------

// The fixed menu keys the widgets answer ("left", "right", "enter", "keypad
// enter" and the left mouse button) and the mouse position; start-up and the
// frame loop keep them (game/loop.h).
int ui_mouse_in_rect(const MenuRect &rect);

// 1 for "enter", "keypad enter" and the space character, and for the left
// mouse button when the mouse is strictly inside the rect.
int ui_item_activated(const MenuRect &rect, int key);

// The next option on "enter", "keypad enter", space, "right" or a left click
// inside the rect, the previous on "left", wrapping. A choice without options
// ignores keys; an index outside its options steps to option 0.
void ui_choice_key(MenuChoice &choice, int key);

// "left" / "right" step the value; a left click or drag inside the rect
// within 15 pixels of the bar sets it from the mouse position (nothing when
// the bar has no width or the step is not positive). The result is clamped
// to the limits in single precision.
void ui_number_key(MenuNumber &number, int key);

// Cursor keys, backspace (8), delete (127) and the printable characters 32
// to 126 (insert or overwrite, never beyond max_length). The cursor is
// clamped to the text before every key; other codes are ignored.
void ui_text_key(MenuText &item, int key);

// The fraction of the slider filled, 0..1 (0 when the limits hold no range).
float ui_number_fraction(const MenuNumber &number);

// "%.2f" of value into out (always terminated).
void ui_number_text(double value, char *out, int size);

// 1 for the characters a text field takes: 32 to 126, the font's glyphs.
int ui_text_is_printable(int code);

// A screen's items in selection order: a null-terminated list of rects.
using MenuPage = MenuRect *const *;

// Index of the first rect of the page that holds the mouse, -1 for none (or
// a null page).
int ui_item_under_mouse(MenuPage page);
// The number of rects of a page.
int ui_page_length(MenuPage page);
