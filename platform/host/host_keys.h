// Stand-in for the keyboard's scan codes: SDL scancodes to PC set-1 scan
// codes, bit 8 the extended-key bit.
#pragma once

#include <span>

struct HostKeyRow {
    int sdl_scancode;
    int scan; // set-1 code, 0x100 added for extended keys
};

// Every translated key, in SDL scancode order of the table.
std::span<const HostKeyRow> host_key_rows();

// The set-1 code of an SDL scancode; 0 for keys with none (they give no event).
int host_scancode_to_key(int sdl_scancode);
