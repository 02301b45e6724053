// The texture cache: every picture the program draws becomes a GL texture
// here. Drawing code asks by file name and keeps the GL texture name it gets
// back; the cache loads each file once, reuses it, and drops what the last
// loaded track no longer uses. Also the ".seq" animated textures, advanced
// by race tick, and number-plate textures drawn from text.
//
// This module is the only owner of GL texture names: they come from its own
// counter and are bound directly (never glGenTextures), and are never
// reused in a run. Until gl_load_extensions has run on a current context
// files are parsed and their pixels kept, nothing is uploaded; the kept
// textures upload then under the names already handed out. The memory
// counter counts at load, so headless and drawn runs report the same.
//
// Pixels "with mip chain" are level 0 followed by every smaller level down
// to 1 x 1 (core/image.h). Game thread only.
#pragma once

#include <cstdint>

// One cache entry.
struct Texture {
    uint32_t gl_name;   // what drawing code binds; 0 = none
    int32_t generation; // last used in; 0 = loaded before the first track, never purged
    int64_t bytes;      // texture memory counted for it when it was loaded
    char *name;         // the cache key: the requested name without a leading "!"
};

// One picture of an animation.
struct SeqImage {
    int32_t width, height, channels; // channels 3 or 4
    uint8_t *pixels;                 // with mip chain
};

// One loaded ".seq" file.
struct SeqAnimation {
    uint32_t gl_name;    // the texture whose levels are replaced
    int32_t frame_count; // length of frames, at least 1
    int32_t image_shown; // index of the image now in the texture
    int32_t frame_time;  // ticks per frame (below 1 counts as 1)
    int32_t loop;        // non-zero: the frame list repeats; zero: stops at its last frame
    int32_t start_time;  // the tick at which frame 0 began
    int32_t paused;      // non-zero: not advanced
    int32_t image_count; // length of images
    SeqImage *images;    // the distinct pictures
    int32_t *frames;     // frame_count image indices
};

// Bounds on ".seq" files, checked before anything is allocated.
constexpr int kSeqMaxFrames = 65536;
constexpr int kSeqMaxImages = 1024;
constexpr int64_t kSeqMaxBytes = int64_t{256} << 20; // decoded pixels of one file
// A picture resized to powers of two is refused beyond this side.
constexpr int kTexMaxScaledSide = 4096;
// Level-of-detail skip range (levels left out of large textures).
constexpr int kTexMaxSkip = 4;

// ---- The cache -------------------------------------------------------------

// The GL texture name for the file, loading it on first use; 0 when it cannot
// be loaded. A name beginning with "!" is loaded without the level-of-detail
// skip; its cache key is the name without "!". A name differing from a
// cached key only in ASCII case finds that entry and reports "Warning: case
// mismatch on '%.900s'". The skip is RunOptions' model texture skip clamped
// to 0..4; "--debug" reports missing files.
uint32_t tex_load(const char *name);

// The cache key of a texture, or null for 0, plates, fonts and names the
// cache does not hold.
const char *tex_name(uint32_t texture);

// Deletes the textures not used in the current generation (nor generation 0)
// and the animations of textures no longer cached. Race start calls it after
// loading the track and the bikes.
void tex_purge();

// Race start's step before it loads a track: the generation advances and the
// texture-memory counter restarts at 0.
void tex_generation_advance();

// The current generation (0 before the first track).
int32_t tex_generation();

// Bytes of all mip levels of the textures loaded (uploaded or kept for
// upload) since the last generation step, less those deleted.
uint64_t tex_memory_used();

// ---- Making textures from pixels -----------------------------------------
// Each returns a new GL texture name that is not cached (the caller owns it
// and frees it with tex_delete); 0 for pixels or sizes it cannot take.

// Uploads every level of the chain with the wraps (GL_REPEAT, else
// clamp-to-edge where the driver has it), GL_LINEAR_MIPMAP_NEAREST
// minification (nearest-mipmap without clamp-to-edge), GL_LINEAR
// magnification and the border colour (transparent black for 4 channels,
// the dominant edge colour for 3). Adds the chain's bytes to the counter.
uint32_t tex_upload_mips(const uint8_t *pixels, int width, int height, int channels, int repeat_s,
                         int repeat_t);

// tex_upload_mips with the repeat flags in bit 16 (0x10000) of width and
// height, masked off for the sizes.
uint32_t tex_create(const uint8_t *pixels, int width, int height, int channels);

// The level-of-detail skip (whole levels dropped while both sides exceed
// 128) and, for sizes that are not powers of two, nearest resampling to the
// next powers of two with a freshly averaged chain; then the upload. Width
// and height carry the repeat flags in bit 16. 0 when a resized side would
// exceed kTexMaxScaledSide.
uint32_t tex_create_scaled(const uint8_t *pixels, int width, int height, int channels, int skip);

// A number plate: the text in white at full alpha, centred on transparent
// white, every level's outermost rows and columns transparent white,
// clamped on both axes. Not cached: its owner deletes it.
uint32_t tex_create_plate(const char *text, int width, int height);

// Deletes a texture the caller owns (plates) and takes exactly the bytes its
// upload added off the counter. 0 and unknown names do nothing.
void tex_delete(uint32_t texture);

// The border colour of an RGB level 0: the dominant edge colour, from a
// histogram of 8 levels per channel over the first and last row and column
// (corners twice); ties go to the first bin with green outermost, then blue,
// then red. Alpha 0.
void tex_border_colour(const uint8_t *rgb, int width, int height, float out[4]);

// ---- Animations ------------------------------------------------------------

// Advances every running animation to the race tick, replacing the levels of
// its texture when the image shown changes. Nothing for a negative tick.
// Runs headless too (the image shown is recorded).
void tex_anim_update(int32_t tick);

// Sets the start time of the texture's animation and lets it run; nothing
// when the texture has none.
void tex_anim_start(uint32_t texture, int32_t tick);

// Stops the texture's animation where it is; nothing when it has none. The
// result has no meaning (always 0).
int tex_anim_pause(uint32_t texture);

// The animation of a texture, or null.
const SeqAnimation *tex_anim_find(uint32_t texture);

// What a live texture name was made from: level 0 as uploaded (after any
// skip and resizing), the wraps and the bytes counted for it.
struct TexUploadInfo {
    int32_t width, height, channels;
    int32_t repeat_s, repeat_t;
    int64_t bytes;
};
// 1 with the record filled, 0 for names not live (deleted, purged, never
// made).
int tex_upload_info(uint32_t texture, TexUploadInfo *out);

// ---- Context and tests -----------------------------------------------------

// Called by gl_load_extensions once a context is current: uploads every kept
// texture under its name and brings animations to the image they show. Later
// textures upload at once.
void tex_context_ready();

// Forgets every entry, animation, kept pixels, the counter, the generation
// and the context (no GL call). For tests.
void tex_reset();
