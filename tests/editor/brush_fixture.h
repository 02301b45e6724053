// A small editing terrain made by code: 129 x 129 heights at 2 ft, its
// reference surface, and a tile list of two materials (grass, dirt), a grass
// alternate and the fourteen grass-to-dirt transitions, named the way track
// folders name them.
#pragma once

#include "tools/lib/terrain_build.h"
#include "track/lighting.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace brush_test {

constexpr float kSpacing = 2.0f;

class EditTerrain : public testing::Test {
  protected:
    Terrain *t = nullptr;
    std::vector<float> ref;
    std::vector<std::string> names;

    void SetUp() override {
        lighting_set_defaults(track_lighting());
        t = terrain_new_record();
        ASSERT_TRUE(terrain_build(t, 6, kSpacing));
        ref.assign(static_cast<size_t>(t->P) * t->P, 0.0f);
        names = {"grass.png", "dirt.png", "grass-alt1.png"};
        for (int bits = 1; bits < 15; ++bits) {
            std::string n = "grass-dirt-";
            for (int b = 3; b >= 0; --b)
                n += (bits >> b & 1) ? '1' : '0';
            names.push_back(n + ".png");
        }
        std::vector<const char *> c;
        for (const std::string &n : names)
            c.push_back(n.c_str());
        // As the tile list reader does: a kind without a base is plain.
        for (int i = 0; i < static_cast<int>(c.size()); ++i) {
            const int code = tile_transition_code(c[i], c.data(), static_cast<int>(c.size()));
            t->transition_code[i] = code == -1 ? (i << 16 | i << 8) : code;
        }
        t->kind_count = static_cast<int>(c.size());
    }
    void TearDown() override {
        terrain_free(t);
        terrain_delete_record(t);
    }

    int P() const { return t->P; }
    float &h(int ix, int iz) { return t->heights[ix + static_cast<size_t>(iz) * t->P]; }
    float &r(int ix, int iz) { return ref[ix + static_cast<size_t>(iz) * t->P]; }
    // The commit: the reference becomes the current surface.
    void commit() { std::memcpy(ref.data(), t->heights, ref.size() * sizeof(float)); }
    void set_both(float (*fn)(int, int)) {
        for (int z = 0; z < P(); ++z)
            for (int x = 0; x < P(); ++x)
                h(x, z) = r(x, z) = fn(x, z);
    }
    // The index of the kind with this file name.
    int kind(const std::string &name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        return -1;
    }
    uint8_t &tile(int x, int z) { return t->tile_map[x + static_cast<size_t>(z) * (P() / 2)]; }
};

} // namespace brush_test
