/*
 * Builds the fixed table of bike models at compile time and answers name, index and setup-readout
 * queries against it. Each compact model row holds just what differs between bikes; make_info
 * expands it into a full BikeInfo by adding shared geometry, values chosen by engine class and the
 * generated ends of the torque curves. The search functions hand out pointers into that one
 * constant table, so callers own nothing and the pointers stay valid for the whole run. Alias
 * translation is a separate step that lookup doesn't perform, so short names have to go through it
 * first. The readout functions turn a 0..1 setting into display units.
 */
#include "bike/bike_info.h"

#include "core/console.h"

#include <array>
#include <cstdio>
#include <cstring>

// The tables are laid out by hand, row by row.
// clang-format off
namespace {

// Static storage matters here, because each BikeInfo keeps a pointer to these rows rather than a
// copy. The row order is the one kRestSkeletonPoints documents, and readers can find a point only
// by its position.
constexpr float kRestSkeleton[kRestSkeletonPoints][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  // hands
    {-0.556f, 0.875f, 0.01f}, {0.556f, 0.875f, 0.01f},  // shoulders
    {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f}, // feet
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   // hips
    {0.0f, -0.88f, 0.01f},                                // pelvis
};

// The stem must be a string literal, since the names are formed by joining adjacent literals:
// "crf250" gives "@crf250_frame.qd". The initialiser is positional and fills fields that all have
// the same type, so two swapped entries would still compile; keep the order of BikeFileNames.
// Shapes, wheels and rider files are shared by all models. The texture is a separate argument so
// that a model can reuse another's meshes with its own paint, as yz250f_se does.
#define BIKE_FILES(stem, texture)                                                                  \
    BikeFileNames {                                                                                \
        "@" stem "_frame.qd", "@generic_frame.shp", texture, "@" stem "_fork_upper.qd",            \
            "@generic_fork_upper.shp", "@" stem "_fork_lower.qd", "@generic_fork_lower.shp",       \
            "@" stem "_swingarm.qd", "@generic_swingarm.shp", "@front_wheel.qd",                   \
            "@front_wheel.shp", "@rear_wheel.qd", "@rear_wheel.shp", "@wheels.png",                \
            "@rider_head.qd", "@rider_head.png", "@rider_body.qd", "@rider_body_fp.qd",            \
            "@generic_rider.shp", "@rider_body.png", "@" stem "_side_plates.qd",                   \
            "@" stem "_front_plate.qd", "@rider_plate.qd"                                          \
    }

using Gears = std::array<float, kGearCount>;
using OpenMid = std::array<float, 24>; // full-throttle entries 5..28

// Closed-throttle torque for entries 0..21 of the 125s, that is 0 to 10500 rpm. It ends at -9 so
// that it runs on into closed_250, which gives -10 at entry 22.
constexpr float kClosed125Head[22] = {2,  1,     0,    0,     -1,    -1.2f, -1.4f, -1.6f,
                                      -1.8f, -2, -2.25f, -2.5f, -2.75f, -3,    -3.33f, -3.67f,
                                      -4, -5,    -6,    -7,    -8,    -9};

// The integer division makes steps two entries wide: entries 4 and 5 give -1, 6 and 7 give -2, and
// the last entry, 49, gives -23. Entries 0 and 1 are positive, so the engine still pulls slightly
// below 1000 rpm with the throttle closed.
constexpr float closed_250(int i) { return i == 0 ? 2.0f : i == 1 ? 1.0f : -float((i - 2) / 2); }

// Valid from entry 29 up. Entry 29 gives -1, 30 and 31 give -2, 32 and 33 give -3, and 49 gives
// -11, so torque keeps falling past the end of the per-model data.
constexpr float open_tail(int i) { return i == 29 ? -1.0f : -float((i - 30) / 2 + 2); }

// One row of input to make_info. Rows are written positionally, so the field order here is part of
// the table's format.
struct Model {
    const char *name;
    BikeFileNames files;
    // Selects more than a label: masses, the low part of the closed-throttle curve, the shift
    // speeds and the two-stroke flag all follow from it.
    bool is125;
    float primary, countershaft, rear_sprocket;
    Gears gears;
    // Element k belongs to torque entry k + 5, so the 13th value of crf250(2009), 20.39, is the
    // torque at entry 17, or 8500 rpm. A row with too few values would compile and be padded with
    // zeros.
    OpenMid open_mid;
    float max_rpm;
};

// Has to stay usable in a constant expression, because the table is built from it at compile time.
// Positions and sizes set here are common to all models, so editing one changes every bike.
constexpr BikeInfo make_info(const Model &m) {
    // The empty braces zero every field first, so a field added to BikeInfo but not set below
    // reads as zero or null.
    BikeInfo b{};
    b.name = m.name;
    b.front_wheel_pos[0] = 0, b.front_wheel_pos[1] = 1.09f, b.front_wheel_pos[2] = 1.11f;
    // The ring radius runs to the centre of the tube, so the tyre's outer radius is ring plus
    // tube: 0.8333 + 0.3333 = 1.1667 ft in front, and 0.75 + 0.3333 = 1.0833 ft at the rear.
    b.front_ring_radius = 0.8333333f;
    b.front_tube_radius = 0.3333333f;
    b.front_tyre_mass = 0.40625f;
    b.front_hub_radius = 0.5f;
    b.front_hub_mass = 0.15625f;
    b.rear_wheel_pos[0] = 0, b.rear_wheel_pos[1] = 1.04f, b.rear_wheel_pos[2] = 6.0f;
    b.rear_ring_radius = 0.75f;
    b.rear_tube_radius = 0.3333333f;
    b.rear_tyre_mass = 0.46875f;
    b.rear_hub_radius = 0.5f;
    b.rear_hub_mass = 0.3125f;
    b.frame_pos[0] = 0, b.frame_pos[1] = 1.98f, b.frame_pos[2] = 3.6f;
    b.frame_mass = m.is125 ? 3.65375f : 4.24f;
    b.frame_size[0] = 0.8333333f, b.frame_size[1] = 1.6666666f, b.frame_size[2] = 1.6666666f;
    b.fork_upper_pos[0] = 0, b.fork_upper_pos[1] = 2.9f, b.fork_upper_pos[2] = 2.16f;
    b.swingarm_pos[0] = 0, b.swingarm_pos[1] = 1.34f, b.swingarm_pos[2] = 4.99f;
    b.swingarm_pivot[0] = 0, b.swingarm_pivot[1] = 1.58f, b.swingarm_pivot[2] = 4.17f;
    b.fork_lower_pos[0] = 0, b.fork_lower_pos[1] = 1.77f, b.fork_lower_pos[2] = 1.59f;
    b.fork_spacing = 0.8333333f;
    b.fork_tube_length = 3.0f;
    b.fork_mass = m.is125 ? 0.7396875f : 0.703125f;
    b.fork_spring_min = 510.6964f, b.fork_spring_max = 698.8477f;
    b.fork_preload_min = 0.0f, b.fork_preload_max = 0.0833333f;
    // The minimum is deliberately the larger number: min and max refer to the setting, not the
    // size. Raising the setting raises the oil and shrinks the air gap from 127 mm to 76.2 mm.
    b.fork_oil_min = 0.4166667f, b.fork_oil_max = 0.25f;
    b.fork_compression_base = 60.0f;
    b.fork_rebound_base = 30.0f;
    b.fork_travel = 1.0f;
    b.swingarm_side_mass = m.is125 ? 0.541875f : 0.504375f;
    b.shock_spring_min = 2217.4976f, b.shock_spring_max = 4031.814f;
    b.shock_preload_min = 0.0f, b.shock_preload_max = 0.0275f;
    b.shock_compression_base = 800.0f;
    b.shock_rebound_base = 600.0f;
    b.swingarm_travel = 0.55f;
    b.shock_ratio_extended = 0.6153846f, b.shock_ratio_compressed = 0.6153846f;
    b.primary_ratio = m.primary;
    b.countershaft_teeth = m.countershaft;
    b.rear_sprocket_teeth = m.rear_sprocket;
    // Missing gears are copied as they are, so the -1 in a five-speed row still marks the sixth
    // gear as absent.
    for (int i = 0; i < kGearCount; ++i) b.gear_ratios[i] = m.gears[i];
    b.engine_inertia = 0.0048828125f;
    for (int i = 0; i < kTorquePoints; ++i) {
        // The index test keeps the 125 path inside its 22-entry array. At entry 10, 5000 rpm, a
        // 125 gets -2.25 and a 250 gets -4.
        b.torque_closed[i] = (m.is125 && i < 22) ? kClosed125Head[i] : closed_250(i);
        // Three ranges meet here: a flat 5 ft-lbf for entries 0..4, the model's own values for
        // 5..28, and the generated tail from 29. The tests must stay in this order, since the
        // middle one relies on i being at least 5 for its subtraction.
        b.torque_open[i] = i < 5 ? 5.0f : i < 29 ? m.open_mid[i - 5] : open_tail(i);
    }
    b.downshift_rpm = m.is125 ? 9400.0f : 8000.0f;
    b.upshift_rpm = m.is125 ? 12000.0f : 12500.0f;
    b.max_rpm = m.max_rpm;
    b.two_stroke = m.is125 ? 1 : 0;
    b.rider_offset_axis[0] = 0, b.rider_offset_axis[1] = 0.0833333f,
    b.rider_offset_axis[2] = 0.0833333f;
    b.rider_pos[0] = 0, b.rider_pos[1] = 4.5f, b.rider_pos[2] = 4.12f;
    b.rider_offset_min = -0.6666667f, b.rider_offset_max = 0.5f;
    b.rider_mass = 4.6875f;
    b.files = m.files;
    b.rider_point[0] = 0, b.rider_point[1] = 0.8083830f, b.rider_point[2] = -0.9433694f;
    // Side 0 is the left, with negative x, and side 1 mirrors it. Only x changes sign.
    for (int s = 0; s < 2; ++s) {
        const float sign = s == 0 ? -1.0f : 1.0f;
        // The x of 0.556 matches the shoulders of the rest skeleton, not its hands at 1.456.
        b.hand_points[s][0] = sign * 0.556f, b.hand_points[s][1] = 0.5803751f,
        b.hand_points[s][2] = -0.6545141f;
        b.hip_points[s][0] = sign * 0.269f, b.hip_points[s][1] = -0.5708867f,
        b.hip_points[s][2] = 0.6706067f;
        b.grip_points[s][0] = sign * 1.097f, b.grip_points[s][1] = 1.145f,
        b.grip_points[s][2] = 0.753f;
        b.peg_points[s][0] = sign * 0.6f, b.peg_points[s][1] = -0.557f,
        b.peg_points[s][2] = 0.584f;
    }
    // Two of these lengths also appear in the rest skeleton and should be changed together with
    // it: 1.456 - 0.556 = 0.9 from shoulder to hand point, and 2.208 - 0.88 = 1.328 from hip to
    // foot point.
    b.upper_arm_length = 0.9f, b.forearm_length = 1.15f;
    b.thigh_length = 1.328f, b.shin_length = 1.701f;
    b.rest_skeleton = kRestSkeleton;
    return b;
}

// The -1 fills the sixth slot of these five-speed gearboxes.
constexpr Gears kCrfGears = {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1};
constexpr Gears kKxfGears = {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1};
constexpr Gears kRmzGears = {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1};
constexpr float kCrfPrimary = 3.166667f, kKxfPrimary = 3.35f, kRmzPrimary = 3.210526f,
                kYzfPrimary = 3.352941f;

// yz250f models share the crf250 gearbox.
constexpr Model kModels[kBikeInfoCount] = {
    {"crf250(2009)", BIKE_FILES("crf250", "@crf250.png"), false, kCrfPrimary, 13, 51, kCrfGears,
     {6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f,
      20.39f, 20.23f, 19.99f, 19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0},
     13250},
    {"kx250f(2009)", BIKE_FILES("kx250f", "@kx250f.png"), false, kKxfPrimary, 13, 48, kKxfGears,
     {6.5f, 8.1f, 9.7f, 11.3f, 12.9f, 14.54f, 13.72f, 16.03f, 17.62f, 18.9f, 19.62f, 19.79f,
      19.55f, 19.28f, 18.89f, 18.52f, 18.04f, 17.24f, 16.68f, 16.16f, 15.49f, 14.61f, 13.58f, 0},
     13250},
    {"rmz250(2009)", BIKE_FILES("rmz250", "@rmz250.png"), false, kRmzPrimary, 13, 48, kRmzGears,
     {6.4f, 7.9f, 9.3f, 10.8f, 12.2f, 13.75f, 13.68f, 16.18f, 17.42f, 18.45f, 19.49f, 20.15f,
      20.24f, 19.8f, 19.18f, 18.55f, 17.97f, 17.42f, 16.85f, 15.97f, 15.27f, 14.45f, 13.23f, 0},
     13250},
    {"yz250f(2009)", BIKE_FILES("yz250f", "@yz250f.png"), false, kYzfPrimary, 13, 48, kCrfGears,
     {6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.83f, 15.13f, 16.52f, 18.15f, 19.3f, 19.83f, 20,
      20.07f, 19.92f, 19.61f, 19.2f, 18.72f, 18.06f, 17.17f, 16.99f, 16.31f, 15.48f, 14.44f, 0},
     13250},
    {"crf250(2008)", BIKE_FILES("crf250", "@crf250.png"), false, kCrfPrimary, 13, 51, kCrfGears,
     {6.2f, 7.5f, 8.7f, 10, 11.2f, 12.5f, 14.3f, 14.2f, 15.2f, 16.4f, 17.9f, 18.5f, 18.8f, 19,
      19.1f, 18.3f, 17.9f, 17.4f, 16.7f, 15.6f, 14.8f, 13.9f, 0, -1},
     13250},
    {"kx250f(2008)", BIKE_FILES("kx250f", "@kx250f.png"), false, kKxfPrimary, 13, 48, kKxfGears,
     {6.3f, 7.7f, 9.1f, 10.4f, 11.8f, 13.2f, 13.8f, 14.8f, 16.1f, 17.4f, 18.5f, 18.8f, 19,
      18.8f, 18.7f, 18.3f, 17.9f, 17, 16.3f, 15.1f, 14.3f, 13.2f, 0, -1},
     13250},
    {"rmz250(2008)", BIKE_FILES("rmz250", "@rmz250.png"), false, kRmzPrimary, 13, 48, kRmzGears,
     {6.3f, 7.7f, 9, 10.4f, 11.7f, 13.1f, 14.8f, 15.2f, 16.3f, 17.2f, 18.4f, 19, 19.3f, 18.9f,
      18.4f, 17.9f, 17.4f, 16.6f, 16.2f, 15.5f, 14.7f, 14, 0, -1},
     13250},
    {"yz250f(2008)", BIKE_FILES("yz250f", "@yz250f.png"), false, kYzfPrimary, 13, 48, kCrfGears,
     {6.1f, 7.3f, 8.5f, 9.6f, 10.8f, 12, 12.7f, 13.7f, 15.4f, 17.5f, 18.6f, 18.9f, 19, 18.9f,
      18.3f, 18.1f, 17.7f, 16.8f, 15.8f, 14.9f, 14, 13, 0, -1},
     13250},
    {"cr125", BIKE_FILES("cr125", "@cr125.png"), true, 3.15f, 13, 52,
     {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1},
     {5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.453804f, 10.21775f, 10.32916f, 10.66583f, 11.40459f,
      12.46502f, 13.26159f, 14.14981f, 14.76427f, 15.81162f, 15.96642f, 15.9064f, 15.75634f,
      15.11695f, 12.73637f, 2.100845f, 0, 0, -1},
     12750},
    {"kx125", BIKE_FILES("kx125", "@kx125.png"), true, 3.2f, 13, 51,
     {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f},
     {5.8f, 6.7f, 7.6f, 8.4f, 9.3f, 10.1891f, 10.02676f, 10.15409f, 11.31224f, 12.00483f,
      12.32496f, 13.06463f, 14.64413f, 15.87305f, 16.80676f, 16.59668f, 16.45662f, 16.18606f,
      14.24921f, 10.24162f, 5.504215f, 0, 0, -1},
     12750},
    {"rm125", BIKE_FILES("rm125", "@rm125.png"), true, 3.368421f, 12, 50,
     {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f},
     {5.6f, 6.3f, 7, 7.6f, 8.3f, 9.033635f, 10.12225f, 9.803944f, 9.696209f, 11.25453f,
      11.90479f, 12.14551f, 13.28476f, 14.53085f, 15.20348f, 16.22903f, 16.50664f, 16.47254f,
      16.4414f, 15.31866f, 12.60507f, 10.50423f, 4.2795f, -1},
     13750},
    {"yz125", BIKE_FILES("yz125", "@yz125.png"), true, 3.368421f, 13, 48,
     {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f},
     {6, 7.1f, 8.2f, 9.3f, 10.4f, 11.55465f, 10.7907f, 10.50423f, 12.12026f, 13.13028f,
      13.65549f, 13.7868f, 14.27339f, 14.88099f, 15.36934f, 15.86138f, 15.70632f, 15.66085f,
      15.16262f, 13.65549f, 5.042029f, 0, 0, -1},
     12750},
    {"125sx", BIKE_FILES("125sx", "@125sx.png"), true, 3.043478f, 13, 50,
     {2.461538f, 2.0f, 1.647059f, 1.4f, 1.210526f, 1.090909f},
     {5.3f, 5.7f, 6.1f, 6.5f, 6.9f, 7.3f, 7.7f, 8.140775f, 10.58503f, 11.62968f, 13.09527f,
      14.11505f, 15.01486f, 15.46455f, 16.30919f, 17.01685f, 17.407f, 16.85451f, 15.61933f,
      13.26159f, 10.50423f, 0, 0, -1},
     12750},
    {"crf250(2007)", BIKE_FILES("crf250", "@crf250.png"), false, kCrfPrimary, 13, 51, kCrfGears,
     {6.3f, 7.7f, 9.1f, 10.5f, 11.8f, 13.2f, 14.6f, 16, 16.8f, 17.6f, 18.6f, 19, 19, 19, 18.5f,
      18, 17.5f, 16.9f, 16.1f, 15.4f, 14.7f, 13.6f, 0, -1},
     13250},
    {"kx250f(2007)", BIKE_FILES("kx250f", "@kx250f.png"), false, kKxfPrimary, 13, 48, kKxfGears,
     {6.2f, 7.5f, 8.8f, 10.1f, 11.3f, 12.6f, 13.9f, 15.2f, 16.8f, 18.4f, 19.3f, 19.6f, 19.5f,
      19.4f, 19.2f, 18.6f, 17.7f, 17.1f, 16.1f, 15.2f, 14.1f, 13.4f, 0, -1},
     13250},
    {"rmz250(2007)", BIKE_FILES("rmz250", "@rmz250.png"), false, kRmzPrimary, 13, 48, kRmzGears,
     {6.5f, 8, 9.5f, 11, 12.5f, 14, 15.6f, 16.2f, 17.3f, 18, 19, 19.9f, 19.9f, 19.5f, 18.7f,
      18.2f, 17.5f, 17, 16.3f, 15.6f, 14.7f, 14, 0, -1},
     13250},
    {"yz250f(2007)", BIKE_FILES("yz250f", "@yz250f.png"), false, kYzfPrimary, 13, 48, kCrfGears,
     {6, 7, 8, 9, 10, 11, 12, 13, 15, 17.4f, 18.2f, 18.3f, 18.3f, 17.7f, 17.6f, 17.2f, 16.7f,
      16.1f, 15.3f, 14.5f, 13.4f, 12.7f, 0, -1},
     13250},
    {"yz250f_se(2006)", BIKE_FILES("yz250f", "@yz250f_se.png"), false, kYzfPrimary, 13, 48,
     kCrfGears,
     {6, 7, 8, 9, 10, 11, 12, 13, 15, 17.4f, 18.2f, 18.3f, 18.3f, 17.7f, 17.6f, 17.2f, 16.7f,
      16.1f, 15.3f, 14.5f, 13.4f, 12.7f, 0, -1},
     13250},
};

// Keeps the row order, so a list index means the same model in both arrays. The row count has to
// match kBikeInfoCount: a missing row would be zero-filled and leave a null name, which the string
// searches can't handle.
constexpr std::array<BikeInfo, kBikeInfoCount> build_table() {
    std::array<BikeInfo, kBikeInfoCount> t{};
    for (int i = 0; i < kBikeInfoCount; ++i) t[i] = make_info(kModels[i]);
    return t;
}

// Being a compile-time constant, the table is ready before any dynamic initialisation runs, so
// start-up code elsewhere can query it.
constexpr std::array<BikeInfo, kBikeInfoCount> kBikeInfos = build_table();

struct Alias {
    const char *short_name;
    const char *model_name;
};
// None of the short names is itself a model name, and each target must match a table name exactly
// or the lookup falls back to another bike.
constexpr Alias kAliases[4] = {{"crf250", "crf250(2008)"},
                               {"kx250f", "kx250f(2008)"},
                               {"rmz250", "rmz250(2008)"},
                               {"yz250f", "yz250f(2008)"}};

float clamp01(float x) { return bike_clampf(x, 0.0f, 1.0f); }

} // namespace

const BikeInfo *bike_info_table() { return kBikeInfos.data(); }

// Both bounds are tested before the element is addressed, so -1 and 18 give null.
const BikeInfo *bike_info_at(int index) {
    if (index < 0 || index >= kBikeInfoCount) return nullptr;
    return &kBikeInfos[index];
}

const BikeInfo *bike_info_find(const char *name) {
    if (!name) return nullptr;
    for (const BikeInfo &b : kBikeInfos)
        if (std::strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

// With no match the caller's own pointer comes back, null included, so the result lives only as
// long as the argument. A match returns a static string.
const char *bike_info_alias(const char *name) {
    if (!name) return name;
    for (const Alias &a : kAliases)
        if (std::strcmp(a.short_name, name) == 0) return a.model_name;
    return name;
}

// Without the alias step "crf250" has no exact match and ends up as kx250f(2009), the first name
// containing "250f"; with it the result is crf250(2008).
const BikeInfo *bike_info_lookup(const char *name) {
    if (const BikeInfo *b = bike_info_find(name)) return b;
    // Null becomes an empty string, which keeps strstr and the message valid and leads to the
    // "250f" choice.
    const char *requested = name ? name : "";
    const char *pattern = std::strstr(requested, "125") ? "125" : "250f";
    // Covers a table in which no name contains the pattern. With the present rows both patterns
    // match, "125" first at cr125.
    const BikeInfo *chosen = &kBikeInfos[0];
    for (const BikeInfo &b : kBikeInfos) {
        if (std::strstr(b.name, pattern)) {
            chosen = &b;
            // Stopping at the first hit makes the table order decide the substitute, so moving
            // rows can change it.
            break;
        }
    }
    // The precision of 20 caps both names, so the longest message is 83 characters plus the
    // terminator and fits.
    char line[96];
    std::snprintf(line, sizeof line, "bike info for '%.20s' not found using '%.20s' instead",
                  requested, chosen->name);
    console_print(line);
    return chosen;
}

// The stored rate covers both legs, so the factor is half the lbf/ft to kg/mm conversion. Setting
// 0 shows 510.6964 x 0.00074408 = 0.38 kg/mm and setting 1 shows 0.52.
float bike_info_fork_spring_kgmm(const BikeInfo *info, float x) {
    return bike_lerpf(info->fork_spring_min, info->fork_spring_max, clamp01(x)) *
           0.0007440819724087572f;
}
// 304.8 is the number of millimetres in a foot; the full setting shows 25.4 mm.
float bike_info_fork_preload_mm(const BikeInfo *info, float x) {
    return bike_lerpf(info->fork_preload_min, info->fork_preload_max, clamp01(x)) * 304.8f;
}
// The result falls as x rises, because the stored range is descending: 0.5 gives 101.6 mm.
float bike_info_fork_oil_level_mm(const BikeInfo *info, float x) {
    return bike_lerpf(info->fork_oil_min, info->fork_oil_max, clamp01(x)) * 304.8f;
}
float bike_info_shock_spring_kgmm(const BikeInfo *info, float x) {
    return bike_lerpf(info->shock_spring_min, info->shock_spring_max, clamp01(x)) *
           0.0014881639448175144f;
}
float bike_info_shock_preload_mm(const BikeInfo *info, float x) {
    return bike_lerpf(info->shock_preload_min, info->shock_preload_max, clamp01(x)) * 304.8f;
}
// Takes no setting, and returns the stock tooth count.
float bike_info_countershaft_teeth(const BikeInfo *info) { return info->countershaft_teeth; }
float bike_info_rear_sprocket_teeth(const BikeInfo *info) { return info->rear_sprocket_teeth; }
