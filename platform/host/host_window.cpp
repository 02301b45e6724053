// The window on SDL2 video. First cut: the calls exist; the window comes next.
#include "platform/velk_device.h"
#include "platform/velk_window_record.h"

VelkWindow *velk_gl_window_open(const char *, int, int, int, int, int, int, int) { return nullptr; }
void velk_gl_window_close(VelkWindow *) {}
VelkFrameInfo *velk_gl_frame_begin(VelkWindow *) { return nullptr; }
int velk_gl_frame_end(VelkWindow *) { return 0; }
int velk_set_fullscreen(VelkWindow *, int, int, int) { return 1; }
const VelkDisplayMode *velk_display_modes() {
    static const VelkDisplayMode kEnd[] = {{0, 0, 0}};
    return kEnd;
}
VelkWindow *velk_window_open(const char *, int, int, int) { return nullptr; }
void velk_window_close(VelkWindow *) {}
void *velk_window_hwnd(VelkWindow *window) { return window ? window->hwnd : nullptr; }
void velk_pump_messages(VelkWindow *) {}
void velk_message_time(int *seconds, int *microseconds) {
    if (seconds) *seconds = 0;
    if (microseconds) *microseconds = 0;
}
void velk_cursor_device_add(VelkWindow *) {}
int velk_di_roll_call(VelkWindow *) { return 0; }
