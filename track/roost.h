// Roost: the clumps of dirt a spinning wheel throws and the spray of a wheel
// through a splash surface. A fixed pool of particles, each drawn as its own
// billboard of the track, flying with drag and gravity, growing and fading,
// until it falls below the ground. With the erode run option above 0 a
// particle digs where it is thrown and puts the dirt down where it lands.
#pragma once

#include <cstdint>

struct RoostType;

constexpr int kRoostPoolSize = 2000;

struct RoostParticle {
    float x, y, z;    // feet
    float vx, vy, vz; // ft/s
    int32_t billboard; // index into the track's billboards; -1 = none
    uint8_t size;      // dirt size x 1020 (255 = 0.25 ft)
    const RoostType *type; // one of the terrain's tile-kind slots
    int32_t next;      // next particle of the active or free list, -1 ends it
};

struct RoostPool {
    RoostParticle roost_pool[kRoostPoolSize];
    int32_t roost_active; // head of the active list, -1 = empty
    int32_t roost_free;   // head of the free list, -1 = empty
};

RoostPool &roost_state();

// Every particle free (linked in index order), none active, and every
// particle's billboard hidden (texture 0). Race start calls it.
void roost_reset();
// Gives particle i the billboard index (track loading makes one per particle).
void roost_set_billboard(int particle, int billboard);

// Takes a free particle at position with velocity (ft/s). size is the dirt in
// feet, clamped to 0..0.25 (NaN counts as 0). A non-finite position or
// velocity throws nothing. 1 when a particle was thrown, 0 when none is free
// (or the values were not finite); nothing changes then.
int roost_spawn(const float position[3], const float velocity[3], float size,
                const RoostType *type);
// Moves every active particle by one tick of 1/128 s; a particle that falls
// below the ground lands and returns to the free list. A particle whose
// motion stops being finite is dropped without depositing anything.
void roost_update();

// Number of active particles (walks the active list).
int roost_active_count();
