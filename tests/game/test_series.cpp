// Points series: series files made by code, round ranks, the standings file,
// recording events over rabbithill races with gate passes set by hand, the
// event lineups, and the Points Series and standings screens by keys.
#include "bike/laps.h"
#include "core/intern.h"
#include "game/engine_sound.h"
#include "game/main_run.h"
#include "game/menu.h"
#include "game/menu_series.h"
#include "game/menu_state.h"
#include "game/series.h"
#include "game/ui_view.h"
#include "platform/velk_input.h"
#include "tests/game/loop_fixture.h"
#include "tests/game/race_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// A points line of 40 numbers: first, first - 1, ... down to 0.
std::string points(int first) {
    std::string s;
    for (int i = 0; i < 40; ++i) s += std::to_string(std::max(first - i, 0)) + " ";
    return s + "\n";
}

std::string numbers(int n, int first = 20) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(first + i) + " ";
    return s;
}

// A series of n opponents and e events on track, each closing a round.
std::string series_text(int n, int e, const std::string &title = "\"Cup\"", const char *track = "rabbithill",
                        const char *level = "Novice") {
    std::string s = title + "\n" + std::to_string(n) + " " + level + "\n" + numbers(n) + "\n" +
                    std::to_string(e) + "\n";
    for (int i = 0; i < std::min(e, 3); ++i)
        s += "\"Moto " + std::to_string(i + 1) + "\" " + track + " 0 2\n" + points(25) + points(50);
    return s;
}

class SeriesTest : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        use_track("rabbithill");
        series_reset();
    }
    void TearDown() override {
        series_reset();
        RaceTest::TearDown();
    }
    std::string user(const std::string &name) { return temp_home() + "/xdg/Skorvan/" + name; }
    // Loads a series written as name (default "t/case.series").
    int load(const std::string &text, Series &s, const std::string &name = "t/case.series") {
        EXPECT_TRUE(write_file(user(name), text));
        return series_load_file(name.c_str(), s);
    }
};

TEST_F(SeriesTest, FilesMadeByCode) {
    const std::string long_title(1023, 'x');
    const struct {
        std::string text;
        int loads, opponents, difficulty;
        const char *title;
    } cases[] = {
        {series_text(39, 3), 1, 39, 0, "Cup"},
        {series_text(40, 3), 0},
        {series_text(0, 1, "\"Alone\"", "rabbithill", "Amateur"), 1, 0, 1, "Alone"},
        {series_text(-1, 3), 0},
        {series_text(9, 0), 0},
        {series_text(9, -1), 0},
        {series_text(9, 2147483647), 0},
        {series_text(9, 1001), 0},
        {series_text(9, 3, "\"Cup\"", "nowhere"), 0},
        {series_text(9, 3, "\"Spring Cup 2010\""), 1, 9, 0, "Spring Cup 2010"},
        {series_text(9, 3, "Word"), 1, 9, 0, "Word"},
        {series_text(9, 3, "\"\""), 1, 9, 0, ""},
        {series_text(9, 3, "\"Unclosed"), 0},
        {series_text(9, 3, "\"" + long_title + "\""), 1, 9, 0, long_title.c_str()},
        {series_text(9, 3, "\"" + long_title + "y\""), 0},
        {series_text(9, 3, long_title + "y"), 0},
        {series_text(9, 3, "\"Cup\"", "rabbithill", "Xyz"), 1, 9, 2, "Cup"},
        {series_text(9, 3, "\"Cup\"", "rabbithill", "Expert"), 1, 9, 2, "Cup"},
        // Opponent numbers 0..999, points 0..1000000.
        {"Cup\n2 Novice\n0 999\n1\nM rabbithill 0 2\n" + points(25) + points(50), 1, 2, 0, "Cup"},
        {"Cup\n2 Novice\n20 1000\n1\nM rabbithill 0 2\n" + points(25) + points(50), 0},
        {"Cup\n2 Novice\n-1 20\n1\nM rabbithill 0 2\n" + points(25) + points(50), 0},
        {"Cup\n1 Novice\n20\n1\nM rabbithill 0 2\n1000000 " + points(25) + points(50), 1, 1, 0, "Cup"},
        {"Cup\n1 Novice\n20\n1\nM rabbithill 0 2\n1000001 " + points(25) + points(50), 0},
        {"Cup\n1 Novice\n20\n1\nM rabbithill 0 2\n-1 " + points(25) + points(50), 0},
        {"Cup\n1 Novice\n20\n1\nM rabbithill 0 2\n" + points(25), 0}, // round points missing
        {"Cup\n1 Novice\n20\n2\nM rabbithill 0 2\n" + points(25) + points(50), 0}, // an event missing
    };
    for (const auto &c : cases) {
        Series s{};
        const int loaded = load(c.text, s);
        EXPECT_EQ(loaded, c.loads) << c.text.substr(0, 60);
        if (!loaded || !c.loads) continue;
        EXPECT_EQ(s.opponent_count, c.opponents);
        EXPECT_EQ(s.difficulty, c.difficulty);
        EXPECT_STREQ(s.title, c.title);
        EXPECT_EQ(s.completed, 0);
        EXPECT_EQ(s.standings_path, "@t/case.series_standings");
    }
}

TEST_F(SeriesTest, LoadAllFindsTheShippedSeriesAndLogs) {
    ASSERT_TRUE(write_file(user("a/extra.series"), series_text(3, 2, "\"Extra\"")));
    ASSERT_TRUE(write_file(user("a/broken.series"), series_text(40, 2)));
    fs_reset();
    use_track("rabbithill");
    run_options().debug_level = 1;
    series_set_in_play(0, 0);
    ASSERT_EQ(series_load_all(), 1);
    EXPECT_EQ(series_in_play(), -1);
    std::vector<std::string> titles;
    for (const Series &s : series_list()) titles.push_back(s.title);
    // Name order: "a/extra.series", then the shipped "series/..." files.
    const std::vector<std::string> want = {"Extra", "Rabbit Hill Expert Series", "Rabbit Hill Novice Cup"};
    EXPECT_EQ(titles, want);
    const Series &novice = series_list()[2];
    EXPECT_EQ(novice.opponent_count, 9);
    EXPECT_EQ(novice.event_count, 6);
    EXPECT_EQ(novice.difficulty, 0);
    EXPECT_EQ(series_rounds(novice).size(), 3u);
    const Series &expert = series_list()[1];
    EXPECT_EQ(expert.opponent_count, 39);
    EXPECT_EQ(expert.difficulty, 2);
    EXPECT_EQ(series_rounds(expert).size(), 3u);
    EXPECT_EQ(series_rounds(expert)[0].last, 2);
    const std::string log = read_file(temp_home() + "/log.txt");
    EXPECT_NE(log.find("series a/extra.series (Extra)\n"), std::string::npos);
    EXPECT_NE(log.find("  event rabbithill (Moto 1)\n"), std::string::npos);
    EXPECT_NE(log.find("series series/rabbithill-novice.series (Rabbit Hill Novice Cup)\n"), std::string::npos);
}

// Round ranks: totals since the last round, ties by the closing event's
// position, then by entrant index.
TEST_F(SeriesTest, RoundRanks) {
    Series s{};
    ASSERT_EQ(load(series_text(3, 3), s), 1);
    for (SeriesEvent &e : s.events) {
        std::fill(std::begin(e.moto_points), std::end(e.moto_points), 0);
        e.moto_points[0] = 10;
        e.moto_points[1] = 5;
        e.moto_points[2] = 5; // 2nd and 3rd tie on points
        e.round_points[0] = 0;
    }
    s.events[1].round_points[0] = 20; // events 0-1 are round 1, event 2 round 2
    s.events[2].round_points[0] = 20;
    const struct {
        std::vector<std::vector<int>> positions; // per event, per entrant
        std::vector<int> ranks1, ranks2;
    } cases[] = {
        // Entrant 0 wins both motos.
        {{{0, 1, 2, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}}, {0, 1, 2, 3}, {3, 2, 1, 0}},
        // 10+5 each for 0 and 1: the closing moto's better position wins.
        {{{0, 1, 3, 3}, {1, 0, 3, 3}, {0, 1, 2, 3}}, {1, 0, 2, 3}, {0, 1, 2, 3}},
        // Two not placed (position 3 each, no points): the lower index first.
        {{{3, 3, 0, 1}, {3, 3, 0, 1}, {3, 3, 3, 3}}, {2, 3, 0, 1}, {0, 1, 2, 3}},
        // Tied points, positions 1 and 2 both give 5: position decides.
        {{{2, 1, 0, 3}, {2, 1, 0, 3}, {0, 2, 1, 3}}, {2, 1, 0, 3}, {0, 2, 1, 3}},
    };
    for (const auto &c : cases) {
        for (size_t e = 0; e < 3; ++e)
            for (size_t k = 0; k < 4; ++k) s.events[e].positions[k] = c.positions[e][k];
        s.completed = 3;
        series_compute_round_ranks(s);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s.events[1].round_ranks[k], c.ranks1[k]) << k;
            EXPECT_EQ(s.events[2].round_ranks[k], c.ranks2[k]) << k;
        }
    }
    // Only completed events count.
    s.completed = 2;
    series_compute_round_ranks(s);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.events[2].round_ranks[k], 0);
}

TEST_F(SeriesTest, OneRoundOverAThousandEventsOfTheLargestPoints) {
    std::string text = "Big\n1 Expert\n20\n1000\n";
    for (int i = 0; i < 1000; ++i) text += "M rabbithill 0 1\n" + points(1000000) + points(0);
    // Round points only at the end: one round over 1000 events.
    Series s{};
    ASSERT_EQ(load(text, s), 1);
    s.events[999].round_points[0] = 1;
    for (int i = 0; i < 1000; ++i) {
        s.events[size_t(i)].positions[0] = i % 2; // 0 wins the even events
        s.events[size_t(i)].positions[1] = 1 - i % 2;
    }
    s.events[998].positions[0] = 1; // and loses one more
    s.events[998].positions[1] = 0;
    s.completed = 1000;
    series_compute_round_ranks(s);
    EXPECT_EQ(s.events[999].round_ranks[1], 0);
    EXPECT_EQ(s.events[999].round_ranks[0], 1);
}

TEST_F(SeriesTest, StandingsRoundTripAndHandEdits) {
    Series s{};
    const std::string text = series_text(2, 3);
    ASSERT_EQ(load(text, s), 1);
    s.completed = 2;
    const int pos[2][3] = {{2, 0, 1}, {0, 1, 2}};
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k < 3; ++k) s.events[size_t(e)].positions[k] = pos[e][k];
    ASSERT_EQ(series_write_standings(s), 1);
    const std::string path = user("t/case.series_standings");
    EXPECT_EQ(read_file(path), "3 1 2 \n1 2 3 \n");
    Series r{};
    ASSERT_EQ(series_load_file("t/case.series", r), 1);
    EXPECT_EQ(r.completed, 2);
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.events[size_t(e)].positions[k], pos[e][k]);

    const struct {
        const char *file;
        int completed;
        int first[3]; // positions + 1 of event 0
    } cases[] = {
        {"3\n1\n2\n1 2\n3\n", 2, {3, 1, 2}}, // numbers across lines
        {"3 1 2\n", 1, {3, 1, 2}},           // fewer lines
        {"3 1 2\n1 2 3\n2 3 1\n3 2 1\n", 3, {3, 1, 2}}, // an extra line
        {"3 1 2\n1 x 3\n", 1, {3, 1, 2}},    // text ends the reading
        {"3 1 2\n1 0 3\n", 1, {3, 1, 2}},    // 0
        {"3 1 2\n1 4 3\n", 1, {3, 1, 2}},    // N + 2
        {"3 1 2\n1 2", 1, {3, 1, 2}},        // an incomplete line
        {"3 1 2 \r\n1 2 3 \r\n", 2, {3, 1, 2}}, // CRLF
        {"", 0, {}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(write_file(path, c.file));
        Series h{};
        ASSERT_EQ(series_load_file("t/case.series", h), 1);
        EXPECT_EQ(h.completed, c.completed) << c.file;
        for (int k = 0; k < 3 && c.completed; ++k) EXPECT_EQ(h.events[0].positions[k] + 1, c.first[k]) << c.file;
    }
}

TEST_F(SeriesTest, AFailedWriteSaysSo) {
    Series s{};
    ASSERT_EQ(load(series_text(2, 3), s), 1);
    s.standings_path = "/proc/none/x_standings";
    console_clear();
    EXPECT_EQ(series_write_standings(s), 0);
    EXPECT_EQ(recent_console(1), "Can't write '/proc/none/x_standings'|");
}

TEST_F(SeriesTest, ComparatorAndLabels) {
    const struct {
        StandingsRow a, b;
        int want;
    } rows[] = {
        {{0, 10, 3}, {1, 5, 0}, -1},  // more points first
        {{0, 5, 3}, {1, 5, 0}, 1},    // equal: the better last place
        {{2, 5, 1}, {1, 5, 1}, 1},    // then the lower entrant
        {{1, 5, 1}, {1, 5, 1}, 0},
        {{0, 4000000000LL, 0}, {1, 3, 0}, -1},
    };
    for (const auto &r : rows) EXPECT_EQ(series_compare_standings(&r.a, &r.b), r.want);

    // Rounds of 1, 2, 3 and 4 events; entrant 0's places 1, 2, 3, ...
    std::string text = "L\n3 Novice\n20 21 22\n10\n";
    const int closes[10] = {1, 0, 1, 0, 0, 1, 0, 0, 0, 1};
    for (int c : closes) text += "M rabbithill 0 1\n" + points(25) + (c ? points(50) : points(0));
    Series s{};
    ASSERT_EQ(load(text, s), 1);
    const std::vector<SeriesRound> rounds = series_rounds(s);
    ASSERT_EQ(rounds.size(), 4u);
    // Entrant 0 places 1, 2, 3, 1, 2, ...; the others are not placed.
    for (int i = 0; i < 10; ++i) {
        std::fill(s.events[size_t(i)].positions, s.events[size_t(i)].positions + 4, 3);
        s.events[size_t(i)].positions[0] = i % 3;
    }
    const struct {
        int completed;
        const char *labels[4];
    } cases[] = {
        {0, {"-", "-", "-", "-"}},
        {1, {"50 (1)", "-", "-", "-"}},
        {2, {"50 (1)", "- (2-)", "-", "-"}},
        {3, {"50 (1)", "50 (2-3)", "-", "-"}},
        {5, {"50 (1)", "50 (2-3)", "- (1-2-)", "-"}},
        {6, {"50 (1)", "50 (2-3)", "50 (1-2-3)", "-"}},
        {10, {"50 (1)", "50 (2-3)", "50 (1-2-3)", "50 (1-2-3-1)"}},
    };
    for (const auto &c : cases) {
        s.completed = c.completed;
        series_compute_round_ranks(s);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(series_round_label(s, rounds[size_t(r)], 0), c.labels[r]) << c.completed;
    }
}

// ---- Recording and starting events on rabbithill ---------------------------------

class SeriesRace : public SeriesTest {
  protected:
    Series *series = nullptr;
    int first_lap = 0;

    // A series of the given opponent numbers; its first event is started.
    void start(const std::vector<int> &opponents, int player_number = 7) {
        std::string text = "\"Race Cup\"\n" + std::to_string(opponents.size()) + " Novice\n";
        for (int n : opponents) text += std::to_string(n) + " ";
        text += "\n2\n";
        for (int i = 0; i < 2; ++i) text += "\"Moto\" rabbithill 0 1\n" + points(25) + points(50);
        Series s{};
        ASSERT_EQ(load(text, s), 1);
        series_list().push_back(s);
        series = &series_list().back();
        ui_text_set(config().number, std::to_string(player_number).c_str());
        ASSERT_EQ(series_start_event_of(*series), 1);
        series_set_in_play(0, 0);
        first_lap = track_gates().first_lap_length;
        ASSERT_GT(first_lap, 2);
    }
    // The rider of gate g: passes with ticks base + 1000 (i + 1); cut leaves
    // out the ticks of passes 1 and 2 and arrives early.
    void ride(int gate, int passes, int base, bool cut = false) {
        BikeState *b = rider_slots().bikes[gate];
        ASSERT_NE(b, nullptr) << gate;
        lap_set_progress(b, 0);
        for (int i = 0; i < passes; ++i) lap_set_crossing_tick(b, i, base + 1000 * (i + 1));
        if (cut) {
            lap_set_crossing_tick(b, 1, -1);
            lap_set_crossing_tick(b, 2, -1);
            for (int i = 3; i < passes; ++i) lap_set_crossing_tick(b, i, base + 1000 * (i + 1) - 2000);
        }
        b->progress = passes;
    }
    void record() {
        race_clock().results_final = 0;
        results_update();
        series_record_event_result();
    }
    std::vector<int> positions() {
        return std::vector<int>(series->events[0].positions, series->events[0].positions + series->opponent_count + 1);
    }
};

TEST_F(SeriesRace, FinalAndUnofficialOrders) {
    start({21, 22, 23});
    ASSERT_EQ(rider_slots().kinds[3], kSlotLocal);
    EXPECT_STREQ(bike_get_plate_text(rider_slots().bikes[0]), "21");
    const int A = first_lap;
    struct Case {
        const char *what;
        int passes[4], base[4];
        bool cut_player, final;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"final", {A, A, A, A}, {300, 100, 0, 200}, false, true, {3, 1, 0, 2}},
        {"unofficial, player finished", {A, A - 1, A - 2, A}, {0, 0, 0, 100}, false, false, {0, 2, 3, 1}},
        {"unofficial, player riding", {A, A - 1, A - 2, A - 1}, {0, 0, 0, 100}, false, false, {0, 1, 2, 3}},
        {"unofficial, player cut", {A, A - 1, A - 2, A}, {0, 0, 0, 100}, true, false, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        for (int g = 0; g < 4; ++g) ride(g, c.passes[g], c.base[g], g == 3 && c.cut_player);
        series->completed = 0;
        series_set_in_play(0, 0);
        record();
        EXPECT_EQ(race_clock().results_final, c.final ? 1 : 0) << c.what;
        EXPECT_EQ(series->completed, 1) << c.what;
        EXPECT_EQ(series_in_play(), -1);
        EXPECT_EQ(positions(), c.want) << c.what;
    }
    // The file holds the last result, and an event not next only clears.
    EXPECT_EQ(read_file(user("t/case.series_standings")), "1 2 3 4 \n");
    series_set_in_play(0, 0);
    series_record_event_result();
    EXPECT_EQ(series->completed, 1);
    EXPECT_EQ(series_in_play(), -1);
}

TEST_F(SeriesRace, NumbersThatCollide) {
    // The player carries 21 like opponent 0; opponents 1 and 2 share 30; 5
    // is no roster number but rides under it; opponent 4 has no bike.
    start({21, 30, 30, 5, 40}, 21);
    const int A = first_lap;
    EXPECT_STREQ(bike_get_plate_text(rider_slots().bikes[3]), "5");
    ASSERT_EQ(rider_slots().kinds[5], kSlotLocal);
    engsound_free(&engsound_slot(4));
    bike_free(rider_slots().bikes[4]);
    rider_slots().bikes[4] = nullptr;
    // Order: player, opponent 0, gate 2 (30), gate 1 (30), the 5.
    const int base[6] = {100, 300, 200, 400, 0, 0};
    for (int g : {0, 1, 2, 3, 5}) ride(g, A, base[g]);
    record();
    ASSERT_EQ(race_clock().results_final, 1);
    EXPECT_EQ(positions(), (std::vector<int>{1, 2, 3, 4, 5, 0}));
}

TEST_F(SeriesRace, StartEventLineups) {
    start({21, 22, 23});
    // The first event: opponents at gates 0..n-1, the player at gate n.
    for (int g = 0; g < 3; ++g) EXPECT_STREQ(bike_get_plate_text(rider_slots().bikes[g]), std::to_string(21 + g).c_str());
    EXPECT_EQ(rider_slots().kinds[3], kSlotLocal);
    Series s = *series;
    int lineup[40];
    s.completed = 0;
    series_event_lineup(s, lineup);
    EXPECT_EQ(std::vector<int>(lineup, lineup + 5), (std::vector<int>{1021, 1022, 1023, 1, 0}));
    // Later: the worst placed take the first gates of the table.
    s.completed = 1;
    const int pos[4] = {1, 3, 0, 3}; // opponents 1 and the player unplaced
    std::copy(pos, pos + 4, s.events[0].positions);
    series_event_lineup(s, lineup);
    const std::pair<int, int> few[] = {{6, 1022}, {8, 1}, {10, 1021}, {12, 1023}};
    for (auto [gate, v] : few) EXPECT_EQ(lineup[gate], v) << gate;
    EXPECT_EQ(std::count(lineup, lineup + 40, 0), 36);

    // 15 opponents: centre outward.
    Series big = s;
    big.opponent_count = 15;
    for (int k = 0; k < 15; ++k) big.opponents[k] = 50 + k;
    for (int k = 0; k <= 15; ++k) big.events[0].positions[k] = 15 - k; // the player won
    series_event_lineup(big, lineup);
    EXPECT_EQ(lineup[10], 1050);
    EXPECT_EQ(lineup[9], 1051);
    EXPECT_EQ(lineup[11], 1052);
    EXPECT_EQ(lineup[2], kLineupHuman); // 16th gate of the table
    EXPECT_EQ(std::count(lineup, lineup + 40, 0), 24);

    // A complete series starts nothing.
    series->completed = series->event_count;
    EXPECT_EQ(series_start_event_of(*series), 0);
}

TEST_F(SeriesRace, AFailingTrackPutsNothingInPlay) {
    start({21});
    series_record_event_result();
    ASSERT_EQ(series->completed, 1);
    const char *nowhere = intern_string("nowhere");
    grow_append(startup_tracks().folders, nowhere);
    grow_append(startup_tracks().names, nowhere);
    series->events[1].track = startup_tracks().folders.count - 1;
    menu_series_select(0);
    EXPECT_EQ(series_start_event(), 0);
    EXPECT_EQ(series_in_play(), -1);
}

// ---- The screens by keys ---------------------------------------------------------

class SeriesScreens : public SeriesTest {
  protected:
    void SetUp() override {
        SeriesTest::SetUp();
        menu_test_setup();
    }
    void TearDown() override {
        ui_set_layout_only(0);
        menu_state_reset();
        config_reset();
        SeriesTest::TearDown();
    }
    void press(MenuKey key) {
        menu_state().screen_changed = 0;
        menu_handle_key(main_run().menu_keys[key]);
        menu_draw_current();
    }
    int selected() { return menu_state().selected; }
    void make_series(int count) {
        Series s{};
        ASSERT_EQ(load(series_text(2, 3), s), 1);
        for (int i = 0; i < count; ++i) {
            s.title = intern_string(("Series " + std::to_string(i)).c_str());
            series_list().push_back(s);
        }
    }
};

TEST_F(SeriesScreens, ListPagesOverFortyFive) {
    make_series(45);
    menu_open(kMenuSeriesList);
    menu_draw_current();
    EXPECT_EQ(ui_page_length(menu_current_page()), 23);
    // Page 0: Prev Page is hidden and skipped both ways.
    press(kKeyDown);
    EXPECT_EQ(selected(), 2);
    press(kKeyUp);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(menu_current_page()[1]->x0, -1);
    for (int i = 0; i < 30; ++i) press(kKeyDown);
    EXPECT_EQ(selected(), 22);
    press(kKeyEnter); // Next Page
    EXPECT_EQ(menu_series_page(), 1);
    press(kKeyEnter);
    EXPECT_EQ(menu_series_page(), 2);
    // Page 2 holds 5 series and no Next Page: the selection goes to the last
    // one, and down stops there.
    EXPECT_EQ(selected(), 6);
    EXPECT_EQ(menu_current_page()[22]->x0, -1);
    press(kKeyDown);
    EXPECT_EQ(selected(), 6);
    press(kKeyUp);
    EXPECT_EQ(selected(), 5);
    press(kKeyEnter);
    EXPECT_EQ(menu_state().screen, kMenuStandings);
    EXPECT_EQ(menu_series_selected(), 43);
    EXPECT_EQ(ui_page_length(menu_current_page()), 4);
    press(kKeyEnter); // Back to Points Series List
    EXPECT_EQ(menu_state().screen, kMenuSeriesList);
    EXPECT_EQ(menu_series_page(), 2); // the page is kept
    // Prev Page is shown here.
    menu_state().selected = 1;
    press(kKeyEnter);
    EXPECT_EQ(menu_series_page(), 1);
}

TEST_F(SeriesScreens, AnEmptyListShowsNothing) {
    menu_open(kMenuSeriesList);
    menu_draw_current();
    press(kKeyDown);
    EXPECT_EQ(selected(), 0);
    for (int i = 1; i <= 22; ++i) EXPECT_EQ(menu_current_page()[i]->x0, -1) << i;
}

TEST_F(SeriesScreens, EnterNextEventTwiceAndResetPointsAcrossAReload) {
    Series s{};
    ASSERT_EQ(load(series_text(2, 3), s), 1);
    series_list().push_back(s);
    menu_series_select(0);
    menu_open(kMenuStandings);
    menu_draw_current();
    press(kKeyDown);
    press(kKeyEnter); // Enter Next Event
    EXPECT_EQ(menu_state().screen, kMenuNone);
    EXPECT_EQ(series_in_play(), 0);
    EXPECT_EQ(series_event_in_play(), 0);
    EXPECT_EQ(series_current_event(), &series_list()[0].events[0]);
    for (int g = 0; g < 2; ++g) EXPECT_STREQ(bike_get_plate_text(rider_slots().bikes[g]), std::to_string(20 + g).c_str());
    EXPECT_EQ(rider_slots().kinds[2], kSlotLocal);
    EXPECT_EQ(rider_slots().bikes[3], nullptr);
    race_clock().tick = 1234;
    menu_open(kMenuStandings);
    menu_state().selected = 1;
    press(kKeyEnter); // already in play: nothing
    EXPECT_EQ(menu_state().screen, kMenuStandings);
    EXPECT_EQ(race_clock().tick, 1234);
    // Practice starts the next race, which records the event in play.
    menu_state().selected = 2;
    press(kKeyEnter);
    EXPECT_EQ(series_list()[0].completed, 1);
    EXPECT_EQ(series_in_play(), -1);
    EXPECT_EQ(read_file(user("t/case.series_standings")).size(), 7u); // "a b c \n"
    Series r{};
    ASSERT_EQ(series_load_file("t/case.series", r), 1);
    EXPECT_EQ(r.completed, 1);
    // Reset Points clears them for good.
    menu_open(kMenuStandings);
    menu_state().selected = 3;
    press(kKeyEnter);
    EXPECT_EQ(series_list()[0].completed, 0);
    EXPECT_EQ(read_file(user("t/case.series_standings")), "");
    ASSERT_EQ(series_load_file("t/case.series", r), 1);
    EXPECT_EQ(r.completed, 0);
}

} // namespace
