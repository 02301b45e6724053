// A flat or shaped ground in the program's one terrain record, the bike
// shapes in the test's data folder and a fresh physics world.
#pragma once

#include "bike/physics.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "core/console.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"
#include "tools/lib/ride.h"
#include "tools/lib/terrain_build.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace test_support {

class RideTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        console_clear();
        ASSERT_TRUE(ride_install_bike_shapes(temp_home() + "/data"));
        physics_init();
        bike_step_reset_for_tests();
        ground(6, 4.0f, [](float, float) { return 0.0f; });
    }
    void TearDown() override {
        for (BikeState *b : bikes)
            bike_free(b);
        dJointGroupEmpty(physics_contact_group());
        physics_shutdown();
        terrain_free(terrain_current());
        shape_cache_reset();
        bike_step_reset_for_tests();
    }
    // Heights from fn at the grid samples; outside the grid the ground goes
    // on at the border heights.
    void ground(int n, float spacing, const std::function<float(float, float)> &fn) {
        Terrain *t = terrain_current();
        ASSERT_TRUE(terrain_build(t, n, spacing));
        for (int z = 0; z < t->P; ++z)
            for (int x = 0; x < t->P; ++x)
                t->heights[x + z * t->P] = fn(x * spacing, z * spacing);
    }
    BikeState *place(const char *model, float x, float z, float heading) {
        BikeState *b = ride_place_bike(model, int(bikes.size()), terrain_current(), x, z, heading);
        bikes.push_back(b);
        return b;
    }
    void tick() { ride_tick(terrain_current(), bikes.data(), int(bikes.size()), bikes.size() > 1); }
    // Rides n ticks with the rider feeding the first bike.
    void ride(ScriptedRider &rider, int n, const std::function<void(int)> &each = nullptr) {
        for (int i = 0; i < n; ++i) {
            ride_rider_tick(rider, bikes[0]);
            tick();
            ASSERT_TRUE(ride_bike_finite(bikes[0])) << "tick " << i;
            if (each) each(i);
        }
    }
    std::vector<BikeState *> bikes;
};

} // namespace test_support
