// GrowArray: the growable list behind most of the program's lists. Created
// with room for 16 elements and doubling when full; a failed grow drops the
// new element and leaves the array usable; reads outside 0..count-1 give
// null; removal moves the tail down; storage never shrinks.
#pragma once

#include "core/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T> struct GrowArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");
    T *data = nullptr; // null until created
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t element_size = static_cast<int32_t>(sizeof(T));
};

// Storage for 16 elements, count 0. On allocation failure the array keeps no
// storage (data stays null) and returns false.
template <typename T> bool grow_create(GrowArray<T> &a) {
    void *p = mem_try_realloc(nullptr, 16 * sizeof(T));
    if (!p) return false;
    a.data = static_cast<T *>(p);
    a.capacity = 16;
    a.count = 0;
    a.element_size = static_cast<int32_t>(sizeof(T));
    return true;
}

// Appends a copy of the element; creates the array on first use. Returns
// false and leaves the array as it was when the storage cannot grow.
template <typename T> bool grow_append(GrowArray<T> &a, const T &element) {
    if (!a.data && !grow_create(a)) return false;
    if (a.count == a.capacity) {
        if (a.capacity > INT32_MAX / 2) return false;
        const int32_t cap = a.capacity * 2;
        void *p = mem_try_realloc(a.data, static_cast<size_t>(cap) * sizeof(T));
        if (!p) return false;
        a.data = static_cast<T *>(p);
        a.capacity = cap;
    }
    std::memcpy(static_cast<void *>(&a.data[a.count]), &element, sizeof(T));
    ++a.count;
    return true;
}

// The element at index, or null outside [0, count).
template <typename T> T *grow_get(const GrowArray<T> &a, int32_t index) {
    if (index < 0 || index >= a.count) return nullptr;
    return &a.data[index];
}

// Removes the element at index, moving the ones behind it down; an index
// outside [0, count) does nothing.
template <typename T> void grow_remove(GrowArray<T> &a, int32_t index) {
    if (index < 0 || index >= a.count) return;
    std::memmove(static_cast<void *>(&a.data[index]), &a.data[index + 1],
                 static_cast<size_t>(a.count - index - 1) * sizeof(T));
    --a.count;
}

// count = 0, storage kept.
template <typename T> void grow_clear(GrowArray<T> &a) { a.count = 0; }

// Frees the storage; the array is as never created.
template <typename T> void grow_free(GrowArray<T> &a) {
    std::free(a.data);
    a.data = nullptr;
    a.capacity = 0;
    a.count = 0;
}
