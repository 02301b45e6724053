// Robot lines of the shipped tracks, learnt the way the game learns them: a
// scripted rider races laps of each track with timing gates through the
// game's own race start, race tick and line learning, on several lines and
// at several speeds, so that each section holds a choice; the lines file of
// each skill is then packed into the track's folder.
#include "tools/datagen/datagen.h"

#include "bike/autopilot/lines.h"
#include "bike/bike.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "game/config.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/ride.h"
#include "track/gates.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One ride of the scripted rider: a sideways shift of its route (ft, + to
// the right of the riding direction) and a factor on its speeds.
struct Ride {
    float offset;
    float pace;
};

// Novice lines are ridden slower than expert ones.
constexpr float kSkillPace[kRobotSkillLevels] = {0.82f, 0.91f, 1.0f};
constexpr Ride kRides[] = {{0, 1.0f}, {-3.5f, 0.95f}, {3.5f, 1.04f}};
constexpr int kLaps = 3;

// The route of a track and its speeds per route point; empty for a track
// without one.
struct Route {
    std::vector<float> points; // x, z pairs, a closed loop in riding order
    std::vector<float> speed;  // ft/s per point
    size_t first = 0;          // the point ridden for first from the grid
};

Route track_route(const std::string &folder) {
    Route r;
    if (folder != "rabbithill") return r;
    r.points = ride_rabbithill_route();
    r.speed = ride_rabbithill_speeds();
    r.first = 2;
    return r;
}

// The route moved sideways by offset, each point along the bisector of its
// two segments.
std::vector<float> shifted(const std::vector<float> &p, float offset) {
    const size_t n = p.size() / 2;
    std::vector<float> out(p);
    for (size_t i = 0; i < n; ++i) {
        const size_t a = (i + n - 1) % n, b = (i + 1) % n;
        const float dx = p[2 * b] - p[2 * a], dz = p[2 * b + 1] - p[2 * a + 1];
        const float l = std::hypot(dx, dz);
        if (l <= 0) continue;
        // Right of the direction (dx, dz) seen from above with y up.
        out[2 * i] += -dz / l * offset;
        out[2 * i + 1] += dx / l * offset;
    }
    return out;
}

// Every stored sample at six decimals, as the lines files held them when
// they were written that way: the shipped lines and the races learnt on them
// stay what they were.
void round_stored_lines() {
    for (int s = 0; s < autopilot_section_count(); ++s)
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            RobotLine &l = autopilot_section_lines(s)[i];
            for (int k = 0; k < l.count; ++k)
                for (float *v : {&l.samples[k].x, &l.samples[k].y, &l.samples[k].z,
                                 &l.samples[k].speed, &l.samples[k].lean}) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%f", *v);
                    *v = std::strtof(text, nullptr);
                }
        }
}

// One race of kLaps laps; returns the best lap in ticks (0 when none).
int ride_race(const Route &route, const Ride &ride, float pace, int skill) {
    round_stored_lines(); // before race start writes them back
    std::vector<int> lineup(kRaceSlots, kLineupEmpty);
    lineup[0] = kLineupHuman;
    race_start(lineup.data(), 0, 0, 0, kLaps, skill);
    BikeState *bike = rider_slots().bikes[0];
    if (!bike || track_gates().gate_count == 0 || route.points.empty()) return 0;
    // Ridden from the gate at once: waiting the 13 s of a race start changes
    // nothing the lines learn.
    race_clock().gate_drop_tick = race_clock().tick + 128;
    ride_stock_setup(bike);
    bike_set_auto_shift(bike, 1);
    bike_set_stop_wheelies(bike, 3);
    ScriptedRider rider;
    rider.path = shifted(route.points, ride.offset);
    rider.path_index = route.first;
    rider.closed_path = true;
    for (float s : route.speed)
        rider.path_speed.push_back(s * ride.pace * pace);
    RideCommand go = ride_command(1 << 30);
    go.steer_mode = kSteerPath;
    rider.script.push_back(go);
    const RaceClock &clock = race_clock();
    int still = 0;
    // Ten minutes of race at most.
    for (int i = 0; i < 128 * 600 && !bike->finished; ++i) {
        if (clock.tick >= clock.gate_drop_tick) ride_rider_tick(rider, bike);
        race_tick();
        if (!ride_bike_finite(bike)) break;
        // A rider stuck for 20 s has nothing more to teach.
        still = ride_forward_speed(bike) < 1 ? still + 1 : 0;
        if (still > 128 * 20) break;
    }
    int best = 0;
    for (int n = 1; n <= kLaps; ++n) {
        const int lap = int(std::lround(lap_time(bike, n) * 128));
        if (lap > 0 && (best == 0 || lap < best)) best = lap;
    }
    return best;
}

bool read_bytes(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

bool datagen_write_lines(Datagen &g) {
    // The race reads its files as the game does: the pack made so far as the
    // program folder's archive, the generated folders above it.
    const std::string program = g.scratch + "/data";
    std::filesystem::create_directories(program);
    {
        std::ofstream out(program + "/zzzz.dpk", std::ios::binary);
        out << dpk_build(g.pack);
        if (!out) return false;
    }
    if (!ride_install_bike_shapes(g.data_folder)) return false;
    fs_reset();
    run_options_reset();
    physics_init();
    const char *const *names = fs_name_list();
    if (!names) return false;
    startup_lists_reset();
    startup_build_track_list(startup_tracks(), {names, size_t(fs_name_count())}, 0);

    bool ok = true;
    std::vector<std::string> learnt; // track folders with lines
    const TrackList &tracks = startup_tracks();
    for (int t = 0; t < tracks.folders.count && ok; ++t) {
        const std::string folder = tracks.folders.data[t];
        if (startup_select_track(tracks, folder.c_str()) != 1) continue;
        const Route route = track_route(folder);
        for (int skill = 0; skill < kRobotSkillLevels && ok; ++skill) {
            int best = 0, rides = 0;
            for (const Ride &ride : kRides) {
                const int lap = ride_race(route, ride, kSkillPace[skill], skill);
                if (track_gates().gate_count == 0) break;
                if (route.points.empty()) {
                    std::printf("datagen: %s has timing gates but no route to ride\n",
                                folder.c_str());
                    ok = false;
                    break;
                }
                ++rides;
                if (lap > 0 && (best == 0 || lap < best)) best = lap;
            }
            if (track_gates().gate_count == 0) break; // a practice track
            if (!ok) break;
            int lines = 0;
            for (int s = 0; s < autopilot_section_count(); ++s)
                for (int i = 0; i < kRobotLinesPerSection; ++i)
                    lines += autopilot_section_lines(s)[i].count > 0;
            std::printf("datagen: %s %s: %d rides, best lap %.2f s, %d lines in %d sections\n",
                        folder.c_str(), autopilot_lines_file_name(skill), rides, best / 128.0,
                        lines, autopilot_section_count());
            if (skill == 0) learnt.push_back(folder);
        }
    }
    // The last race's lines are written back, the store emptied.
    round_stored_lines();
    autopilot_lines_shutdown();
    race_free_bikes();
    track_free();
    physics_shutdown();
    startup_lists_reset();

    for (const std::string &folder : learnt)
        for (int skill = 0; skill < kRobotSkillLevels && ok; ++skill) {
            const std::string name = folder + "/" + autopilot_lines_file_name(skill);
            std::string bytes;
            ok = read_bytes(g.data_folder + name, bytes) && dpk_add(g.pack, name, bytes);
            if (!ok) std::fprintf(stderr, "datagen: no lines file %s\n", name.c_str());
        }
    fs_reset();
    std::error_code ec;
    std::filesystem::remove(program + "/zzzz.dpk", ec);
    return ok;
}
