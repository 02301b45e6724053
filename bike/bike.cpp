/*
 * Builds a bike from ODE bodies and joints, resets and moves it, and keeps its settings, gears and
 * part graphics. bike_create loads shapes, textures, models and maps first, then places the bodies
 * in the model's pose, gives them mass, joins them, and ends with the defaults and bike_reset,
 * which can be called again for a fresh start. Tuning values and rider inputs are limited on their
 * way into BikeState, which also holds the feedback records ODE writes to, so it has to outlive
 * the joints. The path helpers near the end find model and map files that match a chosen texture.
 */
#include "bike/bike.h"

#include "bike/autopilot/roster.h"
#include "bike/physics.h"
#include "core/console.h"
#include "core/glcaps.h"
#include "core/mem.h"
#include "core/model.h"
#include "core/texture.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The engine's pivoting solver cannot take a step of length exactly zero: it
// reports "LCP internal error" and drops the rest of the step's constraint
// forces. Built fully extended, the fork and the swingarm stand exactly on
// their top stops, and a part exactly on a stop counts as at it; for a bike
// square to the world axes every term of those limit rows is then exactly
// zero, and beside the rider springs that makes such a step every tick: the
// bike falls through the ground. The fork's top stop lies the least amount
// above the built pose, so it is reached only once the fork moves past it.
// The swingarm's angle is exactly zero at every built pose, whatever the
// heading, and its stop row takes part in every start: its top stop lies the
// least amount below, which keeps that row as it was but with an error of
// about 1e-308 rad in place of exactly zero: nothing a part can feel, and
// lost in the sums wherever any other term of the step is not zero.
constexpr dReal kForkTopStop = std::numeric_limits<dReal>::min();
// Negative, so the built pose counts as just past the stop, where the fork's positive value leaves
// its pose just short of it.
constexpr dReal kSwingarmTopStop = -std::numeric_limits<dReal>::min();

constexpr float kPi = 3.1415927f;
// The length of one tick in seconds; bike_extrapolate turns a number of ticks into time with it.
constexpr float kDt = 1.0f / 128.0f;

// Gives the built position of a body in model space. Creation and reset both place bodies from
// here, so the joints are set up and later restored in the same layout. An index without a case of
// its own gets the rider's position.
const float *model_position(const BikeInfo &info, int body) {
    switch (body) {
    case kBodyFrame:
        return info.frame_pos;
    case kBodyFrontWheel:
        return info.front_wheel_pos;
    case kBodyRearWheel:
        return info.rear_wheel_pos;
    case kBodyForkUpper:
        return info.fork_upper_pos;
    case kBodyForkLower:
        return info.fork_lower_pos;
    case kBodySwingarm:
        return info.swingarm_pos;
    default:
        return info.rider_pos;
    }
}

// Composite masses come out centred only up to rounding; ODE wants the centre
// exactly at the body origin.
void centre_mass(dMass *m) {
    dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
}

// Models the fork as two parallel tubes, half of fork_mass each, set apart by fork_spacing and
// tilted as one. bike_create gives the result to the upper and the lower body alike, so the pair
// together weighs twice fork_mass.
void fork_mass(const BikeInfo &info, dMass *m) {
    const float dy = info.fork_lower_pos[1] - info.fork_upper_pos[1];
    const float dz = info.fork_lower_pos[2] - info.fork_upper_pos[2];
    dMass tube;
    dMassSetZero(m);
    for (int side = 0; side < 2; ++side) {
        // Direction 2 is the y axis: the tubes are built upright and tilted only after both are
        // added.
        dMassSetCylinderTotal(&tube, info.fork_mass / 2, 2, info.fork_spacing / 8,
                              info.fork_tube_length * 2 / 3);
        dMassTranslate(&tube, side == 0 ? info.fork_spacing / 2 : -info.fork_spacing / 2, 0, 0);
        dMassAdd(m, &tube);
    }
    dMatrix3 R;
    // Turns the y axis onto the line between the two fork bodies. With dy = -2 and dz = -1 the
    // quotient is 0.5 and the tilt about 0.46 rad. Both signs cancel, which does no harm as a tube
    // is the same from either end. The two positions must differ, since 0/0 would make the
    // rotation NaN.
    dRFromAxisAndAngle(R, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(m, R);
    centre_mass(m);
}

// Models the swingarm as two bars from pivot to rear axle, one on each side of the frame.
// swingarm_side_mass is the mass of one bar, so the body weighs twice that.
void swingarm_mass(const BikeInfo &info, dMass *m) {
    const float dx = info.rear_wheel_pos[0] - info.swingarm_pivot[0];
    const float dy = info.rear_wheel_pos[1] - info.swingarm_pivot[1];
    const float dz = info.rear_wheel_pos[2] - info.swingarm_pivot[2];
    const float w = info.frame_size[0] / 4;
    const float L = std::sqrt(dx * dx + dy * dy + dz * dz);
    dMass side;
    dMassSetZero(m);
    for (int s = 0; s < 2; ++s) {
        dMassSetBoxTotal(&side, info.swingarm_side_mass, w, w, L);
        dMassTranslate(&side, s == 0 ? info.frame_size[0] / 2 : -info.frame_size[0] / 2, 0, 0);
        dMassAdd(m, &side);
    }
    dMatrix3 R;
    // The bars are built along z, so the tilt is taken from dy/dz, with a minus sign because a
    // positive turn about x lowers the +z end. With dy = -0.5 and dz = 2 the angle is about +0.24
    // rad, which drops the axle end as wanted.
    dRFromAxisAndAngle(R, 1, 0, 0, -std::atan(dy / dz));
    dMassRotate(m, R);
    centre_mass(m);
}

// Sets the body upright and at rest. Force and torque are cleared too, because ODE keeps what was
// added to a body until the next step and would apply it in the new place.
void place_body(dBodyID b, const float p[3]) {
    static const dMatrix3 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    dBodySetPosition(b, p[0], p[1], p[2]);
    dBodySetRotation(b, identity);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
}

// Clears the whole contact record before filling it, so nothing from an earlier contact remains.
// The axle starts along x, matching the hinge axes in bike_create.
void setup_wheel(WheelContact &w, dBodyID body, float ring, float tube) {
    std::memset(&w, 0, sizeof w);
    w.body = body;
    w.axle[0] = 1, w.axle[1] = 0, w.axle[2] = 0;
    w.ring_radius = ring;
    w.tube_radius = tube;
}

// The six bike-textured part models, as variants of the bike texture name.
void load_bike_models(BikeAssets &p, const BikeFileNames &f, const char *texture) {
    p.frame_model = bike_load_variant_model(f.frame_model, texture, 1);
    p.side_plates_model = bike_load_variant_model(f.side_plates_model, texture, 1);
    p.fork_upper_model = bike_load_variant_model(f.fork_upper_model, texture, 1);
    p.front_plate_model = bike_load_variant_model(f.front_plate_model, texture, 1);
    p.fork_lower_model = bike_load_variant_model(f.fork_lower_model, texture, 1);
    p.swingarm_model = bike_load_variant_model(f.swingarm_model, texture, 1);
}

// Both wheels share one texture, so one variant name decides both models.
void load_wheel_models(BikeAssets &p, const BikeFileNames &f, const char *texture) {
    p.front_wheel_model = bike_load_variant_model(f.front_wheel_model, texture, 1);
    p.rear_wheel_model = bike_load_variant_model(f.rear_wheel_model, texture, 1);
}

// Only the body model warns when it can't be loaded; the plate and the fp model may be absent
// without a message.
void load_rider_models(BikeAssets &p, const BikeFileNames &f, const char *texture) {
    p.rider_plate_model = bike_load_variant_model(f.rider_plate_model, texture, 0);
    p.rider_body_model = bike_load_variant_model(f.rider_body_model, texture, 1);
    p.rider_body_fp_model = bike_load_variant_model(f.rider_body_fp_model, texture, 0);
}

// The four textures and the part models of the bike: the chosen textures
// and their model variants, else the model's defaults.
void bike_load_part_graphics(BikeState *bike, const char *rider_body, const char *head,
                             const char *bike_tex, const char *wheels) {
    BikeAssets &p = bike->assist.parts;
    const BikeFileNames &f = bike->info.files;
    // A null name gives texture 0, which sends that group to its defaults further down.
    p.bike_texture = bike_tex ? tex_load(bike_tex) : 0;
    p.wheels_texture = wheels ? tex_load(wheels) : 0;
    p.rider_body_texture = rider_body ? tex_load(rider_body) : 0;
    p.head_texture = head ? tex_load(head) : 0;

    load_bike_models(p, f, bike_tex);
    load_wheel_models(p, f, wheels);
    load_rider_models(p, f, rider_body);
    p.head_model = bike_load_variant_model(f.head_model, head, 1);

    // The default texture and models are taken together, so a chosen texture never ends up on
    // models made for another layout. The frame model stands for the whole group here: a missing
    // side plate or swingarm alone does not bring the defaults in. The new names are variants of
    // the default texture's own name.
    if (!p.bike_texture || !p.frame_model) {
        p.bike_texture = tex_load(f.bike_texture);
        load_bike_models(p, f, f.bike_texture);
    }
    // Either wheel missing replaces both, so the pair always matches.
    if (!p.wheels_texture || !p.front_wheel_model || !p.rear_wheel_model) {
        p.wheels_texture = tex_load(f.wheels_texture);
        load_wheel_models(p, f, f.wheels_texture);
    }
    // Tests the body model alone, in keeping with the two optional rider models that load without
    // a warning.
    if (!p.rider_body_texture || !p.rider_body_model) {
        p.rider_body_texture = tex_load(f.rider_body_texture);
        load_rider_models(p, f, f.rider_body_texture);
    }
    if (!p.head_texture || !p.head_model) {
        p.head_texture = tex_load(f.head_texture);
        p.head_model = bike_load_variant_model(f.head_model, f.head_texture, 1);
    }
}

// The normal and specular maps of the four textured groups, looked for only
// where the shader programs have the texture units they need.
static void bike_load_part_maps(BikeState *bike) {
    BikeAssets &p = bike->assist.parts;
    const BikeFileNames &f = bike->info.files;
    const int shaders = gl_shaders_available(), units = gl_caps().texture_units;
    // The unit count matters only when shaders are available: with 2 units normal maps are loaded
    // and specular maps are not, with 3 both are.
    const bool normal = !(shaders && units < 2), specular = !(shaders && units < 3);
    struct Group {
        uint32_t texture;
        const char *default_texture;
        uint32_t *normal_map, *specular_map;
    } groups[] = {
        {p.bike_texture, f.bike_texture, &p.bike_normal_map, &p.bike_specular_map},
        {p.wheels_texture, f.wheels_texture, &p.wheels_normal_map, &p.wheels_specular_map},
        {p.rider_body_texture, f.rider_body_texture, &p.rider_body_normal_map,
         &p.rider_body_specular_map},
        {p.head_texture, f.head_texture, &p.head_normal_map, &p.head_specular_map},
    };
    for (const Group &g : groups) {
        // Goes by the texture that was really loaded, which may be the default after a fallback.
        // For that reason the maps come after bike_load_part_graphics.
        const char *chosen = tex_name(g.texture);
        if (!chosen || !g.default_texture) continue;
        char *stem = bike_map_stem(g.default_texture, chosen);
        if (normal) *g.normal_map = bike_load_normal_map(chosen, stem);
        if (specular) *g.specular_map = bike_load_specular_map(chosen, stem);
        std::free(stem);
    }
}

void load_shapes(BikeState *bike) {
    BikeAssets &p = bike->assist.parts;
    const BikeFileNames &f = bike->info.files;
    p.frame_shape = shape_instance_new(f.frame_shape);
    p.fork_upper_shape = shape_instance_new(f.fork_upper_shape);
    p.fork_lower_shape = shape_instance_new(f.fork_lower_shape);
    p.swingarm_shape = shape_instance_new(f.swingarm_shape);
    p.front_wheel_shape = shape_instance_new(f.front_wheel_shape);
    p.rear_wheel_shape = shape_instance_new(f.rear_wheel_shape);
    p.rider_shape = shape_instance_new(f.rider_shape);
}

// Frees the instances made by load_shapes and clears each pointer through its address. A shape
// added there has to be added to this list as well.
void free_shapes(BikeState *bike) {
    BikeAssets &p = bike->assist.parts;
    Shape **all[7] = {&p.frame_shape,    &p.fork_upper_shape,  &p.fork_lower_shape,
                      &p.swingarm_shape, &p.front_wheel_shape, &p.rear_wheel_shape,
                      &p.rider_shape};
    for (Shape **s : all) {
        shape_instance_free(*s);
        *s = nullptr;
    }
}


float mass_of(dBodyID b) {
    dMass m;
    dBodyGetMass(b, &m);
    return float(m.mass);
}

// Returns the whole flag byte, not the state of the one bit, so a setter's result can be nonzero
// after switching an option off.
int set_bit(BikeState *bike, uint8_t mask, int on) {
    bike->option_flags = uint8_t(on ? (bike->option_flags | mask) : (bike->option_flags & ~mask));
    return bike->option_flags;
}

// While this holds, the throttle, sit/dab, back-up and lean setters store 0 and bike_shift_gear
// does nothing; clutch, brakes and steer still respond.
bool crashed(const BikeState *bike) {
    return bike->assist.crash_timer > 0;
}

} // namespace

// Approximates a wheel by a sphere for the hub and 16 small spheres for the tyre, spread over a
// circle in the y-z plane so that the wheel spins about x. About the axle the tyre gets close to
// the inertia of a ring, tyre_mass times ring_radius squared, plus the small spheres' own share.
// The first call overwrites what the caller had in mass.
void wheel_set_mass(dMass *mass, float hub_mass, float hub_radius, float tyre_mass,
                    float ring_radius, float tube_radius) {
    dMassSetSphereTotal(mass, hub_mass, hub_radius);
    for (int k = 0; k < 16; ++k) {
        // Steps of 22.5 degrees: k = 4 gives a quarter turn and puts the sphere at z =
        // ring_radius, y = 0.
        const double a = k * M_PI / 8;
        dMass s;
        dMassSetSphereTotal(&s, tyre_mass / 16, tube_radius);
        dMassTranslate(&s, 0, ring_radius * std::cos(a), ring_radius * std::sin(a));
        dMassAdd(mass, &s);
    }
    centre_mass(mass);
}

// Makes a complete bike standing in its built pose. The order matters: bodies are placed before
// the joints, because ODE records anchors and axes relative to where the bodies are at that
// moment, and the masses are set before total_mass is summed. A null plate text leaves the plate
// empty, and null texture names select the model's defaults. The caller releases the result with
// bike_free.
BikeState *bike_create(const char *model_name, int slot, const char *plate_text,
                       const char *rider_body_texture, const char *head_texture,
                       const char *bike_texture, const char *wheels_texture) {
    const BikeInfo *model = bike_info_lookup(model_name);
    BikeState *bike = static_cast<BikeState *>(mem_alloc_or_exit(sizeof(BikeState)));
    // Starts all fields at zero; the texture and map handles rely on it, as 0 means none.
    std::memset(static_cast<void *>(bike), 0, sizeof *bike);
    bike->info = *model;

    // Part assets come before any physics object.
    load_shapes(bike);
    bike_load_part_graphics(bike, rider_body_texture, head_texture, bike_texture, wheels_texture);
    if (plate_text) {
        // Keeps at most 7 characters; strncpy adds no terminator when the text is longer, so the
        // next line does.
        std::strncpy(bike->assist.plate_text, plate_text, 7);
        bike->assist.plate_text[7] = 0;
    }
    bike->assist.plate_texture = tex_create_plate(bike->assist.plate_text, 128, 128);
    bike_load_part_maps(bike);

    const BikeInfo &info = bike->info;
    dWorldID world = physics_world();
    // Identity rotation and model positions make the built pose the zero of every joint angle and
    // of the fork's slide.
    for (int i = 0; i < kBikeBodyCount; ++i) {
        bike->bodies[i] = dBodyCreate(world);
        place_body(bike->bodies[i], model_position(info, i));
    }
    dMass m;
    wheel_set_mass(&m, info.front_hub_mass, info.front_hub_radius, info.front_tyre_mass,
                   info.front_ring_radius, info.front_tube_radius);
    dBodySetMass(bike->bodies[kBodyFrontWheel], &m);
    // Finite rotation mode integrates the spin as a true rotation. ODE's default small-angle
    // update loses accuracy on bodies that turn fast, as wheels do.
    dBodySetFiniteRotationMode(bike->bodies[kBodyFrontWheel], 1);
    wheel_set_mass(&m, info.rear_hub_mass, info.rear_hub_radius, info.rear_tyre_mass,
                   info.rear_ring_radius, info.rear_tube_radius);
    dBodySetMass(bike->bodies[kBodyRearWheel], &m);
    dBodySetFiniteRotationMode(bike->bodies[kBodyRearWheel], 1);
    fork_mass(info, &m);
    dBodySetMass(bike->bodies[kBodyForkUpper], &m);
    dBodySetMass(bike->bodies[kBodyForkLower], &m);
    swingarm_mass(info, &m);
    dBodySetMass(bike->bodies[kBodySwingarm], &m);
    bike_set_stock_masses(bike);

    setup_wheel(bike->front, bike->bodies[kBodyFrontWheel], info.front_ring_radius,
                info.front_tube_radius);
    setup_wheel(bike->rear, bike->bodies[kBodyRearWheel], info.rear_ring_radius,
                info.rear_tube_radius);

    // Points up the fork, from the lower body to the upper. The steering hinge and the fork slider
    // share it, so the wheel steers about the same line along which it is sprung.
    const float steer_axis[3] = {info.fork_upper_pos[0] - info.fork_lower_pos[0],
                                 info.fork_upper_pos[1] - info.fork_lower_pos[1],
                                 info.fork_upper_pos[2] - info.fork_lower_pos[2]};
    dBodyID *b = bike->bodies;
    dJointID j;

    j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, b[kBodyForkLower], b[kBodyFrontWheel]);
    dJointSetHingeAnchor(j, info.front_wheel_pos[0], info.front_wheel_pos[1],
                         info.front_wheel_pos[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    bike->joints[kJointFrontAxle] = j;

    j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, b[kBodySwingarm], b[kBodyRearWheel]);
    dJointSetHingeAnchor(j, info.rear_wheel_pos[0], info.rear_wheel_pos[1], info.rear_wheel_pos[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    bike->joints[kJointRearAxle] = j;

    j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, b[kBodyForkUpper], b[kBodyFrame]);
    dJointSetHingeAnchor(j, info.fork_upper_pos[0], info.fork_upper_pos[1], info.fork_upper_pos[2]);
    dJointSetHingeAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
    // Limits the steering to 45 degrees either way.
    dJointSetHingeParam(j, dParamLoStop, -kPi / 4);
    dJointSetHingeParam(j, dParamHiStop, kPi / 4);
    bike->joints[kJointSteering] = j;

    j = dJointCreateSlider(world, nullptr);
    dJointAttach(j, b[kBodyForkUpper], b[kBodyForkLower]);
    dJointSetSliderAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(j, dParamBounce, 0);
    // The axis points from lower to upper and the upper body is attached first, so the position
    // gets negative as the fork is compressed: it runs from 0 at full extension down to
    // -fork_travel.
    dJointSetSliderParam(j, dParamLoStop, -info.fork_travel);
    dJointSetSliderParam(j, dParamHiStop, kForkTopStop);
    bike->joints[kJointFork] = j;

    j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, b[kBodySwingarm], b[kBodyFrame]);
    dJointSetHingeAnchor(j, info.swingarm_pivot[0], info.swingarm_pivot[1], info.swingarm_pivot[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    dJointSetHingeParam(j, dParamBounce, 0);
    // Same convention as the fork: 0 at the built pose, down to -swingarm_travel, an angle in
    // radians, at full compression.
    dJointSetHingeParam(j, dParamLoStop, -info.swingarm_travel);
    dJointSetHingeParam(j, dParamHiStop, kSwingarmTopStop);
    bike->joints[kJointSwingarm] = j;

    // Anchored 50 ft ahead: turning about axis 2 there moves the rider almost
    // straight up and down; axis 1 cannot turn, its suspension lets him move
    // along the (0, 1, 1) diagonal.
    j = dJointCreateHinge2(world, nullptr);
    dJointAttach(j, b[kBodyRider], b[kBodyFrame]);
    dJointSetHinge2Anchor(j, 0, info.rider_pos[1], -50);
    const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j, axis1, axis2);
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    bike->joints[kJointRider] = j;

    // ODE keeps these pointers and writes each joint's forces there during a step. The bike
    // therefore may not be moved in memory while its joints exist.
    for (int i = 0; i < kBikeJointCount; ++i)
        dJointSetFeedback(bike->joints[i], &bike->feedback[i]);

    bike->engine_inertia = info.engine_inertia;
    // The lists must exist before bike_reset, which clears them.
    grow_create(bike->crossing_ticks);
    grow_create(bike->path_samples[0]);
    grow_create(bike->path_samples[1]);
    grow_create(bike->own_line);
    bike_set_defaults(bike);
    // The sum stays right when bike_set_mass_distribution is called later, since that only moves
    // mass between frame and rider.
    float total = 0;
    for (int i = 0; i < kBikeBodyCount; ++i)
        total += mass_of(bike->bodies[i]);
    bike->assist.total_mass = total;
    bike_reset(bike);
    bike->assist.slot = slot;
    return bike;
}

// Accepts null. Destroying a body in ODE leaves its joints alive but detached, so the joints are
// destroyed separately afterwards. The BikeState itself goes last, because it holds the handles
// and the feedback records.
void bike_free(BikeState *bike) {
    if (!bike) return;
    for (dBodyID b : bike->bodies)
        dBodyDestroy(b);
    for (dJointID j : bike->joints)
        dJointDestroy(j);
    grow_free(bike->crossing_ticks);
    grow_free(bike->path_samples[0]);
    grow_free(bike->path_samples[1]);
    grow_free(bike->own_line);
    tex_delete(bike->assist.plate_texture);
    bike->assist.plate_texture = 0;
    free_shapes(bike);
    std::free(bike);
}

// Splits the rider's mass, two thirds to the frame body and one third to the rider body. With a
// frame of 220 and a rider of 180 the bodies weigh 340 and 60. bike_set_mass_distribution gives
// the same split for a share of 1/3.
void bike_set_stock_masses(BikeState *bike) {
    const BikeInfo &info = bike->info;
    dMass m;
    dMassSetBoxTotal(&m, info.frame_mass + info.rider_mass * 2 / 3, info.frame_size[0],
                     info.frame_size[1], info.frame_size[2]);
    dBodySetMass(bike->bodies[kBodyFrame], &m);
    dMassSetSphereTotal(&m, info.rider_mass / 3, 1);
    dBodySetMass(bike->bodies[kBodyRider], &m);
}

// Sets the tuning, not the race state, which belongs to bike_reset. Apart from the dab speed the
// assist values are stored directly, without their setters, so a changed default has to be kept
// within the matching setter's range by hand.
void bike_set_defaults(BikeState *bike) {
    const BikeInfo &info = bike->info;
    // At least 3 teeth on either side keeps the division away from 0: 48 and 12 teeth give 4.0.
    // bike_set_gearing has the same floor.
    bike->final_drive =
        std::fmax(info.rear_sprocket_teeth, 3.0f) / std::fmax(info.countershaft_teeth, 3.0f);
    // Damping starts at factor 1 of its base and springs and preloads at 0.5 of their ranges, in
    // the units bike_set_fork and bike_set_shock take.
    bike->fork_compression = info.fork_compression_base;
    bike->fork_rebound = info.fork_rebound_base;
    bike->fork_spring = bike_lerpf(info.fork_spring_min, info.fork_spring_max, 0.5f);
    bike->fork_preload = bike_lerpf(info.fork_preload_min, info.fork_preload_max, 0.5f);
    bike->fork_oil_level = info.fork_oil_min;
    bike->shock_compression = info.shock_compression_base;
    bike->shock_rebound = info.shock_rebound_base;
    bike->shock_spring = bike_lerpf(info.shock_spring_min, info.shock_spring_max, 0.5f);
    bike->shock_preload = bike_lerpf(info.shock_preload_min, info.shock_preload_max, 0.5f);
    bike->rider_yspring = bike->rider_ydamping = bike->rider_zspring = bike->rider_zdamping = 0.5f;
    BikeAssist &a = bike->assist;
    for (int32_t &id : a.section_line_ids)
        id = 0;
    a.roll_damping = 60;
    a.leveling = 20;
    a.roll_limit_factor = 10;
    a.roll_limit_angle = kPi / 4;
    a.steering_damping = 45;
    a.steering_strength = 75;
    a.max_steering_force = 400;
    a.direct_steering = 1;
    a.slow_damping_speed = 0;
    a.slow_damping_factor = 1;
    a.land_damping_falloff = 0.25f;
    a.land_damping_factor = 2;
    a.auto_clutch_rpm = 5000;
    a.front_brake_torque = 250;
    a.rear_brake_torque = 250;
    bike_set_max_dab_speed(bike, 30);
    bike->option_flags = kBikeDefaultOptions;
}

// Puts the bike back in its built pose at rest and forgets the race: progress, gear, recorded
// paths, inputs, recovery and crash state. Suspension, gearing, assist tuning and options survive,
// as do the slot and the textures. The pose is at the model's origin, so moving the bike to its
// place comes afterwards.
void bike_reset(BikeState *bike) {
    static constexpr int kOrder[kBikeBodyCount] = {kBodyForkUpper, kBodyForkLower,  kBodySwingarm,
                                                   kBodyFrame,     kBodyFrontWheel, kBodyRearWheel,
                                                   kBodyRider};
    for (int i : kOrder)
        place_body(bike->bodies[i], model_position(bike->info, i));
    bike->progress = 0;
    bike->gear = 0;
    // Matches a released shifter, so the first shift input after a reset counts as new.
    bike->last_shift = 0;
    grow_clear(bike->crossing_ticks);
    grow_clear(bike->path_samples[0]);
    grow_clear(bike->path_samples[1]);
    grow_clear(bike->own_line);
    bike->path_spoiled = 0;
    bike->next_pick_section = 0;
    bike->cursor = 0;
    bike->last_advance_tick = 0;
    bike->recovery = 0;
    bike->rideback_still = 0;
    bike->push_until = 0;
    // A tick far in the past: at 128 ticks a second it lies more than two hours before tick 0, so
    // nothing seems to have been touched recently.
    bike->object_touch_tick = -1000000;
    bike->object_touch_at[0] = bike->object_touch_at[1] = 0;
    // -1 stands for no other bike, as 0 can be a real slot.
    bike->tangle_slot = -1;
    bike->tangle_since = bike->tangle_last = -1000000;
    bike->gate_timer = 0;
    bike->smoothed_throttle = 0;
    bike->throttle = bike->clutch = bike->front_brake = bike->rear_brake = 0;
    bike->steer = bike->sit_dab = bike->dab = bike->back_up = bike->lean = 0;
    bike->wheel_phase = 0;
    bike->engine_speed = 0;
    // Row 0 is the personality of a bike that is no robot, so a robot needs bike_set_personality
    // again after each reset.
    bike->personality = 0;
    for (int32_t &id : bike->assist.section_line_ids)
        id = 0;
    bike->assist.stuck = 0;
    bike->finished = 0;
    bike->assist.crash_timer = 0;
    bike->assist.last_bike_hit_tick = -1;
    bike->friction_limit_tick = -1000000;
    bike->assist.land_damping_level = 1;
    bike->recovery_ramp = 1000;
    std::memset(bike->rider_velocity_ring, 0, sizeof bike->rider_velocity_ring);
    // Has to run before the positions are stored below, as it places the rider and attaches his
    // joint again.
    bike_seat_rider(bike);
    // bike_extrapolate starts from these positions; without the refresh it would carry on from
    // where the bike was before the reset.
    for (int i = 0; i < kBikeBodyCount; ++i) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        for (int k = 0; k < 3; ++k)
            bike->stored_positions[i][k] = float(p[k]);
    }
    // Drops the joint forces of the last step, which belong to the old pose.
    std::memset(bike->feedback, 0, sizeof bike->feedback);
}

// Puts the rider where he sits on the frame in its current position and heading, then attaches his
// joint again. The place has to match the built layout, or the joint would start with an error
// that ODE corrects with force. With the frame in its built pose the result is exactly rider_pos.
// His velocity is left as it is.
void bike_seat_rider(BikeState *bike) {
    const BikeInfo &info = bike->info;
    dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider];
    dVector3 p;
    dBodyGetRelPointPos(frame, info.rider_pos[0] - info.frame_pos[0],
                        info.rider_pos[1] - info.frame_pos[1],
                        info.rider_pos[2] - info.frame_pos[2], p);
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joints[kJointRider], rider, frame);
}

// Shifts all bodies by the same amount, so the joints see no change. stored_positions are not
// shifted: until they are stored anew, bike_extrapolate still works from the old place.
void bike_translate(BikeState *bike, float dx, float dy, float dz) {
    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Turns the bike about the world origin, so it belongs between bike_reset and bike_translate. A
// body already moved to (100, 0, 0) would swing to (0, 0, -100) on a quarter turn about y.
void bike_rotate_layout(BikeState *bike, float ax, float ay, float az, float angle) {
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b);
        // Needs its own vector: p points into the body, and the product reads all of p while q is
        // written.
        dVector3 q;
        dMultiply0_331(q, R, p);
        // Replaces the rotation instead of adding to it. This fits only bodies that are still
        // unrotated; after a second call the positions would be turned twice and the bodies once.
        dBodySetRotation(b, R);
        dBodySetPosition(b, q[0], q[1], q[2]);
    }
}

// All bodies go together, since ODE wakes a disabled body that is joined to an enabled one at the
// next step.
void bike_disable(BikeState *bike) {
    for (dBodyID b : bike->bodies)
        dBodyDisable(b);
}
void bike_enable(BikeState *bike) {
    for (dBodyID b : bike->bodies)
        dBodyEnable(b);
}

// Index 0 holds the linear and index 1 the angular velocities. There is one set per bike, so a
// second save replaces the first.
void bike_save_velocities(BikeState *bike) {
    for (int i = 0; i < kBikeBodyCount; ++i) {
        const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
        const dReal *w = dBodyGetAngularVel(bike->bodies[i]);
        for (int k = 0; k < 3; ++k) {
            bike->saved_velocities[0][i][k] = float(v[k]);
            bike->saved_velocities[1][i][k] = float(w[k]);
        }
    }
}

// Gives back the velocities of the last bike_save_velocities; before any save they are the zeros
// from creation. Positions are not touched.
void bike_restore_velocities(BikeState *bike) {
    for (int i = 0; i < kBikeBodyCount; ++i) {
        const float *v = bike->saved_velocities[0][i], *w = bike->saved_velocities[1][i];
        dBodySetLinearVel(bike->bodies[i], v[0], v[1], v[2]);
        dBodySetAngularVel(bike->bodies[i], w[0], w[1], w[2]);
    }
}

// Places the bike n ticks ahead of its stored positions, moving every body in a straight line with
// the frame's present velocity; rotations stay as they are. At 64 ft/s and n = 4 the shift is 64 *
// 4 / 128 = 2 ft. Because it starts from the stored and not the current positions, repeated calls
// do not add up.
void bike_extrapolate(BikeState *bike, const Terrain *terrain, int n) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyFrame]);
    const float d[3] = {float(v[0]) * n * kDt, float(v[1]) * n * kDt, float(v[2]) * n * kDt};
    dVector3 down;
    dBodyVectorToWorld(bike->bodies[kBodyFrame], 0, -bike->info.rear_ring_radius, 0, down);
    const float *rs = bike->stored_positions[kBodyRearWheel];
    // The lowest point of the rear rim after the shift, taken along the frame's own down
    // direction. It is the only point tested against the ground.
    const float rim[3] = {rs[0] + d[0] + float(down[0]), rs[1] + d[1] + float(down[1]),
                          rs[2] + d[2] + float(down[2])};
    float dy = d[1];
    if (terrain) {
        const float h = terrain_height_at(terrain, rim[0], rim[2]);
        // Lifts the whole bike just enough to bring that point up to the surface: ground at 3.0
        // and rim at 2.8 add 0.2 ft. A rim above the ground is not pulled down. All bodies get the
        // same lift, so the joints stay undisturbed.
        if (h > rim[1]) dy = d[1] + (h - rim[1]);
    }
    for (int i = 0; i < kBikeBodyCount; ++i) {
        const float *s = bike->stored_positions[i];
        dBodySetPosition(bike->bodies[i], s[0] + d[0], s[1] + dy, s[2] + d[2]);
    }
}

// x is the share of the rider's mass carried by the rider body; the rest goes to the frame, so the
// sum does not change. NaN gives the stock share of 1/3. The result is the share really used, for
// example 1/64 for an input of 0.
float bike_set_mass_distribution(BikeState *bike, float x) {
    // Neither body may reach a mass of 0, which ODE refuses.
    if (std::isnan(x)) x = 1.0f / 3.0f;
    x = bike_clampf(x, 1.0f / 64.0f, 1.0f);
    const BikeInfo &info = bike->info;
    dMass m;
    dMassSetBoxTotal(&m, info.frame_mass + (1 - x) * info.rider_mass, info.frame_size[0],
                     info.frame_size[1], info.frame_size[2]);
    dBodySetMass(bike->bodies[kBodyFrame], &m);
    dMassSetSphereTotal(&m, x * info.rider_mass, 1);
    dBodySetMass(bike->bodies[kBodyRider], &m);
    return x;
}

float bike_get_clutch(const BikeState *bike) {
    return bike->clutch;
}
float bike_get_throttle(const BikeState *bike) {
    return bike->throttle;
}
int bike_get_gear(const BikeState *bike) {
    return bike->gear;
}
dBodyID bike_get_frame_body(const BikeState *bike) {
    return bike->bodies[kBodyFrame];
}
dBodyID bike_get_rider_body(const BikeState *bike) {
    return bike->bodies[kBodyRider];
}
const char *bike_get_model_name(const BikeState *bike) {
    return bike->info.name;
}
const char *bike_get_plate_text(const BikeState *bike) {
    return bike->assist.plate_text;
}
int bike_is_two_stroke(const BikeState *bike) {
    return bike->info.two_stroke;
}
// From radians per second to turns per minute: about 1047 rad/s is 10000 rpm.
float bike_get_rpm(const BikeState *bike) {
    return bike->engine_speed * 60.0f / (2 * kPi);
}
const char *bike_get_rider_body_texture_name(const BikeState *bike) {
    return tex_name(bike->assist.parts.rider_body_texture);
}
const char *bike_get_rider_head_texture_name(const BikeState *bike) {
    return tex_name(bike->assist.parts.head_texture);
}
const char *bike_get_bike_texture_name(const BikeState *bike) {
    return tex_name(bike->assist.parts.bike_texture);
}
const char *bike_get_wheels_texture_name(const BikeState *bike) {
    return tex_name(bike->assist.parts.wheels_texture);
}
int bike_get_airborne_steering(const BikeState *bike) {
    return bike->option_flags & 1;
}
// A two-bit value from 0 to 3 in bits 1 and 2. With flags 0x26 this gives 3 and
// bike_get_auto_shift gives 1. The shifts in these getters have to agree with the kOpt masks the
// setters use.
int bike_get_stop_wheelies(const BikeState *bike) {
    return (bike->option_flags >> 1) & 3;
}
int bike_get_front_brake_antilock(const BikeState *bike) {
    return (bike->option_flags >> 3) & 1;
}
int bike_get_rear_brake_antilock(const BikeState *bike) {
    return (bike->option_flags >> 4) & 1;
}
int bike_get_auto_shift(const BikeState *bike) {
    return (bike->option_flags >> 5) & 1;
}
int bike_get_dab_when_stopped(const BikeState *bike) {
    return (bike->option_flags >> 6) & 1;
}
int bike_get_arcade_physics(const BikeState *bike) {
    return (bike->option_flags >> 7) & 1;
}
float bike_get_direct_steering(const BikeState *bike) {
    return bike->assist.direct_steering;
}
float bike_get_slow_damping_speed(const BikeState *bike) {
    return bike->assist.slow_damping_speed;
}
float bike_get_slow_damping_factor(const BikeState *bike) {
    return bike->assist.slow_damping_factor;
}
float bike_get_leveling(const BikeState *bike) {
    return bike->assist.leveling;
}
float bike_get_max_steering_force(const BikeState *bike) {
    return bike->assist.max_steering_force;
}
float bike_get_roll_damping(const BikeState *bike) {
    return bike->assist.roll_damping;
}
float bike_get_roll_limit_angle(const BikeState *bike) {
    return bike->assist.roll_limit_angle;
}
float bike_get_roll_limit_factor(const BikeState *bike) {
    return bike->assist.roll_limit_factor;
}
float bike_get_steering_damping(const BikeState *bike) {
    return bike->assist.steering_damping;
}
float bike_get_steering_strength(const BikeState *bike) {
    return bike->assist.steering_strength;
}
float bike_get_max_rpm(const BikeState *bike) {
    return bike->info.max_rpm;
}
float bike_get_speed_mph(const BikeState *bike) {
    dBodyID f = bike->bodies[kBodyFrame];
    const dReal *R = dBodyGetRotation(f);
    const dReal *v = dBodyGetLinearVel(f);
    // Forward is the frame's -z axis. ODE stores rotations as rows of four, so the z axis is at
    // indices 2, 6 and 10. Sideways motion does not count, and rolling backwards gives a negative
    // speed.
    const double forward = -(R[2] * v[0] + R[6] * v[1] + R[10] * v[2]);
    // 22 ft/s equal 15 mph, so 88 ft/s come out as 60.
    return float(forward * 15.0 / 22.0);
}

// During a crash the stored throttle becomes 0 whatever the input, and the return value tells the
// caller so. The old input is not brought back later; it has to be set again.
float bike_set_throttle(BikeState *b, float x) {
    return b->throttle = crashed(b) ? 0.0f : bike_clampf(x, 0, 1);
}
float bike_set_clutch(BikeState *b, float x) {
    return b->clutch = bike_clampf(x, 0, 1);
}
float bike_set_front_brake(BikeState *b, float x) {
    return b->front_brake = bike_clampf(x, 0, 1);
}
float bike_set_rear_brake(BikeState *b, float x) {
    return b->rear_brake = bike_clampf(x, 0, 1);
}
float bike_set_steer(BikeState *b, float x) {
    return b->steer = bike_clampf(x, -1, 1);
}
float bike_set_sit_dab(BikeState *b, float x) {
    return b->sit_dab = crashed(b) ? 0.0f : bike_clampf(x, 0, 1);
}
float bike_set_back_up(BikeState *b, float x) {
    return b->back_up = crashed(b) ? 0.0f : bike_clampf(x, 0, 1);
}
float bike_set_lean(BikeState *b, float x) {
    return b->lean = crashed(b) ? 0.0f : bike_clampf(x, -1, 1);
}
float bike_set_leveling(BikeState *b, float x) {
    return b->assist.leveling = bike_clampf(x, 0, 200);
}
float bike_set_roll_damping(BikeState *b, float x) {
    return b->assist.roll_damping = bike_clampf(x, 0, 200);
}
float bike_set_roll_limit_angle(BikeState *b, float x) {
    return b->assist.roll_limit_angle = bike_clampf(x, 0, kPi);
}
float bike_set_roll_limit_factor(BikeState *b, float x) {
    return b->assist.roll_limit_factor = bike_clampf(x, 0, 64);
}
float bike_set_steering_damping(BikeState *b, float x) {
    return b->assist.steering_damping = bike_clampf(x, 0, 100);
}
float bike_set_steering_strength(BikeState *b, float x) {
    return b->assist.steering_strength = bike_clampf(x, 0, 200);
}
float bike_set_max_steering_force(BikeState *b, float x) {
    return b->assist.max_steering_force = bike_clampf(x, 0, 1000);
}
float bike_set_direct_steering(BikeState *b, float x) {
    return b->assist.direct_steering = bike_clampf(x, 0, 1);
}
float bike_set_slow_damping_speed(BikeState *b, float x) {
    return b->assist.slow_damping_speed = bike_clampf(x, 0, 100);
}
float bike_set_slow_damping_factor(BikeState *b, float x) {
    return b->assist.slow_damping_factor = bike_clampf(x, 1, 10);
}
float bike_set_landing_damping_falloff(BikeState *b, float x) {
    return b->assist.land_damping_falloff = bike_clampf(x, 0, 1);
}
float bike_set_landing_damping_factor(BikeState *b, float x) {
    return b->assist.land_damping_factor = bike_clampf(x, 1, 3);
}
float bike_set_auto_clutch_rpm(BikeState *b, float x) {
    return b->assist.auto_clutch_rpm = bike_clampf(x, 0, 5000);
}
float bike_set_front_brake_torque(BikeState *b, float x) {
    return b->assist.front_brake_torque = bike_clampf(x, 0, 500);
}
float bike_set_rear_brake_torque(BikeState *b, float x) {
    return b->assist.rear_brake_torque = bike_clampf(x, 0, 500);
}
// The lower limit is 16, not 0, so a smaller input still leaves dabbing allowed up to 16.
float bike_set_max_dab_speed(BikeState *b, float x) {
    return b->assist.max_dab_speed = bike_clampf(x, 16, 30);
}

int bike_set_stop_wheelies(BikeState *b, int value) {
    // Clears bits 1 and 2 before writing, so the other options are kept. Only the low two bits of
    // value count: 5 is stored as 1.
    b->option_flags = uint8_t((b->option_flags & ~0x06) | ((value & 3) << 1));
    return b->option_flags;
}
// Only the lowest bit of v counts, here and in the option setters below: 1 switches on, 2 switches
// off.
int bike_set_front_brake_antilock(BikeState *b, int v) {
    return set_bit(b, kOptFrontAntilock, v & 1);
}
int bike_set_rear_brake_antilock(BikeState *b, int v) {
    return set_bit(b, kOptRearAntilock, v & 1);
}
int bike_set_auto_shift(BikeState *b, int v) {
    return set_bit(b, kOptAutoShift, v & 1);
}
int bike_set_dab_when_stopped(BikeState *b, int v) {
    return set_bit(b, kOptDabWhenStopped, v & 1);
}
int bike_set_airborne_steering(BikeState *b, int v) {
    return set_bit(b, kOptAirborneSteering, v & 1);
}
int bike_set_arcade_physics(BikeState *b, int v) {
    return set_bit(b, kOptArcadePhysics, v & 1);
}

// The offsets are in teeth and are added to the stock sprockets, not to the last setting. Stock 13
// and 50 with offsets -1 and +2 give 52 / 12, about 4.33.
float bike_set_gearing(BikeState *b, float countershaft_offset, float rear_offset) {
    float rear = b->info.rear_sprocket_teeth + rear_offset;
    float front = b->info.countershaft_teeth + countershaft_offset;
    // NaN offsets keep the stock sprocket rather than poisoning the drive.
    if (std::isnan(rear)) rear = b->info.rear_sprocket_teeth;
    if (std::isnan(front)) front = b->info.countershaft_teeth;
    rear = std::fmax(rear, 3.0f);
    front = std::fmax(front, 3.0f);
    // An infinite tooth count keeps the present ratio. Minus infinity does not get here, as the
    // floor above has already made it 3.
    if (!std::isfinite(rear) || !std::isfinite(front)) return b->final_drive;
    return b->final_drive = rear / front;
}

// Compression and rebound are factors from 0 to 2 on the model's base values; spring, preload and
// oil are places from 0 to 1 within the model's ranges. A compression of 1.5 on a base of 40
// stores 60. The stored values are the scaled ones, so these inputs cannot be read back directly.
void bike_set_fork(BikeState *b, float compression, float rebound, float spring, float preload,
                   float oil) {
    const BikeInfo &i = b->info;
    b->fork_compression = bike_clampf(compression, 0, 2) * i.fork_compression_base;
    b->fork_rebound = bike_clampf(rebound, 0, 2) * i.fork_rebound_base;
    b->fork_spring = bike_lerpf(i.fork_spring_min, i.fork_spring_max, bike_clamp01(spring));
    b->fork_preload = bike_lerpf(i.fork_preload_min, i.fork_preload_max, bike_clamp01(preload));
    b->fork_oil_level = bike_lerpf(i.fork_oil_min, i.fork_oil_max, bike_clamp01(oil));
}

// Takes the same scales as bike_set_fork, without an oil level.
void bike_set_shock(BikeState *b, float compression, float rebound, float spring, float preload) {
    const BikeInfo &i = b->info;
    b->shock_compression = bike_clampf(compression, 0, 2) * i.shock_compression_base;
    b->shock_rebound = bike_clampf(rebound, 0, 2) * i.shock_rebound_base;
    b->shock_spring = bike_lerpf(i.shock_spring_min, i.shock_spring_max, bike_clamp01(spring));
    b->shock_preload = bike_lerpf(i.shock_preload_min, i.shock_preload_max, bike_clamp01(preload));
}

void bike_set_rider_springs(BikeState *b, float y, float z) {
    b->rider_yspring = bike_clamp01(y);
    b->rider_zspring = bike_clamp01(z);
}
void bike_set_rider_damping(BikeState *b, float y, float z) {
    b->rider_ydamping = bike_clamp01(y);
    b->rider_zdamping = bike_clamp01(z);
}

// An unknown or null name gives row 1, so this call never turns a robot back into row 0;
// bike_reset does.
int bike_set_personality(BikeState *b, const char *name) {
    return b->personality = autopilot_personality_find(name);
}

namespace {
// Steps down to the nearest gear with a positive ratio. Gear 0 ends the search without a test, so
// there is always a result. The negated comparison also treats a NaN ratio as missing.
int lower_past_missing(const BikeState *b, int gear) {
    while (gear > 0 && !(b->info.gear_ratios[gear] > 0.0f))
        --gear;
    return gear;
}
} // namespace

// Shifts once per press: the input counts only when it differs from the last one. From gear 2, the
// inputs 1, 1, 0, 1 give gears 3, 3, 3, 4. Inputs outside -1 to 1 and inputs during a crash are
// ignored and not remembered.
int bike_shift_gear(BikeState *b, int input) {
    if (crashed(b) || input == b->last_shift || input < -1 || input > 1) return b->gear;
    b->last_shift = input;
    int g = b->gear + input;
    g = g < 0 ? 0 : g > 5 ? 5 : g;
    // An upshift into a missing gear ends where it began: with no ratio for gear 5, shifting up
    // from 4 gives 4 again. A downshift skips the missing gear.
    return b->gear = lower_past_missing(b, g);
}

// Sets the gear directly, even during a crash, and leaves last_shift alone, so a held shift input
// does not fire again.
int bike_set_gear(BikeState *b, int gear) {
    gear = gear < 0 ? 0 : gear > 5 ? 5 : gear;
    return b->gear = lower_past_missing(b, gear);
}

// Inserts the texture's variant, the part from its first hyphen up to the second, before the
// path's extension and sets a new extension: "frame.qd" with "kx125-tall-red.png" and ".qd" gives
// "frame-tall.qd". A name with one hyphen, such as "@kx125-alt1.png", has no variant and gives
// null. The caller frees the result.
char *bike_variant_path(const char *path, const char *texture, const char *extension) {
    if (!path || !texture || !extension) return nullptr;
    const char *dot = std::strrchr(path, '.');
    // A slash after the last dot means the dot is in a folder name and the file has no extension
    // to replace.
    if (!dot || std::strchr(dot, '/')) return nullptr;
    const char *base = std::strrchr(texture, '/');
    // Only the file name is searched, so hyphens in folder names don't count.
    base = base ? base + 1 : texture;
    const char *h1 = std::strchr(base, '-');
    if (!h1) return nullptr;
    const char *h2 = std::strchr(h1 + 1, '-');
    if (!h2) return nullptr;
    const size_t stem = size_t(dot - path), variant = size_t(h2 - h1), ext = std::strlen(extension);
    char *out = static_cast<char *>(mem_alloc_or_exit(stem + variant + ext + 1));
    std::memcpy(out, path, stem);
    std::memcpy(out + stem, h1, variant);
    std::memcpy(out + stem + variant, extension, ext + 1);
    return out;
}

// "a.png" with ".png" and "_norm.png" gives "a_norm.png"; null if path does not end in suffix. The
// caller frees the result.
char *bike_path_replace_suffix(const char *path, const char *suffix, const char *replacement) {
    if (!path || !suffix || !replacement) return nullptr;
    const size_t pl = std::strlen(path), sl = std::strlen(suffix), rl = std::strlen(replacement);
    // The length test has to come first, or the comparison would start before the string.
    if (sl > pl || std::strcmp(path + pl - sl, suffix) != 0) return nullptr;
    char *out = static_cast<char *>(mem_alloc_or_exit(pl - sl + rl + 1));
    std::memcpy(out, path, pl - sl);
    std::memcpy(out + pl - sl, replacement, rl + 1);
    return out;
}

// Tries the variant of path that the texture name asks for, first where path itself lies, then in
// the texture's folder. Without a variant in the name the plain path is loaded. A variant that
// can't be found gives null rather than the plain model, and bike_load_part_graphics uses that to
// switch to the defaults. warn only decides whether a failure is printed.
Model *bike_load_variant_model(const char *path, const char *texture, int warn) {
    if (!path) return nullptr;
    char line[1024];
    char *variant = texture ? bike_variant_path(path, texture, ".qd") : nullptr;
    if (!variant) {
        Model *m = model_load(path);
        if (!m && warn) {
            std::snprintf(line, sizeof line, "Warning: Can't load %.900s", path);
            console_print(line);
        }
        return m;
    }
    Model *m = model_load(variant);
    if (m) {
        std::free(variant);
        return m;
    }
    // A texture name without a folder has no second place to look.
    const char *slash = std::strrchr(texture, '/');
    if (slash) {
        // The variant's file name inside the texture's folder.
        const char *file = std::strrchr(variant, '/');
        file = file ? file + 1 : variant;
        // The leading '@' is dropped for this second place: "@frame.qd" with
        // "mods/kx125-tall-red.png" is looked for as "@frame-tall.qd", then as
        // "mods/frame-tall.qd".
        if (*file == '@') ++file;
        const std::string beside = std::string(texture, size_t(slash - texture) + 1) + file;
        m = model_load(beside.c_str());
        if (!m && warn) {
            std::snprintf(line, sizeof line, "Warning: Can't load %.450s or %.450s", variant,
                          beside.c_str());
            console_print(line);
        }
    } else if (warn) {
        std::snprintf(line, sizeof line, "Warning: Can't load %.900s", variant);
        console_print(line);
    }
    std::free(variant);
    return m;
}

namespace {

// name with everything from its last '.' replaced by suffix; null without '.'.
char *replace_extension(const char *name, const char *suffix) {
    if (!name) return nullptr;
    const char *dot = std::strrchr(name, '.');
    if (!dot) return nullptr;
    // dot itself is the suffix to replace, so the match in bike_path_replace_suffix can't fail.
    return bike_path_replace_suffix(name, dot, suffix);
}

// Tries the three suffixes on the texture's own name, then on the stem, and returns the first that
// loads, so a map made for exactly this texture wins over one shared by its variant. A null or
// dotless name is skipped; 0 means no map was found.
uint32_t load_map(const char *texture, const char *stem, const char *const suffixes[3]) {
    const char *bases[2] = {texture, stem};
    for (const char *base : bases) {
        for (int i = 0; i < 3; ++i) {
            char *name = replace_extension(base, suffixes[i]);
            const uint32_t t = name ? tex_load(name) : 0;
            std::free(name);
            if (t) return t;
        }
    }
    return 0;
}

} // namespace

uint32_t bike_load_normal_map(const char *texture, const char *stem) {
    static const char *const kSuffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return load_map(texture, stem, kSuffixes);
}

uint32_t bike_load_specular_map(const char *texture, const char *stem) {
    static const char *const kSuffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return load_map(texture, stem, kSuffixes);
}

// Gives the second name load_map tries. Default "kx125.png" with chosen "kx125-tall-red.png" gives
// "kx125-tall.foo"; the odd extension is never loaded, as load_map replaces it, and only has to
// contain a dot. Without a variant the result is a copy of the default name, so the caller can
// free it in both cases.
char *bike_map_stem(const char *default_texture, const char *chosen_texture) {
    if (char *v = bike_variant_path(default_texture, chosen_texture, ".foo")) return v;
    const size_t n = std::strlen(default_texture);
    char *out = static_cast<char *>(mem_alloc_or_exit(n + 1));
    std::memcpy(out, default_texture, n + 1);
    return out;
}
