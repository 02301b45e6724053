// Test support: real tiny pictures for fixtures that need a texture file.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

// The bytes of a small picture in the format the name's ending asks for:
// ".ppm" a P6 file, ".seq" a one-image animation, anything else a PNG. The
// picture is width x height RGB (RGBA in ".seq"), a gradient with colour c.
std::string tiny_picture(const std::string &name, int width = 4, int height = 4,
                         uint8_t c = 200);

// A PNG of the given pixels (channels 3 or 4, first row first).
std::string png_bytes(const uint8_t *pixels, int width, int height, int channels);

} // namespace test_support
