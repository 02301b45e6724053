// Line learning from a rider that is not a robot, through real gate passes
// of the scripted rider on rabbithill, and the statistics robots give the
// lines they follow.
#include "bike/autopilot/learn.h"
#include "bike/autopilot/lines.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/texture.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tests/bike/lines_fixture.h"
#include "tests/support/test_env.h"
#include "tools/lib/ride.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"
#include "game/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kDrop = 128;

class LineLearning : public testing::Test {
  protected:
    void SetUp() override {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        tex_reset();
        console_clear();
        run_options_reset();
        autopilot_lines_reset();
        startup_lists_reset();
        std::span<const char *const> names(fs_name_list(), static_cast<size_t>(fs_name_count()));
        ASSERT_GE(startup_build_track_list(startup_tracks(), names, 0), 1);
        physics_init();
        bike_step_reset_for_tests();
        race_reset_for_tests();
        track_state().track_folder = "rabbithill";
        ASSERT_EQ(track_load(), 1);
        ASSERT_NE(track_gates().robot_lines, nullptr);
    }
    void TearDown() override {
        bike_free(bike);
        dJointGroupEmpty(physics_contact_group());
        track_free();
        physics_shutdown();
        shape_cache_reset();
        tex_reset();
        startup_lists_reset();
        race_reset_for_tests();
        bike_step_reset_for_tests();
        autopilot_lines_reset();
        run_options_reset();
        fs_reset();
    }

    // The bike on the middle of the front row, the gate down, the rider set
    // to follow rabbithill's loop.
    void start() {
        const TimingGates &g = track_gates();
        TrackState &s = track_state();
        const int slot = 4;
        const float a = g.start_gate_angle[slot];
        bike = ride_place_bike("crf250(2008)", slot, terrain_current(),
                               g.start_gates[slot][0] + std::sin(a) * 0.625f,
                               g.start_gates[slot][2] + std::cos(a) * 0.625f, a);
        bike_set_auto_shift(bike, 1);
        bike_set_stop_wheelies(bike, 3);
        race_set_slot_bike(slot, bike);
        race_clock().finishing_lap = 3;
        for (int i = 0; i < g.start_gate_count; ++i) {
            Statue &bar = s.statues.data[g.start_gate_statue[i]];
            bar.y_offset -= 4;
            statue_place_on_ground(&bar);
        }
        race_clock().gate_drop_tick = kDrop;
        rider = ride_rabbithill_rider(128 * 600);
        tick = 0;
    }

    // Rides until `passes` gate passes are made (or the bike finishes).
    // before_pass(k) runs once progress has reached k, before pass k is
    // made.
    void ride(int passes, const std::function<void(int)> &before_pass = {}) {
        int seen = -1;
        for (; tick < 128 * 600 && !bike->finished && bike->progress < passes; ++tick) {
            if (bike->progress != seen) {
                seen = bike->progress;
                if (before_pass) before_pass(seen);
            }
            race_clock().tick = tick;
            if (tick >= kDrop) ride_rider_tick(rider, bike);
            objgrid_collide_bike(bike);
            physics_step();
            bike_step(bike, 1);
            if (tick % 32 == 0) {
                const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
                trace[{float(p[0]), float(p[1]), float(p[2])}] = tick;
            }
            lap_check_gates_and_learn(bike);
            ASSERT_TRUE(ride_bike_finite(bike)) << "tick " << tick;
        }
        ASSERT_GE(bike->progress, passes) << "after " << tick << " ticks";
    }

    static int lines_in(int s) {
        int n = 0;
        const RobotLine *l = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            n += l[i].count > 0;
        return n;
    }
    static int total_lines() {
        int n = 0;
        for (int s = 0; s < autopilot_section_count(); ++s)
            n += lines_in(s);
        return n;
    }
    static std::string log_text() { return test_support::read_file(std::getenv("VELK_LOGFILE")); }

    BikeState *bike = nullptr;
    ScriptedRider rider;
    int tick = 0;
    // Frame positions at the sampling ticks.
    std::map<std::tuple<float, float, float>, int> trace;
};

// Done when: three scripted laps leave a lines file whose lines follow the
// ridden path, and reloading it gives the same store.
TEST_F(LineLearning, ThreeLapsLeaveLinesOfTheRiddenPath) {
    start();
    const TimingGates &g = track_gates();
    const int S = g.first_lap_sections;
    ASSERT_EQ(S, g.normal_lap_sections);
    run_options().debug_level = 1;
    ride(g.first_lap_length + 2 * g.normal_lap_length);
    EXPECT_EQ(bike->finished, 1);

    // Every completed section but the last became a line, unless the rider
    // touched the ground with more than the wheels in it (the log says which).
    const std::string log = log_text();
    int learnt = 0;
    for (int s = 0; s < 2 * S; ++s) {
        int evicting = 0;
        const std::string key = "auto pilot: evicting " + std::to_string(s) + " (";
        for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
            ++evicting;
        EXPECT_EQ(lines_in(s), evicting) << s;
        learnt += evicting;
    }
    EXPECT_EQ(learnt, total_lines());
    EXPECT_GE(learnt, 3 * S - 3);
    for (int s = 0; s < S; ++s)
        EXPECT_EQ(lines_in(s), 1) << s;
    EXPECT_EQ(log.find("rejected"), std::string::npos);
    // Each line is the frame's path, a sample every 32 ticks, and its times
    // are those of the gate passes (the first section from the gate drop).
    for (int s = 0; s < 2 * S; ++s) {
        const RobotLine *lines = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            const RobotLine &l = lines[i];
            if (l.count == 0) continue;
            SCOPED_TRACE(testing::Message() << "section " << s << " slot " << i);
            EXPECT_GT(l.count, 2);
            int previous = -1;
            for (int k = 0; k < l.count; ++k) {
                const auto at = trace.find({l.samples[k].x, l.samples[k].y, l.samples[k].z});
                ASSERT_NE(at, trace.end()) << "sample " << k;
                if (previous >= 0) {
                    EXPECT_EQ(at->second, previous + 32);
                }
                previous = at->second;
                if (at->second > kDrop + 384) {
                    EXPECT_GT(std::fabs(l.samples[k].speed), 5);
                }
            }
            EXPECT_EQ(l.tests, 0);
            EXPECT_GT(l.recorded_2, l.recorded_1);
        }
    }
    const RobotLine &first = autopilot_section_lines(0)[0];
    EXPECT_EQ(first.recorded_1, lap_get_crossing_tick(bike, 1) - kDrop);
    EXPECT_EQ(first.recorded_2, lap_get_crossing_tick(bike, 2) - kDrop);
    const RobotLine &second = autopilot_section_lines(1)[0];
    EXPECT_EQ(second.recorded_1, lap_get_crossing_tick(bike, 2) - lap_get_crossing_tick(bike, 1));

    // Written and read back: the same store, and the same file again.
    const int lines = total_lines();
    ASSERT_EQ(autopilot_lines_save("lines_novice"), 1);
    const std::string file = test_support::read_file(test_support::lines_path("lines_novice"));
    std::vector<RobotLine> before(g.robot_lines, g.robot_lines + 2 * S * kRobotLinesPerSection);
    std::vector<std::vector<RobotLineSample>> samples;
    for (const RobotLine &l : before)
        samples.emplace_back(l.samples, l.samples + l.count);
    autopilot_lines_clear_all();
    EXPECT_EQ(autopilot_lines_read("lines_novice"), lines);
    for (size_t k = 0; k < before.size(); ++k) {
        const RobotLine &l = g.robot_lines[k];
        ASSERT_EQ(l.count, before[k].count) << k;
        EXPECT_EQ(l.recorded_1, before[k].recorded_1);
        EXPECT_EQ(l.recorded_2, before[k].recorded_2);
        for (int i = 0; i < l.count; ++i) {
            EXPECT_NEAR(l.samples[i].x, samples[k][i].x, 1e-4);
            EXPECT_NEAR(l.samples[i].z, samples[k][i].z, 1e-4);
            EXPECT_NEAR(l.samples[i].speed, samples[k][i].speed, 1e-5);
            EXPECT_NEAR(l.samples[i].lean, samples[k][i].lean, 1e-6);
        }
    }
    ASSERT_EQ(autopilot_lines_save("lines_novice"), 1);
    EXPECT_EQ(test_support::read_file(test_support::lines_path("lines_novice")), file);
}

// The decisions of learning, one per section of the first lap. Pass k + 1
// ends section k, and learns section k - 1 from the path ridden through it.
TEST_F(LineLearning, TheDecisionsOfLearning) {
    // A first ride gives the pass ticks the second one is measured against
    // (the simulation is deterministic up to where the second ride stops).
    start();
    ride(6);
    std::vector<int> ticks;
    for (int p = 0; p < 6; ++p)
        ticks.push_back(lap_get_crossing_tick(bike, p));
    bike_free(bike);
    bike = nullptr;
    trace.clear();
    autopilot_lines_clear_all();

    run_options().debug_level = 1;
    start();
    const TimingGates &g = track_gates();
    TimingGate moved{};
    int moved_gate = -1;
    auto fill = [](int s, int recorded_2) {
        RobotLine *lines = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            test_support::set_samples(lines[i], test_support::straight(0, 0, 1, 0, 3));
            lines[i].recorded_1 = recorded_2 / 2;
            lines[i].recorded_2 = recorded_2;
        }
    };
    auto before_pass = [&](int k) {
        const int c2 = k >= 3 && k <= 5 ? ticks[k] - ticks[k - 2] : 0;
        switch (k) {
        case 2: // the first section passed learns nothing
            EXPECT_EQ(total_lines(), 0);
            break;
        case 3: { // section 0 went into an empty slot
            EXPECT_EQ(lines_in(0), 1);
            // Two lines beside section 1's path: one 1/8 ft/s apart in
            // speed, one within 1/32 ft and 1/32 ft/s: a duplicate.
            const GrowArray<RobotLineSample> &path = bike->path_samples[1];
            ASSERT_GT(path.count, 2);
            std::vector<RobotLineSample> near(path.data, path.data + path.count);
            std::vector<RobotLineSample> other = near;
            for (RobotLineSample &s : near) {
                s.x += 1.0f / 32;
                s.speed -= 1.0f / 32;
            }
            other[1].speed += 1.0f / 8;
            test_support::set_samples(autopilot_section_lines(1)[0], other);
            test_support::set_samples(autopilot_section_lines(1)[1], near);
            break;
        }
        case 4: // section 2 full of untested lines exactly as fast: replaced
            EXPECT_EQ(lines_in(1), 2);
            fill(2, c2);
            break;
        case 5: // section 3 full of lines a tick faster: too slow
            fill(3, c2 - 1);
            break;
        case 6: // a body part touches the ground in section 5: it spoils
            bike->assist.stuck = 1;
            break;
        case 8: // pass 8 is cut: its gate is out of reach; and the rider
                // touches the ground before the pass after it, whose path
                // goes with its spoiled flag
            bike->assist.stuck = 1;
            moved_gate = gates_entry_gate(gates_schedule_entry(8));
            moved = g.timing_gates[moved_gate];
            g.timing_gates[moved_gate].x += 5000;
            break;
        case 10:
            g.timing_gates[moved_gate] = moved;
            break;
        }
    };
    ride(12, before_pass);
    for (int p = 0; p < 6; ++p)
        ASSERT_EQ(lap_get_crossing_tick(bike, p), ticks[p]) << p;

    EXPECT_EQ(autopilot_section_lines(0)[0].recorded_1, ticks[1] - kDrop);
    EXPECT_EQ(lines_in(1), 2); // the duplicate was refused
    // Section 2: slot 0 (first of equal scores) replaced by the ridden path.
    const RobotLine &replaced = autopilot_section_lines(2)[0];
    EXPECT_EQ(replaced.recorded_2, ticks[4] - ticks[2]);
    EXPECT_GT(replaced.serial, autopilot_section_lines(2)[44].serial);
    EXPECT_EQ(autopilot_section_lines(2)[1].recorded_2, ticks[4] - ticks[2]);
    EXPECT_NE(autopilot_section_lines(2)[1].count, replaced.count);
    // Section 3 kept its 45 planted lines.
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        EXPECT_EQ(autopilot_section_lines(3)[i].count, 3);
    EXPECT_EQ(lines_in(4), 1);
    EXPECT_EQ(lines_in(5), 0); // spoiled
    // The cut: pass 8 unknown, so sections 6 to 8 are not learnt, and
    // section 9 starts a fresh path at pass 9.
    EXPECT_EQ(lap_get_crossing_tick(bike, 8), -1);
    EXPECT_EQ(lines_in(6), 0);
    EXPECT_EQ(lines_in(7), 0);
    EXPECT_EQ(lines_in(8), 0);
    ASSERT_EQ(lines_in(9), 1);
    const RobotLine &fresh = autopilot_section_lines(9)[0];
    EXPECT_EQ(fresh.recorded_1, lap_get_crossing_tick(bike, 10) - lap_get_crossing_tick(bike, 9));
    const auto at = trace.find({fresh.samples[0].x, fresh.samples[0].y, fresh.samples[0].z});
    ASSERT_NE(at, trace.end());
    EXPECT_GT(at->second, lap_get_crossing_tick(bike, 9));
    EXPECT_LE(at->second, lap_get_crossing_tick(bike, 9) + 32);

    const std::string log = log_text();
    EXPECT_NE(log.find("auto pilot: 1 rejected (duplicate)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("auto pilot: 3 rejected (too slow)\n"), std::string::npos);
    EXPECT_NE(log.find("auto pilot: 5 canceled\n"), std::string::npos);
    EXPECT_NE(
        log.find("auto pilot: evicting 0 (times: 7812.50 7812.50 tested (0 0): 0.00 0.00 repl: "),
        std::string::npos);
    char want[128];
    std::snprintf(want, sizeof want, "auto pilot: evicting 2 (times: %.2f %.2f tested (0 0)",
                  (ticks[4] - ticks[2]) / 2 / 128.0, (ticks[4] - ticks[2]) / 128.0);
    EXPECT_NE(log.find(want), std::string::npos) << want;
    EXPECT_EQ(log.find("auto pilot: 6 "), std::string::npos);
    EXPECT_EQ(log.find("auto pilot: 9 canceled"), std::string::npos);
    EXPECT_EQ(log.find("auto pilot: 7 "), std::string::npos);
    EXPECT_EQ(log.find("auto pilot: 8 "), std::string::npos);
}

TEST_F(LineLearning, MessagesOnlyAtDebugLevel) {
    start();
    ride(4);
    EXPECT_EQ(lines_in(1), 1);
    EXPECT_EQ(log_text().find("auto pilot:"), std::string::npos);
}

// ---- Robots -----------------------------------------------------------------

class RobotStatistics : public LineLearning {
  protected:
    // A robot standing on rabbithill's start straight at 30 ft/s, on its own
    // line of five samples through its frame along its heading, with the
    // passes up to pass `passes` made at ticks 1000, 2000, ...
    void place(int passes) {
        start();
        bike->personality = 1;
        for (int p = 0; p < passes; ++p)
            lap_set_crossing_tick(bike, p, 1000 * (p + 1));
        bike->progress = passes;
        dBodyID frame = bike->bodies[kBodyFrame];
        const dReal *r = dBodyGetRotation(frame);
        fx = float(-r[2]);
        fz = float(-r[10]);
        const float n = std::hypot(fx, fz);
        fx /= n;
        fz /= n;
        const dReal *p = dBodyGetPosition(frame);
        px = float(p[0]);
        py = float(p[1]);
        pz = float(p[2]);
        dBodySetLinearVel(frame, fx * 30, 0, fz * 30);
        grow_clear(bike->own_line);
        for (int i = 0; i < 5; ++i) {
            const float d = (i - 1.5f) * 10;
            grow_append(bike->own_line, RobotLineSample{px + fx * d, py, pz + fz * d, 30, 0});
        }
        bike->cursor = 3;
    }
    // A tested line with this serial in store section s.
    static RobotLine &line(int s, int slot) {
        RobotLine &l = autopilot_section_lines(s)[slot];
        test_support::set_samples(l, test_support::straight(0, 0, 1, 0, 3));
        l.tests = 2;
        l.best_1 = l.best_2 = 5000;
        l.sum_1 = l.sum_2 = 8000;
        return l;
    }
    float fx = 0, fz = 0, px = 0, py = 0, pz = 0;
};

TEST_F(RobotStatistics, LinePositionAlongOwnLine) {
    place(3);
    // Samples at -15, -5, 5, 15, 25 ft along the heading: the bike sits
    // half-way between samples 1 and 2.
    EXPECT_NEAR(autopilot_line_position(bike), 2.5f, 1e-3);
    bike->cursor = 2; // the sample before the cursor is behind
    EXPECT_FLOAT_EQ(autopilot_line_position(bike), 2);
    bike->cursor = 0;
    EXPECT_FLOAT_EQ(autopilot_line_position(bike), 0);
    bike->cursor = 5;
    EXPECT_NEAR(autopilot_line_position(bike), 2.5f, 1e-3);
}

TEST_F(RobotStatistics, RunsCreditOrFailTheirLines) {
    struct Case {
        const char *what;
        float off;   // ft to the side
        float speed; // ft/s
        int skip;    // a pass of the section before left unknown, -1 none
        int want_tests_1, want_fails_1, want_fails_2;
    };
    const Case cases[] = {
        {"on its line", 0, 30, -1, 3, 0, 0},
        {"3.5 ft off", 3.5f, 30, -1, 3, 0, 0},
        {"5 ft off fails this section's line", 5, 30, -1, 2, 0, 1},
        {"faster than the line allows", 0, 32.5f, -1, 2, 0, 1},
        {"a little faster", 0, 31.5f, -1, 3, 0, 0},
        {"a skipped pass fails that section's line", 0, 30, 2, 2, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        place(4);
        // Pass 3 completes section 2; section 1's line is credited with the
        // times of sections 1 and 2 (passes 1 to 3).
        RobotLine &l1 = line(1, 7);
        RobotLine &l2 = line(2, 3);
        RobotLine &empty = autopilot_section_lines(2)[0];
        bike->assist.section_line_ids[1] = l1.serial;
        bike->assist.section_line_ids[2] = l2.serial;
        if (c.skip >= 0) lap_set_crossing_tick(bike, c.skip, -1);
        dBodySetPosition(bike->bodies[kBodyFrame], px - fz * c.off, py, pz + fx * c.off);
        dBodySetLinearVel(bike->bodies[kBodyFrame], fx * c.speed, 0, fz * c.speed);
        autopilot_robot_statistics(bike, 3, 2);
        EXPECT_EQ(l1.tests, c.want_tests_1);
        EXPECT_EQ(l1.fails, c.want_fails_1);
        EXPECT_EQ(l2.fails, c.want_fails_2);
        EXPECT_EQ(empty.fails, 0); // serial 0 is no line
        if (c.want_tests_1 == 3) {
            EXPECT_EQ(l1.best_1, 1000);
            EXPECT_EQ(l1.best_2, 2000);
            EXPECT_EQ(l1.sum_1, 9000);
            EXPECT_EQ(l1.sum_2, 10000);
        } else {
            for (int32_t id : bike->assist.section_line_ids)
                EXPECT_EQ(id, 0);
        }
        bike_free(bike);
        bike = nullptr;
        race_reset_for_tests();
        autopilot_lines_clear_all();
    }
}

TEST_F(RobotStatistics, TheFirstSectionAndMissingIdsCreditNothing) {
    place(3);
    RobotLine &l0 = line(0, 0);
    bike->assist.section_line_ids[0] = l0.serial;
    autopilot_robot_statistics(bike, 1, 0); // section 0 ended: nothing
    EXPECT_EQ(l0.tests, 2);
    bike->assist.section_line_ids[0] = 0;
    autopilot_robot_statistics(bike, 2, 1); // no line picked for section 0
    EXPECT_EQ(l0.tests, 2);
    EXPECT_EQ(l0.fails, 0);
    // The section 0 time runs from the gate drop.
    bike->assist.section_line_ids[0] = l0.serial;
    autopilot_robot_statistics(bike, 2, 1);
    EXPECT_EQ(l0.tests, 3);
    EXPECT_EQ(l0.sum_1, 8000 + 2000 - kDrop);
    EXPECT_EQ(l0.sum_2, 8000 + 3000 - kDrop);
}

} // namespace

namespace {

// The base pack ships rabbithill's lines for every skill, learnt from the
// scripted rider's three laps.
TEST_F(LineLearning, ShippedLinesLoadForEverySkill) {
    const int S = track_gates().first_lap_sections;
    for (int skill = 0; skill < kRobotSkillLevels; ++skill) {
        SCOPED_TRACE(skill);
        autopilot_lines_remember();
        autopilot_lines_load(skill);
        EXPECT_GE(total_lines(), 3 * S - 3);
        // Every first-lap section has a line, most a choice of several.
        int choices = 0;
        for (int s = 0; s < S; ++s) {
            EXPECT_GE(lines_in(s), 1) << s;
            choices += lines_in(s) > 1;
        }
        EXPECT_GE(choices, S / 2);
        const int first = lines_in(0);
        autopilot_lines_analyze();
        EXPECT_EQ(lines_in(0), first); // nothing to prune
    }
}

} // namespace

namespace {

// A path longer than a lines file holds (a rider waiting hours in one
// section) is not learnt, so the file stays readable.
TEST_F(LineLearning, OverlongPathsAreNotLearnt) {
    start();
    for (int p = 0; p < 3; ++p)
        lap_set_crossing_tick(bike, p, 1000 * (p + 1));
    grow_clear(bike->path_samples[0]);
    for (int i = 0; i <= kRobotLineMaxSamples; ++i)
        grow_append(bike->path_samples[0], RobotLineSample{float(i), 0, 0, 30, 0});
    autopilot_learn_section(bike, 2, 1);
    EXPECT_EQ(total_lines(), 0);
    bike->path_samples[0].count = kRobotLineMaxSamples;
    autopilot_learn_section(bike, 2, 1);
    EXPECT_EQ(lines_in(0), 1);
}

} // namespace
