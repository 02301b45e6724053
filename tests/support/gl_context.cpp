#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>

namespace test_support {

namespace {

SDL_Window *g_window = nullptr;
SDL_GLContext g_context = nullptr;

} // namespace

bool gl_context_open(int width, int height) {
    if (g_context) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return false;
    }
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
    if (g_context || g_window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_context = nullptr;
    g_window = nullptr;
}

void gl_look_at(const float pos[3], const float f[3]) {
    // Right = dir x up, up' = right x dir.
    float r[3] = {-f[2], 0.0f, f[0]};
    float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    if (rl < 1e-6f) {
        r[0] = 1;
        r[2] = 0;
        rl = 1;
    }
    r[0] /= rl;
    r[2] /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    const GLfloat m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0,
                           r[2], u[2], -f[2], 0, 0,    0,    0,     1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glTranslatef(-pos[0], -pos[1], -pos[2]);
}

} // namespace test_support
