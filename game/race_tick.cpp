#include "game/race.h"

#include "bike/autopilot/control.h"
#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/contact.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "bike/roost_emit.h"
#include "bike/step.h"
#include "core/console.h"
#include "core/sort.h"
#include "game/demo.h"
#include "game/race_hooks.h"
#include "game/race_islands.h"
#include "game/race_pool.h"
#include "game/race_tick_stages.h"
#include "game/results.h"
#include "game/run_options.h"
#include "net/net.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

struct TickModule {
    float false_start_point[3];
    int false_start_penalty;
    RaceTickStages stages;
    bool timing;
    double world_us; // the world step's recent time
};
TickModule g_tick{};

using Clock = std::chrono::steady_clock;

struct StageTimer {
    Clock::time_point t0;
    bool on;
    explicit StageTimer(bool enabled) : on(enabled) {
        if (on) t0 = Clock::now();
    }
    void lap(double &into) {
        if (!on) return;
        const Clock::time_point t1 = Clock::now();
        into += std::chrono::duration<double, std::micro>(t1 - t0).count();
        t0 = t1;
    }
};

float frame_speed_sq(const BikeState *bike) {
    const dReal *v = dBodyGetLinearVel(bike_get_frame_body(bike));
    return float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The start-gate bar as a turn of the statue about its own x axis: 1 = up.
void set_bar_rotation(Statue &st, float bar) {
    float M[3][3];
    terrain_aligned_matrix(terrain_current(), M, st.x, st.z, st.angle);
    const float a = bar * 3.0f * float(M_PI) / 16.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 3; ++i) {
        const float U = M[i][1], F = M[i][2];
        st.rotation[i][0] = M[i][0];
        st.rotation[i][1] = U * c - F * s;
        st.rotation[i][2] = U * s + F * c;
    }
}

void lower_start_gates(RaceClock &clock) {
    if (double(clock.tick) / 128.0 > double(clock.gate_drop_tick) / 128.0 + 10.0) return;
    const TimingGates &g = track_gates();
    TrackState &ts = track_state();
    for (int i = 0; i < g.start_gate_count && i < kMaxStartGates; ++i) {
        Statue *st = grow_get(ts.statues, g.start_gate_statue[i]);
        float &bar = clock.start_gate_bars[i];
        if (!st || !(bar > 0.0f)) continue;
        if (clock.tick > clock.gate_drop_tick) {
            if (st->last_hit_tick == clock.tick) continue; // a bike leans on it
            bar = std::fmax(bar - 8.0f / 128.0f, 0.0f);
        }
        set_bar_rotation(*st, bar);
    }
}

// Online, the local rider who leaves his spot before the gate drop is held
// on the brakes until 15 s after it.
void false_start_rule(BikeState *bike, const RaceClock &clock) {
    if (g_tick.false_start_penalty > 0) {
        --g_tick.false_start_penalty;
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_back_up(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_throttle(bike, 0);
        bike_set_sit_dab(bike, 1);
        return;
    }
    if (clock.tick > clock.gate_drop_tick) return;
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    const double dx = p[0] - g_tick.false_start_point[0], dy = p[1] - g_tick.false_start_point[1],
                 dz = p[2] - g_tick.false_start_point[2];
    if (dx * dx + dy * dy + dz * dz < 9.0) return;
    g_tick.false_start_penalty = int(std::clamp<int64_t>(
        int64_t(clock.gate_drop_tick) - clock.tick + 15 * 128, 0, INT32_MAX));
    console_print("15 second false start penalty");
}

// Online only the own bike takes contacts: with the ground and objects and,
// after the warm-up, with the remote bikes heard from within a second.
int online_contacts(const RiderSlots &rs, BikeState **touching) {
    int n = 0;
    for (int s = 0; s < kRaceSlots; ++s) {
        BikeState *bike = rs.bikes[s];
        if (!bike || rs.kinds[s] != kSlotOther) continue;
        collide_bike_none(bike);
        if (net_rider_heard(s)) touching[n++] = bike;
    }
    const int own = net_client().own_slot;
    BikeState *mine = own >= 0 && own < kRaceSlots ? rs.bikes[own] : nullptr;
    if (!mine) return 0;
    objgrid_collide_bike(mine);
    if (net_warmup()) return 0;
    sort_heap(touching, n, sizeof touching[0], race_compare_speed);
    for (int i = 0; i < n; ++i) collide_bike_bike(mine, touching[i]);
    return n;
}

// The contact search as tasks: every bike's ground and statue tests, then
// every bike pair whose bounds meet, each into a sink of its own; the race
// thread then makes the contacts sink by sink in the order of the single
// pass (bikes by slot, pairs by speed order), deciding each pair's direct
// forces and applying its hits just where that pass would.
struct ContactTasks {
    int bikes = 0;                   // ground and statue tasks first
    BikeState *bike[kRaceSlots];     // by slot
    BikeState *touching[kRaceSlots]; // by speed
    BikeBound bound[kRaceSlots];
    struct alignas(16) Pair {
        short a, b; // into touching
        BikePairHits hits;
    };
    Pair pairs[kRaceSlots * (kRaceSlots - 1) / 2];
    int pair_count = 0;
    ContactSink sinks[kRaceSlots + kRaceSlots * (kRaceSlots - 1) / 2];
};
ContactTasks g_tasks;

void contact_task(int t, void *) {
    ContactTasks &c = g_tasks;
    ContactSink *sink = &c.sinks[t];
    contact_sink_clear(sink);
    contact_sink_set(sink);
    if (t < c.bikes) {
        objgrid_collide_bike(c.bike[t]);
    } else {
        ContactTasks::Pair &p = c.pairs[t - c.bikes];
        p.hits = collide_bike_pair_parts(c.touching[p.a], c.touching[p.b], kContactDirectLater);
    }
    contact_sink_set(nullptr);
}

// The bikes that take contacts this tick, by slot (remote and replayed
// riders take none); their count.
int contact_bikes(const RiderSlots &rs, BikeState **out) {
    int n = 0;
    for (int s = 0; s < kRaceSlots; ++s) {
        BikeState *bike = rs.bikes[s];
        if (!bike) continue;
        if (rs.kinds[s] == kSlotOther)
            collide_bike_none(bike);
        else
            out[n++] = bike;
    }
    return n;
}

void contacts_on_pool(const RiderSlots &rs, int tick) {
    race_pool_wake();
    ContactTasks &c = g_tasks;
    c.bikes = contact_bikes(rs, c.bike);
    std::copy(c.bike, c.bike + c.bikes, c.touching);
    // Nothing the tests do moves a body, so the speed order and the bounds
    // are those the single pass sees.
    const int n = c.bikes;
    sort_heap(c.touching, n, sizeof c.touching[0], race_compare_speed);
    for (int i = 0; i < n; ++i)
        c.bound[i] = collide_bike_bound(c.touching[i]);
    c.pair_count = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (collide_bounds_overlap(c.bound[i], c.bound[j]))
                c.pairs[c.pair_count++] = {short(i), short(j), {}};
    race_pool_run(n + c.pair_count, contact_task, nullptr);
    for (int t = 0; t < n; ++t)
        contact_sink_replay(c.sinks[t], 0, tick);
    for (int k = 0; k < c.pair_count; ++k) {
        const ContactTasks::Pair &p = c.pairs[k];
        BikeState *a = c.touching[p.a], *b = c.touching[p.b];
        if (collide_bike_pair_tangled(a, b)) continue;
        contact_sink_replay(c.sinks[n + k], collide_bike_pair_direct(a, b), tick);
        collide_bike_pair_hits(a, b, p.hits);
    }
}

void fly_particles(int, void *) { roost_update(); }

// Robot control side by side: each robot's own part of it is a task, run
// while the race thread steps the bikes before it in slot order; at its
// turn the race thread waits for the robot's task and does what is left of
// its control there.
struct RobotTasks {
    int count = 0;
    BikeState *bike[kRaceSlots];
    int task_of_slot[kRaceSlots]; // -1: none
    struct alignas(64) Left {
        std::atomic<int> value{-1}; // what autopilot_control_own said, -1 until then
    };
    Left left[kRaceSlots];
};
RobotTasks g_robots;

void robot_task(int t, void *) {
    RobotTasks &r = g_robots;
    r.left[t].value.store(autopilot_control_own(r.bike[t]), std::memory_order_release);
}

// Hands out the robots' own parts when there are workers to share them;
// false leaves every robot to autopilot_control in slot order.
bool begin_robot_tasks(const RiderSlots &rs) {
    RobotTasks &r = g_robots;
    r.count = 0;
    for (int s = 0; s < kRaceSlots; ++s) {
        r.task_of_slot[s] = -1;
        if (!rs.bikes[s] || rs.kinds[s] != kSlotRobot) continue;
        r.task_of_slot[s] = r.count;
        r.left[r.count].value.store(-1, std::memory_order_relaxed);
        r.bike[r.count++] = rs.bikes[s];
    }
    if (r.count < 2) return false;
    race_pool_begin(r.count, robot_task, nullptr);
    return true;
}

// The gates of the bikes stepped side by side wait, in slot order, until
// something reads what they change (the line statistics, the running order,
// the finish: a robot's pick or start, a step that reads the race) or the
// slot loop ends: what comes between reads none of it, and the gates read
// nothing the steps and control between change. A bike stepped side by side
// has its gate test made with its step.
struct PendingGates {
    int count = 0;
    BikeState *bike[kRaceSlots];
    int step[kRaceSlots]; // its step's task, -1: stepped here
};
PendingGates g_gates;

const LapGateTest &step_gate_test(int task);

void check_pending_gates() {
    PendingGates &p = g_gates;
    for (int i = 0; i < p.count; ++i)
        if (p.step[i] < 0)
            lap_check_gates_and_learn(p.bike[i]);
        else
            lap_check_gates_tested(p.bike[i], step_gate_test(p.step[i]));
    p.count = 0;
}

// What is left of the robot's control once its own part is done.
void control_robot_in_order(int slot) {
    RobotTasks &r = g_robots;
    const int t = r.task_of_slot[slot];
    race_pool_wait_task(t, r.left[t].value);
    const int own = r.left[t].value.load(std::memory_order_relaxed);
    if (own == kControlDone) return;
    check_pending_gates();
    autopilot_control_in_order(r.bike[t], own);
}

// The bike steps side by side: each bike's step is fed to the workers at its
// turn in slot order, its joints logged, while the race thread goes on with
// the gates and the next riders' control (neither reads what a step
// changes); the logs are replayed in slot order. A step that may read the
// race (bike_step_reads_race) runs at its turn on the race thread once the
// steps before it are done and their joints made.
struct BikeSteps {
    int fed = 0, made = 0; // steps handed out, and those whose joints are made
    BikeState *bike[kRaceSlots];
    BikeJointLog logs[kRaceSlots];
    struct alignas(64) Gate {
        LapGateTest test;
        std::atomic<int> done{-1}; // 1 once the test is made
    };
    Gate gate[kRaceSlots];
};
BikeSteps g_steps;

void bike_step_task(int t, void *) {
    BikeSteps &b = g_steps;
    // The gate test first, so that the gates can go on beside the step: it
    // reads the pose and the lap state alone, which neither the step nor
    // anything before the bike's gates changes; the step reads nothing of
    // what the gates change.
    b.gate[t].test = lap_gate_test(b.bike[t]);
    b.gate[t].done.store(1, std::memory_order_release);
    bike_joint_log_set(&b.logs[t]);
    bike_step(b.bike[t], 1);
    bike_joint_log_set(nullptr);
}

// The gate test made with the step, once it is made (the gates change what
// the test reads).
const LapGateTest &step_gate_test(int task) {
    const BikeSteps::Gate &g = g_steps.gate[task];
    race_pool_feed_wait_task(task, g.done);
    return g.test;
}

void begin_bike_steps() {
    g_steps.fed = g_steps.made = 0;
    race_pool_feed_begin(bike_step_task, nullptr);
}

// The joints of every step fed so far, once the steps are done.
void make_bike_step_joints() {
    BikeSteps &b = g_steps;
    race_pool_feed_wait();
    for (; b.made < b.fed; ++b.made) bike_joint_log_replay(b.logs[b.made]);
}

// The bike's step at its turn; the task it runs as, -1 when it ran here.
int step_bike_aside(BikeState *bike, int active) {
    BikeSteps &b = g_steps;
    if (active && !bike_step_reads_race(bike)) {
        b.gate[b.fed].done.store(-1, std::memory_order_relaxed);
        b.bike[b.fed++] = bike;
        race_pool_feed(b.fed);
        return b.fed - 1;
    }
    if (active) {
        check_pending_gates();
        make_bike_step_joints();
    }
    bike_step(bike, active); // a bike at rest touches only its own bodies
    return -1;
}

void end_bike_steps() {
    check_pending_gates();
    make_bike_step_joints();
    race_pool_feed_finish();
}

} // namespace

void race_set_threads(int threads) { race_pool_set_threads(threads); }

void race_false_start_arm(BikeState *bike) {
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    for (int k = 0; k < 3; ++k) g_tick.false_start_point[k] = float(p[k]);
    g_tick.false_start_penalty = 0;
}

int race_compare_speed(const void *pa, const void *pb) {
    const float a = frame_speed_sq(*static_cast<BikeState *const *>(pa));
    const float b = frame_speed_sq(*static_cast<BikeState *const *>(pb));
    return a > b ? -1 : (a < b ? 1 : 0);
}

void race_tick_stage_timing(int on) { g_tick.timing = on != 0; }
RaceTickStages &race_tick_stages() { return g_tick.stages; }
int race_tick_threads() { return race_pool_threads(); }

void race_tick() {
    RiderSlots &rs = rider_slots();
    RaceClock &clock = race_clock();
    // Online the race waits for the server's clock.
    if (!net_race_may_run()) return;
    StageTimer timer(g_tick.timing);
    const bool online = net_online();
    net_race_tick_remote_riders();

    int laps_before[2] = {0, 0};
    if (clock.single_rider)
        for (int s = 0; s < 2; ++s)
            if (rs.bikes[s]) laps_before[s] = lap_laps_completed(rs.bikes[s]);

    BikeState *touching[kRaceSlots];
    int n_touching = 0;
    if (online) {
        online_contacts(rs, touching);
    } else if (race_pool_threads() > 0) {
        contacts_on_pool(rs, clock.tick);
    } else {
        n_touching = contact_bikes(rs, touching);
        for (int i = 0; i < n_touching; ++i) objgrid_collide_bike(touching[i]);
        sort_heap(touching, n_touching, sizeof touching[0], race_compare_speed);
        for (int i = 0; i < n_touching; ++i)
            for (int j = i + 1; j < n_touching; ++j) collide_bike_bike(touching[i], touching[j]);
    }
    timer.lap(g_tick.stages.contacts);

    int occupied[kRaceSlots];
    int k = 0;
    for (int s = 0; s < kRaceSlots; ++s)
        if (rs.bikes[s]) occupied[k++] = s;
    for (int i = 0; i < k; ++i) {
        const int s = occupied[(unsigned(clock.tick) + unsigned(i)) % unsigned(k)];
        bike_emit_roost(rs.bikes[s], rs.kinds[s] != kSlotOther);
    }
    timer.lap(g_tick.stages.roost);

    // Remote bikes keep the velocities their frames gave them.
    if (online)
        for (int s = 0; s < kRaceSlots; ++s)
            if (rs.bikes[s] && rs.kinds[s] == kSlotOther) bike_save_velocities(rs.bikes[s]);
    // The world step's islands on the pool: a thread for every two riders at
    // most, so that each has islands to step for its wake-up.
    int riders = 0;
    for (BikeState *b : rs.bikes) riders += b != nullptr;
    race_islands_use(online ? 0 : std::min(race_pool_threads(), riders / 2));
    // Without erosion the dirt in flight neither changes nor needs anything
    // else of the tick (no landing digs the ground): with workers to take
    // it, it flies beside the world step and is waited for where it flies
    // on its own, or before the robots' tasks when they are handed out.
    const bool fly_aside = !(run_options().erode != 0.0f) && race_pool_workers() > 0;
    if (fly_aside) race_pool_begin(1, fly_particles, nullptr);
    // The robots' control wants the workers right after the world step: one
    // of them wakes by itself shortly before its likely end.
    if (!online && race_pool_workers() > 0) race_pool_expect(g_tick.world_us * 0.8);
    const Clock::time_point world0 = Clock::now();
    physics_step();
    g_tick.world_us += (std::chrono::duration<double, std::micro>(Clock::now() - world0).count() -
                        g_tick.world_us) /
                       8;
    if (online)
        for (int s = 0; s < kRaceSlots; ++s)
            if (rs.bikes[s] && rs.kinds[s] == kSlotOther) bike_restore_velocities(rs.bikes[s]);
    timer.lap(g_tick.stages.world);

    const bool robots_aside = !online && race_pool_workers() > 0 && begin_robot_tasks(rs);
    const bool steps_aside = !online && race_pool_workers() > 0 && riders >= 2;
    if (steps_aside) begin_bike_steps();
    g_gates.count = 0;
    for (int s = 0; s < kRaceSlots; ++s) {
        BikeState *bike = rs.bikes[s];
        if (!bike) continue;
        if (rs.kinds[s] == kSlotRobot) {
            if (robots_aside) {
                control_robot_in_order(s);
            } else {
                check_pending_gates();
                autopilot_control(bike);
            }
            timer.lap(g_tick.stages.robots);
        }
        if (online && rs.kinds[s] == kSlotOther) bike_disable(bike);
        if (online && rs.kinds[s] == kSlotLocal) false_start_rule(bike, clock);
        int step_task = -1;
        if (steps_aside)
            step_task = step_bike_aside(bike, rs.kinds[s] != kSlotOther);
        else
            bike_step(bike, rs.kinds[s] != kSlotOther);
        timer.lap(g_tick.stages.bikes);
        // Replayed riders take their gates once this tick's frame is read;
        // online the server tells the remote riders' passes.
        if (online ? rs.kinds[s] == kSlotLocal : rs.kinds[s] != kSlotOther) {
            if (steps_aside) {
                g_gates.bike[g_gates.count] = bike;
                g_gates.step[g_gates.count++] = step_task;
            } else
                lap_check_gates_and_learn(bike);
        }
        timer.lap(g_tick.stages.results);
    }

    if (steps_aside) end_bike_steps();
    timer.lap(g_tick.stages.bikes);
    if (robots_aside || fly_aside) race_pool_finish();
    if (!fly_aside) roost_update();
    timer.lap(g_tick.stages.particles);
    lower_start_gates(clock);
    ++clock.tick;
    demo_record_frame();
    demo_playback_read_tick();
    demo_playback_check_gates();

    if (clock.single_rider) {
        const TimingGates &g = track_gates();
        const int A = g.first_lap_length, B = g.normal_lap_length;
        BikeState *ghost = rs.bikes[1];
        if (ghost && lap_laps_completed(ghost) != laps_before[1]) {
            const int t0 = lap_get_crossing_tick(ghost, A - 1);
            const int t1 = lap_get_crossing_tick(ghost, A + B - 1);
            bool known = t0 != -1 && t1 != -1;
            for (int i = A; known && i < A + B - 1; ++i) known = lap_get_crossing_tick(ghost, i) != -1;
            const int lap = t1 - t0;
            if (known && lap > 0 && (lap < clock.best_lap || clock.best_lap == 0)) clock.best_lap = lap;
        }
        BikeState *rider = rs.bikes[0];
        if (rider && lap_laps_completed(rider) != laps_before[0]) {
            demo_ghost_lap_cycle();
            lap_set_progress(rider, A - 1);
            lap_check_gates_and_learn(rider);
            results_update();
        }
    }
    timer.lap(g_tick.stages.results);
}
