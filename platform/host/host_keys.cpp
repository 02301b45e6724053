/*
 * Translates SDL scancodes to PC set-1 codes through one hand-written table of pairs. At compile
 * time the pairs are spread into an array indexed by SDL scancode, so a lookup is a bounds check
 * and one read, not a search. The same pairs are also handed out as a read-only span, so the list
 * and the lookup cannot disagree. Everything here is constant data: there is nothing to
 * initialise, lock or free, and calls may come in any order.
 */
#include "platform/host/host_keys.h"

#include <SDL.h>

#include <array>

namespace {

// The single source for both functions below. Extended keys carry 0x100 on top of the code they
// share with another key: Return is 0x1c and keypad Enter 0x11c, left Ctrl 0x1d and right Ctrl
// 0x11d. Two SDL keys may give one code, as BACKSLASH and NONUSHASH both give 0x2b, so a search
// from code back to SDL key can have more than one answer. No row may use code 0, which the lookup
// returns for an unlisted key.
constexpr HostKeyRow kRows[] = {
    {SDL_SCANCODE_A, 0x1e},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_C, 0x2e},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_S, 0x1f},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_V, 0x2f},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_X, 0x2d},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_Z, 0x2c},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0a},
    {SDL_SCANCODE_0, 0x0b},
    {SDL_SCANCODE_RETURN, 0x1c},
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x0e},
    {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_MINUS, 0x0c},
    {SDL_SCANCODE_EQUALS, 0x0d},
    {SDL_SCANCODE_LEFTBRACKET, 0x1a},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1b},
    {SDL_SCANCODE_BACKSLASH, 0x2b},
    {SDL_SCANCODE_NONUSHASH, 0x2b},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x3a},
    {SDL_SCANCODE_F1, 0x3b},
    {SDL_SCANCODE_F2, 0x3c},
    {SDL_SCANCODE_F3, 0x3d},
    {SDL_SCANCODE_F4, 0x3e},
    {SDL_SCANCODE_F5, 0x3f},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    // Pause without and Num Lock with the extended bit, as the keyboard
    // driver of the original platform reports them.
    {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_END, 0x14f},
    {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_RIGHT, 0x14d},
    {SDL_SCANCODE_LEFT, 0x14b},
    {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x4a},
    {SDL_SCANCODE_KP_PLUS, 0x4e},
    {SDL_SCANCODE_KP_ENTER, 0x11c},
    {SDL_SCANCODE_KP_1, 0x4f},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_4, 0x4b},
    {SDL_SCANCODE_KP_5, 0x4c},
    {SDL_SCANCODE_KP_6, 0x4d},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_APPLICATION, 0x15d},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67},
    {SDL_SCANCODE_F17, 0x68},
    {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6a},
    {SDL_SCANCODE_F20, 0x6b},
    {SDL_SCANCODE_F21, 0x6c},
    {SDL_SCANCODE_F22, 0x6d},
    {SDL_SCANCODE_F23, 0x6e},
    {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_SYSREQ, 0x54},
    {SDL_SCANCODE_MUTE, 0x120},
    {SDL_SCANCODE_VOLUMEDOWN, 0x12e},
    {SDL_SCANCODE_VOLUMEUP, 0x130},
    {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOSTOP, 0x124},
    {SDL_SCANCODE_AUDIOPREV, 0x110},
    {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_LCTRL, 0x1d},
    {SDL_SCANCODE_LSHIFT, 0x2a},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_LGUI, 0x15b},
    {SDL_SCANCODE_RCTRL, 0x11d},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_RGUI, 0x15c},
};

// Turns the rows into a directly indexed array. Row order does not matter as long as each SDL
// scancode appears once; with a duplicate the later row would silently win.
constexpr std::array<short, SDL_NUM_SCANCODES> make_map() {
    // The empty braces zero every entry, which is what makes keys without a row read as 0.
    std::array<short, SDL_NUM_SCANCODES> map{};
    for (const HostKeyRow &r : kRows)
        map[r.sdl_scancode] = static_cast<short>(r.scan);
    return map;
}

// Being constexpr, the array is built by the compiler, and a row whose scancode lay outside it
// would fail the build instead of writing out of bounds.
constexpr std::array<short, SDL_NUM_SCANCODES> kMap = make_map();

} // namespace

// The span views static storage, so it stays valid for the whole run and the caller owns nothing.
std::span<const HostKeyRow> host_key_rows() {
    return kRows;
}

int host_scancode_to_key(int sdl_scancode) {
    // Must come before the cast below, which would turn a negative scancode into a huge index.
    if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
    // For example SDL_SCANCODE_UP gives 0x148, while a scancode in range but without a row gives
    // 0.
    return kMap[static_cast<size_t>(sdl_scancode)];
}
