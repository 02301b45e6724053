#include "platform/velk_message_box.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A box can only be seen, and only ever be dismissed, on a real display;
// the offscreen and dummy drivers (tests) have none.
bool display_for_box() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strstr(driver, "offscreen") || std::strstr(driver, "dummy"))) return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

} // namespace

int velk_message_box(const char *title, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!title) title = "";
    std::fprintf(stderr, "%s: %s", title, text);
    const size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    if (display_for_box()) SDL_ShowSimpleMessageBox(0, title, text, nullptr);
    return 1;
}
