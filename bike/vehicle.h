// The earth-mover: a skid-steer hull on eight motor-driven wheels with a
// blade that cuts, pushes, fills or smooths the terrain's height field and
// paints the tiles it works as dirt. It lives in the bike physics world;
// nothing in the game creates one, so a program that wants it drives it
// itself: vehicle_drive and the blade setters, then per physics tick
// vehicle_update_blade and vehicle_dig_terrain before physics_step.
#pragma once

#include <ode/ode.h>

struct Terrain;

constexpr int kVehicleWheels = 8;
constexpr float kVehicleWidth = 10.0f;      // feet between the left and right wheels
constexpr float kVehicleLength = 10.0f;     // feet from the front to the back wheels
constexpr float kVehicleHullHeight = 2.0f;  // the hull's centre above the origin
constexpr float kVehicleBladeWidth = 12.0f;
constexpr float kVehicleBladeReach = 7.0f;  // blade centre ahead of the set-back point
constexpr float kVehicleBladeSetBack = 2.0f;
constexpr float kVehicleHullMass = 7.8125f;
constexpr float kVehicleWheelMass = 1.25f;
constexpr float kVehicleWheelRadius = 1.5f;  // of the solid sphere that gives a wheel its inertia
constexpr float kVehicleWheelContactRadius = 1.0f;
constexpr float kVehicleMotorForce = 10000.0f;

enum VehicleBladeMode : int {
    kBladeCutPush = 0, // cut down to the blade and push the dirt on
    kBladeCut = 1,     // cut down to the blade; the dirt is gone
    kBladeFill = 2,    // fill up to the blade
    kBladeSmooth = 3,  // average the ground under the blade
};

struct Vehicle {
    // Even indices left wheels (x = -5), odd right (x = +5); pairs 0-1 .. 6-7
    // from front (z = -5) to back (z = +5).
    dBodyID wheels[kVehicleWheels];
    dBodyID hull;
    dJointID hinges[kVehicleWheels]; // hull to wheel, axis x
    float turn;         // differential wheel speed (rad/s)
    float blade_slope;  // -1..1
    float blade_target; // the slope the blade moves toward
    float blade_rate;   // slope units per second of manual blade motion
    int blade_mode;     // VehicleBladeMode
};

// A vehicle at rest at the origin in the physics world (physics_init must
// have run): 9 bodies, 8 hinges with their motors at speed 0. Null when
// memory runs out or there is no world.
Vehicle *vehicle_create();
// Destroys the bodies and hinges and frees the record; null does nothing.
void vehicle_free(Vehicle *vehicle);
// Back to the creation pose with zero velocities; blade slope and target
// 0.5, turn, blade rate and mode 0.
void vehicle_reset(Vehicle *vehicle);
// Moves all 9 bodies by (dx, dy, dz) feet.
void vehicle_translate(Vehicle *vehicle, float dx, float dy, float dz);
// Every wheel motor to speed - turn (left) or speed + turn (right) rad/s.
void vehicle_drive(Vehicle *vehicle, float speed);
void vehicle_set_turn(Vehicle *vehicle, float turn);
void vehicle_set_blade_target(Vehicle *vehicle, float target);
void vehicle_set_blade_rate(Vehicle *vehicle, float rate);
void vehicle_set_blade_mode(Vehicle *vehicle, int mode);
dBodyID vehicle_get_hull_body(const Vehicle *vehicle);

// One physics tick of blade motion: the slope follows the target at a rate
// set by the hull's speed, then moves by blade_rate and stays in -1..1.
void vehicle_update_blade(Vehicle *vehicle);

// One physics tick of ground work: the wheels' ground contacts (for the next
// world step), then the blade's work on the heights in its mode, the tiles
// it works painted with kind 0, the shading relit over the worked box and
// change_count + 1. Heights and tiles stay as they are while the terrain is
// locked, and only vertices of the grid are written. A hull with its nose
// straight up or down has no blade direction: the blade does nothing. The
// number of vertices written.
int vehicle_dig_terrain(Vehicle *vehicle, Terrain *terrain);

// Pushes amount feet of dirt from vertex (ix, iz) downhill toward the
// direction's signs (x and z): each vertex on the way keeps what lifts it
// half a spacing above its lower neighbour, the rest lands where the slope
// no longer carries it. With first != 0 the start vertex keeps nothing.
// The walk stays on the grid and ends within 4 P steps; the dirt moved is
// the amount given. A non-finite amount does nothing.
void vehicle_slide_dirt(Terrain *terrain, int ix, int iz, const float direction[3], float amount,
                        int first);

// Sets tile (tx, tz) to kind and re-chooses its eight neighbours so their
// touching corners take kind's material (terrain_tile_fix). Nothing outside
// the map, while locked, or when the tile holds kind already.
void vehicle_paint_tile(Terrain *terrain, int tx, int tz, int kind);
// terrain_tile_fix with the material of kind (its base kind).
void vehicle_tile_fix(Terrain *terrain, int tx, int tz, int kind, int mask);
