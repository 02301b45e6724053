/*
 * Tests how loading a track folder fills the shared track state: gates, statues, billboards,
 * flaggers, lighting and the hash over the files. Text constants describe one full course; a test
 * takes a copy, changes an entry if it needs to, and passes it through the fixture's load(), which
 * writes the folder, rebuilds the file index and track list, and loads it. The results are then
 * read from global state, so the fixture empties that state between tests. Expected indices follow
 * from the order in which the loader appends: generated entries come before those read from the
 * course files.
 */
#include "bike/shape.h"
#include "core/console.h"
#include "core/hash.h"
#include "core/texture.h"
#include "platform/velk_log.h"
#include "tests/support/pictures.h"
#include "tests/support/test_env.h"
#include "tests/track/track_fixture.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using test_support::data_dir;
using test_support::kGateShape;
using test_support::kGates;
using test_support::kRockShape;
using test_support::TrackFiles;

// Three records: the start flagger, the lap flagger and one checkpoint flagger, each followed by
// its textures. In the first, the second bracket is loaded as b and the last number, 3, as the
// walk time. The checkpoint flagger watches 0, 300, -5 and 2; the 300 and the -5 are out of range
// on purpose, since kGates has only four checkpoints.
const char kFlaggers[] = "[ 90 0 90 ] [ 80 0 90 ] 6 0.5 3\n"
                         "@fl/s1.png @fl/s2.png @fl/s3.png @fl/s4.png @fl/s5.png\n"
                         "[ 95 0 95 ] 6 0.5\n"
                         "@fl/l1.png @fl/l2.png @fl/l3.png @fl/l4.png\n"
                         "[ 150 0 150 ] 6 0.5 0 300 -5 2\n"
                         "@fl/c.png @fl/cy.png\n";

// The middle coordinate is a height above the ground, not an absolute one. The second record
// carries a colour prefix and shares its picture with the first, so the test can tell whether the
// prefix is removed before the texture is looked up.
const char kBillboards[] = "[ 50 1 60 ] 3 2 @bb/a.png\n"
                           "[ 70 0 80 ] 4 1 #ff0000#@bb/a.png\n";

// The number after the position is not the stored facing: 0.5 loads as 0 and 3.5 as 2 to the power
// 3.5, about 11.31. The three records cover a full statue, one without a model, and one with
// neither model nor shape; NULL and null both mean no name.
const char kStatues[] = "[ 150 0 160 ] 0.5 @st/rock.qd @st/rock.png @st/rock.shp\n"
                        "[ 170 0 160 ] 3.5 NULL @st/rock.png @st/rock.shp\n"
                        "[ 190 0 160 ] 0 NULL @st/rock.png null\n";

// The sun has length 2 so that normalising it shows, and the line holding only a tab must be
// skipped without an error. Flare elements are collected until a flare_point or flare_vector
// closes them, which leaves the last element here without a flare.
const char kLighting[] = "sun_vector [ 0 2 0 ]\n"
                         "\t\n"
                         "sky_n @sky/north.ppm\n"
                         "fog [ 0.5 0.6 0.7 ] 0.01\n"
                         "flare_element [ 0 0 ] [ 1 0.5 0.25 ] 2 @fl/flare.png\n"
                         "flare_point [ 10 20 30 ]\n"
                         "flare_element [ 0 1 ] [ 1 1 1 ] 1 @fl/flare.png\n";

// Returns a new map at each call, so a test can replace or erase entries without affecting the
// others. The desc entry has two lines because only the first becomes the display name.
TrackFiles full_files() {
    return {{"timing_gates", kGates},
            {"flaggers", kFlaggers},
            {"billboards", kBillboards},
            {"statues", kStatues},
            {"lighting", kLighting},
            {"map.png", test_support::tiny_picture("map.png")},
            {"desc", "Test Track\nsecond line\n"}};
}

// Keys are paths below the data folder without "@". What is left out matters as much as what is
// in: there is a rock_norm.png but no specular picture for the rock, and a sky-u.ppm but no
// sky-e.ppm, so the tests see both a found and a missing default name.
TrackFiles extra_files() {
    TrackFiles e = {{"st/rock.shp", kRockShape}, {"startgate.shp", kGateShape},
                    {"startgate.ppm", test_support::tiny_picture("startgate.ppm")},      {"bb/a.png", test_support::tiny_picture("bb/a.png")},
                    {"st/rock.png", test_support::tiny_picture("st/rock.png")},        {"st/rock_norm.png", test_support::tiny_picture("st/rock_norm.png")},
                    {"sky/north.ppm", test_support::tiny_picture("sky/north.ppm")},      {"sky-u.ppm", test_support::tiny_picture("sky-u.ppm")},
                    {"fl/flare.png", test_support::tiny_picture("fl/flare.png")}};
    // The texture names used in kFlaggers; a name added there needs a picture here too.
    for (const char *n : {"s1", "s2", "s3", "s4", "s5", "l1", "l2", "l3", "l4", "c", "cy"})
        e[std::string("fl/") + n + ".png"] = test_support::tiny_picture(".png");
    return e;
}

// The digest computed here from the files themselves: the terrain files,
// "timing_gates", "statues" and each statue shape file once.
void expected_hash(const std::string &folder, const std::vector<std::string> &shapes,
                   uint8_t out[20]) {
    // The files are joined into one string before hashing, so their order is part of the result
    // and must match the loader's.
    std::string all;
    const std::string dir = data_dir() + "/" + folder + "/";
    for (const char *name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                             "timing_gates", "statues"})
        all += test_support::read_file(dir + name);
    // Callers list the shapes in the order the statues first use them: the start gate's before
    // those named in the statues file.
    for (const std::string &s : shapes)
        all += test_support::read_file(data_dir() + "/" + s);
    // RIPEMD-160 gives 20 bytes, the size of out.
    rmd160_of(all.data(), all.size(), out);
}

// Gives each test an empty track state and console, and a one-call way to write and load a course.
class TrackLoad : public testing::Test {
  protected:
    // Messages and cached shapes from an earlier test would otherwise be able to satisfy or upset
    // the checks of the next one.
    void SetUp() override {
        velk_log_reset();
        console_clear();
        shape_cache_reset();
    }
    // The track is freed before the caches are reset, because its statues and billboards refer to
    // shapes and textures by pointer or id.
    void TearDown() override {
        track_free();
        track_state().track_folder.clear();
        shape_cache_reset();
        tex_reset();
        startup_lists_reset();
        fs_reset();
    }
    // The order is fixed: the track list is built from the file index, and loading refuses a
    // folder that is not in the list, so the files must be on disk before the rebuild. Returns
    // what track_load() gives, 1 on success.
    int load(const TrackFiles &files, const TrackFiles &extra = extra_files(),
             const std::string &folder = "trk") {
        test_support::write_track_folder(folder, files, extra);
        test_support::rebuild_track_list();
        return test_support::load_track(folder);
    }
};

TEST_F(TrackLoad, FullTrackFillsEveryList) {
    ASSERT_EQ(load(full_files()), 1);
    const TrackState &s = track_state();
    EXPECT_EQ(s.track_display_name, "Test Track");
    EXPECT_EQ(s.track_hash_valid, 1);

    // Start-gate statues first, then the user statues.
    const TimingGates &g = track_gates();
    // Counts the checkpoints only; the two starting gates are counted separately and become
    // statues.
    EXPECT_EQ(g.gate_count, 4);
    ASSERT_EQ(g.start_gate_count, 2);
    EXPECT_EQ(g.start_gate_statue[0], 0);
    EXPECT_EQ(g.start_gate_statue[1], 1);
    EXPECT_EQ(s.first_user_statue, 2);
    // Two start-gate statues plus the three in kStatues.
    ASSERT_EQ(s.statues.count, 5);
    const Statue &gate0 = s.statues.data[0];
    EXPECT_FLOAT_EQ(gate0.x, 100.0f); // sin 0 = 0
    EXPECT_FLOAT_EQ(gate0.z, 97.0f);  // 3 ft ahead of the rider
    const Statue &rock = s.statues.data[2];
    EXPECT_STREQ(rock.model_name, "@st/rock.qd");
    EXPECT_STREQ(tex_name(rock.texture), "@st/rock.png");
    // The statues file names no maps: this one is found by putting _norm before the extension of
    // the texture's name.
    EXPECT_STREQ(tex_name(rock.normal_map), "@st/rock_norm.png");
    EXPECT_EQ(rock.specular_map, 0u);
    EXPECT_FLOAT_EQ(rock.facing, 0.0f);
    // The file gives height 0, which is measured from the terrain under the statue.
    EXPECT_NEAR(rock.y, terrain_height_at(terrain_current(), 150, 160), 1e-5);
    EXPECT_NEAR(s.statues.data[3].facing, std::pow(2.0f, 3.5f), 1e-4);
    EXPECT_EQ(s.statues.data[3].model_name, nullptr);
    // A statue without a shape still takes its place in the list, so later indices do not shift.
    EXPECT_EQ(s.statues.data[4].shape, nullptr);

    // Particles, then the flaggers' billboards, then the user billboards.
    EXPECT_EQ(s.first_particle_billboard, 0);
    EXPECT_EQ(s.start_flagger.billboard, kRoostParticleCount);
    EXPECT_EQ(s.lap_flagger.billboard, kRoostParticleCount + 1);
    ASSERT_EQ(s.flaggers.count, 1);
    EXPECT_EQ(s.flaggers.data[0].billboard, kRoostParticleCount + 2);
    EXPECT_EQ(s.first_user_billboard, kRoostParticleCount + 3);
    // After the particles come the start flagger, the lap flagger, one checkpoint flagger and two
    // user billboards: 1 + 1 + 1 + 2 = 5.
    ASSERT_EQ(s.billboards.count, kRoostParticleCount + 5);
    // The order list holds two entries for each billboard.
    EXPECT_EQ(s.billboard_order.count, 2 * s.billboards.count);
    EXPECT_FLOAT_EQ(s.start_flagger.walk_time, 3.0f);
    EXPECT_FLOAT_EQ(s.start_flagger.b[0], 80.0f);
    // A flagger's billboard starts out showing the first of its pictures.
    EXPECT_EQ(s.start_flagger.textures[0], s.billboards.data[kRoostParticleCount].texture);
    EXPECT_STREQ(tex_name(s.start_flagger.textures[4]), "@fl/s5.png");
    EXPECT_STREQ(tex_name(s.lap_flagger.textures[3]), "@fl/l4.png");
    EXPECT_STREQ(tex_name(s.flaggers.data[0].yellow_texture), "@fl/cy.png");
    // A watched checkpoint beyond the last becomes the last; below -1, -1.
    const int32_t watched[4] = {0, 3, -1, 2};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s.flaggers.data[0].checkpoints[k], watched[k]) << k;
    const Billboard &plain = s.billboards.data[s.first_user_billboard];
    EXPECT_NEAR(plain.y, terrain_height_at(terrain_current(), 50, 60) + 1, 1e-5);
    // The channels are bytes, so the sum reaches 3 * 255 only when all three are full: white is
    // the colour without a prefix.
    EXPECT_EQ(plain.r + plain.g + plain.b, 3 * 255);
    const Billboard &red = s.billboards.data[s.first_user_billboard + 1];
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
    // Equal ids show that the coloured name led to the same loaded picture, not to a second copy.
    EXPECT_EQ(red.texture, plain.texture);

    // Lighting: the sun normalised, named and default skies, fog, one
    // finished flare (the element after the last flare_point is dropped).
    const Lighting &l = track_lighting();
    EXPECT_FLOAT_EQ(l.sun_vector[1], 1.0f);
    EXPECT_STREQ(tex_name(l.sky_n), "@sky/north.ppm");
    EXPECT_STREQ(tex_name(l.sky_u), "@sky-u.ppm");
    EXPECT_EQ(l.sky_e, 0u); // "@sky-e.ppm" does not exist here
    EXPECT_FLOAT_EQ(l.fog_density, 0.01f);
    EXPECT_FLOAT_EQ(l.fog_color[2], 0.7f);
    ASSERT_EQ(s.lens_flares.count, 1);
    const LensFlare &f = s.lens_flares.data[0];
    // Kind 0 is a flare closed by flare_point; one closed by flare_vector has kind 1.
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.element_count, 1);
    EXPECT_FLOAT_EQ(f.position[2], 30.0f);
    EXPECT_FLOAT_EQ(f.color[0][2], 0.25f);
    EXPECT_FLOAT_EQ(f.size[1], 1.0f);
    EXPECT_NE(s.map_texture, 0u);

    // Statues with shapes are in the grid: the gate bars and two rocks.
    int entered = 0;
    // The sum counts cell entries, not statues, so it is checked only as a lower bound: two gate
    // bars and two rocks. The fifth statue has no shape and adds nothing.
    for (auto &row : objgrid_state().statue_grid)
        for (auto &cell : row)
            entered += cell.count;
    EXPECT_GE(entered, 4);

    uint8_t want[20];
    expected_hash("trk", {"startgate.shp", "st/rock.shp"}, want);
    EXPECT_EQ(std::memcmp(s.track_hash, want, 20), 0);
}

// Each optional file missing or broken: the load still succeeds, with what
// the file gave up to the fault and the message the fault makes.
struct OptionalCase {
    const char *what;
    const char *file;
    const char *content; // null: the file is missing
    const char *message; // expected on the console, or null for none
    std::function<void()> check;
};

TEST_F(TrackLoad, OptionalFilesMissingOrBroken) {
    // One reference serves all the cases, since each load refills the same global state.
    const TrackState &s = track_state();
    // Each row changes a single file of full_files(), so the rest of the course still loads and
    // the indices in a check can be worked out from the full track. The checks run while that
    // track is loaded.
    const OptionalCase cases[] = {
        {"no gates", "timing_gates", nullptr, nullptr,
         [&] {
             EXPECT_EQ(track_gates().gate_count, 0);
             EXPECT_EQ(s.first_user_statue, 0);
             // Flaggers watch no checkpoint without gates.
             EXPECT_EQ(s.flaggers.data[0].checkpoints[1], -1);
         }},
        {"gates without a normal lap", "timing_gates",
         "startinggate:\n[ 1 0 1 ] 0\ncheckpoints:\n9 [ 0 0 0 ] [ 1 0 0 ]\nfirstlap:\n0\n", nullptr,
         [&] {
             // The missing normallap section discards the checkpoints and robot lines, but the
             // starting gate read before it keeps its statue, so user statues begin at 1.
             EXPECT_EQ(track_gates().gate_count, 0);
             EXPECT_EQ(track_gates().robot_lines, nullptr);
             EXPECT_EQ(s.first_user_statue, 1);
         }},
        {"no flaggers", "flaggers", nullptr, nullptr,
         [&] {
             // -1 means there is no such flagger; 0 would be a real index, that of the first
             // particle.
             EXPECT_EQ(s.start_flagger.billboard, -1);
             EXPECT_EQ(s.lap_flagger.billboard, -1);
             EXPECT_EQ(s.flaggers.count, 0);
             EXPECT_EQ(s.first_user_billboard, kRoostParticleCount);
         }},
        {"flaggers cut after the start flagger", "flaggers",
         "[ 90 0 90 ] [ 80 0 90 ] 6 0.5 3\n@fl/s1.png @fl/s2.png @fl/s3.png @fl/s4.png "
         "@fl/s5.png\n[ 95 0 oops",
         nullptr,
         [&] {
             // Records read completely before the fault are kept, while the half-read lap flagger
             // leaves no billboard behind.
             EXPECT_EQ(s.start_flagger.billboard, kRoostParticleCount);
             EXPECT_EQ(s.lap_flagger.billboard, -1);
         }},
        {"billboards broken in the second record", "billboards",
         "[ 50 1 60 ] 3 2 @bb/a.png\n[ 70 0 ] 4 1 @bb/a.png\n[ 1 2 3 ] 4 5 @bb/a.png\n", nullptr,
         [&] { EXPECT_EQ(s.billboards.count, s.first_user_billboard + 1); }},
        {"statue shape missing", "statues", "[ 150 0 160 ] 0.5 NULL @st/rock.png @st/nope.shp\n",
         "Warning: missing shape file @st/nope.shp",
         [&] {
             // Two start gates and the one statue, which is kept although its shape could not be
             // found.
             ASSERT_EQ(s.statues.count, 3);
             EXPECT_EQ(s.statues.data[2].shape, nullptr);
         }},
        {"names leaving the data folders", "statues",
         "[ 150 0 160 ] 0.5 /etc/passwd @../st/rock.png @st/rock.shp\n",
         "Warning: ignoring file name '/etc/passwd'",
         [&] {
             // An absolute path and one climbing out with ".." are each treated as no name. The
             // statue itself stays, and its valid shape name still loads.
             ASSERT_EQ(s.statues.count, 3);
             EXPECT_EQ(s.statues.data[2].model_name, nullptr);
             EXPECT_EQ(s.statues.data[2].texture, 0u);
             EXPECT_NE(s.statues.data[2].shape, nullptr);
         }},
        {"no lighting", "lighting", nullptr, nullptr,
         [&] {
             const Lighting &l = track_lighting();
             // The default sun is (1, 1, 1) normalised, so each component is about 0.577.
             for (float c : l.sun_vector)
                 EXPECT_NEAR(c, 1 / std::sqrt(3.0f), 1e-6);
             EXPECT_FLOAT_EQ(l.ambient[0], 0.5f);
             EXPECT_EQ(s.lens_flares.count, 0);
             EXPECT_STREQ(tex_name(l.sky_u), "@sky-u.ppm");
         }},
        {"a zero sun", "lighting", "sun_vector [ 0 0 0 ]\n", nullptr,
         [&] {
             // A vector of length zero has no direction and cannot be normalised, so the default
             // takes its place instead of a division by zero.
             for (float c : track_lighting().sun_vector)
                 EXPECT_NEAR(c, 1 / std::sqrt(3.0f), 1e-6);
         }},
        {"unknown identifier", "lighting",
         "ambient [ 0.1 0.2 ]\nshine bright\nsun_color [ 0 0 0 ]\n",
         "Error reading lighting: Unknown identifier 'shine'",
         [&] {
             // The ambient line is one number short: the first two are set, the third keeps its
             // default of 0.5, and reading goes on to the next line. An unknown identifier, by
             // contrast, ends the reading.
             const Lighting &l = track_lighting();
             EXPECT_FLOAT_EQ(l.ambient[0], 0.1f); // those parsed are set
             EXPECT_FLOAT_EQ(l.ambient[2], 0.5f);
             EXPECT_FLOAT_EQ(l.sun_color[0], 1.0f); // the rest is ignored
         }},
        {"nine flare elements", "lighting",
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 1 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 1 ] 9 @fl/flare.png\n"
         "flare_element [ 0 0 ] [ 1 1 ] 9 @fl/flare.png\n"
         "flare_vector [ 0 1 0 ]\n",
         nullptr,
         [&] {
             ASSERT_EQ(s.lens_flares.count, 1);
             // A flare holds at most eight elements. The ninth and the malformed tenth are
             // dropped, yet the flare_vector after them still closes the flare.
             EXPECT_EQ(s.lens_flares.data[0].element_count, 8);
             EXPECT_EQ(s.lens_flares.data[0].kind, 1);
             // The ninth element has size 9, so a 1 here shows that it did not overwrite the last
             // slot.
             EXPECT_FLOAT_EQ(s.lens_flares.data[0].size[7], 1.0f);
         }},
        {"no map", "map.png", nullptr, nullptr, [&] { EXPECT_EQ(s.map_texture, 0u); }},
        {"no desc", "desc", nullptr, nullptr,
         [&] { EXPECT_EQ(s.track_display_name, s.track_folder); }},
    };
    int n = 0;
    for (const OptionalCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own folder, because writing a course does not delete files already
        // there and a "missing" file could be left over from the case before.
        const std::string folder = "trk" + std::to_string(n++);
        TrackFiles files = full_files();
        // Null removes the file, which differs from an empty string: that would write an empty
        // file.
        if (c.content)
            files[c.file] = c.content;
        else
            files.erase(c.file);
        // Ensures that a message found below comes from this case's load.
        console_clear();
        ASSERT_EQ(load(files, extra_files(), folder), 1);
        const std::string console = test_support::recent_console(12);
        if (c.message)
            EXPECT_NE(console.find(c.message), std::string::npos) << console;
        else
            EXPECT_EQ(console.find("Error"), std::string::npos) << console;
        // A missing optional file does not invalidate the hash, even when it is timing_gates,
        // which the hash covers.
        EXPECT_EQ(track_state().track_hash_valid, 1);
        c.check();
    }
}

TEST_F(TrackLoad, HashCoversOnlyTheFilesThatDecideTheRide) {
    ASSERT_EQ(load(full_files(), extra_files(), "base"), 1);
    uint8_t base[20];
    // Copied because the next load overwrites the array in the track state.
    std::memcpy(base, track_state().track_hash, 20);

    struct Change {
        const char *what;
        const char *file;
        const char *content;
        // Whether the hash must stay equal to that of the unchanged course.
        bool same;
    };
    const Change changes[] = {
        {"billboards", "billboards", "[ 1 1 1 ] 3 2 @bb/a.png\n", true},
        {"lighting", "lighting", "ambient [ 0 0 0 ]\n", true},
        {"flaggers", "flaggers", "", true},
        {"shading", "shading.ppm", "P6\n2 2\n255\n000000000000", true},
        {"statues", "statues", "[ 150 0 160 ] 0.5 NULL @st/rock.png @st/rock.shp\n", false},
        {"gates", "timing_gates", "", false},
    };
    int n = 0;
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        // The folder name differs from "base" as well, so the rows expected to match also show
        // that the name is not part of the hash.
        const std::string folder = "chg" + std::to_string(n++);
        TrackFiles files = full_files();
        files[c.file] = c.content;
        ASSERT_EQ(load(files, extra_files(), folder), 1);
        EXPECT_EQ(std::memcmp(track_state().track_hash, base, 20) == 0, c.same);
    }
    // A change in a statue's shape file changes the hash.
    TrackFiles extra = extra_files();
    // One line of shape data in place of two. The statues file is unchanged and still names the
    // same shape, so a different hash can come only from the shape file's contents.
    extra["st/rock.shp"] = "1\n0 1 0 2 0.5 1000 100\n";
    ASSERT_EQ(load(full_files(), extra, "shape"), 1);
    EXPECT_NE(std::memcmp(track_state().track_hash, base, 20), 0);
    uint8_t want[20];
    expected_hash("shape", {"startgate.shp", "st/rock.shp"}, want);
    EXPECT_EQ(std::memcmp(track_state().track_hash, want, 20), 0);
}

TEST_F(TrackLoad, FailedLoadsLeaveNoStaleHash) {
    // A successful load comes first so that there is a valid hash and name which the failures
    // below have to clear.
    ASSERT_EQ(load(full_files()), 1);
    ASSERT_EQ(track_state().track_hash_valid, 1);

    // A folder outside the track list (a server or a demo may name anything).
    for (const char *folder : {"elsewhere", "../trk", "/tmp"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(test_support::load_track(folder), 0);
        // A refused load clears the requested folder name too, so nothing can mistake it for the
        // current track.
        EXPECT_EQ(track_state().track_folder, "");
        EXPECT_EQ(track_state().track_display_name, "");
        EXPECT_EQ(track_state().track_hash_valid, 0);
        EXPECT_NE(test_support::recent_console(12).find("is not in the track list"), std::string::npos);
    }
    // A listed folder whose terrain does not load.
    test_support::write_track_folder("bad", full_files(), extra_files());
    // Overwrites the good terrain just written. The folder itself is listed, so the failure comes
    // from reading the terrain and not from the list check.
    ASSERT_TRUE(test_support::write_file(data_dir() + "/bad/terrain.hf", "not a terrain"));
    test_support::rebuild_track_list();
    // Puts a valid hash back, since the refused loads above had already cleared it.
    ASSERT_EQ(test_support::load_track("trk"), 1);
    EXPECT_EQ(test_support::load_track("bad"), 0);
    EXPECT_EQ(track_state().track_folder, "");
    EXPECT_EQ(track_state().track_hash_valid, 0);
    uint8_t zero[20] = {};
    // The bytes are zeroed as well as the flag, for code that compares hashes without looking at
    // the flag.
    EXPECT_EQ(std::memcmp(track_state().track_hash, zero, 20), 0);
}

TEST_F(TrackLoad, BillboardColourPrefixes) {
    ASSERT_EQ(load(full_files()), 1);
    ASSERT_TRUE(test_support::write_file(data_dir() + "/#ff0000", "x"));
    struct Row {
        const char *name;
        uint8_t r, g, b;
        const char *texture; // the name the texture loads by, null for none
    };
    // A prefix is exactly eight characters: "#", six hex digits in either case, and "#". So
    // "#00A0ff#" gives 0, 160, 255 and leaves "@bb/a.png" as the texture name. Anything else is
    // used whole as a file name and stays white.
    const Row rows[] = {
        {"#ff0000#@bb/a.png", 255, 0, 0, "@bb/a.png"},
        {"#00A0ff#@bb/a.png", 0, 0xa0, 255, "@bb/a.png"},
        {"#ff00g0#@bb/a.png", 255, 255, 255, nullptr}, // not hex: taken whole
        {"#ff0000", 255, 255, 255, nullptr},           // seven characters: whole
        {"@bb/a.png", 255, 255, 255, "@bb/a.png"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The record is fetched by index after the add, because a growing list may move its data.
        const int i = billboard_add(10, 0, 10, 1, 1, r.name);
        const Billboard &b = track_state().billboards.data[i];
        EXPECT_EQ(b.r, r.r);
        EXPECT_EQ(b.g, r.g);
        EXPECT_EQ(b.b, r.b);
        EXPECT_EQ(b.a, 255);
        if (r.texture)
            EXPECT_STREQ(tex_name(b.texture), r.texture);
        else
            EXPECT_EQ(b.texture, 0u);
    }
}

TEST_F(TrackLoad, EditorSavesLoadBackTheSame) {
    ASSERT_EQ(load(full_files()), 1);
    const TrackState &s = track_state();
    // The height 2 is above the ground, and must come back as 2 in the saved line rather than as
    // the absolute height.
    billboard_add(33, 2, 44, 5, 0.5f, "#102030#@bb/a.png");
    billboard_add(12, 0, 13, 1, 1, "@missing.png"); // no texture: not saved
    ASSERT_EQ(billboard_save_all(), 1);
    ASSERT_EQ(statue_save_all(), 1);
    // Saves land in the first search folder where they can be written.
    char path[1024];
    ASSERT_EQ(fs_write_path("@trk/billboards", path, sizeof path), 1);
    const std::string bb = test_support::read_file(path);
    // Numbers are written in short form and without the inner spaces of the source, so the text is
    // compared with that form and not with kBillboards.
    EXPECT_NE(bb.find("[50 1 60] 3 2 @bb/a.png\n"),
              std::string::npos)
        << bb;
    EXPECT_NE(bb.find("#ff0000#@bb/a.png\n"), std::string::npos);
    EXPECT_NE(bb.find("[33 2 44] 5 0.5 #102030#@bb/a.png\n"),
              std::string::npos);
    EXPECT_EQ(bb.find("missing"), std::string::npos);
    ASSERT_EQ(fs_write_path("@trk/statues", path, sizeof path), 1);
    const std::string st = test_support::read_file(path);
    // Compared as a whole, which also shows that the start-gate statues are not written; saved,
    // they would be added twice at the next load. The facing column has to come back as 0.5
    // although that statue's facing loaded as 0, so it cannot be worked out from facing alone.
    EXPECT_EQ(st,
              "[150 0 160] 0.5 @st/rock.qd @st/rock.png @st/rock.shp\n"
              "[170 0 160] 3.5 NULL @st/rock.png @st/rock.shp\n"
              "[190 0 160] 0 NULL @st/rock.png null\n");
    // Taken before the reload, because s refers to the live state and would show the new counts
    // afterwards.
    const int billboards = s.billboards.count - 1; // without the unsaved one
    const int statues = s.statues.count;
    ASSERT_EQ(test_support::load_track("trk"), 1);
    EXPECT_EQ(track_state().billboards.count, billboards);
    EXPECT_EQ(track_state().statues.count, statues);
    // The added billboard was saved last, so it is also last after the reload. Its colour can only
    // have come back through the prefix in the saved name.
    const Billboard &b = track_state().billboards.data[billboards - 1];
    EXPECT_EQ(b.r, 0x10);
    EXPECT_EQ(b.g, 0x20);
    EXPECT_EQ(b.b, 0x30);
}

TEST_F(TrackLoad, StatueMapsAndTextureVariants) {
    // Creates the folder on disk; the pictures written next become known only after the index is
    // rebuilt, which is why the track is loaded a second time.
    ASSERT_EQ(load(full_files()), 1);
    ASSERT_TRUE(test_support::write_file(data_dir() + "/st/wall-repeat.png", test_support::tiny_picture("st/wall-repeat.png")));
    ASSERT_TRUE(test_support::write_file(data_dir() + "/st/wall_norm-repeat.ppm", test_support::tiny_picture("st/wall_norm-repeat.ppm")));
    ASSERT_TRUE(test_support::write_file(data_dir() + "/st/wall_spec-repeat.seq", test_support::tiny_picture("st/wall_spec-repeat.seq")));
    ASSERT_TRUE(test_support::write_file(data_dir() + "/st/box.png", test_support::tiny_picture("st/box.png")));
    ASSERT_TRUE(test_support::write_file(data_dir() + "/st/boxmodel_spec.png", test_support::tiny_picture("st/boxmodel_spec.png")));
    ASSERT_TRUE(test_support::write_file(data_dir() + "/st/rock-wet.png", test_support::tiny_picture("st/rock-wet.png")));
    test_support::rebuild_track_list();
    ASSERT_EQ(test_support::load_track("trk"), 1);
    const TrackState &s = track_state();
    const Statue &wall =
        s.statues.data[statue_add(20, 0, 20, 0, nullptr, "@st/wall-repeat.png", nullptr)];
    // The map suffix goes before "-repeat", so wall-repeat becomes wall_norm-repeat, and the map
    // may have another extension than the texture.
    EXPECT_STREQ(tex_name(wall.normal_map), "@st/wall_norm-repeat.ppm");
    EXPECT_STREQ(tex_name(wall.specular_map), "@st/wall_spec-repeat.seq");
    // Without a map of its texture the model's name is tried.
    const Statue &box =
        s.statues.data[statue_add(20, 0, 20, 0, "@st/boxmodel.qd", "@st/box.png", nullptr)];
    // Neither box_norm nor boxmodel_norm exists, so both names fail and the id is 0.
    EXPECT_EQ(box.normal_map, 0u);
    EXPECT_STREQ(tex_name(box.specular_map), "@st/boxmodel_spec.png");

    // The variant's name is made by replacing the given ending: "@st/rock.png" without ".png" and
    // with "-wet.png" is "@st/rock-wet.png".
    EXPECT_STREQ(tex_name(statue_texture_variant("@st/rock.png", ".png", "-wet.png")),
                 "@st/rock-wet.png");
    // The name does not end in ".ppm", so there is nothing to replace and the result is 0,
    // although the wet picture exists.
    EXPECT_EQ(statue_texture_variant("@st/rock.png", ".ppm", "-wet.png"), 0u);
    // Here the ending fits but no box-wet.png was written, which gives 0 as well.
    EXPECT_EQ(statue_texture_variant("@st/box.png", ".png", "-wet.png"), 0u);
}

} // namespace
