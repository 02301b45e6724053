// The generated art in the base pack: every model, texture and skin the bike
// table and the roster name loads without a warning and lies where its body
// is; rider weights; fonts; statue meshes; race starts on rabbithill.
#include "bike/autopilot/roster.h"
#include "bike/bike.h"
#include "bike/bike_info.h"
#include "bike/physics.h"
#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/model.h"
#include "core/texture.h"
#include "game/race.h"
#include "game/startup.h"
#include "game/run_options.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"
#include "tools/lib/race_setup.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

class ArtPack : public testing::Test {
  protected:
    void SetUp() override {
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        fs_reset();
        tex_reset();
        model_reset();
        console_clear();
        run_options_reset();
    }
    void TearDown() override {
        model_reset();
        tex_reset();
        font_reset();
        fs_reset();
    }
    // The newest console lines holding text, as one string.
    static std::string lines_with(const char *text) {
        std::string out;
        for (int i = 0; i < 1000; ++i) {
            const char *line = console_line_back(i);
            if (!line) break;
            if (std::strstr(line, text)) out += std::string(line) + "\n";
        }
        return out;
    }
};

struct Box {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
};

Box bounds(const Model *m) {
    Box b;
    for (const Model *p = m; p; p = p->next)
        for (int i = 0; i < p->vertex_count; ++i)
            for (int k = 0; k < 3; ++k) {
                b.lo[k] = std::fmin(b.lo[k], p->positions[3 * i + k]);
                b.hi[k] = std::fmax(b.hi[k], p->positions[3 * i + k]);
            }
    return b;
}

int triangles(const Model *m) {
    int n = 0;
    for (const Model *p = m; p; p = p->next)
        if (p->shininess != -1.0f) n += p->triangle_count; // the lit pass
    return n;
}

} // namespace

TEST_F(ArtPack, EveryBikeAndRosterAssetLoadsWithoutWarning) {
    ASSERT_TRUE(physics_init());
    // Each bike of the table with its default graphics, then every roster
    // rider's skins on its bike.
    for (int i = 0; bike_info_at(i); ++i) {
        BikeState *bike = bike_create(bike_info_at(i)->name, 0, "27", nullptr, nullptr, nullptr, nullptr);
        const BikeAssets &p = bike->assist.parts;
        const Model *models[] = {p.frame_model,      p.fork_upper_model,  p.fork_lower_model,
                                 p.swingarm_model,   p.front_wheel_model, p.rear_wheel_model,
                                 p.head_model,       p.rider_body_model,  p.rider_body_fp_model,
                                 p.side_plates_model, p.front_plate_model, p.rider_plate_model};
        for (const Model *m : models)
            EXPECT_NE(m, nullptr) << bike_info_at(i)->name;
        for (uint32_t t : {p.bike_texture, p.wheels_texture, p.rider_body_texture, p.head_texture})
            EXPECT_NE(t, 0u) << bike_info_at(i)->name;
        bike_free(bike);
    }
    for (int row = 0; row < kRosterCount; ++row) {
        const RosterEntry *e = autopilot_roster_entry(row);
        BikeState *bike = bike_create(e->bike, 0, e->number, e->rider_body, e->rider_head,
                                      e->bike_skin, e->wheels_skin);
        const BikeAssets &p = bike->assist.parts;
        const struct {
            const char *asked;
            uint32_t got;
        } skins[] = {{e->rider_body, p.rider_body_texture}, {e->rider_head, p.head_texture},
                     {e->bike_skin, p.bike_texture}, {e->wheels_skin, p.wheels_texture}};
        for (const auto &s : skins) {
            if (s.asked) {
                EXPECT_STREQ(tex_name(s.got), s.asked) << e->number;
            }
        }
        bike_free(bike);
    }
    physics_shutdown();
    EXPECT_EQ(lines_with("Can't"), "");
    EXPECT_EQ(lines_with("Warning"), "");
}

TEST_F(ArtPack, PartsLieWhereTheirBodiesAre) {
    ASSERT_TRUE(physics_init());
    BikeState *bike = bike_create("kx250f(2009)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    const BikeInfo &in = bike->info;
    const BikeAssets &p = bike->assist.parts;
    // Wheels: centred on their axles, the tyre's outer radius ring + tube.
    const struct {
        const Model *m;
        float radius;
    } wheels[] = {{p.front_wheel_model, in.front_ring_radius + in.front_tube_radius},
                  {p.rear_wheel_model, in.rear_ring_radius + in.rear_tube_radius}};
    for (const auto &w : wheels) {
        const Box b = bounds(w.m);
        EXPECT_NEAR(b.hi[1], w.radius, 0.02);
        EXPECT_NEAR(b.lo[1], -w.radius, 0.02);
        EXPECT_NEAR(b.hi[2], w.radius, 0.06 * w.radius); // between two of its segments
        EXPECT_LT(b.hi[0], in.frame_size[0] / 2 + 0.05);
    }
    // The rear tyre clears the swingarm's arms.
    EXPECT_GT(bounds(p.swingarm_model).hi[0], bounds(p.rear_wheel_model).hi[0]);
    // The frame model reaches down to the pegs and up to the seat, and the
    // fork's bar reaches both grips; every part stays within a bike's size.
    const Box frame = bounds(p.frame_model);
    EXPECT_LT(frame.lo[1], in.peg_points[0][1] + 0.1f);
    EXPECT_GT(frame.hi[1] + in.frame_pos[1], 3.5f);
    const Box bar = bounds(p.fork_upper_model);
    EXPECT_LT(bar.lo[0], in.grip_points[0][0]);
    EXPECT_GT(bar.hi[0], in.grip_points[1][0]);
    for (const Model *m : {p.frame_model, p.fork_upper_model, p.fork_lower_model, p.swingarm_model}) {
        const Box b = bounds(m);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(b.lo[k], -4.0f) << model_name(m);
            EXPECT_LT(b.hi[k], 4.0f) << model_name(m);
        }
    }
    // Reflective parts (exhaust, fork tubes) come after the lit ones.
    for (const Model *m : {p.frame_model, p.fork_lower_model}) {
        EXPECT_TRUE(model_has_reflective(m)) << model_name(m);
        bool seen = false;
        for (const Model *q = m; q; q = q->next) {
            if (q->shininess == -1.0f) seen = true;
            else EXPECT_FALSE(seen) << model_name(m);
        }
    }
    // About a thousand lit triangles for the bike with its rider, a quarter
    // of them at the far level.
    int near = 0, far = 0;
    for (const Model *m : {p.frame_model, p.fork_upper_model, p.fork_lower_model, p.swingarm_model,
                           p.front_wheel_model, p.rear_wheel_model, p.rider_body_model, p.head_model}) {
        near += triangles(m);
        ASSERT_NE(m->next_level, nullptr) << model_name(m);
        EXPECT_EQ(m->next_level->lod_distance, 64);
        far += triangles(m->next_level);
    }
    EXPECT_GT(near, 700);
    EXPECT_LT(near, 1500);
    EXPECT_LT(far * 2, near);
    bike_free(bike);
    physics_shutdown();
}

TEST_F(ArtPack, RiderWeightsAndRestPose) {
    for (const char *name : {"@rider_body.qd", "@rider_body_fp.qd", "@rider_plate.qd", "@rider_body_lod6.qd"}) {
        Model *m = model_read_file(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->weights_per_vertex, 9) << name;
        std::set<int> bones;
        for (int i = 0; i < m->vertex_count; ++i) {
            float sum = 0;
            for (int b = 0; b < 9; ++b) {
                sum += m->weights[9 * i + b];
                if (m->weights[9 * i + b] > 0) bones.insert(b);
            }
            ASSERT_EQ(sum, 1.0f) << name << " vertex " << i;
        }
        if (std::strcmp(name, "@rider_plate.qd") == 0)
            EXPECT_EQ(bones, std::set<int>{8});
        else
            EXPECT_EQ(bones.size(), 9u) << name;
        model_free_lods(m);
    }
    // Hands reach the end of the arms in the rest pose, feet the legs' end.
    Model *body = model_read_file("@rider_body.qd");
    const Box b = bounds(body);
    EXPECT_NEAR(b.lo[0], -2.606f, 0.1f);
    EXPECT_NEAR(b.hi[0], 2.606f, 0.1f);
    EXPECT_NEAR(b.lo[1], -3.909f, 0.15f);
    model_free_lods(body);
}

TEST_F(ArtPack, FontsAndHudPictures) {
    font_init();
    int glyphs = 0;
    for (int c = '!'; c <= '~'; ++c)
        glyphs += font_main().glyphs[c][2] > font_main().glyphs[c][0];
    EXPECT_EQ(glyphs, 94);
    EXPECT_NE(font_main().texture, 0u);
    EXPECT_EQ(font_main().pixels, nullptr);
    // Line height within 40..48 pixels: one band's height.
    const int band = font_main().cells['A'][3] - font_main().cells['A'][1];
    EXPECT_GE(band, 40);
    EXPECT_LE(band, 48);
    for (Font *f : {&font_numbers(), &font_numbers_condensed()}) {
        int digits = 0;
        for (int c = '0'; c <= '9'; ++c)
            digits += f->cells[c][2] > f->cells[c][0];
        EXPECT_EQ(digits, 10);
        EXPECT_NE(f->pixels, nullptr);
    }
    // "27" fits a 128-pixel plate in the numbers font, "100" needs the
    // condensed one, which fits it.
    auto width = [](const Font &f, const char *t) {
        int w = 0;
        for (; *t; ++t)
            w += f.cells[int(*t)][2] - f.cells[int(*t)][0];
        return w;
    };
    EXPECT_LE(width(font_numbers(), "27"), 144);
    EXPECT_GT(width(font_numbers(), "100"), 144);
    EXPECT_LE(width(font_numbers_condensed(), "100"), 128);
    for (const char *hud : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.ppm"})
        EXPECT_NE(tex_load(hud), 0u) << hud;
}

TEST_F(ArtPack, RabbithillStartLoadsEveryModel) {
    std::string error;
    ASSERT_TRUE(race_setup_data("rabbithill", error)) << error;
    std::array<int, 40> lineup{};
    race_setup_lineup(40, false, lineup.data());
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    EXPECT_EQ(lines_with("Can't load"), "");
    const TrackState &ts = track_state();
    ASSERT_GT(ts.statues.count, 0);
    for (int i = 0; i < ts.statues.count; ++i)
        EXPECT_NE(ts.statues.data[i].model, nullptr) << ts.statues.data[i].model_name;
    const int cached = model_cache_count();
    // A second start on the same track keeps what the bikes and statues hold.
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    EXPECT_EQ(model_cache_count(), cached);
    for (int i = 0; i < ts.statues.count; ++i)
        EXPECT_STREQ(model_name(ts.statues.data[i].model), ts.statues.data[i].model_name);
    // Another track: what only rabbithill used is purged, never a model a
    // live bike or statue holds.
    ASSERT_TRUE(startup_select_track(startup_tracks(), "meadow"));
    race_start(lineup.data(), 0, 0, 0, 3, 0);
    EXPECT_LT(model_cache_count(), cached);
    const RiderSlots &rs = rider_slots();
    int bikes = 0;
    for (int s = 0; s < 40; ++s) {
        if (!rs.bikes[s]) continue;
        ++bikes;
        const BikeAssets &p = rs.bikes[s]->assist.parts;
        for (Model *m : {p.frame_model, p.fork_upper_model, p.fork_lower_model, p.swingarm_model,
                         p.front_wheel_model, p.rear_wheel_model, p.head_model, p.rider_body_model,
                         p.rider_body_fp_model, p.side_plates_model, p.front_plate_model,
                         p.rider_plate_model}) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(model_load(model_name(m)), m);
        }
    }
    EXPECT_EQ(bikes, 40);
    for (int i = 0; i < ts.statues.count; ++i) {
        if (ts.statues.data[i].model) {
            EXPECT_EQ(model_load(model_name(ts.statues.data[i].model)), ts.statues.data[i].model);
        }
    }
    race_setup_teardown();
}
