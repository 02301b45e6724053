// The terrain brushes, Snap and the tile brush as editor tools: each pass
// takes the mouse, the panel values and the editor's reference surface.
#include "editor/brush.h"

#include "track/terrain.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// ---- The editor's passes -------------------------------------------------------

namespace {

// What every pass of a reshaping tool leaves: the stroke must be committed,
// the box relit, the level of detail recomputed.
void after_pass(EditorState &e, const EditorBox &box) {
    e.reference_dirty = 1;
    editor_set_status("Update needed!");
    terrain_relight_rect(e.terrain, box.x0, box.z0, box.x1, box.z1);
    ++e.terrain->change_count;
}

const Gradient *selected_gradient(const EditorState &e) {
    return grow_get(e.gradients, e.selected_gradient);
}

} // namespace

void editor_brush_pass() {
    EditorState &e = editor_state();
    if (!e.terrain || !e.reference) return;
    float m[2];
    if (!editor_mouse_map(m)) return;
    const EditorPanel &p = editor_panel();
    BrushStroke b{};
    b.terrain = e.terrain;
    b.reference = e.reference;
    b.tool = e.mode;
    b.mx = m[0];
    b.mz = m[1];
    if (e.mode == kToolSmudge) {
        // The anchor trails the mouse by 1 ft; the drag's direction is from
        // the mouse back to it.
        const float ax = e.smudge_anchor[0] - m[0], az = e.smudge_anchor[1] - m[1];
        const float d2 = ax * ax + az * az;
        if (!(d2 >= 1.0f)) return;
        const float len = std::sqrt(d2);
        b.smudge_dx = ax / len;
        b.smudge_dz = az / len;
        e.smudge_anchor[0] = m[0] + b.smudge_dx;
        e.smudge_anchor[1] = m[1] + b.smudge_dz;
    }
    const float u = editor_units_per_pixel();
    b.radius = static_cast<float>(p.radius.value) * u;
    b.inner = static_cast<float>(p.radius.value * p.focus.value) * u;
    b.strength = static_cast<float>(p.strength.value);
    b.sub_mode = p.sub_mode.index;
    b.gradient = selected_gradient(e);
    EditorBox box;
    if (!editor_brush_apply(b, &box)) return;
    after_pass(e, box);
}

void editor_snap_pass() {
    EditorState &e = editor_state();
    if (!e.terrain || !e.reference) return;
    float m[2];
    if (!editor_mouse_map(m)) return;
    const int k = editor_snap_level(e.terrain, static_cast<float>(editor_panel().strength.value));
    EditorBox block;
    if (!editor_snap_block(e.terrain, m[0], m[1], k, &block)) return;
    editor_snap_apply(e.terrain, e.reference, k, block);
    after_pass(e, EditorBox{block.x0 - 1, block.z0 - 1, block.x1 + 1, block.z1 + 1});
}

void editor_draw_snap_outline() {
    const EditorState &e = editor_state();
    float m[2];
    if (!e.terrain || !editor_mouse_map(m)) return;
    const int k = editor_snap_level(e.terrain, static_cast<float>(editor_panel().strength.value));
    EditorBox b;
    if (!editor_snap_block(e.terrain, m[0], m[1], k, &b)) return;
    const float s = e.terrain->spacing;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex3f(b.x0 * s, 0.0f, b.z0 * s);
    glVertex3f(b.x1 * s, 0.0f, b.z0 * s);
    glVertex3f(b.x1 * s, 0.0f, b.z1 * s);
    glVertex3f(b.x0 * s, 0.0f, b.z1 * s);
    glEnd();
}

void editor_tile_pass() {
    EditorState &e = editor_state();
    if (!e.terrain) return;
    float m[2];
    if (!editor_mouse_map(m)) return;
    const EditorPanel &p = editor_panel();
    const double tile = std::clamp(std::floor(p.tile.value + 0.5), 0.0, 255.0);
    EditorBox box;
    editor_tile_apply(e.terrain, &e.random, m[0], m[1],
                      static_cast<float>(p.radius.value) * editor_units_per_pixel(),
                      static_cast<int>(tile), &box);
}
