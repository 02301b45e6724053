// Start-up from the window on, and the whole shutdown: the steps main runs
// around the frame loop, each callable on its own so tests can drive them.
#pragma once

#include "game/loop.h"

#include <string>
#include <vector>

struct MainFlags;

// The window's size and open flags from the "Video Mode" setting: the
// settings' size for "Windowed" (0 or less: the desktop's; at most 16384),
// else the mode's size (0 x 0 the desktop) full screen. The colour depth
// takes the low byte; a depth other than 8, 15, 16, 24 or 32 asks for 16.
struct WindowRequest {
    int width, height, flags;
};
WindowRequest main_window_request(int video_mode, int colour_depth);

// Opens the game window; a window that cannot open tells the player and
// ends the program with status 1.
void main_open_window(const MainFlags &flags);
// Opens audio: the read-back driver and the capture file with
// --record-audio, else the sound device unless --nosound.
void main_open_audio(const MainFlags &flags);
// Waits for the first frame (at most waits tries, a sixteenth of a second
// apart), sets up GL inside it, loads fonts and pictures. 0 when no frame
// came or its end failed: the caller shuts down.
int main_first_frame(int waits, const LoopClock &clock);
// Binding names to codes and axes, the cursor axes and the menu keys.
void main_bind_inputs();
// The scratch list and the physics world.
void main_physics_up();
// A demo named on the command line, the slots, and the first race behind
// the main menu when a track or demo is named.
void main_first_race(const MainFlags &flags);
// The loop state at the end of start-up.
FrameLoopState main_loop_state(const MainFlags &flags, const LoopClock &clock);

// Every step above in order. 1 when the loop may run, 0 to shut down.
int main_start(const MainFlags &flags, FrameLoopState &state);
// The frame loop until it ends.
void main_loop(FrameLoopState &state);
// The whole shutdown, tolerating every part that never started. Returns 0.
int main_shutdown();

// The steps run, in order, when tracing is on. For tests.
void main_trace_enable(int on);
std::vector<std::string> &main_trace();
