#include "platform/velk_message_box.h"

#include <cstdarg>
#include <cstdio>

int velk_message_box(const char *title, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Placeholder until the window layer exists: the box itself is shown
    // through SDL there; the text always goes to stderr as well.
    std::fprintf(stderr, "%s: %s", title ? title : "", text);
    const size_t n = __builtin_strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    return 1;
}
