/*
 * Checks the small shared services against exact results: console, string interning, growable
 * arrays, the out-of-memory exit, heap sort and the skin list. A console message goes both to a
 * ring of 1000 lines and to log.txt, so the console tests reset log, ring and clock first and then
 * compare the two. Failed allocations are produced by swapping the realloc function, which has to
 * be put back before an array can grow again. The sort is compared with a second heap sort on
 * indices, so the final place of equal keys is checked as well as their order.
 */
#include "core/console.h"
#include "core/grow_array.h"
#include "core/intern.h"
#include "core/mem.h"
#include "core/skin_list.h"
#include "core/sort.h"
#include "game/frame_clock.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts newlines, so text after the last newline would not count as a line.
int count_lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class ConsoleTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        console_clear();
        frame_clock_set(0.0);
    }
    void TearDown() override { velk_log_reset(); }
    // The file is read while the log is still in use, so every message has to have reached it by
    // the time console_print returns.
    std::string log_text() { return test_support::read_file(test_support::temp_home() + "/log.txt"); }
};

TEST_F(ConsoleTest, RingWrapsAfterAThousandMessages) {
    for (int i = 0; i < 1001; ++i) console_print(("message " + std::to_string(i)).c_str());
    const ConsoleRing &ring = console_ring();
    // After 1001 messages the next slot to write is 1001 - 1000 = 1, which now holds the oldest
    // line.
    EXPECT_EQ(ring.write_index, 1);
    EXPECT_STREQ(ring.lines[0], "message 1000"); // the 1001st overwrote the oldest
    EXPECT_STREQ(ring.lines[1], "message 1");
    EXPECT_STREQ(ring.lines[999], "message 999");
    EXPECT_STREQ(console_line_back(0), "message 1000");
    // Counting back from slot 0 has to wrap to slot 999.
    EXPECT_STREQ(console_line_back(1), "message 999");
}

TEST_F(ConsoleTest, VisibleCountAndExpiry) {
    frame_clock_set(10.0);
    for (int i = 0; i < 6; ++i) console_print("x");
    // Six messages were printed, but the visible count stops at 5.
    EXPECT_EQ(console_ring().visible_count, 5);
    // The messages came at 10.0 and the first line stays for 2 seconds, hence 12.0.
    EXPECT_DOUBLE_EQ(console_ring().visible_timer, 12.0);

    console_expire(11.9);
    EXPECT_EQ(console_ring().visible_count, 5);
    // One call past the timer takes away one line, not all of them.
    console_expire(12.1);
    EXPECT_EQ(console_ring().visible_count, 4);
    console_expire(16.0); // the next line goes 5 s later
    EXPECT_EQ(console_ring().visible_count, 4);
    console_expire(17.2);
    EXPECT_EQ(console_ring().visible_count, 3);
}

TEST_F(ConsoleTest, EveryMessageIsOneLogLine) {
    console_print("abc\n");
    console_print("abc");
    console_print("");
    const std::string log = log_text();
    // Two opening lines, then one line per message.
    EXPECT_EQ(count_lines(log), 5) << log;
    // The prefix of the next line follows at once, so there is no blank line between the two
    // messages.
    EXPECT_NE(log.find("] abc\n["), std::string::npos) << log;
    // The empty message is last and still gets a prefix and a newline.
    EXPECT_EQ(log.substr(log.size() - 3), "] \n") << log;
    EXPECT_STREQ(console_line_back(2), "abc\n"); // the newline stays in the ring
    EXPECT_STREQ(console_line_back(1), "abc");
}

TEST_F(ConsoleTest, LongMessagesAreCutInTheRingOnly) {
    const std::string longer(300, 'q');
    console_print(longer.c_str());
    // The ring keeps 127 characters of the 300, while the log below has the whole message.
    EXPECT_EQ(std::strlen(console_line_back(0)), 127u);
    EXPECT_NE(log_text().find(longer + "\n"), std::string::npos);
}

TEST(Intern, SameTextSamePointer) {
    // Two strings with separate buffers, so equal pointers can only come from comparing the text.
    std::string a = "rabbithill", b = "rabbithill";
    const char *p = intern_string(a.c_str());
    EXPECT_EQ(p, intern_string(b.c_str()));
    // The interned text is a copy and does not depend on the caller's buffer.
    EXPECT_NE(p, a.c_str());
    EXPECT_STREQ(p, "rabbithill");
    EXPECT_NE(intern_string("RabbitHill"), p);
    EXPECT_EQ(intern_string(""), intern_string(""));
}

TEST(GrowArrayTest, CapacityDoublesAndBoundsGiveNull) {
    GrowArray<int> a;
    EXPECT_EQ(grow_get(a, 0), nullptr);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(grow_append(a, i));
    // Sixteen elements just fill the array. The 17th makes it double to 32.
    EXPECT_EQ(a.capacity, 16);
    ASSERT_TRUE(grow_append(a, 16));
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.element_size, 4);
    EXPECT_EQ(grow_get(a, -1), nullptr);
    // The index equal to count is one past the end and gives null, like -1.
    EXPECT_EQ(grow_get(a, a.count), nullptr);
    EXPECT_EQ(*grow_get(a, 16), 16);

    grow_remove(a, 0);
    // Removal shifts the rest down by one, so slot i now holds i + 1. That is why slot 14 holds 15
    // below.
    EXPECT_EQ(*grow_get(a, 0), 1);
    EXPECT_EQ(a.count, 16);
    grow_remove(a, a.count - 1); // the last: nothing behind it moves
    EXPECT_EQ(a.count, 15);
    EXPECT_EQ(*grow_get(a, 14), 15);
    // With 15 elements left, index 15 is just out of range. Both this call and the one with -1
    // change nothing.
    grow_remove(a, 15);
    grow_remove(a, -1);
    EXPECT_EQ(a.count, 15);

    grow_clear(a);
    EXPECT_EQ(a.count, 0);
    // Clearing keeps the memory for reuse, so grow_free is still needed.
    EXPECT_EQ(a.capacity, 32);
    grow_free(a);
}

// Behaves like realloc when memory runs out: it returns null and leaves the old block as it was.
void *failing_realloc(void *, size_t) { return nullptr; }

TEST(GrowArrayTest, FailedGrowDropsTheElement) {
    GrowArray<int> a;
    // Fills the array exactly, so the next append has to grow it and meets the failure.
    for (int i = 0; i < 16; ++i) grow_append(a, i);
    mem_set_realloc_for_tests(failing_realloc);
    EXPECT_FALSE(grow_append(a, 99));
    // Null brings back the normal allocator, which the append of 100 needs in order to grow.
    mem_set_realloc_for_tests(nullptr);
    EXPECT_EQ(a.count, 16);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(*grow_get(a, 15), 15);
    EXPECT_TRUE(grow_append(a, 100)); // still usable
    EXPECT_EQ(*grow_get(a, 16), 100);
    grow_free(a);
}

// The hooks write to stderr because that is the output a death test matches. The order of the
// lines shows the order of the calls.
void close_audio() { std::fputs("audio closed\n", stderr); }
void close_window() { std::fputs("window closed\n", stderr); }
void box(const char *title, const char *text) { std::fprintf(stderr, "box %s: %s\n", title, text); }

TEST(MemDeathTest, OutOfMemoryExitClosesAudioThenWindowThenShowsTheBox) {
    // The block runs in a child process, so the hooks and the failing allocator do not reach later
    // tests.
    EXPECT_EXIT(
        {
            mem_set_exit_hooks({close_audio, close_window, box});
            mem_set_realloc_for_tests(failing_realloc);
            mem_realloc_or_exit(nullptr, 64);
        },
        testing::ExitedWithCode(1),
        "audio closed\nwindow closed\nbox Error: Out of virtual memory");
}

TEST(MemDeathTest, WithoutAPlatformTheMessageGoesToStderr) {
    EXPECT_EXIT(mem_out_of_memory_exit(), testing::ExitedWithCode(1), "Out of virtual memory");
}

// Elements of 1, 12 and 40 bytes with a key in their first byte and a tag
// telling equal keys apart.
template <size_t N> struct Elem {
    // Bytes alone need no padding, so the size is exactly N, the element size given to the sort.
    unsigned char bytes[N];
};

template <size_t N> int compare_key(const void *a, const void *b) {
    // Both bytes are promoted to int before the subtraction, so the difference can be negative and
    // cannot overflow.
    return static_cast<const Elem<N> *>(a)->bytes[0] - static_cast<const Elem<N> *>(b)->bytes[0];
}

// The heap procedure written out a second, plainer way, on indices.
std::vector<int> reference_heap_order(std::vector<int> keys) {
    std::vector<int> idx(keys.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    auto sift = [&](int a, int n) {
        for (int c = 2 * a + 1; c < n; a = c, c = 2 * c + 1) {
            // The right child wins only if it is strictly greater, and the sift stops when the
            // child equals its parent. These two choices decide where equal keys end up.
            if (c + 1 < n && keys[idx[c + 1]] > keys[idx[c]]) ++c;
            if (keys[idx[c]] <= keys[idx[a]]) break;
            std::swap(idx[c], idx[a]);
        }
    };
    const int count = static_cast<int>(idx.size());
    // Starts at the last element that has a child. For 0 or 1 keys this is -1 and nothing is
    // sifted.
    for (int a = count / 2 - 1; a >= 0; --a) sift(a, count);
    // The largest key goes to the end at n, and the heap shrinks to the n elements before it.
    for (int n = count - 1; n >= 0; --n) {
        std::swap(idx[0], idx[n]);
        sift(0, n);
    }
    return idx;
}

template <size_t N> void check_sort(const std::vector<int> &keys) {
    std::vector<Elem<N>> v(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // The whole element is filled with its input index first, then byte 0 is overwritten with
        // the key. Keys and indices both have to fit in one byte.
        std::memset(v[i].bytes, static_cast<int>(i), N);
        v[i].bytes[0] = static_cast<unsigned char>(keys[i]);
    }
    sort_heap(v.data(), static_cast<int>(v.size()), N, compare_key<N>);
    const std::vector<int> expected = reference_heap_order(keys);
    for (size_t i = 0; i < v.size(); ++i) {
        // An element of one byte has room for the key only, so there is no tag to compare.
        const int tag = N > 1 ? v[i].bytes[N - 1] : -1;
        EXPECT_EQ(v[i].bytes[0], keys[expected[i]]) << "size " << N << " at " << i;
        if (N > 1) {
            EXPECT_EQ(tag, expected[i]) << "size " << N << " at " << i;
            // Swapped whole: every tag byte moved together.
            for (size_t b = 1; b < N; ++b) EXPECT_EQ(v[i].bytes[b], tag);
        }
        if (i > 0) {
            EXPECT_LE(v[i - 1].bytes[0], v[i].bytes[0]);
        }
    }
}

TEST(SortHeap, EqualKeysEndWhereTheProcedureLeavesThem) {
    const std::vector<std::vector<int>> tables = {
        {}, {7}, {2, 1}, {3, 3, 3, 3}, {5, 1, 5, 2, 1, 5, 3, 2, 2, 9}, {1, 2, 3, 4, 5, 6, 7, 8},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 4, 4},
    };
    for (const auto &keys : tables) {
        check_sort<1>(keys);
        check_sort<12>(keys);
        check_sort<40>(keys);
    }
}

TEST(SortHeap, EqualKeysAreNotKeptInInputOrder) {
    // Pins the procedure's own order for equal keys: tags 0..3 on one key.
    Elem<2> v[4];
    for (int i = 0; i < 4; ++i) v[i] = Elem<2>{{1, static_cast<unsigned char>(i)}};
    // With equal keys no sift moves anything, so only the swaps with the end count: 0 1 2 3
    // becomes 3 1 2 0, then 2 1 3 0, then 1 2 3 0.
    sort_heap(v, 4, sizeof v[0], compare_key<2>);
    const int order[4] = {v[0].bytes[1], v[1].bytes[1], v[2].bytes[1], v[3].bytes[1]};
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);
    EXPECT_EQ(order[3], 0);
}

TEST(SkinList, ChoicesFromTheNameList) {
    const char *files[] = {
        "bikes/a.png",
        "skins/old_rider_body-blue.png",
        "skins/rider_body-red.png",
        "skins/rider_body-red_norm.png",
        "skins/rider_body-red_spec.png",
        "skins/rider_body-stripes.ppm",
        "rider_body-top.png",
        "skins/Rider_body-case.png",
    };
    GrowArray<const char *> paths, names;
    tex_list_choices(paths, names, "rider_body-", files);
    // The default plus two matches. Left out are a name with the prefix in its middle, the _norm
    // and _spec images, the .ppm file and the one with a capital R.
    ASSERT_EQ(names.count, 3);
    ASSERT_EQ(paths.count, 3);
    // The default entry has a name but no path. The two arrays run in step, so one index serves
    // both.
    EXPECT_EQ(paths.data[0], nullptr);
    EXPECT_STREQ(names.data[0], "default");
    EXPECT_STREQ(paths.data[1], "@skins/rider_body-red.png");
    EXPECT_STREQ(names.data[1], "red");
    // The directory does not matter: the prefix is compared with the file name, and the choice is
    // what stands between the prefix and ".png".
    EXPECT_STREQ(paths.data[2], "@rider_body-top.png");
    EXPECT_STREQ(names.data[2], "top");

    // Refilled in place: no match leaves only the default.
    tex_list_choices(paths, names, "wheels-", files);
    EXPECT_EQ(names.count, 1);
    EXPECT_EQ(paths.count, 1);
    EXPECT_STREQ(names.data[0], "default");
    grow_free(paths);
    grow_free(names);
}

} // namespace
