/*
 * Checks the fixed tables for bike models, robot personalities and the robot roster against values
 * written out a second time here. The model tests walk the table by index and compare each entry
 * with its own row and with the numbers shared by all models. The lookup tests take a requested
 * name through its alias to a model or a personality row and read fallback messages back from
 * console or log, so their fixture resets both first. The tables join by name: a roster row names
 * a bike and a personality, and the roster test follows both back.
 */
#include "bike/autopilot/roster.h"
#include "bike/bike_info.h"
#include "core/console.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

// The tables are laid out by hand, row by row.
// clang-format off
namespace {

struct ModelRow {
    // The stem names the model files and the texture is held apart from it, because the two can
    // differ: yz250f_se(2006) uses the yz250f models with its own @yz250f_se.png.
    const char *name, *stem, *texture;
    float primary, countershaft, rear;
    // A gear that the bike lacks is -1. Five-speed models such as crf250 end with it, and the test
    // then asks just for a ratio of 0 or less.
    float gears[6];
    // Entries are 500 rpm apart, so index 0 here is entry 5 at 2500 rpm and index 23 is entry 28
    // at 14000. The entries on either side follow one rule for every model and are worked out in
    // the test.
    float open_mid[24]; // entries 5..28
    float max_rpm;
    bool two_stroke;
};

// The model table written out row by row, apart from the code's own table.
const ModelRow kRows[] = {
    {"crf250(2009)", "crf250", "@crf250.png", 3.166667f, 13, 51,
     {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1},
     {6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f,
      20.23f, 19.99f, 19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0},
     13250, false},
    {"kx250f(2009)", "kx250f", "@kx250f.png", 3.35f, 13, 48,
     {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1},
     {6.5f, 8.1f, 9.7f, 11.3f, 12.9f, 14.54f, 13.72f, 16.03f, 17.62f, 18.9f, 19.62f, 19.79f,
      19.55f, 19.28f, 18.89f, 18.52f, 18.04f, 17.24f, 16.68f, 16.16f, 15.49f, 14.61f, 13.58f, 0},
     13250, false},
    {"rmz250(2009)", "rmz250", "@rmz250.png", 3.210526f, 13, 48,
     {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1},
     {6.4f, 7.9f, 9.3f, 10.8f, 12.2f, 13.75f, 13.68f, 16.18f, 17.42f, 18.45f, 19.49f, 20.15f,
      20.24f, 19.8f, 19.18f, 18.55f, 17.97f, 17.42f, 16.85f, 15.97f, 15.27f, 14.45f, 13.23f, 0},
     13250, false},
    {"yz250f(2009)", "yz250f", "@yz250f.png", 3.352941f, 13, 48,
     {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1},
     {6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.83f, 15.13f, 16.52f, 18.15f, 19.3f, 19.83f, 20, 20.07f,
      19.92f, 19.61f, 19.2f, 18.72f, 18.06f, 17.17f, 16.99f, 16.31f, 15.48f, 14.44f, 0},
     13250, false},
    {"crf250(2008)", "crf250", "@crf250.png", 3.166667f, 13, 51,
     {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1},
     {6.2f, 7.5f, 8.7f, 10, 11.2f, 12.5f, 14.3f, 14.2f, 15.2f, 16.4f, 17.9f, 18.5f, 18.8f, 19,
      19.1f, 18.3f, 17.9f, 17.4f, 16.7f, 15.6f, 14.8f, 13.9f, 0, -1},
     13250, false},
    {"kx250f(2008)", "kx250f", "@kx250f.png", 3.35f, 13, 48,
     {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1},
     {6.3f, 7.7f, 9.1f, 10.4f, 11.8f, 13.2f, 13.8f, 14.8f, 16.1f, 17.4f, 18.5f, 18.8f, 19, 18.8f,
      18.7f, 18.3f, 17.9f, 17, 16.3f, 15.1f, 14.3f, 13.2f, 0, -1},
     13250, false},
    {"rmz250(2008)", "rmz250", "@rmz250.png", 3.210526f, 13, 48,
     {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1},
     {6.3f, 7.7f, 9, 10.4f, 11.7f, 13.1f, 14.8f, 15.2f, 16.3f, 17.2f, 18.4f, 19, 19.3f, 18.9f,
      18.4f, 17.9f, 17.4f, 16.6f, 16.2f, 15.5f, 14.7f, 14, 0, -1},
     13250, false},
    {"yz250f(2008)", "yz250f", "@yz250f.png", 3.352941f, 13, 48,
     {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1},
     {6.1f, 7.3f, 8.5f, 9.6f, 10.8f, 12, 12.7f, 13.7f, 15.4f, 17.5f, 18.6f, 18.9f, 19, 18.9f,
      18.3f, 18.1f, 17.7f, 16.8f, 15.8f, 14.9f, 14, 13, 0, -1},
     13250, false},
    {"cr125", "cr125", "@cr125.png", 3.15f, 13, 52,
     {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1},
     {5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.453804f, 10.21775f, 10.32916f, 10.66583f, 11.40459f,
      12.46502f, 13.26159f, 14.14981f, 14.76427f, 15.81162f, 15.96642f, 15.9064f, 15.75634f,
      15.11695f, 12.73637f, 2.100845f, 0, 0, -1},
     12750, true},
    {"kx125", "kx125", "@kx125.png", 3.2f, 13, 51,
     {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f},
     {5.8f, 6.7f, 7.6f, 8.4f, 9.3f, 10.1891f, 10.02676f, 10.15409f, 11.31224f, 12.00483f,
      12.32496f, 13.06463f, 14.64413f, 15.87305f, 16.80676f, 16.59668f, 16.45662f, 16.18606f,
      14.24921f, 10.24162f, 5.504215f, 0, 0, -1},
     12750, true},
    {"rm125", "rm125", "@rm125.png", 3.368421f, 12, 50,
     {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f},
     {5.6f, 6.3f, 7, 7.6f, 8.3f, 9.033635f, 10.12225f, 9.803944f, 9.696209f, 11.25453f,
      11.90479f, 12.14551f, 13.28476f, 14.53085f, 15.20348f, 16.22903f, 16.50664f, 16.47254f,
      16.4414f, 15.31866f, 12.60507f, 10.50423f, 4.2795f, -1},
     13750, true},
    {"yz125", "yz125", "@yz125.png", 3.368421f, 13, 48,
     {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f},
     {6, 7.1f, 8.2f, 9.3f, 10.4f, 11.55465f, 10.7907f, 10.50423f, 12.12026f, 13.13028f,
      13.65549f, 13.7868f, 14.27339f, 14.88099f, 15.36934f, 15.86138f, 15.70632f, 15.66085f,
      15.16262f, 13.65549f, 5.042029f, 0, 0, -1},
     12750, true},
    {"125sx", "125sx", "@125sx.png", 3.043478f, 13, 50,
     {2.461538f, 2.0f, 1.647059f, 1.4f, 1.210526f, 1.090909f},
     {5.3f, 5.7f, 6.1f, 6.5f, 6.9f, 7.3f, 7.7f, 8.140775f, 10.58503f, 11.62968f, 13.09527f,
      14.11505f, 15.01486f, 15.46455f, 16.30919f, 17.01685f, 17.407f, 16.85451f, 15.61933f,
      13.26159f, 10.50423f, 0, 0, -1},
     12750, true},
    {"crf250(2007)", "crf250", "@crf250.png", 3.166667f, 13, 51,
     {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1},
     {6.3f, 7.7f, 9.1f, 10.5f, 11.8f, 13.2f, 14.6f, 16, 16.8f, 17.6f, 18.6f, 19, 19, 19, 18.5f,
      18, 17.5f, 16.9f, 16.1f, 15.4f, 14.7f, 13.6f, 0, -1},
     13250, false},
    {"kx250f(2007)", "kx250f", "@kx250f.png", 3.35f, 13, 48,
     {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1},
     {6.2f, 7.5f, 8.8f, 10.1f, 11.3f, 12.6f, 13.9f, 15.2f, 16.8f, 18.4f, 19.3f, 19.6f, 19.5f,
      19.4f, 19.2f, 18.6f, 17.7f, 17.1f, 16.1f, 15.2f, 14.1f, 13.4f, 0, -1},
     13250, false},
    {"rmz250(2007)", "rmz250", "@rmz250.png", 3.210526f, 13, 48,
     {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1},
     {6.5f, 8, 9.5f, 11, 12.5f, 14, 15.6f, 16.2f, 17.3f, 18, 19, 19.9f, 19.9f, 19.5f, 18.7f,
      18.2f, 17.5f, 17, 16.3f, 15.6f, 14.7f, 14, 0, -1},
     13250, false},
    {"yz250f(2007)", "yz250f", "@yz250f.png", 3.352941f, 13, 48,
     {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1},
     {6, 7, 8, 9, 10, 11, 12, 13, 15, 17.4f, 18.2f, 18.3f, 18.3f, 17.7f, 17.6f, 17.2f, 16.7f,
      16.1f, 15.3f, 14.5f, 13.4f, 12.7f, 0, -1},
     13250, false},
    {"yz250f_se(2006)", "yz250f", "@yz250f_se.png", 3.352941f, 13, 48,
     {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1},
     {6, 7, 8, 9, 10, 11, 12, 13, 15, 17.4f, 18.2f, 18.3f, 18.3f, 17.7f, 17.6f, 17.2f, 16.7f,
      16.1f, 15.3f, 14.5f, 13.4f, 12.7f, 0, -1},
     13250, false},
};

// Closed-throttle torque of the two-strokes for entries 0 to 21. From 22 on they follow the same
// rule as the other models, which carries straight on: -9 here at 21, then -10 at 22.
const float kClosed125[22] = {2,     1,     0,    0,     -1,    -1.2f, -1.4f, -1.6f,
                              -1.8f, -2,    -2.25f, -2.5f, -2.75f, -3,   -3.33f, -3.67f,
                              -4,    -5,    -6,    -7,    -8,    -9};

void expect_vec(const float *got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got[0], x);
    EXPECT_FLOAT_EQ(got[1], y);
    EXPECT_FLOAT_EQ(got[2], z);
}

TEST(BikeInfoTable, EveryModelMatchesItsRow) {
    // Ties the rows to the code's table in number, so the loop can neither run past kRows nor
    // leave a model unchecked. The order must match as well, since row m is compared with index m.
    static_assert(sizeof(kRows) / sizeof(kRows[0]) == kBikeInfoCount);
    for (int m = 0; m < kBikeInfoCount; ++m) {
        const ModelRow &row = kRows[m];
        const BikeInfo *b = bike_info_at(m);
        SCOPED_TRACE(row.name);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->name, row.name);
        // Finding the name must lead back to this very entry, so two models cannot share a name
        // unnoticed.
        EXPECT_EQ(bike_info_find(row.name), b);
        EXPECT_FLOAT_EQ(b->primary_ratio, row.primary);
        EXPECT_FLOAT_EQ(bike_info_countershaft_teeth(b), row.countershaft);
        EXPECT_FLOAT_EQ(bike_info_rear_sprocket_teeth(b), row.rear);
        for (int g = 0; g < 6; ++g) {
            if (row.gears[g] > 0) EXPECT_FLOAT_EQ(b->gear_ratios[g], row.gears[g]) << g;
            else EXPECT_LE(b->gear_ratios[g], 0.0f) << g;
        }
        for (int i = 0; i < 50; ++i) {
            // Entries 0 to 4 are a flat 5, 5 to 28 come from the row, and from 29 on the curve is
            // below 0. The next two lines overwrite the 0 given here for 29 and up.
            float open = i < 5 ? 5.0f : i < 29 ? row.open_mid[i - 5] : 0.0f;
            if (i == 29) open = -1;
            // Whole-number division makes the steps two entries wide: 30 and 31 give -2, 32 gives
            // -3 and 49 gives -11.
            if (i >= 30) open = -float((i - 30) / 2 + 2);
            EXPECT_FLOAT_EQ(b->torque_open[i], open) << "open " << i;
            // After 2 and 1 the curve drops by one for every two entries: 2 and 3 give 0, 4 gives
            // -1, and 49 gives -23, as 23.5 is rounded down before the sign is put on.
            float closed = i == 0 ? 2.0f : i == 1 ? 1.0f : -std::floor((i - 2) / 2.0f);
            if (row.two_stroke && i < 22) closed = kClosed125[i];
            EXPECT_FLOAT_EQ(b->torque_closed[i], closed) << "closed " << i;
        }
        EXPECT_EQ(b->two_stroke, row.two_stroke ? 1 : 0);
        EXPECT_FLOAT_EQ(b->frame_mass, row.two_stroke ? 3.65375f : 4.24f);
        EXPECT_FLOAT_EQ(b->fork_mass, row.two_stroke ? 0.7396875f : 0.703125f);
        EXPECT_FLOAT_EQ(b->swingarm_side_mass, row.two_stroke ? 0.541875f : 0.504375f);
        EXPECT_FLOAT_EQ(b->downshift_rpm, row.two_stroke ? 9400 : 8000);
        EXPECT_FLOAT_EQ(b->upshift_rpm, row.two_stroke ? 12000 : 12500);
        // This one comes from the row and not from the engine type, because rm125 goes to 13750
        // where the other two-strokes have 12750.
        EXPECT_FLOAT_EQ(b->max_rpm, row.max_rpm);

        const std::string stem = std::string("@") + row.stem;
        const BikeFileNames &f = b->files;
        // With a std::string on one side EXPECT_EQ compares the text. Two bare char pointers would
        // be compared by address, hence EXPECT_STREQ for the pairs below.
        EXPECT_EQ(f.frame_model, stem + "_frame.qd");
        EXPECT_EQ(f.fork_upper_model, stem + "_fork_upper.qd");
        EXPECT_EQ(f.fork_lower_model, stem + "_fork_lower.qd");
        EXPECT_EQ(f.swingarm_model, stem + "_swingarm.qd");
        EXPECT_EQ(f.side_plates_model, stem + "_side_plates.qd");
        EXPECT_EQ(f.front_plate_model, stem + "_front_plate.qd");
        EXPECT_STREQ(f.bike_texture, row.texture);
        const char *same[][2] = {
            {f.frame_shape, "@generic_frame.shp"},       {f.fork_upper_shape, "@generic_fork_upper.shp"},
            {f.fork_lower_shape, "@generic_fork_lower.shp"}, {f.swingarm_shape, "@generic_swingarm.shp"},
            {f.front_wheel_model, "@front_wheel.qd"},     {f.front_wheel_shape, "@front_wheel.shp"},
            {f.rear_wheel_model, "@rear_wheel.qd"},       {f.rear_wheel_shape, "@rear_wheel.shp"},
            {f.wheels_texture, "@wheels.png"},            {f.head_model, "@rider_head.qd"},
            {f.head_texture, "@rider_head.png"},          {f.rider_body_model, "@rider_body.qd"},
            {f.rider_body_fp_model, "@rider_body_fp.qd"}, {f.rider_shape, "@generic_rider.shp"},
            {f.rider_body_texture, "@rider_body.png"},    {f.rider_plate_model, "@rider_plate.qd"}};
        for (auto &s : same) EXPECT_STREQ(s[0], s[1]);
    }
    // An index off either end answers null; it is not wrapped or held to the last model.
    EXPECT_EQ(bike_info_at(kBikeInfoCount), nullptr);
    EXPECT_EQ(bike_info_at(-1), nullptr);
}

TEST(BikeInfoTable, SharedGeometryIsTheSameInEveryModel) {
    for (int m = 0; m < kBikeInfoCount; ++m) {
        const BikeInfo *b = bike_info_at(m);
        SCOPED_TRACE(b->name);
        // Positions are in one model space whose z grows toward the back: the front axle is at
        // 1.11 and the rear at 6.0, a wheelbase of 4.89.
        expect_vec(b->front_wheel_pos, 0, 1.09f, 1.11f);
        EXPECT_FLOAT_EQ(b->front_ring_radius, 0.8333333f);
        EXPECT_FLOAT_EQ(b->front_tube_radius, 0.3333333f);
        EXPECT_FLOAT_EQ(b->front_tyre_mass, 0.40625f);
        EXPECT_FLOAT_EQ(b->front_hub_radius, 0.5f);
        EXPECT_FLOAT_EQ(b->front_hub_mass, 0.15625f);
        expect_vec(b->rear_wheel_pos, 0, 1.04f, 6.0f);
        EXPECT_FLOAT_EQ(b->rear_ring_radius, 0.75f);
        EXPECT_FLOAT_EQ(b->rear_tube_radius, 0.3333333f);
        EXPECT_FLOAT_EQ(b->rear_tyre_mass, 0.46875f);
        EXPECT_FLOAT_EQ(b->rear_hub_radius, 0.5f);
        EXPECT_FLOAT_EQ(b->rear_hub_mass, 0.3125f);
        expect_vec(b->frame_pos, 0, 1.98f, 3.6f);
        expect_vec(b->frame_size, 0.8333333f, 1.6666666f, 1.6666666f);
        expect_vec(b->fork_upper_pos, 0, 2.9f, 2.16f);
        expect_vec(b->swingarm_pos, 0, 1.34f, 4.99f);
        expect_vec(b->swingarm_pivot, 0, 1.58f, 4.17f);
        expect_vec(b->fork_lower_pos, 0, 1.77f, 1.59f);
        EXPECT_FLOAT_EQ(b->fork_spacing, 0.8333333f);
        EXPECT_FLOAT_EQ(b->fork_tube_length, 3.0f);
        EXPECT_FLOAT_EQ(b->fork_spring_min, 510.6964f);
        EXPECT_FLOAT_EQ(b->fork_spring_max, 698.8477f);
        EXPECT_FLOAT_EQ(b->fork_preload_min, 0);
        EXPECT_FLOAT_EQ(b->fork_preload_max, 0.0833333f);
        // Min and max are the values at setup 0 and 1, not a lower and an upper bound. The oil
        // level falls as the setting rises, from 0.4166667 to 0.25, so sorting the two would
        // reverse the setup.
        EXPECT_FLOAT_EQ(b->fork_oil_min, 0.4166667f);
        EXPECT_FLOAT_EQ(b->fork_oil_max, 0.25f);
        EXPECT_FLOAT_EQ(b->fork_compression_base, 60);
        EXPECT_FLOAT_EQ(b->fork_rebound_base, 30);
        EXPECT_FLOAT_EQ(b->fork_travel, 1);
        EXPECT_FLOAT_EQ(b->shock_spring_min, 2217.4976f);
        EXPECT_FLOAT_EQ(b->shock_spring_max, 4031.814f);
        EXPECT_FLOAT_EQ(b->shock_preload_min, 0);
        EXPECT_FLOAT_EQ(b->shock_preload_max, 0.0275f);
        EXPECT_FLOAT_EQ(b->shock_compression_base, 800);
        EXPECT_FLOAT_EQ(b->shock_rebound_base, 600);
        EXPECT_FLOAT_EQ(b->swingarm_travel, 0.55f);
        EXPECT_FLOAT_EQ(b->shock_ratio_extended, 0.6153846f);
        EXPECT_FLOAT_EQ(b->shock_ratio_compressed, 0.6153846f);
        EXPECT_FLOAT_EQ(b->engine_inertia, 0.0048828125f);
        expect_vec(b->rider_offset_axis, 0, 0.0833333f, 0.0833333f);
        expect_vec(b->rider_pos, 0, 4.5f, 4.12f);
        EXPECT_FLOAT_EQ(b->rider_offset_min, -0.6666667f);
        EXPECT_FLOAT_EQ(b->rider_offset_max, 0.5f);
        EXPECT_FLOAT_EQ(b->rider_mass, 4.6875f);
        expect_vec(b->rider_point, 0, 0.8083830f, -0.9433694f);
        for (int s = 0; s < 2; ++s) {
            // Side 0 is the left, at negative x, and side 1 the right. The paired points are
            // mirror images, so a sign on x covers both.
            const float sign = s == 0 ? -1.0f : 1.0f;
            expect_vec(b->hand_points[s], sign * 0.556f, 0.5803751f, -0.6545141f);
            expect_vec(b->hip_points[s], sign * 0.269f, -0.5708867f, 0.6706067f);
            expect_vec(b->grip_points[s], sign * 1.097f, 1.145f, 0.753f);
            expect_vec(b->peg_points[s], sign * 0.6f, -0.557f, 0.584f);
        }
        EXPECT_FLOAT_EQ(b->upper_arm_length, 0.9f);
        EXPECT_FLOAT_EQ(b->forearm_length, 1.15f);
        EXPECT_FLOAT_EQ(b->thigh_length, 1.328f);
        EXPECT_FLOAT_EQ(b->shin_length, 1.701f);
        // Four mirrored pairs, left first, and a last point on the centre line. They agree with
        // the limb lengths above: 1.456 - 0.556 is the upper arm's 0.9 and 2.208 - 0.88 the
        // thigh's 1.328, so the two belong together when either is changed.
        const float rest[9][3] = {{-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},
                                  {-0.556f, 0.875f, 0.01f}, {0.556f, 0.875f, 0.01f},
                                  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
                                  {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},
                                  {0, -0.88f, 0.01f}};
        for (int i = 0; i < 9; ++i) expect_vec(b->rest_skeleton[i], rest[i][0], rest[i][1], rest[i][2]);
    }
}

// Gives each test a cleared console and a reset log, so that a message found there was written by
// the test itself. The log is reset again afterwards, which keeps its messages from the next test.
class BikeLookupTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        console_clear();
    }
    void TearDown() override { velk_log_reset(); }
    std::string log_text() {
        return test_support::read_file(test_support::temp_home() + "/log.txt");
    }
};

// Bare four-stroke names lead to the 2008 models. Unknown names still get a bike, with a message:
// of the three here, the two that contain 125 get cr125 and the other gets kx250f(2009). Case
// matters, which is why CR125 counts as unknown although it ends up with cr125.
TEST_F(BikeLookupTest, AliasesAndFallbacks) {
    struct Case {
        const char *requested;
        const char *chosen;
        bool message;
    } cases[] = {
        {"yz250f", "yz250f(2008)", false}, {"crf250", "crf250(2008)", false},
        {"kx250f", "kx250f(2008)", false}, {"rmz250", "rmz250(2008)", false},
        {"rm125", "rm125", false},         {"kx125x", "cr125", true},
        {"ducati", "kx250f(2009)", true},  {"CR125", "cr125", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        console_clear();
        // The alias step has to come first: the model table holds full names, and find returns
        // null for a bare crf250, so without it the short names would end in the fallback.
        const BikeInfo *b = bike_info_lookup(bike_info_alias(c.requested));
        EXPECT_STREQ(b->name, c.chosen);
        const char *line = console_line_back(0);
        if (c.message) {
            const std::string want = std::string("bike info for '") + c.requested +
                                     "' not found using '" + c.chosen + "' instead";
            ASSERT_NE(line, nullptr);
            // Just the start of the line is compared, which leaves room for whatever the message
            // carries after it.
            EXPECT_EQ(std::string(line).substr(0, want.size()), want);
        } else {
            EXPECT_TRUE(line == nullptr || line[0] == 0) << line;
        }
    }
    EXPECT_EQ(bike_info_find("crf250"), nullptr); // aliases are not model names
    EXPECT_EQ(bike_info_find(nullptr), nullptr);
    // A name without an alias passes through unchanged, so the two calls can be chained for full
    // names as well.
    EXPECT_STREQ(bike_info_alias("kx125"), "kx125");
}

TEST(BikeInfoTable, SetupDisplayConversions) {
    const BikeInfo *b = bike_info_find("cr125");
    struct Case {
        // The setup position, held to 0..1: 7 gives the same as 1, and NAN is taken as 0. In
        // between the value runs in a straight line, so 0.5 is halfway, 604.77 for the fork
        // spring.
        float x;
        // Lengths go from feet to millimetres by 304.8: the oil level runs from 127 mm down to
        // 76.2 mm and the fork preload up to 25.4 mm. The fork's spring factor is half the
        // shock's, which puts the fork at 0.38 to 0.52 kg/mm and the shock at 3.3 to 6.0.
        float fork_spring, fork_preload, fork_oil, shock_spring, shock_preload;
    } cases[] = {
        {0, 510.6964f * 0.00074408197f, 0, 0.4166667f * 304.8f, 2217.4976f * 0.0014881639f, 0},
        {1, 698.8477f * 0.00074408197f, 0.0833333f * 304.8f, 0.25f * 304.8f,
         4031.814f * 0.0014881639f, 0.0275f * 304.8f},
        {0.5f, 604.77205f * 0.00074408197f, 0.04166665f * 304.8f, 0.33333335f * 304.8f,
         3124.6558f * 0.0014881639f, 0.01375f * 304.8f},
        {7, 698.8477f * 0.00074408197f, 0.0833333f * 304.8f, 0.25f * 304.8f,
         4031.814f * 0.0014881639f, 0.0275f * 304.8f},
        {NAN, 510.6964f * 0.00074408197f, 0, 0.4166667f * 304.8f, 2217.4976f * 0.0014881639f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(bike_info_fork_spring_kgmm(b, c.x), c.fork_spring, 1e-4);
        EXPECT_NEAR(bike_info_fork_preload_mm(b, c.x), c.fork_preload, 1e-3);
        EXPECT_NEAR(bike_info_fork_oil_level_mm(b, c.x), c.fork_oil, 1e-3);
        EXPECT_NEAR(bike_info_shock_spring_kgmm(b, c.x), c.shock_spring, 1e-4);
        EXPECT_NEAR(bike_info_shock_preload_mm(b, c.x), c.shock_preload, 1e-3);
    }
}

TEST(RobotTables, Personalities) {
    // Rows must stay in table order, since the loop indexes them by table position and runs to
    // kPersonalityCount. Row 0 is an entry with all numbers 0, which the search by name passes
    // over.
    struct Row {
        const char *name;
        int plan, leading;
        float gap, rmin, rmax;
    } rows[] = {{"empty", 0, 0, 0, 0, 0},
                {"bodo", 0, 0, 1, 0.2f, 0.4f},
                {"holmar", 2, 1, 10, 0.2f, 0.4f},
                {"fane", 1, 0, 10, 0, 0.1f},
                {"tester", 3, 3, 1, 0.2f, 0.4f}};
    for (int i = 0; i < kPersonalityCount; ++i) {
        const RobotPersonality *p = autopilot_personality(i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, rows[i].name);
        EXPECT_EQ(p->plan_type, rows[i].plan);
        EXPECT_EQ(p->plan_type_leading, rows[i].leading);
        EXPECT_FLOAT_EQ(p->lead_gap, rows[i].gap);
        EXPECT_FLOAT_EQ(p->reaction_min, rows[i].rmin);
        EXPECT_FLOAT_EQ(p->reaction_max, rows[i].rmax);
    }
    EXPECT_EQ(autopilot_personality(5), nullptr);
}

TEST(RobotTables, RosterRows) {
    // Spot rows across every band and skin pattern, then the whole table's
    // invariants.
    struct Row {
        // Numbers run from 20 to 99, and taking 20 off gives the index: 20 is row 0 and 99 is row
        // 79.
        int number;
        // Null means that the row names no file of its own for that part.
        const char *personality, *bike, *body, *head, *bike_skin, *wheels;
    } rows[] = {
        {20, "holmar", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
        {23, "holmar", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png",
         "@wheels-alt1.png"},
        {27, "holmar", "yz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png",
         "@wheels-alt1.png"},
        {30, "holmar", "cr125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
        {39, "holmar", "rm125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
        {43, "bodo", "crf250", nullptr, nullptr, nullptr, nullptr},
        {53, "bodo", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
        {54, "bodo", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
        {59, "bodo", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
        {75, "holmar", "yz250f", nullptr, nullptr, nullptr, nullptr},
        {79, "holmar", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
        {80, "fane", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png",
         "@wheels-alt1.png"},
        {91, "fane", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png",
         "@wheels-alt2.png"},
        {99, "fane", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png",
         "@wheels-alt2.png"},
    };
    // Two nulls match and a null does not match a name. strcmp is reached only when both pointers
    // are set, as it may not be given null.
    auto eq = [](const char *a, const char *b) {
        return (a == nullptr && b == nullptr) || (a && b && std::strcmp(a, b) == 0);
    };
    for (const Row &r : rows) {
        const RosterEntry *e = autopilot_roster_entry(r.number - 20);
        SCOPED_TRACE(r.number);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->number), std::to_string(r.number));
        EXPECT_STREQ(e->personality, r.personality);
        EXPECT_STREQ(e->bike, r.bike);
        EXPECT_TRUE(eq(e->rider_body, r.body)) << (e->rider_body ? e->rider_body : "null");
        EXPECT_TRUE(eq(e->rider_head, r.head)) << (e->rider_head ? e->rider_head : "null");
        EXPECT_TRUE(eq(e->bike_skin, r.bike_skin)) << (e->bike_skin ? e->bike_skin : "null");
        EXPECT_TRUE(eq(e->wheels_skin, r.wheels)) << (e->wheels_skin ? e->wheels_skin : "null");
    }
    int per_personality[kPersonalityCount] = {};
    for (int i = 0; i < kRosterCount; ++i) {
        const RosterEntry *e = autopilot_roster_entry(i);
        EXPECT_EQ(std::string(e->number), std::to_string(20 + i));
        // Every roster bike resolves to a model once the alias is applied.
        EXPECT_NE(bike_info_find(bike_info_alias(e->bike)), nullptr) << e->bike;
        // Starts at 1 to leave out the empty row. A misspelt personality would match no row and
        // leave a count short, so the totals below check the names too: 20 + 40 + 20 covers all 80
        // rows.
        for (int p = 1; p < kPersonalityCount; ++p)
            if (std::strcmp(e->personality, autopilot_personality(p)->name) == 0) ++per_personality[p];
        if (e->bike_skin) {
            // Searching backward from position 0 can match only at the start, so this is a prefix
            // test. The skin must belong to the row's own bike: kx125 needs a name that begins
            // with @kx125-alt.
            EXPECT_EQ(std::string(e->bike_skin).rfind(std::string("@") + e->bike + "-alt", 0), 0u);
        }
    }
    EXPECT_EQ(per_personality[1], 20); // bodo 40-59
    EXPECT_EQ(per_personality[2], 40); // holmar 20-39, 60-79
    EXPECT_EQ(per_personality[3], 20); // fane 80-99
    EXPECT_EQ(autopilot_roster_entry(80), nullptr);
}

// Takes over the log reset of the lookup tests, since counting messages needs a log with nothing
// in it from before.
class PersonalityTest : public BikeLookupTest {};

// The search starts at row 1, so empty is not found although row 0 has that name, and case
// matters, so Fane is not either. Both fall back to row 1, the same answer as for bodo, so a miss
// has to be told from the log.
TEST_F(PersonalityTest, FindByNameFromRowOne) {
    struct Case {
        const char *name;
        int row;
        bool logged;
    } cases[] = {{"bodo", 1, false}, {"holmar", 2, false}, {"fane", 3, false},
                 {"tester", 4, false}, {"empty", 1, true},  {"Fane", 1, true}};
    int expected_lines = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(autopilot_personality_find(c.name), c.row) << c.name;
        if (c.logged) {
            ++expected_lines;
            // The log grows from case to case, so the name is part of the text looked for; a bare
            // "not found" could come from an earlier miss.
            EXPECT_NE(log_text().find(std::string("auto pilot personality '") + c.name +
                                      "' not found"),
                      std::string::npos);
        }
    }
    // The total must be exactly the two misses. This catches a message logged for a name that was
    // found, which the loop above does not look for.
    const std::string log = log_text();
    int lines = 0;
    for (size_t p = log.find("not found"); p != std::string::npos; p = log.find("not found", p + 1))
        ++lines;
    EXPECT_EQ(lines, expected_lines);
}

} // namespace
