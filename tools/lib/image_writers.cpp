/*
 * Encodes pixel arrays into image files held in strings. PPM and PGM share one routine that
 * differs by magic and samples per pixel, Q6 and Q7 store each sample as its difference from a
 * prediction, and PNG goes through libpng with a callback that appends to the string.
 */
#include "tools/lib/image_writers.h"

#include <algorithm>
#include <cstdio>

namespace {

// maximum goes into the header alone and scales nothing. The caller must supply width x height x
// per_pixel samples.
std::string pnm(const char *magic, const uint8_t *samples, int width, int height, int per_pixel,
                bool binary, int maximum) {
    char header[64];
    std::snprintf(header, sizeof header, "%s\n%d %d\n%d\n", magic, width, height, maximum);
    std::string out = header;
    const size_t count = static_cast<size_t>(width) * height * per_pixel;
    if (binary) {
        out.append(reinterpret_cast<const char *>(samples), count);
        return out;
    }
    for (size_t i = 0; i < count; ++i) {
        out += std::to_string(samples[i]);
        // Twelve samples of up to three digits and a separator take at most 48 characters, which
        // keeps text lines short.
        out += (i + 1) % 12 == 0 ? '\n' : ' ';
    }
    out += '\n';
    return out;
}

} // namespace

std::string imgw_ppm(const uint8_t *rgb, int width, int height, bool binary, int maximum) {
    return pnm(binary ? "P6" : "P3", rgb, width, height, 3, binary, maximum);
}

std::string imgw_pgm(const uint8_t *grey, int width, int height, bool binary, int maximum) {
    return pnm(binary ? "P5" : "P2", grey, width, height, 1, binary, maximum);
}

std::string imgw_q6(const uint8_t *pixels, int width, int height, int channels) {
    char header[64];
    std::snprintf(header, sizeof header, "%s\n%d %d\n", channels == 4 ? "Q7" : "Q6", width,
                  height);
    std::string out = header;
    const size_t row = static_cast<size_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < channels; ++k) {
                // Predicts each channel from the same channel of the left, upper and upper-left
                // pixels. These come earlier in the output, so a reader has them decoded by the
                // time it needs them.
                const uint8_t *p = pixels + row * y + static_cast<size_t>(x) * channels + k;
                int prediction;
                // The first row and column lack some neighbours and must not read outside the
                // array, so they use the one that exists, and the very first pixel uses 0.
                if (x == 0 && y == 0) prediction = 0;
                else if (y == 0) prediction = p[-channels];
                else if (x == 0) prediction = p[-static_cast<long>(row)];
                else
                    prediction = std::clamp(p[-channels] + p[-static_cast<long>(row)] -
                                                p[-static_cast<long>(row) - channels],
                                            0, 255);
                // The difference wraps modulo 256 and loses nothing: sample 2 with prediction 250
                // is stored as 8, and 250 + 8 wraps back to 2.
                out += static_cast<char>(static_cast<uint8_t>(*p - prediction));
            }
        }
    }
    return out;
}

#include <png.h>

#include <csetjmp>

namespace {

// The io pointer is the output string that write_png registers with png_set_write_fn.
void png_to_string(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data),
                                                            length);
}

void png_no_flush(png_structp) {}

// Only plain locals live across the setjmp.
bool write_png(std::string *out, const uint8_t *pixels, int width, int height, int channels,
               png_text *chunks, int chunk_count) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // With no handler of our own, a libpng error jumps back to this point, so one branch cleans up
    // after any later failure. info may be null here, when its creation failed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, png_to_string, png_no_flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Text set before png_write_info is written ahead of the image rows.
    if (chunk_count > 0) png_set_text(png, info, chunks, chunk_count);
    png_write_info(png, info);
    const size_t stride = size_t(width) * size_t(channels);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + stride * size_t(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string imgw_png(const uint8_t *pixels, int width, int height, int channels,
                     const std::vector<std::pair<std::string, std::string>> &text) {
    std::string out;
    if (!pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return out;
    // Kept here and not in write_png, so that its destructor runs normally even after libpng
    // jumps. The entries only point into text, which outlives the write.
    std::vector<png_text> chunks(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char *>(text[i].first.c_str());
        chunks[i].text = const_cast<char *>(text[i].second.c_str());
        chunks[i].text_length = text[i].second.size();
    }
    // A failure midway leaves part of a file in the string; clearing it keeps empty as the sign of
    // failure.
    if (!write_png(&out, pixels, width, height, channels, chunks.data(), int(chunks.size())))
        out.clear();
    return out;
}
