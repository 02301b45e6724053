// The image readers and writers over VFile: thin wrappers around the memory
// codecs of image.cpp.
#include "core/image.h"

#include "core/mem.h"
#include "core/vfile.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Decodes through a byte pointer in both modes. With gray16 set the bytes are really uint16_t
// samples, which img_png_load_gray16 casts back.
bool img_png_decode_file(VFile *file, bool gray16, const char *name, uint8_t **out_pixels,
                         int *out_width, int *out_height, int *out_channels);
bool img_png_encode_file(VFile *file, const void *pixels, int width, int height, bool grey16);
// Gets the text after what the caller has already consumed; kind is one of the kText values below,
// passed as a plain int.
bool img_text_parse_file(const uint8_t *data, size_t size, const char *magic, int kind,
                         uint8_t **out_pixels, int *out_width, int *out_height, int channels);

namespace {

// The largest file the text readers take whole: more than any picture
// within the size bounds can need, even as P3 text.
constexpr size_t kImgMaxFileBytes = size_t{1} << 30;

// Everything from the file's read position to its end; false when it is
// larger than the bound.
bool read_rest(VFile *file, std::vector<uint8_t> &out) {
    // Reads in chunks: the buffer grows by 65536 bytes, then is cut back to what arrived. A file
    // of 65546 bytes takes two passes, the second giving 10. One of exactly 65536 needs a second
    // pass that gives 0.
    out.clear();
    constexpr int kChunk = 65536;
    for (;;) {
        // Tested before a chunk is read, so the buffer can pass the bound by at most one chunk
        // before the file is refused.
        if (out.size() > kImgMaxFileBytes) return false;
        const size_t at = out.size();
        out.resize(at + kChunk);
        const int got = vfile_read(file, out.data() + at, kChunk);
        // A negative count is treated as nothing read, so the zero bytes added by resize never
        // stay in the result.
        out.resize(at + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got < kChunk) return true;
    }
}

// These numbers cross into img_text_parse_file as an int, so they must keep the meaning that
// function gives them.
enum { kTextPpm = 0, kTextPgm = 1, kTextQ6 = 2, kTextRgb = 3 };

// Shared body of the four text readers. It consumes the file to its end but leaves it open, so
// closing stays with the caller.
int read_text(VFile *file, const char *magic, int kind, uint8_t **out_pixels, int *out_width,
              int *out_height, int channels) {
    if (!file) return 0;
    std::vector<uint8_t> bytes;
    if (!read_rest(file, bytes)) return 0;
    return img_text_parse_file(bytes.data(), bytes.size(), magic, kind, out_pixels, out_width,
                               out_height, channels)
               ? 1
               : 0;
}

} // namespace

// Has no return value to report a short read with, so it leaves through png_error, which does not
// return to this loop.
void img_png_read_cb(png_struct_def *png, unsigned char *data, size_t length) {
    VFile *file = static_cast<VFile *>(png_get_io_ptr(png));
    // vfile_read takes an int count; libpng asks for row-sized pieces.
    while (length > 0) {
        // Pieces are capped at 2^30 bytes because a size_t length may not fit the int count; a
        // longer request simply takes more passes.
        const int want = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
        const int got = vfile_read(file, data, want);
        if (got != want) png_error(png, "read past the end of the file");
        data += got;
        length -= static_cast<size_t>(got);
    }
}

// Mirrors the read callback: a piece written short ends the whole encode through png_error, so the
// pointer advances only past bytes accepted in full.
void img_png_write_cb(png_struct_def *png, unsigned char *data, size_t length) {
    VFile *file = static_cast<VFile *>(png_get_io_ptr(png));
    while (length > 0) {
        const int want = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
        if (vfile_write(file, data, want) != want) png_error(png, "write failed");
        data += want;
        length -= static_cast<size_t>(want);
    }
}

void img_png_flush_cb(png_struct_def *png) {
    vfile_flush(static_cast<VFile *>(png_get_io_ptr(png)));
}

int img_read_ppm(const char *magic, VFile *file, uint8_t **out_pixels, int *out_width,
                 int *out_height) {
    return read_text(file, magic, kTextPpm, out_pixels, out_width, out_height, 3);
}

int img_read_pgm(VFile *file, uint8_t **out_pixels, int *out_width, int *out_height) {
    return read_text(file, "", kTextPgm, out_pixels, out_width, out_height, 1);
}

int img_read_q6(const char *magic, VFile *file, uint8_t **out_pixels, int *out_width,
                int *out_height, int channels) {
    return read_text(file, magic, kTextQ6, out_pixels, out_width, out_height, channels);
}

int img_read_rgb(VFile *file, uint8_t **out_pixels, int *out_width, int *out_height) {
    return read_text(file, "", kTextRgb, out_pixels, out_width, out_height, 3);
}

int img_png_load_mips(const char *name, uint8_t **out_pixels, int *out_width, int *out_height,
                      int *out_channels) {
    VFile *file = vfile_open(name, "rb");
    if (!file) return 0;
    const bool ok =
        img_png_decode_file(file, false, name, out_pixels, out_width, out_height, out_channels);
    vfile_close(file);
    return ok ? 1 : 0;
}

int img_png_load_gray16(const char *name, uint16_t **out_samples, int *out_width,
                        int *out_height) {
    VFile *file = vfile_open(name, "rb");
    if (!file) return 0;
    // The decoder insists on a channel count and a byte pointer. Both are taken in locals, so
    // out_samples is untouched when decoding fails.
    uint8_t *pixels = nullptr;
    int channels = 0;
    const bool ok = img_png_decode_file(file, true, name, &pixels, out_width, out_height, &channels);
    vfile_close(file);
    if (!ok) return 0;
    *out_samples = reinterpret_cast<uint16_t *>(pixels);
    return 1;
}

// Tries the name as PNG first and opens it afresh for Q6/Q7 when that fails, so the second attempt
// starts at the first byte.
int img_load_rgba(const char *name, uint8_t **out_pixels, int *out_width, int *out_height) {
    uint8_t *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    if (img_png_load_mips(name, &pixels, &w, &h, &channels)) {
        if (channels == 3) {
            // Every level, so hand-made levels stay as they were drawn.
            const size_t count = img_mip_chain_pixels(w, h);
            uint8_t *rgba = static_cast<uint8_t *>(mem_alloc_or_exit(count * 4));
            // Widens pixel by pixel with opaque alpha: (10, 20, 30) becomes (10, 20, 30, 255). A 2
            // x 2 picture has a chain of 4 + 1 = 5 pixels, so 15 bytes become 20.
            for (size_t i = 0; i < count; ++i) {
                std::memcpy(rgba + 4 * i, pixels + 3 * i, 3);
                rgba[4 * i + 3] = 255;
            }
            std::free(pixels);
            pixels = rgba;
        }
        *out_pixels = pixels;
        *out_width = w;
        *out_height = h;
        return 1;
    }
    VFile *file = vfile_open(name, "rb");
    if (!file) return 0;
    char magic[16] = "";
    int ok = 0;
    // The width 15 leaves room for the NUL in magic[16]. The token is consumed here, which is why
    // it is handed on to img_read_q6 separately.
    if (vfile_scanf(file, "%15s", magic) == 1)
        ok = img_read_q6(magic, file, out_pixels, out_width, out_height, 4);
    vfile_close(file);
    return ok;
}

int img_write_png_grey16_to(VFile *file, const uint16_t *samples, int width, int height) {
    return file && img_png_encode_file(file, samples, width, height, true) ? 1 : 0;
}

int img_write_png_rgb_to(VFile *file, const uint8_t *pixels, int width, int height) {
    return file && img_png_encode_file(file, pixels, width, height, false) ? 1 : 0;
}

int img_write_png_grey16(const char *name, const uint16_t *samples, int width, int height) {
    VFile *file = vfile_open(name, "wb");
    if (!file) return 0;
    const int ok = img_write_png_grey16_to(file, samples, width, height);
    // The close comes first in the condition so that it runs even after a failed write. Its own
    // result counts too, since buffered data may fail to reach the file only then.
    return vfile_close(file) && ok ? 1 : 0;
}

int img_write_png_rgb(const char *name, const uint8_t *pixels, int width, int height) {
    VFile *file = vfile_open(name, "wb");
    if (!file) return 0;
    const int ok = img_write_png_rgb_to(file, pixels, width, height);
    return vfile_close(file) && ok ? 1 : 0;
}
