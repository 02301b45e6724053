/*
 * Rides bikes by script without the game's main loop, and records, checks and draws the result. On
 * each tick ride_rider_tick turns the rider's current command into control settings; ride_tick
 * then makes the contacts, steps the physics and steps the bikes, so the controls have to be set
 * first. ride_rabbithill_frames shows the whole cycle on a fixed route. Samples gathered by
 * ride_trace_add feed the two plot functions, which share one canvas and height map. A heading of
 * 0 faces -z and grows to the left.
 */
#include "tools/lib/ride.h"

#include "bike/contact.h"
#include "bike/frame.h"
#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/image.h"
#include "tools/lib/bike_shapes.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"
#include "game/race.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

constexpr float kPi = 3.1415927f;

// Takes off or adds whole turns until the angle lies within half a turn either way, so steering
// goes the short way round: a bike at 3 sent to -3 has an error of -6, which becomes about 0.28.
float wrap_pi(float a) {
    while (a > kPi)
        a -= 2 * kPi;
    while (a < -kPi)
        a += 2 * kPi;
    return a;
}


// Pairs a shape with the body that carries it. Both pointers are borrowed from the bike, so a list
// of parts is good only while the bike exists.
struct Part {
    Shape *shape;
    dBodyID body;
};

// The bike's shapes on their bodies, wheels first.
int bike_parts(BikeState *b, Part out[7]) {
    const BikeAssets &p = b->assist.parts;
    const Part all[7] = {{p.front_wheel_shape, b->bodies[kBodyFrontWheel]},
                         {p.rear_wheel_shape, b->bodies[kBodyRearWheel]},
                         {p.frame_shape, b->bodies[kBodyFrame]},
                         {p.fork_upper_shape, b->bodies[kBodyForkUpper]},
                         {p.fork_lower_shape, b->bodies[kBodyForkLower]},
                         {p.swingarm_shape, b->bodies[kBodySwingarm]},
                         {p.rider_shape, b->bodies[kBodyRider]}};
    // Parts without a shape are left out and the rest close up, so a caller must tell parts by
    // their body, not by their place in the list.
    int n = 0;
    for (const Part &part : all)
        if (part.shape) out[n++] = part;
    return n;
}

// Without a terrain or its heights the ground is flat at 0, which lets bikes be placed and plots
// drawn with no track loaded.
float ground_at(const Terrain *t, float x, float z) {
    return t && t->heights ? terrain_height_at(t, x, z) : 0.0f;
}

} // namespace

bool ride_install_bike_shapes(const std::string &folder) {
    // The error code keeps create_directories from throwing. It is not looked at, since a missing
    // folder makes the first file fail to open.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const ShapeFile &f : bike_shape_files()) {
        std::ofstream out(folder + "/" + f.name, std::ios::binary);
        out << f.text;
        // A stream that failed to open also fails here, so one test covers opening and writing.
        // Files written before the failure stay in the folder.
        if (!out) return false;
    }
    return true;
}

BikeState *ride_place_bike(const char *model, int slot, const Terrain *terrain, float x, float z,
                           float heading) {
    BikeState *b = bike_create(model, slot, "1", nullptr, nullptr, nullptr, nullptr);
    // Turned before it is moved to (x, z): a turn about the origin afterwards would swing the bike
    // away from its spot.
    bike_rotate_layout(b, 0, 1, 0, heading);
    bike_translate(b, x, 0, z);
    // Lift until neither tyre reaches into the ground.
    float lift = -1e9f;
    // The greater need of the two wheels wins. If the front tyre's lowest point must rise 3 ft and
    // the rear's 3.5, the bike goes up 3.5 plus the small gap added below.
    for (const WheelContact *w : {&b->front, &b->rear}) {
        const dReal *p = dBodyGetPosition(w->body);
        const float bottom = float(p[1]) - w->ring_radius - w->tube_radius;
        lift = std::max(lift, ground_at(terrain, float(p[0]), float(p[2])) - bottom);
    }
    bike_translate(b, 0, lift + 0.05f, 0);
    // The stored positions are brought in line with the bodies, or they would still hold values
    // from before the moves above.
    for (int i = 0; i < kBikeBodyCount; ++i) {
        const dReal *p = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; ++k)
            b->stored_positions[i][k] = float(p[k]);
    }
    return b;
}

int ride_ground_contacts(const Terrain *terrain, BikeState *bike) {
    // Results are joined with |= so that every part gets its contacts even after one has touched;
    // a short-circuiting || would skip the rest.
    int touched = wheel_ground_contact(terrain, &bike->front, 1.0f);
    touched |= wheel_ground_contact(terrain, &bike->rear, 1.0f);
    Part parts[7];
    const int n = bike_parts(bike, parts);
    for (int i = 0; i < n; ++i) {
        // Both tyres were handled above, and their shapes would add a second set of contacts.
        if (parts[i].body == bike->bodies[kBodyFrontWheel] ||
            parts[i].body == bike->bodies[kBodyRearWheel])
            continue; // the tyres meet the ground as tori
        float p[3], r[9];
        shape_body_pose(parts[i].body, p, r);
        touched |= collide_shape_ground(parts[i].shape, parts[i].body, p, r, terrain);
    }
    return touched;
}

int ride_bike_contacts(BikeState *a, BikeState *b) {
    const dReal *pa = dBodyGetPosition(a->bodies[kBodyFrame]);
    const dReal *pb = dBodyGetPosition(b->bodies[kBodyFrame]);
    const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
    // Bikes whose frames are more than 16 ft apart are passed over before the part-by-part test,
    // which can take 7 x 7 = 49 shape pairs. Comparing squares saves a root.
    if (dx * dx + dy * dy + dz * dz > 16.0 * 16.0) return 0;
    Part A[7], B[7];
    const int na = bike_parts(a, A), nb = bike_parts(b, B);
    int touched = 0;
    for (int i = 0; i < na; ++i) {
        float p[3], r[9];
        shape_body_pose(A[i].body, p, r);
        for (int j = 0; j < nb; ++j) {
            float q[3], s[9];
            shape_body_pose(B[j].body, q, s);
            touched |=
                collide_shape_shape(A[i].shape, A[i].body, p, r, B[j].shape, B[j].body, q, s, 0);
        }
    }
    return touched;
}

// Contacts come first because the physics step acts on the joints they create; the bikes are
// stepped on the result.
void ride_tick(const Terrain *terrain, BikeState *const *bikes, int count, int bike_contacts) {
    for (int i = 0; i < count; ++i)
        ride_ground_contacts(terrain, bikes[i]);
    // Starting j at i + 1 takes each pair once and no bike with itself: three bikes give 0-1, 0-2
    // and 1-2.
    if (bike_contacts)
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
                ride_bike_contacts(bikes[i], bikes[j]);
    physics_step();
    for (int i = 0; i < count; ++i)
        bike_step(bikes[i], 1);
    // The shared race clock moves one tick per call, however many bikes there are.
    race_clock().tick = race_clock().tick + 1;
}

RideCommand ride_command(int ticks) {
    RideCommand c{};
    c.ticks = ticks;
    return c;
}

std::vector<RideCommand> ride_gate_start_script(int wait_ticks, float speed) {
    // A wait of 0 ticks is passed over on the rider's first tick, so the bike sets off at once.
    RideCommand wait = ride_command(wait_ticks);
    wait.channel[kChanFrontBrake] = wait.channel[kChanRearBrake] = 1;
    wait.channel[kChanSitDab] = 1; // feet down on the line
    // At 128 ticks a second this lasts about 97 days, so in practice the ride has no end.
    RideCommand go = ride_command(1 << 30);
    go.steer_mode = kSteerPath;
    go.speed = speed;
    return {wait, go};
}

std::vector<float> ride_rabbithill_route() {
    // The points are offsets from this centre, so the first comes out as (1236, 1786). They form a
    // left-handed loop whose last point leads back to the first.
    static constexpr float kCentre = 1536;
    static constexpr float kControls[][2] = {
        {-300, 250},       {-200, 250},   {-100, 250},       {0, 250},    {100, 250},  {160, 250},
        {210, 236.6f},     {246.6f, 200}, {260, 150},        {260, 50},   {260, -50},  {260, -150},
        {239.5f, -199.5f}, {190, -220},   {140.5f, -199.5f}, {120, -150}, {120, -80},  {120, 0},
        {112, 30},         {90, 52},      {60, 60},          {-20, 60},   {-100, 60},  {-180, 60},
        {-240, 60},        {-300, 60},    {-330, 68},        {-352, 90},  {-360, 120}, {-360, 190},
        {-352, 220},       {-330, 242},
    };
    std::vector<float> out;
    for (const auto &c : kControls) {
        out.push_back(kCentre + c[0]);
        out.push_back(kCentre + c[1]);
    }
    return out;
}

std::vector<float> ride_rabbithill_speeds() {
    // One speed for each route point, used while the rider is heading for that point. The indices
    // below follow the order of the route's table, so a point added or removed there means
    // renumbering them here.
    std::vector<float> speed(ride_rabbithill_route().size() / 2, 32.0f);
    for (int i : {6, 7, 8, 12, 13, 14, 15, 18, 19, 20, 26, 27, 28, 29, 30, 31})
        speed[size_t(i)] = 24;
    // These five points are the run along z offset 60, from x offset -20 to -300.
    for (int i = 21; i <= 25; ++i)
        speed[size_t(i)] = 22;
    return speed;
}

std::vector<uint8_t> ride_rabbithill_frames(int ticks, int every) {
    std::vector<uint8_t> frames;
    const Terrain *t = terrain_current();
    const std::vector<float> route = ride_rabbithill_route();
    // Starts on point 0, facing point 1.
    BikeState *bike = ride_place_bike("crf250(2008)", 0, t, route[0], route[1],
                                      std::atan2(-(route[2] - route[0]), -(route[3] - route[1])));
    if (!bike) return frames;
    ScriptedRider rider = ride_rabbithill_rider(ticks);
    for (int i = 0; i < ticks; ++i) {
        ride_rider_tick(rider, bike);
        ride_tick(t, &bike, 1, 0);
        // The first tick is always kept: 100 ticks with every = 32 give four frames, from ticks 0,
        // 32, 64 and 96. An every of 0 or less gives none.
        if (every > 0 && i % every == 0) {
            // Frames lie end to end, each packed straight into the space just added.
            frames.resize(frames.size() + kFrameSize);
            frame_pack(bike, &frames[frames.size() - kFrameSize]);
        }
    }
    bike_free(bike);
    dJointGroupEmpty(physics_contact_group());
    return frames;
}

ScriptedRider ride_rabbithill_rider(int ticks) {
    ScriptedRider rider;
    rider.path = ride_rabbithill_route();
    // The bike starts on point 0 and faces point 1, so the first point to aim at is 2.
    rider.path_index = 2;
    rider.closed_path = true;
    rider.path_speed = ride_rabbithill_speeds();
    // The command's own speed is left alone because path_speed covers every point of the route.
    RideCommand c = ride_command(ticks);
    c.steer_mode = kSteerPath;
    rider.script.push_back(c);
    return rider;
}

bool ride_script_done(const ScriptedRider &rider) {
    // True once the last command has had its ticks. ride_rider_tick goes on applying that command,
    // so the caller has to stop the ride.
    return rider.script.empty() || (rider.index + 1 >= rider.script.size() &&
                                    rider.ticks_in >= rider.script[rider.index].ticks);
}

float ride_heading(const BikeState *bike) {
    // ODE stores a rotation as three rows of four, so elements 2, 6 and 10 are the body's z axis
    // in world terms.
    const dReal *R = dBodyGetRotation(bike->bodies[kBodyFrame]);
    return std::atan2(float(R[2]), float(R[10])); // forward is -z: atan2(-f.x, -f.z)
}

// Projects the velocity on the frame's forward axis: rolling backwards is negative, and a pure
// sideways slide counts as 0.
float ride_forward_speed(const BikeState *bike) {
    const dReal *R = dBodyGetRotation(bike->bodies[kBodyFrame]);
    const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyFrame]);
    return float(-(R[2] * v[0] + R[6] * v[1] + R[10] * v[2]));
}

namespace {

// The point lookahead ahead on the path, advancing past points reached.
bool path_target(ScriptedRider &r, const BikeState *bike, float out[2]) {
    const size_t n = r.path.size() / 2;
    // With no path the caller leaves the bars as the command set them.
    if (n == 0) return false;
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    // At most one round of the path per call. Without this limit a closed path lying wholly within
    // the lookahead would keep the loop going for ever.
    for (size_t guard = 0; guard < n; ++guard) {
        const float dx = r.path[2 * r.path_index] - float(p[0]);
        const float dz = r.path[2 * r.path_index + 1] - float(p[2]);
        // With a lookahead of 20 ft, a point 15 ft away counts as reached and one 25 ft away
        // becomes the target.
        if (dx * dx + dz * dz > r.lookahead * r.lookahead) break;
        // A closed path wraps to point 0 and counts a lap; an open one keeps its last point as the
        // target.
        if (r.path_index + 1 < n)
            ++r.path_index;
        else if (r.closed_path)
            r.path_index = 0, ++r.laps;
        else
            break;
    }
    out[0] = r.path[2 * r.path_index];
    out[1] = r.path[2 * r.path_index + 1];
    return true;
}

// Steer toward a heading: a target lean for the turn rate the heading error
// asks for, reached through the bars (the bike leans left for a negative
// steer at speed).
float steer_to(const BikeState *bike, float heading) {
    const float err = wrap_pi(heading - ride_heading(bike));
    // Held to at least 1 so that a standing or backward-rolling bike still gets a lean of the
    // right sign.
    const float v = std::max(ride_forward_speed(bike), 1.0f);
    // An error of 0.5 rad asks for 0.75 rad/s. At 30 ft/s that makes atan(0.75 * 30 / 32), a lean
    // of about 0.61 rad. Both limits keep a large error from throwing the bike down.
    const float yaw_rate = std::clamp(1.5f * err, -1.5f, 1.5f);
    const float lean = std::clamp(std::atan(yaw_rate * v / 32), -0.7f, 0.7f);
    dBodyID frame = bike->bodies[kBodyFrame];
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 own;
    // Brings the spin into the bike's own axes, where the third value is its roll rate.
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], own);
    // The roll rate damps the correction, so the bike settles at the lean and does not swing past
    // it. With no roll, 0.2 rad short of the target gives a steer of -(2.5 * 0.2) = -0.5.
    const float t = bike_lean_angle(frame);
    return std::clamp(-(2.5f * (lean - t) - 0.6f * float(own[2])), -1.0f, 1.0f);
}

} // namespace

void ride_rider_tick(ScriptedRider &r, BikeState *bike) {
    if (r.script.empty()) return;
    // Moves on by at most one command per call, and the last one stays in force. A command of 3
    // ticks sets the controls three times and the fourth call switches; a command of 0 ticks after
    // the first still gets one.
    if (r.ticks_in >= r.script[r.index].ticks && r.index + 1 < r.script.size()) {
        ++r.index;
        r.ticks_in = 0;
    }
    const RideCommand &cmd = r.script[r.index];
    ++r.ticks_in;
    // Refilled from the command on every tick, so values worked out on the tick before don't
    // linger. The result stays in the rider after the call.
    float *ch = r.channel;
    for (int i = 0; i < kChanCount; ++i)
        ch[i] = cmd.channel[i];
    if (cmd.steer_mode == kSteerHeading) {
        ch[kChanSteer] = steer_to(bike, cmd.heading);
    } else if (cmd.steer_mode == kSteerPath) {
        float target[2];
        if (path_target(r, bike, target)) {
            const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
            ch[kChanSteer] =
                steer_to(bike, std::atan2(-(target[0] - float(p[0])), -(target[1] - float(p[2]))));
        }
    }
    float speed = cmd.speed;
    // Read after path_target may have moved the index, so the speed belongs to the point now aimed
    // at. Without path speeds the command's own speed holds.
    if (cmd.steer_mode == kSteerPath && r.path_index < r.path_speed.size())
        speed = r.path_speed[r.path_index];
    // A speed of 0 or less leaves throttle and brakes as the command gave them, which a rider held
    // on its brakes needs.
    if (speed > 0) {
        // The trim gathers slowly: 10 ft/s too slow for a whole second adds 0.2. Its limits keep a
        // long standstill from storing up more throttle than 0.5.
        const float v = ride_forward_speed(bike);
        // Proportional with a slow integral, so a held speed is met.
        r.speed_trim = std::clamp(r.speed_trim + (speed - v) * 0.02f / 128, -0.15f, 0.5f);
        // At 22 ft/s with 24 wanted and no trim: 2 * 0.1 + 0.15 = 0.35.
        ch[kChanThrottle] = std::clamp((speed - v) * 0.1f + 0.15f + r.speed_trim, 0.0f, 1.0f);
        // Braking starts only 2 ft/s above the wanted speed, so small errors don't set it off. At
        // 30 ft/s with 24 wanted, over is 4: rear 0.8, front 0.4.
        const float over = v - speed - 2;
        ch[kChanRearBrake] = std::clamp(over * 0.2f, 0.0f, 1.0f);
        ch[kChanFrontBrake] = std::clamp(over * 0.1f, 0.0f, 1.0f);
    }
    // The controls, in the order the game applies them.
    bike_set_steer(bike, ch[kChanSteer]);
    bike_set_front_brake(bike, ch[kChanFrontBrake]);
    bike_set_rear_brake(bike, ch[kChanRearBrake]);
    bike_set_throttle(bike, ch[kChanThrottle]);
    bike_set_sit_dab(bike, ch[kChanSitDab]);
    bike_set_back_up(bike, ch[kChanBackUp]);
    bike_set_lean(bike, ch[kChanLean]);
    // The last eighth of the channel is slack: 0 gives 1, 0.4375 gives 0.5, and 0.875 or more
    // gives 0.
    const float target = std::clamp(1 - ch[kChanClutch] * 8 / 7, 0.0f, 1.0f);
    const float current = bike_get_clutch(bike);
    // Falls to the target at once but rises by 1/32 a tick, so going from 0 to 1 takes 32 ticks, a
    // quarter of a second.
    bike_set_clutch(bike, target > current ? current + 4.0f / 128 : target);
    bike_shift_gear(bike, ch[kChanShift] > 0.5f ? 1 : ch[kChanShift] < -0.5f ? -1 : 0);
}

// The sample holds copies, so a trace can be plotted after its bike has been freed. Speed keeps
// its sign; the plots take its size.
void ride_trace_add(std::vector<RideSample> &trace, const BikeState *bike, int tick) {
    RideSample s{};
    s.tick = tick;
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    for (int k = 0; k < 3; ++k)
        s.pos[k] = float(p[k]);
    s.speed = ride_forward_speed(bike);
    s.rpm = bike_get_rpm(bike);
    s.gear = bike->gear;
    s.crashed = bike->assist.crash_timer > 0;
    trace.push_back(s);
}

bool ride_bike_finite(const BikeState *bike) {
    // One NaN or infinity in a body soon spreads through the joints, so every body is looked at.
    // The quaternion has four numbers, the other vectors three.
    for (dBodyID b : bike->bodies) {
        const dReal *v[4] = {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b),
                             dBodyGetQuaternion(b)};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < (i == 3 ? 4 : 3); ++k)
                if (!std::isfinite(v[i][k])) return false;
    }
    return std::isfinite(bike->engine_speed) && std::isfinite(bike->wheel_phase);
}

namespace {

// An RGB picture with three bytes per pixel, rows from the top down and no gaps between them. px
// must already hold w * h * 3 bytes.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        // Pixels outside are dropped, so callers may draw over the edge without clipping.
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t *p = &px[(size_t(y) * w + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    }
    void line(float x0, float y0, float x1, float y1, uint8_t r, uint8_t g, uint8_t b) {
        // One step per pixel along the longer axis leaves no gaps. The lower limit of 1 keeps a
        // line of no length from dividing by zero.
        const int n =
            int(std::clamp(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)), 1.0f, 4096.0f));
        for (int i = 0; i <= n; ++i) {
            const float t = float(i) / float(n);
            // Each step also sets the pixels to the right and below, which makes the line about
            // two pixels thick.
            const int x = int(std::lround(x0 + (x1 - x0) * t)),
                      y = int(std::lround(y0 + (y1 - y0) * t));
            set(x, y, r, g, b);
            set(x + 1, y, r, g, b);
            set(x, y + 1, r, g, b);
        }
    }
};

// Blue (slow) through green to yellow (fast).
void speed_colour(float f, uint8_t c[3]) {
    // 0 gives (0, 0, 255), 0.25 gives (0, 127, 127), 0.5 gives (0, 255, 0) and 1 gives (255, 255,
    // 0).
    f = std::clamp(f, 0.0f, 1.0f);
    c[0] = uint8_t(255 * std::clamp(2 * f - 1, 0.0f, 1.0f));
    c[1] = uint8_t(255 * std::clamp(2 * f, 0.0f, 1.0f));
    c[2] = uint8_t(255 * std::clamp(1 - 2 * f, 0.0f, 1.0f));
}

// The ground around (cx, cz) as grey levels over the top map x map pixels,
// lowest dark, highest light; scale in pixels per foot.
void draw_height_map(Canvas &c, const Terrain *terrain, int map, float cx, float cz, float scale) {
    // Heights are kept for a second pass, because the grey levels need the lowest and highest of
    // the whole map.
    std::vector<float> heights(size_t(map) * map, 0);
    float hmin = 1e9f, hmax = -1e9f;
    for (int py = 0; py < map; ++py)
        for (int px = 0; px < map; ++px) {
            // The inverse of the plot functions' map_x and map_y: pixel map / 2 lies at (cx, cz).
            // The two must agree, or the paths would be drawn beside their ground.
            const float h =
                ground_at(terrain, cx + (px - map / 2) / scale, cz + (py - map / 2) / scale);
            heights[size_t(py) * map + px] = h;
            hmin = std::min(hmin, h), hmax = std::max(hmax, h);
        }
    for (int py = 0; py < map; ++py)
        for (int px = 0; px < map; ++px) {
            // Level ground has no range to divide by and takes the middle, grey 100. The levels
            // run from 40 to 160, so the bright path colours stand out.
            const float f =
                hmax > hmin ? (heights[size_t(py) * map + px] - hmin) / (hmax - hmin) : 0.5f;
            const uint8_t g = uint8_t(40 + 120 * f);
            c.set(px, py, g, g, g);
        }
}

} // namespace

std::vector<uint8_t> ride_trace_plot_png(const std::vector<RideSample> &trace,
                                         const Terrain *terrain) {
    constexpr int kMap = 800, kGraph = 240;
    Canvas c{kMap, kMap + kGraph, std::vector<uint8_t>(size_t(kMap) * (kMap + kGraph) * 3, 0)};
    // Everything below relies on a first sample.
    if (trace.empty()) return {};
    // The map covers the path with a margin, square.
    float x0 = trace[0].pos[0], x1 = x0, z0 = trace[0].pos[2], z1 = z0, vmax = 1, y0 = 1e9f,
          y1 = -1e9f;
    for (const RideSample &s : trace) {
        x0 = std::min(x0, s.pos[0]), x1 = std::max(x1, s.pos[0]);
        z0 = std::min(z0, s.pos[2]), z1 = std::max(z1, s.pos[2]);
        // vmax starts at 1, so a bike that stood still throughout doesn't divide by zero.
        vmax = std::max(vmax, std::fabs(s.speed));
        y0 = std::min(y0, s.pos[1]), y1 = std::max(y1, s.pos[1]);
    }
    // A path 200 ft by 100 ft gives 200 * 1.2 + 20 = 260 ft across, about 3 pixels a foot. The
    // added 20 keeps the side above zero for a bike that didn't move.
    const float side = std::max(x1 - x0, z1 - z0) * 1.2f + 20;
    const float cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
    const float scale = kMap / side;
    draw_height_map(c, terrain, kMap, cx, cz, scale);
    auto map_x = [&](float x) { return (x - cx) * scale + kMap / 2; };
    // Pixel rows grow downwards with z, so -z is at the top and +x on the right, as seen from
    // above.
    auto map_y = [&](float z) { return (z - cz) * scale + kMap / 2; };
    for (size_t i = 1; i < trace.size(); ++i) {
        const RideSample &a = trace[i - 1], &b = trace[i];
        uint8_t col[3];
        speed_colour(std::fabs(b.speed) / vmax, col);
        // Red for a crash replaces the speed colour.
        if (b.crashed) col[0] = 255, col[1] = 0, col[2] = 0;
        c.line(map_x(a.pos[0]), map_y(a.pos[2]), map_x(b.pos[0]), map_y(b.pos[2]), col[0], col[1],
               col[2]);
    }
    // Start: a white square.
    for (int d = -4; d <= 4; ++d)
        for (int e = -4; e <= 4; ++e)
            c.set(int(map_x(trace[0].pos[0])) + d, int(map_y(trace[0].pos[2])) + e, 255, 255, 255);
    // Graphs: speed (white) and frame height (green) over time.
    const float n = float(std::max<size_t>(trace.size() - 1, 1));
    const int top = kMap + 10, bottom = kMap + kGraph - 10;
    for (int x = 0; x < kMap; ++x)
        c.set(x, top - 5, 90, 90, 90);
    for (size_t i = 1; i < trace.size(); ++i) {
        // Samples are spread evenly over the width by their place in the trace; their tick numbers
        // play no part.
        const float xa = (i - 1) / n * (kMap - 1), xb = i / n * (kMap - 1);
        auto sy = [&](float v) { return bottom - (bottom - top) * std::fabs(v) / vmax; };
        auto hy = [&](float y) {
            // A ride at one constant height is drawn halfway up, since its range is zero.
            return bottom - (bottom - top) * (y1 > y0 ? (y - y0) / (y1 - y0) : 0.5f);
        };
        // Height goes first, so the speed line stays visible where they cross.
        c.line(xa, hy(trace[i - 1].pos[1]), xb, hy(trace[i].pos[1]), 60, 200, 60);
        c.line(xa, sy(trace[i - 1].speed), xb, sy(trace[i].speed), 240, 240, 240);
    }
    // The encoder takes rows bottom first.
    std::vector<uint8_t> rows(c.px.size());
    const size_t stride = size_t(c.w) * 3;
    for (int y = 0; y < c.h; ++y)
        std::copy_n(&c.px[size_t(y) * stride], stride, &rows[size_t(c.h - 1 - y) * stride]);
    std::vector<uint8_t> png;
    // A failed encoding gives an empty result, just as an empty trace does.
    if (!img_encode_png_rgb(rows.data(), c.w, c.h, png)) return {};
    return png;
}

std::vector<uint8_t> ride_traces_plot_png(const std::vector<std::vector<RideSample>> &traces,
                                          const Terrain *terrain) {
    constexpr int kMap = 900;
    Canvas c{kMap, kMap, std::vector<uint8_t>(size_t(kMap) * kMap * 3, 0)};
    // The limits start crossed over and stay so if no trace holds a sample, which is the test for
    // returning nothing below.
    float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
    for (const auto &t : traces)
        for (const RideSample &s : t) {
            x0 = std::min(x0, s.pos[0]), x1 = std::max(x1, s.pos[0]);
            z0 = std::min(z0, s.pos[2]), z1 = std::max(z1, s.pos[2]);
        }
    if (x0 > x1) return {};
    const float side = std::max(x1 - x0, z1 - z0) * 1.15f + 20;
    const float cx = (x0 + x1) / 2, cz = (z0 + z1) / 2, scale = kMap / side;
    draw_height_map(c, terrain, kMap, cx, cz, scale);
    auto map_x = [&](float x) { return (x - cx) * scale + kMap / 2; };
    auto map_y = [&](float z) { return (z - cz) * scale + kMap / 2; };
    for (size_t k = 0; k < traces.size(); ++k) {
        // One colour per rider round the hue circle; crashes in red.
        const float hue = float(k) / float(std::max<size_t>(traces.size(), 1)) * 6;
        // With four riders, the second has hue 1 / 4 * 6 = 1.5: sector 1, halfway through it,
        // colour (127, 255, 0).
        const int sector = int(hue) % 6;
        const float f = hue - std::floor(hue);
        const uint8_t up = uint8_t(255 * f), down = uint8_t(255 * (1 - f));
        const uint8_t table[6][3] = {{255, up, 0},  {down, 255, 0}, {0, 255, up},
                                     {0, down, 255}, {up, 0, 255},  {255, 0, down}};
        const auto &t = traces[k];
        // Segments join neighbouring samples, so a trace of one sample widens the map but draws
        // nothing.
        for (size_t i = 1; i < t.size(); ++i) {
            const uint8_t *col = table[sector];
            const uint8_t red[3] = {255, 0, 0};
            if (t[i].crashed) col = red;
            c.line(map_x(t[i - 1].pos[0]), map_y(t[i - 1].pos[2]), map_x(t[i].pos[0]),
                   map_y(t[i].pos[2]), col[0], col[1], col[2]);
        }
    }
    std::vector<uint8_t> rows(c.px.size());
    const size_t stride = size_t(c.w) * 3;
    // Turned upside down for the encoder, as in ride_trace_plot_png.
    for (int y = 0; y < c.h; ++y)
        std::copy_n(&c.px[size_t(y) * stride], stride, &rows[size_t(c.h - 1 - y) * stride]);
    std::vector<uint8_t> png;
    if (!img_encode_png_rgb(rows.data(), c.w, c.h, png)) return {};
    return png;
}

// The defaults go in first, so the stock masses are what stands at the end.
void ride_stock_setup(BikeState *bike) {
    bike_set_defaults(bike);
    bike_set_stock_masses(bike);
}
