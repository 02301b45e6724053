// ConsoleRing: the history of on-screen messages. Every message also goes to
// the log as one line.
#pragma once

#include <cstdint>

constexpr int kConsoleLines = 1000;
constexpr int kConsoleLineChars = 128; // 127 characters and the terminator
constexpr int kConsoleMaxVisible = 5;

struct ConsoleRing {
    char lines[kConsoleLines][kConsoleLineChars];
    int32_t write_index;   // the line the next message overwrites
    int32_t visible_count; // newest lines overlaid on the game view, 0..5
    double visible_timer;  // frame-clock time when the overlay next loses a line
};

// The one ring; the HUD and the console screen read it.
ConsoleRing &console_ring();

// Empties all lines and the overlay (start-up does this).
void console_clear();

// One message: logged whole as one line, its first 127 characters stored in
// the ring, shown on the overlay for 2 s among the newest five.
void console_print(const char *text);

// Once per frame: after the timer has passed, one line fewer is visible and
// the next goes 5 s later.
void console_expire(double frame_clock);

// The message n places back from the newest (0 = newest), or null past the
// history.
const char *console_line_back(int n);
