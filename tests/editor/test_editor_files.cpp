// Commit and undo, Save and its files, "edinfo", and the POV-Ray export
// (rendered with povray where it is installed).
#include "tests/editor/editor_fixture.h"

#include "core/vfile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using editor_test::EditorTest;
using editor_test::kHeight;
using editor_test::kWidth;
namespace fsys = std::filesystem;

// A separate copy of the P x P heights, so a snapshot taken before an undo or a reload can still
// be compared once the terrain itself has changed.
std::vector<float> heights_of(const Terrain *t) {
    return std::vector<float>(t->heights, t->heights + size_t(t->P) * t->P);
}
// The same for the shading, which holds three bytes for each vertex.
std::vector<uint8_t> shading_of(const Terrain *t) {
    return std::vector<uint8_t>(t->shading, t->shading + size_t(t->P) * t->P * 3);
}

// Strokes here skip the brush code: they write the terrain arrays directly and then go through the
// same commit as the editor. What is tested is therefore the undo levels and the files, not the
// brush shapes.
class EditorFiles : public EditorTest {
  protected:
    // The base loads the track. If one of its ASSERTs fails, only the base function returns and
    // the line below it still runs, but gtest then skips the test body.
    void SetUp() override {
        EditorTest::SetUp();
        mouse(kWidth - 10, kHeight / 2); // over the map
    }
    // A stroke: heights and shading changed, then committed as a release does.
    void stroke(float amount) {
        Terrain *t = terrain();
        // Raises the first four rows, so strokes with different amounts leave surfaces that can be
        // told apart.
        for (int i = 0; i < t->P * 4; ++i) t->heights[i] += amount;
        // The cast wraps 255 to 0, so this byte changes with each stroke whatever the loaded value
        // is, and undo has something to restore.
        t->shading[0] = uint8_t(t->shading[0] + 1);
        // No brush ran, so the flag that marks the surface as differing from the reference is set
        // by hand before the commit.
        ed().reference_dirty = 1;
        editor_commit();
    }
    // Each tuple is (type, t, h), while GradientPoint takes only {t, h}; the type goes to a
    // parallel array that must grow in step with the points. Nothing here checks the order, so
    // pass rising t values: the edinfo reader drops a point whose t does not rise.
    void add_gradient(float x0, float z0, float x1, float z1,
                      std::initializer_list<std::tuple<int, float, float>> points) {
        Gradient g{};
        g.p0[0] = x0;
        g.p0[1] = z0;
        g.p1[0] = x1;
        g.p1[1] = z1;
        for (const auto &[type, t, h] : points) {
            grow_append(g.points, GradientPoint{t, h});
            grow_append(g.types, uint8_t(type));
        }
        grow_append(ed().gradients, g);
    }
    std::string read(const std::string &path) { return test_support::read_file(path); }
};

TEST_F(EditorFiles, UndoLevels) {
    const std::vector<float> loaded = heights_of(terrain());
    const std::vector<uint8_t> loaded_shading = shading_of(terrain());
    // 8 is the backspace code. Straight after a load the only level is the loaded ground itself,
    // so there is nothing to step back to.
    key(8);
    EXPECT_STREQ(ed().status, "No more undo levels!");
    EXPECT_EQ(heights_of(terrain()), loaded);

    // One stroke, one undo: back to the loaded ground and shading.
    stroke(1);
    // Read after the stroke, so the + 1 expected below is the undo's own change.
    const int changes = terrain()->change_count;
    key(8);
    EXPECT_STREQ(ed().status, "Undo!");
    EXPECT_EQ(heights_of(terrain()), loaded);
    EXPECT_EQ(shading_of(terrain()), loaded_shading);
    // The reference must go back together with the heights, or the next stroke would be measured
    // from ground that was undone.
    EXPECT_EQ(std::memcmp(ed().reference, terrain()->heights, loaded.size() * sizeof(float)), 0);
    EXPECT_EQ(terrain()->change_count, changes + 1);
    key(8);
    EXPECT_STREQ(ed().status, "No more undo levels!");

    // Nine strokes: seven steps back, the eighth refused.
    std::vector<std::vector<float>> after;
    for (int i = 0; i < 9; ++i) {
        stroke(float(i + 1));
        after.push_back(heights_of(terrain()));
    }
    // after[8] is the current ground, so the first undo (i = 0) gives after[7] and the seventh (i
    // = 6) gives after[1]. Eight levels are kept counting the current one; the loaded ground and
    // after[0] have been pushed out.
    for (int i = 0; i < 7; ++i) {
        key(8);
        EXPECT_STREQ(ed().status, "Undo!") << i;
        EXPECT_EQ(heights_of(terrain()), after[size_t(7 - i)]) << i;
    }
    key(8);
    EXPECT_STREQ(ed().status, "No more undo levels!");
    EXPECT_EQ(heights_of(terrain()), after[1]);
    // An uncommitted stroke is committed first, so undo takes it back.
    terrain()->heights[3] += 5;
    // Only the level of after[1] is left here. The commit adds a second one, which is what gives
    // this undo a step to take.
    ed().reference_dirty = 1;
    key(8);
    EXPECT_STREQ(ed().status, "Undo!");
    EXPECT_EQ(heights_of(terrain()), after[1]);
}

TEST_F(EditorFiles, EdinfoRoundTrip) {
    add_gradient(10, 20, 90, 20, {{0, 0, 0}, {1, 40, 5}, {1, 80, 0}});
    // A gradient without points must survive too: it is written as its add_gradient line alone.
    add_gradient(5, 5, 5, 50, {});
    ASSERT_EQ(editor_save_edinfo(), 1);
    const std::string text = read(written_file("edinfo"));
    EXPECT_EQ(text, "add_gradient 10.000000 20.000000 90.000000 20.000000\n"
                    "add_point 0 0.000000 0.000000\n"
                    "add_point 1 40.000000 5.000000\n"
                    "add_point 1 80.000000 0.000000\n"
                    "add_gradient 5.000000 5.000000 5.000000 50.000000\n");
    // The text is written under a ".tmp" name and renamed into place, so nothing of that name may
    // remain after a good save.
    EXPECT_FALSE(fsys::exists(written_file("edinfo") + ".tmp"));
    // Loading again reads it back.
    test_support::rebuild_track_list();
    ASSERT_EQ(test_support::load_track(folder), 1);
    const EditorState &e = ed();
    ASSERT_EQ(e.gradients.count, 2);
    // With two gradients read, the selection is on index 1, the last one.
    EXPECT_EQ(e.selected_gradient, 1);
    const Gradient &g = e.gradients.data[0];
    EXPECT_FLOAT_EQ(g.p0[0], 10);
    EXPECT_FLOAT_EQ(g.p1[0], 90);
    ASSERT_EQ(g.points.count, 3);
    ASSERT_EQ(g.types.count, 3);
    EXPECT_EQ(g.types.data[0], kSegmentLine);
    EXPECT_EQ(g.types.data[1], kSegmentCurve);
    EXPECT_FLOAT_EQ(g.points.data[1].t, 40);
    EXPECT_FLOAT_EQ(g.points.data[1].h, 5);
    EXPECT_EQ(e.gradients.data[1].points.count, 0);
}

TEST_F(EditorFiles, DamagedEdinfoLines) {
    struct Case {
        const char *text;
        int gradients;
        int points; // of the last gradient
    };
    // There is no newline before the end, so "add_gradient" starts 1215 characters into the same
    // line. A reader that took the rest of a cut line as a new one would find a valid gradient
    // there.
    const std::string long_line = "add_point 0 1 1" + std::string(1200, ' ') + "add_gradient 1 1 2 2\n";
    const Case cases[] = {
        {"add_point 0 1 1\n", 0, 0},                     // no gradient yet
        {"add_gradient 1 2 3\n", 0, 0},                  // three values
        {"add_gradient nan 0 1 1\n", 0, 0},              // not finite
        {"add_gradient 1 0 inf 1\n", 0, 0},
        {"add_gradientX 1 2 3 4\n", 0, 0},               // another word
        {"  \tadd_gradient 1 2 3 4\n", 1, 0},            // leading blanks
        {"add_gradient 1 2 3 4\nadd_point 0 5\n", 1, 0}, // two values
        {"add_gradient 1 2 3 4\nadd_point 0 5 1\nadd_point 0 3 1\n", 1, 1}, // out of order
        {"add_gradient 1 2 3 4\nadd_point 0 5 1\nadd_point 0 5 2\n", 1, 1}, // same t
        {"add_gradient 1 2 3 4\nadd_point 7 5 1e39\n", 1, 0}, // too large for a float
        {"add_gradient 1 2 3 4\nadd_point 7 5 1\n", 1, 1},    // type 7 reads as Line
        {"garbage\n\n\nadd_gradient 1 2 3 4", 1, 0},           // no final newline
    };
    for (const Case &c : cases) {
        // Starts each case with an empty gradient list; otherwise the counts would add up from
        // case to case.
        editor_init(nullptr, terrain());
        // The length is passed along with the text, and the last case checks that a line ended by
        // the end of the text still counts.
        editor_parse_edinfo(c.text, std::strlen(c.text));
        ASSERT_EQ(ed().gradients.count, c.gradients) << c.text;
        if (c.gradients) {
            EXPECT_EQ(ed().gradients.data[c.gradients - 1].points.count, c.points) << c.text;
        }
        // Bad lines are dropped without a word in the status.
        EXPECT_STREQ(ed().status, "OK");
    }
    editor_init(nullptr, terrain());
    const char typed[] = "add_gradient 1 2 3 4\nadd_point 7 5 1\nadd_point 1 6 1\n";
    editor_parse_edinfo(typed, std::strlen(typed));
    ASSERT_EQ(ed().gradients.count, 1);
    ASSERT_EQ(ed().gradients.data[0].types.count, 2);
    EXPECT_EQ(ed().gradients.data[0].types.data[0], kSegmentLine);
    EXPECT_EQ(ed().gradients.data[0].types.data[1], kSegmentCurve);
    // A line longer than the reader takes is cut: its tail is no next line.
    editor_init(nullptr, terrain());
    editor_parse_edinfo(long_line.data(), long_line.size());
    EXPECT_EQ(ed().gradients.count, 0);
}

TEST_F(EditorFiles, SaveThenReloadGivesTheEdit) {
    Terrain *t = terrain();
    const int P = t->P;
    for (int z = 20; z < 40; ++z)
        for (int x = 30; x < 60; ++x) t->heights[x + z * P] += 6.5f;
    // The edit is left uncommitted on purpose: the save has to write the heights as they stand
    // now.
    ed().reference_dirty = 1;
    TimingGates &g = track_gates();
    ASSERT_GE(g.gate_count, 1);
    g.timing_gates[0].x = 123.5f;
    g.timing_gates[0].z = 77.25f;
    add_gradient(10, 20, 90, 20, {{0, 0, 0}, {1, 40, 5}});
    // Taken before the save and the reload, as the values to compare with.
    const std::vector<float> edited = heights_of(t);
    EXPECT_EQ(key('s'), 1);
    EXPECT_STREQ(ed().status, "Saved!");
    for (const char *name : {"terrain.png", "timing_gates", "billboards", "statues", "edinfo"})
        EXPECT_TRUE(fsys::exists(written_file(name))) << name;

    test_support::rebuild_track_list();
    ASSERT_EQ(test_support::load_track(folder), 1);
    // Fetched again, since the pointer from before the load may no longer be the current terrain.
    t = terrain();
    const float range = t->max_height - t->min_height;
    const std::vector<float> loaded = heights_of(t);
    ASSERT_EQ(loaded.size(), edited.size());
    // The picture stores heights in 65535 steps over the range, so one step is allowed: with a
    // range of 65.535 ft that is 0.001 ft. The 1e-4 covers float rounding.
    for (size_t i = 0; i < loaded.size(); ++i)
        ASSERT_NEAR(loaded[i], edited[i], range / 65535 + 1e-4f) << i;
    EXPECT_FLOAT_EQ(track_gates().timing_gates[0].x, 123.5f);
    EXPECT_FLOAT_EQ(track_gates().timing_gates[0].z, 77.25f);
    EXPECT_EQ(ed().gradients.count, 1);
    EXPECT_EQ(ed().undo_levels, 1); // the saved ground is the first level
    key(8);
    EXPECT_STREQ(ed().status, "No more undo levels!");
}

TEST_F(EditorFiles, FailedWritesSaySo) {
    // A folder where a file must go: the rename over it fails, the old one stays.
    for (const char *name : {"edinfo", "track.pov"}) {
        // The "keep" folder inside makes the blocking folder non-empty as well, so it can't simply
        // be replaced.
        fsys::create_directories(written_file(name) + "/keep");
    }
    // Cleared so that the message found below must come from this save.
    console_clear();
    EXPECT_EQ(editor_save(), 0);
    EXPECT_STREQ(ed().status, "Save failed!");
    EXPECT_NE(test_support::recent_console().find("Can't open 'edinfo'"), std::string::npos);
    // The other files were still written.
    EXPECT_TRUE(fsys::is_regular_file(written_file("terrain.png")));
    EXPECT_TRUE(fsys::is_directory(written_file("edinfo") + "/keep"));
    // The key returns 1 whether the export fails or not: it reports that the key was taken, and
    // the status tells the result.
    EXPECT_EQ(key('p'), 1);
    EXPECT_STREQ(ed().status, "Pov failed!");
    EXPECT_FALSE(fsys::exists(written_file("track.pov") + ".tmp"));
    // With the obstacle gone the same key succeeds, so a failure leaves nothing behind that blocks
    // the next try.
    fsys::remove_all(written_file("track.pov"));
    EXPECT_EQ(key('p'), 1);
    EXPECT_STREQ(ed().status, "Pov!");
}

// Folders and the last extension go, and characters an identifier can't hold become underscores:
// "@st/a-b c.v2.qd" gives "_a_b_c_v2". A leading digit gets an underscore in front. So do "box", a
// POV-Ray keyword, and "statues", which the scene declares itself.
TEST_F(EditorFiles, PovIdentifiers) {
    struct Case {
        const char *name, *id;
    };
    const Case cases[] = {
        {"@models/tree.qd", "_tree"}, {"2rock.qd", "_2rock"},  {"rock.qd", "rock"},
        {"box.qd", "_box"},           {"statues", "_statues"}, {"@st/a-b c.v2.qd", "_a_b_c_v2"},
        {"@ground.png", "_ground"},   {"plain", "plain"},      {"", "_"},
        {"@x/y/9.png", "_9"},
    };
    for (const Case &c : cases) EXPECT_EQ(editor_pov_identifier(c.name), c.id) << c.name;
}

TEST_F(EditorFiles, PovSceneText) {
    ASSERT_EQ(editor_export_pov(), 1);
    EXPECT_STREQ(ed().status, "Pov!");
    const std::string pov = read(written_file("track.pov"));
    // Counts the places where the text occurs, moving on one character after each hit.
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = pov.find(what); at != std::string::npos; at = pov.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("#declare _rock = mesh2 {"), 1u); // one model, two statues
    EXPECT_EQ(count("\tobject {\n\t\t_rock\n"), 2u);
    EXPECT_EQ(count("image_map { ppm \"st/rock.ppm\"}"), 1u);
    EXPECT_EQ(count("image_map { png \"st/rock.png\"}"), 1u);
    EXPECT_EQ(count("#declare statues = union {\n"), 1u);
    EXPECT_EQ(count("#declare billboards = union {\n"), 1u);
    EXPECT_EQ(count("object {\n\t_a()\n"), 1u); // the track's billboard, not the particles
    EXPECT_EQ(count("#declare ground = height_field {\n\tpng \"terrain.png\"\n"), 1u);
    // The track's own statues begin at first_user_statue, not necessarily at 0, so this is the
    // first line of the statues file.
    const Statue &s = track_state().statues.data[track_state().first_user_statue];
    char line[200];
    const float *r = &s.rotation[0][0];
    // The rotation is written column by column (r[0], r[3], r[6] first), because POV-Ray's matrix
    // lists the image of each axis in turn. The last three values, the translation, are 0. The two
    // statues have different angles, so the line occurs once.
    std::snprintf(line, sizeof line, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3],
                  r[6], r[1], r[4], r[7], r[2], r[5], r[8]);
    EXPECT_EQ(count(line), 1u);
}

// The scene renders, and the height field it builds matches the terrain.
TEST_F(EditorFiles, PovRayTracesTheGround) {
    if (std::system("command -v povray >/dev/null 2>&1") != 0) GTEST_SKIP() << "no povray";
    ASSERT_EQ(editor_save(), 1); // the export reads the saved "terrain.png"
    ASSERT_EQ(editor_export_pov(), 1);
    Terrain *t = terrain();
    const std::string dir = fsys::path(written_file("track.pov")).parent_path();
    // Interior vertices, away from the height field's edge cells.
    std::vector<std::pair<int, int>> vertices;
    for (int i = 1; i < 12; ++i) vertices.push_back({i * 10 + 3, 120 - i * 9});
    std::ostringstream scene;
    // The billboard in "track.pov" calls _a(), so the macro must be defined before the include.
    // The camera looks straight down; the 0.01 keeps its direction from being parallel to the up
    // vector, which would leave its orientation undefined.
    scene << "#version 3.7;\n#macro _a() sphere { 0, 1 pigment { rgb 1 } } #end\n"
          << "#include \"track.pov\"\n"
          << "global_settings { assumed_gamma 1 }\n"
          << "camera { location <" << t->extent / 2 << ", 1000, " << t->extent / 2
          << "> look_at <" << t->extent / 2 << ", 0, " << t->extent / 2 + 0.01 << "> }\n"
          << "light_source { <0, 2000, 0> rgb 1 }\n"
          << "object { ground pigment { rgb <0.3, 0.6, 0.2> } }\n"
          << "object { statues }\n"
          << "#fopen Out \"heights.txt\" write\n";
    for (auto [ix, iz] : vertices) {
        const float x = ix * t->spacing, z = iz * t->spacing;
        // A ray dropped from y = 10000 returns the point where it meets the ground. Each hit
        // becomes one line "x y z" in the order of the vertices, which the reading loop below
        // relies on.
        scene << "#declare N = <0,0,0>;\n#declare H = trace(ground, <" << x << ", 10000, " << z
              << ">, <0,-1,0>, N);\n#write (Out, vstr(3, H, \" \", 0, 6), \"\\n\")\n";
    }
    scene << "#fclose Out\n";
    ASSERT_TRUE(test_support::write_file(dir + "/scene.pov", scene.str()));
    // Runs inside the track's folder, so "track.pov", "terrain.png" and the written "heights.txt"
    // are found by their plain names. +L adds the data folder, where the pictures named like
    // "st/rock.png" are looked up, and -D turns the preview window off.
    const std::string cmd = "cd '" + dir + "' && povray +Iscene.pov +Oscene.png +W96 +H96 -D " +
                            "+L'" + test_support::data_dir() + "' >povray.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read(dir + "/povray.log");
    EXPECT_TRUE(fsys::exists(dir + "/scene.png"));
    std::istringstream in(read(dir + "/heights.txt"));
    const float range = t->max_height - t->min_height;
    for (auto [ix, iz] : vertices) {
        float x, y, z;
        ASSERT_TRUE(in >> x >> y >> z) << read(dir + "/povray.log");
        // Compared at the x and z that were read back, with one height step of the picture allowed
        // plus 1e-3 for the tracing and the six printed decimals.
        EXPECT_NEAR(y, terrain_height_at(t, x, z), range / 65535 + 1e-3f) << ix << " " << iz;
    }
}

} // namespace
