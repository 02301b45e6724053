/*
 * Decodes PPM, PGM, Q6, Q7 and PNG pictures into heap buffers, builds mip chains, and encodes RGB
 * and 16-bit grey PNGs. The simple formats are read through a Cursor, PNG through libpng with
 * callbacks for memory or a VFile. Colour buffers are allocated for the whole chain at once,
 * because each level is written right behind the one it is made from; grey pictures have a single
 * level. Sizes pass img_size_ok before pixels are allocated. On success the caller owns the
 * buffer, and on failure the output pointers are left unwritten.
 */
#include "core/image.h"

#include "core/console.h"
#include "core/mem.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Sizes ---------------------------------------------------------------

int img_size_ok(long long width, long long height) {
    // The sides are tested before the casts, so a negative number can't turn into a huge size_t.
    // The long long parameters let header values be tested before they are narrowed to int.
    if (width < 1 || height < 1 || width > kImgMaxSide || height > kImgMaxSide) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) <= kImgMaxPixels;
}

// Counts the pixels of all levels down to 1 x 1; callers multiply by the channel count. A 5 x 2
// picture gives 10 + 2 + 1 = 13. A refused size gives 0.
size_t img_mip_chain_pixels(int width, int height) {
    if (!img_size_ok(width, height)) return 0;
    size_t total = 0;
    size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    for (;;) {
        total += w * h;
        if (w == 1 && h == 1) break;
        // Halving rounds down but stops at 1, the same rule mipchain follows, so the count matches
        // what is written there.
        w = std::max<size_t>(1, w / 2);
        h = std::max<size_t>(1, h / 2);
    }
    return total;
}

// ---- Mip chains ----------------------------------------------------------

void img_halve_1d_rgba(uint8_t *pixels, int length, int flags) {
    // The result goes directly behind the length source pixels, so the buffer must have room for
    // it. With an odd length the last pixel is left out.
    const uint8_t *in = pixels;
    uint8_t *out = pixels + static_cast<size_t>(length) * 4;
    for (int i = 0; i + 1 < length; i += 2) {
        const uint8_t *p = in + static_cast<size_t>(i) * 4, *q = p + 4;
        const int a1 = p[3], a2 = q[3], s = a1 + a2;
        for (int c = 0; c < 3; ++c) {
            // Colours are weighted by alpha so that transparent pixels don't tint the result: 200
            // at alpha 255 and 100 at alpha 85 give 59500 / 340 = 175, not 150. Both alphas 0
            // would divide by zero, and both 255 make the weights equal, so these take the plain
            // average.
            out[c] = (s == 0 || s == 510) ? static_cast<uint8_t>((p[c] + q[c]) / 2)
                                          : static_cast<uint8_t>((p[c] * a1 + q[c] * a2) / s);
        }
        // Flag bit 0 keeps the larger alpha, so thin opaque details don't fade in the smaller
        // levels.
        out[3] = static_cast<uint8_t>((flags & 1) ? std::max(a1, a2) : s / 2);
        out += 4;
    }
}

void img_halve(uint8_t *pixels, int width, int height, int channels, int flags) {
    if (width <= 1 && height <= 1) return;
    const size_t ch = static_cast<size_t>(channels);
    const size_t row = static_cast<size_t>(width) * ch;
    uint8_t *out = pixels + row * static_cast<size_t>(height);
    // In a picture one pixel wide the rows are one pixel long, so a column lies in memory just
    // like a row and both are halved as a line.
    if (width == 1 || height == 1) {
        const int length = width == 1 ? height : width;
        if (channels == 4) {
            img_halve_1d_rgba(pixels, length, flags);
            return;
        }
        for (int i = 0; i + 1 < length; i += 2) {
            const uint8_t *p = pixels + static_cast<size_t>(i) * ch, *q = p + ch;
            for (size_t c = 0; c < ch; ++c) *out++ = static_cast<uint8_t>((p[c] + q[c]) / 2);
        }
        return;
    }
    // An odd last row or column has no partner and is left out: 5 x 3 becomes 2 x 1.
    for (int y = 0; y + 1 < height; y += 2) {
        const uint8_t *r0 = pixels + row * static_cast<size_t>(y), *r1 = r0 + row;
        for (int x = 0; x + 1 < width; x += 2) {
            const uint8_t *p[4] = {r0 + x * ch, r0 + (x + 1) * ch, r1 + x * ch, r1 + (x + 1) * ch};
            if (channels == 4) {
                const int s = p[0][3] + p[1][3] + p[2][3] + p[3][3];
                for (int c = 0; c < 3; ++c) {
                    int v;
                    // 1020 is four times 255, all opaque. Otherwise, one opaque pixel of colour 80
                    // among three fully transparent ones keeps 80, whatever colours the others
                    // hold.
                    if (s == 0 || s == 1020) {
                        v = (p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4;
                    } else {
                        v = (p[0][c] * p[0][3] + p[1][c] * p[1][3] + p[2][c] * p[2][3] +
                             p[3][c] * p[3][3]) /
                            s;
                    }
                    out[c] = static_cast<uint8_t>(v);
                }
                out[3] = static_cast<uint8_t>(
                    (flags & 1) ? std::max({p[0][3], p[1][3], p[2][3], p[3][3]}) : s / 4);
                out += 4;
            } else {
                for (size_t c = 0; c < ch; ++c)
                    *out++ = static_cast<uint8_t>((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
            }
        }
    }
}

// Expects level 0 at pixels and room for img_mip_chain_pixels times channels bytes.
static void mipchain(uint8_t *pixels, int width, int height, int channels, int flags) {
    while (width > 1 || height > 1) {
        img_halve(pixels, width, height, channels, flags);
        // The step uses the old sides, so it must come before they are halved; it lands on the
        // level img_halve has just written.
        pixels += static_cast<size_t>(width) * static_cast<size_t>(height) * channels;
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
}

void img_mipchain_rgb(uint8_t *pixels, int width, int height) {
    mipchain(pixels, width, height, 3, 0);
}
void img_mipchain_rgba(uint8_t *pixels, int width, int height) {
    mipchain(pixels, width, height, 4, 0);
}

// ---- Text headers --------------------------------------------------------

namespace {

// Borrows the data and keeps pos at or below size. Reading at the end gives -1 instead of a byte,
// which stops the scanning loops.
struct Cursor {
    const uint8_t *data;
    size_t size;
    size_t pos;
    int peek() const { return pos < size ? data[pos] : -1; }
    int get() { return pos < size ? data[pos++] : -1; }
    size_t left() const { return size - pos; }
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void skip_space(Cursor &c) {
    while (is_space(c.peek())) c.pos++;
}

// Lines of optional white space, "#" and a comment.
void skip_comments(Cursor &c) {
    // Repeats because a comment may be followed by blanks and further comments. The newline that
    // ends one is taken by the next skip_space.
    for (;;) {
        skip_space(c);
        if (c.peek() != '#') return;
        while (c.peek() >= 0 && c.peek() != '\n') c.pos++;
    }
}

// One "%d": -1 when no number can be read; saturated far outside any size.
long long scan_int(Cursor &c) {
    skip_space(c);
    bool negative = false;
    if (c.peek() == '+' || c.peek() == '-') negative = c.get() == '-';
    // A missing number and a written "-1" look the same to the caller; this works because the
    // callers refuse negative values. A sign that was read stays consumed.
    if (c.peek() < '0' || c.peek() > '9') return -1;
    long long v = 0;
    while (c.peek() >= '0' && c.peek() <= '9') {
        // The cap keeps v * 10 within long long while the remaining digits are still consumed.
        v = std::min<long long>(v * 10 + (c.get() - '0'), 1LL << 40);
    }
    return negative ? -v : v;
}

// The magic token ("%15s").
bool scan_token(Cursor &c, char out[16]) {
    // A longer token is cut at 15 characters and its remainder stays unread.
    skip_space(c);
    int n = 0;
    while (n < 15 && c.peek() >= 0 && !is_space(c.peek())) out[n++] = static_cast<char>(c.get());
    out[n] = '\0';
    return n > 0;
}

// Width, height and maximum of a PPM or PGM, each after comment lines.
bool scan_pnm_header(Cursor &c, int *width, int *height, int *maximum) {
    // A failed read gives -1, which the single test below refuses, so the three reads need no
    // checks of their own.
    skip_comments(c);
    const long long w = scan_int(c);
    skip_comments(c);
    const long long h = scan_int(c);
    skip_comments(c);
    const long long m = scan_int(c);
    // A zero side would leave the chain without a level 0 to halve, and a
    // maximum above 255 means two bytes per sample, which is not read here.
    if (!img_size_ok(w, h) || m < 1 || m > 255) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *maximum = static_cast<int>(m);
    return true;
}

// Stretches 0..maximum to 0..255, rounding down: 7 of 15 gives 7 * 255 / 15 = 119. The header
// check guarantees a maximum of at least 1, so the division is defined.
uint8_t scale_sample(long long v, int maximum) {
    return static_cast<uint8_t>(std::clamp<long long>(v, 0, maximum) * 255 / maximum);
}

// Samples after the header: binary (one separator byte, then bytes) or text.
bool read_samples(Cursor &c, bool binary, uint8_t *out, size_t count, int maximum) {
    if (binary) {
        // The separator is consumed first, then the remaining length is checked before anything is
        // copied.
        if (c.get() < 0 || c.left() < count) return false;
        std::memcpy(out, c.data + c.pos, count);
        c.pos += count;
        if (maximum != 255) {
            for (size_t i = 0; i < count; ++i) out[i] = scale_sample(out[i], maximum);
        }
        return true;
    }
    for (size_t i = 0; i < count; ++i) {
        // The text form allows comments between samples; values above the maximum are clamped by
        // scale_sample.
        skip_comments(c);
        const long long v = scan_int(c);
        if (v < 0) return false;
        out[i] = scale_sample(v, maximum);
    }
    return true;
}

// The cursor must already stand behind the magic token.
int ppm_body(const char *magic, Cursor &c, uint8_t **out_pixels, int *out_width, int *out_height) {
    const bool binary = std::strcmp(magic, "P6") == 0;
    if (!binary && std::strcmp(magic, "P3") != 0) return 0;
    int w, h, maximum;
    if (!scan_pnm_header(c, &w, &h, &maximum)) return 0;
    // Room for all levels is taken now, because img_mipchain_rgb writes behind level 0 in the same
    // buffer.
    uint8_t *pixels = static_cast<uint8_t *>(mem_alloc_or_exit(img_mip_chain_pixels(w, h) * 3));
    if (!read_samples(c, binary, pixels, static_cast<size_t>(w) * h * 3, maximum)) {
        std::free(pixels);
        return 0;
    }
    img_mipchain_rgb(pixels, w, h);
    *out_pixels = pixels;
    *out_width = w;
    *out_height = h;
    return 1;
}

int pgm_all(Cursor &c, uint8_t **out_pixels, int *out_width, int *out_height) {
    char magic[16];
    if (!scan_token(c, magic)) return 0;
    const bool binary = std::strcmp(magic, "P5") == 0;
    if (!binary && std::strcmp(magic, "P2") != 0) return 0;
    int w, h, maximum;
    if (!scan_pnm_header(c, &w, &h, &maximum)) return 0;
    // One byte per pixel and no mip chain, unlike the colour formats.
    const size_t count = static_cast<size_t>(w) * h;
    uint8_t *pixels = static_cast<uint8_t *>(mem_alloc_or_exit(count));
    if (!read_samples(c, binary, pixels, count, maximum)) {
        std::free(pixels);
        return 0;
    }
    *out_pixels = pixels;
    *out_width = w;
    *out_height = h;
    return 1;
}

// Each stored byte is the difference from a value predicted from decoded neighbours. The cursor
// must stand behind the magic, and channels sets the output layout independently of the file's.
int q6_body(const char *magic, Cursor &c, uint8_t **out_pixels, int *out_width, int *out_height,
            int channels) {
    if (magic[0] != 'Q' || (magic[1] != '6' && magic[1] != '7')) return 0;
    if (channels != 3 && channels != 4) return 0;
    // File and output may differ in channels: a fourth one in the file is skipped for 3-channel
    // output, and a fourth one missing from the file decodes to 0 throughout.
    const int file_channels = magic[1] == '6' ? 3 : 4;
    skip_comments(c);
    const long long w = scan_int(c);
    skip_comments(c);
    const long long h = scan_int(c);
    if (!img_size_ok(w, h)) return 0;
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    const size_t count = static_cast<size_t>(width) * height;
    // Refuse a cut file: its missing pixels would decode into plausible garbage.
    if (c.get() < 0 || c.left() < count * file_channels) return 0;
    uint8_t *pixels =
        static_cast<uint8_t *>(mem_alloc_or_exit(img_mip_chain_pixels(width, height) * channels));
    const size_t row = static_cast<size_t>(width) * channels;
    const uint8_t *in = c.data + c.pos;
    // Rows go top down and pixels left to right, since the predictions read output that must
    // already be decoded.
    for (int y = 0; y < height; ++y) {
        uint8_t *out = pixels + row * y;
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < channels; ++k) {
                int prediction;
                if (x == 0 && y == 0) {
                    prediction = 0;
                } else if (y == 0) {
                    prediction = out[(x - 1) * channels + k];
                } else if (x == 0) {
                    // The cast makes the offset signed, so it steps back one row.
                    prediction = out[k - static_cast<long>(row)];
                } else {
                    const int left = out[(x - 1) * channels + k];
                    const int above = out[x * channels + k - static_cast<long>(row)];
                    const int above_left = out[(x - 1) * channels + k - static_cast<long>(row)];
                    // Continues the local slope: left 100, above 120 and above_left 90 predict
                    // 130. The clamp is part of the format's arithmetic, so dropping it would
                    // change decoded pixels.
                    prediction = std::clamp(left + above - above_left, 0, 255);
                }
                const int byte = k < file_channels ? in[k] : 0;
                // The sum wraps modulo 256, which lets a byte lower the value: 130 + 250 = 380 is
                // stored as 124, six less.
                out[x * channels + k] = static_cast<uint8_t>(prediction + byte);
            }
            in += file_channels;
        }
    }
    c.pos += count * file_channels;
    mipchain(pixels, width, height, channels, 0);
    *out_pixels = pixels;
    *out_width = width;
    *out_height = height;
    return 1;
}

// Reads the magic once and passes it on, so the body functions start at the header. Q7 pictures
// lose their fourth channel here, as three are asked for.
int rgb_all(Cursor &c, uint8_t **out_pixels, int *out_width, int *out_height) {
    char magic[16];
    if (!scan_token(c, magic)) return 0;
    if (!std::strcmp(magic, "P3") || !std::strcmp(magic, "P6"))
        return ppm_body(magic, c, out_pixels, out_width, out_height);
    if (!std::strcmp(magic, "Q6") || !std::strcmp(magic, "Q7"))
        return q6_body(magic, c, out_pixels, out_width, out_height, 3);
    return 0;
}

} // namespace

int img_parse_ppm(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                  int *out_height) {
    Cursor c{data, size, 0};
    char magic[16];
    if (!scan_token(c, magic)) return 0;
    return ppm_body(magic, c, out_pixels, out_width, out_height);
}

int img_parse_pgm(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                  int *out_height) {
    Cursor c{data, size, 0};
    return pgm_all(c, out_pixels, out_width, out_height);
}

int img_parse_q6(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                 int *out_height, int channels) {
    Cursor c{data, size, 0};
    char magic[16];
    if (!scan_token(c, magic)) return 0;
    return q6_body(magic, c, out_pixels, out_width, out_height, channels);
}

int img_parse_rgb(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                  int *out_height) {
    Cursor c{data, size, 0};
    return rgb_all(c, out_pixels, out_width, out_height);
}

// ---- PNG -----------------------------------------------------------------

namespace {

struct MemReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

void mem_read_cb(png_structp png, png_bytep out, size_t length) {
    MemReader *r = static_cast<MemReader *>(png_get_io_ptr(png));
    // Subtracting can't underflow, since pos never passes size. png_error doesn't return; it jumps
    // to the setjmp of the running decode.
    if (length > r->size - r->pos) png_error(png, "read past the end of the data");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

void mem_write_cb(png_structp png, png_bytep data, size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    // libpng delivers the file in pieces, and appending keeps them in order.
    out->insert(out->end(), data, data + length);
}

void mem_flush_cb(png_structp) {}

// Quiet warnings: the load result says what matters.
void png_warning_quiet(png_structp, png_const_charp) {}

// True when the marker occurs anywhere inside one of the text entries, whatever its keyword.
bool text_has(png_structp png, png_infop info, const char *marker) {
    png_textp text = nullptr;
    int count = 0;
    if (!info || !png_get_text(png, info, &text, &count)) return false;
    for (int i = 0; i < count; ++i) {
        if (text[i].text && std::strstr(text[i].text, marker)) return true;
    }
    return false;
}

struct PngDecoded {
    uint8_t *pixels;   // mip-chain sized (RGB/RGBA) or width x height x 2 (grey16)
    int width, height, channels;
    bool max_alpha, custom;
    int file_bit_depth;
};

// Reads a whole PNG through read_fn. gray16 picks the 16-bit grey transforms.
// Cleans up everything on any libpng error.
bool png_decode(void *io, png_rw_ptr read_fn, bool gray16, PngDecoded *result) {
    png_byte signature[8];
    // The signature is read through the same callback, outside libpng's
    // error handling, so a short file simply fails.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                             png_warning_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_infop end_info = png_create_info_struct(png);
    // Both pointers change after setjmp and are read after a longjmp, so without volatile their
    // values there would be indeterminate. They start null because an early error frees them
    // before they are set.
    uint8_t *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    // Errors raised further down, by libpng or by the memory read callback, come back here, so
    // this is the one cleanup path.
    if (!info || !end_info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr);
        std::free(pixels);
        std::free(rows);
        return false;
    }
    png_set_read_fn(png, io, read_fn);
    read_fn(png, signature, 8);
    if (png_sig_cmp(signature, 0, 8)) png_error(png, "not a PNG");
    // Tells libpng that the 8 signature bytes are already taken from the stream.
    png_set_sig_bytes(png, 8);
    // Set before the header is read, so that libpng itself refuses oversized pictures.
    png_set_user_limits(png, kImgMaxSide, kImgMaxSide);
    png_read_info(png, info);
    png_uint_32 w32, h32;
    int depth, color_type, interlace;
    png_get_IHDR(png, info, &w32, &h32, &depth, &color_type, &interlace, nullptr, nullptr);
    // Also covers the total pixel count, which the limits per side don't.
    if (!img_size_ok(w32, h32)) png_error(png, "bad size");
    const int width = static_cast<int>(w32), height = static_cast<int>(h32);
    int channels;
    size_t row_bytes;
    if (!gray16) {
        channels = (color_type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
        // A tRNS chunk holds transparency outside the pixels, so a palette or RGB file with one
        // gains an alpha channel.
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png);
            channels = 4;
        }
        pixels = static_cast<uint8_t *>(
            mem_alloc_or_exit(img_mip_chain_pixels(width, height) * channels));
        row_bytes = static_cast<size_t>(width) * channels;
        // These transforms bring every colour type to 8-bit RGB or RGBA. A 4-bit grey file, for
        // example, is first expanded to 8 bits and then copied into three channels.
        if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (depth == 16) png_set_strip_16(png);
        if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
    } else {
        channels = 1;
        // Two bytes per sample are reserved even for 8-bit files. Their rows then fill only the
        // first half of each slot, and widen_to_16 spreads them afterwards.
        row_bytes = static_cast<size_t>(width) * 2;
        pixels = static_cast<uint8_t *>(mem_alloc_or_exit(row_bytes * height));
        if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        // PNG stores 16-bit samples high byte first; the swap leaves them little-endian.
        if (depth == 16) png_set_swap(png);
        // Expanding a palette also turns its tRNS chunk into alpha.
        if ((color_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_strip_alpha(png);
        // The 1 converts without a warning or error, and the negative weights select libpng's
        // defaults.
        if (color_type & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    // Makes info describe the transformed rows. Without it the check below would see the file's
    // own layout.
    png_read_update_info(png, info);
    // The transforms above must leave exactly the row layout allocated for.
    if (png_get_rowbytes(png, info) > row_bytes || png_get_channels(png, info) != channels)
        png_error(png, "unexpected row layout");
    rows = static_cast<png_bytep *>(mem_alloc_or_exit(sizeof(png_bytep) * height));
    for (int y = 0; y < height; ++y) rows[y] = pixels + row_bytes * y;
    png_read_image(png, rows);
    // Text chunks may also follow the image data, so both info and end_info are searched for the
    // markers.
    png_read_end(png, end_info);
    result->max_alpha = text_has(png, info, "[mip_max_alpha]") || text_has(png, end_info, "[mip_max_alpha]");
    result->custom = text_has(png, info, "[mip_custom]") || text_has(png, end_info, "[mip_custom]");
    png_destroy_read_struct(&png, &info, &end_info);
    std::free(rows);
    // From here the pixels belong to the caller, while the row table was only needed for reading.
    result->pixels = pixels;
    result->width = width;
    result->height = height;
    result->channels = channels;
    result->file_bit_depth = depth;
    return true;
}

// A picture holding all its levels: level 0 on top, each next level below
// the last one while it fits above the bottom row, else to its right.
// Null when a level would fall outside the picture.
uint8_t *unpack_custom_mips(const uint8_t *picture, int width, int picture_height, int n,
                            int channels) {
    const size_t ch = static_cast<size_t>(channels);
    // n is the height of level 0, smaller than the height of the picture that holds all levels.
    uint8_t *chain = static_cast<uint8_t *>(mem_alloc_or_exit(img_mip_chain_pixels(width, n) * ch));
    uint8_t *out = chain;
    int x = 0, y = 0, w = width, h = n;
    for (;;) {
        // Checked before each copy, so a level is never read from outside the picture.
        if (x + w > width || y + h > picture_height) {
            std::free(chain);
            return nullptr;
        }
        for (int r = 0; r < h; ++r) {
            std::memcpy(out, picture + ((static_cast<size_t>(y) + r) * width + x) * ch, w * ch);
            out += w * ch;
        }
        if (w == 1 && h == 1) return chain;
        // For 64 x 96 with n = 64, level 0 sits at (0,0) and level 1 at (0,64), where it reaches
        // the bottom. Level 2 therefore goes to (32,64), and the rest stack below it at y 80, 88,
        // 92 and 94.
        if (y + h < picture_height) {
            y += h;
        } else {
            x += w;
        }
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

int finish_mips(PngDecoded &d, const char *name, uint8_t **out_pixels, int *out_width,
                int *out_height, int *out_channels) {
    if (d.custom) {
        const int picture_height = d.height;
        uint8_t *chain = nullptr;
        // Level 0 and level 1 stacked take one and a half times the height of level 0, so the
        // picture's height must be divisible by 3: 96 gives n = 64.
        if ((2 * picture_height) % 3 == 0) {
            const int n = 2 * picture_height / 3;
            chain = unpack_custom_mips(d.pixels, d.width, picture_height, n, d.channels);
            if (chain) {
                std::free(d.pixels);
                d.pixels = chain;
                d.height = n;
            }
        }
        // A layout that doesn't fit isn't an error: after the warning the whole picture becomes
        // level 0 of an ordinary chain.
        if (!chain) {
            char message[1024];
            // The name is cut at 950 characters so that the whole message fits the buffer.
            std::snprintf(message, sizeof message,
                          "Warning: Invalid height for custom MIP map in '%.950s'",
                          name ? name : "");
            console_print(message);
            d.custom = false;
        }
    }
    // An unpacked chain is already complete. Otherwise the levels are generated into the room
    // png_decode reserved.
    if (!d.custom) mipchain(d.pixels, d.width, d.height, d.channels, d.max_alpha ? 1 : 0);
    *out_pixels = d.pixels;
    *out_width = d.width;
    *out_height = d.height;
    *out_channels = d.channels;
    return 1;
}

void widen_to_16(PngDecoded &d) {
    if (d.file_bit_depth >= 16) return;
    for (int y = 0; y < d.height; ++y) {
        uint8_t *row = d.pixels + static_cast<size_t>(d.width) * 2 * y;
        // Runs from right to left because source and result share the row; from the left, early
        // pairs would overwrite samples not yet read.
        for (int x = d.width - 1; x >= 0; --x) {
            const uint8_t v = row[x];
            // Writing the byte twice multiplies it by 257, so 0x80 becomes 0x8080 and 255 becomes
            // 65535, the full range. It also makes byte order irrelevant.
            row[2 * x] = v;
            row[2 * x + 1] = v;
        }
    }
}

// Writes one PNG through write_fn: 16-bit grey (little-endian samples) or
// 8-bit RGB with the rows reversed.
bool png_encode(void *io, png_rw_ptr write_fn, png_flush_ptr flush_fn, const void *pixels,
                int width, int height, bool grey16) {
    if (!pixels || !img_size_ok(width, height)) return false;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, png_warning_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Volatile for the same reason as in png_decode: it is set after setjmp and freed after a
    // jump.
    png_bytep *volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(rows);
        return false;
    }
    png_set_write_fn(png, io, write_fn, flush_fn);
    png_set_IHDR(png, info, width, height, grey16 ? 16 : 8,
                 grey16 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const size_t row_bytes = static_cast<size_t>(width) * (grey16 ? 2 : 3);
    rows = static_cast<png_bytep *>(mem_alloc_or_exit(sizeof(png_bytep) * height));
    // The const is cast away only because libpng's row pointers have no const form here.
    auto *base = static_cast<png_bytep>(const_cast<void *>(pixels));
    for (int y = 0; y < height; ++y) {
        // RGB input has its bottom row first while PNG starts at the top, so with height 3 the
        // first row written is source row 2. Grey samples are taken in their own order.
        const int source = grey16 ? y : height - 1 - y;
        rows[y] = base + row_bytes * source;
    }
    png_set_rows(png, info, rows);
    // The swap turns little-endian samples into the high-byte-first order PNG requires.
    png_write_png(png, info, grey16 ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::free(rows);
    return true;
}

} // namespace

int img_parse_png_mips(const uint8_t *data, size_t size, const char *name, uint8_t **out_pixels,
                       int *out_width, int *out_height, int *out_channels) {
    // Nothing shorter than the 8-byte signature can be a PNG.
    if (!data || size < 8) return 0;
    MemReader r{data, size, 0};
    PngDecoded d{};
    if (!png_decode(&r, mem_read_cb, false, &d)) return 0;
    return finish_mips(d, name, out_pixels, out_width, out_height, out_channels);
}

int img_parse_png_gray16(const uint8_t *data, size_t size, uint16_t **out_samples,
                         int *out_width, int *out_height) {
    if (!data || size < 8) return 0;
    MemReader r{data, size, 0};
    PngDecoded d{};
    if (!png_decode(&r, mem_read_cb, true, &d)) return 0;
    // Only files below 16 bits need this; afterwards the samples have one layout whatever the
    // file's depth.
    widen_to_16(d);
    *out_samples = reinterpret_cast<uint16_t *>(d.pixels);
    *out_width = d.width;
    *out_height = d.height;
    return 1;
}

int img_encode_png_grey16(const uint16_t *samples, int width, int height,
                          std::vector<uint8_t> &out) {
    // The write callback appends, so old content would end up in front of the PNG.
    out.clear();
    if (png_encode(&out, mem_write_cb, mem_flush_cb, samples, width, height, true)) return 1;
    // An error may strike after some bytes were written, and this drops the partial file.
    out.clear();
    return 0;
}

int img_encode_png_rgb(const uint8_t *pixels, int width, int height, std::vector<uint8_t> &out) {
    out.clear();
    if (png_encode(&out, mem_write_cb, mem_flush_cb, pixels, width, height, false)) return 1;
    out.clear();
    return 0;
}

// The file readers and writers over VFile are in image_file.cpp; they share
// these entry points.
bool img_png_decode_file(VFile *file, bool gray16, const char *name, uint8_t **out_pixels,
                         int *out_width, int *out_height, int *out_channels);
bool img_png_decode_file(VFile *file, bool gray16, const char *name, uint8_t **out_pixels,
                         int *out_width, int *out_height, int *out_channels) {
    PngDecoded d{};
    if (!png_decode(file, img_png_read_cb, gray16, &d)) return false;
    // Grey pictures are widened and returned with one channel and no mip chain; colour ones go
    // through finish_mips, which also handles the markers.
    if (gray16) {
        widen_to_16(d);
        *out_pixels = d.pixels;
        *out_width = d.width;
        *out_height = d.height;
        *out_channels = 1;
        return true;
    }
    return finish_mips(d, name, out_pixels, out_width, out_height, out_channels) == 1;
}

bool img_png_encode_file(VFile *file, const void *pixels, int width, int height, bool grey16);
bool img_png_encode_file(VFile *file, const void *pixels, int width, int height, bool grey16) {
    return png_encode(file, img_png_write_cb, img_png_flush_cb, pixels, width, height,
                      grey16);
}

// Text formats read from a file: the rest of the file, then the memory parser.
bool img_text_parse_file(const uint8_t *data, size_t size, const char *magic, int kind,
                         uint8_t **out_pixels, int *out_width, int *out_height, int channels);
// Kinds 0 and 2 take the magic from the caller, so data must start right behind it. Kind 1 and the
// default ignore that argument and read the token from data themselves.
bool img_text_parse_file(const uint8_t *data, size_t size, const char *magic, int kind,
                         uint8_t **out_pixels, int *out_width, int *out_height, int channels) {
    Cursor c{data, size, 0};
    switch (kind) {
    case 0: return ppm_body(magic, c, out_pixels, out_width, out_height) == 1;
    case 1: return pgm_all(c, out_pixels, out_width, out_height) == 1;
    case 2: return q6_body(magic, c, out_pixels, out_width, out_height, channels) == 1;
    default: return rgb_all(c, out_pixels, out_width, out_height) == 1;
    }
}
