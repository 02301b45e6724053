// The message box of the platform layer.
#pragma once

// Shows a box with title and the formatted text (at most 1023 characters)
// and always writes "title: text" to standard error too. Never blocks
// without a display. Returns 1 when the user has seen it (or it went to
// stderr only).
int velk_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
