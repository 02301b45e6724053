// The one physics world of the program and its contact joint group. The
// engine is used for dynamics only: the program finds every contact itself.
#pragma once

#include <ode/ode.h>

static_assert(sizeof(dReal) == sizeof(double), "the bike physics needs ODE in double precision");

// The tick: every contact's softness is computed for it.
constexpr double kPhysicsTick = 1.0 / 128.0;

// Initialises ODE (once per run, with its error, debug and message handlers:
// messages go to the log, errors and failed internal checks to the log and
// then the fatal exit) and creates the world with gravity
// (0, -32, 0) and the contact joint group. Engine defaults otherwise (error
// reduction 0.2, auto-disable off). Calling it again while a world exists does
// nothing. Returns 1.
int physics_init();
// Engine messages received since start-up.
int physics_message_count();
// Destroys the contact group and the world; ODE stays initialised.
void physics_shutdown();
// The same in shutdown's own steps: the contact group, then (once the bikes
// are freed) the world; physics_close ends ODE for the run, so a later
// physics_init starts it again. Each does nothing when its part is gone.
void physics_destroy_contact_group();
void physics_destroy_world();
void physics_close();
// The world and the contact group, null before physics_init.
dWorldID physics_world();
dJointGroupID physics_contact_group();
// One world step of one tick, then the contact group is emptied.
void physics_step();
// The threading the world steps on (null: the engine's own single thread),
// for the world of now and every world made later.
void physics_set_step_threading(const dThreadingFunctionsInfo *functions,
                                dThreadingImplementationID impl);

// Messages of the engine's solver ("LCP internal error" and the like) since
// the run began: each is counted, the first few are logged. They mean the
// step dropped constraint forces, so a race should never see one.
int physics_solver_messages();
void physics_solver_messages_reset();
