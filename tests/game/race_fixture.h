// A small race course made by code in the test's data folder: flat dirt
// with a ring of four checkpoints round a circle, start gates across the
// line, and scripted riders that each hold a lane of the ring.
#pragma once

#include "bike/bike.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/console.h"
#include "core/fs.h"
#include "game/config.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"
#include "tools/lib/ride.h"
#include "tools/lib/terrain_build.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Races of many robots run minutes under the sanitizers and are skipped
// there; the one-robot races cover the same code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Course {
    float cx = 256, cz = 256, radius = 120;
    int start_gates = 4;
    float gate_spacing = 5;  // ft between start gates
    bool gates = true;       // checkpoints and laps
};

// Tile kind 0 throws nothing; kind 1 (the whole course) throws roost.
constexpr const char *kCourseTileInfo =
    "texture @ground/grass.png\nfriction 0.85 10\nroll_resist 6 18 10\naddtile\n"
    "texture @ground/dirt.png\nfriction 1.1 10\nfriction 1.0 60\nroll_resist 4 12 10\n"
    "roost count=10 dig=1 r=146 g=110 b=74 fade_a=-256\naddtile\n";

inline std::string course_timing_gates(const Course &c) {
    std::string s = "startinggate:\n";
    char line[200];
    for (int i = 0; i < c.start_gates; ++i) {
        const float x = c.cx + c.radius + (float(i) - float(c.start_gates - 1) / 2) * c.gate_spacing;
        std::snprintf(line, sizeof line, "[%f %f %f] %f\n", x, 0.0f, c.cz, 3.14159265f);
        s += line;
    }
    if (!c.gates) return s;
    s += "checkpoints:\n";
    const float at[4] = {90, 180, 270, 10}; // degrees round the ring
    for (float deg : at) {
        const float t = deg * 3.14159265f / 180;
        std::snprintf(line, sizeof line, "30 [%f 0 %f] [%f 0 %f]\n", c.cx + c.radius * std::cos(t),
                      c.cz + c.radius * std::sin(t), -std::sin(t), std::cos(t));
        s += line;
    }
    s += "firstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n";
    return s;
}

// Writes the course as data folder "course" (before the file index is built).
inline bool write_course(const Course &c) {
    const std::string data = temp_home() + "/data";
    const std::string folder = data + "/course";
    Terrain *t = terrain_new_record();
    bool ok = terrain_build(t, 6, 4.0f);
    if (ok) {
        const int T = terrain_tiles_per_side(t);
        for (int i = 0; i < T * T; ++i) t->tile_map[i] = 1;
        std::filesystem::create_directories(folder);
        ok = terrain_save(t, folder.c_str()) == 1;
    }
    terrain_delete_record(t);
    return ok && write_file(folder + "/tileinfo", kCourseTileInfo) &&
           write_file(folder + "/timing_gates", course_timing_gates(c)) &&
           write_file(folder + "/desc", "Test course\n");
}

class RaceTest : public testing::Test {
  protected:
    Course course;
    std::vector<ScriptedRider> riders;

    void SetUp() override {
        velk_log_reset();
        console_clear();
        run_options_reset();
        ASSERT_TRUE(ride_install_bike_shapes(temp_home() + "/data"));
        physics_init();
        race_reset_state();
    }
    void TearDown() override {
        race_free_bikes();
        dJointGroupEmpty(physics_contact_group());
        track_free();
        physics_shutdown();
        shape_cache_reset();
        race_reset_state();
        startup_lists_reset();
        fs_reset();
    }
    // Writes the course and makes it the "Track" choice.
    void use_course() {
        ASSERT_TRUE(write_course(course));
        use_track("course");
    }
    void use_track(const char *folder) {
        fs_reset();
        const char *const *names = fs_name_list();
        ASSERT_NE(names, nullptr);
        startup_lists_reset();
        startup_build_track_list(startup_tracks(), {names, size_t(fs_name_count())}, 0);
        ASSERT_EQ(startup_select_track(startup_tracks(), folder), 1);
    }
    // A rider per bike holding the ring at the radius it starts on, waiting
    // on the brakes until the gate drop.
    void make_riders(float speed = 35) {
        riders.assign(kRaceSlots, ScriptedRider{});
        for (int s = 0; s < kRaceSlots; ++s) {
            BikeState *b = rider_slots().bikes[s];
            if (!b) continue;
            if (rider_slots().kinds[s] == kSlotLocal) ride_stock_setup(b);
            bike_set_auto_shift(b, 1);
            bike_set_dab_when_stopped(b, 1);
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            const float r = std::hypot(float(p[0]) - course.cx, float(p[2]) - course.cz);
            ScriptedRider &rd = riders[size_t(s)];
            rd.script =
                ride_gate_start_script(race_clock().gate_drop_tick - race_clock().tick + 1, speed);
            for (int k = 0; k < 72; ++k) {
                const float t = float(k) * 5 * 3.14159265f / 180;
                rd.path.push_back(course.cx + r * std::cos(t));
                rd.path.push_back(course.cz + r * std::sin(t));
            }
            rd.path_index = 1;
            rd.closed_path = true;
            rd.lookahead = 20;
        }
    }
    // One tick: the riders set their controls, then the race runs.
    void tick() {
        for (int s = 0; s < kRaceSlots; ++s)
            if (BikeState *b = rider_slots().bikes[s]) ride_rider_tick(riders[size_t(s)], b);
        race_tick();
    }
    // Ticks until the results are final or the limit is reached; false at
    // the limit.
    bool run_to_results(int limit) {
        for (int i = 0; i < limit; ++i) {
            tick();
            if (race_clock().results_final) return true;
        }
        return false;
    }
};

inline std::vector<int> lineup_of(std::initializer_list<int> first) {
    std::vector<int> l(kRaceSlots, kLineupEmpty);
    int i = 0;
    for (int v : first) l[size_t(i++)] = v;
    return l;
}

} // namespace test_support
