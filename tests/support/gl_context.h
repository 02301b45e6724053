// Test support: an offscreen GL context for the gl suite (SDL's offscreen
// driver when SDL_VIDEODRIVER names it, as CTest sets it).
#pragma once

namespace test_support {

// Opens a hidden width x height window with a GL 2.1 compatibility context
// (24-bit depth) and makes it current. false, with the reason on stderr,
// when none can be made.
bool gl_context_open(int width, int height);

// Destroys the context and the window; nothing when none is open.
void gl_context_close();

} // namespace test_support
