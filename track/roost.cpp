#include "track/roost.h"

#include "game/run_options.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>

namespace {

RoostPool g_roost = [] {
    RoostPool p{};
    for (int i = 0; i < kRoostPoolSize; ++i) {
        p.roost_pool[i].billboard = -1;
        p.roost_pool[i].next = i + 1 < kRoostPoolSize ? i + 1 : -1;
    }
    p.roost_active = -1;
    p.roost_free = 0;
    return p;
}();

constexpr float kDt = 1.0f / 128.0f;

Billboard *particle_billboard(const RoostParticle &p) {
    return p.billboard >= 0 ? grow_get(track_state().billboards, p.billboard) : nullptr;
}

// Digging and filling only with erode on: a deform of 0 would still tint the
// ground toward dirt.
void move_dirt(float x, float z, float amount) {
    if (amount == 0.0f) return;
    Terrain *t = terrain_current();
    if (!t || !t->heights) return;
    terrain_deform(t, x, z, amount);
}

uint8_t fade(uint8_t c, int8_t step) {
    return static_cast<uint8_t>(std::clamp(int(c) + int(step), 0, 255));
}

bool finite3(float a, float b, float c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

} // namespace

RoostPool &roost_state() { return g_roost; }

void roost_set_billboard(int particle, int billboard) {
    if (particle >= 0 && particle < kRoostPoolSize) g_roost.roost_pool[particle].billboard = billboard;
}

void roost_reset() {
    for (int i = 0; i < kRoostPoolSize; ++i) {
        RoostParticle &p = g_roost.roost_pool[i];
        if (Billboard *b = particle_billboard(p)) b->texture = 0;
        p.next = i + 1 < kRoostPoolSize ? i + 1 : -1;
    }
    g_roost.roost_free = 0;
    g_roost.roost_active = -1;
}

int roost_spawn(const float position[3], const float velocity[3], float size,
                const RoostType *type) {
    if (g_roost.roost_free < 0 || !type) return 0;
    if (!finite3(position[0], position[1], position[2]) ||
        !finite3(velocity[0], velocity[1], velocity[2]))
        return 0;
    const int i = g_roost.roost_free;
    RoostParticle &p = g_roost.roost_pool[i];
    g_roost.roost_free = p.next;

    p.x = position[0];
    p.y = position[1];
    p.z = position[2];
    p.vx = velocity[0];
    p.vy = velocity[1];
    p.vz = velocity[2];
    if (!(size > 0.0f)) size = 0.0f; // NaN too
    size = std::min(size, 0.25f);
    p.size = static_cast<uint8_t>(std::clamp(int(size * 1020.0f), 0, 255));
    p.type = type;

    move_dirt(p.x, p.z, -float(p.size) * run_options().erode / 1020.0f);

    if (Billboard *b = particle_billboard(p)) {
        b->x = p.x;
        b->y = p.y;
        b->z = p.z;
        b->height = type->size;
        b->texture = type->texture;
        b->r = type->r;
        b->g = type->g;
        b->b = type->b;
        b->a = type->a;
    }
    p.next = g_roost.roost_active;
    g_roost.roost_active = i;
    return 1;
}

namespace {

// One tick of flight for particle p: 1 when it falls below the ground or
// its motion stops being finite (then it is to leave the active list).
int fly(RoostParticle &p, const Terrain *terrain, bool ground, bool *landed_out) {
    const RoostType &type = *p.type;
    p.x += p.vx * kDt;
    p.y += p.vy * kDt;
    p.z += p.vz * kDt;
    const float keep = kDt * type.drag;
    p.vx -= p.vx * keep;
    p.vy -= p.vy * keep;
    p.vz -= p.vz * keep;
    p.vy -= 32.0f * kDt;

    Billboard *b = particle_billboard(p);
    if (b) {
        b->x = p.x;
        b->y = p.y;
        b->z = p.z;
        b->height += kDt * type.grow;
        b->r = fade(b->r, type.fade_r);
        b->g = fade(b->g, type.fade_g);
        b->b = fade(b->b, type.fade_b);
        b->a = fade(b->a, type.fade_a);
    }

    const bool lost = !finite3(p.x, p.y, p.z) || !finite3(p.vx, p.vy, p.vz);
    bool landed = false;
    if (!lost && p.vy < 0.0f)
        landed = !ground || terrain_height_at(terrain, p.x, p.z) > p.y;
    *landed_out = landed;
    return lost || landed;
}

// Takes particle i, which left the active list after prev, back to the free
// list; a landed one puts its dirt down.
void retire(int prev, int i, bool landed, float erode) {
    RoostParticle &p = g_roost.roost_pool[i];
    if (Billboard *b = particle_billboard(p)) b->texture = 0;
    if (landed) move_dirt(p.x, p.z, float(p.size) * erode / 1020.0f);
    if (prev < 0)
        g_roost.roost_active = p.next;
    else
        g_roost.roost_pool[prev].next = p.next;
    p.next = g_roost.roost_free;
    g_roost.roost_free = i;
}

} // namespace

void roost_update() {
    const Terrain *terrain = terrain_current();
    const bool ground = terrain && terrain->heights;
    const float erode = run_options().erode;
    // The flight stays on the race thread: handed to the race tick's
    // threads it measured three times slower than this loop (2000 particles
    // at most, each a few arithmetic steps and one height look-up).
    int prev = -1;
    int i = g_roost.roost_active;
    while (i >= 0) {
        const int next = g_roost.roost_pool[i].next;
        bool landed = false;
        if (fly(g_roost.roost_pool[i], terrain, ground, &landed))
            retire(prev, i, landed, erode);
        else
            prev = i;
        i = next;
    }
}

int roost_active_count() {
    int n = 0;
    for (int i = g_roost.roost_active; i >= 0 && n <= kRoostPoolSize; i = g_roost.roost_pool[i].next) ++n;
    return n;
}
