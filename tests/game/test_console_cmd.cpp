// The console screen headless: commands as a table of lines, effects and
// messages, chat spacing, the history, scroll-back and the ring lines shown.
#include "core/console.h"
#include "core/vfile.h"
#include "game/config.h"
#include "game/console_cmd.h"
#include "game/demo.h"
#include "game/frame_clock.h"
#include "game/loop.h"
#include "game/menu_state.h"
#include "game/run_options.h"
#include "platform/velk_input.h"
#include "tests/game/race_fixture.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace test_support;

// Each test starts with the loop, config and console reset, then drives the console only through
// key codes, as a player would. Results are read back from the newest console line, the input
// field and the history.
class Console : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        loop_reset();
        config_reset();
        console_cmd_reset();
        // Well past the 2 s chat spacing, so a plain line is not refused as spam unless a test
        // sets an earlier clock.
        frame_clock_set(100);
        // key() looks codes up in this table, so every menu key needs its binding before a test
        // presses one.
        for (int i = 0; i < kMenuKeyCount; ++i)
            velk_code_from_name(nullptr, &main_run().menu_keys[i], kMenuKeyNames[i]);
    }
    void TearDown() override {
        // A test may end with a recording still running and a save name set; both are ended before
        // the base fixture takes the race down.
        demo_record_stop();
        demo_set_save_name(nullptr);
        config_reset();
        RaceTest::TearDown();
    }
    void key(MenuKey k) { console_cmd_handle_key(main_run().menu_keys[k]); }
    void type(const std::string &s) {
        // Plain char may be signed, and a byte above 127 would then arrive as a negative key code.
        for (char c : s) console_cmd_handle_key(static_cast<unsigned char>(c));
    }
    // Types the line, runs it and gives the newest message if it is new.
    std::string run(const std::string &line) {
        // The dash marks the newest line. If it is still newest after Enter, the command printed
        // nothing and the result is empty; of several printed lines only the last is returned.
        console_print("-");
        type(line);
        key(kKeyEnter);
        const std::string newest = console_line_back(0);
        return newest == "-" ? "" : newest;
    }
    std::string field() { return console_input().text; }
};

TEST_F(Console, CommandsAndTheirMessages) {
    struct Case {
        const char *line, *message;
        bool stays; // the line is left in the field
    };
    // The rows run in order and share state: the first two switch spy mode on and off again, and
    // the bare "/bbopt" reports the 7 set by the row before it.
    const Case cases[] = {
        {"/togglespy", "Spy mode ON", false},
        {"\\togglespy", "Spy mode OFF", false},
        {"/togglespy now", "", true},
        {"/bbopt12", "Billboard optimization window is now 12", false},
        {"/bbopt 7", "Billboard optimization window is now 7", false},
        {"/bbopt", "Billboard optimization window is now 7", false},
        {"/fov 5", "fov set", false},
        {"/fov nan", "Usage: fov <degrees>", false},
        {"/namedemo race1", "Not currently recording a demo", false},
        {"/pipe 1 2 3 4 5", "", true},    // no bike viewed
        {"/camangle 10 20", "", true},    // no bike viewed
        {"/savetrackinfo", "", false},    // no track: nothing written
        {"/savetrackinfo x", "", true},   // the name must be the whole line
        {"/xyzzy", "", true},
        {"/renderstats", "", false},
    };
    for (const Case &c : cases) {
        // A line that was not accepted stays in the field, so without this the next row would be
        // typed onto it.
        ui_text_set(console_input(), "");
        console_input().cursor = 0;
        EXPECT_EQ(run(c.line), c.message) << c.line;
        EXPECT_EQ(field(), c.stays ? c.line : "") << c.line;
        // Entry 0 is the line being edited, so the line just run is entry 1.
        if (!c.stays) EXPECT_STREQ(console_history_entry(1), c.line);
    }
    EXPECT_EQ(config().fov.value, 10); // 5 clamped to the item's limits
    EXPECT_EQ(config().billboard_optimize_lookahead, 7);
    EXPECT_EQ(run_options().spy, 0);
    EXPECT_EQ(run_options().draw_render_stats, 1);
}

TEST_F(Console, TrackInfoDemoNamesAndTheViewedBike) {
    use_course();
    auto lineup = lineup_of({kLineupHuman});
    // The race also supplies the viewed bike, without which /camangle and /pipe left their line in
    // the field in the table test.
    race_start(lineup.data(), 0, 1, 0, 3, 0); // recording
    ASSERT_TRUE(demo_is_recording());
    EXPECT_EQ(run("/savetrackinfo"), "Track info saved to course.trackinfo");
    VFile *f = vfile_open("@course.trackinfo", "rb");
    ASSERT_NE(f, nullptr);
    char buf[512] = {};
    const int n = vfile_read(f, buf, int(sizeof buf) - 1);
    vfile_close(f);
    std::string hash;
    for (uint8_t b : track_state().track_hash) {
        // Two lower-case hex digits and the terminating zero; a byte of 10 gives "0a".
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        hash += h;
    }
    const TimingGates &g = track_gates();
    EXPECT_EQ(std::string(buf, size_t(n)),
              "dir=course\nlongname=Test course\nfirstlap=" + std::to_string(g.first_lap_length) +
                  "\nnormallap=" + std::to_string(g.normal_lap_length) + "\nhash=" + hash + "\n");

    // Leading spaces are skipped, only the first word is used, and the extension is added when
    // missing but not doubled.
    EXPECT_EQ(run("/namedemo   race1 more"), "Demo name updated");
    EXPECT_EQ(demo_save_name(), "race1.zvdemo");
    EXPECT_EQ(run("/namedemo best.zvdemo"), "Demo name updated");
    EXPECT_EQ(demo_save_name(), "best.zvdemo");
    // A name that climbs out of the folder is refused and the earlier name kept. This message
    // carries its own line feed.
    EXPECT_EQ(run("/namedemo ../x"), "Bad demo name '../x'\n");
    EXPECT_EQ(demo_save_name(), "best.zvdemo");

    EXPECT_EQ(run("/camangle 90"), "Usage: camangle <yaw> <pitch>");
    EXPECT_EQ(run("/camangle 90 -45"), "Camera aimed");
    // Typed degrees are stored as radians: 90 * pi / 180 = 1.5707964.
    EXPECT_FLOAT_EQ(camera_free().yaw, 1.5707964f);
    EXPECT_FLOAT_EQ(camera_free().pitch, -0.7853982f);
    EXPECT_EQ(run("/pipe 2 0.5"), "Pipe updated");
}

TEST_F(Console, ChatIsSpacedAndCut) {
    frame_clock_set(1.0); // within 2 s of the start
    EXPECT_EQ(run("hello"), "No one likes a spammer");
    EXPECT_EQ(field(), "hello");
    frame_clock_set(2.5);
    // The refused "hello" is still in the field, so Enter alone sends it.
    key(kKeyEnter);
    EXPECT_STREQ(console_line_back(0), "Not connected to server");
    EXPECT_EQ(field(), "");
    EXPECT_EQ(console_last_chat_time(), 2.5);
    // Entry 0 plus the one line sent; the refused attempt added nothing.
    EXPECT_EQ(console_history_count(), 2);
    frame_clock_set(4.5); // exactly 2 s later: still too soon
    EXPECT_EQ(run("again"), "No one likes a spammer");
    // Spacing counts from the last line that went through, at 2.5, not from the refusal at 4.5:
    // 4.51 - 2.5 is just over 2 s.
    frame_clock_set(4.51);
    key(kKeyEnter);
    EXPECT_STREQ(console_line_back(0), "Not connected to server");
    // The field takes at most 119 characters.
    type(std::string(500, 'z'));
    EXPECT_EQ(field().size(), size_t(kConsoleInputMax));
}

TEST_F(Console, HistoryEndsAndScrollBack) {
    for (const char *line : {"/bbopt 1", "/bbopt 2", "/bbopt 3"}) run(line);
    EXPECT_EQ(console_history_count(), 4);
    type("typed");
    key(kKeyDown); // at entry 0: stays, keeping the typed text
    EXPECT_EQ(field(), "typed");
    // Five presses against three stored lines, so the last two must have no effect.
    for (int i = 0; i < 5; ++i) key(kKeyUp);
    EXPECT_EQ(console_history_index(), 3);
    EXPECT_EQ(field(), "/bbopt 1"); // the oldest, and it stays there
    // The cursor goes to the end of the recalled line, which is 8 characters long.
    EXPECT_EQ(console_input().cursor, 8);
    for (int i = 0; i < 3; ++i) key(kKeyDown);
    EXPECT_EQ(field(), "typed");
    // A full history drops the oldest line.
    for (int i = 0; i < 120; ++i) run("/bbopt " + std::to_string(i));
    EXPECT_EQ(console_history_count(), kConsoleHistory);
    // Entry 1 is "/bbopt 119", so entry k holds 120 - k and entry 99 holds 21.
    EXPECT_STREQ(console_history_entry(99), "/bbopt 21");

    // Far more presses than there are steps, to show that scrolling stops at both ends.
    for (int i = 0; i < 1000; ++i) key(kKeyPageUp);
    EXPECT_EQ(console_scroll_back(), kConsoleScrollMax);
    for (int i = 0; i < 1000; ++i) key(kKeyPageDown);
    EXPECT_EQ(console_scroll_back(), 0);

    // Every line shown, for every write index and scroll-back, lies in the
    // ring, the newest at the bottom.
    int wrong = 0;
    for (int w = 0; w < kConsoleLines; ++w)
        for (int s = 0; s <= kConsoleScrollMax; ++s)
            for (int i = 0; i < kConsoleShownLines; ++i) {
                // Row i counts from the top. On the bottom row with no scroll-back the line is w -
                // 1, which for w = 0 wraps to kConsoleLines - 1.
                const int line = console_ring_line(w, i, s);
                // The range is tested separately because the remainder alone would also accept a
                // line too high by a whole ring.
                wrong += line < 0 || line >= kConsoleLines ||
                         (line + kConsoleShownLines - i + s) % kConsoleLines != w;
            }
    EXPECT_EQ(wrong, 0);
}

} // namespace
