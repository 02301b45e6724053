/*
 * Keeps one hidden SDL window and its GL context in two file-wide variables. A second open returns
 * at once with the existing pair, whatever size it asks for. Closing clears both variables and
 * gives back the video subsystem, so a later open starts afresh.
 */
#include "tests/support/gl_context.h"

#include <SDL.h>

#include <cstdio>

namespace test_support {

namespace {

SDL_Window *g_window = nullptr;
SDL_GLContext g_context = nullptr;

} // namespace

bool gl_context_open(int width, int height) {
    if (g_context) return true;
    // Without this hint SDL would catch SIGINT and SIGTERM and turn them into quit events. It must
    // be set before the video subsystem starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return false;
    }
    // GL attributes must precede the window, whose pixel format is chosen from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    g_window = SDL_CreateWindow("gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_window) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    g_context = SDL_GL_CreateContext(g_window);
    if (!g_context || SDL_GL_MakeCurrent(g_window, g_context) != 0) {
        std::fprintf(stderr, "GL context: %s\n", SDL_GetError());
        gl_context_close();
        return false;
    }
    return true;
}

void gl_context_close() {
    if (g_context) SDL_GL_DeleteContext(g_context);
    if (g_window) SDL_DestroyWindow(g_window);
    // This test must come before the pointers are cleared.
    if (g_context || g_window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_context = nullptr;
    g_window = nullptr;
}

} // namespace test_support
