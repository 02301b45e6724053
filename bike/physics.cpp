#include "bike/physics.h"

#include "platform/velk_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kLoggedSolverMessages = 8;

struct PhysicsState {
    bool ode_ready = false;
    int solver_messages = 0;
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
};
PhysicsState g_physics;

void on_solver_message(int num, const char *msg, va_list ap) {
    if (g_physics.solver_messages++ >= kLoggedSolverMessages) return;
    char text[256];
    std::vsnprintf(text, sizeof text, msg, ap);
    velk_log("physics: solver message %d: %s\n", num, text);
}

} // namespace

int physics_init() {
    if (!g_physics.ode_ready) {
        dInitODE2(0);
        dSetMessageHandler(on_solver_message);
        g_physics.ode_ready = true;
    }
    if (g_physics.world) return 1;
    g_physics.world = dWorldCreate();
    dWorldSetGravity(g_physics.world, 0, -32, 0);
    g_physics.contacts = dJointGroupCreate(0);
    return 1;
}

void physics_shutdown() {
    if (g_physics.contacts) dJointGroupDestroy(g_physics.contacts);
    if (g_physics.world) dWorldDestroy(g_physics.world);
    g_physics.contacts = nullptr;
    g_physics.world = nullptr;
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

int physics_solver_messages() {
    return g_physics.solver_messages;
}
void physics_solver_messages_reset() {
    g_physics.solver_messages = 0;
}
