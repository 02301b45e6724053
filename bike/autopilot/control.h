// Robot riders at the controls: the per-tick controller (scripted start from
// the gate, line picking and joining, recovery when lost), the driving
// controller that turns the robot's own line into lean, steering, throttle,
// brakes and clutch, and the point-ahead query the dab assist asks for.
// Controllers only write a bike's control inputs and option bits (and, when
// a robot is lost for long, push it toward its line); the bike step does
// the rest. Units: feet, seconds, radians; t is the race tick / 128.
#pragma once

struct BikeState;

// The per-tick robot controller; nothing unless the bike has a personality.
void autopilot_control(BikeState *bike);

// The same controller in two parts, for robots controlled side by side while
// the bikes before them in slot order take their steps and gates.
// autopilot_control_own does the part that reads only the robot itself, the
// frames of the other bikes (which neither the steps nor the gates move)
// and what stays fixed for the tick, and writes only the robot; it says what
// is left. autopilot_control_in_order, called at the robot's turn in slot
// order with that answer, does the rest: the start, with its random numbers,
// and the line pick, with the lines' statistics and the running order.
enum : int {
    kControlDone = 0,     // nothing left
    kControlNotBegun = 1, // all of it left
    kControlPickDue = 2,  // the line pick and what follows it
};
int autopilot_control_own(BikeState *bike);
void autopilot_control_in_order(BikeState *bike, int own);

// The first 2 s of the start, e seconds after the launch: the clutch comes
// in over 0.25 s on full throttle, then automatic shifting takes over.
void autopilot_gate_launch(BikeState *bike, float e);

// A point ahead on a racing line into out. For a robot, its own line's
// cursor sample (or the next gate's centre once its line has run out); for
// any other bike, a point 4 samples ahead on the fastest stored line of its
// section (depth sections further on), or the next gate's centre. Without
// gates or lines the frame's own position. Always finite.
void autopilot_target_ahead(const BikeState *bike, float out[3], int depth);

// A robot that has finished slows the rest of its line down to a quarter of
// its speed at the end.
void autopilot_slow_line_after_finish(BikeState *bike);

// ---- Driving along the line ------------------------------------------------

// The robot's heading frame, built from the frame body's velocity: back is
// -V/|V| ((0, 0, 1) at rest), right (back.z, 0, -back.x), up (0, 1, 0).
struct AutopilotFrame {
    float back[3], right[3], up[3], forward[3];
};
void autopilot_heading_frame(const float velocity[3], AutopilotFrame *out);

// Normal driving: chooses a point on the line to head for and sets steer,
// throttle, brakes, clutch and sit/dab for it.
void autopilot_drive(BikeState *bike);

// Throttle, brakes and clutch toward speed limit L at speed v (ft/s); in
// the air, throttle and rear brake level the bike.
void autopilot_launch_and_wheelie(BikeState *bike, float v, float L);

// The signed radius (ft) of the turn toward target for a bike turning on
// radius R now, in the heading frame (positive turns right). A target not
// ahead gives +-10, a full-lock turn toward its side.
float autopilot_steer_curvature(const BikeState *bike, const float target[3], float R,
                                const AutopilotFrame &frame);

// The speed limit behind `other`, a bike ahead in the robot's path, at
// robot speed v with limit L and present turning radius R.
float autopilot_follow_speed(BikeState *bike, float R, const AutopilotFrame &frame, float v,
                             float L, const BikeState *other);

// Corners centre + right s + back t for (s, t) = (a, b), (a, d), (c, d),
// (c, b), in this order, in the x-z plane (out[i][0] x, out[i][1] z).
void autopilot_box_corners(float out[4][2], const float centre[3], const AutopilotFrame &frame,
                           float a, float b, float c, float d);

// true when two convex quadrilaterals of the x-z plane overlap (touching
// counts).
bool autopilot_boxes_overlap(const float a[4][2], const float b[4][2]);
