// A small track made by code and loaded with the editor set up, for the
// editor tests: the rolling 64-tile terrain of the track fixture, two timing
// gates, a billboard, two statues of one model (one textured with a ".ppm"),
// an 800 x 600 window and the menu keys. The mouse and keys are driven
// through editor_input and editor_update as the tick loop does.
#pragma once

#include "core/console.h"
#include "core/fs.h"
#include "core/texture.h"
#include "editor/editor.h"
#include "game/loop.h"
#include "game/run_options.h"
#include "game/ui_view.h"
#include "platform/velk_input.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"
#include "tests/track/track_fixture.h"
#include "tools/lib/qd_writer.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <string>

namespace editor_test {

inline const char kGates[] = "startinggate:\n"
                             "[ 100 0 100 ] 0\n"
                             "checkpoints:\n"
                             "30 [ 192 0 100 ] [ 1 0 0 ]\n"
                             "30 [ 192 0 280 ] [ -1 0 0 ]\n"
                             "firstlap:\n100001 0\n"
                             "normallap:\n1 0\n";
inline const char kBillboards[] = "[ 50 1 60 ] 3 2 @bb/a.png\n";
inline const char kStatues[] = "[ 150 0 160 ] 0.5 @st/rock.qd @st/rock.png NULL\n"
                               "[ 170 0 160 ] 1.5 @st/rock.qd @st/rock.ppm NULL\n";
inline const char kGateShape[] = "1\n0 1 0 0.3 0.5 8000 600\n";

// A small pyramid.
inline std::string rock_model() {
    QdPart p;
    p.vertices = {{{-1, 0, -1}, {0, 1, 0}, {0, 0}},
                  {{1, 0, -1}, {0, 1, 0}, {1, 0}},
                  {{1, 0, 1}, {0, 1, 0}, {1, 1}},
                  {{-1, 0, 1}, {0, 1, 0}, {0, 1}},
                  {{0, 2, 0}, {0, 1, 0}, {0.5f, 0.5f}}};
    p.triangles = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    return qd_write({p});
}

inline test_support::TrackFiles course_files() {
    return {{"timing_gates", kGates}, {"billboards", kBillboards}, {"statues", kStatues}};
}

inline test_support::TrackFiles extra_files() {
    using test_support::tiny_picture;
    return {{"st/rock.qd", rock_model()},
            {"st/rock.png", tiny_picture("st/rock.png")},
            {"st/rock.ppm", tiny_picture("st/rock.ppm")},
            {"bb/a.png", tiny_picture("bb/a.png")},
            {"startgate.shp", kGateShape},
            {"startgate.ppm", tiny_picture("startgate.ppm")}};
}

constexpr int kWidth = 800, kHeight = 600;

class EditorTest : public testing::Test {
  protected:
    const std::string folder = "edtrk";

    void SetUp() override {
        velk_log_reset();
        console_clear();
        editor_panel_reset();
        run_options().editor = 1;
        for (int i = 0; i < kMenuKeyCount; ++i)
            velk_code_from_name(nullptr, &main_run().menu_keys[i], kMenuKeyNames[i]);
        main_run().menu_keys[kKeyCursorLeft] = VELK_CODE_MOUSE_LEFT;
        main_run().menu_keys[kKeyCursorRight] = VELK_CODE_MOUSE_RIGHT;
        ui_set_layout_only(1);
        ui_set_view_extents(1, 0.75f);
        loop_window_size()[0] = kWidth;
        loop_window_size()[1] = kHeight;
        test_support::write_track_folder(folder, course_files(), extra_files());
        test_support::rebuild_track_list();
        before_load();
        ASSERT_EQ(test_support::load_track(folder), 1);
        ASSERT_TRUE(editor_active());
        layout();
    }
    void TearDown() override {
        track_free();
        track_state().track_folder.clear();
        run_options().editor = 0;
        ui_set_layout_only(0);
        editor_panel_reset();
        tex_reset();
        startup_lists_reset();
        fs_reset();
    }

    // What a suite needs between the fresh file index and the load.
    virtual void before_load() {}
    Terrain *terrain() { return terrain_current(); }
    EditorState &ed() { return editor_state(); }
    EditorPanel &panel() { return editor_panel(); }
    // The panel's rectangles for the current tool, as a frame lays them out.
    void layout() { editor_draw_panel(); }
    void mouse(int x, int y) {
        loop_mouse_position()[0] = x;
        loop_mouse_position()[1] = y;
    }
    void mouse_on(const MenuRect &r) { mouse((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }
    // The window point over world (x, z).
    void mouse_at_map(float x, float z) {
        const float feet = terrain()->extent / std::exp2(float(panel().zoom.value));
        mouse(int(std::lround((x - ed().view_centre[0]) / feet * kHeight + kWidth / 2)),
              int(std::lround((z - ed().view_centre[1]) / feet * kHeight + kHeight / 2)));
    }
    int key(int code) { return editor_input(code, 1); }
    int left(int pressed) { return editor_input(VELK_CODE_MOUSE_LEFT, pressed); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) editor_update();
    }
    // Where the editor writes a track file.
    std::string written_file(const char *name) {
        char path[1024];
        const std::string data_name = "@" + folder + "/" + name;
        if (!fs_write_path(data_name.c_str(), path, sizeof path)) return {};
        return path;
    }
};

} // namespace editor_test
