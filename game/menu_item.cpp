#include "game/menu_item.h"

#include "core/text_scan.h"

#include <algorithm>
#include <cstring>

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
    if (!item.text || item.max_length < 0) return 1;
    const size_t max = static_cast<size_t>(item.max_length);
    const size_t n = text ? strnlen(text, max) : 0;
    if (n) std::memcpy(item.text, text, n);
    std::memset(item.text + n, 0, max + 1 - n);
    return 1;
}
