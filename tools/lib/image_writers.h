// Writers of the image formats the program only reads (PPM, PGM, Q6/Q7), for
// datagen and test fixtures. Samples are 8-bit, rows first row first.
#pragma once

#include <cstdint>
#include <string>

// "P6" (binary) or "P3" (text) with the given maximum; samples above it are
// written as they are (fixtures for bad data).
std::string imgw_ppm(const uint8_t *rgb, int width, int height, bool binary = true,
                     int maximum = 255);
// "P5" or "P2".
std::string imgw_pgm(const uint8_t *grey, int width, int height, bool binary = true,
                     int maximum = 255);
// "Q6" (channels 3) or "Q7" (channels 4), delta-coded against the predictor.
std::string imgw_q6(const uint8_t *pixels, int width, int height, int channels);

#include <utility>
#include <vector>

// PNG, 8-bit RGBA (channels 4) or RGB (channels 3), with tEXt chunks of
// (keyword, text) pairs. Empty on failure.
std::string imgw_png(const uint8_t *pixels, int width, int height, int channels,
                     const std::vector<std::pair<std::string, std::string>> &text = {});
