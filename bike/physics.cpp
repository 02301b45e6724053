#include "bike/physics.h"

namespace {

struct PhysicsState {
    bool ode_ready = false;
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
};
PhysicsState g_physics;

} // namespace

int physics_init() {
    if (!g_physics.ode_ready) {
        dInitODE2(0);
        g_physics.ode_ready = true;
    }
    if (g_physics.world) return 1;
    g_physics.world = dWorldCreate();
    dWorldSetGravity(g_physics.world, 0, -32, 0);
    g_physics.contacts = dJointGroupCreate(0);
    return 1;
}

void physics_shutdown() {
    physics_destroy_contact_group();
    physics_destroy_world();
}

void physics_destroy_contact_group() {
    if (g_physics.contacts) dJointGroupDestroy(g_physics.contacts);
    g_physics.contacts = nullptr;
}

void physics_destroy_world() {
    if (g_physics.world) dWorldDestroy(g_physics.world);
    g_physics.world = nullptr;
}

void physics_close() {
    if (!g_physics.ode_ready) return;
    dCloseODE();
    g_physics.ode_ready = false;
}

dWorldID physics_world() {
    return g_physics.world;
}
dJointGroupID physics_contact_group() {
    return g_physics.contacts;
}

void physics_step() {
    if (!g_physics.world) return;
    dWorldStep(g_physics.world, kPhysicsTick);
    dJointGroupEmpty(g_physics.contacts);
}
