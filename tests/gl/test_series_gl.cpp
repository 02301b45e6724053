// The standings screen drawn on an offscreen context at 1280 x 720: down the
// table's blank right end, the "Next Event" bar and each page's header bar
// show black at half alpha over the backdrop, and every second rider's row
// its white band; a second page of rounds follows the first. The frame goes
// to build/artifacts.
#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/intern.h"
#include "core/texture.h"
#include "game/config.h"
#include "game/loop.h"
#include "game/menu.h"
#include "game/menu_series.h"
#include "game/menu_state.h"
#include "game/scene.h"
#include "game/series.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

TEST(SeriesGl, StandingsHeaderBarsAndBands) {
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    ASSERT_TRUE(test_support::gl_context_open(kWidth, kHeight));
    fs_reset();
    tex_reset();
    gl_load_extensions();
    font_init();
    config_reset();
    menu_state_reset();
    menu_screens_reset();
    loop_reset();

    // Three opponents and the player, ten one-event rounds (two pages), the
    // first three run.
    Series s{};
    s.title = intern_string("Table Cup");
    s.opponent_count = 3;
    for (int k = 0; k < 3; ++k) s.opponents[k] = 30 + k;
    s.event_count = 10;
    s.events.assign(10, SeriesEvent{});
    for (int i = 0; i < 10; ++i) {
        SeriesEvent &e = s.events[size_t(i)];
        e.name = intern_string(("Event " + std::to_string(i + 1)).c_str());
        for (int p = 0; p < 40; ++p) e.moto_points[p] = e.round_points[p] = std::max(25 - p, 0);
        for (int k = 0; k < 4; ++k) e.positions[k] = (k + i) % 4;
    }
    s.completed = 3;
    series_compute_round_ranks(s);
    series_reset();
    series_list().push_back(s);
    menu_series_select(0);
    menu_open(kMenuStandings);

    loop_window_size()[0] = kWidth;
    loop_window_size()[1] = kHeight;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_set_projection(kWidth, kHeight);
    menu_draw_current();
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    std::filesystem::create_directories(SKORVAN_ARTIFACT_DIR);
    EXPECT_EQ(img_write_png_rgb((std::string(SKORVAN_ARTIFACT_DIR) + "/gl_series_standings.png").c_str(),
                                px.data(), kWidth, kHeight),
              1);

    // Runs of colour down x = 1050 (table unit 59.3 of 60.5: past the last
    // round's column), the backdrop's grey (0.1) left out.
    const int bar = int(std::lround((0.1f * 0.5f) * 255));          // black at 0.5
    const int band = int(std::lround((0.1f * 0.75f + 0.25f) * 255)); // white at 0.25
    const int backdrop = int(std::lround(0.1f * 255));
    struct Run {
        int value, length;
    };
    std::vector<Run> runs;
    bool open = false;
    for (int y = 0; y < kHeight - 40; ++y) { // above the build tag
        const int r = px[(size_t(kHeight - 1 - y) * kWidth + 1050) * 3];
        const bool on_backdrop = std::abs(r - backdrop) <= 1;
        const bool extends = open && !on_backdrop && runs.back().value == r;
        open = !on_backdrop;
        if (on_backdrop) continue;
        if (extends) {
            ++runs.back().length;
        } else {
            runs.push_back({r, 1});
        }
    }
    // The Next Event bar (1 unit, 22.5 px), then per page the header (1
    // table unit, 15 px) and the bands of rows 2 and 4.
    const std::vector<int> want = {bar, bar, band, band, bar, band, band};
    ASSERT_EQ(runs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(runs[i].value, want[i], 1) << i;
        EXPECT_NEAR(runs[i].length, i == 0 ? 22.5 : 15, 1.01) << i;
    }

    series_reset();
    menu_state_reset();
    font_reset();
    tex_reset();
    gl_caps_reset();
    fs_reset();
    test_support::gl_context_close();
}

} // namespace
