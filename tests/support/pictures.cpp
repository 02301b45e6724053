/*
 * Builds small pictures in memory and lists the picture names of the indexed data. tiny_picture
 * fills a gradient and lets the name's ending choose the encoder, with png_bytes as the fallback.
 * png_bytes has libpng append to a string, so no temporary file is needed.
 */
#include "tests/support/pictures.h"

#include "core/fs.h"
#include "tools/lib/image_writers.h"

#include <png.h>

#include <vector>

namespace test_support {

namespace {

void png_write_to_string(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), length);
}

// An empty function is needed because libpng, given null here, would flush the string pointer as
// if it were a FILE.
void png_flush_nothing(png_structp) {}

bool ends_with(const std::string &s, const char *tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

} // namespace

std::string png_bytes(const uint8_t *pixels, int width, int height, int channels) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so a failed write frees both structures
    // and returns an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_write_to_string, png_flush_nothing);
    png_set_IHDR(png, info, width, height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<size_t>(y) * width * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string tiny_picture(const std::string &name, int width, int height, uint8_t c) {
    const bool seq = ends_with(name, ".seq");
    const int channels = seq ? 4 : 3;
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &px[(static_cast<size_t>(y) * width + x) * channels];
            p[0] = c;
            // A width of 4 gives 0, 85, 170 and 255. The divisor 1 for a single column avoids a
            // division by zero.
            p[1] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[2] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            if (channels == 4) p[3] = 255;
        }
    if (seq) return "ANIM1 1 1 1 1\n0\n" + imgw_q6(px.data(), width, height, 4);
    if (ends_with(name, ".ppm")) return imgw_ppm(px.data(), width, height);
    return png_bytes(px.data(), width, height, channels);
}

std::vector<std::string> base_pack_texture_names() {
    std::vector<std::string> out;
    // The list ends with a null pointer, and a null list gives an empty result.
    for (const char *const *n = fs_name_list(); n && *n; ++n) {
        const std::string name = *n;
        if (!ends_with(name, ".png") && !ends_with(name, ".ppm") && !ends_with(name, ".seq"))
            continue;
        // The terrain image must match its whole file name, while "/shading" excludes anything
        // whose file or folder name begins that way.
        if (ends_with(name, "/terrain.png") || name.find("/shading") != std::string::npos) continue;
        out.push_back("@" + name);
    }
    return out;
}

} // namespace test_support
