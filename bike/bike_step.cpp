// The parts of the per-tick bike step that hold the bike up: the rider's
// mounting springs and the fork and shock. They add forces, motors and
// contact joints for the next world step.
#include "bike/bike.h"

#include "bike/contact.h"
#include "bike/step.h"
#include "bike/physics.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDt = 1.0f / 128.0f;

// A soft one-sided spring between the rider (first) and the frame along n.
void rider_contact(BikeState *bike, const dReal *at, const dReal n[3], float depth, float kp,
                   float kd) {
    dContact c;
    std::memset(&c, 0, sizeof c);
    c.surface.mode = dContactSoftERP | dContactSoftCFM;
    c.surface.mu = 0;
    c.surface.soft_erp = kDt * kp / (kDt * kp + kd);
    c.surface.soft_cfm = 1.0f / (kDt * kp + kd);
    for (int i = 0; i < 3; ++i)
        c.geom.pos[i] = at[i], c.geom.normal[i] = n[i];
    c.geom.depth = depth;
    bike_make_contact_joint(bike->bodies[kBodyRider], bike->bodies[kBodyFrame], c);
}

} // namespace

void bike_step_rider_springs(BikeState *bike) {
    const BikeInfo &info = bike->info;
    dBodyID frame = bike->bodies[kBodyFrame], rider = bike->bodies[kBodyRider];
    const dReal *R = dBodyGetRotation(frame);
    const dReal Y[3] = {R[1], R[5], R[9]}, Z[3] = {R[2], R[6], R[10]};
    dVector3 seat;
    dBodyGetRelPointPos(frame, info.rider_pos[0] - info.frame_pos[0],
                        info.rider_pos[1] - info.frame_pos[1],
                        info.rider_pos[2] - info.frame_pos[2], seat);
    const dReal *rp = dBodyGetPosition(rider);
    const float d[3] = {float(seat[0] - rp[0]), float(seat[1] - rp[1]), float(seat[2] - rp[2])};
    const float fy = float(d[0] * Y[0] + d[1] * Y[1] + d[2] * Y[2]);
    const float fz = float(d[0] * Z[0] + d[1] * Z[1] + d[2] * Z[2]);

    // Fore and aft: the lean input moves the target by up to 0.75 ft.
    {
        const float G = bike_clampf(fy * (0.5f + 0.5f * bike->sit_dab) - bike->lean, -0.75f, 0.75f);
        const float e = fz - G;
        const dReal s = e < 0 ? -1 : 1;
        const dReal n[3] = {Z[0] * s, Z[1] * s, Z[2] * s};
        float kp, kd;
        if (fz < -0.75f || fz > 0.75f)
            kp = kd = 2500;
        else
            kp = bike->rider_zspring * 600 + std::fabs(e) * 100, kd = 0;
        if (kp > 0) rider_contact(bike, rp, n, std::fabs(e), kp, kd);
    }
    // Up and down: sitting lowers the rider by 0.5 ft.
    {
        const float e = fy + 0.125f - 0.5f * bike->sit_dab;
        const dReal s = e < 0 ? -1 : 1;
        const dReal n[3] = {Y[0] * s, Y[1] * s, Y[2] * s};
        float kp, kd;
        if (fy > 0.5f || fy < -0.75f)
            kp = kd = 2500;
        else
            kp = bike->rider_yspring * 400, kd = bike->rider_ydamping * 100;
        if (kp + kd > 0) rider_contact(bike, rp, n, std::fabs(e), kp, kd);
    }
    dJointSetHinge2Param(bike->joints[kJointRider], dParamSuspensionERP, 0);
    dJointSetHinge2Param(bike->joints[kJointRider], dParamSuspensionCFM,
                         1.0f / (30 * bike->rider_zdamping + 5));
}

void bike_step_suspension(BikeState *bike) {
    const BikeInfo &info = bike->info;
    // Fork: spring from the preload, damping, and the air above the oil
    // stiffening toward full compression.
    {
        dJointID j = bike->joints[kJointFork];
        const float travel = info.fork_travel;
        const float x = float(dJointGetSliderPosition(j));
        const float v = float(dJointGetSliderPositionRate(j));
        const float c = bike_clampf(-x, 0, travel);
        const float D = v >= 0 ? v * bike->fork_rebound : v * bike->fork_compression;
        const float air = travel + bike->fork_oil_level;
        float F = (bike->fork_preload - x) * bike->fork_spring - D +
                  (air / (air - c) * 82.46169f - 82.46169f);
        F *= bike_clampf(x / (-travel / 32), 0, 1); // none at full extension
        dJointSetSliderParam(j, dParamVel, F >= 0 ? 1000 : -1000);
        dJointSetSliderParam(j, dParamFMax, std::fabs(F));
    }
    // Shock: torque about the swingarm pivot through the linkage ratio.
    {
        dJointID j = bike->joints[kJointSwingarm];
        const float travel = info.swingarm_travel;
        const float a = float(dJointGetHingeAngle(j));
        const float w = float(dJointGetHingeAngleRate(j));
        const float u = -a / travel;
        const float k1 = info.shock_ratio_extended, k2 = info.shock_ratio_compressed;
        const float m = (k2 - k1) / travel * u;
        const float ratio = k1 + m;
        const float s = k1 * u + 0.5f * m * u;
        const float D = w >= 0 ? -w * bike->shock_rebound : -w * bike->shock_compression;
        const float T =
            (ratio * (s + bike->shock_preload) * bike->shock_spring + ratio * ratio * D) *
            bike_clampf(a / (-travel / 32), 0, 1);
        dJointSetHingeParam(j, dParamVel, T >= 0 ? 1000 : -1000);
        dJointSetHingeParam(j, dParamFMax, std::fabs(T));
    }
}
