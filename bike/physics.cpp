#include "bike/physics.h"

#include "core/mem.h"
#include "platform/velk_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

struct PhysicsState {
    bool ode_ready = false;
    // Counted from any thread that steps islands of the world.
    std::atomic<int> messages{0};        // engine messages since start-up
    std::atomic<int> solver_messages{0}; // the same since the last reset (race tooling)
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
    const dThreadingFunctionsInfo *threading = nullptr;
    dThreadingImplementationID threading_impl = nullptr;
};
PhysicsState g_physics;

// Engine messages (such as "LCP internal error") are survivable: the first
// ones go to the log, then every thousandth with the count so far.
void on_message(int num, const char *msg, va_list ap) {
    const int n = ++g_physics.messages;
    ++g_physics.solver_messages;
    if (n > 20 && n % 1000 != 0) return;
    char text[512];
    std::vsnprintf(text, sizeof text, msg, ap);
    velk_log("Physics message %d (%d so far): %s\n", num, n, text);
}

// Errors and failed internal checks leave the engine unusable: the log gets
// the reason and the program ends through the fatal exit, never silently.
[[noreturn]] void fatal(const char *kind, int num, const char *msg, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, msg, ap);
    velk_log("Physics %s %d: %s\n", kind, num, text);
    char box[640];
    std::snprintf(box, sizeof box, "Physics engine %s: %s", kind, text);
    mem_fatal_exit("Error", box);
}
void on_error(int num, const char *msg, va_list ap) { fatal("error", num, msg, ap); }
void on_debug(int num, const char *msg, va_list ap) { fatal("internal error", num, msg, ap); }

} // namespace

int physics_message_count() { return g_physics.messages.load(); }

int physics_init() {
    if (!g_physics.ode_ready) {
        dSetErrorHandler(on_error);
        dSetDebugHandler(on_debug);
        dSetMessageHandler(on_message);
        dInitODE2(0);
        g_physics.ode_ready = true;
    }
    if (g_physics.world) return 1;
    g_physics.world = dWorldCreate();
    dWorldSetGravity(g_physics.world, 0, -32, 0);
    if (g_physics.threading)
        dWorldSetStepThreadingImplementation(g_physics.world, g_physics.threading,
                                             g_physics.threading_impl);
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

void physics_set_step_threading(const dThreadingFunctionsInfo *functions,
                                dThreadingImplementationID impl) {
    if (functions == g_physics.threading && impl == g_physics.threading_impl) return;
    g_physics.threading = functions;
    g_physics.threading_impl = impl;
    if (g_physics.world) dWorldSetStepThreadingImplementation(g_physics.world, functions, impl);
}

int physics_solver_messages() {
    return g_physics.solver_messages.load();
}
void physics_solver_messages_reset() {
    g_physics.solver_messages.store(0);
}
