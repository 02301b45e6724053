// The window's events and names on SDL's dummy video driver, the event
// queue, input devices on virtual joysticks, and the display-mode rules.
#include "game/config.h"
#include "platform/host/host_keys.h"
#include "platform/velk_device.h"
#include "platform/velk_input.h"
#include "platform/velk_log.h"
#include "platform/velk_message_box.h"
#include "platform/velk_options.h"
#include "platform/velk_time.h"
#include "platform/velk_window.h"
#include "platform/velk_window_record.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The widening to 64 bits comes before the multiplication, because a 32-bit product would overflow
// once the clock passed 2147 seconds. One number per stamp lets the tests compare times directly.
int64_t now_us() {
    int s = 0, us = 0;
    velk_time(&s, &us);
    return int64_t{s} * 1000000 + us;
}

// The window is not opened in SetUp but by each test calling open(), so a test can first attach
// virtual joysticks. TearDown closes the window and drops the aliases a test added, so they cannot
// leak into the next one.
class DummyWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // SDL drops joystick input while the application has no keyboard focus unless this is set,
        // and it must be set before the joystick subsystem starts.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        unsetenv("VELK_OPTIONS");
        velk_options_reset();
        velk_window_reset_for_tests();
    }
    void TearDown() override {
        velk_window_close(window);
        velk_aliases_reset_for_tests();
    }
    void open() {
        window = velk_window_open("test", 320, 240, 16);
        ASSERT_NE(window, nullptr);
    }
    // Pops everything that is queued, with stamps in microseconds.
    std::vector<std::array<int64_t, 3>> drain() {
        std::vector<std::array<int64_t, 3>> out;
        int code = 0, pressed = 0, s = 0, us = 0;
        while (velk_event_get_timed(window, &code, &pressed, &s, &us))
            out.push_back({code, pressed, int64_t{s} * 1000000 + us});
        return out;
    }
    VelkWindow *window = nullptr;
};

// The display is read at most once per clock millisecond: wait for the next.
void pump_fresh(VelkWindow *window) {
    SDL_Delay(2);
    velk_pump_messages(window);
}

// Fields left at zero include the time stamp and the window id. SDL_PushEvent writes the stamp
// itself, so the stamp tests measure the moment of the push.
SDL_Event key_event(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0,
                    Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text_event(const char *text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The copy stops one byte short of the array, and the zeroed event supplies the terminator
    // even for text that fills it.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

SDL_Event button_event(Uint32 type, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

} // namespace

TEST(KeyNames, EveryTranslatedKeyRoundTripsThroughItsName) {
    std::set<int> seen;
    for (const HostKeyRow &row : host_key_rows()) {
        EXPECT_TRUE(seen.insert(row.sdl_scancode).second) << "scancode twice: " << row.sdl_scancode;
        EXPECT_EQ(host_scancode_to_key(row.sdl_scancode), row.scan);
        // Scan 0 is what host_scancode_to_key answers for "no key", so no row may use it. The
        // upper bound 0x1ff is also the largest number the "0x" names accept.
        ASSERT_GT(row.scan, 0);
        ASSERT_LE(row.scan, 0x1ff);
        const int code = VELK_CODE_KEY + row.scan;
        const char *name = velk_code_name(nullptr, code);
        ASSERT_NE(name, nullptr) << row.scan;
        int back = 0;
        ASSERT_EQ(velk_code_from_name(nullptr, &back, name), 1) << name;
        EXPECT_EQ(back, code) << name;
    }
    // Unknown, negative and one-past-the-end scancodes must all give 0 rather than index outside a
    // table.
    EXPECT_EQ(host_scancode_to_key(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(host_scancode_to_key(-1), 0);
    EXPECT_EQ(host_scancode_to_key(SDL_NUM_SCANCODES), 0);
}

// Several rows may share a code, so the two directions differ: each row's name leads to its code,
// but the code leads back only to the name in the first such row.
TEST(KeyNames, EveryTableRowByExactLowerCaseAndUnderscoreName) {
    for (size_t i = 0; i < velk_key_table.size(); ++i) {
        const VelkKeyName &row = velk_key_table[i];
        // A scan code's name is its first row's ("Space" before " ").
        int first = -1;
        // The search cannot fail, since row i matches itself at the latest. That is why the result
        // can be used as an index below without a check.
        for (size_t k = 0; k < velk_key_table.size() && first < 0; ++k) {
            if (velk_key_table[k].code == row.code) first = static_cast<int>(k);
        }
        std::string lower = row.name, underscore = row.name;
        // The cast through unsigned char matters because tolower is undefined for negative values,
        // which a plain char can hold.
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char &c : underscore)
            c = c == ' ' ? '_' : c;
        for (const std::string &name : {std::string(row.name), lower, underscore}) {
            int code = 0;
            ASSERT_EQ(velk_key_code_lookup(&code, name.c_str()), 1) << "'" << name << "'";
            EXPECT_EQ(code, VELK_CODE_KEY + row.code) << "'" << name << "'";
        }
        EXPECT_STREQ(velk_code_name(nullptr, VELK_CODE_KEY + row.code),
                     velk_key_table[static_cast<size_t>(first)].name);
    }
    EXPECT_EQ(velk_key_table.size() - VELK_KEY_TABLE_BASE_ROWS, 21u);
}

TEST(KeyNames, SpecialNamesEdgesAndTheLeanKeys) {
    // The rows cover the edges of the name rules. "0x1ff" gives 0x1000 + 0x1ff = 0x11ff while
    // 0x200 is out of range, and a hexadecimal name needs at least one digit and nothing after its
    // digits. Case is ignored and an underscore equals a blank, but two blanks do not equal one.
    struct Case {
        const char *name;
        int code; // 0: unknown
    } cases[] = {
        {"", 0},
        {"0x1ff", 0x11ff},
        {"0x200", 0},
        {"0x", 0},
        {"0x1fz", 0},
        {"n", 0x1031},
        {"m", 0x1032},
        {"N", 0x1031},
        {"esc", 0x1001},
        {"LEFT CTRL", 0x101d},
        {"left_ctrl", 0x101d},
        {"left  ctrl", 0},
        {"Mouse Left", 0x2000},
        {"mouse left", 0x2000},
        {"close", 0xDEAD},
        {"Right Ctrl", 0x111d},
        {"Pause", 0x1045},
        {"Num Lock", 0x1145},
        {"nonsense", 0},
    };
    for (const Case &c : cases) {
        // The sentinel -7 shows that a failed lookup leaves the caller's code untouched.
        int code = -7;
        EXPECT_EQ(velk_key_code_lookup(&code, c.name), c.code ? 1 : 0) << "'" << c.name << "'";
        EXPECT_EQ(code, c.code ? c.code : -7) << "'" << c.name << "'";
    }
    EXPECT_STREQ(velk_code_name(nullptr, 0x1031), "N");
    EXPECT_STREQ(velk_code_name(nullptr, 0x1032), "M");
    EXPECT_STREQ(velk_code_name(nullptr, 0x1039), "Space");
    // A scan code without a table row is named by its hexadecimal number, which the lookup above
    // accepts again. A plain character code such as 'a' has no name.
    EXPECT_STREQ(velk_code_name(nullptr, 0x11ff), "0x1ff");
    EXPECT_EQ(velk_code_name(nullptr, 'a'), nullptr);
    EXPECT_EQ(velk_intern("abc"), velk_intern(std::string("abc").c_str()));
    // A name that is the beginning of another sorts before it, and the comparison treats case and
    // underscores as the lookup does.
    EXPECT_LT(velk_name_compare("ab", "abc"), 0);
    EXPECT_EQ(velk_name_compare("Left_Ctrl", "left ctrl"), 0);
}

TEST_F(DummyWindow, DefaultBindingAndMenuNamesResolve) {
    open();
    // The reset makes the loop check the default bindings, whatever an earlier test left in the
    // configuration. They must resolve to keyboard codes, so a mouse or joystick code fails the
    // range check.
    config_reset();
    for (const MenuBinding &b : config().bindings) {
        int code = 0;
        EXPECT_EQ(velk_code_from_name(window, &code, b.key_name), 1) << b.key_name;
        EXPECT_GE(code, VELK_CODE_KEY) << b.key_name;
        EXPECT_LE(code, VELK_CODE_KEY_LAST) << b.key_name;
    }
    const char *menu[] = {"up",  "down",  "left",        "right",        "enter",   "keypad enter",
                          "esc", "pause", "cursor-left", "cursor-right", "page up", "page down"};
    for (const char *name : menu) {
        int code = 0;
        EXPECT_EQ(velk_code_from_name(window, &code, name), 1) << name;
    }
    int code = 0;
    velk_code_from_name(window, &code, "cursor-right");
    EXPECT_EQ(code, VELK_CODE_MOUSE_RIGHT);
}

TEST(EventQueue, DropsThe257thAndKeepsOrder) {
    VelkEventQueue q{};
    for (int i = 0; i < 257; ++i)
        velk_queue_push(&q, 0x1000 + i, i % 2, i, 0);
    // The queue holds 256 events and a push onto a full one is lost, so the newest event goes
    // missing and not the oldest. The loop index is stored in the code and the seconds, which
    // exposes a wrong order on the way out.
    EXPECT_EQ(q.count, 256);
    for (int i = 0; i < 256; ++i) {
        int code = 0, pressed = 0, s = 0, us = 0;
        ASSERT_EQ(velk_queue_pop_timed(&q, &code, &pressed, &s, &us), 1);
        EXPECT_EQ(code, 0x1000 + i);
        EXPECT_EQ(pressed, i % 2);
        EXPECT_EQ(s, i);
    }
    int code = 0, pressed = 0;
    EXPECT_EQ(velk_queue_pop(&q, &code, &pressed), 0);
    // Any non-zero pressed is a press.
    velk_queue_push(&q, 5, -3, 0, 0);
    velk_queue_pop(&q, &code, &pressed);
    EXPECT_EQ(pressed, 1);
}

// An event is due when its stamp is not later than the given time, seconds compared before
// microseconds. The head at 10 s 500 us is refused at 10 s 499 us, and it also holds back the
// event of 9 s behind it. Once the head is gone, that event comes out at exactly 9 s 0 us. A
// refused pop changes neither count nor head.
TEST(EventQueue, DuePopLooksAtTheHeadOnly) {
    VelkEventQueue q{};
    velk_queue_push(&q, 1, 1, 10, 500);
    velk_queue_push(&q, 2, 1, 9, 0); // older, but behind the head
    int code = 0, pressed = 0;
    EXPECT_EQ(velk_queue_pop_due(&q, &code, &pressed, 10, 499), 0);
    EXPECT_EQ(q.count, 2);
    EXPECT_EQ(q.head, 0);
    EXPECT_EQ(velk_queue_pop_due(&q, &code, &pressed, 9, 999999), 0);
    EXPECT_EQ(velk_queue_pop_due(&q, &code, &pressed, 10, 500), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(velk_queue_pop_due(&q, &code, &pressed, 9, 0), 1);
    EXPECT_EQ(code, 2);
}

TEST_F(DummyWindow, SdlEventsBecomeCodesInOrderWithTheirStamps) {
    open();
    struct Case {
        SDL_Event event;
        std::vector<std::array<int, 2>> want; // code, pressed
    };
    // Printable keys give their character through the text event, so pressing X alone yields just
    // the key code. Return, Tab, Backspace, Escape, Delete and Ctrl+A add a character on the press
    // but not on the release. A repeat counts as another press. Text is decoded from UTF-8 into
    // single-byte characters: c3 a9 becomes 0xe9, the euro sign U+20AC does not fit and gives
    // nothing, and the invalid byte ff is skipped without losing the "a" after it.
    const Case cases[] = {
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_X, 'x'), {{0x102d, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_X, 'x', 0, 1), {{0x102d, 1}}},
        {text_event("x"), {{'x', 1}}},
        {key_event(SDL_KEYUP, SDL_SCANCODE_X, 'x'), {{0x102d, 0}}},
        {text_event("\xc3\xa9"), {{0xe9, 1}}},
        {text_event("\xe2\x82\xac"), {}},
        {text_event("\xff"
                    "a"),
         {{'a', 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', KMOD_LCTRL), {{0x101e, 1}, {1, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN), {{0x101c, 1}, {13, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), {{0x111c, 1}, {13, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB), {{0x100f, 1}, {9, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), {{0x100e, 1}, {8, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {{0x1001, 1}, {27, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_DELETE, SDLK_DELETE), {{0x1153, 1}, {127, 1}}},
        {key_event(SDL_KEYUP, SDL_SCANCODE_DELETE, SDLK_DELETE), {{0x1153, 0}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN, 0), {}},
        {button_event(SDL_MOUSEBUTTONDOWN, 1), {{0x2000, 1}}},
        {button_event(SDL_MOUSEBUTTONUP, 1), {{0x2000, 0}}},
        {button_event(SDL_MOUSEBUTTONDOWN, 2), {{0x2001, 1}}},
        {button_event(SDL_MOUSEBUTTONDOWN, 3), {{0x2002, 1}}},
    };
    std::vector<std::array<int, 2>> want;
    // The clock is read before the first push and again after the drain, so each stamp has to fall
    // between the two, apart from the rounding allowed below.
    const int64_t before = now_us();
    for (const Case &c : cases) {
        // SDL_PushEvent takes a pointer to a modifiable event and writes the time stamp through
        // it, hence the copy of the constant case.
        SDL_Event e = c.event;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        want.insert(want.end(), c.want.begin(), c.want.end());
    }
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // A window event names its window by id, so the close event needs the real one, unlike the key
    // and button events above with their id of 0.
    close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(velk_window_hwnd(window)));
    SDL_PushEvent(&close);
    want.push_back({VELK_CODE_CLOSE, 1});

    const auto got = drain();
    const int64_t after = now_us();
    // This has to be an ASSERT, because the loop indexes both vectors by the size of the first.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i][0], want[i][0]) << i;
        EXPECT_EQ(got[i][1], want[i][1]) << i;
        EXPECT_GE(got[i][2], before - 3000) << i; // millisecond clocks
        EXPECT_LE(got[i][2], after) << i;
    }
    // Close leaves the window open.
    EXPECT_NE(velk_window_hwnd(window), nullptr);
    EXPECT_NE(SDL_GetWindowFromID(close.window.windowID), nullptr);
}

TEST_F(DummyWindow, AliasesAndButtonNames) {
    open();
    // A built-in alias cannot be redefined, and an added one keeps its first meaning: the second
    // "my-alias" is refused and the name still leads to the left button.
    EXPECT_EQ(velk_alias_add("cursor-x", "elsewhere"), 0);
    EXPECT_STREQ(velk_alias_lookup("cursor-x"), "cursor.axis[0]");
    EXPECT_EQ(velk_alias_add("my-alias", "Mouse Left"), 1);
    EXPECT_EQ(velk_alias_add("my-alias", "Mouse Right"), 0);
    int code = 0;
    ASSERT_EQ(velk_code_from_name(window, &code, "my-alias"), 1);
    EXPECT_EQ(code, VELK_CODE_MOUSE_LEFT);
    ASSERT_EQ(velk_code_from_name(window, &code, "cursor-left"), 1);
    EXPECT_EQ(code, VELK_CODE_MOUSE_LEFT);

    VelkDevice *mouse = nullptr;
    for (VelkDevice *d = velk_device_list(window); d; d = d->next) {
        if (std::strcmp(d->name, "Mouse") == 0) mouse = d;
    }
    ASSERT_NE(mouse, nullptr);
    // With 400 buttons the device itself would allow 256 and 300, so the refusals that follow come
    // from the limit of 256 buttons, numbers 0 to 255, and not from the device's count.
    mouse->button_count = 400; // as a device with many buttons
    code = -1;
    EXPECT_EQ(velk_code_from_name(window, &code, "Mouse button 256"), 0);
    EXPECT_EQ(velk_code_from_name(window, &code, "Mouse.key[256]"), 0);
    EXPECT_EQ(code, -1);
    // A device button's code is the device id with the button number in its low bits.
    EXPECT_EQ(velk_code_name(window, mouse->id | 300), nullptr);
    EXPECT_EQ(velk_button_name(mouse, 300), nullptr);
    // Relative axes give the motion since the last read once.
    VelkAxis *x = velk_axis_open(window, "mouse-x");
    ASSERT_NE(x, nullptr);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // Two motions of 5 arrive before a single pump and add up to 10. The first read takes the sum
    // and the second finds 0.
    motion.motion.xrel = 5;
    SDL_PushEvent(&motion);
    SDL_PushEvent(&motion);
    velk_pump_messages(window);
    EXPECT_EQ(velk_axis_read(x), 10);
    EXPECT_EQ(velk_axis_read(x), 0);
    velk_axis_close(x);
    EXPECT_EQ(mouse->refs, 0);

    // Unlike "cursor-right", which gives the window's own mouse code, "mouse-right" names button 1
    // of the mouse device, counted from 0. Looking it up also leaves the device marked for
    // polling, although no axis holds a reference.
    ASSERT_EQ(velk_code_from_name(window, &code, "mouse-right"), 1);
    EXPECT_EQ(code, mouse->id | 1);
    EXPECT_STREQ(velk_code_name(window, code), "Mouse button 1");
    EXPECT_EQ(mouse->poll, 1);
}

TEST_F(DummyWindow, VirtualJoysticksAxesAndButtons) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    // The numbers are axes, buttons and hats. Both joysticks are attached before open(), so they
    // are already present when the window is made.
    const int a = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 3, 0);
    const int b = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    open();
    SDL_Joystick *ja = SDL_JoystickOpen(a);
    ASSERT_NE(ja, nullptr);

    VelkDevice *j1 = nullptr, *j2 = nullptr;
    for (VelkDevice *d = velk_device_list(window); d; d = d->next) {
        if (std::strcmp(d->name, "Joystick1") == 0) j1 = d;
        if (std::strcmp(d->name, "Joystick2") == 0) j2 = d;
    }
    ASSERT_NE(j1, nullptr);
    ASSERT_NE(j2, nullptr);
    EXPECT_NE(j1->id, j2->id);
    EXPECT_EQ(j1->axis_count, 4);
    EXPECT_EQ(j2->button_count, 2);
    // The cursor leads the device list, yet the axis names below contain joystick axes only: four
    // from the first and two from the second, in device order.
    EXPECT_STREQ(velk_device_list(window)->name, "cursor");
    const char *const *names = velk_axis_names(window);
    std::vector<std::string> listed;
    for (; *names; ++names)
        listed.push_back(*names);
    EXPECT_EQ(listed, (std::vector<std::string>{"Joystick1 axis 0", "Joystick1 axis 1",
                                                "Joystick1 axis 2", "Joystick1 axis 3",
                                                "Joystick2 axis 0", "Joystick2 axis 1"}));

    VelkAxis *dot = velk_axis_open(window, "Joystick1.axis[1]");
    VelkAxis *blank = velk_axis_open(window, "Joystick1 axis 1");
    VelkAxis *alias = velk_axis_open(window, "joystick-a-x");
    ASSERT_NE(dot, nullptr);
    ASSERT_NE(blank, nullptr);
    ASSERT_NE(alias, nullptr);
    // References count opens, not distinct axes: "dot" and "blank" are the same axis 1 in two
    // spellings, and the alias is axis 0.
    EXPECT_EQ(j1->refs, 3);
    // With four axes the highest number is 3. A number past it, a negative one and an unknown
    // device all give null instead of an axis.
    EXPECT_EQ(velk_axis_open(window, "Joystick1 axis 4"), nullptr);
    EXPECT_EQ(velk_axis_open(window, "Joystick1 axis -1"), nullptr);
    EXPECT_EQ(velk_axis_open(window, "Joystick9 axis 0"), nullptr);

    // SDL's lowest value -32768 is read back as -0x7fff, or -32767, which makes the range
    // symmetric. Values inside the range pass unchanged.
    SDL_JoystickSetVirtualAxis(ja, 1, -32768);
    SDL_JoystickSetVirtualAxis(ja, 0, 12345);
    pump_fresh(window);
    EXPECT_EQ(velk_axis_read(dot), -0x7fff);
    EXPECT_EQ(velk_axis_read(blank), -0x7fff);
    EXPECT_EQ(velk_axis_read(alias), 12345);

    int code = 0;
    // The alias counts buttons from 1 and the device from 0, so "joystick-a-2" is button 1.
    ASSERT_EQ(velk_code_from_name(window, &code, "joystick-a-2"), 1);
    EXPECT_EQ(code, j1->id | 1);
    EXPECT_STREQ(velk_code_name(window, code), "Joystick1 button 1");

    // With its button bound, the device is still polled after its last axis
    // closes.
    velk_axis_close(dot);
    velk_axis_close(blank);
    velk_axis_close(alias);
    EXPECT_EQ(j1->refs, 0);
    const int64_t before = now_us();
    // Each change gets its own pump, because polling sees only the state at the moment of reading.
    // A press and release between two reads would leave no event.
    SDL_JoystickSetVirtualButton(ja, 1, 1);
    pump_fresh(window);
    SDL_JoystickSetVirtualButton(ja, 1, 0);
    pump_fresh(window);
    const auto got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0], j1->id | 1);
    EXPECT_EQ(got[0][1], 1);
    EXPECT_EQ(got[1][1], 0);
    EXPECT_GE(got[0][2], before - 3000);
    EXPECT_LE(got[1][2], now_us());
    SDL_JoystickClose(ja);
}

TEST(Devices, IdsFromNames) {
    VelkWindow w;
    struct Case {
        const char *name;
        int id;
    } cases[] = {
        // ((odd * 256 + even) % 32768) * 65536
        {"A", 0x410000},
        {"AB", ((0x42 * 256 + 0x41) % 32768) * 65536},
        {"\xc3\xa9", ((0xa9 * 256 + 0xc3) % 32768) * 65536},
        {"Joystick1", 0},
    };
    for (const Case &c : cases) {
        // The bytes at even and at odd positions, counted from 0, are summed separately. "AB"
        // gives 0x42 * 256 + 0x41 = 0x4241 and the id 0x42410000. For c3 a9 the sum 0xa9c3 exceeds
        // 32767 and is reduced to 0x29c3, which keeps the id positive in a signed 32-bit int.
        const int id = velk_device_id(&w, c.name);
        EXPECT_GT(id, 0) << c.name;
        // The low 16 bits stay clear because button numbers are combined into them.
        EXPECT_EQ(id % 0x10000, 0) << c.name;
        if (c.id) {
            EXPECT_EQ(id, c.id) << c.name;
        }
    }
    // "" sums to 0: the candidate moves on to the next free id; a taken id
    // does the same.
    EXPECT_EQ(velk_device_id(&w, ""), 0x10000);
    VelkDevice taken{};
    taken.id = 0x10000;
    velk_device_add(&w, &taken);
    EXPECT_EQ(velk_device_id(&w, ""), 0x20000);
    // The list points at a local that is destroyed before w, so it is emptied first.
    w.devices = nullptr;
}

TEST(Devices, StampAdjustmentOnlyGrows) {
    VelkDevice d{};
    struct Case {
        uint32_t element, now, want;
        int adjust_after;
    } cases[] = {
        {1000, 2000, 1000, 0},                   // in the past: as it is
        {2500, 2000, 2000, 500},                 // ahead: now, adjustment grows
        {2600, 2200, 2100, 500},                 // less the adjustment
        {3000, 2200, 2200, 800},                 // ahead again
        {2900, 2200, 2100, 800},                 // never shrinks
        {0x400, 0xfffffff0u, 0xfffffff0u, 1040}, // ahead across the wrap
    };
    // The rows share one device, so their order matters. A stamp is the element time less the
    // adjustment; if that is later than now, the excess is added to the adjustment and now is
    // returned. Row four: 3000 - 500 = 2500 is 300 past 2200, so the adjustment becomes 800. Last
    // row: 1024 - 800 = 224 is 240 past 0xfffffff0 when the wrap is counted, giving 1040.
    for (const Case &c : cases) {
        EXPECT_EQ(velk_di_stamp(&d, c.element, c.now), c.want) << c.element;
        EXPECT_EQ(d.stamp_adjust, c.adjust_after) << c.element;
    }
}

TEST(DisplayModes, ListAndFullScreenChoice) {
    const VelkModeSeen desktop{{1024, 768, 24}, 60};
    const VelkModeSeen seen[] = {
        {{1024, 768, 24}, 60}, {{800, 600, 24}, 60},  {{800, 600, 24}, 75}, {{0, 0, 24}, 0},
        {{640, 480, 8}, 60},   {{1024, 600, 24}, 60}, {{640, 480, 4}, 60},  {{700, 700, 24}, 60},
    };
    // The desktop comes first and the rest keep their order. Repeats are dropped even at another
    // refresh rate, as are the mode without a size and the 4-bit one. A row of zeros ends the
    // list.
    const auto list = velk_display_modes_build(&desktop, seen);
    const std::vector<std::array<int, 3>> want = {{1024, 768, 24}, {800, 600, 24}, {640, 480, 8},
                                                  {1024, 600, 24}, {700, 700, 24}, {0, 0, 0}};
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((std::array<int, 3>{list[i].width, list[i].height, list[i].bits}), want[i]) << i;
    }
    struct Case {
        int w, h, want_w, want_h;
    } cases[] = {
        {800, 600, 800, 600},    {700, 500, 800, 600}, // 800x600 before 1024x600
        {640, 480, 640, 480},    {1000, 600, 1024, 600},
        {2000, 2000, 1280, 720}, // none fits: the desktop
        {700, 600, 800, 600},    // 800x600 and 700x700 tie: the earlier wins
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        // A mode must be at least as large as the request in both directions, and the one with the
        // least excess wins. For 700x600, 800x600 is 100 too wide and 700x700 is 100 too high, so
        // the order in the list decides. The desktop size passed here differs from the listed one,
        // which makes the fallback recognisable.
        velk_display_mode_choose(list.data(), c.w, c.h, 1280, 720, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    int w = 0, h = 0;
    velk_display_mode_choose(nullptr, 10, 10, 640, 480, &w, &h);
    EXPECT_EQ(w, 640);
    // The desktop in a depth the list does not take is not listed.
    const VelkModeSeen odd{{1024, 768, 30}, 60};
    // The one remaining entry is the terminating row of zeros.
    EXPECT_EQ(velk_display_modes_build(&odd, {}).size(), 1u);
}

TEST(WindowDeath, NoDisplayNoWindow) {
    // Without a display SDL would fall back to a driver nobody sees: the
    // open fails instead, with its message.
    for (const char *display : {static_cast<const char *>(nullptr), ":98"}) {
        // The block runs in a child process, so its changes to the environment do not reach the
        // other tests. Exit code 7 stands for a null window together with the expected message,
        // and _Exit leaves without running destructors or exit handlers. The empty pattern accepts
        // any output.
        EXPECT_EXIT(
            {
                unsetenv("SDL_VIDEODRIVER");
                unsetenv("WAYLAND_DISPLAY");
                if (display)
                    setenv("DISPLAY", display, 1);
                else
                    unsetenv("DISPLAY");
                VelkWindow *w = velk_window_open("none", 100, 100, 16);
                std::_Exit(!w && std::strcmp(velk_last_error(), "Can't create window!\n") == 0 ? 7
                                                                                               : 1);
            },
            ::testing::ExitedWithCode(7), "")
            << (display ? display : "unset");
    }
}

TEST(MessageBox, TextOnStderrAndNothingWaitsWithoutADisplay) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::testing::internal::CaptureStderr();
    // The title and a colon go before the formatted text, and the line break comes from the format
    // itself.
    EXPECT_EQ(velk_message_box("Problem starting Skorvan", "Can't find %s\n", "game data"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Problem starting Skorvan: Can't find game data\n");
}
