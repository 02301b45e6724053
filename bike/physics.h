// The one physics world of the program and its contact joint group. The
// engine is used for dynamics only: the program finds every contact itself.
#pragma once

#include <ode/ode.h>

static_assert(sizeof(dReal) == sizeof(double), "the bike physics needs ODE in double precision");

// The tick: every contact's softness is computed for it.
constexpr double kPhysicsTick = 1.0 / 128.0;

// Initialises ODE (once per run) and creates the world with gravity
// (0, -32, 0) and the contact joint group. Engine defaults otherwise (error
// reduction 0.2, auto-disable off). Calling it again while a world exists does
// nothing. Returns 1.
int physics_init();
// Destroys the contact group and the world; ODE stays initialised.
void physics_shutdown();
// The world and the contact group, null before physics_init.
dWorldID physics_world();
dJointGroupID physics_contact_group();
// One world step of one tick, then the contact group is emptied.
void physics_step();

// Messages of the engine's solver ("LCP internal error" and the like) since
// the run began: each is counted, the first few are logged. They mean the
// step dropped constraint forces, so a race should never see one.
int physics_solver_messages();
void physics_solver_messages_reset();
