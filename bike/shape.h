// Collision shapes: small sets of spheres fixed to a physics body, read from
// ".shp" files, cached by file name for the whole run and copied once per
// body that uses them.
//
// ".shp": the sphere count, then per sphere centre x y z (ft, body frame),
// radius, friction, spring and damping; white space separates the numbers and
// anything after the last sphere is ignored.
#pragma once

#include "bike/contact.h"
#include "core/vfile.h"

#include <cstddef>
#include <cstdint>

// The most spheres a shape may hold: the sphere pairs are tested without
// further culling, so shapes keep few.
constexpr int kShapeMaxSpheres = 1024;

// One block of memory holds the record, its spheres and its name.
struct Shape {
    char *name; // the file name it was loaded by; the cache key
    int32_t count;
    ShapeSphere *spheres;
    Shape *source;      // in a per-body copy, the cached Shape; null in a cached one
    float bound_radius; // largest |centre| + radius, 0 for no spheres
    size_t block_size;  // bytes of the whole block
};

// The cached Shape of a data name ("@..."), loading it on first use; null
// when the name is not a safe data name, or the file cannot be opened or is
// malformed (a later request tries the file again).
Shape *shape_load(const char *name);
// A per-body copy of the named Shape (release with shape_instance_free), null
// when it cannot be loaded.
Shape *shape_instance_new(const char *name);
void shape_instance_free(Shape *shape);
// Reads ".shp" text from an open file into a new uncached block named name;
// null when malformed (a count that does not parse, is negative or above
// kShapeMaxSpheres, a number missing or not finite) or when a sphere lies
// outside what a bike part or a statue can be (centre coordinates and radius
// within 256 ft, radius and friction not negative, friction at most 100,
// spring and damping 0 or from 0.001 up to 100000 and 10000); the latter
// names the sphere and the fault on the console.
Shape *shape_read(VFile *file, const char *name);

const char *shape_get_name(const Shape *shape);
float shape_get_bound_radius(const Shape *shape);

// Empties the cache (its Shapes are freed). For tests; the game keeps the
// cache for the whole run.
void shape_cache_reset();
// Number of cached Shapes.
int shape_cache_count();

// Positions are 3 floats; rotations 9 floats, the rows of a 3 x 3 matrix: a
// sphere's world centre is rotation x (cached centre) + position. The tests
// write world centres into the per-body copies. direct: 0 makes contact
// joints, non-zero applies direct spring-damper forces. Bodies may be null
// (static).

// A body's position and rotation (3 x 3, row by row) as the calls below take them.
void shape_body_pose(dBodyID body, float pos[3], float rot[9]);

// 1 when any sphere pair of the two shapes overlaps.
int collide_shape_shape(Shape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        Shape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int direct);
// 1 when any sphere touches the wheel's tyre; a wheel without ground contact
// this tick takes the deepest such contact into its WheelContact.
int collide_shape_wheel(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                        WheelContact *wheel, int direct);
// 1 when any sphere touches the ground; with a body each touching sphere adds
// a ground contact joint (kp 2500, kd 250, mu the sphere's friction).
int collide_shape_ground(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                         const Terrain *terrain);
