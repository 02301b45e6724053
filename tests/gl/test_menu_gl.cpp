// The menu screens drawn on an offscreen context at 800 x 600 and 1280 x 720:
// each stored rect's box shows its colour over the backdrop, the selected
// one brighter; a wide window keeps the menu 4:3 with empty margins; the
// capture's row reads "<<PRESS A KEY>>"; the standings table shows its bars
// and bands. The frames go to build/artifacts.
#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/intern.h"
#include "core/texture.h"
#include "game/config.h"
#include "game/console_cmd.h"
#include "game/loop.h"
#include "game/scene.h"
#include "game/series.h"
#include "game/menu.h"
#include "game/menu_series.h"
#include "game/menu_state.h"
#include "game/ui_view.h"
#include "platform/velk_input.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

class MenuGl : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        ASSERT_TRUE(test_support::gl_context_open(kWidth, kHeight));
        fs_reset();
        tex_reset();
        gl_load_extensions();
        font_init();
    }
    static void TearDownTestSuite() {
        font_reset();
        tex_reset();
        gl_caps_reset();
        fs_reset();
        test_support::gl_context_close();
    }
    void SetUp() override {
        config_reset();
        menu_state_reset();
        menu_screens_reset();
        console_cmd_reset();
        loop_reset();
        for (int i = 0; i < kMenuKeyCount; ++i)
            velk_code_from_name(nullptr, &main_run().menu_keys[i], kMenuKeyNames[i]);
    }
    void TearDown() override {
        menu_state_reset();
        config_reset();
    }

    int pw = 0, ph = 0;
    std::vector<uint8_t> rgb; // first row at the top

    // The open screen over a black world at pw x ph, read back.
    void draw(int width, int height) {
        pw = width;
        ph = height;
        loop_window_size()[0] = pw;
        loop_window_size()[1] = ph;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_set_projection(pw, ph);
        menu_draw_current();
        std::vector<uint8_t> px(size_t(pw) * ph * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pw, ph, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        rgb.assign(px.size(), 0);
        const size_t row = size_t(pw) * 3;
        for (int y = 0; y < ph; ++y) std::copy_n(&px[size_t(ph - 1 - y) * row], row, &rgb[size_t(y) * row]);
    }
    const uint8_t *at(int x, int y) { return &rgb[(size_t(y) * pw + x) * 3]; }
    void save(const char *name) {
        std::filesystem::create_directories(SKORVAN_ARTIFACT_DIR);
        const std::string path = std::string(SKORVAN_ARTIFACT_DIR) + "/" + name;
        // The image writer takes rows bottom first, as GL gives them.
        std::vector<uint8_t> bottom_first(rgb.size());
        const size_t row = size_t(pw) * 3;
        for (int y = 0; y < ph; ++y)
            std::copy_n(&rgb[size_t(ph - 1 - y) * row], row, &bottom_first[size_t(y) * row]);
        EXPECT_EQ(img_write_png_rgb(path.c_str(), bottom_first.data(), pw, ph), 1) << path;
    }
    // A box colour blended once over the backdrop's 0.1 grey.
    static int over_backdrop(float c, float a) {
        return int(std::lround((0.1f * (1 - a) + c * a) * 255));
    }
};

TEST_F(MenuGl, BoxesShowTheirColoursOverTheBackdrop) {
    struct Screen {
        int screen;
        const char *name;
    };
    for (const Screen &s : {Screen{kMenuMain, "main"}, Screen{kMenuNewRace, "new_race"},
                            Screen{kMenuTimeTrial, "time_trial"}, Screen{kMenuControls, "controls"}}) {
        for (const auto &size : {std::pair{800, 600}, std::pair{1280, 720}}) {
            menu_open(s.screen);
            menu_state().selected = s.screen == kMenuMain ? 0 : 2;
            draw(size.first, size.second);
            MenuPage page = menu_page(s.screen);
            int checked = 0;
            for (int i = 0; page[i]; ++i) {
                const MenuRect &r = *page[i];
                ASSERT_NE(r.x0, -1) << s.name << " item " << i;
                // Inside the box's right end, where short left-aligned texts
                // never reach (numbers show their slider there: skipped).
                const MenuNumber *numbers[] = {&config().minutes, &config().laps,
                                               &config().ghost_fade_distance};
                if (std::find_if(std::begin(numbers), std::end(numbers),
                                 [&](const MenuNumber *n) { return &n->rect == &r; }) !=
                    std::end(numbers))
                    continue;
                const uint8_t *p = at(r.x1 - 4, (r.y0 + r.y1) / 2);
                const bool selected = i == menu_state().selected;
                const bool start = s.screen != kMenuMain && s.screen != kMenuControls && i == 1;
                int want[3];
                if (start) {
                    want[0] = want[2] = over_backdrop(0, 0.3f);
                    want[1] = over_backdrop(1, 0.3f);
                } else {
                    want[0] = want[1] = want[2] =
                        selected ? over_backdrop(0.9f, 0.8f) : over_backdrop(0.5f, 0.25f);
                }
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(p[c], want[c], 2)
                        << s.name << " " << pw << "x" << ph << " item " << i << " channel " << c;
                ++checked;
            }
            EXPECT_GE(checked, 4);
            if (pw == 1280) {
                // The margins of the 4:3 area hold only the backdrop.
                for (int x : {40, 120, 1180, 1260})
                    for (int y : {100, 360, 600}) EXPECT_NEAR(at(x, y)[0], over_backdrop(0, 0), 1) << x;
            }
            save(("menu_" + std::string(s.name) + "_" + std::to_string(pw) + ".png").c_str());
        }
    }
}

// The standings of three opponents and the player over ten one-event rounds
// (two pages), three run: down the table's blank right end (x = 1050 px,
// past the last round's column) the "Next Event" bar and each page's header
// show black at half alpha over the backdrop, every second row its white
// band.
TEST_F(MenuGl, StandingsHeaderBarsAndBands) {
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
    draw(1280, 720);
    save("gl_series_standings.png");
    series_reset();

    const int bar = over_backdrop(0, 0.5f), band = over_backdrop(1, 0.25f), backdrop = over_backdrop(0, 0);
    struct Run {
        int value, length;
    };
    std::vector<Run> runs;
    bool open = false;
    for (int y = 0; y < ph - 40; ++y) { // above the build tag
        const int r = at(1050, y)[0];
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
}

// Dark text pixels inside a binding row's value box: "<<PRESS A KEY>>"
// while it is captured fills far more of it than the key name "x".
TEST_F(MenuGl, CaptureRowReadsPressAKey) {
    menu_open(kMenuControls);
    menu_state().selected = 1; // Throttle
    MenuBinding &throttle = config().bindings[kBindThrottle];
    const auto dark_in_value = [&] {
        draw(800, 600);
        const MenuRect &r = throttle.rect;
        const int x0 = r.x0 + (r.x1 - r.x0) / 4 + 4;
        int n = 0;
        for (int y = r.y0 + 2; y < r.y1 - 2; ++y)
            for (int x = x0; x < r.x1 - 4; ++x) n += at(x, y)[0] < 90;
        return n;
    };
    const int plain = dark_in_value();
    menu_state().capture = &throttle;
    const int captured = dark_in_value();
    save("menu_controls_capture_800.png");
    menu_state().capture = nullptr;
    EXPECT_GT(plain, 0);
    EXPECT_GT(captured, plain * 4);
}

TEST_F(MenuGl, ConsoleShowsTheNewestLinesAboveTheField) {
    console_clear();
    for (int i = 0; i < 60; ++i)
        console_print(("Line " + std::to_string(i) + " of the console ring, long enough to see").c_str());
    menu_open(kMenuConsole);
    ui_text_set(console_input(), "/togglespy");
    console_input().cursor = 10;
    draw(1280, 720);
    save("menu_console_1280.png");
    const MenuRect &r = console_input().rect;
    // The field is drawn selected: light over the dark overlay.
    EXPECT_GT(at(r.x1 - 20, (r.y0 + r.y1) / 2)[0], 150);
    // Above it the overlay is dark between the lines' texts.
    EXPECT_LT(at(1200, 100)[0], 40);
}

} // namespace

namespace {

// The setup and multiplayer screens: every box but the sliders shows its
// colour; the Graphics/Sound screen's status boxes are green for what the
// driver offered and red for what it did not.
TEST_F(MenuGl, SetupScreensShowTheirBoxesAndTheDriversStatus) {
    const auto is_number = [](const MenuRect *r) {
        for (const ConfigKey &k : config_keys())
            if (k.kind == ConfigKind::Number && &static_cast<const MenuNumber *>(k.item)->rect == r)
                return true;
        return false;
    };
    struct Screen {
        int screen;
        const char *name;
    };
    for (const Screen &s : {Screen{kMenuBikeSetup, "bike_setup"}, Screen{kMenuSuspension, "suspension"},
                            Screen{kMenuStability, "stability"}, Screen{kMenuGraphics, "graphics"},
                            Screen{kMenuMultiplayer, "multiplayer"}}) {
        for (const auto &size : {std::pair{800, 600}, std::pair{1280, 720}}) {
            menu_open(s.screen);
            menu_state().selected = 2;
            draw(size.first, size.second);
            save(("menu_" + std::string(s.name) + "_" + std::to_string(pw) + ".png").c_str());
            MenuPage page = menu_page(s.screen);
            for (int i = 0; page[i]; ++i) {
                const MenuRect &r = *page[i];
                ASSERT_NE(r.x0, -1) << s.name << " item " << i;
                ASSERT_GE(r.x0, 0) << s.name << " item " << i;
                ASSERT_LE(r.x1, pw) << s.name << " item " << i;
                ASSERT_LE(r.y1, ph) << s.name << " item " << i;
                if (is_number(&r)) continue;
                const uint8_t *p = at(r.x1 - 4, (r.y0 + r.y1) / 2);
                const int want = i == 2 ? over_backdrop(0.9f, 0.8f) : over_backdrop(0.5f, 0.25f);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(p[c], want, 2) << s.name << " " << pw << "x" << ph << " item " << i;
            }
        }
    }

    // The status boxes sit at the right end of their rows.
    const Settings &c = config();
    const auto status = [&](const MenuChoice &row) {
        const uint8_t *p = at(c.ground_mipmaps.rect.x1 - 4, (row.rect.y0 + row.rect.y1) / 2);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> green = {over_backdrop(0, 0.5f), over_backdrop(1, 0.5f), over_backdrop(0, 0.5f)};
    const std::vector<int> red = {over_backdrop(1, 0.5f), over_backdrop(0, 0.5f), over_backdrop(0, 0.5f)};
    const auto near = [](const std::vector<int> &a, const std::vector<int> &b) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > 2) return false;
        return true;
    };
    menu_open(kMenuGraphics);
    gl_caps_reset(); // nothing detected
    draw(800, 600);
    EXPECT_TRUE(near(status(c.use_fbo), red));
    EXPECT_TRUE(near(status(c.use_shader), red));
    save("menu_graphics_not_detected_800.png");
    gl_load_extensions();
    draw(800, 600);
    const GlCapsDetected &d = gl_caps_detected();
    EXPECT_TRUE(near(status(c.use_fbo), d.framebuffer_object ? green : red));
    EXPECT_TRUE(near(status(c.use_shader), d.fragment_shader ? green : red));
    // Mesa's llvmpipe offers both.
    EXPECT_TRUE(d.framebuffer_object && d.fragment_shader);
}

} // namespace
