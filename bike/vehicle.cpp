/*
 * Builds and drives a vehicle made of a hull on hinged, motor-driven wheels, and reshapes the
 * terrain with the blade it carries. The vehicle's turn and drive speed end up as hinge motor
 * speeds, while its blade slope follows a target as the hull moves. Digging then places the blade
 * from the hull's pose and that slope, and raises, smooths or cuts the grid vertices near it.
 * Height changes pass through one guarded write that also collects the touched area, so lighting
 * is redone once per piece of work. Surplus dirt walks downhill from vertex to vertex until it can
 * rest.
 */
#include "bike/vehicle.h"

#include "bike/contact.h"
#include "bike/physics.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Wheel i: even left, odd right; pair i / 2 from front to back.
V3 wheel_home(int i) {
    // The integer division puts two wheels in each pair, and pairs 0 to 3 spread over the full
    // length. Wheel 5 is on the right in pair 2, at z = (2/3 - 1/2) = 1/6 of the length behind the
    // middle.
    const float x = (i % 2 == 0 ? -0.5f : 0.5f) * kVehicleWidth;
    const float z = (static_cast<float>(i / 2) / 3.0f - 0.5f) * kVehicleLength;
    return {x, 1.0f, z};
}
constexpr V3 kHullHome = {0.0f, kVehicleHullHeight, 0.0f};

// Velocities are cleared as well as the pose, so a body put back here starts at rest.
void place_body(dBodyID body, V3 p) {
    static const dMatrix3 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    dBodySetPosition(body, p.x, p.y, p.z);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
}

void set_motors(Vehicle *v, float speed) {
    for (int i = 0; i < kVehicleWheels; ++i) {
        // The sides differ by twice the turn, which is how the vehicle steers: speed 10 with turn
        // 2 runs the left wheels at 8 and the right ones at 12.
        const float vel = i % 2 == 0 ? speed - v->turn : speed + v->turn;
        dJointSetHingeParam(v->hinges[i], dParamVel, vel);
        dJointSetHingeParam(v->hinges[i], dParamFMax, kVehicleMotorForce);
    }
}

// The grid box written by one piece of ground work.
struct Box {
    // The corners start inside out, so the first add sets all four and a box never added to counts
    // as empty.
    int x0 = 1 << 30, z0 = 1 << 30, x1 = -1, z1 = -1;
    void add(int x, int z) {
        x0 = std::min(x0, x), z0 = std::min(z0, z);
        x1 = std::max(x1, x), z1 = std::max(z1, z);
    }
    bool empty() const { return x1 < x0; }
};

// Heights with indices clamped to the grid.
float h_at(const Terrain *t, int ix, int iz) {
    // A read past the border returns the border's height, so callers may look at neighbours
    // without checks. The grid needs at least one vertex per side, or the clamp has no valid
    // range.
    ix = std::clamp(ix, 0, t->P - 1);
    iz = std::clamp(iz, 0, t->P - 1);
    return t->heights[ix + static_cast<size_t>(iz) * t->P];
}

bool inside(const Terrain *t, int ix, int iz) {
    return ix >= 0 && iz >= 0 && ix < t->P && iz < t->P;
}

// The one place ground work writes a height: only on the grid, never while
// locked, keeping the height range and the modified flag.
bool put(Terrain *t, int ix, int iz, float h, Box *box) {
    if (!inside(t, ix, iz) || t->locked || !std::isfinite(h)) return false;
    t->heights[ix + static_cast<size_t>(iz) * t->P] = h;
    // The range only widens. Lowering the highest vertex leaves max_height where it was, so the
    // two values are bounds and not exact extremes.
    t->max_height = std::max(t->max_height, h);
    t->min_height = std::min(t->min_height, h);
    t->modified = 1;
    box->add(ix, iz);
    return true;
}

// The vertices written.
int slide(Terrain *t, int ix, int iz, const float dir[3], float amount, int first, Box *box) {
    // Only the signs of dir x and z are used: they choose the one neighbour in x and the one in z
    // that the dirt may move to. Non-finite input is refused before anything is written.
    if (!t->heights || t->P < 1 || !std::isfinite(amount) || !std::isfinite(dir[0]) ||
        !std::isfinite(dir[2]))
        return 0;
    int written = 0;
    const int P = t->P;
    const float s = t->spacing;
    ix = std::clamp(ix, 0, P - 1);
    iz = std::clamp(iz, 0, P - 1);
    const int step_x = dir[0] < 0 ? -1 : 1, step_z = dir[2] < 0 ? -1 : 1;
    // Each round either leaves dirt behind or walks one vertex on toward the
    // corner of the grid; the bound only guards against a flat sheet of
    // dirt never ending at the corner it reaches.
    const int rounds = 4 * P;
    for (int round = 0; round < rounds; ++round) {
        // The walk stays on the grid: at the border the neighbour is the
        // vertex itself, as the clamped reads see it.
        const int xn = std::clamp(ix + step_x, 0, P - 1), zn = std::clamp(iz + step_z, 0, P - 1);
        const float hx = h_at(t, xn, iz), hz = h_at(t, ix, zn);
        const float lo = std::min(hx, hz);
        // A non-zero first means the caller has just cut this vertex, so the first round only
        // moves on; otherwise the dirt would fill the cut again.
        if (!(first && round == 0)) {
            const float H = h_at(t, ix, iz);
            // The dirt may rest once it rises no more than half a spacing above the lower
            // neighbour, a slope of 0.5.
            if ((H + amount - lo) / s <= 0.5f) break;
            // Leaves what that slope allows, never less than the present height, and carries the
            // rest on. On flat ground with spacing 1, an amount of 2 leaves 0.5 on each of three
            // vertices, and the last 0.5 comes to rest on the fourth.
            const float w = std::max(lo + s / 2, H);
            amount -= w - H;
            written += put(t, ix, iz, w, box);
        }
        if (hx < hz) ix = xn;
        else iz = zn;
    }
    // Whatever is still carried ends up here, also when the rounds run out, so the walk does not
    // lose dirt.
    return written + put(t, ix, iz, h_at(t, ix, iz) + amount, box);
}

void relight(Terrain *t, const Box &box) {
    if (box.empty()) return;
    terrain_relight_rect(t, box.x0, box.z0, box.x1, box.z1);
}

} // namespace

Vehicle *vehicle_create() {
    dWorldID world = physics_world();
    if (!world) return nullptr;
    Vehicle *v = new (std::nothrow) Vehicle{};
    if (!v) return nullptr;
    dMass m;
    v->hull = dBodyCreate(world);
    dMassSetBoxTotal(&m, kVehicleHullMass, kVehicleWidth, 5.0, kVehicleLength);
    dBodySetMass(v->hull, &m);
    place_body(v->hull, kHullHome);
    for (int i = 0; i < kVehicleWheels; ++i) {
        v->wheels[i] = dBodyCreate(world);
        dMassSetSphereTotal(&m, kVehicleWheelMass, kVehicleWheelRadius);
        dBodySetMass(v->wheels[i], &m);
        const V3 p = wheel_home(i);
        place_body(v->wheels[i], p);
        v->hinges[i] = dJointCreateHinge(world, nullptr);
        // The bodies must already stand in their home pose: a hinge records its anchor and axis
        // relative to where the bodies are when these are set.
        dJointAttach(v->hinges[i], v->hull, v->wheels[i]);
        dJointSetHingeAnchor(v->hinges[i], p.x, p.y, p.z);
        dJointSetHingeAxis(v->hinges[i], 1, 0, 0);
    }
    // Set before the motors, which read it.
    v->turn = 0.0f;
    set_motors(v, 0.0f);
    v->blade_slope = v->blade_target = 0.5f;
    return v;
}

// Accepts null. The physics world must still exist, as destroying the world would take these
// bodies and hinges with it.
void vehicle_free(Vehicle *v) {
    if (!v) return;
    for (int i = 0; i < kVehicleWheels; ++i) {
        dJointDestroy(v->hinges[i]);
        dBodyDestroy(v->wheels[i]);
    }
    dBodyDestroy(v->hull);
    delete v;
}

// Hull and wheels go back to the poses vehicle_create used, so the hinges fit again and the next
// world step has no joint error to correct.
void vehicle_reset(Vehicle *v) {
    place_body(v->hull, kHullHome);
    for (int i = 0; i < kVehicleWheels; ++i) place_body(v->wheels[i], wheel_home(i));
    v->blade_slope = v->blade_target = 0.5f;
    v->turn = 0.0f;
    v->blade_rate = 0.0f;
    v->blade_mode = kBladeCutPush;
}

// Shifting the bodies by the same amount keeps the hinges aligned; rotations and velocities stay
// as they are.
void vehicle_translate(Vehicle *v, float dx, float dy, float dz) {
    auto move = [&](dBodyID b) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    };
    move(v->hull);
    for (dBodyID w : v->wheels) move(w);
}

void vehicle_drive(Vehicle *v, float speed) { set_motors(v, speed); }
// Only stored: the motors take it up at the next vehicle_drive.
void vehicle_set_turn(Vehicle *v, float turn) { v->turn = turn; }
void vehicle_set_blade_target(Vehicle *v, float target) { v->blade_target = target; }
void vehicle_set_blade_rate(Vehicle *v, float rate) { v->blade_rate = rate; }
void vehicle_set_blade_mode(Vehicle *v, int mode) { v->blade_mode = mode; }
dBodyID vehicle_get_hull_body(const Vehicle *v) { return v->hull; }

void vehicle_update_blade(Vehicle *v) {
    const float dt = static_cast<float>(kPhysicsTick);
    const dReal *vel = dBodyGetLinearVel(v->hull);
    const float speed = static_cast<float>(std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]));
    // The change grows with the distance covered in the tick, so a standing hull does not raise
    // the blade toward its target. Its sign is the target's sign.
    const float g = speed * dt * v->blade_target / kVehicleBladeReach;
    const float o = v->blade_slope + g / 2;
    float slope;
    // The target is a limit on the far side. With target 0.5, a slope of 0.2 and g = 0.02 gives
    // 0.21, while a slope of 0.6 drops to 0.5 at once.
    if (g >= 0) slope = o <= v->blade_target ? o : v->blade_target;
    else slope = o >= v->blade_target ? o : v->blade_target;
    if (v->blade_rate != 0.0f) slope = std::clamp(slope + v->blade_rate * dt, -1.0f, 1.0f);
    // A non-finite target or rate must not stick in the blade for good.
    if (std::isfinite(slope)) v->blade_slope = slope;
}

int vehicle_dig_terrain(Vehicle *v, Terrain *t) {
    if (!t->heights || t->P < 2) return 0;
    // The wheels on the ground, each with less grip along its axle.
    for (dBodyID wheel : v->wheels) {
        const dReal *c = dBodyGetPosition(wheel);
        const float centre[3] = {static_cast<float>(c[0]), static_cast<float>(c[1]),
                                 static_cast<float>(c[2])};
        dVector3 axle;
        dBodyVectorToWorld(wheel, -1, 0, 0, axle);
        const float dir[3] = {static_cast<float>(axle[0]), static_cast<float>(axle[1]),
                              static_cast<float>(axle[2])};
        collide_sphere_ground_dir(t, centre, kVehicleWheelContactRadius, 1.0f, 0.25f, dir, wheel);
    }

    // The blade: a bar across the hull's heading, ahead of the hull.
    dVector3 fw, back;
    dBodyVectorToWorld(v->hull, 0, 0, -1, fw);
    dBodyGetRelPointPos(v->hull, 0, 0, -kVehicleBladeSetBack, back);
    const float flen = static_cast<float>(std::hypot(fw[0], fw[2]));
    // Nose straight up or down: the heading has no direction on the ground.
    if (!(flen >= 1e-6f) || !std::isfinite(flen)) return 0;
    const V3 f = {static_cast<float>(fw[0]) / flen, 0.0f, static_cast<float>(fw[2]) / flen};
    const float slope = v->blade_slope;
    // Makes the arm's direction a unit vector, so the blade stays at the same reach at any slope.
    // Slope 0.75 gives k = 0.8: the bar lies 0.8 of the reach ahead and 0.6 of it up.
    const float k = 1.0f / std::sqrt(1.0f + slope * slope);
    const V3 centre = V3{static_cast<float>(back[0]), static_cast<float>(back[1]),
                         static_cast<float>(back[2])} +
                      V3{f.x, slope, f.z} * (kVehicleBladeReach * k);
    // Level and at right angles to the heading. The same k narrows the bar as it tilts, to 0.8 of
    // its width in that example.
    const V3 half = V3{f.z, 0.0f, -f.x} * (kVehicleBladeWidth / 2 * k);
    const V3 A = centre + half, B = centre - half;
    if (!finite(A) || !finite(B)) return 0;

    const int P = t->P;
    const float s = t->spacing, r = t->tile_size;
    // Clamped in floating point first: a hull far off the map gives no
    // index out of int's range, and only grid vertices are visited.
    auto index = [&](float g) {
        return static_cast<int>(std::clamp(g, 0.0f, static_cast<float>(P - 1)));
    };
    // The bar's bounds grown by r on each side, since a cut reaches that far from it.
    const int x0 = index(std::floor((std::min(A.x, B.x) - r) / s));
    const int x1 = index(std::ceil((std::max(A.x, B.x) + r) / s));
    const int z0 = index(std::floor((std::min(A.z, B.z) - r) / s));
    const int z1 = index(std::ceil((std::max(A.z, B.z) + r) / s));
    const V3 ab = B - A;
    const float ab2 = dot(ab, ab);
    const int mode = v->blade_mode;
    Box box;
    int written = 0;
    for (int iz = z0; iz <= z1; ++iz) {
        for (int ix = x0; ix <= x1; ++ix) {
            const float h = h_at(t, ix, iz);
            const V3 p = {static_cast<float>(ix) * s, h - r, static_cast<float>(iz) * s};
            // How far along the bar its nearest point K lies, held to the ends. The bar is level,
            // so the height of p does not affect it.
            const float u = ab2 > 0 ? std::clamp(dot(p - A, ab) / ab2, 0.0f, 1.0f) : 0.0f;
            const V3 K = A + ab * u;
            const float d2 = (K.x - p.x) * (K.x - p.x) + (K.z - p.z) * (K.z - p.z);
            if (mode == kBladeFill) {
                const float a = K.y - h;
                // Within half a foot of the bar, and only upward; the negated test also skips a
                // height that is not a number.
                if (d2 > 0.25f || !(a >= 0.0f)) continue;
                const V3 dk = K - p;
                const float dir[3] = {dk.x, dk.y, dk.z};
                // Raises the vertex to the bar's height, except that dirt too steep to stay moves
                // on in the bar's direction.
                const int n = slide(t, ix, iz, dir, a, 0, &box);
                if (!n) continue;
                written += n;
                vehicle_paint_tile(t, ix / 2, iz / 2, 0);
            } else if (mode == kBladeSmooth) {
                if (d2 > 0.25f) continue;
                // The mean over 21 x 21 vertices centred on this one, 441 in all; near the border
                // the edge heights count more than once.
                float sum = 0.0f;
                for (int b = -10; b <= 10; ++b)
                    for (int a = -10; a <= 10; ++a) sum += h_at(t, ix + a, iz + b);
                written += put(t, ix, iz, sum / 441.0f, &box);
            } else if (mode == kBladeCutPush || mode == kBladeCut) {
                const float e = r * r - d2;
                if (!(e > 0.0f)) continue;
                // Carves a round trough of radius r whose lowest line is at the bar's height. With
                // r = 2, ground at 5 and the bar at 4, a vertex right under it has p.y = 3 and
                // depth 2 - 1 = 1, so it ends at 4.
                const float depth = std::sqrt(e) - (K.y - p.y);
                if (!(depth > 0.0f)) continue;
                if (!put(t, ix, iz, h - depth, &box)) continue;
                ++written;
                vehicle_paint_tile(t, ix / 2, iz / 2, 0);
                if (mode == kBladeCutPush) {
                    // Points away from the bar, so the dirt just cut piles up beside the trough
                    // and not in it.
                    const V3 dp = p - K;
                    const float dir[3] = {dp.x, dp.y, dp.z};
                    written += slide(t, ix, iz, dir, depth, 1, &box);
                }
            }
        }
    }
    // Nothing was written, so neither the lighting nor the change count needs touching.
    if (box.empty()) return 0;
    // The relit area becomes the visited rectangle plus any vertices that sliding dirt reached
    // beyond it.
    box.add(x0, z0);
    box.add(x1, z1);
    relight(t, box);
    t->change_count += 1;
    return written;
}

void vehicle_slide_dirt(Terrain *t, int ix, int iz, const float direction[3], float amount,
                        int first) {
    Box box;
    slide(t, ix, iz, direction, amount, first, &box);
    relight(t, box);
}

void vehicle_paint_tile(Terrain *t, int tx, int tz, int kind) {
    const int T = terrain_tiles_per_side(t);
    if (!t->tile_map || tx < 0 || tz < 0 || tx >= T || tz >= T || t->locked) return;
    // Kind 0 is accepted even when the terrain lists no kinds, so digging can still paint its
    // tiles.
    if (kind < 0 || kind >= std::max(t->kind_count, 1)) return;
    uint8_t &cell = t->tile_map[tx + static_cast<size_t>(tz) * T];
    if (cell == kind) return;
    cell = static_cast<uint8_t>(kind);
    t->modified = 1;
    // Offset in x and z, then the mask handed on. Diagonal neighbours carry one bit, and a side
    // neighbour carries the bits of the two diagonals next to it: 3 is 1 and 2 together.
    static constexpr int kNeighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                              {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    for (const auto &nb : kNeighbours) vehicle_tile_fix(t, tx + nb[0], tz + nb[1], kind, nb[2]);
    // The ground textures under the tile and its neighbours show the change.
    const float g0x = static_cast<float>(2 * (tx - 1)), g0z = static_cast<float>(2 * (tz - 1));
    // Three tiles of 2 units each way: for tx = 5 it runs from 8 to 14, which covers tiles 4 to 6.
    terrain_ground_flag_rect(t, g0x, g0z, g0x + 6.0f, g0z + 6.0f);
}

// Neighbours off the map are ignored, so painting a border tile needs no special case. The kind is
// checked before it indexes the table, and bits 16 to 23 of its entry are passed on.
void vehicle_tile_fix(Terrain *t, int tx, int tz, int kind, int mask) {
    const int T = terrain_tiles_per_side(t);
    if (tx < 0 || tz < 0 || tx >= T || tz >= T) return;
    if (kind < 0 || kind >= kTileKinds) return;
    terrain_tile_fix(t, tx, tz, t->transition_code[kind] >> 16 & 0xff, mask);
}
