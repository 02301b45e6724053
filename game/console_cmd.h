// The console: menu screen 15, a dark overlay with the last 50 lines of the
// message ring over a one-line input field. A line typed there is a command
// (it begins with "/" or "\") or a chat message to the race server.
#pragma once

#include "game/menu_item.h"

constexpr int kConsoleInputMax = 119;
constexpr int kConsoleHistory = 100;
constexpr int kConsoleShownLines = 50;
constexpr int kConsoleScrollMax = 950;
constexpr int kChatPayloadMax = 466;
constexpr int kNetChatSubType = 19;

// Draws screen 15.
void menu_draw_console();
// The key handler of screen 15.
void console_cmd_handle_key(int code);

// The input field "> " (always the selected item of screen 15).
MenuText &console_input();
MenuPage console_page();
// The history: entry 0 is the line being edited, 1 upward the earlier lines.
int console_history_count();
int console_history_index();
const char *console_history_entry(int index);
int console_scroll_back();
double console_last_chat_time();

// The ring line shown on console line i (0 top .. 49 bottom) for write index
// w and scroll-back s: (w + i - s - 50) wrapped into 0..999.
int console_ring_line(int write_index, int line, int scroll_back);

// History, field, scroll-back and chat time back to the start. For tests.
void console_cmd_reset();
