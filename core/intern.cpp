/*
 * Hands out one kept copy per text by scanning a list made on the first call; null counts as an
 * empty text, and a miss costs a full scan plus an allocation.
 */
#include "core/intern.h"

#include "core/grow_array.h"
#include "core/mem.h"

#include <cstring>

namespace {
GrowArray<const char *> g_interned;
}

const char *intern_string(const char *text) {
    if (!text) text = "";
    if (!g_interned.data) grow_create(g_interned);
    // Insertion order, exact comparison.
    for (int32_t i = 0; i < g_interned.count; ++i) {
        if (std::strcmp(g_interned.data[i], text) == 0) return g_interned.data[i];
    }
    const size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(mem_alloc_or_exit(n));
    std::memcpy(copy, text, n);
    grow_append(g_interned, static_cast<const char *>(copy)); // unrecorded if it cannot grow
    return copy;
}
