/*
 * Sorts raw elements in place by building a max-heap and then moving its largest element behind
 * the shrinking heap, one at a time.
 */
#include "core/sort.h"

namespace {

void swap_bytes(unsigned char *a, unsigned char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Sinks element a among the first n until neither child is larger. Both subtrees below a must
// already be heaps.
void sift_down(unsigned char *base, size_t size, int a, int n,
               int (*compare)(const void *, const void *)) {
    int c = 2 * a + 1;
    while (c < n) {
        if (c + 1 < n && compare(base + (c + 1) * size, base + c * size) > 0) ++c;
        if (compare(base + c * size, base + a * size) <= 0) return;
        swap_bytes(base + c * size, base + a * size, size);
        a = c;
        c = 2 * c + 1;
    }
}

} // namespace

void sort_heap(void *base, int count, size_t element_size,
               int (*compare)(const void *a, const void *b)) {
    if (!base || count < 2) return;
    auto *bytes = static_cast<unsigned char *>(base);
    // Starts at the last element with a child: for count 7 that is index 2.
    for (int a = count / 2 - 1; a >= 0; --a) sift_down(bytes, element_size, a, count, compare);
    for (int n = count - 1; n >= 0; --n) {
        swap_bytes(bytes, bytes + n * element_size, element_size);
        sift_down(bytes, element_size, 0, n, compare);
    }
}
