// The menu screens headless: pages, key sequences into menu_handle_key, the
// lists and their skip rules, races started from the menus and the binding
// capture.
#include "core/console.h"
#include "core/intern.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu.h"
#include "game/menu_state.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "game/tick_loop.h"
#include "game/ui_view.h"
#include "platform/velk_device.h"
#include "platform/velk_input.h"
#include "platform/velk_window.h"
#include "platform/velk_window_record.h"
#include "tests/game/loop_fixture.h"
#include "tests/game/race_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace test_support;

class Menus : public RaceTest {
  protected:
    std::vector<std::string> texts;
    std::vector<const char *> options;

    void SetUp() override {
        RaceTest::SetUp();
        menu_test_setup();
    }
    void TearDown() override {
        ui_set_layout_only(0);
        menu_state_reset();
        demo_record_stop();
        config_reset();
        RaceTest::TearDown();
    }
    int k(MenuKey key) { return main_run().menu_keys[key]; }
    // A key as the tick loop gives it: a key of a new frame.
    void press(int code) {
        menu_state().screen_changed = 0;
        menu_handle_key(code);
    }
    void press(MenuKey key) { press(k(key)); }
    void frame() { menu_draw_current(); }
    int selected() { return menu_state().selected; }
    int screen() { return menu_state().screen; }
    void make_options(int n, const char *stem) {
        texts.clear();
        options.clear();
        for (int i = 0; i < n; ++i) texts.push_back(stem + std::to_string(i));
        for (const std::string &t : texts) options.push_back(t.c_str());
    }
};

TEST_F(Menus, EachScreenPagesItsItems) {
    const struct {
        int screen, items;
    } table[] = {{kMenuMain, 9},      {kMenuNewRace, 47},  {kMenuChooser, 23},
                 {kMenuPlayback, 24}, {kMenuTimeTrial, 5}, {kMenuControls, 21},
                 {kMenuConsole, 1},   {kMenuExit, 0},      {kMenuNone, 0}};
    for (const auto &row : table)
        EXPECT_EQ(ui_page_length(menu_page(row.screen)), row.items) << row.screen;
    // Customize Controls lists the bindings as the settings file does.
    const Settings &c = config();
    MenuPage controls = menu_page(kMenuControls);
    EXPECT_EQ(controls[1], &c.bindings[kBindThrottle].rect);
    EXPECT_EQ(controls[4], &c.bindings[kBindLeft].rect);
    EXPECT_EQ(controls[20], &c.bindings[kBindScreenshot].rect);
}

TEST_F(Menus, MainMenuOpensItsScreensAndQuitAsksFirst) {
    const int targets[9] = {kMenuNewRace,  kMenuPlayback,    kMenuSeriesList,
                            kMenuTimeTrial, kMenuMultiplayer, kMenuBikeSetup,
                            kMenuGraphics, kMenuControls,    kMenuExit};
    for (int i = 0; i < 9; ++i) {
        menu_open(kMenuMain);
        for (int d = 0; d < i; ++d) press(kKeyDown);
        EXPECT_EQ(selected(), i);
        press(kKeyEnter);
        EXPECT_EQ(screen(), targets[i]) << i;
        EXPECT_EQ(selected(), 0);
    }
    // Down past the last button stays there; up past the first too.
    menu_open(kMenuMain);
    for (int d = 0; d < 12; ++d) press(kKeyDown);
    EXPECT_EQ(selected(), 8);
    press(kKeyUp);
    EXPECT_EQ(selected(), 7);

    // Quit by a click: the same tick's next key and a drag do not answer the
    // exit screen; a later key does.
    menu_open(kMenuMain);
    frame();
    menu_state().selected = 8;
    const MenuRect r = *menu_page(kMenuMain)[8];
    loop_mouse_position()[0] = (r.x0 + r.x1) / 2;
    loop_mouse_position()[1] = (r.y0 + r.y1) / 2;
    press(VELK_CODE_MOUSE_LEFT);
    ASSERT_EQ(screen(), kMenuExit);
    menu_handle_key(k(kKeyDown)); // same tick
    EXPECT_EQ(loop_quit_requested(), 0);
    press(kUiDragCode);
    EXPECT_EQ(loop_quit_requested(), 0);
    press(kKeyDown);
    EXPECT_EQ(loop_quit_requested(), 1);
}

TEST_F(Menus, ChooserPagesSkipsEmptyEntriesAndKeepsOnCancel) {
    make_options(45, "Track ");
    MenuChoice &track = config().track;
    track.options = options.data();
    track.count = 45;
    track.index = 3;
    menu_open(kMenuNewRace);
    for (int d = 0; d < 2; ++d) press(kKeyDown);
    press(kKeyRight); // steps in place
    EXPECT_EQ(track.index, 4);
    EXPECT_EQ(screen(), kMenuNewRace);
    press(kUiSpaceCode);
    ASSERT_EQ(screen(), kMenuChooser);
    frame();
    EXPECT_EQ(menu_chooser_page(), 0);

    // Next Page twice: page 2 holds five entries; a third stays there.
    menu_state().selected = 22;
    for (int i = 0; i < 3; ++i) press(kKeyEnter);
    frame();
    EXPECT_EQ(menu_chooser_page(), 2);
    EXPECT_EQ(menu_page(kMenuChooser)[7]->x0, -1); // the first empty entry is hidden
    menu_state().selected = 6; // "Track 44"
    press(kKeyDown);
    EXPECT_EQ(selected(), 22); // over the empty entries to Next Page
    press(kKeyUp);
    EXPECT_EQ(selected(), 6); // back to the last real entry
    // An empty entry chosen by other means does nothing.
    menu_state().selected = 10;
    press(kKeyEnter);
    EXPECT_EQ(screen(), kMenuChooser);
    EXPECT_EQ(track.index, 4);

    press(kKeyUp); // from the empty entry 10 up to 6
    EXPECT_EQ(selected(), 6);
    press(kKeyEnter);
    EXPECT_EQ(track.index, 44);
    EXPECT_EQ(screen(), kMenuNewRace);

    // Cancel returns with the choice as it was.
    menu_open_chooser(track, "Choose Track");
    press(kKeyEnter);
    EXPECT_EQ(screen(), kMenuNewRace);
    EXPECT_EQ(track.index, 44);
}

TEST_F(Menus, PlaybackListOfTwentyOneDemos) {
    DemoList &demos = startup_demos();
    make_options(21, "race");
    std::vector<std::string> files;
    for (const std::string &t : texts) files.push_back("demos/" + t + ".zvdemo");
    for (int i = 0; i < 21; ++i) {
        grow_append(demos.files, intern_string(files[size_t(i)].c_str()));
        grow_append(demos.names, options[size_t(i)]);
    }
    menu_open(kMenuPlayback);
    frame();
    menu_state().selected = 23;
    press(kKeyEnter); // Next Page
    frame();
    EXPECT_EQ(menu_playback_page(), 1);
    EXPECT_NE(menu_page(kMenuPlayback)[3]->x0, -1); // page 2 shows one entry
    EXPECT_EQ(menu_page(kMenuPlayback)[4]->x0, -1);
    menu_state().selected = 3; // the one entry: "race20"
    press(kKeyDown);
    EXPECT_EQ(selected(), 23);
    press(kKeyUp);
    EXPECT_EQ(selected(), 3);
    press(kKeyUp);
    EXPECT_EQ(selected(), 2);
    // Beyond the list: nothing starts.
    menu_state().selected = 5;
    press(kKeyEnter);
    EXPECT_EQ(screen(), kMenuPlayback);
    // The page is kept while the program runs.
    menu_open(kMenuMain);
    menu_open(kMenuPlayback);
    frame();
    EXPECT_EQ(menu_playback_page(), 1);
}

TEST_F(Menus, RaceAgainstTheFileBeingRecordedDoesNotRecord) {
    use_course();
    DemoList &demos = startup_demos();
    grow_append(demos.files, intern_string("demos/default.zvdemo"));
    grow_append(demos.names, intern_string("default"));
    Settings &c = config();
    c.playback_mode.index = 1; // Race Against
    c.record.index = 1;
    menu_open(kMenuPlayback);
    frame();
    menu_state().selected = 3;
    press(kKeyEnter);
    EXPECT_EQ(screen(), kMenuNone);
    bool refused = false;
    for (int n = 0; n < 50 && console_line_back(n); ++n)
        refused |= std::string(console_line_back(n)) ==
                   "Can't record and play from same file - recording disabled";
    EXPECT_TRUE(refused);
    EXPECT_EQ(demo_is_recording(), 0);
    // The player rides from the first Human gate of New Race.
    EXPECT_EQ(rider_slots().kinds[19], kSlotLocal);
    EXPECT_NE(rider_slots().bikes[19], nullptr);
}

// The shipped demo, chosen on the Playback screen, replays its three robots.
TEST_F(Menus, PlaybackPlaysTheShippedDemo) {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    use_track("rabbithill");
    const char *const *names = fs_name_list();
    startup_build_demo_list(startup_demos(), {names, size_t(fs_name_count())}, 0);
    ASSERT_EQ(startup_demos().names.count, 1);
    EXPECT_STREQ(startup_demos().names.data[0], "rabbithill-robots");
    menu_open(kMenuPlayback);
    frame();
    menu_state().selected = 3;
    press(kKeyEnter);
    EXPECT_EQ(screen(), kMenuNone);
    EXPECT_EQ(demo_is_playing(), 1);
    const RiderSlots &rs = rider_slots();
    int replayed = 0;
    for (int slot = 0; slot < kRaceSlots; ++slot)
        if (rs.bikes[slot]) {
            EXPECT_EQ(rs.kinds[slot], kSlotOther) << slot;
            ++replayed;
        }
    EXPECT_EQ(replayed, 3);
}

TEST_F(Menus, NewRaceStartSeatsTheGatesAndRotatesThem) {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    use_track("rabbithill");
    run_options().lineup_rotation = 41;
    menu_open(kMenuNewRace);
    frame();
    menu_state().selected = 1;
    press(kKeyEnter);
    EXPECT_EQ(screen(), kMenuNone);
    const RiderSlots &rs = rider_slots();
    for (int gate = 0; gate < kGateCount; ++gate) {
        const int kind = gate == 19 ? kSlotLocal : gate >= 17 && gate <= 22 ? kSlotRobot : -1;
        if (kind < 0) {
            EXPECT_EQ(rs.bikes[gate], nullptr) << gate;
        } else {
            EXPECT_NE(rs.bikes[gate], nullptr) << gate;
            EXPECT_EQ(rs.kinds[gate], kind) << gate;
        }
    }
    // The grid moved by one gate for the next race.
    EXPECT_EQ(config().gates[20].index, kLineupHuman);
    EXPECT_EQ(config().gates[19].index, kLineupRobot);
    EXPECT_EQ(config().gates[17].index, kLineupEmpty);
    const struct {
        int count, gates;
    } rotations[] = {{1, 1}, {-1, 39}, {41, 1}, {40, 0}, {INT_MIN, 32}, {INT_MAX, 7}};
    for (const auto &r : rotations) EXPECT_EQ(menu_lineup_rotation(r.count), r.gates) << r.count;
}

TEST_F(Menus, TextFieldSelectionAndControlsRow) {
    menu_open(kMenuConsole);
    EXPECT_EQ(menu_selected_is_text(), 1);
    menu_open(kMenuNewRace);
    EXPECT_EQ(menu_selected_is_text(), 0);
    // Enter on a binding row starts its capture; the space does not.
    menu_open(kMenuControls);
    press(kKeyDown);
    press(kUiSpaceCode);
    EXPECT_EQ(menu_state().capture, nullptr);
    press(kKeyEnter);
    EXPECT_EQ(menu_state().capture, &config().bindings[kBindThrottle]);
    char text[64];
    menu_binding_text(config().bindings[kBindThrottle], text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    menu_capture_end(nullptr);
    menu_binding_text(config().bindings[kBindThrottle], text, sizeof text);
    EXPECT_STREQ(text, "x");
}

// The capture through the tick loop on SDL's dummy driver: a key is taken,
// "esc" cancels, and a stick held off centre when the capture starts is not
// watched, so moving it binds nothing.
TEST_F(Menus, CaptureTakesAKeyAndIgnoresAnOffCentreStick) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    const int stick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    ASSERT_GE(stick, 0);
    SDL_Joystick *js = SDL_JoystickOpen(stick);
    ASSERT_NE(js, nullptr);
    VelkWindow *window = velk_window_open("test", 320, 240, 16);
    ASSERT_NE(window, nullptr);
    main_run().window = window;
    main_bind_inputs();
    SDL_JoystickSetVirtualAxis(js, 0, 30000);
    SDL_Delay(2);
    velk_pump_messages(window);
    FrameLoopState state = loop_state_defaults();
    const auto tick = [&] {
        state.target_time = state.simulated_time + kTickSeconds;
        state.now = 1e9;
        tick_run(state);
    };
    MenuBinding &left = config().bindings[kBindLeft];
    menu_open(kMenuControls);
    bind_capture_start(&left);
    bool centred_watched = false;
    for (const WatchedAxis &w : menu_state().watched) {
        EXPECT_STRNE(w.name, "Joystick1 axis 0") << "an off-centre stick is watched";
        centred_watched |= std::string(w.name) == "Joystick1 axis 1";
    }
    EXPECT_TRUE(centred_watched);
    SDL_JoystickSetVirtualAxis(js, 0, -30000);
    SDL_Delay(2);
    velk_pump_messages(window);
    tick();
    EXPECT_EQ(menu_state().capture, &left);
    velk_event_push_now(window, main_run().menu_keys[kKeyEsc], 1);
    tick();
    EXPECT_EQ(menu_state().capture, nullptr);
    EXPECT_STREQ(left.key_name, "left");

    bind_capture_start(&left);
    int q = 0;
    ASSERT_EQ(velk_code_from_name(window, &q, "q"), 1);
    velk_event_push_now(window, q, 1);
    tick();
    EXPECT_EQ(menu_state().capture, nullptr);
    EXPECT_EQ(left.key_code, q);

    for (ControlBinding *row = controls_table(); row->binding; ++row) {
        velk_axis_close(row->binding->axis);
        row->binding->axis = nullptr;
    }
    velk_axis_close(main_run().cursor_x);
    velk_axis_close(main_run().cursor_y);
    velk_window_close(window);
    main_run() = MainRun{};
    SDL_JoystickClose(js);
    SDL_JoystickDetachVirtual(stick);
}

} // namespace
