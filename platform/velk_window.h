// The game window: one top-level window with an OpenGL context, shown in a
// window or full screen, the list of display modes and the frame bracket.
#pragma once

struct VelkWindow; // opaque to the game

// One display mode. Lists end with an entry whose three fields are 0.
struct VelkDisplayMode {
    int width;  // pixels
    int height; // pixels
    int bits;   // colour depth
};

// What frame begin hands out. It lives inside the window; a null pointer from
// frame begin means: draw nothing this frame.
struct VelkFrameInfo {
    void *pixels;      // null for GL windows
    int width;         // client pixels
    int height;        // client pixels
    int bytes_per_row; // 0 for GL windows
    int reserved;      // always 0
};

// Open flags: bits 0-7 are the colour depth (8, 15, 16, 24 or 32).
constexpr int VELK_OPEN_DEPTH_MASK = 0xff;
// Caption, system menu and minimise box only; never full screen.
constexpr int VELK_OPEN_FIXED_SIZE = 0x100;
// Start full screen (open) / go full screen (velk_set_fullscreen).
constexpr int VELK_OPEN_FULLSCREEN = 0x200;

// Commands of the window thread. CREATED, DONE and HELD are replies to the
// thread that opened the window.
enum VelkWindowMessage : int {
    VELK_MSG_CREATED = 0x8000,
    VELK_MSG_CLOSE = 0x8001,
    VELK_MSG_DONE = 0x8002,
    VELK_MSG_HOLD = 0x8003,
    VELK_MSG_HELD = 0x8004,
    VELK_MSG_RESUME = 0x8005,
    VELK_MSG_FULLSCREEN = 0x8006,
    VELK_MSG_WINDOWED = 0x8007,
};

// Opens the window (see velk_window_open) with an OpenGL 2.1 compatibility
// context of the asked buffer bits (a colour depth of 32 is asked as 24) and
// makes the context current on the calling thread. Null on any failure, the
// window closed again; the reason is in the log.
VelkWindow *velk_gl_window_open(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accumulation_bits);

// Deletes the context and closes the window. Null does nothing.
void velk_gl_window_close(VelkWindow *window);

// The frame to draw, or null (no context, window hidden or minimised, a move
// or mode switch in progress). A frame holds the window lock until frame end:
// call velk_gl_frame_end exactly once after every non-null result, on the
// same thread, and never otherwise. The size is the drawable's.
VelkFrameInfo *velk_gl_frame_begin(VelkWindow *window);

// Swaps the buffers and ends the frame: 1, or 0 for a window without GL
// context. The game treats 0 as the end of its main loop.
int velk_gl_frame_end(VelkWindow *window);

// Asks the window thread to go full screen (flags with VELK_OPEN_FULLSCREEN;
// 0 x 0 is the desktop) or windowed at width x height (0 x 0: the desktop's
// size). Takes effect at the window thread's next dispatch. Returns 1.
int velk_set_fullscreen(VelkWindow *window, int width, int height, int flags);

// The display modes, built on the first call and kept for the run: the
// desktop mode first, then every other mode of a depth of 8, 15, 16, 24 or 32
// once (refresh rates do not count). Ends with a zero entry; only the
// terminator when there is no display. Null when it cannot be allocated.
const VelkDisplayMode *velk_display_modes();

// Opens the window without a rendering context: width or height 0 gives the
// desktop size; flags as above. With the option [threaded:yes] a thread of
// its own creates the window and runs its events. Lists the input devices and
// adds the default aliases. Null on failure.
VelkWindow *velk_window_open(const char *title, int width, int height, int flags);

// Closes and frees the window; on the window thread's side it is destroyed,
// the desktop mode restored when it was full screen. Null does nothing.
void velk_window_close(VelkWindow *window);

// The native window handle (an SDL_Window *), null for null.
void *velk_window_hwnd(VelkWindow *window);
