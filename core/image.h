// Image files: PPM, PGM, the delta-coded Q6/Q7, PNG (through libpng), and the
// mip-chain builder every texture goes through.
//
// A picture is a pixel buffer plus width, height and channels (1 grey, 3 RGB,
// 4 RGBA), 8 bits per channel, interleaved, rows in file order. A mip chain is
// level 0 followed directly by every smaller level down to 1 x 1 (each side
// halved, at least 1). Every output buffer is newly allocated with
// mem_alloc_or_exit and owned by the caller (plain free). On failure nothing
// is returned through the out parameters and nothing stays allocated.
//
// Each codec parses from memory; the file readers are thin wrappers that read
// through a VFile. Sizes are checked against the bounds below, in size_t,
// before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct VFile;

constexpr int kImgMaxSide = 16384;                  // widest or tallest picture accepted
constexpr size_t kImgMaxPixels = size_t{1} << 26;   // largest width x height accepted

// Pixels of level 0 and every level after it; 0 for a size out of bounds.
size_t img_mip_chain_pixels(int width, int height);

// 1 when 1 <= width, height <= kImgMaxSide and width x height <= kImgMaxPixels.
int img_size_ok(long long width, long long height);

// ---- Mip chains ----------------------------------------------------------

// Writes the next level right after the given level (which is width x height
// in channels). Flags bit 0: keep the largest alpha instead of the mean.
void img_halve(uint8_t *pixels, int width, int height, int channels, int flags);
// The same for an RGBA image one pixel wide or high, of length pixels.
void img_halve_1d_rgba(uint8_t *pixels, int length, int flags);
// Every level after level 0 of a buffer sized for the whole chain.
void img_mipchain_rgb(uint8_t *pixels, int width, int height);
void img_mipchain_rgba(uint8_t *pixels, int width, int height);

// ---- Parsing from memory -------------------------------------------------
// Each returns 1 with a new buffer, or 0.

// PPM ("P3" or "P6" first) as RGB with mip chain.
int img_parse_ppm(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                  int *out_height);
// PGM ("P2" or "P5" first) as 8-bit grey, no mip chain.
int img_parse_pgm(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                  int *out_height);
// Q6 or Q7 ("Q6"/"Q7" first) with mip chain in the caller's channels (3 or 4).
int img_parse_q6(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                 int *out_height, int channels);
// PPM or Q6/Q7 chosen by the magic token, as RGB with mip chain.
int img_parse_rgb(const uint8_t *data, size_t size, uint8_t **out_pixels, int *out_width,
                  int *out_height);
// PNG as RGB or RGBA with mip chain (honouring the "[mip_custom]" and
// "[mip_max_alpha]" text markers). name is used in the warning only.
int img_parse_png_mips(const uint8_t *data, size_t size, const char *name, uint8_t **out_pixels,
                       int *out_width, int *out_height, int *out_channels);
// PNG as 16-bit grey, samples in machine (little-endian) order; 8-bit
// samples v become v x 257.
int img_parse_png_gray16(const uint8_t *data, size_t size, uint16_t **out_samples,
                         int *out_width, int *out_height);

// ---- Writing to memory ---------------------------------------------------
// Each returns 1 with the whole file in out (replaced), or 0.

int img_encode_png_grey16(const uint16_t *samples, int width, int height,
                          std::vector<uint8_t> &out);
// The buffer's first row is the picture's bottom row (frame-buffer order).
int img_encode_png_rgb(const uint8_t *pixels, int width, int height, std::vector<uint8_t> &out);

// ---- Files (through VFile) -----------------------------------------------

// PPM after its magic token ("P3" or "P6"), read from file to its end.
int img_read_ppm(const char *magic, VFile *file, uint8_t **out_pixels, int *out_width,
                 int *out_height);
// PGM with its magic token.
int img_read_pgm(VFile *file, uint8_t **out_pixels, int *out_width, int *out_height);
// Q6/Q7 after its magic token, in channels 3 or 4.
int img_read_q6(const char *magic, VFile *file, uint8_t **out_pixels, int *out_width,
                int *out_height, int channels);
// Reads the magic token and dispatches to the PPM or the Q6 reader (3 channels).
int img_read_rgb(VFile *file, uint8_t **out_pixels, int *out_width, int *out_height);
// RGBA by name: PNG (RGB widened to RGBA), else Q6/Q7 read with 4 channels.
int img_load_rgba(const char *name, uint8_t **out_pixels, int *out_width, int *out_height);
int img_png_load_mips(const char *name, uint8_t **out_pixels, int *out_width, int *out_height,
                      int *out_channels);
int img_png_load_gray16(const char *name, uint16_t **out_samples, int *out_width,
                        int *out_height);
// Writers by name ("wb"), and onto a file already open for writing.
int img_write_png_grey16(const char *name, const uint16_t *samples, int width, int height);
int img_write_png_rgb(const char *name, const uint8_t *pixels, int width, int height);
int img_write_png_grey16_to(VFile *file, const uint16_t *samples, int width, int height);
int img_write_png_rgb_to(VFile *file, const uint8_t *pixels, int width, int height);

// libpng's input, output and flush callbacks over the VFile given to libpng.
struct png_struct_def;
void img_png_read_cb(png_struct_def *png, unsigned char *data, size_t length);
void img_png_write_cb(png_struct_def *png, unsigned char *data, size_t length);
void img_png_flush_cb(png_struct_def *png);
