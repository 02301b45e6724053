// Riding bikes without a window, for tests, benchmarks and datagen: a small
// tick loop over the game's own contact, world and bike-step functions, a
// scripted rider that feeds a bike's nine control channels tick by tick, and
// a trace of the ride with a plot of it as a PNG. Tooling, not game code.
#pragma once

#include "bike/bike.h"

#include <string>
#include <vector>

struct Terrain;

// ---- Tick loop -------------------------------------------------------------

// Writes the bike shapes (the files datagen packs) into folder, so that
// bike_create finds them through the search folders. false when one cannot
// be written.
bool ride_install_bike_shapes(const std::string &folder);

// A new bike of the model at (x, z) on the ground, facing heading (radians
// about +y; 0 faces -z, pi/2 faces -x), resting with its wheels just above
// the ground.
BikeState *ride_place_bike(const char *model, int slot, const Terrain *terrain, float x, float z,
                           float heading);

// The ground contacts of one bike: both wheels, then the frame, fork,
// swingarm and rider shapes. Nonzero when anything touched.
int ride_ground_contacts(const Terrain *terrain, BikeState *bike);
// The shapes and wheels of two bikes against each other (nothing when their
// frames are more than 16 ft apart). Nonzero when anything touched.
int ride_bike_contacts(BikeState *a, BikeState *b);

// One tick of the bikes: contacts (each pair of bikes too when bike_contacts
// is set), the world step, the contact group emptied, every bike's step, and
// the tick counter advanced. physics_init must have run.
void ride_tick(const Terrain *terrain, BikeState *const *bikes, int count, int bike_contacts);

// ---- Scripted rider --------------------------------------------------------

// The nine control channels, as the tick loop folds them from the bindings.
enum RideChannel : int {
    kChanSteer = 0, // -1..1; negative turns left at speed (steer input as the bike takes it)
    kChanThrottle,
    kChanFrontBrake,
    kChanRearBrake,
    kChanShift,  // > 0.5 up, < -0.5 down
    kChanClutch, // 1 = lever pulled (disengaged)
    kChanSitDab,
    kChanBackUp,
    kChanLean, // negative leans forward
    kChanCount,
};

// How a command steers.
enum RideSteerMode : int {
    kSteerFixed = 0, // the steer channel as given
    kSteerHeading,   // hold a heading
    kSteerPath,      // follow the rider's point list
};

// One command of a script, held for `ticks` ticks.
struct RideCommand {
    int ticks;
    float channel[kChanCount];
    int steer_mode;
    float heading; // radians, as ride_place_bike's heading (kSteerHeading)
    float speed;   // > 0: throttle and brakes hold this speed (ft/s)
};

// A command with every channel 0, fixed steering.
RideCommand ride_command(int ticks);
// A start from the gate: brakes on and feet down for wait_ticks, then the
// rider's path at the speed for ever.
std::vector<RideCommand> ride_gate_start_script(int wait_ticks, float speed);

struct ScriptedRider {
    std::vector<RideCommand> script;
    size_t index = 0;        // the command being ridden
    int ticks_in = 0;        // ticks of it done
    std::vector<float> path; // x, z pairs for kSteerPath, ridden in order
    size_t path_index = 0;
    bool closed_path = false; // the path is a loop
    int laps = 0;             // times a closed path wrapped round to its first point
    // When not empty, one speed (ft/s) per path point, held toward that point
    // in place of the command's speed.
    std::vector<float> path_speed;
    float lookahead = 30;           // ft
    float channel[kChanCount] = {}; // the channels of the last tick
    float speed_trim = 0;           // the speed hold's integral term
};

// rabbithill's loop in riding order (x, z pairs, feet), from the start
// straight heading east: the control points its ground is laid along.
std::vector<float> ride_rabbithill_route();
// A speed per route point (ft/s): slower into the turns and through the
// whoops.
std::vector<float> ride_rabbithill_speeds();
// A rider that rides rabbithill's route round and round at those speeds for
// `ticks` ticks, heading first for route point 2.
ScriptedRider ride_rabbithill_rider(int ticks);

// The packed frames (39 bytes each, one per `every` ticks) of that rider
// riding rabbithill for `ticks` ticks from the start of its route, on the
// loaded terrain: what the test race server's riders replay. Empty when no
// bike can be placed.
std::vector<uint8_t> ride_rabbithill_frames(int ticks, int every);
// true once the whole script has been ridden.
bool ride_script_done(const ScriptedRider &rider);
// Sets this tick's channels and applies them to the bike through its
// setters, as the game's controls do: clutch engagement at 1/32 per tick,
// one shift per press.
void ride_rider_tick(ScriptedRider &rider, BikeState *bike);

// Heading of the bike's frame (as ride_place_bike's heading) and its forward
// speed in ft/s.
float ride_heading(const BikeState *bike);
float ride_forward_speed(const BikeState *bike);

// ---- Trace -----------------------------------------------------------------

struct RideSample {
    int tick;
    float pos[3]; // frame body
    float speed;  // ft/s, forward
    float rpm;
    int gear;
    int crashed;
};

void ride_trace_add(std::vector<RideSample> &trace, const BikeState *bike, int tick);
// The bike back to the setup it was built with. Race start gives the local
// rider the player's settings; scripts are tuned to the bike's own.
void ride_stock_setup(BikeState *bike);
// true when every body's position, rotation and velocities are finite.
bool ride_bike_finite(const BikeState *bike);

// A plot of a trace: the path seen from above (coloured by speed, crashes in
// red) over the terrain's height, and below it speed and height over time.
// PNG bytes; empty on failure.
std::vector<uint8_t> ride_trace_plot_png(const std::vector<RideSample> &trace,
                                         const Terrain *terrain);
// The paths of many riders over the terrain's height seen from above, one
// colour per rider, crashes in red. PNG bytes; empty on failure.
std::vector<uint8_t> ride_traces_plot_png(const std::vector<std::vector<RideSample>> &traces,
                                          const Terrain *terrain);
