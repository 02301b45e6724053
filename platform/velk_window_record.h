// The window record and the platform layer's internal operations, shared by
// the window, input and device code. Opaque to the game.
#pragma once

#include "platform/velk_input.h"
#include "platform/velk_window.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct VelkDevice;
struct SDL_Window;
union SDL_Event;

// Window flags.
constexpr unsigned VELK_WINDOW_RESIZABLE = 1;
constexpr unsigned VELK_WINDOW_THREADED = 2;
constexpr unsigned VELK_WINDOW_FULLSCREEN = 4;

// A command for the window thread (the private window messages).
struct VelkWindowCommand {
    int message; // VELK_MSG_*
    int width, height;
};

struct VelkWindowGl {
    void *context; // SDL_GLContext
    int colour_bits, alpha_bits, depth_bits, stencil_bits, accumulation_bits;
};

struct VelkWindow {
    SDL_Window *hwnd = nullptr;
    unsigned sdl_id = 0;        // SDL window id, to pick our window's events
    unsigned long x_window = 0; // the X window under it, 0 on other displays
    VelkFrameInfo frame{};
    int client_width = 0, client_height = 0;
    int colour_bits = 0;
    int mode_width = 0, mode_height = 0; // full-screen mode last set
    std::string title;
    std::thread::id creator_thread, window_thread;
    std::recursive_mutex window_mutex;
    std::thread::id frame_thread; // holder of the window mutex from frame begin to end
    VelkDevice *devices = nullptr;
    std::vector<const char *> axis_name_list; // frozen null-terminated at open
    std::recursive_mutex event_mutex;
    VelkEventQueue queue{};
    std::atomic<int> close_flag{0};
    int busy = 0;
    unsigned flags = 0;
    VelkWindowGl *gl = nullptr;
    // The window thread's commands, and its replies to the creator.
    std::mutex command_mutex;
    std::condition_variable command_cv;
    std::deque<VelkWindowCommand> commands;
    std::atomic<int> command_count{0}; // commands.size(), read without the lock
    std::deque<int> replies;
    std::thread message_thread;
    // Mouse motion summed between reads of the "Mouse" device (guarded by the
    // event mutex).
    VelkDevice *mouse_device = nullptr;
    int64_t last_pump_ms = -1; // clock millisecond of the last read of the display
};

// Window internals.
int velk_window_create(VelkWindow *window);
void velk_window_destroy(VelkWindow *window);
void velk_message_thread(VelkWindow *window);
// Handles one SDL event for the window, as the window procedure does.
void velk_wndproc(VelkWindow *window, const SDL_Event &event);
int velk_display_mode_set(VelkWindow *window, int width, int height);
int velk_enter_fullscreen(VelkWindow *window, int width, int height);
void velk_set_busy(VelkWindow *window, int busy);
void velk_desktop_size(int *width, int *height);
void velk_frame_size(int *width, int *height, unsigned style);

// The mode list from a desktop mode and the enumerated modes (each with its
// refresh rate), logging as it goes: desktop first when its depth is listed,
// then each new mode once; zero-size modes and other depths are skipped.
// Ends with a zero entry.
struct VelkModeSeen {
    VelkDisplayMode mode;
    int refresh;
};
std::vector<VelkDisplayMode> velk_display_modes_build(const VelkModeSeen *desktop,
                                                      std::span<const VelkModeSeen> modes);
// 1 when a mode of that size and depth is already in the list.
int velk_mode_seen(std::span<const VelkDisplayMode> list, const VelkDisplayMode &mode);
// The full-screen size for a request: the listed mode at least as large whose
// width + height is smallest (earliest on ties); the desktop when none fits.
void velk_display_mode_choose(const VelkDisplayMode *list, int width, int height, int desktop_width,
                              int desktop_height, int *out_width, int *out_height);

// The most recently opened window that is still open (the fatal-exit hooks
// close it).
VelkWindow *velk_window_current();

// Reads the options again at the next open. For tests.
void velk_window_reset_for_tests();
