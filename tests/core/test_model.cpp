// Models: ".qd" parsing from memory, the writer's round trip, tangents, the
// cache with its levels, generations and purge, skinning, environment
// mapping and the POV-Ray block.
#include "core/console.h"
#include "core/fs.h"
#include "core/model.h"
#include "core/vfile.h"
#include "game/run_options.h"
#include "tests/support/test_env.h"
#include "tools/lib/gzip_writer.h"
#include "tools/lib/qd_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The text is passed with its length, so the parser is bounded by the size and not by a
// terminator. The result is a list of parts owned by the caller, who gives it back with
// model_free_parts.
Model *parse(const std::string &text, const char *name = "m") {
    return model_read_memory(text.data(), text.size(), name);
}

// Parts hang together through next, so a null model counts as 0.
int part_count(const Model *m) {
    int n = 0;
    for (; m; m = m->next)
        ++n;
    return n;
}

// One quad (two triangles) in the xy plane, file v = y.
QdPart quad_part(float shininess = 32, int W = 0) {
    // The corners run counter-clockwise from the origin, and each test counts on that order:
    // vertex 0 is (0, 0), vertex 2 is (1, 1) and vertex 3 is (0, 1).
    QdPart p;
    p.shininess = shininess;
    p.reflectivity = 0.5f;
    p.colour[0] = 0.25f, p.colour[1] = 0.5f, p.colour[2] = 0.75f;
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (auto &c : xy) {
        QdVertex v{{c[0], c[1], 0}, {0, 0, 1}, {c[0], c[1]}};
        // With W above 0 each vertex gets W weights, all of it on bone 0. With W = 0 the weight
        // list stays empty, which makes a rigid part.
        if (W) v.w.assign(size_t(W), 0.0f), v.w[0] = 1;
        p.vertices.push_back(v);
    }
    p.triangles = {{0, 1, 2}, {0, 2, 3}};
    return p;
}

// ZV_HOME has to be set before this is called, because a std::string cannot be built from a null
// pointer.
std::string data_dir() {
    return std::getenv("ZV_HOME");
}

// The model cache, the file layer, the console and the run options outlive a single test, so they
// are put back to a known state before each one.
class ModelCache : public testing::Test {
  protected:
    void SetUp() override {
        fs_reset();
        model_reset();
        console_clear();
        // TearDown leaves the options alone, so a bias or debug level set by one test lasts until
        // this line runs for the next.
        run_options() = RunOptions{};
        run_options().model_lod_scale = 1;
    }
    void TearDown() override {
        model_reset();
        fs_reset();
    }
    // A failed ASSERT here returns from put only. The failure is recorded, but the calling test
    // goes on.
    void put(const std::string &name, const std::string &bytes) {
        ASSERT_TRUE(test_support::write_file(data_dir() + "/" + name, bytes));
    }
};

} // namespace

TEST(ModelParse, FormsAndReadingRules) {
    // Headerless: one rigid part, shininess 32, colour (1, 1, 1, 1), v flipped.
    Model *h = parse(qd_write_headerless(quad_part()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(part_count(h), 1);
    EXPECT_EQ(h->shininess, 32);
    // quad_part sets 0.25, 0.5 and 0.75, so four ones show that the colour is a default and not
    // taken from the part.
    for (float c : h->colour)
        EXPECT_EQ(c, 1);
    EXPECT_EQ(h->weights_per_vertex, 0);
    EXPECT_EQ(h->texcoords[2 * 3 + 1], 0.0f); // file v = 1 stored as 0
    EXPECT_FALSE(h->has_reflective);
    model_free_parts(h);

    // Version 1: colour a = 1 for a lit part, the reflectivity for a
    // reflective one; the first part's flag is the OR over all parts.
    Model *m = parse(qd_write({quad_part(8), quad_part(-1)}));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(part_count(m), 2);
    // Both parts carry reflectivity 0.5. The lit one, with shininess 8, gets 1 all the same, while
    // shininess -1 marks the second as reflective and lets its 0.5 through.
    EXPECT_EQ(m->colour[3], 1.0f);
    EXPECT_EQ(m->next->colour[3], 0.5f);
    // Shininess 8 alone would not set this flag. It comes from the second part.
    EXPECT_TRUE(m->has_reflective);
    EXPECT_TRUE(m->next->has_reflective);
    EXPECT_EQ(model_has_reflective(m), 1);
    model_free_parts(m);

    // Version 2 weights: 3, 1 -> 0.75, 0.25; 0, 0 -> 0.5 each; a negative
    // weight counts as 0 (so -1, 1 -> 0, 1; -1, -1 -> 0.5 each).
    struct Case {
        float a, b, wa, wb;
    } cases[] = {{3, 1, 0.75f, 0.25f}, {0, 0, 0.5f, 0.5f}, {-1, 1, 0, 1}, {-1, -1, 0.5f, 0.5f},
                 {-1e30f, 1e-30f, 0, 1}};
    // Negative weights have to become 0 before the sum is taken. With -1e30 and 1e-30 a plain
    // float sum is -1e30 and the small weight is lost, whereas clamping first leaves 0 and 1e-30,
    // which divide to 0 and 1.
    for (const Case &c : cases) {
        QdPart p = quad_part(32, 2);
        p.vertices[0].w = {c.a, c.b};
        Model *w = parse(qd_write({p}, 2));
        ASSERT_NE(w, nullptr) << c.a;
        // Exact comparison works because each expected weight (0, 0.25, 0.5, 0.75, 1) has an exact
        // binary form.
        EXPECT_EQ(w->weights[0], c.wa) << c.a << " " << c.b;
        EXPECT_EQ(w->weights[1], c.wb) << c.a << " " << c.b;
        // The rest copies sit right after the current positions.
        EXPECT_EQ(0, std::memcmp(w->positions, w->positions + 3 * 4, sizeof(float) * 12));
        model_free_parts(w);
    }
}

TEST(ModelParse, FailuresAndBounds) {
    // Serves as a well-formed body for the version and bone rows below, where substr(4) takes off
    // as many characters as "QD1" and its newline have.
    const std::string two = qd_write({quad_part(), quad_part()});
    // The third part cut off: the first two are the model.
    std::string three = qd_write({quad_part(), quad_part(), quad_part()});
    three.resize(three.size() - 10);
    Model *m = parse(three);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(part_count(m), 2);
    model_free_parts(m);

    QdPart bad = quad_part();
    // Four vertices allow the indices 0 to 3, so 4 is the first one out of range.
    bad.triangles[1] = {0, 2, 4}; // index V
    QdPart negative = quad_part();
    negative.triangles[0] = {0, -1, 2};
    // Each row breaks one rule. The counts 1048577 and 2097153 are one above 2^20 and 2^21, while
    // 1000000 lies below the first of them and is refused because the text is far too short for
    // it. 99999999999 does not fit in a 32-bit int.
    const struct {
        const char *what;
        std::string text;
    } refused[] = {
        {"bad index in the first part", qd_write({bad})},
        {"negative index", qd_write({negative})},
        {"version 3", "QD3\n" + two.substr(4)},
        {"W above 16", "QD2\n17 bones\n" + two.substr(4)},
        {"W negative", "QD2\n-1 bones\n" + two.substr(4)},
        {"huge V", "QD1\n32 0 1 1 1 1048577 1\n0 0 0 0 0 1 0 0\n0 0 0\n"},
        {"huge T", "QD1\n32 0 1 1 1 1 2097153\n0 0 0 0 0 1 0 0\n0 0 0\n"},
        {"V the text cannot hold", "QD1\n32 0 1 1 1 1000000 1\n0 0 0 0 0 1 0 0\n"},
        {"zero vertices", "QD1\n32 0 1 1 1 0 0\n"},
        {"V past an int", "QD1\n32 0 1 1 1 99999999999 1\n"},
        {"nan in a vertex", "QD1\n32 0 1 1 1 1 0\nnan 0 0 0 0 1 0 0\n"},
        {"empty", ""},
        {"headerless cut", "3 1\n0 0 0 0 0 1 0 0\n"},
    };
    // A refused text gives null and not an empty model, so there is nothing to free.
    for (const auto &r : refused)
        EXPECT_EQ(parse(r.text), nullptr) << r.what;

    // A bad later part only ends the list.
    Model *one = parse(qd_write({quad_part(), bad}));
    // The same bad part gave null when it stood first in the table above. Behind a whole part it
    // costs only itself.
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(part_count(one), 1);
    model_free_parts(one);
}

TEST(ModelParse, WriterRoundTripIsExact) {
    QdPart p = quad_part(12.5f, 3);
    uint32_t s = 12345;
    for (QdVertex &v : p.vertices) {
        for (float *f : {&v.p[0], &v.p[1], &v.p[2], &v.n[0], &v.uv[0]}) {
            // The unsigned product wraps modulo 2^32, so every run gets the same numbers. The
            // shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives a value
            // from 0 up to 1, and the last steps spread it between -18.5 and 18.5.
            s = s * 1664525u + 1013904223u;
            *f = (float(s >> 8) / 16777216.0f - 0.5f) * 37.0f;
        }
        // These sum to exactly 1, so scaling the weights to a sum of 1 on reading leaves every bit
        // as it was.
        v.w = {0.5f, 0.25f, 0.25f};
    }
    // A tiny value, a large one and 0.1, which has no exact binary form, would come back changed
    // if the writer printed too few digits.
    p.vertices[1].p[0] = 1e-7f;
    p.vertices[2].p[1] = -123456.78f;
    p.vertices[3].uv[1] = 0.1f;
    Model *m = parse(qd_write({p}, 3));
    ASSERT_NE(m, nullptr);
    for (size_t i = 0; i < p.vertices.size(); ++i) {
        // One loop serves positions, normals and weights because W is 3 here, the same as the
        // number of axes.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m->positions[3 * i + k], p.vertices[i].p[k]);
            // Only n[0] was replaced, so these normals are not of unit length. Equality shows that
            // reading does not rescale them.
            EXPECT_EQ(m->normals[3 * i + k], p.vertices[i].n[k]);
            EXPECT_EQ(m->weights[3 * i + k], p.vertices[i].w[size_t(k)]);
        }
        EXPECT_EQ(m->texcoords[2 * i], p.vertices[i].uv[0]);
        // The flip is repeated here in float arithmetic, so the rounding of 1 - v is part of the
        // expected value.
        EXPECT_EQ(m->texcoords[2 * i + 1], 1 - p.vertices[i].uv[1]);
    }
    EXPECT_EQ(m->shininess, 12.5f);
    EXPECT_EQ(m->colour[1], 0.5f);
    model_free_parts(m);
}

TEST(ModelGeometry, TangentsStayFinite) {
    // File v = y: stored v runs downward, and the tangent is -x by the
    // orientation rule; with file v = 1 - y it is +x.
    QdPart down = quad_part();
    // The two quads differ only in their v direction, so the change of sign in the tangent can
    // come from nothing else.
    QdPart up = quad_part();
    for (QdVertex &v : up.vertices)
        v.uv[1] = 1 - v.uv[1];
    Model *a = parse(qd_write({down}));
    Model *b = parse(qd_write({up}));
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(a->tangents[3 * i], -1) << i;
        EXPECT_FLOAT_EQ(b->tangents[3 * i], 1) << i;
        EXPECT_FLOAT_EQ(b->tangents[3 * i + 1], 0) << i;
    }
    model_free_parts(a);
    model_free_parts(b);

    // A zero-area mapping takes the longer edge; an unused vertex gets a unit
    // vector across its normal; a zero normal still gives a unit tangent.
    QdPart flat;
    flat.vertices = {{{0, 0, 0}, {0, 0, 1}, {0.5f, 0.5f}},
                     {{2, 0, 0}, {0, 0, 1}, {0.5f, 0.5f}},
                     {{0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f}},
                     {{5, 5, 5}, {0, 1, 0}, {0, 0}},
                     {{6, 5, 5}, {0, 0, 0}, {0, 0}}};
    flat.triangles = {{0, 1, 2}};
    Model *f = parse(qd_write({flat}));
    ASSERT_NE(f, nullptr);
    // All three corners share one texture point, so the mapping gives no direction. The edges from
    // vertex 0 are (2, 0, 0) and (0, 1, 0), and the longer one gives +x.
    EXPECT_FLOAT_EQ(f->tangents[0], 1);
    // The loop runs over all five vertices, so it includes vertex 3, which is in no triangle, and
    // vertex 4, whose normal is zero.
    for (int i = 0; i < 5; ++i) {
        const float *t = f->tangents + 3 * i;
        EXPECT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2])) << i;
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1, 1e-6) << i;
    }
    // The dot product with (0, 1, 0) is just the y component, so 0 means perpendicular.
    EXPECT_NEAR(f->tangents[3 * 3 + 1], 0, 1e-6); // across the normal (0, 1, 0)
    model_free_parts(f);
}

TEST(ModelGeometry, Skinning) {
    // Bone 0 moves vertices 0 and 1, bone 1 vertices 2 and 3, vertex 3 half
    // and half.
    QdPart p = quad_part(32, 2);
    p.vertices[0].w = {1, 0};
    p.vertices[1].w = {1, 0};
    p.vertices[2].w = {0, 1};
    p.vertices[3].w = {0.5f, 0.5f};
    // Neither 0.1 nor 0.37 is exact in binary. Taking a bone position away and adding it back
    // could change the last bits, which the byte comparison of the rest pose would then show.
    for (QdVertex &v : p.vertices)
        v.p[0] += 0.1f, v.p[1] -= 0.37f;
    Model *m = parse(qd_write({p}, 2));
    ASSERT_NE(m, nullptr);
    // Two bones with three coordinates each. Passing the same array as rest and current positions
    // means that no bone has moved.
    const float rest[6] = {1.456f, 0.875f, 0.01f, -0.269f, -2.208f, 0.01f};
    // Two 3x3 identity matrices, bone 0 in the first nine values and bone 1 in the last nine.
    float rot[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<float> before(m->positions, m->positions + 12);

    model_skin(m, rest, rest, rot, 3); // a count other than W
    EXPECT_EQ(0, std::memcmp(before.data(), m->positions, sizeof(float) * 12));
    // Unmoved bones have to give back the same bytes and not merely close values.
    model_skin(m, rest, rest, rot, 2); // the rest pose
    EXPECT_EQ(0, std::memcmp(before.data(), m->positions, sizeof(float) * 12));

    // Turn bone 0 a quarter about z (x -> y) at its rest position.
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // Only the first nine values are replaced, so bone 1 keeps its identity rotation.
    std::memcpy(rot, quarter, sizeof quarter);
    model_skin(m, rest, rest, rot, 2);
    EXPECT_EQ(m->positions[6], before[6]); // vertex 2: bone 1 only
    EXPECT_EQ(m->positions[7], before[7]);
    // Vertex 0 is at (0.1, -0.37), so dx = -1.356 and dy = -1.245. The quarter turn makes (dx, dy)
    // into (-dy, dx), which puts the vertex at about (2.701, -0.481).
    const float dx = before[0] - rest[0], dy = before[1] - rest[1];
    EXPECT_NEAR(m->positions[0], rest[0] - dy, 1e-5);
    EXPECT_NEAR(m->positions[1], rest[1] + dx, 1e-5);
    EXPECT_NE(m->positions[9], before[9]); // vertex 3 moves half
    for (int i = 0; i < 4; ++i) {
        const float *n = m->normals + 3 * i;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5);
    }
    model_free_parts(m);
}

TEST(ModelGeometry, EnvironmentMapping) {
    float uv[2];
    // The float nearest 1.0000001 is slightly above 1, where an arc cosine would give NaN.
    const float up[3] = {0, 1, 0}, down[3] = {0, -1, 0}, over[3] = {0, 1.0000001f, 0},
                side[3] = {1, 0, 0}, nan3[3] = {NAN, NAN, NAN};
    model_environment_uv(up, uv);
    EXPECT_EQ(uv[0], 0.5f);
    EXPECT_EQ(uv[1], 0.5f);
    // Straight down has no single direction around the centre, so only a finite result is asked
    // for, and the same goes for overlong and NaN input.
    for (const float *d : {down, over, nan3}) {
        model_environment_uv(d, uv);
        EXPECT_TRUE(std::isfinite(uv[0]) && std::isfinite(uv[1]));
    }
    model_environment_uv(side, uv);
    EXPECT_FLOAT_EQ(uv[0], 0.75f); // a quarter turn from up: radius 1/4
    EXPECT_FLOAT_EQ(uv[1], 0.5f);

    // A part seen straight from above reflects straight up at its centre.
    QdPart p = quad_part(-1);
    // The order matters: y is copied to z before it is cleared. The quad ends up in the xz plane
    // with its normals pointing up.
    for (QdVertex &v : p.vertices)
        v.n[0] = 0, v.n[1] = 1, v.n[2] = 0, v.p[2] = v.p[1], v.p[1] = 0;
    Model *m = parse(qd_write({p}));
    ASSERT_NE(m, nullptr);
    // The eye is right above vertex 0, so the view ray there turns back along (0, 1, 0), the
    // direction that maps to (0.5, 0.5).
    const float eye[3] = {0, 10, 0}, pos[3] = {0, 0, 0};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_environment_map(m, eye, pos, rot);
    // The file gave this vertex (0, 0), so 0.5 shows that the mapping replaced the stored
    // coordinates.
    EXPECT_EQ(m->texcoords[0], 0.5f);
    EXPECT_EQ(m->texcoords[1], 0.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::isfinite(m->texcoords[i]));
    model_free_parts(m);
}

TEST(ModelGeometry, PovMesh2Block) {
    QdPart p;
    p.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}}, {{1, 0, 0}, {0, 0, 1}, {1, 0}},
                  {{0, 1, 0}, {0, 0, 1}, {0, 1}}};
    p.triangles = {{0, 1, 2}};
    Model *m = parse(qd_write({p}));
    ASSERT_NE(m, nullptr);
    const std::string path = test_support::temp_home() + "/part.pov";
    VFile *f = vfile_open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(model_write_pov_mesh2(m, f), 1);
    // Closed before the file is read back, so that text still held in a buffer reaches it.
    vfile_close(f);
    // The uv list shows the stored, flipped v: file (0, 0) is written as (0, 1) and file (0, 1) as
    // (0, 0). The last entry of a list has no comma.
    EXPECT_EQ(test_support::read_file(path),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t3\n"
              "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
              "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
              "}\n");
    model_free_parts(m);
}

TEST_F(ModelCache, LevelsOfDetail) {
    // The three real levels have one, two and three parts, so a part count tells which file was
    // loaded.
    put("models/x.qd", qd_write({quad_part()}));
    put("models/x_lod1.qd", qd_write({quad_part(), quad_part()}));
    put("models/x_lod3.qd.gz", gzip_compress(qd_write({quad_part(), quad_part(), quad_part()})));
    // Not levels: no number, not finite, out of range, another base.
    put("models/x_lod.qd", qd_write({quad_part()}));
    put("models/x_lodinf.qd", qd_write({quad_part()}));
    put("models/x_lod99.qd", qd_write({quad_part()}));
    put("models/x_lod -1.qd", qd_write({quad_part()}));
    put("models/xy_lod2.qd", qd_write({quad_part()}));
    Model *m = model_load("@models/x.qd");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_level, nullptr);
    // The number in the name is a power of two: _lod1 gives 2 and _lod3 gives 8. The missing _lod2
    // leaves no gap in the list.
    EXPECT_EQ(m->next_level->lod_distance, 2);
    ASSERT_NE(m->next_level->next_level, nullptr);
    EXPECT_EQ(m->next_level->next_level->lod_distance, 8);
    EXPECT_EQ(part_count(m->next_level->next_level), 3);
    EXPECT_EQ(m->next_level->next_level->next_level, nullptr);

    // The distances are 5, 1 and 9. Against thresholds 2 and 8 they pick the middle level, the
    // base and the last level.
    const float eye[3] = {0, 0, 0}, at5[3] = {3, 4, 0}, at1[3] = {0, 0, 1}, at9[3] = {9, 0, 0};
    EXPECT_EQ(model_choose_level(m, eye, at5), m->next_level);
    EXPECT_EQ(model_choose_level(m, eye, at1), m);
    EXPECT_EQ(model_choose_level(m, eye, at9), m->next_level->next_level);
    run_options().model_lod_bias = 2; // the level at 2 no longer counts as a distance
    EXPECT_EQ(model_choose_level(m, eye, at1), m->next_level);
    // The levels hang from their base model and are not counted as cache entries of their own.
    EXPECT_EQ(model_cache_count(), 1);
}

TEST_F(ModelCache, CaseMismatchAndGenerations) {
    put("a.qd", qd_write({quad_part()}));
    put("b.qd", qd_write({quad_part()}));
    put("menu.qd", qd_write({quad_part()}));
    put("keep.qd", qd_write({quad_part()}));
    // A failed load leaves no entry, which the count of 4 further down confirms.
    EXPECT_EQ(model_load("@nothere.qd"), nullptr);
    Model *menu = model_load("@menu.qd"); // before the first track: generation 0
    Model *keep = model_load("@keep.qd");
    ASSERT_TRUE(menu && keep);

    // The same pointer means that the other spelling found the cached model and did not load a
    // second copy.
    EXPECT_EQ(model_load("@KEEP.qd"), keep);
    EXPECT_STREQ(console_line_back(0), "Warning: case mismatch on '@KEEP.qd'");

    model_generation_advance(); // first track load
    Model *a = model_load("@a.qd");
    Model *b = model_load("@b.qd");
    // A cache hit also moves the model to the current generation, not only a load from disk.
    EXPECT_EQ(model_load("@keep.qd"), keep); // used again: generation 1
    // Everything is either of the current generation or of generation 0, so nothing goes.
    model_purge();
    EXPECT_EQ(model_cache_count(), 4);

    model_generation_advance(); // second track load uses b only
    EXPECT_EQ(model_load("@b.qd"), b);
    // Set before the purge, since the deletion messages are looked for below.
    run_options().debug_level = 1;
    model_purge();
    // a and keep were last used in generation 1 while the current one is 2, so both are deleted.
    // Their pointers must not be followed after this.
    EXPECT_EQ(model_cache_count(), 2); // menu (generation 0) and b
    EXPECT_EQ(model_load("@menu.qd"), menu);
    EXPECT_EQ(model_load("@b.qd"), b);
    bool a_reported = false, keep_reported = false;
    // The search covers the last four messages, so the test does not depend on the order in which
    // the purge deletes.
    for (int i = 0; i < 4; ++i) {
        const char *line = console_line_back(i);
        if (line && std::strcmp(line, "deleting model @a.qd") == 0) a_reported = true;
        if (line && std::strcmp(line, "deleting model @keep.qd") == 0) keep_reported = true;
    }
    EXPECT_TRUE(a_reported && keep_reported);
    (void)a;
}
