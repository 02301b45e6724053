// The record of one bike and its rider in a race, built on the physics world
// as seven bodies and six joints, and the interface through which every other
// subsystem reads and changes a bike.
#pragma once

#include "bike/autopilot/robot_line.h"
#include "bike/bike_info.h"
#include "bike/contact.h"
#include "bike/shape.h"
#include "core/grow_array.h"

#include <ode/ode.h>

#include <cstdint>

struct Model; // a loaded ".qd" mesh, owned by the model cache
struct Terrain;

constexpr int kBikeBodyCount = 7;
constexpr int kBikeJointCount = 6;

// Body order; every loop over the bodies uses it.
enum BikeBody : int {
    kBodyFrame = 0,
    kBodyFrontWheel,
    kBodyRearWheel,
    kBodyForkUpper,
    kBodyForkLower,
    kBodySwingarm,
    kBodyRider,
};

// Joint order, also the order of the feedback records.
enum BikeJoint : int {
    kJointFrontAxle = 0, // hinge: lower fork, front wheel
    kJointRearAxle,      // hinge: swingarm, rear wheel
    kJointSteering,      // hinge: upper fork, frame
    kJointFork,          // slider: upper fork, lower fork
    kJointSwingarm,      // hinge: swingarm, frame
    kJointRider,         // hinge-2: rider, frame
};

// Option bits of option_flags.
enum BikeOption : uint8_t {
    kOptAirborneSteering = 0x01, // keep direct steering with the front wheel up or slow
    kOptStopWheelies = 0x02,
    kOptStopStoppies = 0x04,
    kOptFrontAntilock = 0x08,
    kOptRearAntilock = 0x10,
    kOptAutoShift = 0x20,
    kOptDabWhenStopped = 0x40,
    kOptArcadePhysics = 0x80,
};
constexpr uint8_t kBikeDefaultOptions = 0x0d;

// The loaded part graphics and per-bike shape copies. Models are handles of
// the model cache, textures and maps GL texture names (0 = none).
struct BikeAssets {
    Model *frame_model;
    Shape *frame_shape;
    uint32_t bike_texture, bike_normal_map, bike_specular_map;
    Model *fork_upper_model;
    Shape *fork_upper_shape;
    Model *fork_lower_model;
    Shape *fork_lower_shape;
    Model *swingarm_model;
    Shape *swingarm_shape;
    Model *front_wheel_model;
    Shape *front_wheel_shape;
    Model *rear_wheel_model;
    Shape *rear_wheel_shape;
    uint32_t wheels_texture, wheels_normal_map, wheels_specular_map;
    Model *head_model;
    Model *rider_body_model;
    Model *rider_body_fp_model;
    Shape *rider_shape;
    uint32_t head_texture, head_normal_map, head_specular_map;
    uint32_t rider_body_texture, rider_body_normal_map, rider_body_specular_map;
    Model *side_plates_model;
    Model *front_plate_model;
    Model *rider_plate_model;
};

// The riding-assist settings and per-bike words.
struct BikeAssist {
    int32_t section_line_ids[4]; // serial of the robot line picked for section s at s mod 4
    float total_mass;            // sum of the seven body masses, set at creation
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle; // rad
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;    // 0..1
    float slow_damping_speed; // ft/s
    float slow_damping_factor;
    float land_damping_falloff;
    float land_damping_factor;
    float auto_clutch_rpm;
    float front_brake_torque;
    float rear_brake_torque;
    float max_dab_speed; // ft/s
    BikeAssets parts;
    uint32_t plate_texture;
    char plate_text[8]; // up to 7 characters
    int32_t slot;
    int32_t last_bike_hit_tick; // -1 after a reset
    int32_t stuck;
    float land_damping_level; // 1 after a reset
    int32_t crash_timer;      // ticks left of a crash; 0 = riding
};

struct BikeState {
    BikeInfo info; // copy of the model
    dBodyID bodies[kBikeBodyCount];
    dJointID joints[kBikeJointCount];
    dJointFeedback feedback[kBikeJointCount];
    WheelContact front, rear;
    // Control inputs.
    float throttle;    // 0..1
    float clutch;      // 0..1, 1 = engaged
    float front_brake; // 0..1
    float rear_brake;  // 0..1
    float steer;       // -1..1
    float sit_dab;     // 0..1
    float dab;         // dab amount 0..1, set by the step
    float back_up;     // 0..1
    float lean;        // -1..1, negative leans forward
    int32_t gear;      // 0..5 = gears 1..6
    int32_t last_shift;
    // Engine.
    float wheel_phase;  // engine-side angle of the rear wheel, [-pi, pi]
    float engine_speed; // rad/s
    float engine_inertia;
    float final_drive; // rear sprocket teeth over countershaft teeth
    // Suspension and rider mounting setup.
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
    // Lap progress.
    int32_t progress;
    GrowArray<int32_t> crossing_ticks;
    // Robot rider state.
    GrowArray<RobotLineSample> path_samples[2];
    int32_t path_spoiled;
    GrowArray<RobotLineSample> own_line;
    int32_t next_pick_section;
    int32_t cursor;
    int32_t last_advance_tick;
    int32_t recovery;
    int32_t rideback_still; // ticks standing still while riding back
    int32_t push_until;     // tick a standing robot is pushed until
    // The last tick the bike touched a track object, and that object's
    // place (x, z).
    int32_t object_touch_tick;
    float object_touch_at[2];
    // The bike this one has touched without a break since tangle_since
    // (-1 none), and the last tick of that touch.
    int32_t tangle_slot, tangle_since, tangle_last;
    int32_t personality; // row of the personality table, 0 = not a robot
    float gate_timer;
    float smoothed_throttle;
    int32_t friction_limit_tick;
    BikeAssist assist;
    // Crash state.
    float limb_points[2][2][3]; // left, right: position then velocity
    float rider_velocity_ring[4][3];
    int32_t finished;
    float recovery_ramp; // 1000 after a reset
    float stored_positions[kBikeBodyCount][3];
    float saved_velocities[2][kBikeBodyCount][3]; // linear, then angular
    uint8_t option_flags;
};

// Creates a bike of the named model (fallback as bike_info_lookup) in the
// physics world for race slot; plate text is cut to 7 characters; the texture
// names may be null (model defaults; a texture that does not load falls back
// to the model's default too). Never fails: allocation failure ends the
// program. physics_init must have run.
BikeState *bike_create(const char *model_name, int slot, const char *plate_text,
                       const char *rider_body_texture, const char *head_texture,
                       const char *bike_texture, const char *wheels_texture);
// Destroys the bodies, then the joints, frees the arrays, shape copies and the
// record. Models and textures stay in their caches. Null does nothing.
void bike_free(BikeState *bike);

// Setup and assists to their defaults; engine_inertia is untouched.
void bike_set_defaults(BikeState *bike);
// The frame and rider masses as built: a third of the rider's mass on his
// own body, the rest with the frame.
void bike_set_stock_masses(BikeState *bike);
// Every body back to the start pose at rest, the race state cleared and the
// rider hinge attached again.
void bike_reset(BikeState *bike);
// The rider in his seat with the frame's rotation, the rider hinge attached.
void bike_seat_rider(BikeState *bike);
void bike_translate(BikeState *bike, float dx, float dy, float dz);
// Every body's rotation SET to the rotation by angle about the axis and its
// position turned about the world origin. For a freshly reset bike.
void bike_rotate_layout(BikeState *bike, float ax, float ay, float az, float angle);
void bike_disable(BikeState *bike);
void bike_enable(BikeState *bike);
void bike_save_velocities(BikeState *bike);
void bike_restore_velocities(BikeState *bike);
// Places every body at its stored position moved along the frame's velocity
// for n ticks, lifted when the rear rim would sink into the ground.
void bike_extrapolate(BikeState *bike, const Terrain *terrain, int n);
// The frame takes frame_mass + (1 - x) rider_mass, the rider body x
// rider_mass; x is clamped so that neither mass reaches 0 (NaN gives 1/3).
// total_mass is not recomputed. Returns the x used.
float bike_set_mass_distribution(BikeState *bike, float x);

// Two steps of the per-tick bike step, for the next world step: the rider's
// mounting springs (soft contacts between rider and frame, the rider hinge's
// suspension) and the fork and shock motors.
void bike_step_rider_springs(BikeState *bike);
void bike_step_suspension(BikeState *bike);

// Getters.
float bike_get_clutch(const BikeState *bike);
float bike_get_throttle(const BikeState *bike);
int bike_get_gear(const BikeState *bike);
dBodyID bike_get_frame_body(const BikeState *bike);
dBodyID bike_get_rider_body(const BikeState *bike);
const char *bike_get_model_name(const BikeState *bike);
const char *bike_get_plate_text(const BikeState *bike);
int bike_is_two_stroke(const BikeState *bike);
float bike_get_rpm(const BikeState *bike);
// The file names of the loaded textures as the texture cache knows them; null
// when that texture did not load.
const char *bike_get_rider_body_texture_name(const BikeState *bike);
const char *bike_get_rider_head_texture_name(const BikeState *bike);
const char *bike_get_bike_texture_name(const BikeState *bike);
const char *bike_get_wheels_texture_name(const BikeState *bike);
int bike_get_airborne_steering(const BikeState *bike);
int bike_get_stop_wheelies(const BikeState *bike); // bits 1-2 as 0..3
int bike_get_front_brake_antilock(const BikeState *bike);
int bike_get_rear_brake_antilock(const BikeState *bike);
int bike_get_auto_shift(const BikeState *bike);
int bike_get_dab_when_stopped(const BikeState *bike);
int bike_get_arcade_physics(const BikeState *bike);
float bike_get_direct_steering(const BikeState *bike);
float bike_get_slow_damping_speed(const BikeState *bike);
float bike_get_slow_damping_factor(const BikeState *bike);
float bike_get_leveling(const BikeState *bike);
float bike_get_max_steering_force(const BikeState *bike);
float bike_get_roll_damping(const BikeState *bike);
float bike_get_roll_limit_angle(const BikeState *bike);
float bike_get_roll_limit_factor(const BikeState *bike);
float bike_get_steering_damping(const BikeState *bike);
float bike_get_steering_strength(const BikeState *bike);
float bike_get_max_rpm(const BikeState *bike);
// Forward speed of the frame in mph.
float bike_get_speed_mph(const BikeState *bike);

// Setters: the value is clamped into its range (NaN gives the range's low
// end) and the stored value returned.
float bike_set_throttle(BikeState *bike, float x);                // 0..1, 0 while crashed
float bike_set_clutch(BikeState *bike, float x);                  // 0..1
float bike_set_front_brake(BikeState *bike, float x);             // 0..1
float bike_set_rear_brake(BikeState *bike, float x);              // 0..1
float bike_set_steer(BikeState *bike, float x);                   // -1..1, also while crashed
float bike_set_sit_dab(BikeState *bike, float x);                 // 0..1, 0 while crashed
float bike_set_back_up(BikeState *bike, float x);                 // 0..1, 0 while crashed
float bike_set_lean(BikeState *bike, float x);                    // -1..1, 0 while crashed
float bike_set_leveling(BikeState *bike, float x);                // 0..200
float bike_set_roll_damping(BikeState *bike, float x);            // 0..200
float bike_set_roll_limit_angle(BikeState *bike, float x);        // 0..pi
float bike_set_roll_limit_factor(BikeState *bike, float x);       // 0..64
float bike_set_steering_damping(BikeState *bike, float x);        // 0..100
float bike_set_steering_strength(BikeState *bike, float x);       // 0..200
float bike_set_max_steering_force(BikeState *bike, float x);      // 0..1000
float bike_set_direct_steering(BikeState *bike, float x);         // 0..1
float bike_set_slow_damping_speed(BikeState *bike, float x);      // 0..100
float bike_set_slow_damping_factor(BikeState *bike, float x);     // 1..10
float bike_set_landing_damping_falloff(BikeState *bike, float x); // 0..1
float bike_set_landing_damping_factor(BikeState *bike, float x);  // 1..3
float bike_set_auto_clutch_rpm(BikeState *bike, float x);         // 0..5000
float bike_set_front_brake_torque(BikeState *bike, float x);      // 0..500
float bike_set_rear_brake_torque(BikeState *bike, float x);       // 0..500
float bike_set_max_dab_speed(BikeState *bike, float x);           // 16..30 ft/s
// Option bits; each returns the stored bits.
int bike_set_stop_wheelies(BikeState *bike, int value); // bits 1-2 = value & 3
int bike_set_front_brake_antilock(BikeState *bike, int value);
int bike_set_rear_brake_antilock(BikeState *bike, int value);
int bike_set_auto_shift(BikeState *bike, int value);
int bike_set_dab_when_stopped(BikeState *bike, int value);
int bike_set_airborne_steering(BikeState *bike, int value);
int bike_set_arcade_physics(BikeState *bike, int value); // value 0 or 1
// final_drive from the stock sprockets plus offsets, each at least 3 teeth.
float bike_set_gearing(BikeState *bike, float countershaft_offset, float rear_offset);
// Compression and rebound 0..2 times the model's base; spring, preload and
// oil level 0..1 across the model's range.
void bike_set_fork(BikeState *bike, float compression, float rebound, float spring, float preload,
                   float oil);
void bike_set_shock(BikeState *bike, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(BikeState *bike, float y, float z);
void bike_set_rider_damping(BikeState *bike, float y, float z);
// Robot personality by name (rows 1..4); an unknown name logs and gives row 1.
int bike_set_personality(BikeState *bike, const char *name);
// Manual shift, input -1, 0 or +1: once per press, never into a missing gear.
int bike_shift_gear(BikeState *bike, int input);
// Gear clamped to 0..5, then down past missing gears.
int bike_set_gear(BikeState *bike, int gear);

// Part graphics names. Both return a new string (free with std::free) or null.
// The model path with the texture's variant (its text from the first to the
// second hyphen after the last '/') before the extension.
char *bike_variant_path(const char *path, const char *texture, const char *extension);
// The part model for a chosen texture name: the plain path without a
// texture or variant, else the variant path (".qd"), else (a texture in a
// folder) the variant's file name in the texture's folder. Missing models are
// reported when warn is set ("Warning: Can't load ..."). Null when none loads.
Model *bike_load_variant_model(const char *path, const char *texture, int warn);
// path with a trailing suffix replaced; null when path does not end with it.
char *bike_path_replace_suffix(const char *path, const char *suffix, const char *replacement);

// The normal (or specular) map of a chosen texture: the texture name with its
// extension replaced by "_norm.seq", "_norm.png", "_norm.ppm" (or "_spec..."),
// then the stem likewise; the first that loads, 0 when none.
uint32_t bike_load_normal_map(const char *texture, const char *stem);
uint32_t bike_load_specular_map(const char *texture, const char *stem);
// The map stem of a textured group: the default texture name with the chosen
// texture's variant and the extension ".foo", or the default name itself when
// there is no variant. Free with std::free.
char *bike_map_stem(const char *default_texture, const char *chosen_texture);

// The wheel mass: a hub sphere and 16 tube spheres around the ring.
void wheel_set_mass(dMass *mass, float hub_mass, float hub_radius, float tyre_mass,
                    float ring_radius, float tube_radius);
