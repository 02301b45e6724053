// The robot lines the game ships with, learnt the way the game learns them:
// the pack built so far is opened as the data folder, the scripted rider
// rides three laps of rabbithill through the game's own simulation, gate
// passes and learning, and the lines files written at the end are packed.
#include "tools/datagen/datagen.h"

#include "bike/autopilot/lines.h"
#include "bike/bike.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/fs.h"
#include "core/texture.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/ride.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace {

constexpr int kLaps = 3;
constexpr int kDropTick = 128;

// Rides kLaps laps from the middle of the front row; true when the bike
// finished them.
bool ride_laps() {
    const TimingGates &g = track_gates();
    TrackState &s = track_state();
    const int slot = 4;
    const float a = g.start_gate_angle[slot];
    BikeState *bike = ride_place_bike("crf250(2008)", slot, terrain_current(),
                                      g.start_gates[slot][0] + std::sin(a) * 0.625f,
                                      g.start_gates[slot][2] + std::cos(a) * 0.625f, a);
    if (!bike) return false;
    bike_set_auto_shift(bike, 1);
    bike_set_stop_wheelies(bike, 3);
    race_set_slot_bike_placeholder(slot, bike);
    race_set_finishing_lap_placeholder(kLaps);
    // The gate is down from the start.
    for (int i = 0; i < g.start_gate_count; ++i) {
        Statue &bar = s.statues.data[g.start_gate_statue[i]];
        bar.y_offset -= 4;
        statue_place_on_ground(&bar);
    }
    race_set_gate_drop_tick_placeholder(kDropTick);
    const std::vector<float> route = ride_rabbithill_route();
    ScriptedRider rider;
    rider.path = route;
    rider.path_index = 2;
    rider.closed_path = true;
    rider.path_speed.assign(route.size() / 2, 32);
    for (int i : {6, 7, 8, 12, 13, 14, 15, 18, 19, 20, 26, 27, 28, 29, 30, 31})
        rider.path_speed[i] = 24;
    for (int i = 21; i <= 25; ++i)
        rider.path_speed[i] = 22;
    RideCommand c = ride_command(128 * 600);
    c.steer_mode = kSteerPath;
    rider.script.push_back(c);
    for (int tick = 0; tick < 128 * 600 && !bike->finished; ++tick) {
        bike_set_race_tick_placeholder(tick);
        if (tick >= kDropTick) ride_rider_tick(rider, bike);
        objgrid_collide_bike(bike);
        physics_step();
        bike_step(bike, 1);
        lap_check_gates_and_learn(bike);
    }
    const bool finished = bike->finished != 0;
    race_set_slot_bike_placeholder(slot, nullptr);
    bike_free(bike);
    dJointGroupEmpty(physics_contact_group());
    return finished;
}

std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

bool datagen_write_lines(Datagen &g) {
    // The pack so far becomes the data folder of a ride; what the ride
    // writes lands in a user folder of its own.
    const std::string data = g.scratch + "/ride-data", user = g.scratch + "/ride-user";
    std::filesystem::create_directories(data);
    {
        std::ofstream out(data + "/zzzz.dpk", std::ios::binary);
        const std::string bytes = dpk_build(g.pack);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    const std::string old_zv = std::getenv("ZV_HOME") ? std::getenv("ZV_HOME") : "";
    const std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("ZV_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", user.c_str(), 1);
    fs_reset();
    tex_reset();
    startup_lists_reset();
    std::span<const char *const> names(fs_name_list(), static_cast<size_t>(fs_name_count()));
    startup_build_track_list(startup_tracks(), names, 0);
    run_options_reset();
    physics_init();
    bike_step_reset_placeholders();
    race_reset_placeholders();

    bool ok = false;
    track_state().track_folder = "rabbithill";
    if (track_load() && autopilot_section_count() > 0 && ride_laps()) {
        ok = true;
        for (int skill = 0; skill < kRobotSkillLevels && ok; ++skill)
            ok = autopilot_lines_save(autopilot_lines_file_name(skill)) == 1;
    }
    if (!ok) std::fprintf(stderr, "datagen: the learning ride of rabbithill failed\n");
    track_free();
    physics_shutdown();
    shape_cache_reset();
    tex_reset();
    startup_lists_reset();
    race_reset_placeholders();
    bike_step_reset_placeholders();
    fs_reset();
    setenv("ZV_HOME", old_zv.c_str(), 1);
    setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);

    for (int skill = 0; skill < kRobotSkillLevels && ok; ++skill) {
        const std::string name = std::string("rabbithill/") + autopilot_lines_file_name(skill);
        const std::string bytes = read_bytes(user + "/Skorvan/" + name);
        ok = !bytes.empty() && dpk_add(g.pack, name, bytes);
    }
    return ok;
}
