/*
 * Drives the settings code through its text form: a config file is written to the test home,
 * loaded, and compared with the fields it should set or the text written back. Settings live in
 * shared global state, part of it in the run options, so a test that needs defaults resets that
 * state first. Loading a line can also change other settings, as stability and bike do, which
 * makes the order of lines matter. Further tests check values derived from the settings for
 * controls, bike setup and rendering, and the video mode list built from the display's modes.
 */
#include "core/fs.h"
#include "game/config.h"
#include "game/run_options.h"
#include "platform/velk_window.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The fixture has the same name as the global settings struct and hides it here, so the tests must
// write ::Settings when they mean the struct.
class Settings : public testing::Test {
  protected:
    // Both resets are needed: keys such as xres and yres land in the run options, the others in
    // the config. Without the first, a resolution loaded by one test would show up in the next
    // test's written text.
    void SetUp() override {
        fs_reset();
        run_options_reset();
        config_reset();
    }
    void TearDown() override { fs_reset(); }
    // Search folder 0 in the test home.
    static std::string config_path() { return test_support::temp_home() + "/xdg/Skorvan/config"; }
    // Loads on top of the current settings without resetting them, so a second call in one test
    // keeps whatever its text does not mention. A failed write ends this helper before
    // config_load, but the calling test still runs on.
    static void load_text(const std::string &text) {
        ASSERT_TRUE(test_support::write_file(config_path(), text));
        config_load();
    }
};

// The file as written with every built-in default, keyed by hand from the
// settings table (the generated gate and history keys are checked apart).
const char *const kDefaultFile[] = {"xres=640",
                                    "yres=480",
                                    "draw_fps=0",
                                    "draw_time=0",
                                    "draw_ping=1",
                                    "spy=0",
                                    "record=No",
                                    "skill=Novice",
                                    "minutes=0",
                                    "laps=5",
                                    "<gates>",
                                    "ghost_fade_distance=10",
                                    "time_trial_abort=Yes",
                                    "bike=crf250(2009)",
                                    "name=Joe Motocross",
                                    "number=999",
                                    "rider_texture=default",
                                    "head_texture=default",
                                    "bike_texture=default",
                                    "wheel_texture=default",
                                    "stability=100",
                                    "leveling=20",
                                    "roll_damping=60",
                                    "roll_limit_angle=45",
                                    "roll_limit_factor=10",
                                    "steering_damping=45",
                                    "steering_strength=75",
                                    "max_steering_force=400",
                                    "direct_steering=1",
                                    "slow_damping_speed=40",
                                    "slow_damping_factor=2",
                                    "land_damping_falloff=0.25",
                                    "land_damping_factor=2",
                                    "arcade=Yes",
                                    "front_brake=Antilock",
                                    "rear_brake=Normal",
                                    "stop_wheelies=No",
                                    "auto_shift=Yes",
                                    "auto_dab=Yes",
                                    "sticky_dab=No",
                                    "reverse_steering=Yes",
                                    "lean_indicator=Yes",
                                    "auto_clutch_rpms=5000",
                                    "brake_torque=250",
                                    "rear_brake_torque=250",
                                    "max_dab_speed=20",
                                    "front_sprocket_adjustment=0",
                                    "rear_sprocket_adjustment=0",
                                    "fork_compression_adjustment=50",
                                    "fork_rebound_adjustment=50",
                                    "fork_spring_rate_adjustment=50",
                                    "fork_preload_adjustment=50",
                                    "fork_oil_level_adjustment=50",
                                    "shock_compression_adjustment=50",
                                    "shock_rebound_adjustment=50",
                                    "shock_spring_rate_adjustment=50",
                                    "shock_preload_adjustment=50",
                                    "rider_yspring=50",
                                    "rider_ydamping=50",
                                    "rider_zspring=50",
                                    "rider_zdamping=50",
                                    "rider_mass_distribution=0.33",
                                    "video_mode=Default Fullscreen",
                                    "server_name=localhost",
                                    "<history>",
                                    "ground_detail=50",
                                    "ground_texture_detail=9",
                                    "ground_texture_dim=128x128",
                                    "ground_mipmaps=No",
                                    "use_fbo=No",
                                    "use_shader=No",
                                    "roost_density=250",
                                    "lens_flare=Yes",
                                    "hide_rider=No",
                                    "rigid_camera=No",
                                    "model_detail=50",
                                    "model_texture_detail=9",
                                    "fov=110",
                                    "first_person_height=0",
                                    "first_person_angle=0",
                                    "volume=10",
                                    "playback_mode=Playback Only",
                                    "billboard_optimize_lookahead=8",
                                    "throttle_key=(k)x",
                                    "front_brake_key=(k)c",
                                    "rear_brake_key=(k)v",
                                    "left_key=(k)left",
                                    "right_key=(k)right",
                                    "clutch_key=(k)z",
                                    "upshift_key=(k)up",
                                    "downshift_key=(k)down",
                                    "dab_key=(k)right ctrl",
                                    "back_up_key=(k)b",
                                    "lean_forward_key=(k)n",
                                    "lean_backward_key=(k)m",
                                    "pause_key=(k)pause",
                                    "step_key=(k).",
                                    "rewind_key=(k)\\",
                                    "skip_key=(k)/",
                                    "prev_key=(k)[",
                                    "next_key=(k)]",
                                    "console_key=(k)t",
                                    "screenshot_key=(k)s"};

// Compares the whole text at once, so a missing, extra or misplaced line fails as well as a wrong
// value. The two markers in the list expand to 40 gate lines and 16 history lines, and the other
// entries are taken as they stand.
TEST_F(Settings, DefaultsAreWrittenInOrder) {
    std::string expected;
    for (const char *line : kDefaultFile) {
        const std::string l = line;
        if (l == "<gates>") {
            for (int i = 0; i < 40; ++i) {
                // Keys count from 0 and gates from 1, so gate 20, the human, is written as slot19.
                // The five robots are slot17, slot18 and slot20 to slot22, which puts them on both
                // sides of the player.
                const int gate = i + 1;
                const char *kind = gate == 20 ? "Human"
                                   : (gate == 18 || gate == 19 || (gate >= 21 && gate <= 23))
                                       ? "Robot"
                                       : "Empty";
                char buf[32];
                std::snprintf(buf, sizeof buf, "slot%02d=%s\n", i, kind);
                expected += buf;
            }
        } else if (l == "<history>") {
            for (int i = 0; i < 16; ++i) {
                // The longest line, such as server_name_hist15= with its newline, takes 20
                // characters and a terminator, so 32 bytes hold it uncut.
                char buf[32];
                std::snprintf(buf, sizeof buf, "server_name_hist%02d=\n", i);
                expected += buf;
            }
        } else {
            expected += l + "\n";
        }
    }
    EXPECT_EQ(config_write_text(), expected);
}

// Every key of the table: a value past each limit is clamped, every option
// of a choice and a full-length text survive the file.
TEST_F(Settings, EveryKeyRoundTripsAndKeepsItsLimits) {
    // The item pointer is untyped and the kind alone tells what it points to, so each case must
    // cast to the type that belongs to its kind. A new kind needs its own case here, or its keys
    // would pass through unchecked.
    for (const ConfigKey &k : config_keys()) {
        const std::string key = k.key;
        switch (k.kind) {
        case ConfigKind::Number: {
            MenuNumber &n = *static_cast<MenuNumber *>(k.item);
            // The range must have some width, or the two clamping checks below could not tell the
            // upper limit from the lower one. The default must already lie inside it.
            ASSERT_LT(n.minimum, n.maximum) << key;
            ASSERT_GT(n.step, 0) << key;
            ASSERT_GE(n.value, n.minimum) << key;
            ASSERT_LE(n.value, n.maximum) << key;
            config_read_line((key + "=1e9\n").c_str());
            EXPECT_FLOAT_EQ(n.value, n.maximum) << key;
            config_read_line((key + "=-1e9\n").c_str());
            EXPECT_FLOAT_EQ(n.value, n.minimum) << key;
            // The line before left the number at its minimum, and text that is no number must not
            // move it from there.
            config_read_line((key + "=junk\n").c_str());
            EXPECT_FLOAT_EQ(n.value, n.minimum) << key;
            break;
        }
        case ConfigKind::Choice: {
            MenuChoice &c = *static_cast<MenuChoice *>(k.item);
            ASSERT_GT(c.count, 0) << key;
            // Counts down so that the loop ends on option 0. With three options the index goes 2,
            // 1, 0, and the unknown text after the loop must then leave it at 0. These lines have
            // no newline, which the reader has to accept.
            for (int i = c.count - 1; i >= 0; --i) {
                config_read_line((key + "=" + c.options[i]).c_str());
                EXPECT_EQ(c.index, i) << key;
            }
            config_read_line((key + "=no such option").c_str());
            EXPECT_EQ(c.index, 0) << key;
            break;
        }
        case ConfigKind::Text: {
            MenuText &t = *static_cast<MenuText *>(k.item);
            // Fills the text to exactly max_length characters, so the limit does not include the
            // terminating null. The CR and LF must be stripped first, or they would count as part
            // of the text.
            const std::string full(static_cast<size_t>(t.max_length), 'q');
            config_read_line((key + "=" + full + "\r\n").c_str());
            EXPECT_EQ(std::string(t.text), full) << key;
            break;
        }
        case ConfigKind::Int: {
            int &v = *static_cast<int *>(k.item);
            // This kind has no limits to clamp to: -12 is stored as it stands, and a word in place
            // of a number keeps it.
            config_read_line((key + "=-12\n").c_str());
            EXPECT_EQ(v, -12) << key;
            config_read_line((key + "=twelve\n").c_str());
            EXPECT_EQ(v, -12) << key;
            break;
        }
        case ConfigKind::Binding: {
            MenuBinding &b = *static_cast<MenuBinding *>(k.item);
            config_read_line((key + "=(k)f1").c_str());
            EXPECT_STREQ(b.key_name, "f1") << key;
            break;
        }
        }
    }
    // The changed settings come back unchanged through the file on disk.
    const std::string written = config_write_text();
    // By now nearly every setting differs from its default, so a key lost on the way to disk would
    // show as a default in the second text. The stability line comes before roll_damping and the
    // other values its preset sets, so on loading their own lines have the last word. The
    // temporary file must be gone once the save is done.
    config_save();
    EXPECT_EQ(test_support::read_file(config_path()), written);
    EXPECT_FALSE(std::filesystem::exists(config_path() + ".tmp"));
    config_reset();
    run_options_reset();
    config_load();
    EXPECT_EQ(config_write_text(), written);
}

TEST_F(Settings, HandEditedFile) {
    const std::string long_name(3000, 'n');
    // The second overlong line holds "laps=9" just past 1023 characters; read
    // in pieces it would set the laps.
    load_text("# a comment line without the sign\n"
              "LAPS=7\n" // keys are case-sensitive
              "unknown_key=5\n"
              "laps=99\n" // clamped to 50
              "fov=5\r\n" // CR of a file edited elsewhere; clamped to 10
              "minutes=  12.5 minutes\n"
              "volume=loud\n"
              "xres=1024\r\r\n"
              "yres=\n"
              "bike=kx250f\n"  // the old name
              "skill=expert\n" // option texts are exact
              "name=" +
              long_name +
              "number=45\n" // an overlong line is not split
              "name=" +
              std::string(1018, 'm') +
              "laps=9\n"
              "number=12345\n"
              "server_name_hist00=" +
              std::string(126, 'h') +
              "\n"
              "server_name_hist01=" +
              std::string(127, 'h') +
              "\n"
              "ground_texture_distance=3\n"
              "slot5=Robot\n" // not a gate key
              "slot05=Robot (4 stroke)\n"
              "left_key=(0,1)joystick-a-x\n"
              "right_key=right ctrl\n"
              "throttle_key=  (-1,0.5)joystick-b-y\n"
              "clutch_key=(1,1)joystick-a-z\n"
              "dab_key=\n"
              "upshift_key=(k)(weird)\n");
    // The name lines above are built by joining strings, so number=45 and laps=9 are tails of
    // overlong lines and not lines of their own. With five characters of name= and 1018 letters,
    // laps=9 begins exactly after character 1023.
    const ::Settings &s = config();
    // Three lines could have set this: LAPS=7 is ignored for its case, 99 is clamped to 50, and
    // the 9 in the overlong tail must not be read as a key.
    EXPECT_EQ(s.laps.value, 50);
    EXPECT_EQ(s.fov.value, 10);
    // Spaces before the number are skipped and the words after it ignored, so the line gives 12.5.
    EXPECT_EQ(s.minutes.value, 12.5);
    EXPECT_EQ(s.volume.value, 10);
    // Both CRs before the newline are dropped. The empty yres on the next line is no number and
    // keeps the default 480.
    EXPECT_EQ(run_options().xres, 1024);
    EXPECT_EQ(run_options().yres, 480);
    // The name without a year still selects a bike, the 2008 one, so files written with the old
    // name keep working.
    EXPECT_STREQ(ui_choice_text(s.bike), "kx250f(2008)");
    EXPECT_EQ(s.skill.index, 0);
    // The later name line wins, and an overlong line still sets its key from the beginning of its
    // text, cut to 63 characters.
    EXPECT_EQ(std::string(s.name.text), std::string(63, 'm'));
    // The number field holds three characters, so 12345 becomes 123. The 45 at the end of the
    // overlong name line would have been overwritten here in either case.
    EXPECT_STREQ(s.number.text, "123");
    // A history entry of 126 characters is kept whole, while one of 127 leaves its entry empty.
    // This differs from the name, which is cut to fit.
    EXPECT_EQ(std::string(s.server_history[0].text), std::string(126, 'h'));
    EXPECT_STREQ(s.server_history[1].text, "");
    // The two digits in the key are required: slot5 is ignored, and slot05 sets the gate at index
    // 5 to the fifth option.
    EXPECT_EQ(s.gates[5].index, 4);
    const MenuBinding &left = s.bindings[kBindLeft];
    // A binding holds either a key or an axis, so reading an axis must clear the default key name.
    // The two numbers in the brackets become the ends of the axis range.
    EXPECT_EQ(left.key_name, nullptr);
    EXPECT_STREQ(left.axis_name, "joystick-a-x");
    EXPECT_EQ(left.lo, 0.0f);
    EXPECT_EQ(left.hi, 1.0f);
    // A name without a bracketed prefix is taken as a key.
    EXPECT_STREQ(s.bindings[kBindRight].key_name, "right ctrl");
    EXPECT_STREQ(s.bindings[kBindThrottle].axis_name, "joystick-b-y");
    EXPECT_EQ(s.bindings[kBindThrottle].lo, -1.0f);
    EXPECT_EQ(s.bindings[kBindThrottle].hi, 0.5f);
    // An empty range would divide by zero: nothing is bound.
    EXPECT_EQ(s.bindings[kBindClutch].axis_name, nullptr);
    // The clutch had the default key z, and the rejected axis line must clear that too, not fall
    // back to it.
    EXPECT_EQ(s.bindings[kBindClutch].key_name, nullptr);
    EXPECT_EQ(s.bindings[kBindDab].key_name, nullptr);
    // Just the leading (k) is taken off; the rest is the key name even though it starts with a
    // bracket itself.
    EXPECT_STREQ(s.bindings[kBindUpshift].key_name, "(weird)");

    // Unbound bindings are not written, so they come back as defaults.
    const std::string text = config_write_text();
    EXPECT_EQ(text.find("clutch_key"), std::string::npos);
    EXPECT_EQ(text.find("dab_key"), std::string::npos);
    EXPECT_NE(text.find("left_key=(0,1)joystick-a-x\n"), std::string::npos);
    config_save();
    config_reset();
    config_load();
    EXPECT_STREQ(config().bindings[kBindClutch].key_name, "z");
    EXPECT_STREQ(config().bindings[kBindDab].key_name, "right ctrl");
    EXPECT_STREQ(config().bindings[kBindLeft].axis_name, "joystick-a-x");
}

// With no file written, loading must change nothing, not even through the stability preset. The
// default stability is 100 but the default roll_damping is 60, and applying the preset for 100
// would turn that into 80.
TEST_F(Settings, MissingFileKeepsDefaults) {
    const std::string before = config_write_text();
    config_load();
    EXPECT_EQ(config_write_text(), before);
}

// Reading a stability line fills a group of other settings from a table, blending between its
// columns. The loads here build on each other, so every one has to overwrite what the last preset
// left.
TEST_F(Settings, StabilityPresets) {
    const ::Settings &s = config();
    load_text("stability=0\n");
    EXPECT_EQ(s.roll_damping.value, 40);
    EXPECT_EQ(s.roll_limit_angle.value, 90);
    EXPECT_EQ(s.roll_limit_factor.value, 0);
    EXPECT_EQ(s.direct_steering.value, 1);
    load_text("stability=100\n");
    EXPECT_EQ(s.direct_steering.value, 0);
    EXPECT_EQ(s.roll_damping.value, 80);
    // Later keys override the preset.
    load_text("stability=50\nroll_damping=55\n");
    EXPECT_EQ(s.roll_damping.value, 55);
    EXPECT_EQ(s.roll_limit_factor.value, 21); // halfway between 10 and 32
    load_text("stability=37.9\n");            // the whole part picks the preset
    // The first load puts 37.9 in the stability line, and this call then sets the dependent values
    // for exactly 37. Loading 37.9 again must give the same text, which it would not if the
    // fraction took part in the blending.
    config_apply_stability_preset(37);
    const std::string at37 = config_write_text();
    load_text("stability=37.9\n");
    EXPECT_EQ(config_write_text(), at37);

    // Every step of 1 moves each value by at most a step of its table.
    const MenuNumber *items[] = {&s.leveling,
                                 &s.roll_damping,
                                 &s.roll_limit_angle,
                                 &s.roll_limit_factor,
                                 &s.steering_damping,
                                 &s.steering_strength,
                                 &s.direct_steering,
                                 &s.max_steering_force,
                                 &s.slow_damping_speed,
                                 &s.slow_damping_factor,
                                 &s.land_damping_falloff,
                                 &s.land_damping_factor};
    // The largest change between neighbouring columns, in the order of the items above. Columns
    // lie 20 steps apart, so one step may move a value by a twentieth of it: 22 for
    // roll_limit_factor allows 1.1. A zero means the value must not move at all, and 1e-9 leaves
    // room for rounding.
    const double max_jump[] = {0, 10, 45, 22, 0, 0, 1, 0, 0, 0.5, 0.125, 0.5};
    double prev[12];
    for (int v = 0; v <= 100; ++v) {
        config_apply_stability_preset(v);
        for (int i = 0; i < 12; ++i) {
            // Step 0 has nothing before it; it just fills prev, which is uninitialised until then.
            if (v > 0) {
                EXPECT_LE(std::fabs(items[i]->value - prev[i]), max_jump[i] / 20 + 1e-9)
                    << v << " " << i;
            }
            prev[i] = items[i]->value;
        }
    }
    config_apply_stability_preset(-40); // clamped to column 0
    EXPECT_EQ(s.roll_limit_angle.value, 90);
    config_apply_stability_preset(400);
    EXPECT_EQ(s.roll_damping.value, 80);
}

// The graphics offered depend on the chosen bike and on the file names found in the data folder.
// The files hold a single letter, which is enough because the choices are built from names.
TEST_F(Settings, BikeChoiceRebuildsItsGraphics) {
    const std::string data = test_support::temp_home() + "/data/";
    for (const char *f :
         {"bikes/crf250-red.png", "bikes/kx250f-green.png", "bikes/kx250f-lime.png",
          "bikes/kx250f-lime_norm.png", "riders/rider_body-blue.png", "riders/wheels-gold.png"}) {
        ASSERT_TRUE(test_support::write_file(data + f, "x"));
    }
    fs_reset();
    config_fill_skin_choices(config_data_names());
    const ::Settings &s = config();
    // The default bike is a crf250, so the kx250f files do not count here. Rider and wheel
    // graphics do not depend on the bike: each has its default and the one file written above.
    EXPECT_EQ(s.bike_texture.count, 2); // default, red
    EXPECT_EQ(s.rider_texture.count, 2);
    EXPECT_EQ(s.wheel_texture.count, 2);
    // The bike line has to come first. It rebuilds the list of bike graphics, and before that lime
    // would be an unknown option.
    load_text("bike=kx250f(2007)\nbike_texture=lime\nrider_texture=blue\n");
    // Default, green and lime. The file ending in _norm belongs to lime and is not offered as a
    // choice. The year in the bike's name plays no part in matching the files.
    EXPECT_EQ(s.bike_texture.count, 3);
    EXPECT_STREQ(ui_choice_text(s.bike_texture), "lime");
    // The path list runs parallel to the options, so the choice's index must pick the matching
    // file. Rebuilding one without the other would load the wrong graphics.
    EXPECT_STREQ(s.bike_skin_paths.data[s.bike_texture.index], "@bikes/kx250f-lime.png");
    EXPECT_STREQ(ui_choice_text(s.rider_texture), "blue");
}

TEST_F(Settings, ControlTable) {
    const struct {
        const char *label, *key;
        int channel;
        float direction;
    } rows[] = {
        {"Left", "left", 0, 1},       {"Right", "right", 0, -1},    {"Throttle", "x", 1, 1},
        {"Front Brake", "c", 2, 1},   {"Rear Brake", "v", 3, 1},    {"Upshift", "up", 4, 1},
        {"Downshift", "down", 4, -1}, {"Clutch", "z", 5, 1},        {"Sit/Dab", "right ctrl", 6, 1},
        {"Back up", "b", 7, 1},       {"Lean Forward", "n", 8, -1}, {"Lean Backward", "m", 8, 1}};
    // Opposite actions share a channel and differ in direction: Left and Right are both on channel
    // 0 with 1 and -1, and the two shifts and the two leans work the same way.
    const ControlBinding *t = controls_table();
    for (int i = 0; i < 12; ++i) {
        ASSERT_NE(t[i].binding, nullptr);
        EXPECT_STREQ(t[i].binding->label, rows[i].label);
        EXPECT_STREQ(t[i].binding->key_name, rows[i].key);
        EXPECT_EQ(t[i].channel, rows[i].channel);
        EXPECT_EQ(t[i].direction, rows[i].direction);
        EXPECT_EQ(t[i].input, 0.0f);
    }
    // The table ends with an entry whose binding is null, so code can walk it without knowing its
    // length.
    EXPECT_EQ(t[12].binding, nullptr);
    const char *globals[][2] = {{"Pause", "pause"}, {"Step", "."},      {"Rewind", "\\"},
                                {"Skip", "/"},      {"Next Bike", "]"}, {"Previous Bike", "["},
                                {"Chat", "t"},      {"Screenshot", "s"}};
    // The eight bindings after the twelve riding controls are not in the table and are checked
    // directly. Their order here is that of the bindings array, where the next bike comes before
    // the previous one, the reverse of the order in the file.
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(config().bindings[12 + i].label, globals[i][0]);
        EXPECT_STREQ(config().bindings[12 + i].key_name, globals[i][1]);
    }
}

TEST_F(Settings, BikeSetupValues) {
    load_text(
        "roll_limit_angle=90\nmax_dab_speed=15\nfork_compression_adjustment=30\n"
        "shock_rebound_adjustment=100\nfork_spring_rate_adjustment=20\nstop_wheelies=Front Only\n"
        "rider_zspring=10\nrider_mass_distribution=0.4\nfront_sprocket_adjustment=-2\n");
    BikeSetupValues v = config_bike_setup_values(0);
    // Degrees in the file become radians: 90 gives half of pi.
    EXPECT_FLOAT_EQ(v.roll_limit_angle, static_cast<float>(std::numbers::pi / 2));
    // The speed is scaled by 22/15, so 15 becomes 22.
    EXPECT_FLOAT_EQ(v.max_dab_speed, 22.0f);
    // The damping adjustments here fit 0.5 plus a hundredth of the setting: 30 gives 0.8, 100
    // gives 1.5, and the default 50 would leave the factor at 1. The spring rate is a plain
    // hundredth instead, so 20 gives 0.2.
    EXPECT_FLOAT_EQ(v.fork_compression, 0.8f);
    EXPECT_FLOAT_EQ(v.shock_rebound, 1.5f);
    EXPECT_FLOAT_EQ(v.fork_spring_rate, 0.2f);
    // The choice becomes a number with separate values for its options: Front Only gives 2, and
    // Yes, loaded further down, gives 3.
    EXPECT_EQ(v.stop_wheelies, 2);
    EXPECT_FLOAT_EQ(v.rider_zspring, 0.1f);
    EXPECT_FLOAT_EQ(v.mass_distribution, 0.4f);
    EXPECT_EQ(v.front_sprocket, -2);
    EXPECT_EQ(v.arcade, 1);
    EXPECT_EQ(v.front_antilock, 1);
    EXPECT_EQ(config_bike_setup_values(1).arcade, 0); // the server turned arcade physics off
    load_text("stop_wheelies=Yes\n");
    EXPECT_EQ(config_bike_setup_values(0).stop_wheelies, 3);
}

TEST_F(Settings, RenderValuesFromSettings) {
    const struct {
        const char *file;
        float detail, lod_scale, lod_bias;
        int ground_skip, model_skip, size, roost;
    } cases[] = {
        {"", 0.0025f, 1.0f, 0.0f, 1, 1, 128, 250},
        {"ground_detail=0\nmodel_detail=0\nground_texture_detail=0\nmodel_texture_detail=10\n"
         "ground_texture_dim=1024x1024\nroost_density=33\n",
         INFINITY, 8.0f, 50.0f, 10, 0, 1024, 33},
        {"ground_detail=100\nmodel_detail=100\nground_texture_detail=9.5\nground_texture_dim="
         "32x32\n",
         0.00125f, 0.0f, 0.0f, 0, 1, 32, 250},
    };
    for (const auto &c : cases) {
        // Each case names just some of the keys and counts on defaults for the rest, so the values
        // of the case before must be cleared.
        config_reset();
        load_text(c.file);
        // Works on a copy, so the derived values do not reach the shared run options.
        RunOptions o = run_options();
        config_derive_render_options(o);
        // The three rows fit 0.125 divided by the setting: 50 gives 0.0025 and 100 gives 0.00125.
        // A setting of 0 gives infinity, which the row expects as a real result.
        EXPECT_FLOAT_EQ(o.terrain_detail, c.detail) << c.file;
        EXPECT_FLOAT_EQ(o.model_lod_scale, c.lod_scale) << c.file;
        EXPECT_FLOAT_EQ(o.model_lod_bias, c.lod_bias) << c.file;
        // The skip is what the setting lacks to 10, rounded down: 9 gives 1, 0 gives 10, and 9.5
        // leaves a half that becomes 0.
        EXPECT_EQ(o.ground_texture_skip, c.ground_skip) << c.file;
        EXPECT_EQ(o.model_texture_skip, c.model_skip) << c.file;
        EXPECT_EQ(o.ground_texture_size, c.size) << c.file;
        EXPECT_EQ(o.roost_frequency, c.roost) << c.file;
    }
}

} // namespace

namespace {

TEST(VideoModes, FixedEntriesThenDisplayModes) {
    config_reset();
    // An entry of zeros closes the list. These tests do not use the fixture, so they reset the
    // config themselves.
    const VelkDisplayMode modes[] = {{800, 600, 24}, {1024, 768, 24}, {0, 0, 0}};
    menu_build_video_mode_list(modes);
    const ::Settings &s = config();
    ASSERT_EQ(s.video_mode.count, 4);
    const char *names[] = {"Default Fullscreen", "Windowed", "800x600", "1024x768"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(s.video_mode.options[i], names[i]);
    // Windowed is not a display mode and has no size of its own, so its entry holds zero. It still
    // needs an entry to keep sizes and options in step.
    EXPECT_EQ(s.video_mode_sizes.data[1].width, 0);
    EXPECT_EQ(s.video_mode_sizes.data[3].height, 768);
    config_read_line("video_mode=1024x768");
    EXPECT_EQ(s.video_mode.index, 3);
    config_read_line("video_mode=640x480"); // a mode this display lacks keeps the choice
    EXPECT_EQ(s.video_mode.index, 3);
}

// Only modes of the first mode's depth are offered, and none without a size.
TEST(VideoModes, FirstDepthOnlyAndNoZeroSizes) {
    // The first entry fixes the depth at 32, so the 16 and 24 bit modes drop out. The entries with
    // a zero width drop out although their depth matches, which leaves two.
    const VelkDisplayMode desktop_first[] = {{1024, 768, 32}, {800, 600, 16}, {640, 480, 32},
                                             {0, 0, 32},      {0, 480, 32},   {1280, 1024, 24},
                                             {0, 0, 0}};
    const VelkDisplayMode offscreen[] = {{0, 0, 24}, {0, 0, 0}};
    const VelkDisplayMode empty[] = {{0, 0, 0}};
    // The first mode decides even when a later one is deeper: with 16 in front, the 32 bit mode is
    // dropped.
    const VelkDisplayMode sixteen[] = {{800, 600, 16}, {1024, 768, 32}, {640, 480, 16}, {0, 0, 0}};
    struct Row {
        const VelkDisplayMode *modes;
        std::vector<std::string> offered; // after the two fixed entries
    } rows[] = {
        {desktop_first, {"1024x768", "640x480"}},
        {offscreen, {}},
        {empty, {}},
        {nullptr, {}},
        {sixteen, {"800x600", "640x480"}},
    };
    for (const Row &r : rows) {
        config_reset();
        menu_build_video_mode_list(r.modes);
        const ::Settings &s = config();
        ASSERT_EQ(s.video_mode.count, int(r.offered.size()) + 2);
        // The chosen index is used for both lists, so they must have the same length, also when
        // the display offers nothing and just the two fixed entries remain.
        ASSERT_EQ(s.video_mode_sizes.count, s.video_mode.count);
        EXPECT_STREQ(s.video_mode.options[0], "Default Fullscreen");
        EXPECT_STREQ(s.video_mode.options[1], "Windowed");
        for (size_t i = 0; i < r.offered.size(); ++i) {
            EXPECT_EQ(s.video_mode.options[i + 2], r.offered[i]);
            // Skips the two fixed entries, then rebuilds the label from the stored size, so a size
            // that slipped to a neighbouring option would be noticed.
            const VideoModeSize z = s.video_mode_sizes.data[i + 2];
            EXPECT_EQ(std::to_string(z.width) + "x" + std::to_string(z.height), r.offered[i]);
        }
    }
}

} // namespace
