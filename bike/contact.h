// Contact geometry: the program finds every contact itself and hands it to
// the physics engine as a contact joint of the one contact group (or applies
// a direct spring-damper force). A wheel is a torus, every other collision
// body a set of spheres, the ground two triangles per height-grid cell.
// Geometry runs in single precision; lengths in feet.
#pragma once

#include <ode/ode.h>

struct Terrain;

// The contact record of one wheel. body, axle, ring_radius and tube_radius are
// set when the bike is built; the rest is written every tick.
struct WheelContact {
    dBodyID body;
    float axle[3];     // axle direction in the wheel body's own frame
    float ring_radius; // R: radius of the circle through the tube centres
    float tube_radius; // r: radius of the tube's cross-section
    float point[3];    // world contact point
    float point_velocity[3];
    float normal[3];         // unit, from the ground into the wheel
    float depth;             // > 0 touching; 0 when this tick found no contact
    dJointFeedback feedback; // registered with this tick's contact joint
};

// One collision sphere of a Shape.
struct ShapeSphere {
    float centre[3];
    float radius;
    float friction; // contact mu
    float spring;   // kp
    float damping;  // kd
};

// A ground triangle: three corners in the order the grid cell gives them.
using Triangle = float[3][3];

// Contact mode bits: dContactApprox1_1 | dContactApprox1_2 | soft ERP | soft CFM.
constexpr int kContactModeBase = 0x3018;

// Soft ERP and CFM of a spring kp and damper kd for the tick of 1/128 s.
float contact_soft_erp(float kp, float kd);
float contact_soft_cfm(float kp, float kd);
// Spring and damper of a wheel's ground contact at tyre deflection k (0..1):
// kp = 1000 + 24000 k^3, kd = 200 + 2300 k^3.
void wheel_contact_spring(float k, float *kp, float *kd);

// A tile kind's friction at squared contact-point speed v2, and its rolling
// resistance pair (a at no tyre deflection, b at full) at speed u: the curve
// is walked in key order up to a key of 0, and interpolated between points
// (in squared speed for friction, in speed for rolling resistance).
float tile_friction_at(const Terrain *terrain, int kind, float v2);
void tile_roll_resistance_at(const Terrain *terrain, int kind, float u, float *a, float *b);

// Triangle t (0 or 1) of grid cell (i, j); outside the grid the ground
// continues at the border heights.
void terrain_cell_triangle(const Terrain *terrain, int i, int j, int t, Triangle out);

// Closest point of the ring (radius R around centre, in the plane normal to
// axis) to point. Never NaN for a finite input: a point on the axis takes a
// fixed direction.
void collide_ring_closest_point(float out[3], const float centre[3], const float axis[3], float R,
                                const float point[3]);
// Intersection of a line with a plane: 1 and the point, or 0 when parallel
// (out = the line point).
int collide_line_plane(float out[3], const float line_point[3], const float line_dir[3],
                       const float plane_point[3], const float plane_normal[3]);
// Replaces point by its closest ring point minus amount x vector.
void collide_ring_point_offset(float point[3], const float vector[3], const float centre[3],
                               const float axis[3], float R, float amount);

// Torus (centre, axis, ring R, tube r) against one triangle: the depth (> 0
// touching) with the contact point and an unnormalised normal.
float collide_torus_triangle(float point[3], float normal[3], const float centre[3],
                             const float axis[3], float R, float r, const Triangle tri);
// The ring circle against the triangle's edges and vertices: the distance,
// with the nearest point and a normal.
float collide_torus_triangle_edges(float point[3], float normal[3], const float centre[3],
                                   const float axis[3], float R, float r, const Triangle tri,
                                   const float tri_normal[3]);
// Sphere against one triangle: the depth with point and unit normal.
float collide_sphere_triangle(float point[3], float normal[3], const float centre[3], float r,
                              const Triangle tri);

// The wheel's torus against the ground: 1 with the deepest point, unit normal
// and depth, 0 when not touching (outputs untouched).
// Ground probes skip the cells lying wholly below a sphere's or tyre's
// reach (on, the default); the same contacts either way. For tests.
void contact_skip_low_cells(int on);

int wheel_terrain_probe(const Terrain *terrain, const WheelContact *wheel, float point[3],
                        float normal[3], float *depth);
// The wheel's ground contact of this tick: fills the WheelContact, makes the
// contact joint with the tile's friction x grip and applies rolling
// resistance. 1 touching, 0 not (only depth is reset).
int wheel_ground_contact(const Terrain *terrain, WheelContact *wheel, float grip);

// A sphere against the ground: 1 with the deepest point, unit normal and
// depth, 0 otherwise (outputs untouched).
int collide_sphere_terrain_probe(const Terrain *terrain, const float centre[3], float radius,
                                 float point[3], float normal[3], float *depth);
// With a body, a touching sphere adds a ground contact joint (kp 2500, kd 250);
// without one it only reports.
int collide_sphere_ground(const Terrain *terrain, const float centre[3], float radius, float mu,
                          dBodyID body);
// As collide_sphere_ground with a second friction mu2 along direction.
int collide_sphere_ground_dir(const Terrain *terrain, const float centre[3], float radius, float mu,
                              float mu2, const float direction[3], dBodyID body);
// Two spheres: 1 when they overlap. Either body may be null (static). direct
// applies a spring-damper force pair instead of a contact joint. contact, when
// given, receives point, point velocity, normal (a toward b), depth and a
// cleared feedback.
int collide_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int direct, WheelContact *contact);

// A wheel without a contact this tick (depth 0) takes best when best touches.
void contact_wheel_take(WheelContact *wheel, const WheelContact &best);

// ---- Deferred contacts --------------------------------------------------------------
// While a sink is set on a thread, that thread's contact code changes nothing
// outside the bike it tests: its contact joints, forces, sphere hits, wheel
// contacts taken from other bodies and statue hits go into the sink in the
// order it makes them, and shapes are placed in the thread's own buffers so
// several threads can test one shape. Replaying the sinks on the race thread
// in the order the tests run one after another makes the same joints in the
// same order and adds the same forces in the same order.

// A sphere hit whose joint-or-force choice is left to the replay.
constexpr int kContactDirectLater = -1;

struct ContactOp {
    enum Kind : int { kJoint, kForce, kSphere, kWheel, kStatueHit } kind;
    int direct;   // kSphere: 0 joint, 1 forces, kContactDirectLater
    int mode;     // kJoint
    int has_fdir; // kJoint
    dBodyID b1, b2;
    float mu, mu2, kp, kd, depth;
    float point[3], normal[3], fdir[3];
    float vector[3]; // kForce: the force; kWheel: the point velocity
    void *target; // kJoint: dJointFeedback or null; kWheel: the WheelContact
    int index;    // kStatueHit: the statue
};

// A cache line each, so threads filling neighbouring sinks do not share one.
struct alignas(64) ContactSink {
    ContactOp *ops = nullptr;
    int count = 0, capacity = 0;
};

// Sets this thread's sink (null: straight to the physics engine, the default).
void contact_sink_set(ContactSink *sink);
ContactSink *contact_sink_current();
void contact_sink_clear(ContactSink *sink);
void contact_sink_free(ContactSink *sink);
// Appends an op (the storage grows as needed).
void contact_sink_push(ContactSink *sink, const ContactOp &op);
// Makes the sink's joints, forces and hits in order; a sphere hit left to the
// replay takes direct. Statue hits get tick as their last hit tick.
void contact_sink_replay(const ContactSink &sink, int direct, int tick);
