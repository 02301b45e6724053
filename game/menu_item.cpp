/*
 * Changes menu item records from text, key codes and the mouse, and lays them out in window
 * pixels. ui_menu_space turns a window size into a pen and scale, and ui_rect_at turns those into
 * the pixel rects that the mouse tests read. A rect must therefore be current before a click is
 * handled, and a slider also needs its bar ends. Key codes and the mouse position come from the
 * shared run state in game/loop.h. The key handlers write straight into the record they are given.
 */
#include "game/menu_item.h"

#include "core/text_scan.h"
#include "game/loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

void ui_rect_clear(MenuRect &rect) {
    rect = kMenuRectHidden;
}

int ui_choice_set_by_text(MenuChoice &choice, const char *text) {
    if (!text || !choice.options) return 0;
    for (int i = 0; i < choice.count; ++i) {
        if (choice.options[i] && std::strcmp(choice.options[i], text) == 0) {
            choice.index = i;
            return 1;
        }
    }
    return 0;
}

const char *ui_choice_text(const MenuChoice &choice) {
    if (!choice.options || choice.index < 0 || choice.index >= choice.count) return nullptr;
    return choice.options[choice.index];
}

int ui_number_set_from_string(MenuNumber &number, const char *text) {
    float f = 0;
    if (!text_scan_float(text, &f)) return 0;
    const float lo = static_cast<float>(number.minimum);
    const float hi = static_cast<float>(number.maximum);
    number.value = std::clamp(f, lo, hi);
    return 1;
}

int ui_text_set(MenuText &item, const char *text) {
    // An item without storage also returns 1, so the result does not tell whether text was stored.
    if (!item.text || item.max_length < 0) return 1;
    const size_t max = static_cast<size_t>(item.max_length);
    const size_t n = text ? strnlen(text, max) : 0;
    if (n) std::memcpy(item.text, text, n);
    // Zeroes the whole tail, terminator included: with max_length 5 and "ab", bytes 2 to 5 are
    // cleared.
    std::memset(item.text + n, 0, max + 1 - n);
    return 1;
}

// ---- Menu space ---------------------------------------------------------------

UiMenuSpace ui_menu_space(float units, float x, float y, float w, float h, int pw, int ph) {
    UiMenuSpace m{};
    float ppu, left_px = 0, top_px = 0; // pixels per unit, the area's margins
    // Testing h first keeps a zero height out of the division.
    if (h > 0 && w / h > 4.0f / 3.0f) {
        // Limited by the height: margins left and right.
        ppu = float(ph) / units;
        // A 1920 x 1080 window with 30 units gives 36 pixels per unit and a left margin of (1920 -
        // 1440) / 2 = 240 pixels.
        left_px = (float(pw) - float(ph) * 4.0f / 3.0f) / 2;
        m.gl_unit = 2 * h / units;
        m.gl_x = -h * 4.0f / 3.0f;
        m.gl_y = h;
    } else {
        ppu = 0.75f * float(pw) / units;
        top_px = (float(ph) - float(pw) * 0.75f) / 2;
        m.gl_unit = 2 * w * 0.75f / units;
        m.gl_x = -w;
        m.gl_y = w * 0.75f;
    }
    m.gl_x += x * m.gl_unit;
    m.gl_y += y * m.gl_unit;
    // The margins become units here, so that pen times scale gives window pixels again. A window
    // without size has ppu 0 and skips the division.
    m.pen = UiPen{ppu > 0 ? left_px / ppu + x : x, ppu > 0 ? -top_px / ppu + y : y};
    m.scale = UiScale{ppu, -ppu};
    return m;
}

// The y scale is negative, so pen.y + 1 is the upper edge: pen.y -2 at 36 pixels per unit gives y0
// = 36 and y1 = 72.
MenuRect ui_rect_at(UiPen pen, UiScale scale, float width) {
    return MenuRect{int(pen.x * scale.x), int((pen.y + 1) * scale.y), int((pen.x + width) * scale.x),
                    int(pen.y * scale.y)};
}

// ---- Keys and the mouse ---------------------------------------------------------

namespace {

bool is_key(int key, MenuKey which) {
    // Code 0 marks a key without a code and must not match a key value of 0.
    const int code = main_run().menu_keys[which];
    return code != 0 && key == code;
}

bool is_enter(int key) {
    return is_key(key, kKeyEnter) || is_key(key, kKeyKeypadEnter) || key == kUiSpaceCode;
}

} // namespace

int ui_mouse_in_rect(const MenuRect &r) {
    const int *m = loop_mouse_position();
    return r.x0 < m[0] && m[0] < r.x1 && r.y0 < m[1] && m[1] < r.y1;
}

int ui_item_activated(const MenuRect &rect, int key) {
    // The enter keys ignore the rect, so the caller must pass them only for the selected item.
    if (is_enter(key)) return 1;
    return is_key(key, kKeyCursorLeft) && ui_mouse_in_rect(rect);
}

void ui_choice_key(MenuChoice &c, int key) {
    if (c.count < 1) return;
    int step = 0;
    if (is_enter(key) || is_key(key, kKeyRight) ||
        (is_key(key, kKeyCursorLeft) && ui_mouse_in_rect(c.rect)))
        step = 1;
    else if (is_key(key, kKeyLeft))
        step = -1;
    if (!step) return;
    if (c.index < 0 || c.index >= c.count) {
        c.index = 0; // a stale index (the options were rebuilt) starts over
        return;
    }
    // Adding count keeps the left operand of % from going negative: index 0 of 3 with step -1
    // gives 2.
    c.index = (c.index + step + c.count) % c.count;
}

void ui_number_key(MenuNumber &n, int key) {
    double v;
    if (is_key(key, kKeyLeft)) {
        v = n.value - n.step;
    } else if (is_key(key, kKeyRight)) {
        v = n.value + n.step;
    } else if (is_key(key, kKeyCursorLeft) || key == kUiDragCode) {
        const int mx = loop_mouse_position()[0];
        if (!ui_mouse_in_rect(n.rect)) return;
        // Positions just past the bar give a fraction below 0 or above 1, which the clamp at the
        // end turns into the limit.
        if (mx < n.bar_x0 - kUiSnapPixels || mx > n.bar_x1 + kUiSnapPixels) return;
        const int width = n.bar_x1 - n.bar_x0;
        if (width <= 0 || !(n.step > 0)) return; // no bar, or no step to snap to
        const double f = double(mx - n.bar_x0) / width;
        // Rounds to the nearest whole step counted from the minimum: for 0 to 1 in steps of 0.25,
        // 40 pixels along a 100-pixel bar gives 0.5.
        v = n.minimum + n.step * std::floor(f * (n.maximum - n.minimum) / n.step + 0.5);
    } else {
        return;
    }
    const float lo = float(n.minimum), hi = float(n.maximum);
    float fv = float(v);
    // Without this test a NaN would come out of the clamp as the lower limit.
    if (!std::isfinite(fv)) return;
    n.value = std::max(lo, std::min(fv, hi));
}

int ui_text_is_printable(int code) { return code >= 32 && code <= 126; }

void ui_text_key(MenuText &t, int key) {
    if (!t.text || t.max_length < 0) return;
    const int len = int(strnlen(t.text, size_t(t.max_length)));
    // ui_text_set keeps the cursor, so it may lie past the end of a shorter text.
    t.cursor = std::clamp(t.cursor, 0, len);
    if (is_key(key, kKeyLeft)) {
        t.cursor = std::max(t.cursor - 1, 0);
        return;
    }
    if (is_key(key, kKeyRight)) {
        t.cursor = std::min(t.cursor + 1, len);
        return;
    }
    std::string s(t.text, size_t(len));
    if (key == 8) {
        if (t.cursor == 0) return;
        --t.cursor;
        s.erase(size_t(t.cursor), 1);
    } else if (key == 127) {
        if (t.cursor >= len) return; // nothing after the cursor
        s.erase(size_t(t.cursor), 1);
    } else if (ui_text_is_printable(key)) {
        if (t.cursor >= t.max_length) return;
        const char c = char(key);
        if (t.insert) {
            s.insert(size_t(t.cursor), 1, c);
            // Inserting into a full field drops the last character: "abcd" with max_length 4 and
            // "x" typed at 1 becomes "axbc".
            if (s.size() > size_t(t.max_length)) s.resize(size_t(t.max_length));
        } else if (t.cursor < len) {
            s[size_t(t.cursor)] = c;
        } else {
            s.push_back(c);
        }
        ++t.cursor;
    } else {
        return;
    }
    ui_text_set(t, s.c_str());
}

float ui_number_fraction(const MenuNumber &n) {
    // Equal limits would divide by zero below.
    if (!(n.maximum > n.minimum)) return 0;
    const double f = (n.value - n.minimum) / (n.maximum - n.minimum);
    return float(std::clamp(f, 0.0, 1.0));
}

void ui_number_text(double value, char *out, int size) {
    if (size <= 0) return;
    std::snprintf(out, size_t(size), "%.2f", value);
}

int ui_item_under_mouse(MenuPage page) {
    if (!page) return -1;
    for (int i = 0; page[i]; ++i)
        if (ui_mouse_in_rect(*page[i])) return i;
    return -1;
}

int ui_page_length(MenuPage page) {
    int n = 0;
    while (page && page[n]) ++n;
    return n;
}
