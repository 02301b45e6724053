/*
 * Checks how file names become the track and demo lists, and how a folder name becomes the
 * selected track. The tests pass a hand-written name list to a builder and assert the returned
 * count before reading entries, since a shorter list would be indexed past its end. Track tests
 * write their desc files first, because display names come from them. Folders and names are
 * parallel arrays, so one index serves both.
 */
#include "core/fs.h"
#include "game/config.h"
#include "game/startup.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Startup : public testing::Test {
  protected:
    void SetUp() override {
        fs_reset();
        velk_log_reset();
        config_reset();
        // The lists behind startup_tracks() and startup_demos() outlive a test, so entries from an
        // earlier one must go.
        startup_lists_reset();
    }
    void TearDown() override {
        fs_reset();
        velk_log_reset();
    }
    // A failed assertion here returns from this helper only; the calling test carries on.
    static void data_file(const std::string &name, const std::string &bytes) {
        ASSERT_TRUE(test_support::write_file(test_support::temp_home() + "/data/" + name, bytes));
    }
};

TEST_F(Startup, TrackListWithDisplayNames) {
    data_file("hills/desc", "gamma Hills\r\nsecond line");
    data_file("sand/desc", "sand Flats");
    data_file("Alpha/desc", "\nAlpha Pass");
    // The explicit length of 9 keeps the bytes after the NUL, and the expected name still ends
    // there, at "Beta".
    data_file("mud/desc", std::string("Beta\0 Mud", 9));
    // Six of these ten count: hills appears once despite its plain and .gz files, while .bak, .hff
    // and the terrain.hf without a folder are dropped.
    const std::vector<const char *> names = {
        "Alpha/terrain.hf",  "hills/terrain.hf",  "hills/terrain.hf.bak", "hills/terrain.hf.gz",
        "mud/terrain.hf.gz", "nodesc/terrain.hf", "notrack/terrain.hff",  "sand/terrain.hf",
        "terrain.hf",        "zed/sub/terrain.hf"};
    TrackList list;
    ASSERT_EQ(startup_build_track_list(list, names, 1), 6);
    // Sorted by display name ignoring case; a missing desc gives the folder.
    const char *expected[][2] = {
        {"Alpha", ""},        {"mud", "Beta"},        {"hills", "gamma Hills"},
        {"nodesc", "nodesc"}, {"sand", "sand Flats"}, {"zed/sub", "zed/sub"}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(list.folders.data[i], expected[i][0]) << i;
        EXPECT_STREQ(list.names.data[i], expected[i][1]) << i;
    }
    EXPECT_NE(test_support::read_file(test_support::temp_home() + "/log.txt")
                  .find("hills -> gamma Hills\n"),
              std::string::npos);
    grow_free(list.folders);
    grow_free(list.names);

    TrackList none;
    const std::vector<const char *> no_tracks = {"base/version", "demos/a.zvdemo"};
    EXPECT_EQ(startup_build_track_list(none, no_tracks, 0), 0);
}

TEST_F(Startup, TrackChoiceFollowsTheFolder) {
    data_file("rabbithill/desc", "Rabbit Hill\n");
    data_file("twin1/desc", "Twin\n");
    data_file("twin2/desc", "Twin\n");
    const std::vector<const char *> names = {"rabbithill/terrain.hf", "twin1/terrain.hf",
                                             "twin2/terrain.hf"};
    TrackList &list = startup_tracks();
    ASSERT_EQ(startup_build_track_list(list, names, 0), 3);
    MenuChoice &track = config().track;

    EXPECT_EQ(startup_select_track(list, nullptr), 1);
    EXPECT_EQ(track.count, 3);
    EXPECT_STREQ(list.folders.data[track.index], "rabbithill");
    // Two tracks with one display name: the folder decides.
    for (const char *folder : {"twin1", "twin2"}) {
        EXPECT_EQ(startup_select_track(list, folder), 1);
        EXPECT_STREQ(list.folders.data[track.index], folder);
    }
    // The loop left the choice on twin2, so a failed lookup that moved it to the first track would
    // show.
    const int before = track.index;
    EXPECT_EQ(startup_select_track(list, "nowhere"), 0);
    EXPECT_EQ(track.index, before);
}

TEST_F(Startup, DemoList) {
    // The list keeps this order: notes.txt fails on its ending and old/demos on its start, while a
    // bare ".zvdemo" stays with an empty name.
    const std::vector<const char *> names = {"demos/a/race one.zvdemo", "demos/fast.zvdemo",
                                             "demos/notes.txt", "old/demos/x.zvdemo",
                                             "demos/.zvdemo"};
    DemoList &list = startup_demos();
    ASSERT_EQ(startup_build_demo_list(list, names, 0), 3);
    EXPECT_STREQ(list.files.data[0], "demos/a/race one.zvdemo");
    EXPECT_STREQ(list.names.data[0], "race one");
    EXPECT_STREQ(list.names.data[1], "fast");
    EXPECT_STREQ(list.names.data[2], "");
}

} // namespace
