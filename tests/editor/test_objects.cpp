// The editor's object tools on a small track made by code: two start gates
// with their statues, four timing gates, track billboards (one of height 0),
// two statues of one model plus a camera-facing and an upright one, and two
// decals. The mouse is put on a map point by centring the view there.
#include "core/console.h"
#include "core/texture.h"
#include "editor/editor.h"
#include "game/loop.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"
#include "tests/track/track_fixture.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::kGates;
using test_support::kGateShape;
using test_support::kRockShape;
using test_support::TrackFiles;

constexpr float kPi = 3.14159265358979f;

const char kBillboards[] = "[ 50 1 60 ] 3 2 @bb/a.png\n"
                           "[ 70 0 80 ] 4 1 #ff0000#@bb/a.png\n"
                           "[ 90 0 80 ] 0 1 @bb/a.png\n";

// Two of one model, a camera-facing one (angle >= 3.25) and an upright one
// (angle <= -2 pi).
const char kStatues[] = "[ 150 0 160 ] 0.5 @st/rock.qd @st/rock.png @st/rock.shp\n"
                        "[ 170 0 160 ] 1 @st/rock.qd @st/rock.png null\n"
                        "[ 190 0 160 ] 3.5 NULL @st/rock.png null\n"
                        "[ 210 0 160 ] -7 NULL @st/rock.png null\n";

const char kDecals[] = "[ 200 220 ] 0 4 1 @dc/skid.png\n"
                       "[ 240 220 ] 1 2 0.5 @dc/skid.png\n";

class EditorObjects : public testing::Test {
  protected:
    void SetUp() override {
        console_clear();
        const TrackFiles files = {{"timing_gates", kGates},
                                  {"billboards", kBillboards},
                                  {"statues", kStatues},
                                  {"decals", kDecals}};
        TrackFiles extra = {{"st/rock.shp", kRockShape}, {"startgate.shp", kGateShape}};
        for (const char *name : {"startgate.ppm", "bb/a.png", "st/rock.png", "dc/skid.png"})
            extra[name] = test_support::tiny_picture(name);
        test_support::write_track_folder("edt", files, extra);
        test_support::rebuild_track_list();
        editor_panel_reset();
        ASSERT_EQ(load(), 1);
    }
    void TearDown() override {
        if (editor_active()) editor_free();
        track_free();
        track_state().track_folder.clear();
        tex_reset();
        startup_lists_reset();
        fs_reset();
    }
    int load() {
        if (editor_active()) editor_free();
        if (!test_support::load_track("edt")) return 0;
        if (!editor_active()) editor_init(nullptr, terrain_current());
        editor_seed_random(12345);
        loop_window_size()[0] = 1280;
        loop_window_size()[1] = 720;
        return 1;
    }
    // The mouse on map point (x, z): the view centred there, the mouse at
    // the window centre.
    static void aim(float x, float z) {
        EditorState &e = editor_state();
        e.view_centre[0] = x;
        e.view_centre[1] = z;
        loop_mouse_position()[0] = 640;
        loop_mouse_position()[1] = 360;
        float m[2];
        ASSERT_EQ(editor_mouse_map(m), 1);
        ASSERT_FLOAT_EQ(m[0], x);
        ASSERT_FLOAT_EQ(m[1], z);
    }
    static EditorState &ed() { return editor_state(); }
    static TrackState &ts() { return track_state(); }
    static Terrain &ter() { return *terrain_current(); }
};

// ---- Gates ---------------------------------------------------------------------

TEST_F(EditorObjects, GateMovesTurnsAndKeepsItsReach) {
    TimingGate &g = track_gates().timing_gates[1]; // (280, 192) facing +z, size 30
    aim(280.3f, 192);
    editor_gate_press();
    EXPECT_EQ(ed().drag_state, 1);
    EXPECT_EQ(ed().selected_gate, 1);
    aim(250, 170);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g.x, 250);
    EXPECT_FLOAT_EQ(g.y, 0);
    EXPECT_FLOAT_EQ(g.z, 170);
    EXPECT_EQ(ter().modified, 1);

    // The handle sits size along the direction.
    aim(250, 200);
    editor_gate_press();
    EXPECT_EQ(ed().drag_state, 2);
    EXPECT_EQ(ed().selected_gate, 1);
    aim(270, 170);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g.dx, 20);
    EXPECT_FLOAT_EQ(g.dy, 0);
    EXPECT_FLOAT_EQ(g.dz, 0);
    EXPECT_FLOAT_EQ(g.size, 20);
    // Dragged onto the centre the gate keeps its direction and reach.
    aim(250.2f, 170);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g.dx, 20);
    EXPECT_FLOAT_EQ(g.size, 20);

    // A gate without a direction has its handle on its centre: no NaN.
    g.dx = g.dz = 0;
    aim(250, 170);
    editor_gate_press();
    EXPECT_EQ(ed().drag_state, 1);
    // Locked terrain: the gate stays.
    ter().locked = 1;
    aim(10, 10);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g.x, 250);
    ter().locked = 0;
    // A press on empty ground selects nothing, and a drag does nothing.
    editor_gate_press();
    EXPECT_EQ(ed().selected_gate, -1);
    EXPECT_EQ(ed().drag_state, 0);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g.x, 250);
}

// ---- Billboards ------------------------------------------------------------------

TEST_F(EditorObjects, BillboardPressSelectsOrCopies) {
    const int first = ts().first_user_billboard;
    const int count = ts().billboards.count;
    // Right after loading billboard 0 (a dirt particle's, no texture) is the
    // selected one: a click on empty ground copies it, and the copy is never
    // saved.
    aim(300, 300);
    editor_billboard_press();
    ASSERT_EQ(ts().billboards.count, count + 1);
    EXPECT_EQ(ts().billboards.data[count].texture, 0u);
    EXPECT_EQ(ed().last_sprayed_billboard, count);

    aim(70, 80.5f);
    editor_billboard_press();
    EXPECT_EQ(ed().selected_billboard, first + 1);
    EXPECT_EQ(ed().last_sprayed_billboard, -1);
    aim(120, 40);
    editor_billboard_press();
    ASSERT_EQ(ts().billboards.count, count + 2);
    const Billboard &c = ts().billboards.data[count + 1];
    EXPECT_EQ(c.texture, ts().billboards.data[first + 1].texture);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_FLOAT_EQ(c.height, 4);
    EXPECT_FLOAT_EQ(c.y, terrain_height_at(&ter(), 120, 40));
    EXPECT_EQ(ed().last_sprayed_billboard, count + 1);

    // The Height item moves the selected billboard.
    editor_panel().billboard_height.value = 2.5;
    editor_billboard_height_changed();
    const Billboard &s = ts().billboards.data[first + 1];
    EXPECT_FLOAT_EQ(s.y_offset, 2.5f);
    EXPECT_FLOAT_EQ(s.y, editor_terrain_height(70, 80) + 2.5f);
    // Selecting a billboard puts its offset into the Height item.
    aim(50, 60);
    editor_billboard_press();
    EXPECT_EQ(ed().selected_billboard, first);
    EXPECT_DOUBLE_EQ(editor_panel().billboard_height.value, 1.0);
}

// Spraying along a slow straight drag: copies at least Spacing x width apart
// and never more than a drag step beyond that; a billboard of height 0 still
// keeps 0.25 ft.
TEST_F(EditorObjects, SprayKeepsTheSpacing) {
    struct Row {
        float billboard_x, billboard_z; // the one to copy
        double spacing;
        float expected; // ft between copies
    };
    const Row rows[] = {{50, 60, 1, 6}, {50, 60, 0.5, 3}, {90, 80, 1, 0.25f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.spacing);
        ASSERT_EQ(load(), 1);
        editor_panel().billboard_spacing.value = row.spacing;
        aim(row.billboard_x, row.billboard_z);
        editor_billboard_press();
        const int start = ts().billboards.count;
        const float step = 0.01f, z = 330;
        aim(20, z);
        editor_billboard_press(); // the first copy
        ASSERT_EQ(ts().billboards.count, start + 1);
        for (float x = 20; x < 40; x += step) {
            aim(x, z);
            editor_billboard_spray();
        }
        const int copies = ts().billboards.count - start;
        ASSERT_GT(copies, 2);
        EXPECT_LE(copies, int(20 / row.expected) + 1);
        EXPECT_GE(copies, int(20 / (row.expected + 2 * step)));
        for (int i = start + 1; i < ts().billboards.count; ++i) {
            const float gap = ts().billboards.data[i].x - ts().billboards.data[i - 1].x;
            EXPECT_GE(gap, row.expected - 1e-3f);
            EXPECT_LT(gap, row.expected + 2 * step);
        }
    }
}

TEST_F(EditorObjects, BillboardDeleteTakesOnlyTheTracksOwnAndKeepsSelectionsValid) {
    const int first = ts().first_user_billboard;
    const int count = ts().billboards.count;
    // The particles' billboards stand at the origin: never deleted.
    aim(0, 0);
    editor_billboard_delete();
    EXPECT_EQ(ts().billboards.count, count);

    aim(90, 80);
    editor_billboard_press(); // selects first + 2
    ASSERT_EQ(ed().selected_billboard, first + 2);
    aim(50, 60);
    editor_billboard_delete();
    ASSERT_EQ(ts().billboards.count, count - 1);
    EXPECT_EQ(ts().billboard_order.count, 2 * ts().billboards.count);
    EXPECT_EQ(ed().selected_billboard, first + 1); // the same billboard, one down
    EXPECT_FLOAT_EQ(ts().billboards.data[ed().selected_billboard].x, 90);

    aim(90, 80);
    editor_billboard_delete();
    EXPECT_EQ(ed().selected_billboard, -1);
    EXPECT_EQ(ed().last_sprayed_billboard, -1);
    // Nothing selected: no copy, no spray, and the Height item writes nowhere.
    const int left = ts().billboards.count;
    aim(300, 300);
    editor_billboard_press();
    editor_billboard_spray();
    editor_billboard_height_changed();
    EXPECT_EQ(ts().billboards.count, left);
}

// ---- Statues -----------------------------------------------------------------------

TEST_F(EditorObjects, StatuePickMoveAndTurn) {
    const int first = ts().first_user_statue;
    ASSERT_EQ(first, 2); // the two start gates' statues come first
    // Start gate 0's statue stands at (100, 97); a user statue on top of it
    // loses the pick to the lower index.
    statue_add(100, 0, 97, 0, nullptr, "@st/rock.png", nullptr);
    aim(100, 97);
    editor_statue_press();
    EXPECT_EQ(ed().selected_statue, 0);
    EXPECT_EQ(ed().drag_state, 1);

    aim(150, 160);
    editor_statue_press();
    ASSERT_EQ(ed().selected_statue, first);
    aim(140, 150);
    editor_statue_drag();
    Statue &st = ts().statues.data[first];
    EXPECT_FLOAT_EQ(st.x, 140);
    EXPECT_FLOAT_EQ(st.z, 150);
    EXPECT_FLOAT_EQ(st.y, terrain_height_at(&ter(), 140, 150));
    EXPECT_EQ(ter().modified, 1);

    // The rotation handle lies 8 r behind the heading.
    const float h = editor_handle_length();
    aim(140 - h * std::sin(0.5f), 150 - h * std::cos(0.5f));
    editor_statue_press();
    EXPECT_EQ(ed().drag_state, 2);
    aim(130, 150);
    editor_statue_drag();
    EXPECT_FLOAT_EQ(st.angle, std::atan2(10.0f, 0.0f));

    struct Turn {
        int statue;
        float expected;
    };
    // Camera-facing: not turned. Upright: turned and still upright.
    const Turn turns[] = {{first + 2, 3.5f}, {first + 3, std::atan2(-0.0f, 10.0f) - 4 * kPi}};
    for (const Turn &t : turns) {
        ed().selected_statue = t.statue;
        ed().drag_state = 2;
        const Statue &s = ts().statues.data[t.statue];
        aim(s.x, s.z - 10);
        editor_statue_drag();
        EXPECT_FLOAT_EQ(s.angle, t.expected) << t.statue;
    }
    // Nothing under the mouse empties the selection.
    aim(300, 20);
    editor_statue_press();
    EXPECT_EQ(ed().selected_statue, -1);
    EXPECT_EQ(ed().drag_state, 0);
}

TEST_F(EditorObjects, StatueCopyAndDelete) {
    const int first = ts().first_user_statue;
    const int count = ts().statues.count;
    aim(170, 160);
    editor_statue_press();
    ASSERT_EQ(ed().selected_statue, first + 1);
    aim(60, 300);
    editor_statue_copy();
    ASSERT_EQ(ts().statues.count, count + 1);
    const Statue &c = ts().statues.data[count];
    EXPECT_STREQ(c.model_name, "@st/rock.qd");
    EXPECT_STREQ(tex_name(c.texture), "@st/rock.png");
    EXPECT_FLOAT_EQ(c.angle, 1);
    EXPECT_FLOAT_EQ(c.x, 60);
    EXPECT_FLOAT_EQ(c.y, terrain_height_at(&ter(), 60, 300));

    // Start-gate statues stay.
    const TimingGates &g = track_gates();
    const Statue &gate0 = ts().statues.data[g.start_gate_statue[0]];
    aim(gate0.x, gate0.z);
    editor_statue_delete();
    EXPECT_EQ(ts().statues.count, count + 1);

    // Deleting a statue below the selected one moves the selection down with
    // it; deleting the selected one empties it.
    aim(150, 160);
    editor_statue_delete();
    ASSERT_EQ(ts().statues.count, count);
    EXPECT_EQ(ed().selected_statue, first);
    EXPECT_FLOAT_EQ(ts().statues.data[first].x, 170);
    aim(170, 160);
    editor_statue_delete();
    EXPECT_EQ(ed().selected_statue, -1);
    aim(20, 20);
    editor_statue_copy(); // nothing selected: nothing copied
    EXPECT_EQ(ts().statues.count, count - 1);

    // Locked terrain: no copy, no delete.
    ed().selected_statue = first;
    ter().locked = 1;
    editor_statue_copy();
    aim(60, 300);
    editor_statue_delete();
    EXPECT_EQ(ts().statues.count, count - 1);
}

// ---- Decals ------------------------------------------------------------------------

// Where the decal added from decal 0 (centre (200, 220), angle 0, size 4)
// lands and how it faces, per Orientation, with the mouse at (210, 220).
TEST_F(EditorObjects, DecalOrientationsAsATable) {
    const float mx = 210, mz = 220, sp = 0.75f, half = 4 * sp / 2;
    // The end point of decal 0, where Flow2 goes on.
    const float bx = 200, bz = 220 - half;
    const float flow2 = std::atan2(-(mx - bx), -(mz - bz));
    struct Row {
        int orientation, mode;
        float x, z, angle; // NaN angle: random in [-pi, pi]
    };
    const Row rows[] = {
        {kOrientCopy, 0, mx, mz, 0},
        {kOrientCopy, 1, 200 + 4 * sp, 220, 0},
        {kOrientFlow, 0, mx, mz, -kPi / 2},
        {kOrientFlow, 1, 203, 220, -kPi / 2},
        {kOrientFlow2, 0, mx + std::sin(flow2) * half, mz + std::cos(flow2) * half, flow2},
        {kOrientFlow2, 1, bx - std::sin(flow2) * half, bz - std::cos(flow2) * half, flow2},
        {kOrientRandom, 0, mx, mz, NAN},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "orientation " << row.orientation << " mode " << row.mode);
        ASSERT_EQ(load(), 1);
        editor_panel().orientation.index = row.orientation;
        aim(mx, mz);
        editor_decal_add(row.mode);
        GrowArray<Decal> &list = ter().decals;
        ASSERT_EQ(list.count, 3);
        const Decal &d = list.data[2];
        EXPECT_EQ(ed().selected_decal, 2);
        EXPECT_NEAR(d.x, row.x, 1e-4f);
        EXPECT_NEAR(d.z, row.z, 1e-4f);
        EXPECT_FLOAT_EQ(d.size, 4);
        EXPECT_EQ(d.texture, list.data[0].texture);
        if (std::isnan(row.angle)) {
            EXPECT_GE(d.angle, -kPi);
            EXPECT_LE(d.angle, kPi);
        } else {
            EXPECT_NEAR(d.angle, row.angle, 1e-5f);
        }
        EXPECT_FLOAT_EQ(d.sin_angle, std::sin(d.angle));
        EXPECT_FLOAT_EQ(d.cos_angle, std::cos(d.angle));
        // Entered in the index.
        const GrowArray<uint32_t> *near = decal_grid_query(&ter(), d.x, d.z, d.x, d.z);
        ASSERT_NE(near, nullptr);
        bool found = false;
        for (int k = 0; k < near->count; ++k)
            found |= near->data[k] == 2;
        EXPECT_TRUE(found);
    }

    // Random angles come from the editor's own generator: the same seed
    // gives the same angle.
    std::vector<float> angles;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(load(), 1);
        editor_panel().orientation.index = kOrientRandom;
        aim(mx, mz);
        editor_decal_add(0);
        editor_decal_add(0);
        angles.push_back(ter().decals.data[3].angle);
        EXPECT_NE(ter().decals.data[2].angle, ter().decals.data[3].angle);
    }
    EXPECT_EQ(angles[0], angles[1]);

    // Uphill follows the ground; on flat ground it gives 0.
    ASSERT_EQ(load(), 1);
    editor_panel().orientation.index = kOrientUphill;
    aim(mx, mz);
    editor_decal_add(0);
    float n[3];
    terrain_normal_at(&ter(), mx, mz, n);
    EXPECT_NEAR(ter().decals.data[2].angle, std::atan2(n[0], n[2]), 1e-6f);
    for (int i = 0; i < ter().P * ter().P; ++i)
        ter().heights[i] = 5;
    editor_decal_add(0);
    EXPECT_FLOAT_EQ(ter().decals.data[3].angle, 0);
}

// A slow straight drag from empty ground lays a chain. Flow: centres a
// little more than Spacing x size apart, each facing back along the drag;
// Flow2: each decal reaches back to the end of the one before.
TEST_F(EditorObjects, DecalTrailsFlowAndFlow2) {
    const float step = 0.02f, sp = 0.75f, size = 4;
    for (int orientation : {int(kOrientFlow), int(kOrientFlow2)}) {
        SCOPED_TRACE(orientation);
        ASSERT_EQ(load(), 1);
        editor_panel().orientation.index = orientation;
        aim(100, 300);
        editor_decal_press(); // empty ground: a copy of decal 0 at the mouse
        EXPECT_EQ(ed().drag_state, 0);
        ASSERT_EQ(ter().decals.count, 3);
        for (float x = 100; x < 140; x += step) {
            aim(x, 300);
            editor_decal_drag();
        }
        const GrowArray<Decal> &list = ter().decals;
        ASSERT_GT(list.count, 10);
        for (int i = 4; i < list.count; ++i) {
            const Decal &a = list.data[i - 1], &b = list.data[i];
            EXPECT_NEAR(b.angle, -kPi / 2, 1e-4f); // facing back along +x
            if (orientation == kOrientFlow) {
                EXPECT_GT(b.x - a.x, sp * size);
                EXPECT_LT(b.x - a.x, sp * size + 2 * step);
            } else {
                // b's front (its centre plus half a step forward) meets a's end.
                const float front = b.x + b.sin_angle * size * sp / 2;
                const float end = a.x - a.sin_angle * size * sp / 2;
                EXPECT_NEAR(front, end, 2 * step);
            }
        }
        // 'd' adds the next one exactly a step further towards the mouse.
        if (orientation == kOrientFlow) {
            const Decal last = list.data[list.count - 1];
            aim(200, 300);
            editor_decal_add(1);
            EXPECT_NEAR(list.data[list.count - 1].x - last.x, sp * size, 1e-4f);
            EXPECT_FLOAT_EQ(list.data[list.count - 1].z, 300);
        }
    }

    // A decal of size 0 still keeps a quarter foot between copies.
    ASSERT_EQ(load(), 1);
    ter().decals.data[0].size = 0;
    editor_panel().orientation.index = kOrientCopy;
    aim(100, 300);
    editor_decal_press();
    const int start = ter().decals.count;
    for (float x = 100; x < 102; x += 0.01f) {
        aim(x, 300);
        editor_decal_drag();
    }
    EXPECT_NEAR(ter().decals.count - start, 8, 1);
}

TEST_F(EditorObjects, DecalPickDragAndDelete) {
    Decal &d0 = ter().decals.data[0];
    aim(200.2f, 220);
    editor_decal_press();
    EXPECT_EQ(ed().drag_state, 1);
    EXPECT_EQ(ed().selected_decal, 0);
    aim(180, 230);
    editor_decal_drag();
    EXPECT_FLOAT_EQ(d0.x, 180);
    EXPECT_FLOAT_EQ(d0.z, 230);
    const GrowArray<uint32_t> *near = decal_grid_query(&ter(), 180, 230, 180, 230);
    ASSERT_NE(near, nullptr);
    ASSERT_GE(near->count, 1);
    EXPECT_EQ(near->data[0], 0u);

    // The rotation handle, 8 r behind the heading, turns it.
    const float h = editor_handle_length();
    aim(180, 230 - h);
    editor_decal_press();
    EXPECT_EQ(ed().drag_state, 2);
    aim(170, 230);
    editor_decal_drag();
    EXPECT_FLOAT_EQ(d0.angle, std::atan2(10.0f, 0.0f));
    EXPECT_FLOAT_EQ(d0.sin_angle, 1);

    // Select decal 1, then delete decal 0 below it: the selection follows it.
    aim(240, 220);
    editor_decal_press();
    ASSERT_EQ(ed().selected_decal, 1);
    aim(180, 230);
    editor_decal_delete(0);
    ASSERT_EQ(ter().decals.count, 1);
    EXPECT_EQ(ed().selected_decal, 0);
    EXPECT_FLOAT_EQ(ter().decals.data[0].x, 240);

    // 'X' clears 50 ft around the mouse; the selection empties and no copy
    // can follow until a decal is picked again.
    aim(260, 240);
    editor_decal_delete(50);
    EXPECT_EQ(ter().decals.count, 0);
    EXPECT_EQ(ed().selected_decal, -1);
    editor_decal_add(0);
    editor_decal_drag();
    EXPECT_EQ(ter().decals.count, 0);
    for (int b = 0; b < kDecalBuckets; ++b)
        EXPECT_EQ(ter().decal_buckets[b].count, 0);
}

// ---- Save ---------------------------------------------------------------------------

// A moved gate, a copied statue, sprayed billboards and a decal trail are in
// the files Save writes, and the next load brings them back.
TEST_F(EditorObjects, EditsSurviveSaveAndReload) {
    aim(192, 100);
    editor_gate_press();
    aim(150, 110);
    editor_gate_drag();

    aim(170, 160);
    editor_statue_press();
    aim(60, 300);
    editor_statue_copy();

    aim(50, 60);
    editor_billboard_press();
    aim(20, 340);
    editor_billboard_press();
    for (float x = 20; x <= 40; x += 0.5f) {
        aim(x, 340);
        editor_billboard_spray();
    }
    const int billboards = ts().billboards.count;

    editor_panel().orientation.index = kOrientFlow;
    aim(100, 330);
    editor_decal_press();
    for (float x = 100; x <= 130; x += 0.25f) {
        aim(x, 330);
        editor_decal_drag();
    }
    const int decals = ter().decals.count;
    const int statues = ts().statues.count;
    ASSERT_GT(billboards - ts().first_user_billboard, 5);
    ASSERT_GT(decals, 6);

    editor_save();
    ASSERT_EQ(load(), 1);
    const TimingGate &g = track_gates().timing_gates[0];
    EXPECT_FLOAT_EQ(g.x, 150);
    EXPECT_FLOAT_EQ(g.y, 0);
    EXPECT_FLOAT_EQ(g.z, 110);
    ASSERT_EQ(ts().statues.count, statues);
    EXPECT_FLOAT_EQ(ts().statues.data[statues - 1].x, 60);
    EXPECT_STREQ(ts().statues.data[statues - 1].model_name, "@st/rock.qd");
    EXPECT_EQ(ts().billboards.count, billboards);
    EXPECT_FLOAT_EQ(ts().billboards.data[billboards - 1].z, 340);
    ASSERT_EQ(ter().decals.count, decals);
    EXPECT_NEAR(ter().decals.data[decals - 1].angle, -kPi / 2, 1e-5f);
}

// ---- Through the editor's keys, mouse and ticks ---------------------------------------

using editor_test::EditorTest;

// A held press drags on the editor's ticks, and the tools' keys reach them.
TEST_F(EditorTest, ObjectToolsFollowTheMouseAndKeys) {
    mouse(editor_test::kWidth - 10, editor_test::kHeight / 2);
    ASSERT_EQ(key('9'), 1);
    ASSERT_EQ(ed().mode, kToolTimingGate);
    mouse_at_map(192, 100); // gate 0's centre
    left(1);
    EXPECT_EQ(ed().selected_gate, 0);
    mouse_at_map(150, 120);
    ticks(2);
    left(0);
    float m[2];
    ASSERT_EQ(editor_mouse_map(m), 1);
    const TimingGate &g = track_gates().timing_gates[0];
    EXPECT_FLOAT_EQ(g.x, m[0]);
    EXPECT_FLOAT_EQ(g.z, m[1]);
    ticks(2); // released: the gate stays
    mouse_at_map(100, 100);
    ticks(1);
    EXPECT_FLOAT_EQ(g.x, m[0]);

    editor_select_tool(kToolStatues);
    const int first = track_state().first_user_statue;
    const int count = track_state().statues.count;
    mouse_at_map(170, 160);
    left(1);
    left(0);
    EXPECT_EQ(ed().selected_statue, first + 1);
    mouse_at_map(60, 60);
    EXPECT_EQ(key('d'), 1);
    ASSERT_EQ(track_state().statues.count, count + 1);
    EXPECT_STREQ(track_state().statues.data[count].model_name, "@st/rock.qd");
    mouse_at_map(150, 160);
    EXPECT_EQ(key(127), 1);
    EXPECT_EQ(track_state().statues.count, count);
    EXPECT_EQ(ed().selected_statue, first); // the same statue, one down
}

} // namespace
