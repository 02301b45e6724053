// The terrain brushes and Snap. Every pass measures from the reference
// surface, the heights of the last commit, so holding a brush still does not
// keep digging and a stroke never undoes itself.
#include "editor/brush.h"

#include "editor/gradient.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Grid index of a coordinate in feet, rounded by fn, clamped in float
// before the conversion.
template <typename Round> int grid_index(float v, float s, int last, Round fn) {
    float g = fn(v / s);
    if (!(g >= 0.0f)) g = 0.0f; // also NaN
    if (g > static_cast<float>(last)) g = static_cast<float>(last);
    return static_cast<int>(g);
}

inline void write_height(Terrain *t, size_t i, float v) {
    if (t->locked) return;
    t->modified = 1;
    t->max_height = std::max(t->max_height, v);
    t->min_height = std::min(t->min_height, v);
    t->heights[i] = v;
}

// Smooth's disc: half widths per row offset and the number of samples.
struct SmoothDisc {
    int rr = 1;
    std::vector<int> half;   // row half widths, index j + rr - 1
    std::vector<int> height; // column half heights, index i + rr; -1 for none
    double samples = 1.0;
};

SmoothDisc smooth_disc(float strength) {
    SmoothDisc d;
    float r = std::nearbyint(strength);
    if (!(r >= 1.0f)) r = 1.0f;
    if (r > static_cast<float>(kSmoothMaxRadius)) r = static_cast<float>(kSmoothMaxRadius);
    d.rr = static_cast<int>(r);
    d.half.resize(2 * d.rr - 1);
    int64_t count = 0;
    for (int j = -(d.rr - 1); j <= d.rr - 1; ++j) {
        const int w =
            static_cast<int>(std::lround(std::sqrt(static_cast<double>(d.rr) * d.rr - j * j)));
        d.half[j + d.rr - 1] = w;
        count += 2 * w + 1;
    }
    d.samples = static_cast<double>(std::max<int64_t>(count, 1));
    // The half widths shrink away from the middle row, so each column of the
    // disc is one run of rows too.
    d.height.assign(2 * d.rr + 1, -1);
    for (int i = -d.rr; i <= d.rr; ++i)
        for (int j = 0; j <= d.rr - 1 && d.half[j + d.rr - 1] >= std::abs(i); ++j)
            d.height[i + d.rr] = j;
    return d;
}

// The disc sum around (ix, iz), from scratch.
double disc_sum(const float *ref, int P, const SmoothDisc &d, int ix, int iz) {
    double sum = 0.0;
    for (int j = -(d.rr - 1); j <= d.rr - 1; ++j) {
        const int w = d.half[j + d.rr - 1];
        const int row = std::clamp(iz + j, 0, P - 1);
        const float *r = ref + static_cast<size_t>(row) * P;
        for (int x = ix - w; x <= ix + w; ++x)
            sum += r[std::clamp(x, 0, P - 1)];
    }
    return sum;
}

// The disc sum carried one vertex to the right: the left column of each
// row leaves, the next right one enters.
double disc_step_right(double sum, const float *ref, int P, const SmoothDisc &d, int ix, int iz) {
    for (int j = -(d.rr - 1); j <= d.rr - 1; ++j) {
        const int w = d.half[j + d.rr - 1];
        const int row = std::clamp(iz + j, 0, P - 1);
        const float *r = ref + static_cast<size_t>(row) * P;
        sum += static_cast<double>(r[std::clamp(ix + 1 + w, 0, P - 1)]) -
               r[std::clamp(ix - w, 0, P - 1)];
    }
    return sum;
}

// The disc sum carried one vertex down: the top row of each column leaves,
// the next one below enters.
double disc_step_down(double sum, const float *ref, int P, const SmoothDisc &d, int ix, int iz) {
    for (int i = -d.rr; i <= d.rr; ++i) {
        const int h = d.height[i + d.rr];
        if (h < 0) continue;
        const int col = std::clamp(ix + i, 0, P - 1);
        sum += static_cast<double>(
                   ref[col + static_cast<size_t>(std::clamp(iz + 1 + h, 0, P - 1)) * P]) -
               ref[col + static_cast<size_t>(std::clamp(iz - h, 0, P - 1)) * P];
    }
    return sum;
}

// The reference surface at grid point (gx, gz) in the terrain's own
// triangulation: editor_reference_height_of at level n, without its
// conversions from feet, for the many samples of Smudge.
inline float fine_height(const float *ref, int P, float gx, float gz) {
    const float lim = static_cast<float>(P);
    if (!(gx >= -1.0f)) gx = -1.0f; // also NaN
    if (!(gz >= -1.0f)) gz = -1.0f;
    gx = std::min(gx, lim);
    gz = std::min(gz, lim);
    int x0 = static_cast<int>(gx), z0 = static_cast<int>(gz);
    x0 -= static_cast<float>(x0) > gx;
    z0 -= static_cast<float>(z0) > gz;
    const float fx = gx - static_cast<float>(x0);
    float l = gz - static_cast<float>(z0);
    int a, b;
    float w;
    if ((x0 & 1) == (z0 & 1)) {
        a = x0 + 1;
        b = x0;
        w = 1.0f - fx;
    } else {
        a = x0;
        b = x0 + 1;
        w = fx;
    }
    int c = z0, e = z0 + 1;
    if (w + l > 1.0f) {
        w = 1.0f - w;
        l = 1.0f - l;
        std::swap(a, b);
        std::swap(c, e);
    }
    auto at = [&](int x, int z) {
        return ref[std::clamp(x, 0, P - 1) + static_cast<size_t>(std::clamp(z, 0, P - 1)) * P];
    };
    const float rac = at(a, c);
    return rac + w * (at(b, c) - rac) + l * (at(a, e) - rac);
}

} // namespace

bool editor_brush_box(const Terrain *t, float mx, float mz, float r, int last, EditorBox *box) {
    *box = EditorBox{0, 0, -1, -1};
    if (!t || t->P < 2 || !std::isfinite(mx) || !std::isfinite(mz) || !std::isfinite(r))
        return false;
    const float s = t->spacing;
    auto fl = [](float v) { return std::floor(v); };
    auto ce = [](float v) { return std::ceil(v); };
    box->x0 = grid_index(mx - r, s, last, fl);
    box->x1 = grid_index(mx + r, s, last, ce);
    box->z0 = grid_index(mz - r, s, last, fl);
    box->z1 = grid_index(mz + r, s, last, ce);
    return true;
}

bool editor_brush_apply(const BrushStroke &b, EditorBox *box) {
    Terrain *t = b.terrain;
    if (!t || !t->heights || !b.reference ||
        !editor_brush_box(t, b.mx, b.mz, b.radius, t->P - 1, box))
        return false;
    const int P = t->P;
    const float s = t->spacing;
    const float R = b.radius, Ri = b.inner, S = b.strength;
    if (!(R > 0.0f)) return true;
    const bool paint = b.tool >= kToolGradientLinearPaint && b.tool <= kToolGradientRadialAdd;
    const float step = std::clamp(S, 0.0f, 1.0f);
    SmoothDisc disc;
    if (b.tool == kToolSmooth) disc = smooth_disc(S);
    // Smudge samples behind the vertex along the drag: ceil(2 S) of them
    // (the panel and ']' keep S within the extent; the bound only keeps a
    // non-finite S from running on).
    int64_t smudge_samples = 0;
    if (b.tool == kToolSmudge && S > 0.0f)
        smudge_samples = static_cast<int64_t>(std::min(std::ceil(2.0 * S), 16777216.0));
    // Smooth's running sums: the disc's sum at the box's first column is
    // carried down from row to row, and along each row to the right.
    double column_sum = 0.0;
    for (int iz = box->z0; iz <= box->z1; ++iz) {
        const float dz = static_cast<float>(iz) * s - b.mz;
        double sum = 0.0;
        int sum_ix = box->x0;
        if (b.tool == kToolSmooth) {
            column_sum = iz == box->z0
                             ? disc_sum(b.reference, P, disc, box->x0, iz)
                             : disc_step_down(column_sum, b.reference, P, disc, box->x0, iz - 1);
            sum = column_sum;
        }
        for (int ix = box->x0; ix <= box->x1; ++ix) {
            const float dx = static_cast<float>(ix) * s - b.mx;
            const float D = std::sqrt(dx * dx + dz * dz);
            if (!(D < R)) continue;
            float w = 1.0f;
            if (!(D < Ri)) {
                const float f = (D - Ri) / (R - Ri);
                w = 2.0f * f * f * f - 3.0f * f * f + 1.0f;
            }
            const size_t i = static_cast<size_t>(ix) + static_cast<size_t>(iz) * P;
            const float ref = b.reference[i], cur = t->heights[i];
            float target;
            switch (b.tool) {
            case kToolRaise:
                target = ref + S;
                break;
            case kToolLower:
                target = ref - S;
                break;
            case kToolSmooth:
                for (; sum_ix < ix; ++sum_ix)
                    sum = disc_step_right(sum, b.reference, P, disc, sum_ix, iz);
                target = static_cast<float>(sum / disc.samples);
                break;
            case kToolSmudge: {
                if (smudge_samples == 0) continue;
                double acc = 0.0;
                for (int64_t k = 0; k < smudge_samples; ++k) {
                    const float o = static_cast<float>(k) * 0.5f; // grid cells
                    acc += fine_height(b.reference, P, static_cast<float>(ix) + o * b.smudge_dx,
                                       static_cast<float>(iz) + o * b.smudge_dz);
                }
                target = static_cast<float>(acc / static_cast<double>(smudge_samples));
                break;
            }
            case kToolGradientLinearPaint:
            case kToolGradientLinearAdd:
            case kToolGradientRadialPaint:
            case kToolGradientRadialAdd: {
                const float px = static_cast<float>(ix) * s, pz = static_cast<float>(iz) * s;
                const bool radial = b.tool >= kToolGradientRadialPaint;
                target = !b.gradient ? 0.0f
                         : radial    ? gradient_radial_value_of(*b.gradient, px, pz)
                                     : gradient_linear_value_of(*b.gradient, px, pz);
                if (b.tool == kToolGradientLinearAdd || b.tool == kToolGradientRadialAdd)
                    target += ref;
                break;
            }
            default:
                return true;
            }
            float v = ref + (target - ref) * w;
            if (!(std::fabs(v - ref) > std::fabs(cur - ref))) continue; // also NaN
            if (paint) {
                const float k = step * (v - ref);
                v = k >= 0.0f ? std::min(v, cur + k) : std::max(v, cur + k);
            }
            if (b.sub_mode == kSubModeRaiseOnly)
                v = std::max(v, ref);
            else if (b.sub_mode == kSubModeLowerOnly)
                v = std::min(v, ref);
            write_height(t, i, v);
        }
    }
    return true;
}

int editor_snap_level(const Terrain *t, float strength) {
    int k = 0;
    while (k <= t->n && !(t->spacing * static_cast<float>(1 << k) >= strength))
        ++k;
    return k;
}

bool editor_snap_block(const Terrain *t, float mx, float mz, int k, EditorBox *box) {
    *box = EditorBox{0, 0, -1, -1};
    if (!t || t->P < 2 || !std::isfinite(mx) || !std::isfinite(mz)) return false;
    const int d = 1 << std::clamp(k, 0, t->n + 1);
    const int last = t->P - 1;
    auto fl = [](float v) { return std::floor(v); };
    box->x0 = std::clamp(grid_index(mx, t->spacing, last, fl) & ~(d - 1), 0, last);
    box->z0 = std::clamp(grid_index(mz, t->spacing, last, fl) & ~(d - 1), 0, last);
    box->x1 = std::min(box->x0 + d, last);
    box->z1 = std::min(box->z0 + d, last);
    return true;
}

void editor_snap_apply(Terrain *t, const float *reference, int k, const EditorBox &block) {
    if (!t || !t->heights || !reference) return;
    for (int iz = block.z0; iz <= block.z1; ++iz)
        for (int ix = block.x0; ix <= block.x1; ++ix)
            write_height(t, static_cast<size_t>(ix) + static_cast<size_t>(iz) * t->P,
                         editor_snap_height_of(t, reference, t->n - k, ix, iz));
}
