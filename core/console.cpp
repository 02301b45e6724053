/*
 * Keeps messages in a fixed ring and drives the overlay: printing fills the slot at write_index
 * and lights one more line, the per-frame expiry takes them away one at a time, and readers count
 * back from write_index.
 */
#include "core/console.h"

#include "game/frame_clock.h"
#include "platform/velk_log.h"

#include <cstring>

namespace {
ConsoleRing g_ring;
}

ConsoleRing &console_ring() { return g_ring; }

void console_clear() { std::memset(&g_ring, 0, sizeof g_ring); }

void console_print(const char *text) {
    if (!text) text = "";
    const size_t len = std::strlen(text);
    if (len > 0 && text[len - 1] == '\n') {
        velk_log("%s", text);
    } else {
        velk_log("%s\n", text);
    }

    char *line = g_ring.lines[g_ring.write_index];
    g_ring.write_index = (g_ring.write_index + 1) % kConsoleLines;
    const size_t keep = len < kConsoleLineChars - 1 ? len : kConsoleLineChars - 1;
    std::memcpy(line, text, keep);
    line[keep] = '\0';

    if (g_ring.visible_count <= kConsoleMaxVisible - 1) ++g_ring.visible_count;
    g_ring.visible_timer = frame_clock_now() + 2.0;
}

void console_expire(double frame_clock) {
    if (frame_clock > g_ring.visible_timer && g_ring.visible_count > 0) {
        --g_ring.visible_count;
        g_ring.visible_timer = frame_clock + 5.0;
    }
}

const char *console_line_back(int n) {
    if (n < 0 || n >= kConsoleLines) return nullptr;
    // A remainder keeps the sign of its left side, so kConsoleLines is added: with write_index 0
    // and n 0, -1 becomes 999.
    const int index = ((g_ring.write_index - 1 - n) % kConsoleLines + kConsoleLines) % kConsoleLines;
    return g_ring.lines[index];
}
