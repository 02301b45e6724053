// Robot lines of the shipped tracks, learnt the way the game learns them: a
// scripted rider races laps of each track with timing gates through the
// game's own race start, race tick and line learning, on several lines and
// at several speeds, so that each section holds a choice; robots then race
// practice on them to rate them, and the lines file of each skill is packed
// into the track's folder.
#include "tools/datagen/datagen.h"

#include "bike/autopilot/lines.h"
#include "bike/autopilot/plan.h"
#include "bike/bike.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "game/config.h"
#include "game/race.h"
#include "game/race_pool.h"
#include "game/race_tick_stages.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/race_ride.h"
#include "tools/lib/ride.h"
#include "track/gates.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kLaps = 3;

// One ride of the scripted rider: a lane of the course, a sideways offset of
// the centre line (ft, + toward the start gate's higher bars), ridden from
// the bar level with it, at a factor on its speeds. Lanes lie further apart
// than a bike's box is wide (4 ft), so that a field finds room side by side;
// the first lines of the lanes start at their own bars, so a field leaving
// the gate takes the lanes by where it stands.
struct Ride {
    float offset;
    int gate;
    float pace;
};
// Novice and amateur fields ride four lanes 5.5 ft apart.
constexpr Ride kLanes[] = {
    {-8.25f, 2, 1.0f},
    {-2.75f, 4, 1.0f},
    {2.75f, 5, 1.0f},
    {8.25f, 7, 1.0f},
};
// Expert lines stay three rides along the track's control points from the
// first bar, 3.5 ft apart: expert fields on lanes stood longer, wedged at the
// tyre stacks inside the off-camber turn after the middle double.
constexpr Ride kExpertRides[] = {{0, 0, 1.0f}, {-3.5f, 0, 0.95f}, {3.5f, 0, 1.04f}};
bool rides_lanes(int skill) { return skill < kRobotSkillLevels - 1; }
std::vector<Ride> rides_of_skill(int skill) {
    if (!rides_lanes(skill)) return {std::begin(kExpertRides), std::end(kExpertRides)};
    return {std::begin(kLanes), std::end(kLanes)};
}
// Each lap of a ride at its own pace, so that the lines of a lane come in
// several speeds.
constexpr float kLapPace[kLaps] = {1.0f, 0.95f, 1.04f};
// A section whose ride bottomed out or fell somewhere is not learnt; a lane
// is ridden again at the next pace until every section holds a line of it.
constexpr float kLanePace[] = {1.0f, 0.96f, 1.04f, 0.92f};
// A ride set back on its lane more often than this has nothing more to teach.
constexpr int kMarshalsPerRide = 6;

// Novice lines are ridden slower than expert ones.
constexpr float kSkillPace[kRobotSkillLevels] = {0.82f, 0.91f, 1.0f};

// A learnt line whose frame comes closer than this to the edge of the track
// (ft) has left the course: it is not shipped.
constexpr double kEdgeMargin = 1.0;

// The lanes of a track and the speeds along them; empty for a track without a
// route to ride.
struct Route {
    std::vector<float> centre; // x, z pairs: the course's centre line, riding order
    std::vector<float> speed;  // ft/s per centre line point
    std::vector<float> controls, control_speed; // the track's control points and their speeds
};

// The centre line point nearest (x, z), and its distance.
size_t nearest_centre_point(const CourseLine &course, double x, double z, double &dist) {
    size_t at = 0;
    dist = 1e30;
    for (size_t i = 0; i < course.x.size(); ++i) {
        const double d = std::hypot(course.x[i] - x, course.z[i] - z);
        if (d < dist) dist = d, at = i;
    }
    return at;
}

// The scripted rider's speeds are given per control point of the track, each
// held while the rider heads for that point; on the centre line a point takes
// the speed of the next control point ahead of it.
Route track_route(const std::string &folder, const CourseLine *course) {
    Route r;
    if (folder != "rabbithill") return r;
    if (!course || course->x.empty()) return r;
    const std::vector<float> controls = ride_rabbithill_route();
    const std::vector<float> speeds = ride_rabbithill_speeds();
    r.controls = controls;
    r.control_speed = speeds;
    const size_t n = course->x.size(), m = speeds.size();
    std::vector<size_t> at(m); // the centre line point of each control point
    for (size_t j = 0; j < m; ++j) {
        double d;
        at[j] = nearest_centre_point(*course, controls[2 * j], controls[2 * j + 1], d);
    }
    r.speed.assign(n, speeds[0]);
    for (size_t j = 0; j < m; ++j) {
        // Points after control j - 1, up to control j, head for j.
        const size_t from = at[(j + m - 1) % m];
        for (size_t i = (from + 1) % n;; i = (i + 1) % n) {
            r.speed[i] = speeds[j];
            if (i == at[j]) break;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        r.centre.push_back(float(course->x[i]));
        r.centre.push_back(float(course->z[i]));
    }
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
        // Toward the start gate's higher bars on the start straight.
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

struct RideResult {
    int best_lap = 0;         // ticks, 0 when none
    std::vector<bool> learnt; // per store section: a line of this ride was learnt
    int marshalled = 0;       // times the rider was set back on its lane
};

// One race of kLaps laps on a lane, or along the control points.
RideResult ride_race(const Route &route, const Ride &ride, float pace, int skill) {
    const bool lanes = rides_lanes(skill);
    RideResult out;
    round_stored_lines(); // before race start writes them back
    std::vector<int> lineup(kRaceSlots, kLineupEmpty);
    lineup[size_t(ride.gate)] = kLineupHuman;
    race_start(lineup.data(), 0, 0, 0, kLaps, skill);
    BikeState *bike = rider_slots().bikes[ride.gate];
    if (!bike || track_gates().gate_count == 0 || route.centre.empty()) return out;
    const int loaded = track_gates().robot_line_serial; // lines after this one are new
    // Ridden from the gate at once: waiting the 13 s of a race start changes
    // nothing the lines learn.
    race_clock().gate_drop_tick = race_clock().tick + 128;
    ride_stock_setup(bike);
    bike_set_auto_shift(bike, 1);
    bike_set_stop_wheelies(bike, 3);
    ScriptedRider rider;
    rider.path = shifted(lanes ? route.centre : route.controls, ride.offset);
    rider.closed_path = true;
    if (!lanes) {
        rider.path_index = 2; // the first control point ahead of the grid
        for (float s : route.control_speed)
            rider.path_speed.push_back(s * ride.pace * pace);
    } else {
        // From the lane's point nearest the bike.
        const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
        float best = 1e30f;
        for (size_t i = 0; i < rider.path.size() / 2; ++i) {
            const float d =
                std::hypot(rider.path[2 * i] - float(p[0]), rider.path[2 * i + 1] - float(p[2]));
            if (d < best) best = d, rider.path_index = i;
        }
    }
    RideCommand go = ride_command(1 << 30);
    go.steer_mode = kSteerPath;
    rider.script.push_back(go);
    const RaceClock &clock = race_clock();
    int still = 0, lap = -1;
    // Ten minutes of race at most.
    for (int i = 0; i < 128 * 600 && !bike->finished; ++i) {
        const int done = std::min(lap_laps_completed(bike), kLaps - 1);
        if (lanes && done != lap) {
            lap = done;
            rider.path_speed.clear();
            for (float s : route.speed)
                rider.path_speed.push_back(s * ride.pace * pace * kLapPace[lap]);
        }
        if (clock.tick >= clock.gate_drop_tick) ride_rider_tick(rider, bike);
        race_tick();
        if (!ride_bike_finite(bike)) break;
        if (!lanes) {
            // A rider stuck for 20 s has nothing more to teach.
            still = ride_forward_speed(bike) < 1 ? still + 1 : 0;
            if (still > 128 * 20) break;
            continue;
        }
        // A rider down or wedged for 4 s is set back on the lane, as a
        // marshal would; the section it stopped in is spoiled for learning.
        const bool moving = std::fabs(ride_forward_speed(bike)) >= 1;
        still = moving || bike->assist.crash_timer > 0 ? 0 : still + 1;
        if (still >= 4 * 128) {
            if (++out.marshalled > kMarshalsPerRide) break;
            race_rider_marshal(rider, bike);
            ride_stock_setup(bike);
            bike_set_auto_shift(bike, 1);
            bike_set_stop_wheelies(bike, 3);
            still = 0;
        }
    }
    out.learnt.assign(size_t(autopilot_section_count()), false);
    for (int s = 0; s < autopilot_section_count(); ++s)
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            const RobotLine &l = autopilot_section_lines(s)[i];
            if (l.count > 0 && l.serial > loaded) out.learnt[size_t(s)] = true;
        }
    for (int n = 1; n <= kLaps; ++n) {
        const int t = int(std::lround(lap_time(bike, n) * 128));
        if (t > 0 && (out.best_lap == 0 || t < out.best_lap)) out.best_lap = t;
    }
    return out;
}

// Clears every stored line that comes within kEdgeMargin of the track's
// edge somewhere: a ride that ran wide or fell and was dragged off its lane
// left it. Returns how many went.
int drop_lines_off_course(const CourseLine &course) {
    int dropped = 0;
    for (int s = 0; s < autopilot_section_count(); ++s)
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            RobotLine &l = autopilot_section_lines(s)[i];
            bool off = false;
            for (int k = 0; k < l.count && !off; ++k) {
                double d;
                const size_t at = nearest_centre_point(course, l.samples[k].x, l.samples[k].z, d);
                off = d > course.half_width[at] - kEdgeMargin;
            }
            if (off) {
                autopilot_line_clear(&l);
                autopilot_lines_changed();
                ++dropped;
            }
        }
    return dropped;
}

// Rating: practice races of robots on the learnt lines. In practice every
// robot plans with the lines tried least, so the runs spread over the store;
// the race's own statistics and line fails rate each line, and the next race
// start writes them back as the game does. A line needs kRatedTests tests
// before the plans of the usual robots count it; the sections around the
// middle double's landing, where nearly every run fails or is cleared by a
// fail, stay untested whatever the number of races. Novice fields ride
// best on two races' rating (four left more robots standing), amateur ones
// on four. Expert lines are few (two to four a section) and a partial
// rating leaves one rated line to each section that every robot then takes:
// they are shipped unrated.
constexpr int kRatedTests = 5;
constexpr int kRatingRaces[kRobotSkillLevels] = {2, 4, 0};
constexpr int kRatingRobots = 39;
constexpr int kRatingLaps = 3;
// A race whose robots are not all home after this many ticks per lap ends.
constexpr int kRatingTicksPerLap = 128 * 240;

struct Rating {
    int lines = 0, rated = 0, tests = 0, fails = 0, races = 0, plan = 0;
};

Rating count_rating() {
    Rating r;
    for (int s = 0; s < autopilot_section_count(); ++s)
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            const RobotLine &l = autopilot_section_lines(s)[i];
            if (l.count <= 0) continue;
            ++r.lines;
            r.rated += l.tests >= kRatedTests;
            r.tests += l.tests;
            r.fails += l.fails;
        }
    return r;
}

// The rating races of a skill whose lines are in the store; then the lap
// plans race start would make of them.
Rating rate_lines(int skill, int races) {
    RunOptions &ro = run_options();
    const int practice = ro.practice;
    ro.practice = 1;
    Rating r = count_rating();
    for (int race = 0; race < races && r.rated < r.lines; ++race) {
        round_stored_lines(); // before race start writes them back
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        std::fill(lineup.begin(), lineup.begin() + kRatingRobots, int(kLineupRobot));
        race_clock().tick = race; // seeds the roster draw
        race_start(lineup.data(), 0, 0, 0, kRatingLaps, skill);
        const RiderSlots &slots = rider_slots();
        bool all = false;
        for (int i = 0; i < kRatingTicksPerLap * kRatingLaps && !all; ++i) {
            race_tick();
            all = true;
            for (const BikeState *b : slots.bikes)
                all = all && (!b || b->finished);
        }
        r = count_rating();
        r.races = race + 1;
    }
    ro.practice = practice;
    autopilot_plan_all_skills();
    const int sections = autopilot_section_count();
    if (const int32_t *plan = track_gates().lap_plan)
        for (int k = 0; k < kLapPlanRows * sections; ++k)
            r.plan += plan[k] != 0;
    return r;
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
    // The scripted rides race one bike: the race's worker threads would only
    // wait for it. The rating races run on them.
    const int threads_before = race_tick_threads();
    race_set_threads(0);
    const int rating_threads = g.race_threads >= 0 ? g.race_threads : race_pool_default_threads();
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
        const CourseLine *course = nullptr;
        for (const CourseLine &c : g.courses)
            if (c.folder == folder) course = &c;
        const Route route = track_route(folder, course);
        for (int skill = 0; skill < kRobotSkillLevels && ok; ++skill) {
            int best = 0, rides = 0;
            for (const Ride &ride : rides_of_skill(skill)) {
                std::vector<bool> covered;
                bool all = false;
                const size_t paces = rides_lanes(skill) ? std::size(kLanePace) : 1;
                for (size_t k = 0; k < paces && !all; ++k) {
                    const float lane_pace = rides_lanes(skill) ? kLanePace[k] : 1.0f;
                    const RideResult r =
                        ride_race(route, ride, kSkillPace[skill] * lane_pace, skill);
                    if (track_gates().gate_count == 0) break;
                    if (route.centre.empty() || !course) {
                        std::printf("datagen: %s has timing gates but no route to ride\n",
                                    folder.c_str());
                        ok = false;
                        break;
                    }
                    ++rides;
                    if (r.best_lap > 0 && (best == 0 || r.best_lap < best)) best = r.best_lap;
                    covered.resize(r.learnt.size(), false);
                    all = true;
                    for (size_t s = 0; s < r.learnt.size(); ++s) {
                        covered[s] = covered[s] || r.learnt[s];
                        all = all && covered[s];
                    }
                }
                if (track_gates().gate_count == 0 || !ok) break;
            }
            if (track_gates().gate_count == 0) break; // a practice track
            if (!ok) break;
            const int dropped = rides_lanes(skill) ? drop_lines_off_course(*course) : 0;
            int lines = 0, bare = -1;
            for (int s = 0; s < autopilot_section_count(); ++s) {
                int here = 0;
                for (int i = 0; i < kRobotLinesPerSection; ++i)
                    here += autopilot_section_lines(s)[i].count > 0;
                if (here == 0 && bare < 0) bare = s;
                lines += here;
            }
            std::printf("datagen: %s %s: %d rides, best lap %.2f s, %d lines in %d sections "
                        "(%d off the course dropped)\n",
                        folder.c_str(), autopilot_lines_file_name(skill), rides, best / 128.0,
                        lines, autopilot_section_count(), dropped);
            // A section without a line stops every robot at its start: such
            // a pack is not written (nor raced on).
            if (bare >= 0) {
                std::fprintf(stderr, "datagen: %s %s: section %d holds no line\n",
                             folder.c_str(), autopilot_lines_file_name(skill), bare);
                ok = false;
                break;
            }
            race_set_threads(rating_threads);
            const Rating rating = rate_lines(skill, g.rate_lines ? kRatingRaces[skill] : 0);
            race_set_threads(0);
            std::printf("datagen: %s %s: %d rating races, %d of %d lines tested %d times or more, "
                        "%d tests, %d fails, %d of %d lap plan entries\n",
                        folder.c_str(), autopilot_lines_file_name(skill), rating.races,
                        rating.rated, rating.lines, kRatedTests, rating.tests, rating.fails,
                        rating.plan, kLapPlanRows * autopilot_section_count());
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
    race_set_threads(threads_before);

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
