// Object editing in the map view: timing gates, billboards, statues and
// ground decals. Each tool picks an object (or its handle) on the left press
// and drags it on every held tick; a press on empty ground copies the
// selected object there, and holding on lays a trail of copies (billboards)
// or a chain (decals). Edits go straight into the track's own lists, which
// Save writes.
#include "editor/editor.h"

#include "bike/shape.h"
#include "core/font.h"
#include "core/texture.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.14159265358979f;
// A copy is never laid closer than this to the last one, so an object of
// size 0 cannot fill the list with one copy per tick.
constexpr float kMinSpacing = 0.25f;

struct MapPoint {
    float x, z;
};

float dist2(float ax, float az, float bx, float bz) {
    const float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

// Strictly closer than r, as the pick rule says.
bool within(float px, float pz, MapPoint m, float r) {
    return dist2(px, pz, m.x, m.z) < r * r;
}

// A selection index once element `removed` has left its list: later ones
// move down, the removed one is no longer selected.
int index_after_removal(int selected, int removed) {
    if (selected == removed) return -1;
    return selected > removed ? selected - 1 : selected;
}

// An angle in [-pi, pi] from the editor's own 15-bit generator.
float random_angle() {
    return static_cast<float>(editor_rand()) / 32767.0f * 2 * kPi - kPi;
}

// The mouse's map position; false while it is off the map.
bool mouse_map(MapPoint *m) {
    float p[2];
    if (!editor_mouse_map(p)) return false;
    *m = {p[0], p[1]};
    return true;
}

// ---- Gates ----------------------------------------------------------------

// The handle at the end of the gate's reach; a gate without a direction has
// its handle at the centre.
MapPoint gate_handle(const TimingGate &g) {
    const float len = std::sqrt(g.dx * g.dx + g.dz * g.dz);
    if (!(len > 0)) return {g.x, g.z};
    return {g.x + g.size * g.dx / len, g.z + g.size * g.dz / len};
}

// ---- Billboards -------------------------------------------------------------

// A copy of billboard `from` standing at m: its index, -1 when the list is
// full.
int billboard_copy_at(int from, MapPoint m) {
    TrackState &s = track_state();
    const Billboard b = s.billboards.data[from]; // the list may move
    const int before = s.billboards.count;
    billboard_add(m.x, b.y_offset, m.z, b.height, b.width_ratio, tex_name(b.texture));
    if (s.billboards.count != before + 1) return -1;
    Billboard &n = s.billboards.data[before];
    n.r = b.r;
    n.g = b.g;
    n.b = b.b;
    return before;
}

// The first billboard under m, searching the whole list cyclically from the
// one after `after`; -1 when none.
int billboard_under(MapPoint m, float r, int after) {
    const GrowArray<Billboard> &list = track_state().billboards;
    const int n = list.count;
    if (n <= 0) return -1;
    const int start = after >= 0 && after < n ? after + 1 : 0;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (within(list.data[i].x, list.data[i].z, m, r)) return i;
    }
    return -1;
}

float billboard_spacing(const Billboard &b, float spacing) {
    return std::max(kMinSpacing, spacing * b.width_ratio * b.height);
}

// ---- Statues ----------------------------------------------------------------

// Statues and decals: the first whose centre is under m (drag state 1),
// else the first whose rotation handle, a handle length behind its heading,
// is (drag state 2); -1 and drag state 0 when none is.
template <typename T> int pick_centre_or_handle(const GrowArray<T> &list, MapPoint m, int *drag) {
    const float r = editor_pick_radius(), h = editor_handle_length();
    *drag = 0;
    for (int i = 0; i < list.count; ++i) {
        if (!within(list.data[i].x, list.data[i].z, m, r)) continue;
        *drag = 1;
        return i;
    }
    for (int i = 0; i < list.count; ++i) {
        const T &o = list.data[i];
        if (!within(o.x - h * std::sin(o.angle), o.z - h * std::cos(o.angle), m, r)) continue;
        *drag = 2;
        return i;
    }
    return -1;
}

// ---- Decals -----------------------------------------------------------------

float decal_step(const Decal &d, float spacing) {
    return std::max(kMinSpacing, spacing * d.size);
}

// The point half a step behind the decal, where a Flow2 chain goes on.
MapPoint decal_end(const Decal &d, float spacing) {
    const float half = d.size * spacing / 2;
    return {d.x - d.sin_angle * half, d.z - d.cos_angle * half};
}

void decal_set_angle(Decal &d, float a) {
    d.angle = a;
    d.sin_angle = std::sin(a);
    d.cos_angle = std::cos(a);
}

} // namespace

// ---- Timing gates -------------------------------------------------------------

void editor_gate_press() {
    EditorState &e = editor_state();
    MapPoint m;
    if (!mouse_map(&m)) return;
    const float r = editor_pick_radius();
    const TimingGates &g = track_gates();
    e.drag_state = 0;
    e.selected_gate = -1;
    for (int i = 0; i < g.gate_count; ++i) {
        const TimingGate &t = g.timing_gates[i];
        const MapPoint h = gate_handle(t);
        if (within(t.x, t.z, m, r)) {
            e.drag_state = 1;
        } else if (within(h.x, h.z, m, r)) {
            e.drag_state = 2;
        } else {
            continue;
        }
        e.selected_gate = i;
        return;
    }
}

void editor_gate_drag() {
    EditorState &e = editor_state();
    TimingGates &g = track_gates();
    if (!e.terrain || e.terrain->locked) return;
    if (e.selected_gate < 0 || e.selected_gate >= g.gate_count) return;
    TimingGate &t = g.timing_gates[e.selected_gate];
    MapPoint m;
    if (!mouse_map(&m)) return;
    if (e.drag_state == 1) {
        t.x = m.x;
        t.y = 0;
        t.z = m.z;
    } else if (e.drag_state == 2) {
        const float vx = m.x - t.x, vz = m.z - t.z;
        // On the centre the gate would lose its direction and reach and could
        // never be crossed again: it keeps them until the handle leaves it.
        const float r = editor_pick_radius();
        if (vx * vx + vz * vz < r * r) return;
        t.dx = vx;
        t.dy = 0;
        t.dz = vz;
        t.size = std::sqrt(vx * vx + vz * vz);
    } else {
        return;
    }
    e.terrain->modified = 1;
}

// ---- Billboards -------------------------------------------------------------

void editor_billboard_press() {
    EditorState &e = editor_state();
    TrackState &s = track_state();
    if (s.billboards.count <= 0) return;
    MapPoint m;
    if (!mouse_map(&m)) return;
    const int hit = billboard_under(m, editor_pick_radius(), e.selected_billboard);
    if (hit >= 0) {
        e.selected_billboard = hit;
        e.last_sprayed_billboard = -1;
        editor_panel().billboard_height.value = s.billboards.data[hit].y_offset;
        return;
    }
    if (!grow_get(s.billboards, e.selected_billboard)) return;
    const int copy = billboard_copy_at(e.selected_billboard, m);
    if (copy >= 0) e.last_sprayed_billboard = copy;
}

void editor_billboard_spray() {
    EditorState &e = editor_state();
    TrackState &s = track_state();
    if (!grow_get(s.billboards, e.selected_billboard)) return;
    const Billboard *last = grow_get(s.billboards, e.last_sprayed_billboard);
    if (!last) return;
    MapPoint m;
    if (!mouse_map(&m)) return;
    const float d =
        billboard_spacing(*last, static_cast<float>(editor_panel().billboard_spacing.value));
    if (dist2(last->x, last->z, m.x, m.z) < d * d) return;
    for (int i = 0; i < s.billboards.count; ++i)
        if (within(s.billboards.data[i].x, s.billboards.data[i].z, m, d)) return;
    const int copy = billboard_copy_at(e.selected_billboard, m);
    if (copy >= 0) e.last_sprayed_billboard = copy;
}

void editor_billboard_height_changed() {
    EditorState &e = editor_state();
    Billboard *b = grow_get(track_state().billboards, e.selected_billboard);
    if (!b) return;
    const float h = static_cast<float>(editor_panel().billboard_height.value);
    b->y_offset = h;
    b->y = editor_terrain_height(b->x, b->z) + h;
}

void editor_billboard_delete() {
    EditorState &e = editor_state();
    TrackState &s = track_state();
    MapPoint m;
    if (!mouse_map(&m)) return;
    const int i = billboard_under(m, editor_pick_radius(), e.selected_billboard);
    // Flaggers' and particles' billboards belong to the race, not the track.
    if (i < 0 || i < s.first_user_billboard) return;
    grow_remove(s.billboards, i);
    // Two order entries a billboard; the renderer refills them every frame.
    s.billboard_order.count = std::max(0, s.billboard_order.count - 2);
    e.selected_billboard = index_after_removal(e.selected_billboard, i);
    e.last_sprayed_billboard = index_after_removal(e.last_sprayed_billboard, i);
}

// ---- Statues ----------------------------------------------------------------

void editor_statue_press() {
    EditorState &e = editor_state();
    MapPoint m;
    if (!mouse_map(&m)) return;
    const GrowArray<Statue> &list = track_state().statues;
    e.selected_statue = pick_centre_or_handle(list, m, &e.drag_state);
}

void editor_statue_drag() {
    EditorState &e = editor_state();
    if (!e.terrain || e.terrain->locked) return;
    Statue *st = grow_get(track_state().statues, e.selected_statue);
    if (!st) return;
    MapPoint m;
    if (!mouse_map(&m)) return;
    if (e.drag_state == 1) {
        st->x = m.x;
        st->z = m.z;
        statue_place_on_ground(st);
        objgrid_rebuild();
    } else if (e.drag_state == 2) {
        // A camera-facing statue has no heading to turn.
        if (st->angle < 3.25f) {
            float a = std::atan2(-(m.x - st->x), -(m.z - st->z));
            // An upright statue (angle at or below -2 pi) stays upright.
            if (st->angle <= -2 * kPi) a -= 4 * kPi;
            st->angle = a;
            statue_place_on_ground(st);
        }
    } else {
        return;
    }
    e.terrain->modified = 1;
}

void editor_statue_copy() {
    EditorState &e = editor_state();
    if (!e.terrain || e.terrain->locked) return;
    TrackState &s = track_state();
    const Statue *from = grow_get(s.statues, e.selected_statue);
    if (!from) return;
    const Statue st = *from; // the list may move
    MapPoint m;
    if (!mouse_map(&m)) return;
    statue_add(m.x, st.y_offset, m.z, st.angle, st.model_name, tex_name(st.texture),
               st.shape ? shape_get_name(st.shape) : nullptr);
    objgrid_rebuild();
    e.terrain->modified = 1;
}

void editor_statue_delete() {
    EditorState &e = editor_state();
    if (!e.terrain || e.terrain->locked) return;
    TrackState &s = track_state();
    MapPoint m;
    if (!mouse_map(&m)) return;
    const float r = editor_pick_radius();
    // The start gates' statues come before the track's own and always stay.
    for (int i = std::max(0, s.first_user_statue); i < s.statues.count; ++i) {
        if (!within(s.statues.data[i].x, s.statues.data[i].z, m, r)) continue;
        shape_instance_free(s.statues.data[i].shape);
        grow_remove(s.statues, i);
        e.selected_statue = index_after_removal(e.selected_statue, i);
        objgrid_rebuild();
        e.terrain->modified = 1;
        return;
    }
}

// ---- Decals -----------------------------------------------------------------

void editor_decal_press() {
    EditorState &e = editor_state();
    if (!e.terrain || !e.terrain->decals.data) return;
    MapPoint m;
    if (!mouse_map(&m)) return;
    const int hit = pick_centre_or_handle(e.terrain->decals, m, &e.drag_state);
    if (hit >= 0)
        e.selected_decal = hit;
    else
        editor_decal_add(0);
}

void editor_decal_drag() {
    EditorState &e = editor_state();
    Terrain *t = e.terrain;
    if (!t || !t->decals.data) return;
    Decal *d = grow_get(t->decals, e.selected_decal);
    if (!d) return;
    MapPoint m;
    if (!mouse_map(&m)) return;
    if (e.drag_state == 1) {
        if (std::fabs(d->x - m.x) < 0.001f && std::fabs(d->z - m.z) < 0.001f) return;
        decal_grid_remove(t, e.selected_decal);
        d->x = m.x;
        d->z = m.z;
        decal_grid_insert(t, e.selected_decal);
    } else if (e.drag_state == 2) {
        const float a = std::atan2(d->x - m.x, d->z - m.z);
        if (std::fabs(a - d->angle) < 0.001f) return;
        decal_grid_remove(t, e.selected_decal);
        decal_set_angle(*d, a);
        decal_grid_insert(t, e.selected_decal);
    } else {
        const float spacing = static_cast<float>(editor_panel().decal_spacing.value);
        float d2 = dist2(d->x, d->z, m.x, m.z);
        if (editor_panel().orientation.index == kOrientFlow2) {
            const MapPoint end = decal_end(*d, spacing);
            d2 = std::min(d2, dist2(end.x, end.z, m.x, m.z));
        }
        const float step = decal_step(*d, spacing);
        if (d2 > step * step) editor_decal_add(0);
    }
}

void editor_decal_add(int mode) {
    EditorState &e = editor_state();
    Terrain *t = e.terrain;
    if (!t || !t->decals.data) return;
    const Decal *from = grow_get(t->decals, e.selected_decal);
    if (!from) return;
    const Decal s = *from; // the list may move
    MapPoint m;
    if (!mouse_map(&m)) return;
    const float spacing = static_cast<float>(editor_panel().decal_spacing.value);
    Decal d = s;
    if (mode == 1) {
        // One step from the selected decal towards the mouse; with the mouse
        // on its centre, on along the way it faces from.
        float ux = m.x - s.x, uz = m.z - s.z;
        const float len = std::sqrt(ux * ux + uz * uz);
        if (len > 0) {
            ux /= len;
            uz /= len;
        } else {
            ux = -s.sin_angle;
            uz = -s.cos_angle;
        }
        const float step = decal_step(s, spacing);
        d.x = s.x + ux * step;
        d.z = s.z + uz * step;
    } else {
        d.x = m.x;
        d.z = m.z;
    }
    float a = s.angle;
    switch (editor_panel().orientation.index) {
    case kOrientCopy:
        break;
    case kOrientRandom:
        a = random_angle();
        break;
    case kOrientFlow:
        a = std::atan2(-(m.x - s.x), -(m.z - s.z));
        break;
    case kOrientFlow2: {
        const MapPoint b = decal_end(s, spacing);
        a = std::atan2(-(m.x - b.x), -(m.z - b.z));
        const float half = s.size * spacing / 2;
        const float gx = std::sin(a) * half, gz = std::cos(a) * half;
        if (mode == 1) {
            d.x = b.x - gx;
            d.z = b.z - gz;
        } else {
            d.x = m.x + gx;
            d.z = m.z + gz;
        }
        break;
    }
    case kOrientUphill: {
        float n[3];
        terrain_normal_at(t, d.x, d.z, n);
        if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] >= 1.0f / 1024)
            // Flat ground has a horizontal part of (+-0, +-0), which atan2
            // would turn into +-pi by the signs of the zeros: it faces 0.
            a = n[0] == 0 && n[2] == 0 ? 0.0f : std::atan2(n[0], n[2]);
        else
            a = random_angle();
        break;
    }
    default:
        break;
    }
    decal_set_angle(d, a);
    if (!grow_append(t->decals, d)) return;
    e.selected_decal = t->decals.count - 1;
    decal_grid_insert(t, e.selected_decal);
}

void editor_decal_delete(float radius) {
    EditorState &e = editor_state();
    Terrain *t = e.terrain;
    if (!t || !t->decals.data) return;
    MapPoint m;
    if (!mouse_map(&m)) return;
    if (radius == 0) radius = editor_pick_radius();
    for (int i = 0; i < t->decals.count;) {
        if (!within(t->decals.data[i].x, t->decals.data[i].z, m, radius)) {
            ++i;
            continue;
        }
        decal_grid_remove(t, i);
        grow_remove(t->decals, i);
        e.selected_decal = index_after_removal(e.selected_decal, i);
    }
    decal_grid_rebuild(t);
}

// ---- Signs in the map view ------------------------------------------------------
// Drawn over the map with the depth test off, in the x/z plane at height 0.

void editor_draw_gates() {
    const TimingGates &g = track_gates();
    const int selected = editor_state().selected_gate;
    const float r = editor_pick_radius();
    for (int i = 0; i < g.gate_count; ++i) {
        const TimingGate &t = g.timing_gates[i];
        if (i == selected)
            glColor4f(1, 1, 1, 1);
        else
            glColor4f(0.2f, 0.4f, 1, 1);
        // The half circle on the side the gate faces, which a rider crosses.
        const float a = std::atan2(t.dx, t.dz);
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k <= 32; ++k) {
            const float b = a - kPi / 2 + k * (kPi / 32);
            glVertex3f(t.x + t.size * std::sin(b), 0, t.z + t.size * std::cos(b));
        }
        glEnd();
        const MapPoint h = gate_handle(t);
        editor_draw_ring(t.x, t.z, r, r / 4);
        editor_draw_ring(h.x, h.z, r, r / 4);
        char label[16];
        std::snprintf(label, sizeof label, "%d", i);
        glPushMatrix();
        glTranslatef(t.x, 0, t.z);
        glRotatef(-90, 1, 0, 0); // the text's up is the map's up (-z)
        glScalef(25, 25, 25);
        text_draw_white(label);
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
    }
}

void editor_draw_billboards() {
    const TrackState &s = track_state();
    const int selected = editor_state().selected_billboard;
    const float r = editor_pick_radius();
    for (int i = std::max(0, s.first_user_billboard); i < s.billboards.count; ++i) {
        const Billboard &b = s.billboards.data[i];
        if (i == selected)
            glColor4f(1, 0.3f, 0.3f, 1);
        else
            glColor4f(1, 0.85f, 0.2f, 1);
        editor_draw_circle(b.x, b.z, b.height * b.width_ratio / 2);
        editor_draw_ring(b.x, b.z, r, r / 4);
        editor_draw_ring(b.x, b.z, r / 2, r / 4);
    }
}

void editor_draw_statue_signs() {
    const GrowArray<Statue> &list = track_state().statues;
    const int selected = editor_state().selected_statue;
    for (int i = 0; i < list.count; ++i)
        editor_draw_object_sign(list.data[i].x, list.data[i].z, list.data[i].angle, i == selected);
}

void editor_draw_decal_signs() {
    EditorState &e = editor_state();
    if (!e.terrain) return;
    MapPoint m;
    if (!mouse_map(&m)) return;
    const GrowArray<uint32_t> *near =
        decal_grid_query(e.terrain, m.x - 100, m.z - 100, m.x + 100, m.z + 100);
    if (!near) return;
    for (int k = 0; k < near->count; ++k) {
        const Decal *d = grow_get(e.terrain->decals, static_cast<int>(near->data[k]));
        if (d)
            editor_draw_object_sign(d->x, d->z, d->angle, int(near->data[k]) == e.selected_decal);
    }
}
