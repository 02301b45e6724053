// The setup and multiplayer screens headless: every Bike Setup, Suspension
// and Gearing and Advanced Stability item changed by one key reaches the
// bike the player rides exactly as the settings would put it there; without
// that bike only the settings change; the Stability preset and '*'; the Bike
// choice's skins and the rider-information flag; the Server history's page
// keys and what Connect enters into it.
#include "bike/bike.h"
#include "core/console.h"
#include "game/config.h"
#include "game/loop.h"
#include "game/main_run.h"
#include "game/menu.h"
#include "game/menu_setup.h"
#include "game/menu_state.h"
#include "game/run_options.h"
#include "game/tick_loop.h"
#include "game/ui_view.h"
#include "net/net.h"
#include "platform/velk_input.h"
#include "tests/game/loop_fixture.h"
#include "tests/game/race_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// Fixture for the tests below: a key goes in through press, a row is chosen through select, and
// start_race supplies the bike on which the result is read. The settings, menu state and network
// state are shared by all tests, so both ends of a test reset them.
class SetupScreens : public RaceTest {
  protected:
    void SetUp() override {
        // The base fixture comes first here and last in TearDown, so the network and menu resets
        // run while what it set up still stands.
        RaceTest::SetUp();
        net_reset_for_tests();
        menu_test_setup();
    }
    void TearDown() override {
        ui_set_layout_only(0);
        menu_state_reset();
        net_reset_for_tests();
        // The tests leave settings changed, and several rely on the defaults, such as Stability at
        // 100 or Reversed Steering at index 1. Without this reset the outcome would depend on the
        // order in which the tests run.
        config_reset();
        RaceTest::TearDown();
    }
    // Looks the code up in the current key table at the moment of the call, so tests name the menu
    // action and not a fixed key code.
    int k(MenuKey key) { return main_run().menu_keys[key]; }
    void press(int code) {
        // Cleared before the key is handled, so that a mark left by the screen opened just before
        // cannot affect how this key is treated.
        menu_state().screen_changed = 0;
        menu_handle_key(code);
    }
    void press(MenuKey key) { press(k(key)); }
    // Opens the screen with the item selected.
    void select(int screen, int item) {
        // Opening and drawing come before the selection. Drawing gives the items their places on
        // the screen, and writing the selection last makes it hold whatever row the opening chose.
        menu_open(screen);
        menu_draw_current();
        menu_state().selected = item;
    }
    // A race on the test course with the player, or a robot, in gate 1.
    BikeState *start_race(int gate_one) {
        // The lineup is kept in a local vector because race_start gets a bare pointer into it. The
        // returned bike is that of the viewed slot, which can be null, so callers assert on it
        // before reading from it.
        use_course();
        const std::vector<int> lineup = lineup_of({gate_one});
        race_start(lineup.data(), 0, 0, 0, 2, 0);
        return rider_slots().bikes[rider_slots().viewed_slot];
    }
};

// Everything of a bike the setup reaches.
std::vector<double> setup_of(const BikeState *b) {
    // The values are widened to double and later compared with plain equality. Widening a float is
    // exact, so two snapshots are equal just when the bike's own values are, and the smallest
    // change in one entry shows up.
    const BikeAssist &a = b->assist;
    std::vector<double> v = {double(b->option_flags),
                             a.roll_damping,       a.leveling,           a.roll_limit_factor,
                             a.roll_limit_angle,   a.steering_damping,   a.steering_strength,
                             a.max_steering_force, a.direct_steering,    a.slow_damping_speed,
                             a.slow_damping_factor, a.land_damping_falloff, a.land_damping_factor,
                             a.auto_clutch_rpm,    a.front_brake_torque, a.rear_brake_torque,
                             a.max_dab_speed,      b->final_drive,       b->fork_compression,
                             b->fork_rebound,      b->fork_spring,       b->fork_preload,
                             b->fork_oil_level,    b->shock_compression, b->shock_rebound,
                             b->shock_spring,      b->shock_preload,     b->rider_yspring,
                             b->rider_ydamping,    b->rider_zspring,     b->rider_zdamping};
    // Masses are held by the ODE bodies and not by BikeState, so they are read back from there.
    // Without them a setting that only changes a body's mass would look as if it had never reached
    // the bike.
    for (dBodyID body : b->bodies) {
        dMass m;
        dBodyGetMass(body, &m);
        v.push_back(m.mass);
    }
    return v;
}

// One key press to try: the row to select on a screen, the key that moves it off its default, and
// whether the snapshot from setup_of should differ afterwards.
struct ItemKey {
    int screen, item;
    MenuKey key;
    bool reaches_bike; // the HUD and tick loop read the others
};

// Every item of the three bike screens with a key that changes it from its
// default.
std::vector<ItemKey> every_bike_item() {
    std::vector<ItemKey> items;
    // One key for each of the rows 10 to 23, in row order, so row 15 takes entry 5, a step right.
    // The direction matters: a number already at its maximum is clamped, and a step right would
    // leave it unchanged. Stability, row 10, starts at 100 and therefore steps left.
    const MenuKey bike_keys[] = {kKeyLeft,  kKeyLeft,  kKeyRight, kKeyRight, kKeyLeft,
                                 kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight,
                                 kKeyRight, kKeyRight, kKeyRight, kKeyRight};
    // Rows 21 to 23 are marked as not reaching the bike. Row 22, for example, is Reversed
    // Steering, which acts when the controls are applied and leaves the values in setup_of alone.
    for (int i = 10; i <= 23; ++i)
        items.push_back({kMenuBikeSetup, i, bike_keys[i - 10], i <= 20});
    for (int i = 1; i <= 16; ++i) items.push_back({kMenuSuspension, i, kKeyRight, true});
    // Row 8 is the one stepped left on this page; the others step right. Row 0 is left out because
    // it is the button back to Bike Setup.
    for (int i = 1; i <= 12; ++i)
        items.push_back({kMenuStability, i, i == 8 ? kKeyLeft : kKeyRight, true});
    return items;
}

// The value behind an item of the page, as text, to see that the key changed it.
std::string item_value(int screen, int item) {
    // The page holds pointers to the rects inside the settings, so the owner is found by comparing
    // addresses, with no table of names to maintain. Numbers become text with six decimals, so a
    // step smaller than that would count as no change. Text fields are not searched; asking for
    // one ends in the failure below.
    const MenuRect *r = menu_page(screen)[item];
    for (const ConfigKey &key : config_keys()) {
        if (key.kind == ConfigKind::Number) {
            const MenuNumber *n = static_cast<const MenuNumber *>(key.item);
            if (&n->rect == r) return std::to_string(n->value);
        } else if (key.kind == ConfigKind::Choice) {
            const MenuChoice *c = static_cast<const MenuChoice *>(key.item);
            if (&c->rect == r) return std::to_string(c->index);
        }
    }
    // Records a failure without stopping the test. The empty string returned both before and after
    // a key then also fails the caller's check that the value changed.
    ADD_FAILURE() << "no setting behind item " << item << " of screen " << screen;
    return {};
}

// Pins the row numbers that the other tests use to address items. Inserting or moving a row breaks
// this test first, which tells you to renumber the literals elsewhere.
TEST_F(SetupScreens, PagesListTheItemsInOrder) {
    const Settings &c = config();
    const struct {
        int screen, items;
        const MenuRect *first_setting, *last;
    } table[] = {
        {kMenuBikeSetup, 24, &c.bike.rect, &c.lean_indicator.rect},
        {kMenuSuspension, 17, &c.fork_compression.rect, &c.rider_mass_distribution.rect},
        {kMenuStability, 13, &c.leveling.rect, &c.land_damping_factor.rect},
        {kMenuGraphics, 19, &c.video_mode.rect, &c.volume.rect},
        {kMenuMultiplayer, 4, &c.server_name.rect, &c.server_name.rect},
    };
    for (const auto &row : table) {
        MenuPage page = menu_page(row.screen);
        // An assertion and not an expectation, because the lookups below index the page by this
        // count and would read past its end if it were shorter.
        ASSERT_EQ(ui_page_length(page), row.items) << row.screen;
        // Skips the leading buttons: Bike Setup and Multiplayer have three of them, rows 0 to 2,
        // while the other screens have a single one at row 0.
        const int first = row.screen == kMenuBikeSetup ? 3 : row.screen == kMenuMultiplayer ? 3 : 1;
        EXPECT_EQ(page[first], row.first_setting) << row.screen;
        EXPECT_EQ(page[row.items - 1], row.last) << row.screen;
        // Drawn, every item has a place on the screen.
        menu_open(row.screen);
        menu_draw_current();
        for (int i = 0; page[i]; ++i) EXPECT_NE(page[i]->x0, -1) << row.screen << " item " << i;
    }
    // Spot checks inside the pages, on rows that other tests select by number: 10 for the preset,
    // 15 for arcade physics and 11 for roost density.
    EXPECT_EQ(menu_page(kMenuBikeSetup)[10], &c.stability.rect);
    EXPECT_EQ(menu_page(kMenuBikeSetup)[15], &c.arcade.rect);
    EXPECT_EQ(menu_page(kMenuGraphics)[11], &c.roost_density.rect);
    // The text fields.
    const struct {
        int screen, item, text;
    } texts[] = {{kMenuBikeSetup, 3, 0}, {kMenuBikeSetup, 4, 1}, {kMenuBikeSetup, 5, 1},
                 {kMenuBikeSetup, 6, 0}, {kMenuMultiplayer, 3, 1}, {kMenuMultiplayer, 2, 0},
                 {kMenuGraphics, 3, 0}};
    for (const auto &t : texts) {
        select(t.screen, t.item);
        EXPECT_EQ(menu_selected_is_text(), t.text) << t.screen << " " << t.item;
    }
}

// Compares two routes to the same result. A key press pushes a change into the running bike, then
// the whole configuration is applied on top. If the second step alters anything, the push was
// incomplete or computed a value differently.
TEST_F(SetupScreens, EveryItemReachesTheRiddenBikeAsTheSettingsWould) {
    BikeState *bike = start_race(kLineupHuman);
    ASSERT_NE(bike, nullptr);
    // The viewed slot must hold the local player; for a robot's bike the menu changes the settings
    // alone and the loop below would fail throughout.
    ASSERT_EQ(rider_slots().kinds[rider_slots().viewed_slot], kSlotLocal);
    // Settings are not reset between items, so changes pile up. The first press moves Stability to
    // 99 and loads that preset, and the later Advanced Stability steps start from its values. This
    // does no harm because the value and the snapshot are taken afresh for each item.
    for (const ItemKey &item : every_bike_item()) {
        select(item.screen, item.item);
        const std::string value = item_value(item.screen, item.item);
        const std::vector<double> before = setup_of(bike);
        press(item.key);
        EXPECT_NE(item_value(item.screen, item.item), value)
            << "screen " << item.screen << " item " << item.item << " did not change";
        const std::vector<double> after = setup_of(bike);
        if (item.reaches_bike) {
            EXPECT_NE(after, before) << "screen " << item.screen << " item " << item.item;
        } else {
            EXPECT_EQ(after, before) << "screen " << item.screen << " item " << item.item;
        }
        // Applying the full configuration should be a no-op here, as the press has already brought
        // the bike in line with the settings.
        config_apply_bike_setup(bike, 0);
        EXPECT_EQ(setup_of(bike), after) << "screen " << item.screen << " item " << item.item;
    }
}

TEST_F(SetupScreens, WithoutTheRiddenBikeOnlyTheSettingsChange) {
    // No race at all, then a race whose viewed bike is a robot's.
    for (const int gate_one : {-1, int(kLineupRobot)}) {
        BikeState *robot = gate_one < 0 ? nullptr : start_race(gate_one);
        if (gate_one >= 0) {
            ASSERT_NE(robot, nullptr);
            ASSERT_EQ(rider_slots().kinds[rider_slots().viewed_slot], kSlotRobot);
        }
        EXPECT_EQ(menu_viewed_local_bike(), nullptr);
        // Taken once before all the items and compared once after them, so a push into the robot's
        // bike by any of the presses shows at the end unless a later one undoes it.
        const std::vector<double> before = robot ? setup_of(robot) : std::vector<double>{};
        for (const ItemKey &item : every_bike_item()) {
            select(item.screen, item.item);
            const std::string value = item_value(item.screen, item.item);
            press(item.key);
            EXPECT_NE(item_value(item.screen, item.item), value) << item.screen << " " << item.item;
        }
        if (robot) EXPECT_EQ(setup_of(robot), before);
        // The second pass needs the defaults again, since the keys in every_bike_item are chosen
        // to move each item away from its default.
        config_reset();
    }
}

// Reversed Steering switched in the menu turns the running bike's fork the
// other way from the next tick on, under the same steering input.
TEST_F(SetupScreens, ReversedSteeringFlipsTheSteeringAtOnce) {
    BikeState *bike = start_race(kLineupHuman);
    ASSERT_NE(bike, nullptr);
    // Index 1 is the reversed state and also the default, which is why a steering input of 1 is
    // expected to arrive as -1 further down.
    ASSERT_EQ(config().reverse_steering.index, 1);
    float channels[kControlChannelCount] = {};
    channels[kChannelSteer] = 1;
    // Steering and both brakes are held at full for the whole test, so the two measurements differ
    // in the setting and not in the input.
    channels[kChannelFrontBrake] = channels[kChannelRearBrake] = 1;
    // The controls are applied again before each tick, and the hinge angle is read after the last
    // one. This measures what the fork really did, beyond the value stored in bike->steer.
    const auto steer_for = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            tick_apply_controls(bike, channels);
            race_tick();
        }
        return dJointGetHingeAngle(bike->joints[kJointSteering]);
    };
    const dReal reversed = steer_for(64);
    EXPECT_FLOAT_EQ(bike->steer, -1);
    select(kMenuBikeSetup, 22);
    press(kKeyRight);
    EXPECT_EQ(config().reverse_steering.index, 0);
    // The menu is closed before the simulation goes on. The single call after it shows the changed
    // sign at once, before another tick has run.
    menu_open(kMenuNone);
    tick_apply_controls(bike, channels);
    EXPECT_FLOAT_EQ(bike->steer, 1);
    // The fork starts this run still turned the reversed way, so 64 ticks must carry it back
    // through the centre and out to the other side.
    const dReal normal = steer_for(64);
    // Rules out a fork that barely moved, where the sign alone would mean little. The product
    // below is negative just when the two angles have opposite signs.
    EXPECT_GT(std::fabs(reversed), 0.05);
    EXPECT_LT(reversed * normal, 0) << reversed << " " << normal;
}

TEST_F(SetupScreens, ArcadePhysicsStaysOffWhenTheServerForbidsIt) {
    Settings &c = config();
    // Set before the race starts so that the bike begins without arcade physics and a later 1 can
    // only come from the menu.
    c.arcade.index = 0;
    BikeState *bike = start_race(kLineupHuman);
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(bike_get_arcade_physics(bike), 0);
    // With this flag set the player's choice is still stored, so the setting moves to 1, but the
    // bike keeps 0. Setting and bike differ on purpose here.
    net_client().no_arcade = 1;
    select(kMenuBikeSetup, 15);
    press(kKeyRight);
    EXPECT_EQ(c.arcade.index, 1);
    EXPECT_EQ(bike_get_arcade_physics(bike), 0);
    // Nor does any other item's push turn it on.
    select(kMenuBikeSetup, 12);
    press(kKeyRight);
    EXPECT_EQ(bike_get_arcade_physics(bike), 0);
    net_client().no_arcade = 0;
    // The setting already stands at 1, so it is stepped to 0 and back to 1. The second press is
    // what pushes arcade physics into the bike now that the server allows it.
    select(kMenuBikeSetup, 15);
    press(kKeyLeft);
    press(kKeyRight);
    EXPECT_EQ(bike_get_arcade_physics(bike), 1);
}

TEST_F(SetupScreens, StabilityAppliesItsPresetAndStarOpensTheAdvancedValues) {
    Settings &c = config();
    MenuNumber *advanced[12] = {&c.leveling,           &c.roll_damping,         &c.roll_limit_angle,
                                &c.roll_limit_factor,  &c.steering_damping,     &c.steering_strength,
                                &c.max_steering_force, &c.direct_steering,      &c.slow_damping_speed,
                                &c.slow_damping_factor, &c.land_damping_falloff, &c.land_damping_factor};
    // Reads the twelve settings through the pointers above, so the same call gives a fresh copy
    // whenever the state has changed.
    const auto values = [&] {
        std::vector<double> v;
        for (MenuNumber *n : advanced) v.push_back(n->value);
        return v;
    };
    // Both presets are recorded before any key is pressed, to serve as the expected values. They
    // must differ, otherwise the step from 100 to 99 below could not be told from doing nothing.
    config_apply_stability_preset(99);
    const std::vector<double> preset99 = values();
    config_apply_stability_preset(100);
    const std::vector<double> preset100 = values();
    ASSERT_NE(preset99, preset100);

    // '*' on the Stability row opens Advanced Stability Setup; nothing changes.
    for (MenuNumber *n : advanced) n->value = n->minimum;
    const std::vector<double> odd = values();
    select(kMenuBikeSetup, 10);
    press('*');
    EXPECT_EQ(menu_state().screen, kMenuStability);
    EXPECT_EQ(menu_state().selected, 0);
    EXPECT_EQ(c.stability.value, 100);
    EXPECT_EQ(values(), odd);

    // 100 to 99 sets all twelve from the preset of 99, also into the bike.
    BikeState *bike = start_race(kLineupHuman);
    ASSERT_NE(bike, nullptr);
    select(kMenuBikeSetup, 10);
    press(kKeyLeft);
    EXPECT_EQ(c.stability.value, 99);
    EXPECT_EQ(values(), preset99);
    const std::vector<double> after = setup_of(bike);
    config_apply_bike_setup(bike, 0);
    EXPECT_EQ(setup_of(bike), after);
    // The setting is wider than the bike's value, so it is narrowed to float before the
    // comparison.
    EXPECT_FLOAT_EQ(bike_get_roll_damping(bike), float(c.roll_damping.value));
}

TEST_F(SetupScreens, RiderChangesRebuildSkinsAndFlagTheRiderInformation) {
    // Skins of two models in the data folder.
    for (const char *name : {"crf250-red.png", "crf250-blue.png", "kx250f-green.png",
                             "rider_body-white.png", "wheels-gold.png"})
        ASSERT_TRUE(write_file(temp_home() + "/data/" + name, "x"));
    use_course();
    Settings &c = config();
    config_fill_skin_choices(config_data_names());
    ASSERT_EQ(c.bike_texture.count, 3); // default, blue, red
    // Leaves the skin on the last of three entries. The next bike has just two, so index 2 would
    // point past its list; the test expects it back at 0 after the change of bike.
    c.bike_texture.index = 2;
    NetClient &net = net_client();

    // The Bike choice: kx250f(2009), whose one skin follows "default".
    select(kMenuBikeSetup, 3);
    EXPECT_EQ(menu_holds_rider_info(), 1);
    // The flag is cleared before each key under test, because it stays raised once set and would
    // hide a key that failed to raise it.
    net.rider_info_changed = 0;
    press(kKeyRight);
    EXPECT_STREQ(ui_choice_text(c.bike), "kx250f(2009)");
    ASSERT_EQ(c.bike_texture.count, 2);
    EXPECT_STREQ(c.bike_texture.options[1], "green");
    EXPECT_EQ(c.bike_texture.index, 0);
    EXPECT_EQ(net.rider_info_changed, 1);

    // Name and Number typed; a cursor key changes nothing.
    const struct {
        int item, cursor; // -1: where the last key left it
        int code;
        const char *text;
        int changed;
    } typed[] = {{4, 13, '!', "Joe Motocross!", 1},
                 {4, -1, k(kKeyCursorRight), "Joe Motocross!", 0},
                 {5, 0, '7', "799", 1},
                 {5, -1, '7', "779", 1}};
    for (const auto &t : typed) {
        select(kMenuBikeSetup, t.item);
        MenuText &field = t.item == 4 ? c.name : c.number;
        if (t.cursor >= 0) field.cursor = t.cursor;
        net.rider_info_changed = 0;
        press(t.code);
        EXPECT_STREQ(field.text, t.text);
        EXPECT_EQ(net.rider_info_changed, t.changed) << t.text;
    }

    // A skin stepped in place, and one chosen from the chooser.
    select(kMenuBikeSetup, 6);
    net.rider_info_changed = 0;
    press(kKeyRight);
    EXPECT_STREQ(ui_choice_text(c.rider_texture), "white");
    EXPECT_EQ(net.rider_info_changed, 1);
    select(kMenuBikeSetup, 9);
    net.rider_info_changed = 0;
    press(kKeyEnter);
    ASSERT_EQ(menu_state().screen, kMenuChooser);
    // The flag goes up when the chooser opens, before a skin has been picked, and the chooser
    // holds the rider information just as Bike Setup does.
    EXPECT_EQ(net.rider_info_changed, 1);
    EXPECT_EQ(menu_holds_rider_info(), 1);
    menu_draw_current();
    menu_state().selected = 3; // the second entry (after Cancel and Prev Page): "gold"
    press(kKeyEnter);
    EXPECT_EQ(menu_state().screen, kMenuBikeSetup);
    EXPECT_STREQ(ui_choice_text(c.wheel_texture), "gold");
    // Suspension and Gearing and the other screens do not hold it back.
    menu_open(kMenuSuspension);
    EXPECT_EQ(menu_holds_rider_info(), 0);
    menu_open(kMenuMain);
    EXPECT_EQ(menu_holds_rider_info(), 0);
}

// Follows the buttons in both directions between the screens. Row 2 of Multiplayer leads to no
// menu at all, so kMenuNone is the expected screen there.
TEST_F(SetupScreens, ButtonsOpenTheirScreens) {
    const struct {
        int screen, item, opens;
    } table[] = {{kMenuBikeSetup, 0, kMenuMain},         {kMenuBikeSetup, 1, kMenuSuspension},
                 {kMenuBikeSetup, 2, kMenuStability},    {kMenuSuspension, 0, kMenuBikeSetup},
                 {kMenuStability, 0, kMenuBikeSetup},    {kMenuGraphics, 0, kMenuMain},
                 {kMenuMultiplayer, 0, kMenuMain},       {kMenuMultiplayer, 2, kMenuNone}};
    for (const auto &row : table) {
        select(row.screen, row.item);
        press(kKeyEnter);
        EXPECT_EQ(menu_state().screen, row.opens) << row.screen << " " << row.item;
    }
    // Up and down stay within each screen.
    const struct {
        int screen, last;
    } ends[] = {{kMenuBikeSetup, 23}, {kMenuSuspension, 16}, {kMenuStability, 12},
                {kMenuGraphics, 18}, {kMenuMultiplayer, 3}};
    for (const auto &e : ends) {
        select(e.screen, 0);
        press(kKeyUp);
        EXPECT_EQ(menu_state().selected, 0);
        // Thirty presses are more than the longest page needs, whose last row is 23, so the
        // selection must stop at the end and not wrap round to the top.
        for (int i = 0; i < 30; ++i) press(kKeyDown);
        EXPECT_EQ(menu_state().selected, e.last) << e.screen;
    }
}

TEST_F(SetupScreens, RoostDensityActsAtOnceAndSwitchRemembersTheMode) {
    Settings &c = config();
    select(kMenuGraphics, 11);
    press(kKeyRight);
    EXPECT_EQ(c.roost_density.value, 260);
    EXPECT_EQ(run_options().roost_frequency, 260);
    // The list ends with an all-zero entry. The one real mode is reached with two steps right, and
    // the button on row 2 then records the number 2 without leaving the screen.
    const VelkDisplayMode modes[] = {{1024, 768, 24}, {0, 0, 0}};
    menu_build_video_mode_list(modes);
    select(kMenuGraphics, 1);
    press(kKeyRight);
    press(kKeyRight);
    EXPECT_STREQ(ui_choice_text(c.video_mode), "1024x768");
    select(kMenuGraphics, 2);
    press(kKeyEnter);
    EXPECT_EQ(main_run().video_mode, 2);
    EXPECT_EQ(menu_state().screen, kMenuGraphics);
}

// The Server field's history: page up walks to older entries, page down
// back to newer ones and finally to the typed text.
TEST_F(SetupScreens, ServerHistoryPageKeys) {
    Settings &c = config();
    // One key with the field text and history position expected right after it. Position -1 means
    // that no entry is being shown.
    struct Step {
        MenuKey key;
        const char *field;
        int index;
    };
    struct Case {
        const char *name;
        const char *typed;
        std::vector<const char *> history;
        std::vector<Step> steps;
    };
    // Declared ahead of the cases because they keep bare pointers into this string, which has to
    // outlive them.
    const std::string long_one(126, 'h');
    // History is listed newest first. With "a" typed and the entries a and b, page up passes entry
    // 0, which equals the field, and lands on b at position 1. Page down from entry 0 moves the
    // position to -1 but leaves that entry's text in the field.
    const Case cases[] = {
        {"down at -1 does nothing", "typed", {"a", "b"}, {{kKeyPageDown, "typed", -1}}},
        {"up shows the newest", "typed", {"a", "b"},
         {{kKeyPageUp, "a", 0}, {kKeyPageUp, "b", 1}, {kKeyPageUp, "b", 1}}},
        {"down at 0 keeps the text", "typed", {"a", "b"},
         {{kKeyPageUp, "a", 0}, {kKeyPageDown, "a", -1}, {kKeyPageDown, "a", -1}}},
        {"down from 1 copies entry 0", "typed", {"a", "b", "c"},
         {{kKeyPageUp, "a", 0}, {kKeyPageUp, "b", 1}, {kKeyPageUp, "c", 2},
          {kKeyPageDown, "b", 1}, {kKeyPageDown, "a", 0}, {kKeyPageDown, "a", -1}}},
        {"newest equal to the text is passed", "a", {"a", "b"},
         {{kKeyPageUp, "b", 1}, {kKeyPageDown, "a", 0}}},
        {"only entry equal to the text", "a", {"a"}, {{kKeyPageUp, "a", 0}}},
        {"empty history", "typed", {}, {{kKeyPageUp, "typed", -1}, {kKeyPageDown, "typed", -1}}},
        {"full history stops at 15", "typed",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"},
         {}},
        {"a 126-character entry", "", {long_one.c_str()}, {{kKeyPageUp, long_one.c_str(), 0}}},
    };
    for (const Case &cs : cases) {
        for (MenuText &h : c.server_history) ui_text_set(h, "");
        for (size_t i = 0; i < cs.history.size(); ++i) ui_text_set(c.server_history[i], cs.history[i]);
        ui_text_set(c.server_name, cs.typed);
        // Puts the position back to -1; the case before may have ended on some older entry, and
        // the first step of this one would start from there.
        menu_setup_reset();
        select(kMenuMultiplayer, 3);
        std::vector<Step> steps = cs.steps;
        // The steps of the full history are generated: twenty presses of page up, where presses 0
        // to 15 show the entry of that number and the last four stay at 15.
        if (cs.history.size() == 16) {
            for (int i = 0; i < 20; ++i)
                steps.push_back({kKeyPageUp, cs.history[size_t(std::min(i, 15))], std::min(i, 15)});
        }
        for (const Step &s : steps) {
            // Puts the cursor out of range before each key, so the check below shows that the key
            // handling brings it back inside the text, also when the text itself did not change.
            c.server_name.cursor = kServerNameMax; // beyond any shorter text
            press(s.key);
            EXPECT_STREQ(c.server_name.text, s.field) << cs.name;
            EXPECT_EQ(menu_server_history_index(), s.index) << cs.name;
            EXPECT_LE(c.server_name.cursor, int(std::strlen(c.server_name.text))) << cs.name;
        }
    }
}

TEST_F(SetupScreens, ConnectEntersTheAddressIntoTheHistory) {
    Settings &c = config();
    // The two sides of the length limit: 126 characters enter the history, 127 do not.
    const std::string longest(126, 'x'), too_long(127, 'y');
    // The entries expected afterwards are newest first, and slots beyond the list must be empty.
    // Only a repeat of the newest entry is dropped: connecting to b with a and b stored gives b,
    // a, b. With sixteen stored, the new address pushes out the last.
    struct Case {
        const char *name;
        std::vector<std::string> history;
        std::string field;
        std::vector<std::string> after;
    } cases[] = {
        {"new address first", {"a", "b"}, "c", {"c", "a", "b"}},
        {"same as newest", {"a", "b"}, "a", {"a", "b"}},
        {"older one again", {"a", "b"}, "b", {"b", "a", "b"}},
        {"empty field", {"a"}, "", {"a"}},
        {"126 characters", {"a"}, longest, {longest, "a"}},
        {"127 characters stay out", {"a"}, too_long, {"a"}},
        {"full history drops the oldest",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"},
         "n",
         {"n", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}},
    };
    for (const Case &cs : cases) {
        // Forgets the address of the previous case, which would otherwise still be there when the
        // empty field is tested.
        net_reset_for_tests();
        for (MenuText &h : c.server_history) ui_text_set(h, "");
        for (size_t i = 0; i < cs.history.size(); ++i)
            ui_text_set(c.server_history[i], cs.history[i].c_str());
        ui_text_set(c.server_name, cs.field.c_str());
        // Shows that the field itself holds all 127 characters, so the long address is kept out by
        // the history and was not cut short on the way in.
        EXPECT_STREQ(c.server_name.text, cs.field.c_str()) << cs.name;
        select(kMenuMultiplayer, 1);
        press(kKeyEnter);
        // Connect closes the menu in each case, even with an empty field, when no address is set.
        EXPECT_EQ(menu_state().screen, kMenuNone) << cs.name;
        for (int i = 0; i < kServerHistoryCount; ++i) {
            const std::string want = size_t(i) < cs.after.size() ? cs.after[size_t(i)] : "";
            EXPECT_EQ(c.server_history[i].text, want) << cs.name << " entry " << i;
        }
        // The connect address is the field, whatever the history took.
        EXPECT_EQ(net_client().have_connect_address, !cs.field.empty()) << cs.name;
        if (!cs.field.empty()) EXPECT_EQ(net_client().connect_address, cs.field) << cs.name;
    }
}

} // namespace
