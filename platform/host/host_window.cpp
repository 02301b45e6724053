// The game window on SDL2 video: the window, its GL context, display modes
// and the window procedure fed with SDL events.
#include "core/mem.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_devices.h"
#include "platform/host/host_keys.h"
#include "platform/velk_device.h"
#include "platform/velk_log.h"
#include "platform/velk_message_box.h"
#include "platform/velk_options.h"
#include "platform/velk_time.h"
#include "platform/velk_window_record.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>

namespace {

// Opens the game's SDL2 window, with or without a GL context, and turns SDL events into the game's
// own key, character and mouse codes. Events and commands are handled either on the game's thread,
// inside velk_pump_messages, or on a window thread looping in velk_message_thread. Threads talk to
// the window through a command queue and a reply list, both under command_mutex with command_cv. A
// frame holds window_mutex from velk_gl_frame_begin to velk_gl_frame_end, so a mode switch waits
// for it. SDL video starts once, at first need, and GL attributes must be set before the window
// exists, the context after.
enum class Video { Untried, Ready, Refused, Failed };

struct WindowState {
    Video video = Video::Untried;
    // Goes up only after a build that did not throw, so a failed one is tried again at the next
    // velk_display_modes.
    bool modes_built = false;
    std::vector<VelkDisplayMode> modes;
    // The "threaded" option is read at the first open and holds for later ones.
    bool options_read = false;
    int threaded = 0;
    // Set at the end of a successful open; the exit hooks find the window through it.
    VelkWindow *current = nullptr;
};

WindowState g_window;

// The time of the window event being dispatched, per dispatching thread.
thread_local int64_t t_message_ms = 0;
// The time of the last X input event, for the SDL events made from it.
thread_local int64_t t_x_event_ms = -1;

// SDL picks its offscreen or dummy driver silently when there is no display,
// and the game would run unseen: those two only when asked for by name.
bool driver_named(const char *driver) {
    // The hint counts only when the variable is absent. A substring test is enough because the
    // value may be a list: "x11,dummy" names dummy.
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return asked && std::strstr(asked, driver) != nullptr;
}

bool headless_driver(const char *driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Video once per run, on the first thread that needs it.
Video video_init() {
    // Refused and Failed are kept like Ready, so a failed start is not tried again by later
    // callers.
    if (g_window.video != Video::Untried) return g_window.video;
    // Without this SDL catches SIGINT and SIGTERM itself and turns them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    const bool asked = std::getenv("SDL_VIDEODRIVER") || SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // With no driver named and no display to connect to, SDL could only fall back to a headless
    // driver, so it is not even started.
    if (!asked && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        g_window.video = Video::Refused;
        return g_window.video;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        velk_log("SDL video: %s\n", SDL_GetError());
        g_window.video = Video::Failed;
        return g_window.video;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    // A display variable may be set and the display still be out of reach. SDL then ends up on a
    // headless driver nobody asked for, and the subsystem is stopped again.
    if (headless_driver(driver) && !driver_named(driver)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_window.video = Video::Refused;
        return g_window.video;
    }
    // SDL leaves these events off by default; velk_wndproc takes the X server's input times from
    // them.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    host_devices_clock_sync();
    g_window.video = Video::Ready;
    return g_window.video;
}

// Turns a 32-bit X time into the 64-bit host clock, or -1 when the two do not match. With now at
// 4294967796 (2^32 + 500) and an X time of 400, the low halves differ by 100 and the result is
// 4294967696.
int64_t widen_x_time(unsigned long x_time) {
    // A local X server's clock is the monotonic clock in milliseconds,
    // modulo 2^32; a remote one's is not, and fails the 10 s window.
    const int64_t now = host_clock_ms();
    // Unsigned subtraction stays right across the 2^32 wrap. An X time 1 ms ahead of now gives
    // 4294967295, which the next test turns away like a foreign clock.
    const uint32_t behind = static_cast<uint32_t>(now) - static_cast<uint32_t>(x_time);
    if (behind > 10000) return -1;
    return now - behind;
}

// The input's own time where the X server gives it, else the moment SDL
// queued the event.
void set_message_time(const SDL_Event &event) {
    // The X event comes as a SDL_SYSWMEVENT of its own, ahead of the SDL event made from it, so
    // the time stored by velk_wndproc is picked up here at the following dispatch.
    t_message_ms = t_x_event_ms >= 0 ? t_x_event_ms : host_sdl_stamp_ms(event.common.timestamp);
}

// Stamps the code with the time of the event being dispatched, not with the moment of the push, so
// input that waited in the queue keeps its own time.
void push_at_message_time(VelkWindow *window, int code, int pressed) {
    int s = 0, us = 0;
    velk_message_time(&s, &us);
    velk_event_push(window, code, pressed, s, us);
}

// The characters a key press makes where the text input gives none.
int key_character(const SDL_Keysym &key) {
    // Printable keys return 0 here because their characters arrive as SDL_TEXTINPUT; giving them
    // here too would double them.
    switch (key.sym) {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_DELETE:
        return 127;
    default:
        break;
    }
    // Ctrl with a letter makes the ASCII control character: Ctrl+C is 'c' - 'a' + 1 = 3.
    if ((key.mod & KMOD_CTRL) && key.sym >= 'a' && key.sym <= 'z') return key.sym - 'a' + 1;
    return 0;
}

// Each code point of the UTF-8 text below 256 as a character; malformed
// sequences and the rest are dropped.
void push_text(VelkWindow *window, const char *text, size_t size) {
    size_t i = 0;
    while (i < size && text[i]) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte (0x80 to 0xBF) matches none, gets 0 and is skipped.
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > size) {
            ++i;
            continue;
        }
        // The shift strips the length bits: for two bytes 0x7f >> 2 is 0x1f. The bytes C3 A9 give
        // 3, then 3 * 64 + 0x29 = 233.
        uint32_t cp = length == 1 ? b : b & (0x7f >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // Codes start at 1: the overlong pair C0 80 decodes to 0 and is dropped here.
        if (ok && cp >= 1 && cp <= 255) push_at_message_time(window, static_cast<int>(cp), 1);
        // After a bad sequence only the lead byte is passed over, so a good character behind it
        // survives: C3 41 still yields 'A'.
        i += ok ? length : 1;
    }
}

void post_reply(VelkWindow *window, int message) {
    {
        std::lock_guard lock(window->command_mutex);
        window->replies.push_back(message);
    }
    // One condition variable serves both those waiting for a reply and a hold waiting for its
    // resume, so all are woken and each looks for its own message.
    window->command_cv.notify_all();
}

// Blocks, with no time limit, until either message is in the list, then takes out the earliest
// match. Other replies stay for their own waiters. Passing the same message twice waits for that
// one alone.
int wait_reply(VelkWindow *window, int a, int b) {
    std::unique_lock lock(window->command_mutex);
    for (;;) {
        for (auto it = window->replies.begin(); it != window->replies.end(); ++it) {
            if (*it == a || *it == b) {
                const int r = *it;
                window->replies.erase(it);
                return r;
            }
        }
        window->command_cv.wait(lock);
    }
}

void post_command(VelkWindow *window, int message, int width, int height) {
    {
        std::lock_guard lock(window->command_mutex);
        window->commands.push_back(VelkWindowCommand{message, width, height});
        // Mirrors the queue's size so that run_commands can see an empty queue without taking the
        // mutex. It must be updated wherever the queue changes, under the same lock.
        window->command_count = static_cast<int>(window->commands.size());
    }
    window->command_cv.notify_all();
}

void go_windowed(VelkWindow *window, int width, int height) {
    // Waits for a frame in progress on another thread and keeps new ones from starting until the
    // window has settled.
    velk_set_busy(window, 1);
    window->flags &= ~VELK_WINDOW_FULLSCREEN;
    // A fixed-size window only loses its full-screen flag; its size, border and position stay.
    if (window->flags & VELK_WINDOW_RESIZABLE) {
        // Hidden during the change, the window does not show its half-way states; it reappears
        // once size and place are final.
        SDL_HideWindow(window->hwnd);
        SDL_SetWindowFullscreen(window->hwnd, 0); // the desktop mode again
        SDL_SetWindowBordered(window->hwnd, SDL_TRUE);
        int w = width, h = height;
        // A zero in either size means the whole display. The bounds are read after full screen has
        // been left, so they are the desktop's and not those of the game's mode.
        if (w == 0 || h == 0) {
            SDL_Rect r;
            if (SDL_GetDisplayBounds(0, &r) == 0) {
                w = r.w;
                h = r.h;
            } else {
                w = width;
                h = height;
            }
        }
        velk_frame_size(&w, &h, 0);
        // With a zero size and no display bounds the sizes are still zero here, and the window
        // keeps the size it has.
        if (w > 0 && h > 0) SDL_SetWindowSize(window->hwnd, w, h);
        SDL_SetWindowPosition(window->hwnd, 0, 0);
        SDL_ShowWindow(window->hwnd);
    }
    velk_set_busy(window, 0);
}

// Runs one command on the window thread; the hold blocks until resumed.
void run_command(VelkWindow *window, const VelkWindowCommand &c) {
    switch (c.message) {
    case VELK_MSG_CLOSE:
        window->close_flag = 1;
        break;
    case VELK_MSG_HOLD: {
        // The reply goes out before the wait, since the poster may be blocked on it before it goes
        // on to resume. The wait is on the thread that runs the commands, so the resume has to
        // come from another thread.
        post_reply(window, VELK_MSG_HELD);
        std::unique_lock lock(window->command_mutex);
        for (;;) {
            auto it = window->commands.begin();
            // The resume is looked for anywhere in the queue. Commands ahead of it are left in
            // place and run in order by run_commands after the hold.
            for (; it != window->commands.end() && it->message != VELK_MSG_RESUME; ++it) {
            }
            if (it != window->commands.end()) {
                window->commands.erase(it);
                window->command_count = static_cast<int>(window->commands.size());
                break;
            }
            window->command_cv.wait(lock);
        }
        break;
    }
    case VELK_MSG_FULLSCREEN:
        velk_set_busy(window, 1);
        velk_enter_fullscreen(window, c.width, c.height);
        window->flags |= VELK_WINDOW_FULLSCREEN;
        velk_set_busy(window, 0);
        break;
    case VELK_MSG_WINDOWED:
        go_windowed(window, c.width, c.height);
        break;
    // A resume that comes with no hold in progress ends here and has no effect.
    default:
        break;
    }
}

void run_commands(VelkWindow *window) {
    // This runs on every pump, so the usual empty case costs one atomic read and no lock.
    if (!window->command_count.load(std::memory_order_acquire)) return;
    for (;;) {
        VelkWindowCommand c;
        {
            // The lock covers only the removal. run_command takes the same mutex itself for a
            // hold, so it must be called with the mutex free.
            std::lock_guard lock(window->command_mutex);
            if (window->commands.empty()) return;
            c = window->commands.front();
            window->commands.pop_front();
            window->command_count = static_cast<int>(window->commands.size());
        }
        run_command(window, c);
    }
}

void dispatch(VelkWindow *window, const SDL_Event &event) {
    // Must come before velk_wndproc, whose pushes read this time back through velk_message_time.
    set_message_time(event);
    velk_wndproc(window, event);
}

// Dispatches what SDL has queued: 1 when there was anything.
int dispatch_queued(VelkWindow *window) {
    SDL_Event events[16];
    int any = 0;
    for (;;) {
        // Takes events in batches without reading the display; that is SDL_PumpEvents' work.
        // Twenty queued events come as 16 and then 4, and the short batch ends the loop. An error
        // returns -1, which ends it too.
        const int n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (int i = 0; i < n; ++i) dispatch(window, events[i]);
        if (n > 0) any = 1;
        if (n < 16) return any;
    }
}

// The fatal-exit steps of the window: they act on the thread that opened the
// window only; elsewhere the box goes to stderr and nothing waits.
void exit_hook_close() {
    VelkWindow *w = g_window.current;
    if (w && std::this_thread::get_id() == w->creator_thread) velk_gl_window_close(w);
}

void exit_hook_box(const char *title, const char *text) {
    VelkWindow *w = g_window.current;
    if (w && std::this_thread::get_id() != w->creator_thread) {
        std::fprintf(stderr, "%s: %s\n", title, text);
        return;
    }
    velk_message_box(title, "%s", text);
}

// Makes the record, reads the options once, then creates the SDL window here or on a new message
// thread. On failure the record and its GL part are freed and null is returned.
VelkWindow *window_open(const char *title, int width, int height, int flags, bool gl) {
    VelkWindow *window = new (std::nothrow) VelkWindow;
    // Called for its effect: it starts video on this thread and builds the mode list, so the
    // driver's name is known below and a message thread finds both ready.
    velk_display_modes();
    if (!g_window.options_read) {
        g_window.threaded = velk_option_bool("threaded", 0);
        velk_log("Options:\n");
        velk_log("%10s [%s]\n", "threaded:", g_window.threaded ? "on" : "off");
        g_window.options_read = true;
        // A window thread of its own, with the context on the game thread,
        // is known to work on X11 and the headless drivers only.
        const char *driver = g_window.video == Video::Ready ? SDL_GetCurrentVideoDriver() : nullptr;
        if (g_window.threaded && driver && std::strcmp(driver, "x11") != 0 &&
            !headless_driver(driver)) {
            velk_log("threaded: not with the %s video driver; ignored\n", driver);
            g_window.threaded = 0;
        }
    }
    if (!window) return nullptr;
    window->client_width = width;
    window->client_height = height;
    window->colour_bits = flags & VELK_OPEN_DEPTH_MASK;
    window->title = title ? title : "";
    window->flags = (flags & VELK_OPEN_FIXED_SIZE) ? 0 : VELK_WINDOW_RESIZABLE;
    if (g_window.threaded) window->flags |= VELK_WINDOW_THREADED;
    if (flags & VELK_OPEN_FULLSCREEN) window->flags |= VELK_WINDOW_FULLSCREEN;
    // Has to exist before the window does: velk_window_create looks at it to ask SDL for a window
    // that can carry GL. The context itself is added later by velk_gl_window_open.
    if (gl) window->gl = new (std::nothrow) VelkWindowGl{};
    if (gl && !window->gl) {
        delete window;
        return nullptr;
    }
    window->creator_thread = std::this_thread::get_id();

    if (window->flags & VELK_WINDOW_THREADED) {
        velk_log("Starting message processing thread\n");
        try {
            window->message_thread = std::thread(velk_message_thread, window);
        } catch (...) {
            velk_error("Can't create thread!\n");
            delete window->gl;
            delete window;
            return nullptr;
        }
        // DONE in place of CREATED means that creation failed and the thread has already run
        // velk_window_destroy, so only the join and the freeing are left. The join comes first
        // because the thread uses the record up to its end.
        if (wait_reply(window, VELK_MSG_CREATED, VELK_MSG_DONE) == VELK_MSG_DONE) {
            window->message_thread.join();
            delete window->gl;
            delete window;
            return nullptr;
        }
    } else if (!velk_window_create(window)) {
        // Creation can fail after the SDL window was made, so whatever exists is taken down before
        // the record goes.
        velk_window_destroy(window);
        delete window->gl;
        delete window;
        return nullptr;
    }

    velk_di_roll_call(window);
    velk_cursor_device_add(window);
    // The list ends in a null entry, added only if it is not there yet, so it can be walked as a
    // plain array.
    if (window->axis_name_list.empty() || window->axis_name_list.back() != nullptr)
        window->axis_name_list.push_back(nullptr);
    velk_alias_add("cursor-left", "Mouse Left");
    velk_alias_add("cursor-middle", "Mouse Middle");
    velk_alias_add("cursor-right", "Mouse Right");
    g_window.current = window;
    return window;
}

// Applies to windows created afterwards: SDL chooses the window's pixel format from these
// attributes, so they must be set before SDL_CreateWindow.
void set_gl_attributes(int colour_bits, int alpha, int depth, int stencil, int accumulation) {
    int r = 8, g = 8, b = 8;
    switch (colour_bits) {
    case 8:
        r = 3, g = 3, b = 2;
        break;
    case 15:
        r = 5, g = 5, b = 5;
        break;
    case 16:
        r = 5, g = 6, b = 5;
        break;
    default:
        break; // 24, and 32 asked as 24
    }
    // Clears what an earlier open asked for, so nothing carries over to this window.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    // The accumulation bits are split evenly over four channels: 64 gives 16 each, alpha included,
    // and a total below 4 gives none.
    const int accum = accumulation / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accumulation - 3 * accum > 0 ? accum : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    // The compatibility profile keeps the fixed-function calls available.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

} // namespace

// ---- display modes

void velk_desktop_size(int *width, int *height) {
    SDL_DisplayMode m{};
    // Both pointers must be valid, as they are written in either case: with the desktop's size, or
    // with 640x480 when there is no video or the query fails.
    if (video_init() == Video::Ready && SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 &&
        m.h > 0) {
        *width = m.w;
        *height = m.h;
        return;
    }
    *width = 640;
    *height = 480;
}

// The list is built once and not touched again, so the returned pointer stays good between calls.
// Without video it is built from no desktop and no seen modes; null comes back only when the build
// throws.
const VelkDisplayMode *velk_display_modes() {
    if (!g_window.modes_built) {
        std::vector<VelkModeSeen> seen;
        VelkModeSeen desktop{};
        bool have_desktop = false;
        if (video_init() == Video::Ready) {
            SDL_DisplayMode m{};
            if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
                desktop = {{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format))},
                           m.refresh_rate};
                have_desktop = true;
            }
            const int count = SDL_GetNumDisplayModes(0);
            // SDL reports an error as a negative count, which leaves the list of seen modes empty.
            for (int n = 0; n < count; ++n) {
                if (SDL_GetDisplayMode(0, n, &m) != 0) break;
                seen.push_back(
                    {{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format))}, m.refresh_rate});
            }
        }
        try {
            g_window.modes = velk_display_modes_build(have_desktop ? &desktop : nullptr, seen);
        } catch (...) {
            return nullptr;
        }
        g_window.modes_built = true;
    }
    return g_window.modes.data();
}

namespace {

// The pop-up at the top left covering the mode, as a full-screen window is
// placed by hand: a display without a window manager ignores the full-screen
// state and keeps the window where and as large as it was.
void cover_screen(VelkWindow *window, int width, int height) {
    SDL_SetWindowBordered(window->hwnd, SDL_FALSE);
    SDL_SetWindowPosition(window->hwnd, 0, 0);
    SDL_SetWindowSize(window->hwnd, width, height);
}

} // namespace

// Returns nonzero when SDL accepted the full-screen state. The size in force is left in mode_width
// and mode_height, which can differ from the size asked for.
int velk_display_mode_set(VelkWindow *window, int width, int height) {
    if (width == 0 || height == 0) {
        velk_desktop_size(&window->mode_width, &window->mode_height);
        cover_screen(window, window->mode_width, window->mode_height);
        // This state stretches the window over the desktop and leaves the video mode alone, unlike
        // SDL_WINDOW_FULLSCREEN below, which switches it.
        return SDL_SetWindowFullscreen(window->hwnd, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    }
    int dw = 0, dh = 0;
    velk_desktop_size(&dw, &dh);
    int w = 0, h = 0;
    velk_display_mode_choose(velk_display_modes(), width, height, dw, dh, &w, &h);
    window->mode_width = w;
    window->mode_height = h;
    SDL_DisplayMode want{};
    want.w = w;
    want.h = h;
    SDL_DisplayMode mode{};
    // SDL returns null when no mode is large enough; the bare size is then passed on, with format
    // and refresh rate left at zero.
    if (!SDL_GetClosestDisplayMode(0, &want, &mode)) mode = want;
    SDL_SetWindowDisplayMode(window->hwnd, &mode);
    cover_screen(window, w, h);
    return SDL_SetWindowFullscreen(window->hwnd, SDL_WINDOW_FULLSCREEN) == 0;
}

int velk_enter_fullscreen(VelkWindow *window, int width, int height) {
    if (!(window->flags & VELK_WINDOW_RESIZABLE)) return 0;
    window->flags &= ~VELK_WINDOW_FULLSCREEN;
    velk_display_mode_set(window, width, height);
    window->flags |= VELK_WINDOW_FULLSCREEN;
    // Means that the switch was made on a resizable window; SDL's own verdict is not passed on.
    return 1;
}

// SDL sizes are client sizes already.
void velk_frame_size(int *, int *, unsigned) {}

// A frame holds window_mutex, so this waits until one on another thread has ended. Once it returns
// with busy set, velk_gl_frame_begin gives null until busy is cleared.
void velk_set_busy(VelkWindow *window, int busy) {
    std::lock_guard lock(window->window_mutex);
    window->busy = busy;
}

// ---- window

int velk_window_create(VelkWindow *window) {
    window->window_thread = std::this_thread::get_id();
    const Video video = video_init();
    // Only a failed start stops here. A refused one goes on to the general window error below,
    // where there is no SDL error to log.
    if (video == Video::Failed) {
        velk_error("Can't register window class\n");
        return 0;
    }
    Uint32 sdl_flags = SDL_WINDOW_SHOWN;
    if (window->flags & VELK_WINDOW_RESIZABLE) sdl_flags |= SDL_WINDOW_RESIZABLE;
    if (window->gl) sdl_flags |= SDL_WINDOW_OPENGL;
    int w = window->client_width, h = window->client_height;
    if (w != 0 && h != 0) {
        velk_frame_size(&w, &h, sdl_flags);
    } else {
        // A zero in either size means the desktop's, and it is written back so that frames and the
        // full-screen step below see real numbers.
        velk_desktop_size(&w, &h);
        window->client_width = w;
        window->client_height = h;
    }
    velk_log("Creating window\n");
    if (video == Video::Ready) {
        window->hwnd = SDL_CreateWindow(window->title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, w, h, sdl_flags);
    }
    if (!window->hwnd) {
        if (video == Video::Ready) velk_log("SDL: %s\n", SDL_GetError());
        velk_error("Can't create window!\n");
        return 0;
    }
    window->sdl_id = SDL_GetWindowID(window->hwnd);
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the structure in, so it must be set before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window->hwnd, &info) && info.subsystem == SDL_SYSWM_X11)
        window->x_window = info.info.x11.window;
    if (window->flags & VELK_WINDOW_FULLSCREEN) {
        window->flags &= ~VELK_WINDOW_FULLSCREEN;
        // Zero sizes have been replaced by now, so this picks a mode from the list and does not
        // take the desktop branch.
        velk_display_mode_set(window, window->client_width, window->client_height);
        window->flags |= VELK_WINDOW_FULLSCREEN;
    }
    SDL_SetWindowData(window->hwnd, "velk", window);
    if (SDL_GetWindowData(window->hwnd, "velk") != window) {
        velk_error("Can't set window user data\n");
        // The SDL window exists at this point; the caller's velk_window_destroy takes it down.
        return 0;
    }
    // Lets SDL send the SDL_TEXTINPUT events that printable characters come from.
    SDL_StartTextInput();
    SDL_RaiseWindow(window->hwnd);
    return 1;
}

// Takes down whatever part of the window exists, so it also serves after a failed creation. The
// record itself is not freed here; that is the caller's part.
void velk_window_destroy(VelkWindow *window) {
    window->axis_name_list.clear();
    if (window->devices) {
        velk_log("Closing input devices\n");
        velk_devices_close(window);
    }
    if (window->hwnd) {
        velk_log("Destroying window\n");
        // Gives the desktop its own mode back while there is still a window to do it through.
        if (window->flags & VELK_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window->hwnd, 0);
        SDL_DestroyWindow(window->hwnd);
        window->hwnd = nullptr;
    }
    velk_log("Window shutdown complete\n");
}

// Creates, serves and destroys the window on this one thread. The last reply is DONE in every
// case, and whoever opened or closes the window joins the thread after it.
void velk_message_thread(VelkWindow *window) {
    if (velk_window_create(window)) {
        post_reply(window, VELK_MSG_CREATED);
        while (!window->close_flag) {
            run_commands(window);
            SDL_Event event;
            // A posted command signals command_cv, which does not wake SDL's wait. The 5 ms limit
            // bounds how long a command or the close flag can go unseen on an idle window.
            if (SDL_WaitEventTimeout(&event, 5)) {
                do {
                    dispatch(window, event);
                } while (!window->close_flag && SDL_PollEvent(&event));
            }
        }
    }
    velk_window_destroy(window);
    post_reply(window, VELK_MSG_DONE);
}

void velk_wndproc(VelkWindow *window, const SDL_Event &e) {
    if (!window || window->close_flag) return;
    switch (e.type) {
    case SDL_SYSWMEVENT: {
        // Cleared for each X event, so the time of an old key press is not lent to events that
        // follow something else, such as a resize.
        t_x_event_ms = -1;
        const SDL_SysWMmsg *m = e.syswm.msg;
        if (m && m->subsystem == SDL_SYSWM_X11) {
            const XEvent &x = m->msg.x11.event;
            if (x.type == KeyPress || x.type == KeyRelease)
                t_x_event_ms = widen_x_time(x.xkey.time);
            else if (x.type == ButtonPress || x.type == ButtonRelease)
                t_x_event_ms = widen_x_time(x.xbutton.time);
            else if (x.type == DestroyNotify && x.xdestroywindow.window == window->x_window) {
                // Destroyed from outside: the next request on it would fail.
                velk_log("Unexpected destroy message!\n");
                std::exit(1);
            }
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int down = e.type == SDL_KEYDOWN;
        const int scan = host_scancode_to_key(e.key.keysym.scancode);
        // A scancode with no key of the game's gives 0 and pushes no key code, though it may still
        // make a character below.
        if (scan) push_at_message_time(window, VELK_CODE_KEY + scan, down);
        // Repeats are presses too, each with its character.
        if (down) {
            // Characters follow their key code and are pushed as presses only; a release makes
            // none.
            if (const int c = key_character(e.key.keysym)) push_at_message_time(window, c, 1);
        }
        break;
    }
    case SDL_TEXTINPUT:
        push_text(window, e.text.text, sizeof e.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int down = e.type == SDL_MOUSEBUTTONDOWN;
        int code = 0;
        if (e.button.button == SDL_BUTTON_LEFT) code = VELK_CODE_MOUSE_LEFT;
        if (e.button.button == SDL_BUTTON_MIDDLE) code = VELK_CODE_MOUSE_MIDDLE;
        if (e.button.button == SDL_BUTTON_RIGHT) code = VELK_CODE_MOUSE_RIGHT;
        // Other buttons have no code here and reach the game through host_devices_event alone; the
        // three named ones go both ways.
        if (code) push_at_message_time(window, code, down);
        host_devices_event(window, e);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (window->gl) {
                // velk_gl_frame_begin reads both sizes under this lock, so a frame does not see
                // the new width with the old height. A window without GL keeps the size it was
                // opened with.
                std::lock_guard lock(window->window_mutex);
                window->client_width = e.window.data1;
                window->client_height = e.window.data2;
            }
            velk_log("WM_SIZE message %dx%d\n", window->client_width, window->client_height);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // Pushes an event and nothing more; the window stays open until velk_window_close.
            velk_event_push_now(window, VELK_CODE_CLOSE, 1);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // SDL minimises a full-screen window on focus loss and restores
            // its mode when it comes back; no frame while it switches.
            if (window->flags & VELK_WINDOW_FULLSCREEN) {
                velk_set_busy(window, 1);
                velk_set_busy(window, 0);
            }
            break;
        default:
            break;
        }
        break;
    default:
        host_devices_event(window, e);
        break;
    }
}

VelkWindow *velk_window_open(const char *title, int width, int height, int flags) {
    return window_open(title, width, height, flags, false);
}

void velk_window_close(VelkWindow *window) {
    if (!window) return;
    const bool threaded = window->flags & VELK_WINDOW_THREADED;
    if (threaded) velk_log("Setting close flag\n");
    // From here velk_wndproc drops events and the message thread's loop ends after its current
    // round.
    window->close_flag = 1;
    // A frame in progress on this thread gives up the window lock first: the
    // window thread may be waiting for it and would never finish.
    if (window->frame_thread == std::this_thread::get_id()) {
        window->frame_thread = std::thread::id();
        window->window_mutex.unlock();
    }
    if (threaded && window->message_thread.joinable()) {
        // On the window thread itself there is no reply to wait for: the
        // thread destroys the window when it sees the flag, and the record
        // stays with it.
        if (std::this_thread::get_id() == window->message_thread.get_id()) return;
        post_command(window, VELK_MSG_CLOSE, 0, 0);
        // DONE is sent after the window has been destroyed. The join below is still needed before
        // the record is freed, because the thread is touching it while it sends the reply.
        wait_reply(window, VELK_MSG_DONE, VELK_MSG_DONE);
        velk_log("Message processing thread done\n");
        window->message_thread.join();
    } else if (!threaded) {
        velk_window_destroy(window);
    }
    // Cleared before the record is freed, or the exit hooks would follow a dead pointer.
    if (g_window.current == window) g_window.current = nullptr;
    delete window->gl;
    delete window;
}

void *velk_window_hwnd(VelkWindow *window) {
    return window ? window->hwnd : nullptr;
}

VelkWindow *velk_window_current() {
    return g_window.current;
}

int velk_set_fullscreen(VelkWindow *window, int width, int height, int flags) {
    if (!window) return 1;
    // Both sizes travel whole: no packing into 16 bits each.
    post_command(window, (flags & VELK_OPEN_FULLSCREEN) ? VELK_MSG_FULLSCREEN : VELK_MSG_WINDOWED,
                 width, height);
    return 1;
}

// ---- GL window

VelkWindow *velk_gl_window_open(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accumulation_bits) {
    if (video_init() == Video::Ready) {
        set_gl_attributes(flags & VELK_OPEN_DEPTH_MASK, alpha_bits, depth_bits, stencil_bits,
                          accumulation_bits);
    }
    VelkWindow *window = window_open(title, width, height, flags, true);
    if (!window) return nullptr;
    *window->gl = VelkWindowGl{nullptr,      flags & VELK_OPEN_DEPTH_MASK,
                               alpha_bits,   depth_bits,
                               stencil_bits, accumulation_bits};
    velk_log("Creating OpenGL context\n");
    // Created on the calling thread, even when the window belongs to the message thread, as this
    // is the thread that draws.
    window->gl->context = SDL_GL_CreateContext(window->hwnd);
    if (!window->gl->context) {
        velk_log("Couldn't create OpenGL context\n");
        velk_log("SDL: %s\n", SDL_GetError());
        // With no context yet, this goes straight to velk_window_close, which also frees the
        // record.
        velk_gl_window_close(window);
        return nullptr;
    }
    SDL_GL_MakeCurrent(window->hwnd, window->gl->context);
    // The present hooks are fetched and two replaced, so the others stay as they were. This is
    // done only once window and context both exist.
    MemExitHooks hooks = mem_exit_hooks();
    hooks.gl_window_close = exit_hook_close;
    hooks.message_box = exit_hook_box;
    mem_set_exit_hooks(hooks);
    return window;
}

void velk_gl_window_close(VelkWindow *window) {
    if (!window) return;
    if (window->gl && window->gl->context) {
        velk_log("Deleting OpenGL context\n");
        // The context is released and deleted while its window still exists, so this comes before
        // velk_window_close.
        SDL_GL_MakeCurrent(window->hwnd, nullptr);
        SDL_GL_DeleteContext(window->gl->context);
        window->gl->context = nullptr;
    }
    velk_window_close(window);
}

// Null means that no frame was begun: nothing is locked and velk_gl_frame_end is not due.
// Otherwise window_mutex stays locked on return, and the same thread must end the frame. The
// result points into the window record and is overwritten by the next frame.
VelkFrameInfo *velk_gl_frame_begin(VelkWindow *window) {
    if (!window || !window->gl || !window->gl->context || !window->hwnd) return nullptr;
    const Uint32 state = SDL_GetWindowFlags(window->hwnd);
    if (state & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return nullptr;
    window->window_mutex.lock();
    if (window->busy) {
        window->window_mutex.unlock();
        return nullptr;
    }
    // Marks who holds the lock, so that velk_gl_frame_end and velk_window_close unlock it only on
    // that thread.
    window->frame_thread = std::this_thread::get_id();
    VelkFrameInfo &f = window->frame;
    f = VelkFrameInfo{nullptr, window->client_width, window->client_height, 0, 0};
    int w = 0, h = 0;
    // The drawable size is in pixels and can exceed the client size on a high-density display; the
    // client size stands when SDL gives none.
    SDL_GL_GetDrawableSize(window->hwnd, &w, &h);
    if (w > 0 && h > 0) {
        f.width = w;
        f.height = h;
    }
    return &f;
}

int velk_gl_frame_end(VelkWindow *window) {
    if (!window || !window->gl || !window->gl->context) return 0;
    // Swapped with the lock still held, so a mode switch cannot come between drawing and showing
    // the frame.
    SDL_GL_SwapWindow(window->hwnd);
    // Without a frame begun on this thread the buffers are swapped but nothing is unlocked.
    if (window->frame_thread == std::this_thread::get_id()) {
        window->frame_thread = std::thread::id();
        window->window_mutex.unlock();
    }
    return 1;
}

// ---- events

void velk_pump_messages(VelkWindow *window) {
    if (!window) return;
    if (window->flags & VELK_WINDOW_THREADED) {
        // The message thread does the dispatching, so the caller only gives up its time slice.
        host_sleep_ms(0);
        return;
    }
    run_commands(window);
    if (g_window.video != Video::Ready) return;
    // What SDL has queued already goes first; then the display and the
    // joysticks are read, at most once per tick of the millisecond clock: the
    // getters run many times a tick, and each read of SDL's device watch is a
    // system call.
    dispatch_queued(window);
    const int64_t now = host_clock_ms();
    // Ten calls within one millisecond read the display once; the other nine dispatch only what
    // was already queued.
    if (now == window->last_pump_ms) return;
    window->last_pump_ms = now;
    SDL_PumpEvents();
    dispatch_queued(window);
}

void velk_message_time(int *seconds, int *microseconds) {
    // The event time is kept per thread, so a thread that has dispatched nothing gets the present
    // time. On a dispatching thread it stays that of the latest event.
    const int64_t t = t_message_ms > 0 ? t_message_ms : host_clock_ms();
    if (seconds) *seconds = static_cast<int>(t / 1000);
    // The clock counts milliseconds, so the microseconds are whole thousands: 12345 ms becomes 12
    // s and 345000 us.
    if (microseconds) *microseconds = static_cast<int>(t % 1000) * 1000;
}

void velk_window_reset_for_tests() {
    // The next open reads the "threaded" option afresh; the video state and the mode list are
    // kept.
    g_window.options_read = false;
}
