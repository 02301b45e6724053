// In-place heap sort with a comparison function.
#pragma once

#include <cstddef>

// compare(a, b) > 0 means a belongs after b. Sorts count elements of
// element_size bytes at base ascending. Not stable: equal elements end
// where this exact heap procedure leaves them (the running order relies on it).
void sort_heap(void *base, int count, size_t element_size,
               int (*compare)(const void *a, const void *b));
