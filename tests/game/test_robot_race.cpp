// Robot riders racing on rabbithill from the base pack, on the lines datagen
// learnt for it.
#include "bike/autopilot/control.h"
#include "bike/autopilot/learn.h"
#include "bike/autopilot/lines.h"
#include "bike/autopilot/plan.h"
#include "bike/autopilot/roster.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "core/vfile.h"
#include "core/random.h"
#include "game/demo.h"
#include "game/race_islands.h"
#include "game/race_pool.h"
#include "game/run_options.h"
#include "tests/game/race_fixture.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using test_support::kSanitized;
using test_support::RaceTest;

struct RunStats {
    int ticks = 0;
    int longest_still = 0; // ticks below 1 ft/s in a row after the start, worst bike
    bool finite = true;
};

class RobotRace : public RaceTest {
  protected:
    void SetUp() override {
        RaceTest::SetUp();
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        use_track("rabbithill");
    }
    void start(int robots, int laps, int record = 0) {
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        for (int s = 0; s < robots; ++s)
            lineup[size_t(s)] = kLineupRobot;
        race_start(lineup.data(), 0, record, 0, laps, 2);
        ASSERT_GT(autopilot_section_count(), 0) << "no lines loaded";
    }
    // Ticks until every bike has finished or the limit; with traces, every
    // bike's path every 16 ticks.
    RunStats run(int limit, std::vector<std::vector<RideSample>> *traces = nullptr) {
        RunStats st;
        int still[kRaceSlots] = {};
        if (traces) traces->assign(kRaceSlots, {});
        for (; st.ticks < limit; ++st.ticks) {
            race_tick();
            const RaceClock &clock = race_clock();
            const bool started = clock.tick > clock.gate_drop_tick + 128 * 3;
            bool all = true;
            for (int s = 0; s < kRaceSlots; ++s) {
                BikeState *b = rider_slots().bikes[s];
                if (!b) continue;
                if (!ride_bike_finite(b)) {
                    ADD_FAILURE() << "slot " << s << " not finite at tick " << clock.tick;
                    st.finite = false;
                    return st;
                }
                all = all && b->finished;
                const bool slow = std::fabs(ride_forward_speed(b)) < 1;
                still[s] = started && !b->finished && slow ? still[s] + 1 : 0;
                st.longest_still = std::max(st.longest_still, still[s]);
                if (traces && clock.tick % 16 == 0 && !b->finished)
                    ride_trace_add((*traces)[size_t(s)], b, clock.tick);
            }
            if (all) break;
        }
        return st;
    }
    // What a recorded race leaves behind: its results file (without the
    // date line) and the bytes of its demo.
    struct RaceRecord {
        int ticks = 0;
        int island_threads = 0; // the threads the world step's islands took
        std::string results, demo;
    };
    // A recorded race of robots with the contact search and the world step
    // on the given threads, from the same clock and the same lines each time
    // (robot lines are not written).
    RaceRecord race_on_threads(int robots, int laps, int limit, int threads) {
        RaceRecord r;
        const int learn = run_options().learn;
        run_options().learn = 0;
        race_set_threads(threads);
        demo_reset();
        demo_set_save_name("threads");
        const std::string home = fs_search_folder(0);
        std::remove((home + "results.txt").c_str());
        race_clock().tick = 0;
        start(robots, laps, 1);
        r.ticks = run(limit).ticks;
        r.island_threads = race_islands_threads();
        if (demo_is_recording()) demo_record_stop();
        race_set_threads(race_pool_default_threads());
        run_options().learn = learn;
        const std::string results = test_support::read_file(home + "results.txt");
        r.results = results.substr(std::min(results.find('\n'), results.size()));
        r.demo = test_support::read_file(home + "demos/threads.zvdemo");
        return r;
    }
};

// The bytes of a data file ("@..."), empty when it cannot be read.
std::string data_file_bytes(const std::string &name) {
    std::string bytes;
    VFile *f = vfile_open(name.c_str(), "rb");
    if (!f) return bytes;
    char block[65536];
    for (int n; (n = vfile_read(f, block, int(sizeof block))) > 0;)
        bytes.append(block, size_t(n));
    vfile_close(f);
    return bytes;
}

// The best lap the stored lines promise: per normal-lap section the fastest
// recorded time (the scripted rider's, as datagen learnt them).
double lines_best_lap_seconds() {
    const TimingGates &g = track_gates();
    double sum = 0;
    for (int s = g.first_lap_sections; s < autopilot_section_count(); ++s) {
        int best = 0;
        const RobotLine *lines = autopilot_section_lines(s);
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            if (lines[i].count > 0 && (best == 0 || lines[i].recorded_1 < best))
                best = lines[i].recorded_1;
        sum += best / 128.0;
    }
    return sum;
}

// How many lanes more than a bike's box (4 ft) apart the lines of a stored
// section run in, side by side across the middle of its first line.
int lanes_of_section(int s) {
    const RobotLine *lines = autopilot_section_lines(s);
    const RobotLine *ref = nullptr;
    for (int i = 0; i < kRobotLinesPerSection && !ref; ++i)
        if (lines[i].count >= 3) ref = &lines[i];
    if (!ref) return 0;
    const int m = ref->count / 2;
    const RobotLineSample &M = ref->samples[m];
    float dx = ref->samples[m + 1].x - ref->samples[m - 1].x;
    float dz = ref->samples[m + 1].z - ref->samples[m - 1].z;
    const float len = std::hypot(dx, dz);
    dx /= len, dz /= len;
    std::vector<float> across;
    for (int i = 0; i < kRobotLinesPerSection; ++i) {
        float best = 1e30f, side = 0;
        for (int k = 0; k < lines[i].count; ++k) {
            const float ox = lines[i].samples[k].x - M.x, oz = lines[i].samples[k].z - M.z;
            const float along = ox * dx + oz * dz;
            if (std::fabs(along) < best) best = std::fabs(along), side = ox * -dz + oz * dx;
        }
        if (best < 16) across.push_back(side);
    }
    std::sort(across.begin(), across.end());
    int lanes = 0;
    float last = -1e30f;
    for (float a : across)
        if (a - last > 4) ++lanes, last = a;
    return lanes;
}

// The shipped novice and amateur lines leave a field room side by side: the
// first lines start at four or more places across the grid, and most sections hold
// lines in four or more lanes further apart than a bike's box (they merge
// only where the lanes' rides fell or bottomed out). A section without any
// line would stop every robot at its start.
TEST_F(RobotRace, TheShippedLinesRunInLanes) {
    for (int skill = 0; skill < kRobotSkillLevels - 1; ++skill) {
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        lineup[0] = kLineupRobot;
        race_start(lineup.data(), 0, 0, 0, 1, skill);
        ASSERT_GT(autopilot_section_count(), 0) << skill;
        const RobotLine *first = autopilot_section_lines(0);
        std::vector<float> starts;
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            if (first[i].count > 0)
                starts.push_back(first[i].samples[0].z); // across the start straight
        std::sort(starts.begin(), starts.end());
        int places = 0;
        float last = -1e30f;
        for (float z : starts)
            if (z - last > 4) ++places, last = z;
        EXPECT_GE(places, 4) << "skill " << skill;
        int fewest = 100, wide = 0;
        for (int s = 0; s < autopilot_section_count(); ++s) {
            const int lanes = lanes_of_section(s);
            fewest = std::min(fewest, lanes);
            wide += lanes >= 4;
        }
        std::printf("  skill %d: first lines from %d places; fewest lanes %d, %d of %d sections "
                    "with 4 or more\n",
                    skill, places, fewest, wide, autopilot_section_count());
        EXPECT_GE(fewest, 1) << "skill " << skill;
        EXPECT_GE(wide, autopilot_section_count() * 3 / 4) << "skill " << skill;
    }
}

// datagen rates the novice and amateur lines in practice races: the lap
// plans race start makes of them name tested lines.
TEST_F(RobotRace, TheShippedLanesAreRatedAndPlanned) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer build's pack is not rated";
    for (int skill = 0; skill < kRobotSkillLevels - 1; ++skill) {
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        lineup[0] = kLineupRobot;
        race_start(lineup.data(), 0, 0, 0, 1, skill);
        const int sections = autopilot_section_count();
        ASSERT_GT(sections, 0) << skill;
        int lines = 0, rated = 0;
        for (int s = 0; s < sections; ++s)
            for (int i = 0; i < kRobotLinesPerSection; ++i) {
                const RobotLine &l = autopilot_section_lines(s)[i];
                lines += l.count > 0;
                rated += l.count > 0 && l.tests >= 5;
            }
        int planned[kLapPlanRows] = {};
        for (int row = 0; row < kLapPlanRows; ++row)
            for (int s = 0; s < sections; ++s)
                planned[row] += track_gates().lap_plan[row * sections + s] != 0;
        std::printf("  skill %d: %d of %d lines tested 5 times or more; lap plan entries %d %d %d "
                    "of %d\n",
                    skill, rated, lines, planned[0], planned[1], planned[2], sections);
        EXPECT_GE(rated * 8, lines) << "skill " << skill;
        for (int row = 0; row < kLapPlanRows; ++row)
            EXPECT_GE(planned[row] * 4, sections) << "skill " << skill << " plan type " << row;
    }
}

TEST_F(RobotRace, OneRobotRidesThreeLapsOnTheShippedLines) {
    start(1, 3);
    BikeState *b = rider_slots().bikes[0];
    ASSERT_NE(b, nullptr);
    const double best = lines_best_lap_seconds();
    const RunStats st = run(128 * 600);
    ASSERT_TRUE(st.finite);
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(lap_laps_completed(b), 3);
    double fastest = 1e9;
    for (int n = 1; n <= lap_laps_completed(b); ++n) {
        std::printf("  lap %d: %.2f s (lines' best %.2f s)\n", n, lap_time(b, n), best);
        fastest = std::min(fastest, double(lap_time(b, n)));
    }
    EXPECT_LE(fastest, best * 1.25);
    EXPECT_GE(fastest, best * 0.75);
}

TEST_F(RobotRace, TenRobotsFinishWithoutGettingStuck) {
    if (kSanitized) GTEST_SKIP() << "a long race; run in the plain build";
    start(10, 2);
    const RunStats st = run(128 * 600);
    ASSERT_TRUE(st.finite);
    for (int s = 0; s < 10; ++s) {
        const BikeState *b = rider_slots().bikes[s];
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->finished, 1) << "slot " << s << " progress " << b->progress;
    }
    EXPECT_LE(st.longest_still, 128 * 10);
    std::printf("  %d ticks; longest standstill %.1f s\n", st.ticks, st.longest_still / 128.0);
}

TEST_F(RobotRace, KnockedOffItsLineItRejoins) {
    start(1, 3);
    BikeState *b = rider_slots().bikes[0];
    // Into the race, then thrown 60 ft sideways and stopped.
    const int knock = race_clock().gate_drop_tick + 128 * 25;
    while (race_clock().tick < knock)
        race_tick();
    ASSERT_EQ(b->recovery, 0);
    const int progress = b->progress;
    bike_translate(b, 0, 3, 60);
    for (dBodyID body : b->bodies) {
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    bool lost = false;
    int rejoined = -1;
    for (int i = 0; i < 128 * 60 && rejoined < 0; ++i) {
        race_tick();
        ASSERT_TRUE(ride_bike_finite(b));
        lost = lost || b->recovery > 0;
        if (lost && b->recovery == 0 && b->progress > progress) rejoined = i;
    }
    EXPECT_TRUE(lost);
    EXPECT_GE(rejoined, 0) << "progress " << b->progress << " recovery " << b->recovery;
}

// The bike turned by yaw about its frame and moved to (x, z), at rest on the
// ground there.
void place_bike(BikeState *b, float x, float z, float yaw) {
    const dReal *fp = dBodyGetPosition(b->bodies[kBodyFrame]);
    const dReal px = fp[0], py = fp[1], pz = fp[2];
    const Terrain *t = terrain_current();
    const dReal dy = terrain_height_at(t, x, z) - terrain_height_at(t, float(px), float(pz)) + 0.25;
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, yaw);
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body);
        const dVector3 d = {p[0] - px, p[1] - py, p[2] - pz, 0};
        dVector3 q;
        dMultiply0_331(q, turn, d);
        dMatrix3 R;
        dMultiply0_333(R, turn, dBodyGetRotation(body));
        dBodySetRotation(body, R);
        dBodySetPosition(body, x + q[0], py + dy + q[1], z + q[2]);
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
}

// Stopped beside its line and facing back along it, a robot riding back turns
// toward the sample it heads for, whichever side that lies on, on a tight
// circle, and rejoins its line facing along it.
TEST_F(RobotRace, RidingBackItTurnsTowardItsLine) {
    for (const float side : {-15.0f, 15.0f}) {
        SCOPED_TRACE(testing::Message() << "line " << side << " ft to the side");
        race_clock().tick = 0;
        start(1, 3);
        BikeState *b = rider_slots().bikes[0];
        const int knock = race_clock().gate_drop_tick + 128 * 8; // on the start straight
        while (race_clock().tick < knock)
            race_tick();
        ASSERT_EQ(b->recovery, 0);
        const int c = std::clamp(b->cursor, 1, b->own_line.count - 1);
        const RobotLineSample &s0 = b->own_line.data[c - 1], &s1 = b->own_line.data[c];
        const float l = std::hypot(s1.x - s0.x, s1.z - s0.z);
        ASSERT_GT(l, 1);
        const float dx = (s1.x - s0.x) / l, dz = (s1.z - s0.z) / l;
        const dReal *R = dBodyGetRotation(b->bodies[kBodyFrame]);
        const float heading = std::atan2(float(-R[2]), float(-R[10]));
        // Facing back along the line, moved off it to the side.
        place_bike(b, s1.x - dz * side, s1.z + dx * side,
                   std::atan2(-dx, -dz) - heading);
        b->recovery = 3;
        b->last_advance_tick = race_clock().tick;
        const dReal *start_at = dBodyGetPosition(b->bodies[kBodyFrame]);
        const float x0 = float(start_at[0]), z0 = float(start_at[2]);
        int rejoined = -1;
        float widest = 0; // how far the turn round took it from where it stood
        for (int i = 0; i < 128 * 20 && rejoined < 0; ++i) {
            race_tick();
            ASSERT_TRUE(ride_bike_finite(b));
            const dReal *at = dBodyGetPosition(b->bodies[kBodyFrame]);
            widest = std::max(widest, std::hypot(float(at[0]) - x0, float(at[2]) - z0));
            if (b->recovery == 0) rejoined = i;
        }
        ASSERT_GE(rejoined, 0) << "still riding back after 20 s";
        std::printf("  side %+.0f ft: rejoined after %.1f s, widest %.1f ft from where it stood\n",
                    side, rejoined / 128.0, widest);
        // Turning round at riding-back speed took it over 40 ft from there.
        EXPECT_LT(widest, 32) << "a loop beside the course";
        const RobotLineSample &S = b->own_line.data[std::clamp(b->cursor, 0, b->own_line.count - 1)];
        dVector3 to;
        dBodyGetPosRelPoint(b->bodies[kBodyFrame], S.x, S.y, S.z, to);
        EXPECT_LT(std::fabs(std::atan2(float(to[0]), float(-to[2]))), 0.25f)
            << "rejoined after " << rejoined / 128.0 << " s not facing its line";
        race_free_bikes();
    }
}

// Riding back exactly along its line through a turn, a robot rejoins it in
// the turn: the sample it heads for lies 30 ft on along the bend, well off its
// heading, which is no sign of having lost the line.
TEST_F(RobotRace, RidingBackAlongItsLineThroughATurnItRejoins) {
    start(1, 1);
    BikeState *b = rider_slots().bikes[0];
    dBodyID frame = b->bodies[kBodyFrame];
    // The cursor sample of a robot riding back there: the first 30 ft on.
    const auto sample_30_on = [&]() {
        int k = std::max(int(autopilot_line_position(b)), 0);
        const dReal *at = dBodyGetPosition(frame);
        while (k + 1 < b->own_line.count &&
               std::hypot(b->own_line.data[k].x - float(at[0]), b->own_line.data[k].z - float(at[2])) < 30)
            ++k;
        return k;
    };
    const auto off_heading = [&](int k) {
        const RobotLineSample &S = b->own_line.data[std::clamp(k, 0, b->own_line.count - 1)];
        dVector3 to;
        dBodyGetPosRelPoint(frame, S.x, S.y, S.z, to);
        return std::fabs(std::atan2(float(to[0]), float(-to[2])));
    };
    // Knocked into riding back at every such bend of a lap; the longest it
    // took to rejoin.
    int knocked = -1, knocks = 0, longest = 0, next_knock = 0;
    float bend = 0;
    for (int i = 0; i < 128 * 200 && !b->finished; ++i) {
        race_tick();
        ASSERT_TRUE(ride_bike_finite(b));
        if (knocked >= 0) {
            if (b->recovery == 0 || i - knocked > 128 * 20) {
                longest = std::max(longest, i - knocked);
                knocked = -1;
                next_knock = i + 128 * 2;
            }
            continue;
        }
        // On its line in a bend: the line just ahead lies along the heading
        // and the sample 30 ft on a third of a radian off it.
        if (i < next_knock || b->recovery != 0 || b->progress < 1 ||
            b->cursor + 4 >= b->own_line.count)
            continue;
        const int near = int(autopilot_line_position(b)) + 1;
        const int k = sample_30_on();
        if (k >= b->cursor || off_heading(near) > 0.1f || off_heading(k) < 0.33f) continue;
        bend = std::max(bend, off_heading(k));
        // Riding back at 15 ft/s, heading for that sample.
        const dReal *V = dBodyGetLinearVel(frame);
        const dReal scale = 15 / std::max(std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]), 1e-3);
        for (dBodyID body : b->bodies) {
            const dReal *u = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body);
            dBodySetLinearVel(body, u[0] * scale, u[1] * scale, u[2] * scale);
            dBodySetAngularVel(body, w[0] * scale, w[1] * scale, w[2] * scale);
        }
        b->cursor = k;
        b->recovery = 3;
        b->last_advance_tick = race_clock().tick;
        knocked = i;
        ++knocks;
    }
    ASSERT_GT(knocks, 2) << "the line never bends that much";
    std::printf("  %d knocks in bends up to %.2f rad off heading; longest ride back %.2f s\n", knocks,
                bend, longest / 128.0);
    // Three cursor advances take about 2 s at 15 ft/s.
    EXPECT_LT(longest, 128 * 3);
}

// Riding back with its rear wheel spinning, getting on at no more than 2 ft/s
// (as on a face too steep to climb from a standstill), a robot gets the push
// after standing 2 s, as one standing quite still does.
TEST_F(RobotRace, RidingBackWithItsWheelSpinningItIsPushed) {
    start(1, 3);
    BikeState *b = rider_slots().bikes[0];
    dBodyID frame = b->bodies[kBodyFrame];
    const int knock = race_clock().gate_drop_tick + 128 * 8; // on the start straight
    while (race_clock().tick < knock)
        race_tick();
    ASSERT_EQ(b->recovery, 0);
    b->recovery = 3;
    b->last_advance_tick = race_clock().tick;
    int pushed = -1;
    for (int i = 0; i < 128 * 4 && pushed < 0; ++i) {
        // Held back to 2 ft/s, whatever the throttle does to the wheel.
        const dReal *V = dBodyGetLinearVel(frame);
        const dReal v = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
        if (v > 2) {
            const dReal scale = 2 / v;
            for (dBodyID body : b->bodies) {
                const dReal *u = dBodyGetLinearVel(body);
                dBodySetLinearVel(body, u[0] * scale, u[1] * scale, u[2] * scale);
            }
        }
        race_tick();
        ASSERT_TRUE(ride_bike_finite(b));
        if (b->push_until > race_clock().tick) pushed = i;
    }
    ASSERT_GE(pushed, 0) << "no push in 4 s";
    EXPECT_GT(pushed, 128 * 2 - 16) << "pushed before it stood 2 s";
}

// A robot riding back that stands with its front wheel against a tyre stack,
// its line straight beyond it, gets round the stack: pushed toward its line
// it used to be pressed into it, and stood there until its cursor jumped at
// 40 s.
TEST_F(RobotRace, PushedTowardItsLineAgainstAnObjectItGetsRound) {
    start(1, 3);
    BikeState *b = rider_slots().bikes[0];
    dBodyID frame = b->bodies[kBodyFrame];
    const int knock = race_clock().gate_drop_tick + 128 * 8;
    while (race_clock().tick < knock)
        race_tick();
    ASSERT_EQ(b->recovery, 0);
    const GrowArray<Statue> &statues = track_state().statues;
    int tried = 0;
    for (int k = 0; k < statues.count && tried < 4; ++k) {
        const Statue &st = statues.data[k];
        if (!st.shape || !st.model_name || !std::strstr(st.model_name, "tyres")) continue;
        ++tried;
        SCOPED_TRACE(testing::Message() << "tyre stack at (" << st.x << ", " << st.z << ")");
        // Facing the stack from the side of the track, its front wheel
        // against it; its line 40 ft straight on beyond it.
        const dReal *fp = dBodyGetPosition(frame);
        float dx = st.x - float(fp[0]), dz = st.z - float(fp[2]);
        const float dl = std::hypot(dx, dz);
        dx /= dl, dz /= dl;
        const dReal *R = dBodyGetRotation(frame);
        const float heading = std::atan2(float(-R[2]), float(-R[10]));
        const float back = 3.5f;
        place_bike(b, st.x - dx * back, st.z - dz * back, std::atan2(-dx, -dz) - heading);
        // Toward it for a moment, so it leans into it as it would.
        for (int i = 0; i < 32; ++i) {
            for (dBodyID body : b->bodies)
                dBodySetLinearVel(body, dx * 3, dBodyGetLinearVel(body)[1], dz * 3);
            race_tick();
        }
        RobotLineSample &S = b->own_line.data[std::clamp(b->cursor, 0, b->own_line.count - 1)];
        S.x = st.x + dx * 40, S.z = st.z + dz * 40;
        S.y = terrain_height_at(terrain_current(), S.x, S.z);
        b->recovery = 3;
        b->last_advance_tick = race_clock().tick - 128 * 20; // pushed from now on
        const dReal *at = dBodyGetPosition(frame);
        const float x0 = float(at[0]), z0 = float(at[2]);
        float beyond = -1e9f; // how far past the stack it got, along the way to its line
        for (int i = 0; i < 128 * 6; ++i) {
            race_tick();
            ASSERT_TRUE(ride_bike_finite(b));
            const dReal *p = dBodyGetPosition(frame);
            beyond = std::max(beyond, (float(p[0]) - st.x) * dx + (float(p[2]) - st.z) * dz);
        }
        const dReal *p = dBodyGetPosition(frame);
        std::printf("  stack at (%.0f, %.0f): moved %.1f ft, got %.1f ft past it\n", st.x, st.z,
                    std::hypot(float(p[0]) - x0, float(p[2]) - z0), beyond);
        EXPECT_GT(beyond, 2.0f) << "held against the stack";
        b->recovery = 0;
        b->last_advance_tick = race_clock().tick;
    }
    EXPECT_GT(tried, 0) << "no tyre stack on the track";
}

// A robot that comes up behind a bike standing on its line is braked to a
// standstill by the follow rule; with its feet down it stays upright there
// (with its feet on the pegs it used to topple over).
TEST_F(RobotRace, HeldBehindAStoppedBikeItStaysUpright) {
    start(2, 1);
    BikeState *a = rider_slots().bikes[0], *b = rider_slots().bikes[1];
    const int drop = race_clock().gate_drop_tick;
    while (race_clock().tick < drop + 128 * 20)
        race_tick();
    ASSERT_EQ(a->assist.crash_timer, 0);
    ASSERT_EQ(a->recovery, 0);
    // The other bike parked on the robot's line 30 ft ahead, held there.
    const dReal *pa = dBodyGetPosition(a->bodies[kBodyFrame]);
    int k = std::max(int(autopilot_line_position(a)), 1);
    while (k + 1 < a->own_line.count &&
           std::hypot(a->own_line.data[k].x - float(pa[0]), a->own_line.data[k].z - float(pa[2])) < 30)
        ++k;
    ASSERT_LT(k + 1, a->own_line.count);
    const RobotLineSample &s0 = a->own_line.data[k], &s1 = a->own_line.data[k + 1];
    race_drop_bike(b, s0.x, s0.z, std::atan2(-(s1.x - s0.x), -(s1.z - s0.z)));
    b->personality = 0; // parked: no robot driving it
    dJointID hold = dJointCreateFixed(physics_world(), nullptr);
    dJointAttach(hold, b->bodies[kBodyFrame], nullptr);
    dJointSetFixed(hold);
    float worst_lean = 0, slowest = 1e9f;
    for (int i = 0; i < 128 * 14; ++i) {
        race_tick();
        ASSERT_TRUE(ride_bike_finite(a));
        if (i < 128 * 4) continue; // coming up behind it
        worst_lean = std::max(worst_lean, std::fabs(bike_lean_angle(a->bodies[kBodyFrame])));
        slowest = std::min(slowest, std::fabs(ride_forward_speed(a)));
        EXPECT_EQ(a->assist.crash_timer, 0) << "tick " << i;
    }
    dJointDestroy(hold);
    EXPECT_LT(slowest, 1.0f) << "it never had to stop";
    EXPECT_LT(worst_lean, 0.6f);
}

// The field leaves the gate in lanes: each robot's first line starts where
// it stands across the gate and ends where the stored line ends.
TEST_F(RobotRace, FirstLinesStartAtEachGridPlace) {
    start(10, 1);
    race_tick();
    float starts[10][2];
    for (int s = 0; s < 10; ++s) {
        SCOPED_TRACE(testing::Message() << "slot " << s);
        const BikeState *b = rider_slots().bikes[s];
        ASSERT_GE(b->next_pick_section, 1);
        const RobotLine *picked = nullptr;
        const RobotLine *lines = autopilot_section_lines(0);
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            if (lines[i].count > 0 && lines[i].serial == b->assist.section_line_ids[0])
                picked = &lines[i];
        ASSERT_NE(picked, nullptr);
        ASSERT_GE(b->own_line.count, 5 + picked->count);
        // Five copies of the first sample, then the line itself.
        const RobotLineSample &first = b->own_line.data[5];
        const RobotLineSample &last = b->own_line.data[5 + picked->count - 1];
        const RobotLineSample &end = picked->samples[picked->count - 1];
        EXPECT_NEAR(last.x, end.x, 1e-3);
        EXPECT_NEAR(last.z, end.z, 1e-3);
        // Across the line's start the first sample is level with the bike.
        const RobotLineSample &s0 = picked->samples[0];
        int k = 1;
        while (k + 1 < picked->count &&
               std::hypot(picked->samples[k].x - s0.x, picked->samples[k].z - s0.z) < 15)
            ++k;
        float dx = picked->samples[k].x - s0.x, dz = picked->samples[k].z - s0.z;
        const float l = std::hypot(dx, dz);
        ASSERT_GT(l, 10);
        dx /= l, dz /= l;
        const dReal *P = dBodyGetPosition(b->bodies[kBodyFrame]);
        EXPECT_NEAR((first.x - float(P[0])) * -dz + (first.z - float(P[2])) * dx, 0, 0.25);
        starts[s][0] = first.x, starts[s][1] = first.z;
    }
    for (int i = 0; i < 10; ++i)
        for (int j = i + 1; j < 10; ++j)
            EXPECT_GT(std::hypot(starts[i][0] - starts[j][0], starts[i][1] - starts[j][1]), 1.0f)
                << "slots " << i << " and " << j << " start together";
}

// The start from the gate: each personality reacts to the drop within its
// range, seed by seed.
TEST_F(RobotRace, StartReactionsPerPersonality) {
    struct Case {
        const char *name;
        float lo, hi;
    };
    const Case cases[] = {
        {"fane", 0.0f, 0.1f}, {"bodo", 0.2f, 0.4f}, {"holmar", 0.2f, 0.4f}, {"tester", 0.2f, 0.4f}};
    for (const Case &c : cases)
        for (uint32_t seed : {1u, 7u, 99u}) {
            SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
            start(1, 1);
            BikeState *b = rider_slots().bikes[0];
            bike_set_personality(b, c.name);
            mt_seed(seed);
            const int drop = race_clock().gate_drop_tick;
            int launch = -1;
            float rev = 0;
            while (race_clock().tick < drop + 128 && launch < 0) {
                race_tick();
                if (race_clock().tick < 640) rev = std::max(rev, b->throttle); // blips
                if (race_clock().tick <= drop) {
                    ASSERT_EQ(b->front_brake, 1);
                    ASSERT_EQ(b->clutch, 0);
                } else if (b->front_brake == 0) {
                    launch = race_clock().tick - 1; // controls set in the tick before
                }
            }
            EXPECT_EQ(rev, 1.0f);
            ASSERT_GE(launch, 0);
            const float reaction = float(launch - drop) / 128;
            EXPECT_GE(reaction, c.lo - 1.0f / 128);
            EXPECT_LE(reaction, c.hi + 1.0f / 128);
        }
}

// A headless race of 39 robots to the finish, recorded: the results file
// lists every robot, the demo played back writes the same results file, and
// a plot of their paths over the track goes to build/artifacts/.
TEST_F(RobotRace, ThirtyNineRobotsRaceToTheFinish) {
    if (kSanitized) GTEST_SKIP() << "a long race; run in the plain build";
    const int learn = run_options().learn, seed = race_clock().tick;
    run_options().learn = 0; // the same lines for the race run again below
    demo_reset();
    start(39, 1, 1);
    ASSERT_TRUE(demo_is_recording());
    const std::string demo_name = demo_recording_name();
    std::vector<std::vector<RideSample>> traces;
    const RunStats st = run(128 * 400, &traces);
    ASSERT_TRUE(st.finite);
    int finished = 0;
    for (int s = 0; s < 39; ++s)
        finished += rider_slots().bikes[s]->finished;
    std::printf("  %d of 39 finished in %d ticks\n", finished, st.ticks);
    EXPECT_EQ(finished, 39);
    ASSERT_EQ(race_clock().results_final, 1);
    const std::string results_path = test_support::temp_home() + "/xdg/Skorvan/results.txt";
    const std::string results = test_support::read_file(results_path);
    for (int s = 0; s < 39; ++s) {
        const char *plate = bike_get_plate_text(rider_slots().bikes[s]);
        EXPECT_NE(results.find(plate), std::string::npos) << plate;
    }
    const std::string dir = std::string(SKORVAN_DATA_DIR) + "/../artifacts";
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> png = ride_traces_plot_png(traces, terrain_current());
    ASSERT_FALSE(png.empty());
    std::ofstream(dir + "/rabbithill_robots.png", std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));

    // The replay: the results file again, but for the time it was written.
    std::remove(results_path.c_str());
    std::vector<int> empty(kRaceSlots, kLineupEmpty);
    race_start(empty.data(), 1, 0, 0, 5, 0);
    ASSERT_TRUE(demo_is_playing());
    ASSERT_EQ(rider_slots().demo_riders, 39);
    for (int i = 0; i < st.ticks + 1 && !race_clock().results_final; ++i) race_tick();
    ASSERT_EQ(race_clock().results_final, 1) << "the replay did not finish";
    const std::string replayed = test_support::read_file(results_path);
    const auto body = [](const std::string &t) { return t.substr(std::min(t.find('\n'), t.size())); };
    ASSERT_FALSE(replayed.empty());
    EXPECT_EQ(body(replayed), body(results));

    // The race again with the contact search as one pass on the race thread
    // (the race above ran on the default threads): the same demo, to its
    // last frames.
    const std::string pooled = data_file_bytes(demo_name);
    race_set_threads(0);
    race_clock().tick = seed;
    demo_reset();
    start(39, 1, 1);
    const RunStats again = run(st.ticks + 1); // run() counts the last tick out
    if (demo_is_recording()) demo_record_stop();
    race_set_threads(race_pool_default_threads());
    run_options().learn = learn;
    EXPECT_EQ(again.ticks, st.ticks);
    const std::string one_pass = data_file_bytes(demo_name);
    ASSERT_EQ(pooled.size(), one_pass.size());
    ASSERT_GT(pooled.size(), size_t(1) << 20);
    const size_t last = pooled.size() - (size_t(1) << 20); // the last seconds of frames
    EXPECT_TRUE(pooled.compare(last, std::string::npos, one_pass, last, std::string::npos) == 0);
    EXPECT_TRUE(pooled == one_pass);
}

// The contact search and the world step's islands on any number of threads
// run the race of the single pass: ten robots' two laps of rabbithill,
// recorded, give the same results file and the same demo bytes on 1, 4 and
// all the machine's threads as on none. Under the sanitizers the race is cut
// to its first 1500 ticks: the start and the first corners, where the bikes
// touch most.
TEST_F(RobotRace, EveryThreadCountRunsTheSameRace) {
    const int limit = kSanitized ? 1500 : 128 * 600;
    const int cores = std::max(int(std::thread::hardware_concurrency()), 1);
    const RaceRecord one_pass = race_on_threads(10, 2, limit, 0);
    ASSERT_FALSE(one_pass.demo.empty());
    if (!kSanitized) ASSERT_FALSE(one_pass.results.empty()) << "the race did not finish";
    for (int threads : {1, 4, cores}) {
        const RaceRecord r = race_on_threads(10, 2, limit, threads);
        EXPECT_EQ(r.island_threads > 1, threads > 1) << threads << " threads";
        EXPECT_EQ(r.ticks, one_pass.ticks) << threads << " threads";
        EXPECT_TRUE(r.results == one_pass.results) << threads << " threads";
        ASSERT_EQ(r.demo.size(), one_pass.demo.size()) << threads << " threads";
        EXPECT_TRUE(r.demo == one_pass.demo) << threads << " threads";
    }
}

// The plan over the stored lines of every section, for each plan type, is
// that of the plain walk over every pair of lines: same costs, same steps.
TEST_F(RobotRace, PlansOfTheStoredLinesAreThoseOfThePlainWalk) {
    start(1, 1);
    constexpr int N = kRobotLinesPerSection, kDepth = 8;
    auto lines_of = [](int k) { return autopilot_section_lines(autopilot_fold_section(k)); };
    int linked = 0;
    for (int type = 0; type < 4; ++type)
        for (int s0 = 0; s0 < autopilot_section_count(); ++s0) {
            static PlanBackTable back[kDepth - 1], want_back[kDepth - 1];
            static PlanCostTable D, want;
            autopilot_plan_sections(back, D, s0, kDepth, type);
            for (int a = 0; a < N; ++a)
                for (int j = 0; j < N; ++j)
                    want[a][j] = autopilot_lines_chain(lines_of(s0)[a], lines_of(s0 + 1)[j])
                                     ? autopilot_line_cost(lines_of(s0)[a], type)
                                     : kPlanNoChain;
            for (int k = s0 + 1; k < s0 + kDepth; ++k)
                for (int a = 0; a < N; ++a) {
                    int32_t row[N];
                    for (int j = 0; j < N; ++j) {
                        row[j] = kPlanNoChain;
                        want_back[k - s0 - 1][a][j] = kPlanNoLine;
                        for (int i = 0; i < N; ++i) {
                            if (!autopilot_lines_chain(lines_of(k)[i], lines_of(k + 1)[j])) continue;
                            linked += a == 0;
                            const int32_t c = autopilot_line_cost(lines_of(k)[i], type) + want[a][i];
                            if (c < row[j]) row[j] = c, want_back[k - s0 - 1][a][j] = uint8_t(i);
                        }
                    }
                    std::copy(row, row + N, want[a]);
                }
            ASSERT_EQ(0, std::memcmp(D, want, sizeof D)) << "section " << s0 << ", type " << type;
            ASSERT_EQ(0, std::memcmp(back, want_back, sizeof back))
                << "section " << s0 << ", type " << type;
        }
    EXPECT_GT(linked, 0);
}

// Robots picking in the same tick share their plans: 40 robots' first picks
// are those of planning afresh for each, and a change of the lines is seen
// by the next plan of the same tick.
TEST_F(RobotRace, SharedPlansPickAsPlanningAfresh) {
    struct Pick {
        int next_section, count, cursor;
        std::vector<RobotLineSample> line;
    };
    auto first_picks = [&](int cache) {
        autopilot_plan_cache_enable(cache);
        race_clock().tick = 0;
        start(40, 1);
        race_tick();
        std::vector<Pick> picks;
        for (int s = 0; s < 40; ++s) {
            const BikeState *b = rider_slots().bikes[s];
            // (Line serials count on from one race start to the next.)
            Pick p{b->next_pick_section, b->own_line.count, b->cursor, {}};
            p.line.assign(b->own_line.data, b->own_line.data + b->own_line.count);
            picks.push_back(p);
        }
        return picks;
    };
    const std::vector<Pick> fresh = first_picks(0), shared = first_picks(1);
    int picked = 0;
    for (int s = 0; s < 40; ++s) {
        const Pick &a = fresh[size_t(s)], &b = shared[size_t(s)];
        picked += a.next_section > 0;
        EXPECT_EQ(a.next_section, b.next_section) << s;
        EXPECT_EQ(a.cursor, b.cursor) << s;
        ASSERT_EQ(a.line.size(), b.line.size()) << s;
        EXPECT_EQ(0, std::memcmp(a.line.data(), b.line.data(), a.line.size() * sizeof a.line[0]))
            << s;
    }
    EXPECT_EQ(picked, 40);

    // Clearing the line with the best chain from section 2 shows at once.
    int32_t before[kRobotLinesPerSection], after[kRobotLinesPerSection],
        afresh[kRobotLinesPerSection];
    autopilot_plan_minima(before, 2, 8, 2);
    const int best = int(std::min_element(before, before + kRobotLinesPerSection) - before);
    ASSERT_LT(before[best], kPlanNoChain);
    autopilot_line_clear(&autopilot_section_lines(autopilot_fold_section(2))[best]);
    autopilot_plan_minima(after, 2, 8, 2);
    autopilot_plan_cache_enable(0);
    autopilot_plan_minima(afresh, 2, 8, 2);
    autopilot_plan_cache_enable(1);
    EXPECT_EQ(after[best], kPlanNoChain);
    EXPECT_TRUE(std::equal(after, after + kRobotLinesPerSection, afresh));
}

} // namespace
