/*
 * Wraps malloc and realloc so that the "or_exit" functions never return null: a failure runs the
 * hooks held in g_mem and ends the process. mem_try_realloc alone hands a failure back, and
 * mem_realloc_or_exit goes through it, so a replaced allocator affects both.
 */
#include "core/mem.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct MemState {
    MemExitHooks hooks{};
    MemReallocFn realloc_fn = nullptr;
};

MemState g_mem;

} // namespace

void mem_set_exit_hooks(const MemExitHooks &hooks) { g_mem.hooks = hooks; }

const MemExitHooks &mem_exit_hooks() { return g_mem.hooks; }

void mem_out_of_memory_exit() {
    mem_fatal_exit("Error", "Out of virtual memory");
}

void mem_fatal_exit(const char *title, const char *text) {
    if (g_mem.hooks.audio_close) g_mem.hooks.audio_close();
    if (g_mem.hooks.gl_window_close) g_mem.hooks.gl_window_close();
    if (g_mem.hooks.message_box) {
        g_mem.hooks.message_box(title, text);
    } else {
        std::fprintf(stderr, "%s: %s\n", title, text);
    }
    std::exit(1);
}

void *mem_alloc_or_exit(size_t size) {
    // malloc(0) may return null, which would be mistaken for running out of memory, so a zero size
    // asks for one byte.
    void *p = std::malloc(size ? size : 1);
    if (!p) mem_out_of_memory_exit();
    return p;
}

void *mem_realloc_or_exit(void *ptr, size_t size) {
    void *p = mem_try_realloc(ptr, size ? size : 1);
    if (!p) mem_out_of_memory_exit();
    return p;
}

void mem_set_realloc_for_tests(MemReallocFn fn) { g_mem.realloc_fn = fn; }

void *mem_try_realloc(void *ptr, size_t size) {
    return g_mem.realloc_fn ? g_mem.realloc_fn(ptr, size) : std::realloc(ptr, size);
}
