/*
 * Sorts the track's statues into cells, then uses the cells in each collision step to find what a
 * bike can touch. The grid must be rebuilt after the statues or the terrain change, because cells
 * hold statue indices and their bounds scale with the terrain's extent. A step gathers the cells
 * around the bike into one ascending list without repeats and tests the statues on it. The cells
 * are only read in that step; the merge lists and the way a hit is recorded depend on whether the
 * thread has a contact sink.
 */
#include "track/object_grid.h"

#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/contact.h"
#include "bike/laps.h"
#include "bike/shape.h"
#include "bike/step.h"
#include "track/terrain.h"
#include "track/track.h"
#include "game/race.h"

#include <cmath>

namespace {

ObjectGrid g_grid{};

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Ascending merge of two ascending lists into out; an index in both is
// written once. out keeps its storage.
void merge(const GrowArray<uint32_t> &a, const GrowArray<uint32_t> &b, GrowArray<uint32_t> &out) {
    // Empties out before reading, so out must be neither a nor b. For example {1, 4} and {2, 4}
    // give {1, 2, 4}.
    grow_clear(out);
    int i = 0, j = 0;
    while (i < a.count || j < b.count) {
        uint32_t v;
        if (j >= b.count || (i < a.count && a.data[i] < b.data[j])) {
            v = a.data[i++];
        } else if (i >= a.count || b.data[j] < a.data[i]) {
            v = b.data[j++];
        } else {
            v = a.data[i++];
            ++j;
        }
        grow_append(out, v);
    }
}

// The merge lists of a thread that defers its contacts (the grid's own
// belong to the race thread).
struct LocalScratch {
    GrowArray<uint32_t> lists[2];
    ~LocalScratch() {
        for (GrowArray<uint32_t> &l : lists)
            grow_free(l);
    }
};
thread_local LocalScratch t_scratch;

} // namespace

ObjectGrid &objgrid_state() {
    return g_grid;
}

int objgrid_cell(float c, float extent) {
    if (!(extent > 0)) return 0;
    // The eight cells split the middle three quarters of the terrain; the border cells also take
    // what lies outside. With extent 1000, c = 600 gives 0.475 * 4/3 * 8 = 5.07, so cell 5.
    const double v = std::floor((static_cast<double>(c) / extent - 0.125) * (4.0 / 3.0) * 8.0);
    if (!(v >= 0)) return 0; // also NaN
    if (v > 7) return 7;
    return static_cast<int>(v);
}

void objgrid_create() {
    objgrid_free();
    for (auto &row : g_grid.statue_grid)
        for (GrowArray<uint32_t> &cell : row)
            grow_create(cell);
    for (GrowArray<uint32_t> &s : g_grid.objgrid_scratch)
        grow_create(s);
}

void objgrid_free() {
    for (auto &row : g_grid.statue_grid)
        for (GrowArray<uint32_t> &cell : row)
            grow_free(cell);
    for (GrowArray<uint32_t> &s : g_grid.objgrid_scratch)
        grow_free(s);
}

// Appends without looking for an earlier entry, so a second call would list the statue twice.
// Statues go in by rising index, because merge needs ascending cells.
void objgrid_insert(int i) {
    const TrackState &t = track_state();
    const Statue *st = grow_get(t.statues, i);
    if (!st || !st->shape) return;
    const float r = shape_get_bound_radius(st->shape);
    const float E = terrain_current()->extent;
    const int c0 = objgrid_cell(st->x - r, E), c1 = objgrid_cell(st->x + r, E);
    const int r0 = objgrid_cell(st->z - r, E), r1 = objgrid_cell(st->z + r, E);
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col)
            grow_append(g_grid.statue_grid[row][col], static_cast<uint32_t>(i));
}

void objgrid_rebuild() {
    for (auto &row : g_grid.statue_grid)
        for (GrowArray<uint32_t> &cell : row)
            grow_clear(cell);
    const int n = track_state().statues.count;
    for (int i = 0; i < n; ++i)
        objgrid_insert(i);
}

void objgrid_collide_bike(BikeState *bike) {
    collide_bike_terrain(bike);
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    const float px = static_cast<float>(p[0]), pz = static_cast<float>(p[2]);
    const float E = terrain_current()->extent;
    const int c0 = objgrid_cell(px - 6, E), c1 = objgrid_cell(px + 6, E);
    const int r0 = objgrid_cell(pz - 6, E), r1 = objgrid_cell(pz + 6, E);
    const GrowArray<uint32_t> *result;
    if (c0 == c1 && r0 == r1) {
        result = &g_grid.statue_grid[r0][c0];
    } else {
        // A statue on a cell border is listed in several cells; merging them keeps it from being
        // tested twice.
        GrowArray<uint32_t> *s =
            contact_sink_current() ? t_scratch.lists : g_grid.objgrid_scratch;
        grow_clear(s[0]);
        grow_clear(s[1]);
        int cur = 0;
        for (int row = r0; row <= r1; ++row) {
            for (int col = c0; col <= c1; ++col) {
                // The two lists swap roles after each cell, so the result so far is never the list
                // being overwritten.
                merge(s[cur], g_grid.statue_grid[row][col], s[cur ^ 1]);
                cur ^= 1;
            }
        }
        result = &s[cur];
    }
    TrackState &t = track_state();
    for (int k = 0; k < result->count; ++k) {
        Statue *st = grow_get(t.statues, static_cast<int32_t>(result->data[k]));
        if (!st || !st->shape) continue;
        const float pos[3] = {st->x, st->y, st->z};
        const float *rot = st->facing != 0 ? kIdentity : &st->rotation[0][0];
        if (!collide_bike_object(bike, st->shape, nullptr, pos, rot)) continue;
        bike->object_touch_tick = race_clock().tick;
        bike->object_touch_at[0] = st->x;
        bike->object_touch_at[1] = st->z;
        // The statue is shared between bikes, so a deferring thread queues the write of its hit
        // tick instead of storing it here.
        if (ContactSink *sink = contact_sink_current()) {
            ContactOp op{};
            op.kind = ContactOp::kStatueHit;
            op.target = &st->last_hit_tick;
            contact_sink_push(sink, op);
        } else {
            st->last_hit_tick = race_clock().tick;
        }
    }
}
