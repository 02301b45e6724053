// The per-tick step of one bike and its parts: crash detection and the
// crashed rider, riding assists and steering, engine, clutch, gearbox and
// brakes, and the rider's feet and crashed limbs. Everything a step adds
// (forces, torques, joint motor settings, contact joints and angular motors
// in the contact group) acts in the next world step. Units: feet, slugs,
// seconds, radians; the tick is 1/128 s.
#pragma once

#include "bike/bike.h"

#include <vector>

constexpr float kBikeTick = 1.0f / 128.0f;
// Crash timer at a crash; it runs down only while the rider is nearly still.
constexpr int kBikeCrashTicks = 512;

// ---- What the step asks of the race --------------------------------------

// The bike step reads the race clock's tick (automatic shifting, the velocity
// ring, the back-up pulse, the joint reaction from tick 2 on), the timing
// gates and the finish test of lap progress.

// Back to tick 0: for tests.
void bike_step_reset_for_tests();

// ---- Bike step ------------------------------------------------------------

// The whole step of one bike. With active = 0 (remote and replayed riders)
// only the accumulated force and torque of the seven bodies are cleared.
void bike_step(BikeState *bike, int active);

// 1 when the step about to run may read or change more than the bike itself
// and the joints it makes: a crashed rider (his tethers and contacts with
// his bike, his seating again) or a stopped rider lying over past the first
// gate, whom the dab may turn round (the finish and the racing lines are
// read). Other steps may run on any thread beside each other and beside the
// race's own work, with their joints logged.
int bike_step_reads_race(const BikeState *bike);

// ---- Joints made in order -------------------------------------------------
// The joints a step makes (rider springs, frame motors, tethers) join the
// bodies' joint lists, whose order the world step follows. While a log is
// set on a thread, they go into it instead, and replaying the logs on the
// race thread in slot order makes the same joints in the same order.
struct BikeJointOp {
    enum Kind : int { kContact, kFrameMotor } kind;
    dBodyID b1, b2;
    dContact contact; // kContact
    dReal axis[3];    // kFrameMotor: a world axis, velocity and most force
    dReal velocity, fmax;
};
struct alignas(64) BikeJointLog {
    std::vector<BikeJointOp> ops;
};
// Sets this thread's log (null: the joints are made at once, the default).
void bike_joint_log_set(BikeJointLog *log);
// Makes the log's joints in order and empties it.
void bike_joint_log_replay(BikeJointLog &log);
// A contact joint in the contact group between a and b (either may be null).
void bike_make_contact_joint(dBodyID a, dBodyID b, const dContact &c);
// An angular motor in the contact group on the body alone about a world axis.
void bike_make_frame_motor(dBodyID body, const dReal axis[3], dReal velocity, dReal fmax);

// Crash detection while riding: the rider's speed against the bike at his
// seat above 31 ft/s, or his acceleration over four ticks above 1376 ft/s^2
// (gravity taken off). Either crashes him unless the recovery ramp is above
// 1000. Returns 1 when a crash started.
int bike_check_ejection(BikeState *bike);
// The start of a crash wherever it begins: the rider hinge detached, the limb
// points at the feet with the rider body's velocity there, timer 512.
void bike_crash_start(BikeState *bike);

// A soft pull (a contact joint in the contact group) between a point of body
// a and a point of body b (both in body coordinates) once they are more than
// slack r apart. Either body may be null (the static world).
void bike_tether_points(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float r);
// Roll of the body: 0 upright, negative leaning to its own +x side (the
// rider's right), positive to the left. Finite for any orientation: a body
// pointing straight up or down takes its heading from its up axis.
float bike_lean_angle(dBodyID body);
// A horizontal force at the body's centre pulling its velocity toward target,
// at most strength, none within 0.25 ft/s.
void bike_force_toward_velocity(dBodyID body, float strength, const float target[3]);
// Cancels on the frame the forces and torques the six joints passed between
// the bike's bodies in the last world step (from tick 2 on, while riding).
void bike_apply_joint_reaction(BikeState *bike);

// ---- Engine, gearbox, clutch and brakes -----------------------------------

// Overall ratio of a gear: gear ratio x primary x final drive; 0 for a
// missing gear or an index outside 0..5.
float bike_overall_ratio(const BikeState *bike, int gear);
// Engine torque at the current engine speed and throttle, with the wheelie
// cut applied: what the engine sound and the HUD show.
float bike_get_engine_torque(const BikeState *bike);
// Automatic shifting, engine torque, the clutch spring between engine and
// rear wheel, engine speed and the two brake motors with antilock.
void bike_step_engine(BikeState *bike);

// ---- Riding assists and steering ------------------------------------------

// The lean the rider may reach at squared speed l: p = 4 for the steering
// control, 32 for the dab force.
float bike_lean_limit(const BikeState *bike, float l, int p);
// torque about the steering axis: on the front wheel, and its opposite on
// the frame.
void bike_apply_steer_torque(BikeState *bike, float torque);
// The angle of the front wheel's travel about the steering axis; 0 below
// 1 ft/s.
float bike_travel_angle(const BikeState *bike);
// Steering command toward a steering angle, -2/3..2/3.
float bike_steer_command(const BikeState *bike, float target);
// Back up, or dab when stopped: may change sit/dab and the brakes for this
// step.
void bike_step_stopped_assists(BikeState *bike);
// The arcade steering (option bit 7) or the steering-torque control.
void bike_step_steering(BikeState *bike);
// The dab force and turning round at a standstill.
void bike_step_dab(BikeState *bike);
// 1 when this step's dab may turn the bike round at a standstill: stopped,
// lying over, past the first gate (a test of the same values, wider).
int bike_dab_may_turn_round(const BikeState *bike);

// ---- Rider feet and crashed limbs -----------------------------------------

// The two foot points in world coordinates and how much each bears on the
// ground (0..1); either weight may be null.
void bike_rider_foot_points(const BikeState *bike, float left[3], float *left_weight,
                            float right[3], float *right_weight);
// The dab decays; while crashed the two limb points fall, slide and stay
// within leg's reach of the hips.
void bike_step_limbs(BikeState *bike);
// Keeps a limb point within r of the anchor; the velocity along the limb
// follows the body at the anchor.
void bike_limb_keep_within(dBodyID body, const float anchor[3], float r, float point[3],
                           float velocity[3]);
// Keeps a limb point on the positive side of a plane of the body.
void bike_limb_keep_above_plane(dBodyID body, const float plane_point[3], const float normal[3],
                                float point[3], float velocity[3]);
