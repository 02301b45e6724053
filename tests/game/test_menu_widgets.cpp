// Menu widgets headless: choices, numbers and text fields answering keys and
// the mouse, picking, and the menu space of different windows.
#include "game/loop.h"
#include "game/menu_item.h"
#include "platform/velk_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

int code_of(const char *name) {
    int code = 0;
    EXPECT_EQ(velk_code_from_name(nullptr, &code, name), 1) << name;
    return code;
}

class Widgets : public testing::Test {
  protected:
    int left = 0, right = 0, enter = 0, click = 0;
    void SetUp() override {
        loop_reset();
        for (int i = 0; i < kMenuKeyCount; ++i)
            if (i != kKeyCursorLeft && i != kKeyCursorRight)
                main_run().menu_keys[i] = code_of(kMenuKeyNames[i]);
        // The mouse buttons' names come with the window's mouse.
        main_run().menu_keys[kKeyCursorLeft] = VELK_CODE_MOUSE_LEFT;
        left = main_run().menu_keys[kKeyLeft];
        right = main_run().menu_keys[kKeyRight];
        enter = main_run().menu_keys[kKeyEnter];
        click = main_run().menu_keys[kKeyCursorLeft];
    }
    void TearDown() override { loop_reset(); }
    void mouse(int x, int y) {
        loop_mouse_position()[0] = x;
        loop_mouse_position()[1] = y;
    }
};

TEST_F(Widgets, ChoicesStepWrapAndIgnoreWhatTheyCannotShow) {
    static const char *const kNoYes[] = {"No", "Yes"};
    MenuChoice c{"Record Demo", kNoYes, 2, 0, {10, 10, 100, 30}};
    std::string seen;
    for (int key : {right, right, left, left, enter, kUiSpaceCode}) {
        ui_choice_key(c, key);
        seen += ui_choice_text(c);
        seen += ' ';
    }
    EXPECT_EQ(seen, "Yes No Yes No Yes No ");

    // A click steps it only inside the rect; other keys do nothing.
    mouse(5, 20);
    ui_choice_key(c, click);
    EXPECT_EQ(c.index, 0);
    mouse(50, 20);
    ui_choice_key(c, click);
    EXPECT_EQ(c.index, 1);
    ui_choice_key(c, code_of("a"));
    EXPECT_EQ(c.index, 1);

    // No options: nothing moves (the track list before start-up fills it).
    MenuChoice empty{"Track", nullptr, 0, 0, kMenuRectHidden};
    ui_choice_key(empty, left);
    ui_choice_key(empty, right);
    EXPECT_EQ(empty.index, 0);
    // A stale index beyond a rebuilt list shows nothing and starts over.
    c.index = 7;
    EXPECT_EQ(ui_choice_text(c), nullptr);
    ui_choice_key(c, left);
    EXPECT_EQ(c.index, 0);
}

TEST_F(Widgets, NumbersStepClampAndFollowTheMouse) {
    MenuNumber n{"Laps", 5, 1, 0, 50, {0, 0, 400, 20}, 100, 300};
    ui_number_key(n, left);
    EXPECT_EQ(n.value, 4);
    n.value = 50;
    ui_number_key(n, right);
    EXPECT_EQ(n.value, 50); // clamped
    MenuNumber fine{"Direct Steering", 0.9, 0.125, 0, 1, {}, 0, 0};
    ui_number_key(fine, right);
    EXPECT_EQ(fine.value, 1.0);

    // A 0..100 bar from x 100 to 300: the middle is 50, 10 px before the
    // bar the minimum, 20 px before it nothing.
    MenuNumber bar{"Volume", 30, 1, 0, 100, {0, 0, 400, 20}, 100, 300};
    struct Case {
        int x, y, key;
        double expect;
    };
    const Case cases[] = {
        {200, 10, click, 50},       {90, 10, click, 0},       {80, 10, click, 0},
        {300, 10, kUiDragCode, 100}, {315, 10, click, 100},    {250, 20, click, 100},
        {250, 10, code_of("a"), 100}, {150, 10, kUiDragCode, 25},
    };
    for (const Case &c : cases) {
        mouse(c.x, c.y);
        ui_number_key(bar, c.key);
        EXPECT_EQ(bar.value, c.expect) << c.x << "," << c.y;
    }
    bar.value = 30;
    mouse(80, 10);
    ui_number_key(bar, click);
    EXPECT_EQ(bar.value, 30); // 20 px before the bar: unchanged

    // A bar without width (a tiny window) or a step of 0 changes nothing.
    MenuNumber flat{"Volume", 30, 1, 0, 100, {0, 0, 400, 20}, 100, 100};
    mouse(100, 10);
    ui_number_key(flat, click);
    EXPECT_EQ(flat.value, 30);
    flat.bar_x1 = 300;
    flat.step = 0;
    ui_number_key(flat, click);
    EXPECT_EQ(flat.value, 30);
    // No range fills nothing; the value text has room for any value.
    MenuNumber point{"x", 3, 1, 3, 3, {}, 0, 0};
    EXPECT_EQ(ui_number_fraction(point), 0.0f);
    char text[8];
    ui_number_text(1e300, text, sizeof text);
    EXPECT_EQ(std::strlen(text), 7u);
}

TEST_F(Widgets, TextFieldsEditWithinTheirLength) {
    char buf[4] = "";
    MenuText number{"Number", 3, buf, 0, 0, kMenuRectHidden};
    ui_text_set(number, "999");
    number.cursor = 3;
    ui_text_key(number, '1'); // overwrite at the end of a full field
    EXPECT_STREQ(buf, "999");
    EXPECT_EQ(number.cursor, 3);
    number.cursor = 1;
    ui_text_key(number, '4');
    EXPECT_STREQ(buf, "949");

    char line[8] = "";
    MenuText t{"> ", 7, line, 0, 1, kMenuRectHidden};
    for (int c : {'a', 'b', 'c'}) ui_text_key(t, c);
    ui_text_key(t, left);
    ui_text_key(t, 'X'); // insert before the last character
    EXPECT_STREQ(line, "abXc");
    ui_text_key(t, 127); // delete at the cursor
    EXPECT_STREQ(line, "abX");
    ui_text_key(t, 127); // delete at the end: nothing, still terminated
    EXPECT_STREQ(line, "abX");
    t.cursor = 0;
    ui_text_key(t, 8); // backspace at 0
    EXPECT_STREQ(line, "abX");
    // Control codes, bytes 128..255 and keys without a character: ignored.
    for (int c : {1, 16, 27, 128, 200, 255, code_of("a")}) ui_text_key(t, c);
    EXPECT_STREQ(line, "abX");
    EXPECT_EQ(t.cursor, 0);
    // Insert at the limit pushes the last character off.
    ui_text_set(t, "1234567");
    t.cursor = 0;
    ui_text_key(t, 'z');
    EXPECT_STREQ(line, "z123456");
    // A cursor left beyond a shorter text is brought back first.
    t.cursor = 6;
    ui_text_set(t, "ab");
    ui_text_key(t, 8);
    EXPECT_STREQ(line, "a");
    t.cursor = 9;
    ui_text_key(t, 'c');
    EXPECT_STREQ(line, "ac");
    EXPECT_EQ(t.cursor, 2);
}

TEST_F(Widgets, PickingIsStrictlyInsideAndNeverHidden) {
    MenuRect a{10, 10, 50, 30}, b{40, 10, 90, 30}, hidden = kMenuRectHidden;
    MenuRect *page[] = {&hidden, &a, &b, nullptr};
    struct Case {
        int x, y, item;
    };
    for (const Case &c : {Case{20, 20, 1}, Case{45, 20, 1}, Case{60, 20, 2}, Case{10, 20, -1},
                          Case{50, 20, 2}, Case{20, 30, -1}, Case{-1, -1, -1}, Case{0, 0, -1}}) {
        mouse(c.x, c.y);
        EXPECT_EQ(ui_item_under_mouse(page), c.item) << c.x << "," << c.y;
    }
    EXPECT_EQ(ui_item_under_mouse(nullptr), -1);
    EXPECT_EQ(ui_page_length(page), 3);
    // Activation: enter and space anywhere, a click only inside.
    mouse(20, 20);
    EXPECT_EQ(ui_item_activated(a, enter), 1);
    EXPECT_EQ(ui_item_activated(a, kUiSpaceCode), 1);
    EXPECT_EQ(ui_item_activated(a, click), 1);
    EXPECT_EQ(ui_item_activated(b, click), 0);
    EXPECT_EQ(ui_item_activated(a, right), 0);
}

// The 4:3 area in windows of different shapes: a 15-unit button at the
// origin of 32-unit menu space lies inside it, with the area's margins.
TEST_F(Widgets, MenuSpaceKeepsFourByThreeCentred) {
    struct Case {
        int pw, ph;
        float ppu; // pixels per unit
        int x0, top;
    };
    const Case cases[] = {
        {800, 600, 18.75f, 0, 0},    // 4:3
        {1280, 720, 22.5f, 160, 0},  // wide: margins left and right
        {600, 800, 14.0625f, 0, 175}, // tall: margins above and below
        {1, 1, 0.0234375f, 0, 0},
    };
    for (const Case &c : cases) {
        const float w = 1, h = float(c.ph) / float(c.pw);
        const UiMenuSpace m = ui_menu_space(32, 0, -1.125f, w, h, c.pw, c.ph);
        EXPECT_FLOAT_EQ(m.scale.x, c.ppu) << c.pw << "x" << c.ph;
        EXPECT_FLOAT_EQ(m.scale.y, -c.ppu);
        const MenuRect r = ui_rect_at(m.pen, m.scale, 15);
        EXPECT_EQ(r.x0, c.x0) << c.pw << "x" << c.ph;
        // The row's top B below the area's top, its lower edge 1.125 units.
        EXPECT_EQ(r.y0, int(float(c.top) + 0.125f * c.ppu)) << c.pw << "x" << c.ph;
        EXPECT_EQ(r.x1, int(float(c.x0) + 15 * c.ppu));
        EXPECT_EQ(r.y1, int(float(c.top) + 1.125f * c.ppu));
        // The GL side: the area's height holds 32 units.
        EXPECT_NEAR(m.gl_unit * 32, 2 * std::min(h, w * 0.75f), 1e-6);
    }
}

} // namespace
