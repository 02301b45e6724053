// One bike with its rider drawn from its bodies: the rigid parts at their
// bodies, the rider skinned with arms and legs posed by two-bone inverse
// kinematics, the head looking along the travel, the plates and the
// reflective pass. Nothing here writes a body.
#pragma once

#include <ode/ode.h>

struct BikeState;

constexpr int kRiderBones = 9;

// Bone positions and rotations (row-major 3 x 3) in rest_skeleton order:
// forearms, upper arms, shins, thighs (left, right), pelvis.
struct RiderPose {
    float positions[kRiderBones][3];
    float rotations[kRiderBones][9];
};

// A body's pose for drawing: rotation row-major and position.
struct DrawFrame {
    float rotation[9];
    float position[3];
};

// Draw modes: 0 normal, 1 first person with the rider hidden, 2 first
// person with the rider shown.
void draw_bike(BikeState *bike, int mode, const float camera[3]);

// The drawing frame of a body; pushes the GL matrix and applies it when push
// is set.
DrawFrame draw_body_transform(dBodyID body, int push = 1);
// Pushes the GL matrix and applies a frame.
void draw_frame_push(const DrawFrame &frame);

// The middle joint of a two-bone chain from root (length a) to end (length
// b), bent toward hint; finite for any reach.
void draw_ik_two_bone(float out[3], const float root[3], float a, const float end[3], float b,
                      const float hint[3]);

// The rider body's frame as drawn: the body's, turned back from the bars
// when the rider comes close to them (the head clearance).
DrawFrame draw_rider_frame(const BikeState *bike);
void draw_rider_arms_pose(const BikeState *bike, const DrawFrame &rider, float positions[][3],
                          float rotations[][9]);
void draw_rider_legs_pose(const BikeState *bike, const DrawFrame &rider, float positions[][3],
                          float rotations[][9]);
// The head's look vector before its limits, from the rider body's z axis
// and its velocity: up with speed, level ahead when standing.
void draw_head_look(const float Z[3], const float velocity[3], float L[3]);
void draw_rider_part_trail_pose(const BikeState *bike, const DrawFrame &rider, float position[3],
                                float rotation[9]);
// The whole pose turned into the pelvis frame the rider model is drawn at.
void draw_rider_pose(const BikeState *bike, const DrawFrame &rider, RiderPose &pose,
                     DrawFrame &pelvis);

void draw_bind_part_textures(unsigned texture, unsigned normal_map, int light_program,
                             unsigned specular_map);
void draw_bind_part_texture(unsigned normal_map);
// A robot stuck and not finished: the corner flaggers wave yellow.
int draw_bike_needs_flag(const BikeState *bike);
void draw_debug_squares(const float point[3], const float colour[3], float height);
