/*
 * Draws one bike and its rider with fixed-function OpenGL calls, plus shaders where they are
 * available. Each frame starts from the poses of the physics bodies; the rider's limbs are then
 * solved from them with two-bone inverse kinematics, so the arms end at the fork's grips and the
 * legs at the foot points. The arm and leg steps write bones in world space, and the step that
 * calls them turns those bones into the pelvis frame under which the skinned model is drawn. The
 * drawing routine collects the parts into a list and walks it twice, first lit and textured, then
 * adding reflections. Frames hold their axes as matrix columns, whereas bone rotations hold them
 * as rows.
 */
#include "game/draw_bike.h"

#include "bike/bike.h"
#include "bike/step.h"
#include "core/glcaps.h"
#include "core/model.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "track/lighting.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using V3 = float[3];

void sub(const float *a, const float *b, float *o) {
    for (int i = 0; i < 3; ++i) o[i] = a[i] - b[i];
}
float dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const float *a, const float *b, float *o) {
    // All three components are computed before any is stored, so o may be the same array as a or
    // b.
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                z = a[0] * b[1] - a[1] * b[0];
    o[0] = x;
    o[1] = y;
    o[2] = z;
}
float len(const float *a) { return std::sqrt(dot(a, a)); }
// Normalised; a vanishing vector gives the fallback.
void unit(const float *a, float *o, const float *fallback) {
    // The length is taken before o is written, so a vector can be normalised in place. A NaN or
    // infinite length also takes the fallback, which keeps bad input out of the matrices built
    // from the result.
    const float l = len(a);
    if (l > 1e-9f && std::isfinite(l)) {
        for (int i = 0; i < 3; ++i) o[i] = a[i] / l;
    } else {
        for (int i = 0; i < 3; ++i) o[i] = fallback[i];
    }
}
const float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// A point of a frame in world space.
void frame_point(const DrawFrame &f, const float *p, float *o) {
    // o must not be p: each component written would be read again as input for the next one.
    // frame_vector goes through a temporary and has no such limit.
    for (int i = 0; i < 3; ++i)
        o[i] = f.position[i] + f.rotation[i * 3] * p[0] + f.rotation[i * 3 + 1] * p[1] +
               f.rotation[i * 3 + 2] * p[2];
}
void frame_vector(const DrawFrame &f, const float *v, float *o) {
    float t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = f.rotation[i * 3] * v[0] + f.rotation[i * 3 + 1] * v[1] + f.rotation[i * 3 + 2] * v[2];
    std::memcpy(o, t, sizeof t);
}
void frame_axis(const DrawFrame &f, int j, float *o) {
    for (int i = 0; i < 3; ++i) o[i] = f.rotation[i * 3 + j];
}
// Rows x, y, z of a bone rotation.
void set_rows(float *r, const float *x, const float *y, const float *z) {
    // Bone rotations keep one axis per row, the transpose of DrawFrame, where frame_axis reads an
    // axis from a column. Mixing the two layouts gives the inverse rotation.
    std::memcpy(r, x, 12);
    std::memcpy(r + 3, y, 12);
    std::memcpy(r + 6, z, 12);
}

// A leg bone's rotation: y along the bone, z square to it and to side, x
// completing the frame.
void leg_bone(const float *along, const float *side, float *r) {
    // With along (0, 2, 0) and side (1, 0, 0), y is (0, 1, 0), z is side × y = (0, 0, 1) and x is
    // y × z = (1, 0, 0), the identity. A zero along falls back to world y, and a bone parallel to
    // side falls back to world z.
    float x[3], y[3], z[3], t[3];
    unit(along, y, kY);
    cross(side, y, t);
    unit(t, z, kZ);
    cross(y, z, x);
    set_rows(r, x, y, z);
}

// With fixed-function lighting on, the fragment's alpha comes from the diffuse material and not
// from glColor, so the fade has to be set here as well.
void material(float alpha) {
    const float white[4] = {1, 1, 1, alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
}

} // namespace

// ODE stores a rotation as three rows of four values, hence the stride of 4 when packing it into
// nine floats. With push set, the frame is also put on the matrix stack and the caller owes a
// glPopMatrix.
DrawFrame draw_body_transform(dBodyID body, int push) {
    DrawFrame f{};
    const dReal *p = dBodyGetPosition(body), *R = dBodyGetRotation(body);
    for (int i = 0; i < 3; ++i) {
        f.position[i] = float(p[i]);
        for (int j = 0; j < 3; ++j) f.rotation[i * 3 + j] = float(R[i * 4 + j]);
    }
    if (push) draw_frame_push(f);
    return f;
}

// OpenGL reads matrices column by column, so row i, column j of the rotation lands in m[j * 4 + i]
// and the position in elements 12 to 14. The matrix stays pushed: every call needs a matching
// glPopMatrix.
void draw_frame_push(const DrawFrame &f) {
    glPushMatrix();
    float m[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[j * 4 + i] = f.rotation[i * 3 + j];
    m[12] = f.position[0];
    m[13] = f.position[1];
    m[14] = f.position[2];
    m[15] = 1;
    glMultMatrixf(m);
}

// Finds the middle joint of a chain: out lies at distance a from root, bent toward hint. The law
// of cosines gives g, the distance along the root-to-end line, and h, the distance off it. With a
// = b = 1 and the end 1.2 away, g = 1.44 / 2.4 = 0.6 and h = sqrt(1 - 0.36) = 0.8. If the end is
// out of reach the joint is placed for the clamped distance, so the second bone then points at the
// end without its length matching.
void draw_ik_two_bone(float out[3], const float root[3], float a, const float end[3], float b,
                      const float hint[3]) {
    float d[3], u[3];
    sub(end, root, d);
    float f = len(d);
    unit(d, u, kY);
    // A NaN distance would pass through the clamp unchanged. Zero is raised to the lower bound
    // instead, which is above zero and so also keeps the division for g valid.
    if (!std::isfinite(f)) f = 0;
    // Within reach of both bones, never straight and never folded shut.
    f = std::clamp(f, std::fabs(a - b) + 1e-4f, std::max(0.95f * (a + b), std::fabs(a - b) + 1e-4f));
    const float g = (a * a + f * f - b * b) / (2 * f);
    float v[3];
    sub(hint, root, v);
    const float along = dot(v, u);
    for (int i = 0; i < 3; ++i) v[i] -= u[i] * along;
    float perpendicular[3];
    // The helper axis is switched when u is nearly parallel to x, because the cross product would
    // then almost vanish.
    cross(u, std::fabs(u[0]) < 0.9f ? kX : kZ, perpendicular);
    float vn[3];
    unit(perpendicular, perpendicular, kZ);
    // A hint along the chain gives no bend direction: any perpendicular will do.
    if (len(v) > 1e-4f * (1 + std::fabs(along)))
        unit(v, vn, perpendicular);
    else
        std::memcpy(vn, perpendicular, sizeof vn);
    // Rounding can push a * a - g * g slightly below zero when the chain is nearly folded, and the
    // root would then be NaN.
    const float h = std::sqrt(std::max(0.0f, a * a - g * g));
    for (int i = 0; i < 3; ++i) out[i] = root[i] + u[i] * g + vn[i] * h;
}

// Tilts the drawn rider when the shoulders come close to the handlebar, so the arms keep some
// room. Only the returned frame changes, not the physics body. The arm, leg, head and pelvis poses
// all have to use this same frame, or the limbs come apart from the torso.
DrawFrame draw_rider_frame(const BikeState *bike) {
    DrawFrame rider = draw_body_transform(bike->bodies[kBodyRider], 0);
    const DrawFrame fork = draw_body_transform(bike->bodies[kBodyForkUpper], 0);
    const BikeInfo &m = bike->info;
    // hand_points are the roots of the arm chains, that is the shoulder ends. Zeroing x puts both
    // this point and the grip point on the midline, so one distance serves for both arms.
    const float sp[3] = {0, m.hand_points[0][1], m.hand_points[0][2]};
    const float gp[3] = {0, m.grip_points[0][1], m.grip_points[0][2]};
    float s[3], g[3], d[3];
    frame_point(rider, sp, s);
    frame_point(fork, gp, g);
    sub(s, g, d);
    // The tilt starts below a distance of 1.25 and is full at 0.25. At 0.5, k is 0.75 and y gains
    // 0.375 * 0.75 = 0.28 of z before it is normalised.
    const float k = std::clamp(1.25f - len(d), 0.0f, 1.0f);
    // Written as a negation so that a NaN distance also returns the untouched body frame.
    if (!(k > 0)) return rider;
    float x[3], y[3], z[3];
    frame_axis(rider, 0, x);
    frame_axis(rider, 1, y);
    frame_axis(rider, 2, z);
    float hip[3];
    frame_point(rider, m.hip_points[0], hip);
    float ny[3] = {y[0] + 0.375f * k * z[0], y[1] + 0.375f * k * z[1], y[2] + 0.375f * k * z[2]};
    unit(ny, y, y);
    // x is kept as the hinge axis. The new y lies in the old y-z plane, so rebuilding z and then y
    // from cross products gives a square, right-handed frame again.
    cross(x, y, z);
    cross(z, x, y);
    for (int i = 0; i < 3; ++i) {
        rider.rotation[i * 3] = x[i];
        rider.rotation[i * 3 + 1] = y[i];
        rider.rotation[i * 3 + 2] = z[i];
    }
    // The left hip stays where it was.
    float moved[3];
    // Turning the axes alone would pivot about the body's origin and shift the hips. The shift is
    // measured at one hip and taken back out of the position.
    frame_point(rider, m.hip_points[0], moved);
    for (int i = 0; i < 3; ++i) rider.position[i] += hip[i] - moved[i];
    return rider;
}

// Fills bones 0 to 3 in world space: forearms at 0 and 1 starting at the elbows, upper arms at 2
// and 3 starting at the shoulders. draw_rider_pose converts them to the pelvis frame afterwards.
void draw_rider_arms_pose(const BikeState *bike, const DrawFrame &rider, float positions[][3],
                          float rotations[][9]) {
    const BikeInfo &m = bike->info;
    const DrawFrame fork = draw_body_transform(bike->bodies[kBodyForkUpper], 0);
    float S[2][3], G[2][3], E[2][3];
    for (int k = 0; k < 2; ++k) {
        frame_point(rider, m.hand_points[k], S[k]);
        frame_point(fork, m.grip_points[k], G[k]);
    }
    // World height of shoulder 1 above shoulder 0. The elbow hint on the lower side drops by 1.5
    // times the difference: with ms = 0.2 hint 0 lies 1.3 below its shoulder instead of 1, while
    // hint 1 keeps its own offset of 0.9 plus the throttle share.
    const float ms = S[1][1] - S[0][1];
    float gv[3];
    sub(G[1], G[0], gv);
    const float throttle = bike->throttle;
    const float hl[3] = {m.hand_points[0][0] - 0.5f,
                         m.hand_points[0][1] - (1.5f * std::max(ms, 0.0f) + 1), m.hand_points[0][2] + 2};
    const float hr[3] = {m.hand_points[1][0] + 0.5f,
                         m.hand_points[1][1] - (1.5f * std::max(-ms, 0.0f) + 0.125f * throttle + 0.9f),
                         m.hand_points[1][2] + 2};
    float hint[2][3];
    frame_point(rider, hl, hint[0]);
    frame_point(rider, hr, hint[1]);
    // The hints are spread outward along the bar in world space, so the elbows follow the steering
    // and not just the torso.
    for (int i = 0; i < 3; ++i) {
        hint[0][i] -= gv[i];
        hint[1][i] += gv[i];
    }
    for (int k = 0; k < 2; ++k)
        draw_ik_two_bone(E[k], S[k], m.upper_arm_length, G[k], m.forearm_length, hint[k]);
    // The torso line from hip to shoulder, with x left out so that it stays in the rider's y-z
    // plane. It sets the roll of the upper arms.
    const float vb[3] = {0, m.hand_points[0][1] - m.hip_points[0][1],
                         m.hand_points[0][2] - m.hip_points[0][2]};
    float V[3];
    frame_vector(rider, vb, V);
    for (int k = 0; k < 2; ++k) {
        float x[3], y[3], z[3], t[3];
        // Upper arm (bones 2, 3), forearm (bones 0, 1).
        if (k == 0)
            sub(S[0], E[0], t);
        else
            sub(E[1], S[1], t);
        unit(t, x, kX);
        cross(x, V, t);
        unit(t, z, kZ);
        cross(z, x, y);
        set_rows(rotations[2 + k], x, y, z);
        std::memcpy(positions[2 + k], S[k], 12);
        if (k == 0)
            sub(E[0], G[0], t);
        else
            sub(G[1], E[1], t);
        unit(t, x, kX);
        // The forearm takes its roll from the handlebar instead of the torso, so it turns with the
        // grips. The vector points outward on either side, hence the swapped indices.
        float gg[3];
        sub(G[k], G[1 - k], gg);
        cross(gg, x, t);
        unit(t, y, kY);
        cross(x, y, z);
        set_rows(rotations[k], x, y, z);
        std::memcpy(positions[k], E[k], 12);
    }
}

// Fills bones 4 to 7 in world space: shins at 4 and 5 starting at the knees, thighs at 6 and 7
// starting at the hips. The knees bend toward a hint half a unit outward and two units along the
// rider's negative z.
void draw_rider_legs_pose(const BikeState *bike, const DrawFrame &rider, float positions[][3],
                          float rotations[][9]) {
    const BikeInfo &m = bike->info;
    float H[2][3], F[2][3], K[2][3], w[2] = {0, 0};
    for (int k = 0; k < 2; ++k) frame_point(rider, m.hip_points[k], H[k]);
    // Each foot point comes with a weight w that decides below how far the shin's roll follows the
    // bend of the knee instead of the hip line.
    bike_rider_foot_points(bike, F[0], &w[0], F[1], &w[1]);
    for (int k = 0; k < 2; ++k) {
        const float sign = k == 0 ? -0.5f : 0.5f;
        const float hb[3] = {m.hip_points[k][0] + sign, m.hip_points[k][1], m.hip_points[k][2] - 2};
        float hint[3];
        frame_point(rider, hb, hint);
        draw_ik_two_bone(K[k], H[k], m.thigh_length, F[k], m.shin_length, hint);
    }
    float R[3];
    sub(H[1], H[0], R);
    for (int k = 0; k < 2; ++k) {
        float t[3];
        sub(H[k], K[k], t);
        leg_bone(t, R, rotations[6 + k]); // thighs
        std::memcpy(positions[6 + k], H[k], 12);
        float hk[3], fk[3], N[3], Rp[3];
        sub(H[k], K[k], hk);
        sub(F[k], K[k], fk);
        cross(hk, fk, N);
        std::memcpy(Rp, R, 12);
        // N is the normal of the plane through hip, knee and foot: hk = (0, 1, 1) and fk = (0, -1,
        // 1) give (2, 0, 0). An almost straight leg has no usable plane, so the hip line R is
        // kept. Otherwise w = 0 leaves R, w = 1 gives N, and values between blend them. N is not
        // normalised, so its length counts in the blend.
        if (dot(N, N) >= 0.001f)
            for (int i = 0; i < 3; ++i) Rp[i] = R[i] + w[k] * (N[i] - R[i]);
        sub(K[k], F[k], t);
        leg_bone(t, Rp, rotations[4 + k]); // shins
        std::memcpy(positions[4 + k], K[k], 12);
    }
}

// Turns the rider's z axis and the velocity into a unit look direction L. The part of the velocity
// along positive Z is dropped first, so that motion cannot reverse the look. If no horizontal part
// is left, L falls back to Z.
void draw_head_look(const float Z[3], const float velocity[3], float L[3]) {
    float V[3] = {velocity[0], velocity[1], velocity[2]};
    const float vz = dot(V, Z);
    if (vz >= 0)
        for (int i = 0; i < 3; ++i) V[i] -= Z[i] * vz;
    float D[3];
    sub(Z, V, D);
    const float dl = len(D);
    // Below a length of 32 the velocity is faded in, so slow drift hardly turns the head. With V =
    // -16 Z, D is 17 long and becomes Z + (17 / 32) * 16 Z = 9.5 Z. At 32 the factor reaches 1, so
    // there is no jump.
    if (dl < 32)
        for (int i = 0; i < 3; ++i) D[i] = Z[i] - (dl / 32) * V[i];
    const float h = std::sqrt(D[0] * D[0] + D[2] * D[2]);
    // The height of D is discarded and replaced by one computed from its horizontal length h. The
    // slope falls from about 0.6 near h = 0 to 0.25 at h = 60 and stays there: at h = 30 the
    // height is 5.25 + 7.5 = 12.75, a slope of 0.425. The max stops the curve from going negative
    // beyond 60.
    const float raw[3] = {D[0], std::max(h * (60 - h) * 0.0058333f, 0.0f) + h / 4, D[2]};
    unit(raw, L, Z);
}

// Places the head at rider_point and aims it along draw_head_look, limited relative to the torso.
// Unlike the bones, the result has its axes in columns, because the head is drawn as a rigid part
// through draw_frame_push.
void draw_rider_part_trail_pose(const BikeState *bike, const DrawFrame &rider, float position[3],
                                float rotation[9]) {
    frame_point(rider, bike->info.rider_point, position);
    float X[3], Y[3], Z[3], V[3];
    frame_axis(rider, 0, X);
    frame_axis(rider, 1, Y);
    frame_axis(rider, 2, Z);
    const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyRider]);
    for (int i = 0; i < 3; ++i) V[i] = float(v[i]);
    float L[3];
    draw_head_look(Z, V, L);
    // The length of (1.5, 1), since 2.25 + 1 = 3.25. U1 and U2 are thus unit vectors leaning about
    // 34 degrees from the rider's y, toward negative and positive z.
    const float s = std::sqrt(3.25f);
    float U1[3], U2[3];
    for (int i = 0; i < 3; ++i) {
        U1[i] = (1.5f * Y[i] - Z[i]) / s;
        U2[i] = (1.5f * Y[i] + Z[i]) / s;
    }
    // Moves p toward q until it is at most r from it (chord distance).
    auto toward = [](float *p, const float *q, float r) {
        float d[3];
        sub(p, q, d);
        const float l = len(d);
        if (l > r)
            for (int i = 0; i < 3; ++i) p[i] = q[i] + d[i] * r / l;
    };
    // The head's up starts as world up, so it tends to stay level, but it is held within 0.5 of U1
    // and therefore tips along when the rider leans far.
    float W[3] = {0, 1, 0};
    toward(W, U1, 0.5f);
    float L2[3];
    // Adding 2 * a1 * U1 triples the part of L along U1, and the step after the limit cuts that
    // part back to a third. A look inside the limit comes back unchanged, while the sphere of
    // radius 0.75 acts as an ellipsoid, 0.25 along U1 and 0.75 across it. The three steps only
    // work together and in this order.
    const float a1 = dot(L, U1);
    for (int i = 0; i < 3; ++i) L2[i] = L[i] + 2 * a1 * U1[i];
    toward(L2, U2, 0.75f);
    const float a2 = dot(L2, U1);
    for (int i = 0; i < 3; ++i) L2[i] -= a2 * U1[i] * (2.0f / 3.0f);
    float z[3], x[3], y[3], wl[3], t[3];
    unit(L2, z, Z);
    cross(W, L2, wl);
    unit(wl, x, X);
    cross(L2, wl, t);
    unit(t, y, Y);
    // Columns x, y, z (the head is drawn at this frame).
    for (int i = 0; i < 3; ++i) {
        rotation[i * 3] = x[i];
        rotation[i * 3 + 1] = y[i];
        rotation[i * 3 + 2] = z[i];
    }
}

// Produces the nine bones for the skinned body and the frame it is drawn under. The arm and leg
// steps must run first, because the loop below converts their world-space results in place;
// running it twice on the same pose would transform the bones twice.
void draw_rider_pose(const BikeState *bike, const DrawFrame &rider, RiderPose &pose,
                     DrawFrame &pelvis) {
    const BikeInfo &m = bike->info;
    draw_rider_arms_pose(bike, rider, pose.positions, pose.rotations);
    draw_rider_legs_pose(bike, rider, pose.positions, pose.rotations);
    // The model sits in the pelvis frame: x the body's, y from the hips to
    // the shoulders.
    float x[3], y[3], z[3];
    frame_axis(rider, 0, x);
    const float vb[3] = {0, m.hand_points[0][1] - m.hip_points[0][1],
                         m.hand_points[0][2] - m.hip_points[0][2]};
    float t[3];
    frame_vector(rider, vb, t);
    float ry[3];
    frame_axis(rider, 1, ry);
    unit(t, y, ry);
    cross(x, y, z);
    // Only the axes differ from the rider frame. The origin is shared, so the model stays attached
    // where the rider is.
    pelvis.position[0] = rider.position[0];
    pelvis.position[1] = rider.position[1];
    pelvis.position[2] = rider.position[2];
    for (int i = 0; i < 3; ++i) {
        pelvis.rotation[i * 3] = x[i];
        pelvis.rotation[i * 3 + 1] = y[i];
        pelvis.rotation[i * 3 + 2] = z[i];
    }
    // Every bone into that frame: p' = P^T (p - o); a row (axis) a' = P^T a.
    for (int b = 0; b < 8; ++b) {
        float d[3], p[3];
        sub(pose.positions[b], pelvis.position, d);
        for (int j = 0; j < 3; ++j)
            p[j] = pelvis.rotation[j] * d[0] + pelvis.rotation[3 + j] * d[1] + pelvis.rotation[6 + j] * d[2];
        std::memcpy(pose.positions[b], p, 12);
        float r[9];
        for (int row = 0; row < 3; ++row) {
            const float *a = &pose.rotations[b][row * 3];
            for (int j = 0; j < 3; ++j)
                r[row * 3 + j] = pelvis.rotation[j] * a[0] + pelvis.rotation[3 + j] * a[1] +
                                 pelvis.rotation[6 + j] * a[2];
        }
        std::memcpy(pose.rotations[b], r, sizeof r);
    }
    // The pelvis stays rigid with its frame.
    const float(*rest)[3] = m.rest_skeleton;
    // Bone 8 needs no conversion, being given in pelvis space already. Without a rest skeleton its
    // position is zero, and draw_bike then draws the body unskinned and does not use the pose.
    for (int j = 0; j < 3; ++j) pose.positions[8][j] = rest ? rest[8][j] : 0;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(pose.rotations[8], identity, sizeof identity);
}

// Picks the lit program by which maps exist: normal and specular, normal alone, or light_program
// for neither. A specular map without a normal map is ignored and unit 2 is cleared. Without
// shaders only the base texture is bound.
void draw_bind_part_textures(unsigned texture, unsigned normal_map, int light_program,
                             unsigned specular_map) {
    if (gl_shaders_available()) {
        scene_unit_texture(2, normal_map ? specular_map : 0);
        scene_unit_texture(1, normal_map);
        if (normal_map && specular_map)
            shader_use(kShaderNormSpecLit);
        else if (normal_map)
            shader_use(kShaderNormLit);
        else
            shader_use(light_program);
    }
    scene_bind_texture(texture);
}

// Counterpart for the reflective pass. It leaves the base texture alone, so the environment map
// bound once by draw_bike serves for all groups.
void draw_bind_part_texture(unsigned normal_map) {
    if (!gl_shaders_available()) return;
    scene_unit_texture(1, normal_map);
    shader_use(normal_map ? kShaderNormEnv : kShaderEnv);
}

// Nonzero for a bike that is stuck and has not finished; a null bike gives 0.
int draw_bike_needs_flag(const BikeState *bike) {
    return bike && bike->assist.stuck && !bike->finished;
}

// Draws a black square 3 units wide at p and coloured ones 2 units wide at height above and below
// it. Culling is off so they show from both sides. Lighting must already be off for glColor4f to
// count, and culling and texturing are left enabled whatever they were before.
void draw_debug_squares(const float p[3], const float colour[3], float height) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(p[0] - 1.5f, p[1], p[2] - 1.5f);
    glVertex3f(p[0] + 1.5f, p[1], p[2] - 1.5f);
    glVertex3f(p[0] + 1.5f, p[1], p[2] + 1.5f);
    glVertex3f(p[0] - 1.5f, p[1], p[2] + 1.5f);
    glEnd();
    glColor4f(colour[0], colour[1], colour[2], 1);
    for (float hy : {height, -height}) {
        glBegin(GL_QUADS);
        glVertex3f(p[0] - 1, p[1] + hy, p[2] - 1);
        glVertex3f(p[0] + 1, p[1] + hy, p[2] - 1);
        glVertex3f(p[0] + 1, p[1] + hy, p[2] + 1);
        glVertex3f(p[0] - 1, p[1] + hy, p[2] + 1);
        glEnd();
    }
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

// Mode 0 draws the whole bike and rider with head and rider plate, mode 1 leaves the rider out,
// and mode 2 shows the body without the head, using the fp model if there is one. Lighting and
// blending are left disabled on return.
void draw_bike(BikeState *bike, int mode, const float camera[3]) {
    const BikeAssets &a = bike->assist.parts;
    // Outside mode 0 the lower fork, swingarm and wheels are skipped, but only while crash_timer
    // is 0; during a crash they are drawn in every mode.
    const int close_up = mode != 0 && bike->assist.crash_timer == 0;
    const float alpha = scene_state().material_alpha;
    const DrawFrame rider = draw_rider_frame(bike);
    DrawFrame frames[kBikeBodyCount];
    for (int i = 0; i < kBikeBodyCount; ++i) frames[i] = draw_body_transform(bike->bodies[i], 0);
    RiderPose pose{};
    DrawFrame pelvis{};
    const int rider_shown = mode != 1;
    if (rider_shown) draw_rider_pose(bike, rider, pose, pelvis);
    float head_pos[3] = {}, head_rot[9] = {};
    if (mode == 0) draw_rider_part_trail_pose(bike, rider, head_pos, head_rot);
    DrawFrame head{};
    std::memcpy(head.position, head_pos, 12);
    std::memcpy(head.rotation, head_rot, 36);
    Model *body_model = mode == 2 && a.rider_body_fp_model ? a.rider_body_fp_model : a.rider_body_model;
    const float *rest = bike->info.rest_skeleton ? &bike->info.rest_skeleton[0][0] : nullptr;

    // Part lists in drawing order: model, frame, group (texture set), skinned.
    struct Part {
        Model *model;
        const DrawFrame *frame;
        int group; // 0 bike, 1 wheels, 2 rider body, 3 head, 4 plates
        int skinned;
    };
    // The longest list is mode 0 with 11 entries; a new part must keep the total within 12.
    // Entries point at the local frames, so those have to stay in scope until both passes are
    // done.
    Part parts[12];
    int n = 0;
    parts[n++] = {a.frame_model, &frames[kBodyFrame], 0, 0};
    parts[n++] = {a.fork_upper_model, &frames[kBodyForkUpper], 0, 0};
    if (!close_up) {
        parts[n++] = {a.fork_lower_model, &frames[kBodyForkLower], 0, 0};
        parts[n++] = {a.swingarm_model, &frames[kBodySwingarm], 0, 0};
        parts[n++] = {a.front_wheel_model, &frames[kBodyFrontWheel], 1, 0};
        parts[n++] = {a.rear_wheel_model, &frames[kBodyRearWheel], 1, 0};
    }
    if (rider_shown) parts[n++] = {body_model, &pelvis, 2, 1};
    if (mode == 0) parts[n++] = {a.head_model, &head, 3, 0};
    parts[n++] = {a.front_plate_model, &frames[kBodyForkUpper], 4, 0};
    parts[n++] = {a.side_plates_model, &frames[kBodyFrame], 4, 0};
    if (mode == 0) parts[n++] = {a.rider_plate_model, &pelvis, 4, 1};

    // These three tables are indexed by Part::group and must keep its order. Plates have neither
    // normal nor specular map, so they end up with the plain lit program.
    const unsigned textures[5] = {a.bike_texture, a.wheels_texture, a.rider_body_texture,
                                  a.head_texture, bike->assist.plate_texture};
    const unsigned normals[5] = {a.bike_normal_map, a.wheels_normal_map, a.rider_body_normal_map,
                                 a.head_normal_map, 0};
    const unsigned speculars[5] = {a.bike_specular_map, a.wheels_specular_map,
                                   a.rider_body_specular_map, a.head_specular_map, 0};

    glEnable(GL_LIGHTING);
    material(alpha);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, alpha);
    // Textures and program are rebound only when the group changes, so parts of one group belong
    // next to each other. Starting at -1 forces a bind for the first model present.
    int group = -1;
    for (int i = 0; i < n; ++i) {
        const Part &p = parts[i];
        if (!p.model) continue;
        if (p.group != group) {
            group = p.group;
            draw_bind_part_textures(textures[group], normals[group], kShaderLit, speculars[group]);
        }
        draw_frame_push(*p.frame);
        if (p.skinned && rest)
            model_draw_lod(p.model, camera, p.frame->position, p.frame->rotation, rest,
                           &pose.positions[0][0], &pose.rotations[0][0], kRiderBones);
        else
            model_draw(p.model, camera, p.frame->position, p.frame->rotation);
        glPopMatrix();
    }

    // Reflective parts, added over the lit pass.
    glDisable(GL_LIGHTING);
    // Both factors are one, so reflections brighten the lit image and never darken it.
    glBlendFunc(GL_ONE, GL_ONE);
    scene_unit_texture(2, 0);
    scene_bind_texture(track_lighting().sky_env);
    // Reset because the lit pass left its own programs and normal maps bound; the first reflective
    // part has to bind again even if its group was the last one drawn.
    group = -1;
    for (int i = 0; i < n; ++i) {
        const Part &p = parts[i];
        if (!p.model || !model_has_reflective(p.model)) continue;
        if (p.group != group) {
            group = p.group;
            draw_bind_part_texture(normals[group]);
        }
        draw_frame_push(*p.frame);
        if (p.skinned && rest)
            model_draw_reflective(p.model, camera, p.frame->position, p.frame->rotation, rest,
                                  &pose.positions[0][0], &pose.rotations[0][0], kRiderBones);
        else
            model_draw_reflective_simple(p.model, camera, p.frame->position, p.frame->rotation);
        glPopMatrix();
    }
    // Later drawing must not inherit the normal map or the reflection program.
    if (gl_shaders_available()) {
        scene_unit_texture(1, 0);
        shader_use(0);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);

    // Marks the recorded path samples: red where the speed is negative, green otherwise. The
    // newest sample gets squares at twice the height, 0.25 instead of 0.125, so the end of the
    // line stands out.
    if (run_options().debug_level >= 2) {
        const GrowArray<RobotLineSample> &samples = bike->path_samples[0];
        for (int i = 0; i < samples.count; ++i) {
            const RobotLineSample &s = samples.data[i];
            const float p[3] = {s.x, s.y, s.z};
            const float air[3] = {1, 0, 0}, ground[3] = {0, 1, 0};
            draw_debug_squares(p, s.speed < 0 ? air : ground, i == samples.count - 1 ? 0.25f : 0.125f);
        }
    }
}
