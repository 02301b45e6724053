// The scripted rider rides a lap of rabbithill from the base pack; the trace
// of the lap is plotted under build/artifacts/.
#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/fs.h"
#include "core/texture.h"
#include "tools/lib/ride.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Keeps the bike as a member so that TearDown still frees it when a fatal assertion leaves the
// test early.
class RabbithillLap : public testing::Test {
  protected:
    void SetUp() override {
        // The home is set before fs_reset, so file lookups after the reset start from the data
        // folder and not from state left by an earlier test.
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        physics_init();
        bike_step_reset_for_tests();
    }
    void TearDown() override {
        // The bike goes first because its bodies and joints live in the physics world, which
        // physics_shutdown ends.
        bike_free(bike);
        dJointGroupEmpty(physics_contact_group());
        physics_shutdown();
        terrain_free(terrain_current());
        shape_cache_reset();
        tex_reset();
        fs_reset();
        bike_step_reset_for_tests();
    }
    BikeState *bike = nullptr;
};

TEST_F(RabbithillLap, ScriptedRiderRidesALapWithoutACrash) {
    Terrain *t = terrain_current();
    ASSERT_EQ(terrain_load(t, "@rabbithill"), 1);
    const std::vector<float> route = ride_rabbithill_route();
    // The first two route values serve as x and z, and the bike starts 60 ft further along x.
    bike = ride_place_bike("crf250(2008)", 0, t, route[0] + 60, route[1], -float(M_PI) / 2);
    ASSERT_NE(bike->assist.parts.rider_shape, nullptr);
    bike_set_auto_shift(bike, 1);
    bike_set_stop_wheelies(bike, 3);
    // At 128 ticks a second this allows 240 s, or 30720 ticks, the same limit as the loop below.
    ScriptedRider rider = ride_rabbithill_rider(128 * 240);

    std::vector<RideSample> trace;
    float top = 0, highest_air = 0;
    int tick = 0, airborne = 0, most_airborne = 0;
    // A counted lap is not enough to stop: the rider must also reach path index 2, so the ride
    // carries on a little past the line.
    for (; tick < 128 * 240 && !(rider.laps == 1 && rider.path_index >= 2); ++tick) {
        ride_rider_tick(rider, bike);
        ride_tick(t, &bike, 1, 0);
        ASSERT_TRUE(ride_bike_finite(bike)) << "tick " << tick;
        // Every eighth tick gives 16 samples a second. A crash tick is added whatever its number,
        // so the trace ends with the crash itself.
        if (tick % 8 == 0 || bike->assist.crash_timer > 0) ride_trace_add(trace, bike, tick);
        // Leaving here skips the increment, so the failure message below names the crash tick.
        if (bike->assist.crash_timer > 0) break;
        top = std::fmax(top, ride_forward_speed(bike));
        const bool air = bike->front.depth == 0 && bike->rear.depth == 0;
        airborne = air ? airborne + 1 : 0;
        most_airborne = std::max(most_airborne, airborne);
        const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
        // Measured from the frame body's position, so the figure includes the frame's own height
        // above the wheels.
        if (air)
            highest_air = std::fmax(highest_air,
                                    float(p[1]) - terrain_height_at(t, float(p[0]), float(p[2])));
    }
    // The plot and table are written before the lap is judged, so a crash or an unfinished lap
    // still leaves its trace to look at.
    const std::string dir = std::string(SKORVAN_DATA_DIR) + "/../artifacts";
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> png = ride_trace_plot_png(trace, t);
    ASSERT_FALSE(png.empty());
    std::ofstream(dir + "/rabbithill_lap.png", std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    std::ofstream csv(dir + "/rabbithill_lap.csv");
    csv << "tick,x,y,z,speed,rpm,gear,crashed\n";
    for (const RideSample &s : trace)
        csv << s.tick << ',' << s.pos[0] << ',' << s.pos[1] << ',' << s.pos[2] << ',' << s.speed
            << ',' << s.rpm << ',' << s.gear << ',' << s.crashed << '\n';
    EXPECT_EQ(bike->assist.crash_timer, 0) << "crashed at tick " << tick;
    EXPECT_EQ(rider.laps, 1) << "lap not finished in " << tick << " ticks";
    EXPECT_GT(top, 30.0f);
    // More than 16 ticks in one unbroken stretch means over an eighth of a second with both wheels
    // off the ground.
    EXPECT_GT(most_airborne, 16); // the jumps leave the ground
    std::printf("lap: %d ticks (%.1f s), top speed %.1f ft/s, longest air %d ticks, %.1f ft up\n",
                tick, tick / 128.0, top, most_airborne, highest_air);
}

} // namespace
