// Scripted riders for whole races run by the game's own race tick, for tests,
// benchmarks and datagen: each rider waits on its grid spot with its feet
// down until the gate drop, then holds a lane of a closed route at a steady
// pace. Tooling, not game code.
#pragma once

#include "tools/lib/ride.h"

#include <vector>

struct RaceRiders {
    std::vector<ScriptedRider> riders; // one per race slot
    std::vector<int> still;            // ticks each rider has stood still since leaving
    int marshalled = 0;                // riders set back on their lane so far
};

// Riders for every bike of the race just started: route is a closed loop
// of x, z pairs in riding order; each rider keeps the sideways offset from
// the route it starts at, scaled by lane_scale and held within max_lane
// feet; speed in ft/s; rider s leaves stagger x s ticks after the gate drop.
// Sets auto shift, dab when stopped and wheelie control on each bike.
RaceRiders race_riders_make(const std::vector<float> &route, float speed, float lane_scale,
                            float max_lane, int stagger = 0);
// One tick: every rider with a script sets its bike's controls (riders whose
// script was emptied leave their bike to the race), then race_tick runs. A
// rider that has stood still for 4 s after leaving the line (wedged against
// a bike or an object, not crashed) is set back on its lane at the nearest
// point, facing along it, with its gate passes kept, as a marshal would.
void race_riders_tick(RaceRiders &r);
// Sets a rider's bike back on its path at the point nearest it, facing along
// the path, with its gate passes kept.
void race_rider_marshal(ScriptedRider &rider, BikeState *bike);
