// The built-in bike models: one static BikeInfo per model, never changed at
// run time. Units: feet, slugs, seconds, radians, lbf, ft-lbf. Positions are
// the start pose: wheels at x = 0, front wheel toward -z, y up.
#pragma once

#include <cstdint>

constexpr int kBikeInfoCount = 18;
constexpr int kTorquePoints = 50; // entry i at i x 500 rpm
constexpr int kGearCount = 6;

// The 23 file names of a model, in the table's order.
struct BikeFileNames {
    const char *frame_model;
    const char *frame_shape;
    const char *bike_texture; // default bike texture
    const char *fork_upper_model;
    const char *fork_upper_shape;
    const char *fork_lower_model;
    const char *fork_lower_shape;
    const char *swingarm_model;
    const char *swingarm_shape;
    const char *front_wheel_model;
    const char *front_wheel_shape;
    const char *rear_wheel_model;
    const char *rear_wheel_shape;
    const char *wheels_texture; // default wheels texture
    const char *head_model;
    const char *head_texture; // default head texture
    const char *rider_body_model;
    const char *rider_body_fp_model; // first-person rider body
    const char *rider_shape;
    const char *rider_body_texture; // default rider body texture
    const char *side_plates_model;
    const char *front_plate_model;
    const char *rider_plate_model;
};

// Nine points of the rider model's rest pose, left before right: hands,
// shoulders, feet, hips, then the pelvis.
constexpr int kRestSkeletonPoints = 9;

struct BikeInfo {
    const char *name;
    float front_wheel_pos[3];
    float front_ring_radius; // circle through the tyre tube centres
    float front_tube_radius;
    float front_tyre_mass; // spread over the 16 tube spheres
    float front_hub_radius;
    float front_hub_mass;
    float rear_wheel_pos[3];
    float rear_ring_radius;
    float rear_tube_radius;
    float rear_tyre_mass;
    float rear_hub_radius;
    float rear_hub_mass;
    float frame_pos[3];
    float frame_mass; // without the rider
    float frame_size[3];
    float fork_upper_pos[3]; // also the steering-head anchor
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float fork_lower_pos[3];
    float fork_spacing;
    float fork_tube_length;                   // a tube is 2/3 of this long
    float fork_mass;                          // each fork body
    float fork_spring_min, fork_spring_max;   // lbf/ft, both legs
    float fork_preload_min, fork_preload_max; // ft
    float fork_oil_min, fork_oil_max;         // ft of air above the oil
    float fork_compression_base;              // damping at setting 1
    float fork_rebound_base;
    float fork_travel;
    float swingarm_side_mass; // each of the two side members
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression_base;
    float shock_rebound_base;
    float swingarm_travel; // hinge travel angle
    float shock_ratio_extended, shock_ratio_compressed;
    float primary_ratio;
    float countershaft_teeth; // stock
    float rear_sprocket_teeth;
    float gear_ratios[kGearCount]; // 0 or less: the gear does not exist
    float engine_inertia;          // slug ft^2
    float torque_closed[kTorquePoints];
    float torque_open[kTorquePoints];
    float downshift_rpm, upshift_rpm, max_rpm;
    int32_t two_stroke;
    float rider_offset_axis[3]; // packed-frame rider offset direction (format 4)
    float rider_pos[3];
    float rider_offset_min, rider_offset_max;
    float rider_mass;
    BikeFileNames files;
    float rider_point[3];
    float hand_points[2][3]; // on the rider body, left then right
    float hip_points[2][3];  // on the rider body
    float grip_points[2][3]; // on the upper fork body
    float peg_points[2][3];  // on the frame body
    float upper_arm_length, forearm_length;
    float thigh_length, shin_length;
    const float (*rest_skeleton)[3]; // kRestSkeletonPoints points; rider drawing only
};

// The models in list order; lookups walk it front to back.
const BikeInfo *bike_info_table();
// The model at list index 0..17, null outside.
const BikeInfo *bike_info_at(int index);

// The model with exactly this name (case-sensitive), null when none or when
// name is null.
const BikeInfo *bike_info_find(const char *name);

// The settings file and race set-up accept four short names: the full model
// name for one of them, else name unchanged.
const char *bike_info_alias(const char *name);

// The model bike creation uses for a requested name: the exact one, else the
// first whose name contains "125" (when the request does) or "250f", else the
// first of the list; a fallback prints "bike info for '%.20s' not found using
// '%.20s' instead". Never null.
const BikeInfo *bike_info_lookup(const char *name);

// Setup values as the setup screens show them, for a 0..1 setting (clamped;
// NaN counts as 0).
float bike_info_fork_spring_kgmm(const BikeInfo *info, float x);  // kg/mm per leg
float bike_info_fork_preload_mm(const BikeInfo *info, float x);   // mm
float bike_info_fork_oil_level_mm(const BikeInfo *info, float x); // mm
float bike_info_shock_spring_kgmm(const BikeInfo *info, float x); // kg/mm
float bike_info_shock_preload_mm(const BikeInfo *info, float x);  // mm
float bike_info_countershaft_teeth(const BikeInfo *info);
float bike_info_rear_sprocket_teeth(const BikeInfo *info);

// clamp(x, lo, hi) with NaN giving lo: no NaN ever gets through a setter.
inline float bike_clampf(float x, float lo, float hi) {
    if (!(x >= lo)) return lo; // also NaN
    if (x > hi) return hi;
    return x;
}
inline float bike_clamp01(float x) {
    return bike_clampf(x, 0.0f, 1.0f);
}
inline float bike_lerpf(float a, float b, float t) {
    return a + (b - a) * t;
}
