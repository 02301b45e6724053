// The gradient tools of the editor: its selected gradient's profile, the
// Placement and Edit drags, the panel actions and the drawing.
#include "editor/gradient.h"

#include "track/terrain.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

// ---- The editor's selected gradient ----------------------------------------------

namespace {

// The result points into the gradient list, which may move when it grows, so it is looked up anew
// in each function and not kept. Callers must handle null, the case of no selected gradient.
Gradient *selected() {
    EditorState &e = editor_state();
    return grow_get(e.gradients, e.selected_gradient);
}

} // namespace

// The value functions from here on forward to their _of forms and read 0 when no gradient is
// selected, so callers need no check of their own.
float gradient_profile_height(float t) {
    const Gradient *g = selected();
    return g ? gradient_profile_height_of(*g, t) : 0.0f;
}

float gradient_linear_value(float x, float z) {
    const Gradient *g = selected();
    return g ? gradient_linear_value_of(*g, x, z) : 0.0f;
}

float gradient_radial_value(float x, float z) {
    const Gradient *g = selected();
    return g ? gradient_radial_value_of(*g, x, z) : 0.0f;
}

float gradient_slope(int i) {
    const Gradient *g = selected();
    return g ? gradient_slope_of(*g, i) : 0.0f;
}

float gradient_segment_height(int i, float f) {
    const Gradient *g = selected();
    return g ? gradient_segment_height_of(*g, i, f) : 0.0f;
}

void gradient_reset_profile() {
    EditorState &e = editor_state();
    // The index refers to the old points and would otherwise select one of the new ones by
    // accident.
    e.selected_point = -1;
    if (Gradient *g = selected()) gradient_reset_profile_of(*g);
}

int gradient_profile_vertices(int i, float *out, int max_vertices) {
    const Gradient *g = selected();
    if (!g || !out || max_vertices <= 0) return 0;
    std::vector<float> v;
    gradient_profile_vertices_of(*g, i, v);
    // Counted in vertices of three floats, so out needs room for 3 * max_vertices. If the segment
    // has more, its far end is dropped: 15 floats are 5 vertices, and a limit of 3 copies the
    // first 9 floats.
    const int n = std::min(max_vertices, static_cast<int>(v.size() / 3));
    std::copy(v.begin(), v.begin() + 3 * n, out);
    return n;
}

float editor_reference_height_at(int level, float x, float z) {
    const EditorState &e = editor_state();
    // A missing terrain or reference is passed on as it is; the called function answers 0 for it.
    return editor_reference_height_of(e.terrain, e.reference, level, x, z);
}

float editor_snap_height(int level, int ix, int iz) {
    const EditorState &e = editor_state();
    return editor_snap_height_of(e.terrain, e.reference, level, ix, iz);
}

void editor_gradient_placement_press() {
    EditorState &e = editor_state();
    float m[2];
    if (!editor_mouse_map(m)) return;
    // The press gets the whole list and pointers to the selection, because it may select a
    // different gradient as well as start a drag.
    gradient_placement_press(e.gradients, &e.selected_gradient, &e.selected_point, &e.drag_state,
                             m[0], m[1], editor_pick_radius());
}

void editor_gradient_placement_drag() {
    EditorState &e = editor_state();
    Gradient *g = selected();
    float m[2];
    if (!g || !editor_mouse_map(m)) return;
    // The drag state set by the press tells which end moves; with 0, after a press that grabbed no
    // end, this changes nothing.
    gradient_placement_drag(*g, e.drag_state, m[0], m[1]);
}

void editor_gradient_placement_release() {
    EditorState &e = editor_state();
    Gradient *g = selected();
    if (!g) return;
    // The same condition under which the release below rebuilds the points, so the selected index
    // must not outlive them. A shaped profile keeps both its points and its selection.
    if (e.drag_state != 0 && gradient_is_flat(*g)) e.selected_point = -1;
    gradient_placement_release(*g, e.drag_state);
}

void editor_gradient_edit_press() {
    EditorState &e = editor_state();
    Gradient *g = selected();
    float m[2];
    // Cleared before the early return, so a press off the map cannot carry on with the previous
    // drag.
    e.drag_state = 0;
    if (!g || !editor_mouse_map(m)) return;
    const int type =
        gradient_edit_press(*g, &e.selected_point, &e.drag_state, m[0], m[1], editor_pick_radius());
    MenuChoice &choice = editor_panel().segment_type;
    // The panel follows the picked point's segment. When nothing was picked the type is -1 and the
    // current choice stays.
    if (type >= 0 && type < choice.count) choice.index = type;
}

void editor_gradient_edit_drag() {
    EditorState &e = editor_state();
    Gradient *g = selected();
    float m[2];
    if (!g || !editor_mouse_map(m)) return;
    // The point and drag state go in by address because dragging a point past its neighbour
    // removes it and resets both.
    gradient_edit_drag(*g, &e.selected_point, &e.drag_state, m[0], m[1],
                       static_cast<float>(editor_panel().granularity.value));
}

void editor_new_gradient() {
    EditorState &e = editor_state();
    if (!e.terrain) return;
    const float E = e.terrain->extent;
    // Value initialisation leaves the point and type lists empty, which the inserts of the later
    // reset build on.
    Gradient g{};
    // The line starts at half the extent in x and z and runs a sixteenth of it along +x: an extent
    // of 1024 gives (512, 512) to (576, 512), 64 long.
    g.p0[0] = E * 0.5f;
    g.p0[1] = E * 0.5f;
    g.p1[0] = E * 0.5625f;
    g.p1[1] = E * 0.5f;
    if (!grow_append(e.gradients, g)) {
        editor_set_status("Out of memory!");
        return;
    }
    // Selected before the reset, since gradient_reset_profile works on the selected gradient. That
    // call also drops the point selection left from the previous one.
    e.selected_gradient = e.gradients.count - 1;
    gradient_reset_profile();
}

void editor_gradient_set_from_terrain() {
    EditorState &e = editor_state();
    Gradient *g = selected();
    if (!g) return;
    gradient_set_from_terrain_of(*g, e.terrain, e.reference);
    // The refit replaces and thins out the points, so the old index no longer names the same one.
    e.selected_point = -1;
}

void editor_gradient_segment_type_changed() {
    EditorState &e = editor_state();
    Gradient *g = selected();
    if (!g || !g->types.data || e.selected_point < 0 || e.selected_point >= g->types.count) return;
    // This changes the segment that starts at the selected point, and can also bend neighbouring
    // curves, whose end slopes depend on the types beside them. On the last point it has no effect
    // on the shape, as no segment starts there.
    g->types.data[e.selected_point] = static_cast<uint8_t>(editor_panel().segment_type.index);
}

float editor_gradient_length() {
    const Gradient *g = selected();
    return g ? gradient_length(*g) : 0.0f;
}

float editor_gradient_selected_slope() {
    const EditorState &e = editor_state();
    const Gradient *g = selected();
    // The index is checked against the current count, since the selection is stored apart from the
    // points.
    if (!g || e.selected_point < 0 || e.selected_point >= g->points.count) return 0.0f;
    return gradient_point_shown_slope(*g, e.selected_point);
}

// ---- Drawing -------------------------------------------------------------------------

namespace {

// Curve segments are drawn through samples this far apart in t, at most
// this many per segment.
constexpr float kProfileSampleStep = 0.25f;
constexpr int kProfileMaxSamples = 65536;

// Rings of an end point: black outside, `inner` inside.
void end_rings(float x, float z, float r, float inner) {
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    editor_draw_ring(x, z, r, r * 0.5f);
    glColor4f(inner, inner, inner, 1.0f);
    editor_draw_ring(x, z, r * 0.5f, r * 0.5f);
}

} // namespace

void editor_draw_gradients() {
    const EditorState &e = editor_state();
    const float r = editor_pick_radius();
    for (int i = 0; i < e.gradients.count; ++i) {
        const Gradient &g = e.gradients.data[i];
        // Set again for each gradient because end_rings leaves another colour behind.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_LINES);
        glVertex3f(g.p0[0], 0.0f, g.p0[1]);
        glVertex3f(g.p1[0], 0.0f, g.p1[1]);
        // The cross at the start, 4 r wide.
        glVertex3f(g.p0[0] - 2.0f * r, 0.0f, g.p0[1]);
        glVertex3f(g.p0[0] + 2.0f * r, 0.0f, g.p0[1]);
        glVertex3f(g.p0[0], 0.0f, g.p0[1] - 2.0f * r);
        glVertex3f(g.p0[0], 0.0f, g.p0[1] + 2.0f * r);
        glEnd();
        end_rings(g.p0[0], g.p0[1], r, 1.0f);
        end_rings(g.p1[0], g.p1[1], r, 1.0f);
        if (i != e.selected_gradient) continue;
        // The circle shows the reach of the radial form around p0: normally the full length, but
        // in Edit the distance of the selected point, so one sees where on the ground its height
        // applies. A point at distance 0 gets no circle.
        float radius = gradient_length(g);
        if (e.mode == kToolGradientEdit && e.selected_point >= 0 &&
            e.selected_point < g.points.count)
            radius = g.points.data[e.selected_point].t;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        if (radius > 0.0f) editor_draw_circle(g.p0[0], g.p0[1], radius);
    }
}

void editor_draw_profile_graph() {
    const EditorState &e = editor_state();
    const Gradient *g = grow_get(e.gradients, e.selected_gradient);
    if (!g || !g->points.data || g->points.count == 0) return;
    const int N = g->points.count;
    const float x0 = g->p0[0], z0 = g->p0[1];
    const float ta = g->points.data[0].t, tb = g->points.data[N - 1].t;
    // The graph: t along +x from p0, height upward on the screen (-z).
    auto vertex = [&](float t, float h) { glVertex3f(x0 + t, 0.0f, z0 - h); };
    // The backdrop and its grid are translucent and need blending, which is switched off again at
    // the end.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 1.0f, 1.0f, 0.35f);
    glBegin(GL_QUADS);
    vertex(ta, 0.0f);
    vertex(tb, 0.0f);
    vertex(tb, 100.0f);
    vertex(ta, 100.0f);
    glEnd();
    glBegin(GL_LINES);
    // 41 lines, 2.5 apart, cover heights 0 to 100; those at multiples of 10 are darker.
    for (int k = 0; k <= 40; ++k) {
        const float h = 2.5f * static_cast<float>(k);
        const bool major = k % 4 == 0;
        glColor4f(0.0f, 0.0f, 0.0f, major ? 0.3f : 0.1f);
        vertex(ta, h);
        vertex(tb, h);
    }
    glEnd();
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // The outline starts on the base below the first point, follows the profile and comes down at
    // the last; the loop then closes it along the base.
    glBegin(GL_LINE_LOOP);
    vertex(ta, 0.0f);
    for (int i = 0; i < N; ++i) {
        const GradientPoint &p = g->points.data[i];
        vertex(p.t, p.h);
        // A line segment needs no vertices in between, since the loop joins its two points
        // directly.
        if (i + 1 >= N || g->types.data == nullptr || i >= g->types.count ||
            g->types.data[i] != kSegmentCurve)
            continue;
        const float t1 = g->points.data[i + 1].t;
        if (!(t1 > p.t)) continue;
        const float length = t1 - p.t;
        // The limit is applied as a float, before the conversion, so a very long segment cannot
        // exceed the range of int. Past 65536 samples, a length of 16384, the rest is drawn as one
        // straight piece.
        const int samples = static_cast<int>(
            std::min(static_cast<float>(kProfileMaxSamples), length / kProfileSampleStep));
        // Starts at 1 and stops short of the end because the points themselves are already
        // vertices. A length of 1.1 gives 4 samples and adds vertices at 0.25, 0.5 and 0.75.
        for (int k = 1; k < samples; ++k) {
            const float f = static_cast<float>(k) * kProfileSampleStep / length;
            vertex(p.t + f * length, gradient_segment_height_of(*g, i, f));
        }
    }
    vertex(tb, 0.0f);
    glEnd();
    const float r = editor_pick_radius();
    // Drawn after the outline so that the rings lie on top of it, at the positions and with the
    // radius that gradient_edit_press tests.
    for (int i = 0; i < N; ++i) {
        const GradientPoint &p = g->points.data[i];
        // The selected point white within black, the others black within grey.
        const float outer = i == e.selected_point ? 0.0f : 0.5f;
        const float inner = i == e.selected_point ? 1.0f : 0.0f;
        glColor4f(outer, outer, outer, 1.0f);
        editor_draw_ring(x0 + p.t, z0 - p.h, r, r * 0.5f);
        glColor4f(inner, inner, inner, 1.0f);
        editor_draw_ring(x0 + p.t, z0 - p.h, r * 0.5f, r * 0.5f);
    }
    glDisable(GL_BLEND);
}
