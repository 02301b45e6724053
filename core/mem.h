// Allocation the program cannot do without, and the out-of-memory exit.
#pragma once

#include <cstddef>

// The fatal-exit steps that belong to the platform layer, filled in by it once
// it is up: close the audio driver when one is open, close the GL window when
// it is open, show a message box. A null member is skipped (nothing open).
struct MemExitHooks {
    void (*audio_close)();
    void (*gl_window_close)();
    void (*message_box)(const char *title, const char *text);
};

void mem_set_exit_hooks(const MemExitHooks &hooks);
// The hooks as set, so one component can fill its own member and keep the others.
const MemExitHooks &mem_exit_hooks();

// The storage, never null: on failure takes the out-of-memory exit.
void *mem_alloc_or_exit(size_t size);
// realloc that takes the out-of-memory exit on failure.
void *mem_realloc_or_exit(void *ptr, size_t size);

// The out-of-memory exit: audio closed, window closed, the box "Error" /
// "Out of virtual memory" (always also on stderr), exit status 1.
[[noreturn]] void mem_out_of_memory_exit();
// The same fatal exit with another box: audio closed, window closed, the box
// title / text (always also on stderr), exit status 1.
[[noreturn]] void mem_fatal_exit(const char *title, const char *text);

// The allocator that growable lists use; tests replace it to make a grow
// fail. Null restores realloc.
using MemReallocFn = void *(*)(void *ptr, size_t size);
void mem_set_realloc_for_tests(MemReallocFn fn);
void *mem_try_realloc(void *ptr, size_t size);
