// Statues, billboards and lens flares inside the world frame.
#include "game/scene.h"

#include "core/glcaps.h"
#include "core/model.h"
#include "game/config.h"
#include "game/run_options.h"
#include "track/lighting.h"
#include "track/track.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Does nothing when multitexture or its entry point is missing, so the GL calls after it then act
// on whichever unit is already current. The statue pass touches units 1 and 2 only while shaders
// are available.
void active_unit(int unit) {
    if (gl_caps().multitexture && gl_caps().mt.glActiveTextureARB)
        gl_caps().mt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

} // namespace

void scene_unit_texture(int unit, uint32_t texture) {
    active_unit(unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // scene_bind_texture works on the current unit. If unit 1 or 2 stayed selected here, the next
    // base texture would replace a normal or specular map.
    active_unit(0);
}

namespace {

// Row-major copy: column j of r is the statue's axis j in world space, the same layout as the
// camera orientation.
void statue_rotation9(const Statue &s, float r[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = s.rotation[i][j];
}

} // namespace

// ---- Statues ---------------------------------------------------------------

int scene_statue_culled(float d2, float model_detail) {
    // A detail above 10 switches distance culling off.
    if (model_detail > 10) return 0;
    // The radius grows with the square of the detail: 5 gives 500 and 10 gives 2000. Both sides of
    // the test are squared, which saves a root; a statue exactly on the radius is still drawn.
    const float r = 20 * model_detail * model_detail;
    return d2 > r * r;
}

// Works on the stored rotation in place, so a statue that is not due keeps the direction of its
// last turn. The result depends only on the positions of statue and camera.
void scene_statue_face(Statue *s, const float camera[3], float lod_scale, float lod_bias) {
    if (s->facing == 0) return;
    const float d[3] = {camera[0] - s->x, camera[1] - s->y, camera[2] - s->z};
    const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const float f = s->facing - lod_bias;
    // A turn is due once the distance times lod_scale exceeds facing minus lod_bias. With facing
    // 100, bias 0 and scale 1, a statue 80 away stays as it is and one 120 away turns. The negated
    // form also returns when the distance is NaN.
    if (!(f * f < d2 * lod_scale * lod_scale)) return;
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    // A camera straight overhead gives no direction: keep the last one.
    if (!(h > 1e-6f)) return;
    // z is the direction to the camera with its height removed, so the statue turns about the
    // vertical and stays upright. x is y cross z: for a camera along +x, z is (1, 0, 0) and x is
    // (0, 0, -1). The axes are stored as columns.
    const float z[3] = {d[0] / h, 0, d[2] / h}, y[3] = {0, 1, 0}, x[3] = {z[2], 0, -z[0]};
    for (int i = 0; i < 3; ++i) {
        s->rotation[i][0] = x[i];
        s->rotation[i][1] = y[i];
        s->rotation[i][2] = z[i];
    }
}

// Runs once per pass for a reflective statue. Culling and facing depend on the same camera both
// times, so the second pass meets the same decision and the same rotation. Facing has to come
// before the copy into r, or the model would be drawn with the old direction.
void scene_draw_statue(Statue *s, const float camera[3], int reflective) {
    const float dx = camera[0] - s->x, dy = camera[1] - s->y, dz = camera[2] - s->z;
    if (scene_statue_culled(dx * dx + dy * dy + dz * dz, float(config().model_detail.value))) return;
    scene_statue_face(s, camera, run_options().model_lod_scale, run_options().model_lod_bias);
    float r[9];
    statue_rotation9(*s, r);
    const float pos[3] = {s->x, s->y, s->z};
    glPushMatrix();
    // OpenGL takes matrices column by column, so the row-major r is transposed while it is copied,
    // and the position goes into elements 12 to 14.
    float m[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[j * 4 + i] = r[i * 3 + j];
    m[12] = s->x;
    m[13] = s->y;
    m[14] = s->z;
    m[15] = 1;
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    if (reflective)
        model_draw_reflective_simple(s->model, camera, pos, r);
    else
        model_draw(s->model, camera, pos, r);
    glPopMatrix();
}

// Two passes over the list: the lit models with alpha blending, then the reflective parts added on
// top with the sky texture. Texture and shader changes are skipped while neighbouring statues
// share them, so list order decides how many binds are made.
void scene_draw_statues(const float camera[3]) {
    GrowArray<Statue> &statues = track_state().statues;
    const int shaders = gl_shaders_available();
    if (shaders) shader_use(kShaderLit);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float white[4] = {1, 1, 1, scene_state().material_alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // UINT32_MAX stands for nothing bound yet, so the first statue binds its texture even if that
    // is 0. The map values start at 0 to match kShaderLit selected above, with units 1 and 2
    // unused.
    uint32_t texture = UINT32_MAX, normal = 0, specular = 0;
    for (int i = 0; i < statues.count; ++i) {
        Statue &s = statues.data[i];
        if (!s.model) continue;
        if (s.texture != texture) {
            texture = s.texture;
            scene_bind_texture(texture);
        }
        // Each map is rebound only if it changed, and the shader is then chosen again from both: a
        // specular map decides first, then a normal map, and with neither it is plain lighting.
        if (shaders && (s.normal_map != normal || s.specular_map != specular)) {
            if (s.normal_map != normal) scene_unit_texture(1, s.normal_map);
            if (s.specular_map != specular) scene_unit_texture(2, s.specular_map);
            normal = s.normal_map;
            specular = s.specular_map;
            shader_use(specular ? kShaderNormSpecLit : normal ? kShaderNormLit : kShaderLit);
        }
        scene_draw_statue(&s, camera, 0);
    }
    if (shaders) {
        if (normal || specular) {
            scene_unit_texture(2, 0);
            scene_unit_texture(1, 0);
        }
        // The reflective pass starts with kShaderEnv and unit 1 off. The remembered normal map has
        // to say so too, or its first statue could skip a bind it needs.
        normal = 0;
        shader_use(kShaderEnv);
    }
    glDisable(GL_LIGHTING);
    // Adds the reflection to the colour already in the frame. One sky texture serves every statue,
    // so it is bound once before the loop.
    glBlendFunc(GL_ONE, GL_ONE);
    scene_bind_texture(track_lighting().sky_env);
    for (int i = 0; i < statues.count; ++i) {
        Statue &s = statues.data[i];
        if (!s.model || !model_has_reflective(s.model)) continue;
        if (shaders && s.normal_map != normal) {
            scene_unit_texture(1, s.normal_map);
            normal = s.normal_map;
            shader_use(normal ? kShaderNormEnv : kShaderEnv);
        }
        scene_draw_statue(&s, camera, 1);
    }
    if (shaders && normal) scene_unit_texture(1, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    if (shaders) shader_use(0);
}

// ---- Billboards ------------------------------------------------------------

uint32_t scene_billboard_key(double v) {
    const double k = std::floor(v * 1024.0 + 16777216.0);
    // Written as a negation so that NaN also gives 0. Both limits are tested before the cast,
    // because converting a double outside the range of uint32_t is undefined. For v = 1.5 the key
    // is 1536 + 16777216 = 16778752.
    if (!(k > 0)) return 0;
    if (k >= 4294967295.0) return 4294967295u;
    return uint32_t(k);
}

void scene_radix_sort(uint32_t *indices, uint32_t *scratch, int count, const uint32_t *keys) {
    uint32_t *from = indices, *to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        int buckets[257] = {};
        // Counts are stored one slot up, so after the running sum buckets[b] is the first output
        // place for byte b. Bytes 2, 0, 2 give starts 0 for byte 0 and 1 for byte 2, and the
        // indices land in places 0, 1 and 2.
        for (int i = 0; i < count; ++i) ++buckets[((keys[from[i]] >> shift) & 255) + 1];
        for (int b = 0; b < 256; ++b) buckets[b + 1] += buckets[b];
        // The forward scan keeps equal bytes in their incoming order. Each later pass relies on
        // this to preserve the order made by the lower bytes.
        for (int i = 0; i < count; ++i) to[buckets[(keys[from[i]] >> shift) & 255]++] = from[i];
        std::swap(from, to);
    }
    // Four passes end where they began.
}

void scene_billboard_right(const float z[3], const float x[3], float r[3]) {
    float l = std::sqrt(z[2] * z[2] + z[0] * z[0]);
    // The horizontal part of z, turned a quarter about the vertical: z = (0, 0, 1) gives r = (1,
    // 0, 0). The threshold keeps the division away from a length near zero.
    if (l > 1e-6f) {
        r[0] = z[2] / l;
        r[1] = 0;
        r[2] = -z[0] / l;
        return;
    }
    // Looking straight up or down: the camera's right axis made level.
    l = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    if (l > 1e-6f) {
        r[0] = x[0] / l;
        r[1] = 0;
        r[2] = x[2] / l;
    } else {
        r[0] = 1;
        r[1] = r[2] = 0;
    }
}

namespace {
// For two directions ahead of the camera the result is positive when v lies to the right of u.
// Looking along -z, u = (-1, -5) and v = (1, -5) give 5 + 5 = 10.
float cross_xz(const float *u, const float *v) { return u[0] * v[1] - v[0] * u[1]; }

struct Extent {
    float left[2], right[2]; // x, z relative to the camera
};

Extent extent_of(const BillboardView &b, const float camera[3], const float r[3]) {
    const float hw = b.width / 2;
    return {{b.x - r[0] * hw - camera[0], b.z - r[2] * hw - camera[2]},
            {b.x + r[0] * hw - camera[0], b.z + r[2] * hw - camera[2]}};
}
} // namespace

// The list comes in back to front, so pulling a billboard forward draws it earlier than those it
// passes. With blending and no depth writes that shows wherever they overlap, hence the test
// against each one in between.
void scene_billboard_regroup(uint32_t *order, int count, const BillboardView *views,
                             const float camera[3], const float back_axis[3], int lookahead) {
    if (lookahead <= 1) return;
    const float x_axis[3] = {1, 0, 0};
    float r[3];
    scene_billboard_right(back_axis, x_axis, r);
    for (int l = 0; l + 1 < count; ++l) {
        const uint32_t tex = views[order[l]].texture;
        // The sum is done in 64 bits so that a huge lookahead cannot overflow. With l = 2,
        // lookahead = 4 and ten entries, last is 5 and entries 3 to 5 are searched.
        const int last = int(std::min<long long>(count - 1, (long long)l + lookahead - 1));
        int c = -1;
        for (int i = l + 1; i <= last; ++i)
            if (views[order[i]].texture == tex) {
                c = i;
                break;
            }
        // Covers both no match, where c is -1, and a match that is already the next entry.
        if (c <= l + 1) continue;
        const Extent ce = extent_of(views[order[c]], camera, r);
        int overlaps = 0;
        for (int b = l + 1; b < c && !overlaps; ++b) {
            const Extent be = extent_of(views[order[b]], camera, r);
            // They overlap when c starts left of where b ends and b starts left of where c ends.
            // Height is ignored, so billboards above one another also count as overlapping; edges
            // that merely touch do not.
            overlaps = cross_xz(be.right, ce.left) < 0 && cross_xz(ce.right, be.left) < 0;
        }
        if (overlaps) continue;
        const uint32_t moved = order[c];
        // Moves the passed entries up one place without changing their order: textures A B C A
        // become A A B C. The next step of l starts at the moved entry, so a run can grow beyond
        // one lookahead.
        std::memmove(order + l + 2, order + l + 1, sizeof(uint32_t) * size_t(c - l - 1));
        order[l + 1] = moved;
    }
}

// Gives each visible billboard a depth key along the camera's back axis, sorts by it and draws in
// that order. Smaller keys lie farther ahead, so ascending order is back to front, as alpha
// blending needs.
void scene_draw_billboards(const float camera[3], const float orientation[9]) {
    TrackState &ts = track_state();
    GrowArray<Billboard> &bbs = ts.billboards;
    if (bbs.count <= 0) return;
    const float z[3] = {orientation[2], orientation[5], orientation[8]};
    const float x[3] = {orientation[0], orientation[3], orientation[6]};
    // The camera's own key. Billboards with a key at or above it are level with the camera or
    // behind it and are left out.
    const uint32_t K = scene_billboard_key(double(z[0]) * camera[0] + double(z[1]) * camera[1] +
                                           double(z[2]) * camera[2]);
    // Static so that the memory is reused from frame to frame, which also means the function must
    // not run on two threads at once.
    static std::vector<uint32_t> keys, order, scratch;
    static std::vector<BillboardView> views;
    keys.resize(size_t(bbs.count));
    views.resize(size_t(bbs.count));
    order.clear();
    const int p0 = ts.first_particle_billboard, p1 = p0 + kRoostParticleCount;
    for (int i = 0; i < bbs.count; ++i) {
        Billboard &b = bbs.data[i];
        views[i] = {b.x, b.z, b.width_ratio * b.height, b.texture};
        // A skipped billboard may leave an old value in keys. That does no harm, since the sort
        // reads keys only through order and this index is not added to it.
        if (!b.texture || !b.a) continue;
        double v = double(z[0]) * b.x + double(z[1]) * b.y + double(z[2]) * b.z;
        // Roost particles are keyed nearer by their own width, so they draw later than others at
        // their depth. One 3 units ahead and 4 wide is keyed behind the camera and dropped.
        if (i >= p0 && i < p1) v += double(b.width_ratio) * b.height;
        keys[i] = scene_billboard_key(v);
        // A float holds whole numbers exactly only up to 2^24, about the key of v = 0, so the sort
        // uses the integer keys and not this copy.
        b.depth_key = float(keys[i]);
        if (keys[i] < K) order.push_back(uint32_t(i));
    }
    const int n = int(order.size());
    scratch.resize(order.size());
    scene_radix_sort(order.data(), scratch.data(), n, keys.data());
    scene_billboard_regroup(order.data(), n, views.data(), camera, z,
                            config().billboard_optimize_lookahead);

    float r[3];
    scene_billboard_right(z, x, r);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Billboards must not write depth, or the transparent parts of one quad could hide what is
    // drawn after it.
    glDepthMask(GL_FALSE);
    uint32_t bound = 0;
    int open = 0;
    for (int k = 0; k < n; ++k) {
        const Billboard &b = bbs.data[order[k]];
        // A texture cannot be bound between glBegin and glEnd, so a change of texture closes the
        // batch. Regrouping the list reduces how often this happens.
        if (b.texture != bound || !open) {
            if (open) glEnd();
            bound = b.texture;
            scene_bind_texture(bound);
            glBegin(GL_QUADS);
            open = 1;
        }
        glColor4ub(b.r, b.g, b.b, b.a);
        // The quad stands upright on b.y and spreads half its width to each side along r. Texture
        // coordinate 1 is at the bottom edge.
        const float hw = b.width_ratio * b.height / 2, hx = r[0] * hw, hz = r[2] * hw;
        glTexCoord2f(0, 1);
        glVertex3f(b.x - hx, b.y, b.z - hz);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + hx, b.y, b.z + hz);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + hx, b.y + b.height, b.z + hz);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - hx, b.y + b.height, b.z - hz);
    }
    if (open) glEnd();
    scene_state().stats.billboards += n;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

// ---- Lens flares -----------------------------------------------------------

float scene_flare_edge_intensity(float sx, float sy, float tx, float ty) {
    // The fade band is 1/32 of the smaller half extent. With tx = 0.8 and ty = 0.64 it is 0.02
    // wide, so a flare at sx = 0.79, sy = 0 is 0.01 inside the edge and gets 0.5. The weaker of
    // the two axes wins.
    const float k = std::min(tx, ty) / 32;
    auto ramp = [k](float v, float t) {
        const float inside = t - std::fabs(v); // distance from the edge
        if (inside >= k) return 1.0f;
        return std::clamp(inside / k, 0.0f, 1.0f);
    };
    return std::min(ramp(sx, tx), ramp(sy, ty));
}

// Tests every flare against the finished picture before drawing one. In a single loop, the glow of
// an earlier flare could brighten the pixel that a later flare reads.
void scene_draw_lens_flares(const float camera[3], const float orientation[9]) {
    GrowArray<LensFlare> &flares = track_state().lens_flares;
    if (config().lens_flare.index != 1 || flares.count <= 0) return;
    const SceneState &s = scene_state();
    const float tx = s.tx, ty = s.ty;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < flares.count; ++i) {
        LensFlare &f = flares.data[i];
        // Cleared first, so each early continue below leaves the flare undrawn.
        f.intensity = 0;
        float v[3];
        // Kind 0 is a place in the world; other kinds hold a direction, which does not shift as
        // the camera moves.
        for (int j = 0; j < 3; ++j) v[j] = f.kind == 0 ? f.position[j] - camera[j] : f.position[j];
        float e[3];
        for (int j = 0; j < 3; ++j)
            e[j] = v[0] * orientation[j] + v[1] * orientation[3 + j] + v[2] * orientation[6 + j];
        // Only what lies ahead of the camera (a zero vector never).
        if (!(e[2] < 0) || std::fabs(e[0]) > -tx * e[2] || std::fabs(e[1]) > -ty * e[2]) continue;
        f.sx = -e[0] / e[2];
        f.sy = -e[1] / e[2];
        const int px = int(std::clamp((f.sx + tx) / (2 * tx), 0.0f, 1.0f) * s.width);
        const int py = int(std::clamp((f.sy + ty) / (2 * ty), 0.0f, 1.0f) * s.height);
        // A flare on the right or top edge scales to exactly the width or height, one pixel past
        // the last, and is skipped.
        if (px < 0 || py < 0 || px >= s.width || py >= s.height) continue;
        uint8_t rgb[3] = {};
        glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        // Each channel must be at least 224, so a flare shows only where the frame is already
        // nearly white.
        if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) continue;
        float depth = 1;
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        const float F = scene_depth_to_distance(depth);
        // Kind 1 needs the pixel's linear depth fraction to reach 0.4. The others need a surface
        // no nearer than the flare: at depth 1000.2 the limit is 999.95 / 4999.75 = 0.2.
        const int visible = f.kind == 1
                                ? F >= 0.4f
                                : F >= std::clamp((-e[2] - 0.25f) / 4999.75f, 0.0f, 1.0f);
        if (!visible) continue;
        f.intensity = scene_flare_edge_intensity(f.sx, f.sy, tx, ty);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_CULL_FACE);
    for (int i = 0; i < flares.count; ++i) {
        const LensFlare &f = flares.data[i];
        if (f.intensity == 0) continue;
        for (int k = 0; k < std::clamp(f.element_count, 0, kLensFlareElements); ++k) {
            const float a = f.placement[k][0], b = f.placement[k][1], sz = f.size[k];
            // b moves along the line from the screen centre through the flare, and a moves at
            // right angles to it. With a = 0, b = 1 is the flare itself, 0 the centre and -1 its
            // mirror image.
            const float cx = a * f.sy + b * f.sx, cy = -a * f.sx + b * f.sy;
            scene_bind_texture(f.texture[k]);
            glColor4f(f.intensity * f.color[k][0], f.intensity * f.color[k][1],
                      f.intensity * f.color[k][2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            // At depth 1 the projection's half extents are tx and ty, so projection units serve
            // directly as camera-space coordinates. This relies on an identity modelview.
            glVertex3f(cx - sz, cy + sz, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - sz, cy - sz, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + sz, cy - sz, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + sz, cy + sz, -1);
            glEnd();
        }
    }
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}
