// Test support: real tiny pictures for fixtures that need a texture file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The bytes of a small picture in the format the name's ending asks for:
// ".ppm" a P6 file, ".seq" a one-image animation, anything else a PNG. The
// picture is width x height RGB (RGBA in ".seq"), a gradient with colour c.
std::string tiny_picture(const std::string &name, int width = 4, int height = 4, uint8_t c = 200);

// A PNG of the given pixels (channels 3 or 4, first row first).
std::string png_bytes(const uint8_t *pixels, int width, int height, int channels);

// The "@" names of every picture of the indexed data that the texture cache
// reads (height maps, shading and shadow images belong to the terrain), in
// index order.
std::vector<std::string> base_pack_texture_names();

} // namespace test_support
