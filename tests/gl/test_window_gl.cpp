// The GL window on SDL's offscreen driver: frames, their read-back, the
// states without a frame, full screen, the threaded window and the fatal
// exit from inside a frame.
#include "core/mem.h"
#include "platform/velk_options.h"
#include "platform/velk_window.h"
#include "platform/velk_window_record.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace {

// Every test here runs twice, with the bool parameter choosing whether the window is threaded.
// SetUp prepares the options, each test opens its own window through open(), and TearDown closes
// it.
class GlWindow : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The variable is set before the two resets, so nothing kept from the previous parameter's
        // run decides the mode of this one.
        setenv("VELK_OPTIONS", GetParam() ? "[threaded:yes]" : "", 1);
        velk_options_reset();
        velk_window_reset_for_tests();
    }
    void TearDown() override { velk_gl_window_close(window); }
    void open(int width, int height, int flags = 16) {
        window = velk_gl_window_open("gl test", width, height, flags, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
    }
    VelkWindow *window = nullptr;
};

SDL_Window *sdl(VelkWindow *w) {
    return static_cast<SDL_Window *>(velk_window_hwnd(w));
}

// Pumps until the condition holds or two seconds pass.
template <typename F> bool pump_until(VelkWindow *w, F condition) {
    // A steady clock keeps the two-second limit unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        velk_pump_messages(w);
        if (condition()) return true;
        SDL_Delay(2);
    }
    // One last check after the deadline counts a condition that came true during the final delay.
    return condition();
}

} // namespace

TEST_P(GlWindow, ClearReadBackBeforeTheSwap) {
    open(640, 480);
    VelkFrameInfo *f = velk_gl_frame_begin(window);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 640);
    EXPECT_EQ(f->height, 480);
    EXPECT_EQ(f->pixels, nullptr);
    EXPECT_EQ(f->bytes_per_row, 0);
    // As bytes these are 0.196078 * 255 = 50, 0.6 * 255 = 153 and 0.8 * 255 = 204, the values
    // expected below.
    glClearColor(0.196078f, 0.6f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char px[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The pixel is read before the frame ends because the back buffer's contents are undefined
    // after a swap.
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 50);
    EXPECT_EQ(px[1], 153);
    EXPECT_EQ(px[2], 204);
    EXPECT_EQ(velk_gl_frame_end(window), 1);
    GLint depth = 0;
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    // A driver may give more depth bits than asked for, so only a lower bound is checked.
    EXPECT_GE(depth, 16);
}

TEST_P(GlWindow, NoFrameWhileHiddenOrBusy) {
    open(640, 480);
    SDL_HideWindow(sdl(window));
    ASSERT_TRUE(
        pump_until(window, [&] { return SDL_GetWindowFlags(sdl(window)) & SDL_WINDOW_HIDDEN; }));
    // A null frame has no matching velk_gl_frame_end call.
    EXPECT_EQ(velk_gl_frame_begin(window), nullptr);
    SDL_ShowWindow(sdl(window));
    // The window must be visible again first, so that the next null frame can only come from the
    // busy flag.
    ASSERT_TRUE(
        pump_until(window, [&] { return !(SDL_GetWindowFlags(sdl(window)) & SDL_WINDOW_HIDDEN); }));
    velk_set_busy(window, 1);
    EXPECT_EQ(velk_gl_frame_begin(window), nullptr);
    velk_set_busy(window, 0);
    ASSERT_NE(velk_gl_frame_begin(window), nullptr);
    EXPECT_EQ(velk_gl_frame_end(window), 1);
}

TEST_P(GlWindow, FullScreenAndBackWhileDrawing) {
    open(640, 480);
    const auto is_full = [&] {
        return (SDL_GetWindowFlags(sdl(window)) & SDL_WINDOW_FULLSCREEN) != 0;
    };
    // A null frame is tolerated while the window changes state, and only a frame that began is
    // ended.
    const auto frame = [&] {
        if (VelkFrameInfo *f = velk_gl_frame_begin(window)) {
            glClear(GL_COLOR_BUFFER_BIT);
            EXPECT_GT(f->width, 0);
            EXPECT_EQ(velk_gl_frame_end(window), 1);
        }
    };
    EXPECT_EQ(velk_set_fullscreen(window, 0, 0, 16 | VELK_OPEN_FULLSCREEN), 1);
    // Drawing inside the condition keeps frames running between pumps, so the switch happens in
    // the middle of rendering.
    EXPECT_TRUE(pump_until(window, [&] {
        frame();
        return is_full();
    }));
    EXPECT_EQ(velk_set_fullscreen(window, 400, 300, 16), 1);
    EXPECT_TRUE(pump_until(window, [&] {
        frame();
        return !is_full();
    }));
    // Resized while frames run: the frame follows the window.
    int w = 0, h = 0;
    // This waits on the size the frame reports, not SDL's window size. w and h keep the last
    // frame's values for the failure message.
    EXPECT_TRUE(pump_until(window,
                           [&] {
                               if (VelkFrameInfo *f = velk_gl_frame_begin(window)) {
                                   w = f->width;
                                   h = f->height;
                                   velk_gl_frame_end(window);
                               }
                               return w == 400 && h == 300;
                           }))
        << w << "x" << h;
    EXPECT_EQ(velk_set_fullscreen(window, 0, 0, 16), 1);
    EXPECT_TRUE(pump_until(window, [&] {
        frame();
        int ww = 0, hh = 0;
        SDL_GetWindowSize(sdl(window), &ww, &hh);
        // Only a width other than 400 is required, as the size chosen for 0 x 0 is left open.
        return ww != 400;
    }));
}

INSTANTIATE_TEST_SUITE_P(Threading, GlWindow, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "threaded" : "plain"; });

TEST(GlWindowDeath, OutOfMemoryInsideAThreadedFrameExits) {
    const auto start = std::chrono::steady_clock::now();
    // The statement runs in a child process, so its exit and environment change do not touch this
    // one. Codes 3 and 4 mark a failed open or frame, and an alarm ends the child by signal, so
    // none of these passes for the expected exit code 1 with its message.
    EXPECT_EXIT(
        {
            setenv("VELK_OPTIONS", "[threaded:yes]", 1);
            velk_options_reset();
            velk_window_reset_for_tests();
            VelkWindow *w = velk_gl_window_open("oom", 320, 240, 16, 0, 16, 0, 0);
            if (!w) std::_Exit(3);
            if (!velk_gl_frame_begin(w)) std::_Exit(4);
            // The window thread now waits for the frame to end.
            velk_set_fullscreen(w, 200, 150, 16);
            SDL_Delay(50);
            alarm(1); // a hang is a failure, not a pass
            mem_out_of_memory_exit();
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
