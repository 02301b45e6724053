#include "bike/autopilot/control.h"

#include "bike/autopilot/learn.h"
#include "bike/autopilot/lines.h"
#include "bike/autopilot/plan.h"
#include "bike/autopilot/roster.h"
#include "bike/bike.h"
#include "bike/laps.h"
#include "bike/step.h"
#include "core/random.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "platform/velk_log.h"
#include "track/gates.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kTick = 1.0f / 128.0f;
constexpr int kPlanDepth = 8;
// Riding back: standing still this long brings the push. Below 3 ft/s counts
// as standing: a robot whose rear wheel spins on a face too steep to climb
// from a standstill (the 46 degree landing rise of a double) judders up and
// back at 1-2.5 ft/s and under a 1 ft/s bound was never pushed, only toppled.
constexpr float kRideBackStillSpeed = 3;
constexpr int kRideBackStillTicks = 2 * 128;
// How long that push lasts before the robot rides back again.
constexpr int kStillPushTicks = 2 * 128;
// A bike pushed toward its line into a tyre stack or a hay bale it touches
// never moved: the push pressed the front wheel into the object, and the
// grip there held it until the cursor jumped at 40 s. Touching an object
// (within this many ticks) it is pushed along the object instead.
constexpr int kObjectTouchTicks = 8;
// Riding back below 10 ft/s the robot is steered to lean up to 1/6 toward
// its line, and crawls at 5 ft/s while it leans further. With the lean it is
// steered to as the crawl's threshold, a robot whose line lies beside or
// behind it leaned just past it half the time and never got up to the speed
// at which leaning turns the bike: it only crawls while it leans well past
// what it is steered to, being picked up or falling.
constexpr float kRideBackCrawlLean = 1.0f / 3;
// Riding back toward a sample more than 45 degrees off its heading, the robot
// is steered to its full lean: at up to 15 ft/s that turns it round on a
// circle about 40 ft across, a loop beside the course. Turning round it rides
// no faster than this, on a circle about half as wide.
constexpr float kRideBackTurnSpeed = 8;
// Whether the robot rides along its line again is judged by the sample this
// many on from its place on the line (no further than the one it heads for).
// The sample it heads for lies 30 ft on, and where the line bends tighter
// than about 60 ft radius it lies more than a quarter radian off the heading
// of a robot riding exactly along the line, which then stayed riding back,
// at riding-back speed, until the line straightened.
constexpr int kRideBackAlongSamples = 2;

float uniform() {
    return float(mt_next() & 0x7fffffffu) * (1.0f / 2147483648.0f);
}
float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}
bool airborne(const RobotLineSample &s) {
    return std::signbit(s.speed);
}

void frame_position(const BikeState *b, float out[3]) {
    const dReal *p = dBodyGetPosition(b->bodies[kBodyFrame]);
    for (int k = 0; k < 3; ++k)
        out[k] = float(p[k]);
}
// The frame's forward direction (its -z axis in world).
void frame_forward(const BikeState *b, float out[3]) {
    const dReal *R = dBodyGetRotation(b->bodies[kBodyFrame]);
    out[0] = float(-R[2]), out[1] = float(-R[6]), out[2] = float(-R[10]);
}
float hdist(const float p[3], const RobotLineSample &s) {
    return std::hypot(s.x - p[0], s.z - p[2]);
}
float dist3(const float p[3], const RobotLineSample &s) {
    const float dx = s.x - p[0], dy = s.y - p[1], dz = s.z - p[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float dist3(const RobotLineSample &a, const RobotLineSample &b) {
    const float p[3] = {a.x, a.y, a.z};
    return dist3(p, b);
}
float hdist(const double o[3], const RobotLineSample &s) {
    return float(std::hypot(s.x - o[0], s.z - o[2]));
}

// Centre of the next gate of the bike's lap, or the frame's position.
void next_gate_centre(const BikeState *b, float out[3]) {
    const TimingGates &g = track_gates();
    const int entry = gates_schedule_entry(b->progress);
    if (g.gate_count > 0 && entry >= 0) {
        const int gi = gates_entry_gate(entry);
        if (gi >= 0 && gi < g.gate_count) {
            out[0] = g.timing_gates[gi].x, out[1] = g.timing_gates[gi].y,
            out[2] = g.timing_gates[gi].z;
            return;
        }
    }
    frame_position(b, out);
}

void hold(BikeState *b) {
    bike_set_sit_dab(b, 1);
    b->option_flags &= uint8_t(~kOptAutoShift);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_gear(b, 1);
}

// The scripted start; false once normal control takes over.
bool start_phase(BikeState *b, float t, float drop) {
    const RobotPersonality *pers = autopilot_personality(b->personality);
    const float lineup = float(race_clock().flagger_tick) * kTick;
    float &timer = b->gate_timer;
    if (timer == 0) timer = 2 * uniform();
    if (t < lineup) {
        // Blips of the throttle while waiting for the lineup.
        hold(b);
        if (timer < 0) {
            bike_set_throttle(b, 1);
            if (t > -timer) timer = std::fmin(t + 2 + 0.5f * uniform(), lineup);
        } else {
            bike_set_throttle(b, 0);
            if (t > timer) timer = -(t + 0.25f + 0.5f * uniform());
        }
        return true;
    }
    if (timer <= lineup) timer = lineup + 0.125f + 0.375f * uniform();
    if (timer < drop) {
        if (t < timer) {
            hold(b);
            bike_set_throttle(b, 0);
            return true;
        }
        timer = drop + pers->reaction_min + (pers->reaction_max - pers->reaction_min) * uniform();
    }
    if (t < timer) {
        hold(b);
        bike_set_throttle(b, 1);
        return true;
    }
    if (t < timer + 2) {
        autopilot_gate_launch(b, t - timer);
        return true;
    }
    return false;
}

void cursor_advance(BikeState *b, int tick) {
    GrowArray<RobotLineSample> &line = b->own_line;
    if (b->cursor < 0 || b->cursor >= line.count) return;
    float P[3], F[3];
    frame_position(b, P);
    frame_forward(b, F);
    const RobotLineSample &S = line.data[b->cursor];
    const float d = hdist(P, S);
    if (!(d < (b->recovery == 3 ? 30.0f : 60.0f))) return;
    if (d > 4 && b->cursor > 0) {
        const RobotLineSample &prev = line.data[b->cursor - 1];
        const float sx = S.x - prev.x, sz = S.z - prev.z;
        // A segment pointing back at the bike is still to be ridden.
        if (std::hypot(sx, sz) > 1 && sx * F[0] + sz * F[2] < 0) return;
    }
    b->last_advance_tick = tick;
    if (++b->cursor >= line.count) {
        grow_clear(line);
        b->cursor = 0;
    }
    if (b->recovery > 0) --b->recovery;
}

float lead_ticks(const BikeState *b) {
    const int n = results_running_order_count();
    const RunningOrderEntry *order = results_running_order();
    if (n <= 1 || !order || order[0].slot != b->assist.slot) return 0;
    const RunningOrderEntry &second = order[1];
    const int theirs = second.last_tick;
    const int mine = lap_get_crossing_tick(b, second.passes - 1);
    if (theirs < 1 || mine < 1 || theirs - mine <= 0) return 0;
    return float(theirs - mine);
}

void append_line(BikeState *b, const RobotLine &picked) {
    GrowArray<RobotLineSample> &own = b->own_line;
    // Trim what lies well behind.
    if (b->cursor > 30) {
        const int cut = b->cursor - 30;
        for (int i = cut; i < own.count; ++i)
            own.data[i - cut] = own.data[i];
        own.count -= cut;
        b->cursor = 30;
    }
    if (own.count == 0)
        for (int i = 0; i < 5; ++i)
            grow_append(own, picked.samples[0]);
    const int N = own.count;
    for (int i = 0; i < picked.count; ++i)
        grow_append(own, picked.samples[i]);
    if (own.count < N + picked.count) return; // out of memory: no junction

    // Blend the junction with a Hermite curve.
    const int J = std::max(N - 5, b->cursor);
    if (J >= N) return;
    RobotLineSample *s = own.data;
    const RobotLineSample A = s[J], B = s[N];
    if (airborne(A) || airborne(B)) return;
    const float span = float(N - J);
    float PA[3], TA[3];
    if (J == 0) {
        float F[3];
        frame_position(b, PA);
        frame_forward(b, F);
        for (int k = 0; k < 3; ++k)
            TA[k] = F[k] * 7.5f * span;
    } else {
        PA[0] = A.x, PA[1] = A.y, PA[2] = A.z;
        const RobotLineSample &p = s[J - 1];
        TA[0] = (A.x - p.x) * span, TA[1] = (A.y - p.y) * span, TA[2] = (A.z - p.z) * span;
    }
    const RobotLineSample &n1 = s[std::min(N + 1, own.count - 1)];
    const float TB[3] = {(n1.x - B.x) * span, (n1.y - B.y) * span, (n1.z - B.z) * span};
    const float PB[3] = {B.x, B.y, B.z};
    for (int i = J + 1; i < N; ++i) {
        const float u = float(i - J) / span;
        float out[3];
        for (int k = 0; k < 3; ++k)
            out[k] = PA[k] + TA[k] * u + (3 * (PB[k] - PA[k]) - 2 * TA[k] - TB[k]) * u * u +
                     (2 * (PA[k] - PB[k]) + TA[k] + TB[k]) * u * u * u;
        s[i].x = out[0], s[i].y = out[1], s[i].z = out[2];
        s[i].lean = A.lean + (B.lean - A.lean) * u;
        s[i].speed = std::fmin(s[i].speed, A.speed + (B.speed - A.speed) * u);
    }
}

// The race's first line, moved sideways so that it starts where the robot
// stands on the grid and joins the line itself by the section's end: a field
// that leaves the gate side by side keeps its lanes down the start straight
// instead of funnelling into the one first sample all lines share.
void append_line_from_grid_place(BikeState *b, const RobotLine &picked) {
    if (picked.count < 2) {
        append_line(b, picked);
        return;
    }
    float P[3];
    frame_position(b, P);
    const RobotLineSample &s0 = picked.samples[0];
    // The line's direction from its start to its first sample more than
    // 10 ft on (and more than 10 ft from the bike).
    int k = 1;
    while (k + 1 < picked.count &&
           !(hdist(P, picked.samples[k]) > 10 &&
             std::hypot(picked.samples[k].x - s0.x, picked.samples[k].z - s0.z) > 10))
        ++k;
    float dx = picked.samples[k].x - s0.x, dz = picked.samples[k].z - s0.z;
    const float l = std::hypot(dx, dz);
    if (!(l > 1e-3f)) {
        append_line(b, picked);
        return;
    }
    dx /= l, dz /= l;
    const float rx = -dz, rz = dx; // across the line
    const float side = (P[0] - s0.x) * rx + (P[2] - s0.z) * rz;
    std::vector<RobotLineSample> moved(picked.samples, picked.samples + picked.count);
    const float n = float(picked.count - 1);
    for (int i = 0; i < picked.count; ++i) {
        const float u = float(i) / n;
        const float w = 1 - u * u * (3 - 2 * u); // smooth from 1 to 0
        moved[size_t(i)].x += rx * side * w;
        moved[size_t(i)].z += rz * side * w;
    }
    RobotLine line = picked;
    line.samples = moved.data();
    append_line(b, line);
}

void pick_line(BikeState *b, int tick, float t) {
    const int s = autopilot_fold_section(b->next_pick_section);
    RobotLine *lines = autopilot_section_lines(s);
    if (!lines) return;
    bool any = false;
    for (int i = 0; i < kRobotLinesPerSection && !any; ++i)
        any = lines[i].count > 0;
    if (!any) return;
    const RobotPersonality *pers = autopilot_personality(b->personality);
    const int plan_type =
        lead_ticks(b) * kTick <= pers->lead_gap ? pers->plan_type : pers->plan_type_leading;

    // Plan values: how good the best chain from each line is.
    int32_t minima[kRobotLinesPerSection];
    std::fill(minima, minima + kRobotLinesPerSection, kPlanNoChain);
    autopilot_plan_minima(minima, b->next_pick_section, kPlanDepth, plan_type);
    float value[kRobotLinesPerSection];
    int64_t m[kRobotLinesPerSection];
    int64_t M = INT64_MAX;
    for (int i = 0; i < kRobotLinesPerSection; ++i) {
        m[i] = minima[i];
        M = std::min(M, m[i]);
    }
    const int32_t planned = plan_type <= 2 && track_gates().lap_plan
                                ? track_gates().lap_plan[plan_type * autopilot_section_count() + s]
                                : 0;
    for (int i = 0; i < kRobotLinesPerSection; ++i) {
        value[i] = m[i] <= 0 ? 1.0f : float(double(M) / double(m[i]));
        if (planned != 0 && lines[i].serial == planned)
            value[i] += (1 - value[i]) * clamp01((t - 40) * 0.05f);
        if (s == 0) value[i] = value[i] * 0.2f + 0.8f;
    }

    // Match values: how well each line continues the one being ridden.
    float match[kRobotLinesPerSection] = {};
    const GrowArray<RobotLineSample> &own = b->own_line;
    if (own.count < 3) {
        float P[3];
        frame_position(b, P);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            if (lines[i].count < 1) continue;
            const float q = clamp01((100 - dist3(P, lines[i].samples[0])) / 96);
            match[i] = 10 * q * q * q;
        }
    } else {
        const RobotLineSample &last = own.data[own.count - 1];
        double O[3];
        autopilot_circle_center(O, own.data[own.count - 3], own.data[own.count - 2], last);
        const float r0 = hdist(O, last), v = std::fabs(last.speed);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            if (lines[i].count < 2) continue;
            const float d0 = hdist(O, lines[i].samples[0]), d1 = hdist(O, lines[i].samples[1]);
            const float a = clamp01((15 + std::fabs(lines[i].samples[0].speed) - v) / 5);
            const float bb = clamp01((5 - std::fabs(r0 - d0)) / 3.5f);
            const float c = clamp01((3 - std::fabs(d1 - d0)) / 2);
            const float bc = bb * c;
            match[i] = a * bc * bc * bc;
        }
    }

    int best = 0;
    float best_score = 0;
    for (int i = 0; i < kRobotLinesPerSection; ++i) {
        const float since = clamp01(float(tick - lines[i].last_picked) * kTick / 3);
        const float score = value[i] * since + match[i];
        if (score > best_score) best_score = score, best = i;
    }
    RobotLine &picked = lines[best];
    if (run_options().debug_level != 0)
        velk_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", best,
                 double(value[best]), double(match[best]),
                 double(float(tick - picked.last_picked) * kTick));
    picked.last_picked = tick;
    if (picked.count <= 0) return;
    const RobotLineSample &end = picked.samples[picked.count - 1];
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        if (lines[i].count > 0 && dist3(lines[i].samples[lines[i].count - 1], end) <= 3)
            lines[i].last_picked = tick;

    const bool first = b->next_pick_section == 0;
    b->assist.section_line_ids[b->next_pick_section & 3] = picked.serial;
    ++b->next_pick_section;
    if (first && own.count == 0)
        append_line_from_grid_place(b, picked);
    else
        append_line(b, picked);
    if (first) {
        int c = 1;
        while (c < own.count && !(dist3(own.data[0], own.data[c]) > 10))
            ++c;
        b->cursor = c;
        b->last_advance_tick = 3840;
    }
}

void stopped_controls(BikeState *b) {
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_sit_dab(b, 1);
}

// The push from the wheel at w toward its line, to, turned along an object
// at (x, z) when it would press the wheel into it.
void push_along_object(const float object[2], const dReal *w, float to[3]) {
    const float ox = object[0] - float(w[0]), oz = object[1] - float(w[2]);
    const float ol = std::hypot(ox, oz);
    if (!(ol > 1e-3f)) return;
    const float nx = ox / ol, nz = oz / ol;
    const float into = to[0] * nx + to[2] * nz;
    if (!(into > 0)) return;
    // Along the object (the horizontal push turned square to the way into
    // it), to the side of the line, as hard as before.
    const float full = std::hypot(to[0], to[2]);
    const float side = to[0] * -nz + to[2] * nx;
    const float sign = side < 0 ? -1.0f : 1.0f;
    to[0] = -nz * sign * full, to[2] = nx * sign * full;
}

void recovery_mode(BikeState *b, int tick) {
    GrowArray<RobotLineSample> &line = b->own_line;
    if (tick - b->last_advance_tick > 40 * 128) {
        b->recovery = 3;
        b->cursor = tick % line.count;
        b->last_advance_tick = tick;
    }
    const RobotLineSample &S = line.data[std::clamp(b->cursor, 0, line.count - 1)];
    const int p = int(autopilot_line_position(b));
    int jump = -1;
    for (int k = std::max(p, 0); k < std::min(p + 20, line.count) && k + 1 < line.count; ++k)
        if (airborne(line.data[k]) && airborne(line.data[k + 1])) {
            jump = k;
            break;
        }
    dBodyID frame = b->bodies[kBodyFrame];
    // A robot that stands still while riding back (high-centred on a crest,
    // or held against a bike or a berm) gets the push at once rather than
    // after the 19 s, for a short while, and then rides back again.
    {
        const dReal *V = dBodyGetLinearVel(frame);
        const bool still =
            V[0] * V[0] + V[1] * V[1] + V[2] * V[2] < kRideBackStillSpeed * kRideBackStillSpeed;
        b->rideback_still = still && tick >= b->push_until ? b->rideback_still + 1 : 0;
        if (b->rideback_still > kRideBackStillTicks) {
            b->push_until = tick + kStillPushTicks;
            b->rideback_still = 0;
        }
    }
    if (tick - b->last_advance_tick <= 19 * 128 && tick >= b->push_until) {
        // Riding back to the line.
        const dReal *V = dBodyGetLinearVel(frame);
        const float v = float(std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]));
        const dReal *W = dBodyGetAngularVel(frame);
        dVector3 w;
        dBodyVectorFromWorld(frame, W[0], W[1], W[2], w);
        bike_set_sit_dab(b, 0);
        const float lean = bike_lean_angle(frame);
        dVector3 R;
        dBodyGetPosRelPoint(frame, S.x, S.y, S.z, R);
        float L, limit;
        if (v < 10) {
            bike_set_sit_dab(b, 1);
            L = 1.0f / 6;
            limit = std::fabs(lean) > kRideBackCrawlLean ? 5.0f : 15.0f;
        } else {
            limit = 15;
            L = 0.5f * (1.0f / 3 + 2.0f / 3 * std::fmin((v - 10) / 10, 1.0f));
        }
        const float rx = float(R[0]), rz = float(R[2]);
        float target;
        if (std::fabs(rx) <= -rz) {
            target = std::clamp(0.5f * rx / rz, -L, L);
        } else {
            target = rx >= 0 ? -L : L;
            limit = std::fmin(limit, kRideBackTurnSpeed);
        }
        const RobotLineSample &C =
            line.data[std::clamp(std::min(std::max(p, 0) + kRideBackAlongSamples, b->cursor), 0,
                                 line.count - 1)];
        dVector3 RC;
        dBodyGetPosRelPoint(frame, C.x, C.y, C.z, RC);
        const float cx = float(RC[0]), cz = float(RC[2]);
        if (-cz < 4 * std::fabs(cx) || (jump >= p && jump <= p + 8)) b->recovery = 3;
        bike_set_steer(b,
                       std::clamp(2 * (float(w[2]) - std::clamp(4 * (target - lean), -4.0f, 4.0f)),
                                  -1.0f, 1.0f));
        autopilot_launch_and_wheelie(b, v, limit);
        return;
    }
    // Pushed back toward the line.
    const dReal *wp = dBodyGetPosition(b->bodies[kBodyFrontWheel]);
    float to[3] = {S.x - float(wp[0]), S.y - float(wp[1]), S.z - float(wp[2])};
    if (tick - b->object_touch_tick <= kObjectTouchTicks)
        push_along_object(b->object_touch_at, wp, to);
    const float len = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    for (float &c : to)
        c = len > 1e-6f ? c * 5 / len : 0.0f;
    bike_force_toward_velocity(b->bodies[kBodyFrontWheel], 2000, to);
    dBodyAddForce(frame, 0, 16 * b->assist.total_mass, 0);
    const dJointID steering = b->joints[kJointSteering];
    bike_set_steer(
        b, std::clamp(-float(dJointGetHingeAngle(steering) + dJointGetHingeAngleRate(steering)) / 4,
                      -1.0f, 1.0f));
    bike_set_sit_dab(b, 1);
    bike_set_clutch(b, 0);
    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
}

// The stored line of a race section with samples and the smallest recorded
// time, null when none.
const RobotLine *fastest_line(int section) {
    const RobotLine *lines = autopilot_section_lines(autopilot_fold_section(section));
    if (!lines) return nullptr;
    const RobotLine *best = nullptr;
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        if (lines[i].count > 0 && (!best || lines[i].recorded_1 < best->recorded_1))
            best = &lines[i];
    return best;
}

void sample_point(const RobotLineSample &s, float out[3]) {
    out[0] = s.x, out[1] = s.y, out[2] = s.z;
}

} // namespace

void autopilot_gate_launch(BikeState *b, float e) {
    float c = std::fmax(4 * e, 0.0f);
    if (c < 0.75f) {
        bike_set_gear(b, 1);
        b->option_flags &= uint8_t(~kOptAutoShift);
    } else {
        b->option_flags |= kOptAutoShift;
        c = std::fmin(c, 1.0f);
    }
    bike_set_throttle(b, 1);
    bike_set_clutch(b, c);
    bike_set_sit_dab(b, 1 - c);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_steer(b, 0);
}

namespace {

struct ControlTime {
    int tick;
    float t, drop;
};
ControlTime control_time() {
    const RaceClock &clock = race_clock();
    return {clock.tick, float(clock.tick) * kTick, float(clock.gate_drop_tick) * kTick};
}

// The start draws random numbers: robots in it keep the slot order.
bool in_start(const ControlTime &c) {
    return c.t < c.drop + 5;
}

// The control up to the line pick.
void control_lead_in(BikeState *b, int tick) {
    b->option_flags |=
        kOptStopWheelies | kOptStopStoppies | kOptFrontAntilock | kOptRearAntilock | kOptAutoShift;
    cursor_advance(b, tick);
}
bool near_line_end(const BikeState *b) {
    return b->cursor >= b->own_line.count - 10 && autopilot_section_count() > 0;
}

// The control after the line pick.
void control_rest(BikeState *b, const ControlTime &c) {
    if (b->cursor >= b->own_line.count) {
        stopped_controls(b);
        return;
    }
    if (in_start(c) && start_phase(b, c.t, c.drop)) return;
    if (b->recovery > 0) {
        recovery_mode(b, c.tick);
        return;
    }
    autopilot_drive(b);
}

} // namespace

void autopilot_control(BikeState *b) {
    if (!b || b->personality == 0) return;
    const ControlTime c = control_time();
    control_lead_in(b, c.tick);
    if (near_line_end(b) && !b->finished) pick_line(b, c.tick, c.t);
    control_rest(b, c);
}

int autopilot_control_own(BikeState *b) {
    if (!b || b->personality == 0) return kControlDone;
    const ControlTime c = control_time();
    if (in_start(c)) return kControlNotBegun;
    control_lead_in(b, c.tick);
    // A pick reads and writes the lines' statistics and reads the running
    // order; whether the robot may pick at all (not finished) can change
    // with the gates other riders pass before its turn.
    if (near_line_end(b)) return kControlPickDue;
    control_rest(b, c);
    return kControlDone;
}

void autopilot_control_in_order(BikeState *b, int own) {
    if (own == kControlNotBegun) {
        autopilot_control(b);
        return;
    }
    if (own != kControlPickDue) return;
    const ControlTime c = control_time();
    if (!b->finished) pick_line(b, c.tick, c.t);
    control_rest(b, c);
}

void autopilot_target_ahead(const BikeState *b, float out[3], int depth) {
    if (b->personality != 0) {
        if (b->cursor < b->own_line.count && b->own_line.count > 0) {
            sample_point(b->own_line.data[std::max(b->cursor, 0)], out);
            return;
        }
        next_gate_centre(b, out);
        return;
    }
    const int section = lap_sections_passed(b->progress);
    for (;;) {
        const RobotLine *line = fastest_line(section + depth);
        if (!line || line->count < 2 || depth > 1) {
            next_gate_centre(b, out);
            return;
        }
        float P[3];
        frame_position(b, P);
        int nearest = 0;
        float best = dist3(P, line->samples[0]);
        for (int i = 1; i < line->count; ++i) {
            const float d = dist3(P, line->samples[i]);
            if (d < best) best = d, nearest = i;
        }
        if (nearest == line->count - 1) {
            ++depth;
            continue;
        }
        if (nearest + 4 < line->count) {
            sample_point(line->samples[nearest + 4], out);
            return;
        }
        const RobotLine *next = fastest_line(section + depth + 1);
        if (!next) {
            sample_point(line->samples[nearest], out);
            return;
        }
        sample_point(next->samples[std::min(nearest + 4 - line->count, next->count - 1)], out);
        return;
    }
}

void autopilot_slow_line_after_finish(BikeState *b) {
    GrowArray<RobotLineSample> &line = b->own_line;
    const int n = line.count;
    const int p = std::max(int(autopilot_line_position(b)), 0);
    if (p >= n) return;
    for (int i = p; i < n; ++i)
        line.data[i].speed *= 0.25f + 0.75f * float(n - i) / float(n - p);
}
