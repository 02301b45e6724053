// Writer of ".seq" animated textures, for datagen and test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One image of an animation: an RGBA picture written inline as Q7, or the
// "@" data name of a PNG that holds it.
struct SeqWriterImage {
    const uint8_t *rgba = nullptr; // width x height RGBA, first row first; null: png_name
    int width = 0, height = 0;
    std::string png_name;
};

// The whole file: "ANIM1", the header (frame count, image count, ticks per
// frame, loop flag), the frame list of image indices, then each image.
std::string seqw_file(const std::vector<int> &frames, int frame_time, bool loop,
                      const std::vector<SeqWriterImage> &images);
