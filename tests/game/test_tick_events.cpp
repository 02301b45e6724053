// The tick loop's events through a window on SDL's dummy driver: the
// channels, "esc" and the menus, the binding capture, the global keys and the
// window's Close button, on the small test course.
#include "bike/collide.h"
#include "game/config.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu_state.h"
#include "game/tick_loop.h"
#include "platform/velk_device.h"
#include "platform/velk_input.h"
#include "platform/velk_options.h"
#include "platform/velk_window.h"
#include "platform/velk_window_record.h"
#include "tests/game/loop_fixture.h"
#include "tests/game/race_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using namespace test_support;

class TickEvents : public RaceTest {
  protected:
    FrameLoopState state = loop_state_defaults();
    VelkWindow *window = nullptr;

    void SetUp() override {
        RaceTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        loop_test_reset();
        state.camera_mode = kCameraRider;
    }
    void TearDown() override {
        menu_state_reset();
        for (ControlBinding *row = controls_table(); row->binding; ++row) {
            velk_axis_close(row->binding->axis);
            row->binding->axis = nullptr;
            row->input = 0;
        }
        velk_window_close(window);
        main_run().window = nullptr;
        velk_aliases_reset_for_tests();
        run_options().connect_address.clear();
        config_reset();
        RaceTest::TearDown();
    }
    void open_window() {
        window = velk_window_open("test", 320, 240, 16);
        ASSERT_NE(window, nullptr);
        main_run().window = window;
        main_bind_inputs();
    }
    int key(int binding) { return config().bindings[binding].key_code; }
    void push(int code, int pressed = 1) { velk_event_push_now(window, code, pressed); }
    void tap(int code) {
        push(code, 1);
        push(code, 0);
    }
    // One tick as the frame's last, so every queued event falls into it.
    void tick() {
        state.target_time = state.simulated_time + kTickSeconds;
        state.now = 1e9;
        tick_run(state);
    }
    void start(std::initializer_list<int> riders, int laps = 3) {
        use_course();
        auto lineup = lineup_of(riders);
        race_start(lineup.data(), 0, 0, 0, laps, 0);
    }
};

TEST_F(TickEvents, ChannelsFromKeys) {
    start({kLineupHuman});
    open_window();
    BikeState *bike = rider_slots().bikes[0];
    ASSERT_NE(bike, nullptr);
    ASSERT_NE(key(kBindThrottle), 0);

    tap(key(kBindThrottle)); // pressed and released within the tick
    tick();
    EXPECT_EQ(tick_channels()[kChannelThrottle], 0.0f);

    push(key(kBindLeft));
    push(key(kBindRight));
    push(key(kBindThrottle));
    tick();
    EXPECT_EQ(tick_channels()[kChannelSteer], 0.0f); // both held
    EXPECT_EQ(tick_channels()[kChannelThrottle], 1.0f);
    push(key(kBindRight), 0);
    tick();
    EXPECT_EQ(tick_channels()[kChannelSteer], 1.0f); // Left alone

    const int gear = bike_get_gear(bike);
    push(key(kBindUpshift));
    push(key(kBindDownshift));
    tick();
    EXPECT_EQ(tick_channels()[kChannelShift], 0.0f);
    EXPECT_EQ(bike_get_gear(bike), gear);

    // The clutch key held, then let go: engaged again over 32 ticks.
    push(key(kBindClutch));
    tick();
    EXPECT_EQ(bike_get_clutch(bike), 0.0f);
    push(key(kBindClutch), 0);
    int ticks = 0;
    while (bike_get_clutch(bike) < 1.0f && ticks < 100) {
        tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 32);

    // Sticky sit/dab: one tap holds it, the next lets go.
    config().sticky_dab.index = 1;
    push(key(kBindDab));
    tick();
    push(key(kBindDab), 0);
    tick();
    tick();
    EXPECT_EQ(bike->sit_dab, 1.0f);
    tap(key(kBindDab));
    push(key(kBindDab));
    tick();
    EXPECT_EQ(bike->sit_dab, 0.0f);
}

TEST_F(TickEvents, EscMenusChatPauseAndClose) {
    start({kLineupHuman});
    open_window();
    const int esc = main_run().menu_keys[kKeyEsc];
    ASSERT_NE(esc, 0);
    const int clock = race_clock().tick;
    tap(esc);
    tick();
    EXPECT_EQ(menu_state().screen, kMenuMain);
    // The release, the next event of the tick, sees the change: the menu
    // ignores keys until the next frame.
    EXPECT_EQ(menu_state().screen_changed, 1);
    menu_state().screen_changed = 0; // as the next frame does
    tap(main_run().menu_keys[kKeyDown]); // the menu takes keys again
    tick();
    EXPECT_EQ(menu_state().selected, 1);
    EXPECT_EQ(race_clock().tick, clock);       // the menu is over the local rider
    push(key(kBindConsole));                   // no chat while a menu is open
    tick();
    EXPECT_EQ(menu_state().screen, kMenuMain);
    tap(esc);
    tick();
    EXPECT_EQ(menu_state().screen, kMenuNone);
    push(key(kBindConsole));
    tick();
    EXPECT_EQ(menu_state().screen, kMenuConsole);
    tap(esc);
    tick();
    ASSERT_EQ(menu_state().screen, kMenuNone);
    state.camera_mode = kCameraEditor;
    push(key(kBindConsole));
    tick();
    EXPECT_EQ(menu_state().screen, kMenuNone); // not from the editor view
    state.camera_mode = kCameraRider;

    push(key(kBindPause));
    tick();
    EXPECT_EQ(state.paused, 1);
    const int paused_at = race_clock().tick;
    tick();
    EXPECT_EQ(race_clock().tick, paused_at);
    push(key(kBindStep));
    tick();
    EXPECT_EQ(race_clock().tick, paused_at + 1);
    push(key(kBindPause));
    tick();
    EXPECT_EQ(state.paused, 0);
    run_options().connect_address = "example.invalid";
    push(key(kBindPause));
    tick();
    EXPECT_EQ(state.paused, 0); // a network race never pauses
    run_options().connect_address.clear();

    EXPECT_EQ(loop_quit_requested(), 0);
    push(VELK_CODE_CLOSE);
    tick();
    EXPECT_EQ(loop_quit_requested(), 1);
}

TEST_F(TickEvents, TabCycleAndNextPreviousBike) {
    start({kLineupRobot, kLineupRobot, kLineupRobot});
    open_window();
    state.camera_mode = kCameraRider;
    const int modes[] = {kCameraChase, kCameraFree, kCameraRider};
    for (int want : modes) {
        push(9);
        tick();
        EXPECT_EQ(state.camera_mode, want);
    }
    results_update();
    const int count = results_running_order_count();
    ASSERT_EQ(count, 3);
    const RunningOrderEntry *order = results_running_order();
    rider_slots().viewed_slot = order[0].slot;
    push(key(kBindPrev));
    tick();
    EXPECT_EQ(rider_slots().viewed_slot, results_running_order()[0].slot); // at the front
    for (int i = 0; i < 4; ++i) {
        push(key(kBindNext));
        tick();
    }
    EXPECT_EQ(rider_slots().viewed_slot, results_running_order()[count - 1].slot);

    // The local rider cannot look at others (no spy, no warm-up).
    start({kLineupHuman, kLineupRobot});
    results_update();
    const int own = rider_slots().viewed_slot;
    push(key(kBindNext));
    push(key(kBindPrev));
    tick();
    EXPECT_EQ(rider_slots().viewed_slot, own);
}

// Leaving the editor view lifts every bike clear of the edited ground.
TEST_F(TickEvents, LeavingTheEditorLiftsBikesOutOfTheGround) {
    start({kLineupHuman, kLineupRobot});
    open_window();
    run_options().editor = 1;
    for (BikeState *b : rider_slots().bikes)
        if (b) bike_translate(b, 0, -3, 0); // as if the ground had been raised
    ASSERT_TRUE(collide_bike_terrain(rider_slots().bikes[1]));
    dJointGroupEmpty(physics_contact_group());
    state.camera_mode = kCameraEditor;
    const int clock = race_clock().tick;
    tick();
    EXPECT_EQ(race_clock().tick, clock); // the race stands still in the editor view
    push(9);
    tick();
    EXPECT_EQ(state.camera_mode, kCameraChase);
    for (BikeState *b : rider_slots().bikes) {
        if (!b) continue;
        bike_translate(b, 0, 0.125f, 0); // the margin the lift leaves
        EXPECT_FALSE(collide_bike_terrain(b));
        dJointGroupEmpty(physics_contact_group());
    }
    run_options().editor = 0;
}

TEST_F(TickEvents, BindingCaptureByKeyEscAndAxis) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    const int stick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    ASSERT_GE(stick, 0);
    start({kLineupHuman});
    open_window();
    SDL_Joystick *js = SDL_JoystickOpen(stick);
    ASSERT_NE(js, nullptr);
    MenuState &menu = menu_state();
    MenuBinding &left = config().bindings[kBindLeft];

    // A character has no name: ignored, the capture goes on; then a key.
    menu.capture = &left;
    push('q');
    tick();
    EXPECT_EQ(menu.capture, &left);
    const int q = key(kBindThrottle); // "x"
    push(q);
    tick();
    EXPECT_EQ(menu.capture, nullptr);
    EXPECT_EQ(left.key_code, q);
    EXPECT_STREQ(left.key_name, velk_code_name(window, q));

    // esc cancels and keeps the binding.
    menu.capture = &left;
    push(main_run().menu_keys[kKeyEsc]);
    tick();
    EXPECT_EQ(menu.capture, nullptr);
    EXPECT_EQ(left.key_code, q);

    // The axis moved furthest past half travel is taken, with its sign.
    menu.capture = &left;
    for (const char *name : {"Joystick1 axis 0", "Joystick1 axis 1"})
        menu.watched.push_back({velk_axis_open(window, name), velk_intern(name), 0});
    ASSERT_NE(menu.watched[0].axis, nullptr);
    SDL_JoystickSetVirtualAxis(js, 0, 10000);
    SDL_JoystickSetVirtualAxis(js, 1, -30000);
    SDL_Delay(2); // the display is read at most once a millisecond
    velk_pump_messages(window);
    tick();
    EXPECT_EQ(menu.capture, nullptr);
    EXPECT_TRUE(menu.watched.empty());
    EXPECT_STREQ(left.axis_name, "Joystick1 axis 1");
    EXPECT_EQ(left.key_name, nullptr);
    EXPECT_EQ(left.key_code, 0);
    EXPECT_FLOAT_EQ(left.lo, -1.0f / 16);
    EXPECT_FLOAT_EQ(left.hi, -15.0f / 16);
    // The bound axis now steers: full travel is full input.
    SDL_JoystickSetVirtualAxis(js, 1, -32767);
    SDL_Delay(2); // the display is read at most once a millisecond
    velk_pump_messages(window);
    tick();
    EXPECT_NEAR(tick_channels()[kChannelSteer], 1.0f, 1e-6);

    // A trigger resting at one end is taken only once pulled, and its range
    // runs from that end.
    MenuBinding &gas = config().bindings[kBindThrottle];
    SDL_JoystickSetVirtualAxis(js, 0, -32767);
    SDL_Delay(2);
    velk_pump_messages(window);
    menu.capture = &gas;
    const char *trigger = velk_intern("Joystick1 axis 0");
    VelkAxis *t = velk_axis_open(window, trigger);
    menu.watched.push_back({t, trigger, velk_axis_read(t)});
    tick();
    EXPECT_EQ(menu.capture, &gas); // resting beyond half travel is no motion
    SDL_JoystickSetVirtualAxis(js, 0, 2000);
    SDL_Delay(2);
    velk_pump_messages(window);
    tick();
    ASSERT_EQ(menu.capture, nullptr);
    EXPECT_STREQ(gas.axis_name, trigger);
    EXPECT_FLOAT_EQ(gas.lo, -15.0f / 16);
    EXPECT_FLOAT_EQ(gas.hi, 15.0f / 16);
    EXPECT_NEAR(tick_axis_input(-32767, gas.lo, gas.hi), 0.0f, 1e-6); // at rest: nothing
    EXPECT_NEAR(tick_axis_input(32767, gas.lo, gas.hi), 1.0f, 1e-6);
    SDL_JoystickClose(js);
    SDL_JoystickDetachVirtual(stick);
}

} // namespace
