/*
 * Checks how command-line arguments become options, flags, an outcome and a message, and how
 * numbers are read from text. Most tests go through parse, which starts from fresh defaults and
 * returns copies, so one case cannot affect the next. One test calls the option matcher directly
 * to see what it consumes, and the last covers the two number scanners alone. The one state
 * outside the process's own variables is the password in the environment, which its test removes
 * again.
 */
#include "core/text_scan.h"
#include "game/run_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Holds options and flags by value, so a check sees the state after its own parse and nothing a
// later one does.
struct Parsed {
    OptionsResult result;
    RunOptions options;
    MainFlags flags;
};

// Takes the strings by value because the parser wants writable char pointers. The program name is
// inserted before any pointer is collected; inserting later could move the strings and leave the
// pointers dangling. The closing null is not part of the count passed on.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "skorvan");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The reset has to come before the copy on the next line, which is what the parser then fills.
    // The global options keep their defaults.
    run_options_reset();
    Parsed p{{}, run_options(), main_flags_defaults()};
    p.result = main_parse_options(static_cast<int>(args.size()), argv.data(), p.options, p.flags);
    return p;
}

// The check is a function because the cases look at different fields, sometimes several at once.
struct Case {
    std::vector<std::string> args;
    std::function<bool(const Parsed &)> check;
};

TEST(Options, EffectsOfEveryOption) {
    // Repeated options show which one wins: a later valid value replaces an earlier one, while an
    // unreadable one, as in --width 800 --width junk, leaves 800 in place. Limits apply after
    // reading, so a lag of 250 becomes 0.25, and 5000 would be 5 but is held at 1.
    const Case cases[] = {
        {{"--fugly", "--novertexarrays", "--nolearn", "--practice"},
         [](const Parsed &p) {
             return p.options.flat_shading && p.options.no_vertex_arrays && !p.options.learn &&
                    p.options.practice;
         }},
        {{"--nosound", "--warp", "--record-video", "--hidden-pause", "--hidden-hud", "--glfinish"},
         [](const Parsed &p) {
             // The two hidden options work the other way round from the rest: they clear a show
             // flag, while the other four set theirs.
             return p.flags.no_sound && p.flags.warp && p.flags.record_video &&
                    !p.flags.show_pause && !p.flags.show_hud && p.flags.glfinish;
         }},
        {{"--debug", "--super-debug"}, [](const Parsed &p) { return p.options.debug_level == 2; }},
        {{"--super-debug", "--debug"}, [](const Parsed &p) { return p.options.debug_level == 1; }},
        // Skips are clamped to 0..4 whatever the number.
        {{"--texture-detail", "9"},
         [](const Parsed &p) {
             // A single option sets both skips, and 9 is brought down to 4 in each.
             return p.options.model_texture_skip == 4 && p.options.ground_texture_skip == 4;
         }},
        {{"--texture-detail", "-3", "--ground-texture-detail", "2"},
         [](const Parsed &p) {
             // The first option sets both skips to 0, since -3 lies below the range. The second
             // comes later and changes the ground alone, so swapping them would lose the 2.
             return p.options.model_texture_skip == 0 && p.options.ground_texture_skip == 2;
         }},
        {{"--roostfrequency", "5000"},
         [](const Parsed &p) { return p.options.roost_frequency == 1000; }},
        {{"--erode", "1.5"}, [](const Parsed &p) { return p.options.erode == 1.0f; }},
        {{"--erode=0.25"}, [](const Parsed &p) { return p.options.erode == 0.25f; }},
        {{"--detail", "-7.5"}, [](const Parsed &p) { return p.options.terrain_detail == -7.5f; }},
        {{"--max-detail-distance", "3"},
         [](const Parsed &p) { return p.options.terrain_detail == 0.02f; }},
        {{"--lod-scale", "0"},
         [](const Parsed &p) { return p.options.model_lod_scale == 0.000001f; }},
        {{"--lod-bias=3"}, [](const Parsed &p) { return p.options.model_lod_bias == 3.0f; }},
        {{"--lod-bias", "3"}, [](const Parsed &p) { return p.options.model_lod_bias == 3.0f; }},
        {{"--lock-fps", "60"}, [](const Parsed &p) { return p.flags.lock_fps == 60.0f; }},
        {{"--lock-fps", "0"}, [](const Parsed &p) { return p.flags.lock_fps == 0.0f; }},
        {{"--lock-fps", "-1"}, [](const Parsed &p) { return p.flags.lock_fps == -1.0f; }},
        {{"--fake-lag", "250"},
         [](const Parsed &p) { return std::fabs(p.options.fake_lag - 0.25) < 1e-9; }},
        {{"--fake-lag", "5000"}, [](const Parsed &p) { return p.options.fake_lag == 1.0; }},
        {{"--fake-loss", "150"}, [](const Parsed &p) { return p.options.fake_loss == 100; }},
        {{"--record-audio", "out.raw"},
         [](const Parsed &p) { return p.flags.record_audio == "out.raw"; }},
        {{"--rotate-lineup", "3", "--rotate-lineup", "x"},
         [](const Parsed &p) { return p.options.lineup_rotation == 3; }},
        {{"--editor", "--accurate-skip"},
         [](const Parsed &p) { return p.options.editor && p.options.accurate_skip; }},
        {{"--width", "800", "--height", "600", "--width", "junk"},
         [](const Parsed &p) { return p.options.xres == 800 && p.options.yres == 600; }},
        {{"--depth", "32"}, [](const Parsed &p) { return p.flags.colour_depth == 32; }},
        {{"--depth", "deep"}, [](const Parsed &p) { return p.flags.colour_depth == 0; }},
        {{"--draw-fps", "1", "--draw-time", "2", "--draw-ping", "0", "--draw-render-stats", "1"},
         [](const Parsed &p) {
             return p.options.draw_fps == 1 && p.options.draw_time == 2 &&
                    p.options.draw_ping == 0 && p.options.draw_render_stats == 1;
         }},
        {{"--track", "rabbithill"}, [](const Parsed &p) { return p.flags.track == "rabbithill"; }},
        {{"--connect", "skorvan:host:19801"},
         [](const Parsed &p) { return p.options.connect_address == "host:19801"; }},
        {{"--connect", "10.0.0.5"},
         [](const Parsed &p) { return p.options.connect_address == "10.0.0.5"; }},
        {{"--password", "s3cret"}, [](const Parsed &p) { return p.options.password == "s3cret"; }},
        {{"--chase-center", "1,-2.5,3e1"},
         [](const Parsed &p) {
             // The three numbers are exactly representable as float, 3e1 being 30, so plain
             // equality is enough.
             return p.flags.chase_center_set && p.flags.chase_center[0] == 1.0f &&
                    p.flags.chase_center[1] == -2.5f && p.flags.chase_center[2] == 30.0f;
         }},
        // After "--" everything is a file, even with a dash.
        {{"--", "-odd.zvdemo"},
         [](const Parsed &p) { return p.options.demo_file == "-odd.zvdemo"; }},
        {{"race.zvdemo", "--fugly"},
         [](const Parsed &p) {
             // A file name does not end the options: the flag behind it still counts.
             return p.options.demo_file == "race.zvdemo" && p.options.flat_shading;
         }},
        {{"--fugly", "--"},
         [](const Parsed &p) { return p.options.flat_shading && p.options.demo_file.empty(); }},
        {{"--", "--fugly"},
         [](const Parsed &p) {
             // The same word that switches on flat shading elsewhere is a file name once "--" has
             // been passed.
             return !p.options.flat_shading && p.options.demo_file == "--fugly";
         }},
        // A value option given last without a value and without a message is absent.
        {{"--width"}, [](const Parsed &p) { return p.options.xres == 640; }},
        {{"--track"}, [](const Parsed &p) { return p.flags.track.empty(); }},
        // The value of an option may itself look like an option.
        {{"--track", "--fugly"},
         [](const Parsed &p) { return p.flags.track == "--fugly" && !p.options.flat_shading; }},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        const Parsed p = parse(c.args);
        // The message is part of the output so that a case which fails to parse says why. A
        // warning alone would still count as Run.
        EXPECT_EQ(p.result.outcome, OptionsOutcome::Run) << joined << p.result.message;
        EXPECT_TRUE(c.check(p)) << joined;
    }
}

TEST(Options, FailuresAndTheirMessages) {
    // Messages are compared whole, line break included. Numbers that are not finite, or too large
    // for their type, are rejected like words. A warning given earlier stays in front of the
    // error, as the --bikes case shows.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--debug=1"}, "bad option '--debug=1'\n"},
        {{"a.zvdemo", "b.zvdemo"}, "Too many files!\n"},
        {{"--", "a", "-b"}, "Too many files!\n"},
        {{"--erode"}, "Bad arg for --erode\n"},
        {{"--erode", "x"}, "Bad arg for --erode\n"},
        {{"--erode", "nan"}, "Bad arg for --erode\n"},
        {{"--detail", "inf"}, "Bad arg for --detail\n"},
        {{"--detail", "1e999"}, "Bad arg for --detail\n"},
        {{"--lod-bias="}, "Bad arg for --lod-bias\n"},
        {{"--lod-scale", "-infinity"}, "Bad arg for --lod-scale\n"},
        {{"--max-detail-distance", "far"}, "Bad arg for --max-detail-distance\n"},
        {{"--texture-detail", "high"}, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail"}, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency", "99999999999"}, "Bad arg for --roostfrequency\n"},
        {{"--lock-fps", "0.5"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps", "NaN"}, "Bad arg for --lock-fps\n"},
        {{"--fake-lag", "-"}, "Bad arg for --fake-lag\n"},
        {{"--fake-loss", "some"}, "Bad arg for --fake-loss\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center", "1,nan,3"}, "Bad arg for --chase-center\n"},
        {{"--chase-center", "1;2;3"}, "Bad arg for --chase-center\n"},
        {{"--bikes", "4", "--erode", "?"},
         "--bikes doesn't do anything anymore\nBad arg for --erode\n"},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result.outcome, OptionsOutcome::Fail) << c.message;
        EXPECT_EQ(p.result.message, c.message);
    }
}

TEST(Options, OpenHomeEndsParsingAndBikesOnlyWarns) {
    // The unknown option comes after --open-home and would normally fail, so this outcome proves
    // that parsing stopped there.
    Parsed p = parse({"--fugly", "--open-home", "--bogus"});
    EXPECT_EQ(p.result.outcome, OptionsOutcome::OpenHome);

    p = parse({"--bikes", "8", "--width", "1024"});
    EXPECT_EQ(p.result.outcome, OptionsOutcome::Run);
    EXPECT_EQ(p.result.message, "--bikes doesn't do anything anymore\n");
    // The width given after --bikes is still taken, so the warning does not cut the parsing short.
    EXPECT_EQ(p.options.xres, 1024);
}

TEST(Options, PasswordFromTheEnvironmentUnlessGiven) {
    // The variable is read anew by each parse, so no restart is needed between the three checks. A
    // password on the command line takes precedence.
    setenv("SKORVAN_PASSWORD", "from-env", 1);
    EXPECT_EQ(parse({}).options.password, "from-env");
    EXPECT_EQ(parse({"--password", "typed"}).options.password, "typed");
    // Removed both for the check that follows and to keep the password out of tests that run later
    // in the same process.
    unsetenv("SKORVAN_PASSWORD");
    EXPECT_EQ(parse({}).options.password, "");
}

TEST(Options, MatcherConsumption) {
    std::string a0 = "--lod-bias", a1 = "2", a2 = "--", a3 = "-f";
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
    // The cursor starts with four arguments left and options not yet ended. This array has no
    // closing null, so the count is the only bound.
    ArgCursor cur{argv, 4, 0};
    const char *v = nullptr;
    EXPECT_EQ(main_match_option(cur, "--lod-scale", &v), 0); // nothing consumed
    EXPECT_EQ(cur.left, 4);
    // A match with a value takes two arguments, the name and the 2, and points v at the second.
    EXPECT_EQ(main_match_option(cur, "--lod-bias", &v), 1);
    EXPECT_STREQ(v, "2");
    EXPECT_EQ(cur.left, 2);
    EXPECT_EQ(main_match_option(cur, "--fugly", nullptr), 0); // a flag never ends options
    // A value option is what consumes the "--": it reports no match, yet the count drops from 2 to
    // 1 and the options end. From then on -f is not matched, although the text is the same.
    EXPECT_EQ(main_match_option(cur, "--lod-bias", &v), 0);   // "--" consumed, options end
    EXPECT_EQ(cur.options_ended, 1);
    EXPECT_EQ(cur.left, 1);
    EXPECT_EQ(main_match_option(cur, "-f", nullptr), 0);
}

TEST(TextScan, NumbersLikeTheFormattedReader) {
    const struct {
        // Reading stops at the first character that does not fit, so "1.2.3" gives 1.2 and "1e"
        // gives 1, its unfinished exponent dropped. Too large a number, such as 1e39 for a float,
        // fails, while 1e-60 is accepted and becomes 0.
        const char *text;
        int ok;
        double value;
    } floats[] = {
        {"  3.5xyz", 1, 3.5},  {"-0.0625", 1, -0.0625},
        {"+2e3", 1, 2000},     {"1e", 1, 1},
        {".5", 1, 0.5},        {"5.", 1, 5},
        {"1.2.3", 1, 1.2},     {".", 0, 0},
        {"-", 0, 0},           {"", 0, 0},
        {"nan", 0, 0},         {"inf", 0, 0},
        {"1e39", 0, 0},        {"1e-60", 1, 0},
        {"0.330000", 1, 0.33},
    };
    for (const auto &c : floats) {
        // A sentinel that none of the inputs yields: on failure the scanner must leave the
        // variable untouched, so -99 is expected to remain.
        float f = -99;
        EXPECT_EQ(text_scan_float(c.text, &f), c.ok) << c.text;
        EXPECT_FLOAT_EQ(f, c.ok ? static_cast<float>(c.value) : -99.0f) << c.text;
    }
    const struct {
        // The limits of a 32-bit int are accepted and one past the upper limit is refused, not
        // wrapped. The smallest value is written as a subtraction because 2147483648 by itself
        // does not fit an int.
        const char *text;
        int ok;
        int value;
    } ints[] = {
        {"12abc", 1, 12},
        {" -7", 1, -7},
        {"+0", 1, 0},
        {"x1", 0, 0},
        {"2147483647", 1, 2147483647},
        {"-2147483648", 1, -2147483647 - 1},
        {"2147483648", 0, 0},
        {"99999999999999999999", 0, 0},
    };
    for (const auto &c : ints) {
        int n = -99;
        EXPECT_EQ(text_scan_int(c.text, &n), c.ok) << c.text;
        EXPECT_EQ(n, c.ok ? c.value : -99) << c.text;
    }
}

} // namespace
