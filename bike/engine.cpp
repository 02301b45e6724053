// The engine, clutch, gearbox and brakes. The engine is no physics body: its
// speed and the engine-side angle of the rear wheel are two floats, joined to
// the rear wheel through a slipping clutch modelled as a torsion spring.
#include "bike/step.h"
#include "game/race.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kRpmPerRadS = 9.549296f; // 60 / 2 pi

float sq3(const float v[3]) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

bool touching(const WheelContact &w) {
    return w.depth > 0;
}

// Lowers the gear past missing ones (ratio 0 or less) but never below first.
int existing_gear(const BikeState *bike, int gear) {
    gear = gear < 0 ? 0 : gear > 5 ? 5 : gear;
    while (gear > 0 && !(bike->info.gear_ratios[gear] > 0))
        --gear;
    return gear;
}

// Index into the torque tables: half-up rounding of rpm / 500, clamped
// before the conversion so that any engine speed is safe.
int torque_index(float rpm) {
    const float x = rpm * 0.002f + 0.5f;
    if (!(x > 0)) return 0;
    if (x >= 49) return 49;
    return int(x);
}

float wrap_pi(float a) {
    if (!std::isfinite(a)) return 0;
    while (a > kPi)
        a -= 2 * kPi;
    while (a < -kPi)
        a += 2 * kPi;
    return a;
}

float raw_engine_torque(const BikeState *bike) {
    const int i = torque_index(bike->engine_speed * kRpmPerRadS);
    const float closed = bike->info.torque_closed[i], open = bike->info.torque_open[i];
    return closed + (open - closed) * bike->throttle;
}

// Stop wheelies: no drive while the front wheel is up, the rear down and the
// nose not dropping. Engine braking stays.
bool wheelie_cut(const BikeState *bike) {
    if (!(bike->option_flags & kOptStopWheelies)) return false;
    if (touching(bike->front) || !touching(bike->rear)) return false;
    dVector3 w;
    const dReal *aw = dBodyGetAngularVel(bike->bodies[kBodyFrame]);
    dBodyVectorFromWorld(bike->bodies[kBodyFrame], aw[0], aw[1], aw[2], w);
    return w[0] > -1.0 / 32.0;
}

void brake_motor(dJointID hinge, float torque) {
    dJointSetHingeParam(hinge, dParamVel, 0);
    dJointSetHingeParam(hinge, dParamFMax, torque);
}

} // namespace

float bike_overall_ratio(const BikeState *bike, int gear) {
    if (gear < 0 || gear > 5) return 0;
    const float g = bike->info.gear_ratios[gear];
    if (!(g > 0)) return 0;
    return g * bike->info.primary_ratio * bike->final_drive;
}

float bike_get_engine_torque(const BikeState *bike) {
    const float t = raw_engine_torque(bike);
    return t >= 0 && wheelie_cut(bike) ? 0.0f : t;
}

void bike_step_engine(BikeState *bike) {
    dJointID rear_axle = bike->joints[kJointRearAxle];
    const float rate = float(dJointGetHingeAngleRate(rear_axle));

    // 1. Automatic shifting, every 32 ticks while the rear suspension carries
    // load and the rear tyre grips (or is in the air).
    if ((bike->option_flags & kOptAutoShift) &&
        dJointGetHingeAngle(bike->joints[kJointSwingarm]) < -0.01 &&
        (race_clock().tick & 31) == 0 &&
        (!touching(bike->rear) || sq3(bike->rear.point_velocity) <= 4)) {
        const float x = rate * bike_overall_ratio(bike, bike->gear) * kRpmPerRadS;
        if (x < bike->info.downshift_rpm)
            bike->gear = existing_gear(bike, bike->gear - 1);
        else if (x > bike->info.upshift_rpm)
            bike->gear = existing_gear(bike, bike->gear + 1);
    }
    float R = bike_overall_ratio(bike, bike->gear);
    if (!(R > 0)) R = bike_overall_ratio(bike, 0); // a gear set past the table
    const float inv_R = R > 0 ? 1.0f / R : 0.0f;

    // 2-3. Engine torque from the tables, with the wheelie cut.
    const float rpm = bike->engine_speed * kRpmPerRadS;
    const float Te = bike_get_engine_torque(bike);

    // 4. Wind-up of the clutch spring.
    const float theta = float(dJointGetHingeAngle(rear_axle));
    float w = bike->wheel_phase - theta;
    if (w > kPi)
        w -= 2 * kPi;
    else if (w < -kPi)
        w += 2 * kPi;

    // 5. The automatic clutch: out below auto_clutch_rpm, in over 2000 rpm.
    float c = bike->clutch;
    const float auto_rpm = bike->assist.auto_clutch_rpm;
    if (rpm <= auto_rpm + 2000) c = std::fmin(c, bike_clamp01((rpm - auto_rpm) / 2000));

    // 6. The spring's torque; the wheel driving the engine takes the plain
    // clutch input.
    const float Tc = (bike->engine_speed - rate * R) * 0.75f + w * 7500;
    if (Tc < 0) c = bike->clutch;

    // 7. The spring cannot wind past c x pi/4: the rest slips.
    const float s = c * kPi / 4;
    if (w > s)
        bike->wheel_phase = theta + s;
    else if (w < -s)
        bike->wheel_phase = theta - s;

    // 8. Drive on the rear wheel, reaction on the frame.
    const float T = c * c * Tc;
    dBodyAddRelTorque(bike->bodies[kBodyRearWheel], -T, 0, 0);
    dBodyAddRelTorque(bike->bodies[kBodyFrame], T, 0, 0);

    // 9-10. Engine speed and the engine-side wheel angle.
    bike->engine_speed += kBikeTick * (-T * inv_R + Te) / bike->engine_inertia;
    if (!std::isfinite(bike->engine_speed)) bike->engine_speed = 0;
    bike->wheel_phase = wrap_pi(bike->wheel_phase + kBikeTick * bike->engine_speed * inv_R);

    // 11. Front brake: antilock lets go of a skidding wheel, stop stoppies of
    // a front wheel carrying the bike alone.
    float B = bike->assist.front_brake_torque * bike->front_brake;
    if ((bike->option_flags & kOptFrontAntilock) && touching(bike->front) &&
        sq3(bike->front.point_velocity) > 4)
        B = 0;
    if ((bike->option_flags & kOptStopStoppies) && touching(bike->front) && !touching(bike->rear))
        B = 0;
    brake_motor(bike->joints[kJointFrontAxle], B);

    // 12. Rear brake with its antilock.
    B = bike->assist.rear_brake_torque * bike->rear_brake;
    if ((bike->option_flags & kOptRearAntilock) && touching(bike->rear) &&
        sq3(bike->rear.point_velocity) > 4)
        B = 0;
    brake_motor(rear_axle, B);
}
