/*
 * Turns pixel buffers, image files and ".seq" animations into GL textures, and tracks which are
 * live, how many bytes they take and which named ones are still wanted. Every texture name comes
 * from tex_upload_mips, which uploads at once or queues a copy of the pixels until
 * tex_context_ready. tex_load caches by name and stamps entries with the current generation. To
 * change content, call tex_generation_advance, then tex_load for what is wanted, then tex_purge to
 * drop the rest. tex_anim_update swaps pictures inside an animation's texture, so its name stays
 * valid. The shared state is g_tex.
 */
#include "core/texture.h"

#include "core/console.h"
#include "core/font.h"
#include "core/fs.h"
#include "core/grow_array.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/vfile.h"
#include "game/run_options.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace {

// A texture made before a context exists: its pixels, kept until the upload.
struct PendingUpload {
    uint32_t name;
    std::vector<uint8_t> pixels; // with mip chain
    int width, height, channels, repeat_s, repeat_t;
};

// The cache and animation lists hold raw pointers, which tex_purge and tex_reset free by hand;
// assigning over this struct alone would leak them.
struct TexState {
    GrowArray<Texture *> cache;
    GrowArray<SeqAnimation *> anims;
    // Cache entries stamped 0 are exempt from tex_purge, so whatever is loaded before the first
    // tex_generation_advance stays until tex_reset.
    int32_t generation;
    // Bytes of the current generation only, since tex_generation_advance sets it back to 0.
    int64_t memory;
    // Names are counted here instead of asked from GL, so they can be given out before a context
    // exists. 0 is kept to mean "no texture".
    uint32_t next_name = 1;
    // Set once a context exists; until then no function here may reach GL.
    int ready;
    // Each live name: what it was made from and the generation then.
    struct Made {
        TexUploadInfo info;
        int32_t generation;
    };
    std::unordered_map<uint32_t, Made> made;
    std::vector<PendingUpload> pending;
};

TexState g_tex;

// A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64.
bool is_pow2(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

int next_pow2(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

int clamp_skip(int skip) {
    return std::clamp(skip, 0, kTexMaxSkip);
}

// Pending GL errors cleared; bounded, since a lost context may report for
// ever.
void clear_gl_errors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Expects the full mip chain in one buffer, levels back to back from full size down to 1x1.
void upload_now(uint32_t name, const uint8_t *pixels, int width, int height, int channels,
                int repeat_s, int repeat_t) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // Old errors must go first, or the glGetError below would blame the edge clamp for one of
    // them.
    clear_gl_errors();
    if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // When GL_CLAMP_TO_EDGE is refused, the GL_CLAMP set above stays in force. That mode can blend
    // in the border colour under linear filtering, so minification then falls back to nearest.
    const bool no_edge_clamp = glGetError() != GL_NO_ERROR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    no_edge_clamp ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4] = {0, 0, 0, 0};
    if (channels == 3) tex_border_colour(pixels, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // Rows are packed without padding. A 2-pixel RGB row is 6 bytes, while GL's default alignment
    // of 4 would step 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    int w = width, h = height;
    for (int level = 0;; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, channels, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
        // Each side halves but stops at 1, so 8x2 goes 8x2, 4x1, 2x1, 1x1. The loop ends only
        // after the 1x1 level is sent, because GL treats a mipmapped texture with missing levels
        // as incomplete.
        if (w == 1 && h == 1) break;
        pixels += static_cast<size_t>(w) * h * channels;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Every level of the chain replaced in place.
void replace_levels(uint32_t name, const SeqImage &im) {
    // glTexSubImage2D needs storage that already exists with the same size and format, so the
    // picture must match the one the texture was uploaded with.
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = im.channels == 4 ? GL_RGBA : GL_RGB;
    const uint8_t *pixels = im.pixels;
    int w = im.width, h = im.height;
    for (int level = 0;; ++level) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
        if (w == 1 && h == 1) break;
        pixels += static_cast<size_t>(w) * h * im.channels;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A name is queued at most once, so the search can stop at the first hit.
void drop_pending(uint32_t name) {
    for (size_t i = 0; i < g_tex.pending.size(); ++i) {
        if (g_tex.pending[i].name != name) continue;
        g_tex.pending.erase(g_tex.pending.begin() + static_cast<long>(i));
        return;
    }
}

// The name's GL texture gone and its bytes off the counter.
void delete_name(uint32_t name) {
    auto it = g_tex.made.find(name);
    if (it == g_tex.made.end()) return;
    // Bytes counted before the last generation step are no longer in the
    // counter.
    if (it->second.generation == g_tex.generation) g_tex.memory -= it->second.info.bytes;
    g_tex.made.erase(it);
    drop_pending(name);
    if (g_tex.ready) {
        const GLuint n = name;
        glDeleteTextures(1, &n);
    }
}

// Also frees half-loaded animations: the image array is zeroed on creation, so pictures not read
// yet are null pointers, which std::free ignores.
void free_anim(SeqAnimation *a) {
    if (!a) return;
    if (a->images)
        for (int i = 0; i < a->image_count; ++i)
            std::free(a->images[i].pixels);
    std::free(a->images);
    std::free(a->frames);
    std::free(a);
}

SeqAnimation *find_anim(uint32_t texture) {
    if (!texture) return nullptr;
    for (int i = 0; i < g_tex.anims.count; ++i)
        if (g_tex.anims.data[i]->gl_name == texture) return g_tex.anims.data[i];
    return nullptr;
}

template <typename T> void append_or_exit(GrowArray<T> &a, const T &v) {
    // The array only fails to grow when memory is out.
    if (!grow_append(a, v)) mem_out_of_memory_exit();
}

// ---- ".seq" files ----------------------------------------------------------

void say(const char *format, const char *arg) {
    char line[1024];
    std::snprintf(line, sizeof line, format, arg);
    console_print(line);
}

void say_int(const char *format, int arg) {
    char line[128];
    std::snprintf(line, sizeof line, format, arg);
    console_print(line);
}

// One Q7 picture straight after its token, reading exactly its own bytes, in
// 4 channels with its mip chain; false when it cannot be read whole.
bool read_seq_q7(VFile *file, int64_t budget, SeqImage &out) {
    // The picture is copied into memory behind a rebuilt header so that the ordinary parser can
    // read it without running on into the next frame. For 64x32 that is the 9 bytes "Q7 64 32\n"
    // plus 64 * 32 * 4 = 8192 bytes of pixels.
    vfile_skip_comments(file);
    int w = 0, h = 0;
    if (vfile_scanf(file, "%d", &w) != 1) return false;
    vfile_skip_comments(file);
    if (vfile_scanf(file, "%d", &h) != 1) return false;
    if (!img_size_ok(w, h)) return false;
    // Checked before the buffer is allocated, so a header claiming a huge size costs nothing. The
    // whole mip chain counts, not just the top level.
    if (static_cast<int64_t>(img_mip_chain_pixels(w, h)) * 4 > budget) return false;
    if (vfile_getc(file) < 0) return false; // the separator
    char header[64];
    const int hl = std::snprintf(header, sizeof header, "Q7 %d %d\n", w, h);
    const size_t body = static_cast<size_t>(w) * h * 4;
    std::vector<uint8_t> bytes(static_cast<size_t>(hl) + body);
    std::memcpy(bytes.data(), header, static_cast<size_t>(hl));
    size_t at = static_cast<size_t>(hl);
    while (at < bytes.size()) {
        // vfile_read takes an int count, so large bodies are read in pieces of at most 1 GiB.
        const size_t want = std::min<size_t>(bytes.size() - at, size_t{1} << 30);
        const int got = vfile_read(file, bytes.data() + at, static_cast<int>(want));
        if (got <= 0) return false;
        at += static_cast<size_t>(got);
    }
    uint8_t *pixels = nullptr;
    int pw = 0, ph = 0;
    if (!img_parse_q6(bytes.data(), bytes.size(), &pixels, &pw, &ph, 4)) return false;
    out = {pw, ph, 4, pixels};
    return true;
}

// A PNG image's file name from its line: only "@" data names the program may
// open, since ".seq" files come from track folders too.
bool seq_png_name_ok(const char *name) {
    return name[0] == '@' && name[1] != '/' && fs_data_name_is_safe(name + 1);
}

// The file after "ANIM1": the animation with its texture uploaded, or null.
SeqAnimation *seq_load(VFile *file, int repeat_s, int repeat_t) {
    // Reads the counts, then the frame table (which picture each frame shows), then the pictures.
    // Any error frees everything read so far and gives null; only a complete animation is uploaded
    // and listed.
    int frame_count = 0, image_count = 0, frame_time = 0, loop = 0;
    if (vfile_scanf(file, "%d %d %d %d", &frame_count, &image_count, &frame_time, &loop) != 4)
        return nullptr;
    // Both counts need a ceiling before they size the allocations below. At least one frame and
    // one picture must exist, because frames[0] is shown at the end.
    if (frame_count < 1 || image_count < 1 || frame_count > kSeqMaxFrames ||
        image_count > kSeqMaxImages)
        return nullptr;
    SeqAnimation *a = static_cast<SeqAnimation *>(mem_alloc_or_exit(sizeof(SeqAnimation)));
    // Zeroing also leaves the animation unpaused with start time 0, so it runs from tick 0 until
    // tex_anim_start is called.
    std::memset(a, 0, sizeof *a);
    a->frame_count = frame_count;
    a->image_count = image_count;
    a->frame_time = frame_time;
    a->loop = loop;
    a->frames = static_cast<int32_t *>(mem_alloc_or_exit(sizeof(int32_t) * frame_count));
    a->images = static_cast<SeqImage *>(mem_alloc_or_exit(sizeof(SeqImage) * image_count));
    // Needed before the first error exit: free_anim frees the pixels of all image_count entries,
    // read or not.
    std::memset(a->images, 0, sizeof(SeqImage) * image_count);
    for (int i = 0; i < frame_count; ++i) {
        int index = -1;
        // Checked here once, so that later code can index images with a frame entry without
        // testing it.
        if (vfile_scanf(file, "%d ", &index) != 1 || index < 0 || index >= image_count) {
            free_anim(a);
            return nullptr;
        }
        a->frames[i] = index;
    }
    // Shared by all pictures of the file; each one read lowers what the next may use.
    int64_t budget = kSeqMaxBytes;
    for (int i = 0; i < image_count; ++i) {
        char token[16] = "";
        SeqImage &im = a->images[i];
        bool ok = false;
        if (vfile_scanf(file, "%15s", token) == 1 && !std::strcmp(token, "Q7")) {
            ok = read_seq_q7(file, budget, im);
            if (!ok) say_int("Error reading .seq frame %d", i);
        } else if (!std::strcmp(token, "PNG")) {
            char line[1024];
            if (!vfile_gets(file, line, sizeof line)) {
                console_print("EOF while reading .seq");
            } else {
                // Trims both ends, since the rest of the line still holds the space after "PNG"
                // and the line end.
                char *s = line;
                while (*s && std::isspace(static_cast<unsigned char>(*s)))
                    ++s;
                char *e = s + std::strlen(s);
                while (e > s && std::isspace(static_cast<unsigned char>(e[-1])))
                    *--e = '\0';
                int w = 0, h = 0, ch = 0;
                ok = seq_png_name_ok(s) && img_png_load_mips(s, &im.pixels, &w, &h, &ch);
                // Unlike the Q7 case, the size is known only after loading, so a picture over
                // budget is freed again here.
                if (ok && static_cast<int64_t>(img_mip_chain_pixels(w, h)) * ch > budget) {
                    std::free(im.pixels);
                    im.pixels = nullptr;
                    ok = false;
                }
                if (ok) {
                    im.width = w, im.height = h, im.channels = ch;
                } else {
                    say("Can't read %.900s", s);
                }
            }
        } else {
            say_int("Error reading .seq frame %d", i);
        }
        // All pictures must match the first, because replace_levels writes them into the storage
        // made for one of them. A rejected picture already sits in a->images, so free_anim
        // releases it.
        if (ok && i > 0 && (im.width != a->images[0].width || im.height != a->images[0].height)) {
            console_print("Width/height mismatch reading .seq");
            ok = false;
        } else if (ok && i > 0 && im.channels != a->images[0].channels) {
            console_print("Depth mismatch reading .seq");
            ok = false;
        }
        if (!ok) {
            free_anim(a);
            return nullptr;
        }
        budget -= static_cast<int64_t>(img_mip_chain_pixels(im.width, im.height)) * im.channels;
    }
    a->image_shown = a->frames[0];
    const SeqImage &shown = a->images[a->image_shown];
    // Uploads the picture of the first frame, which need not be picture 0. tex_context_ready
    // relies on the queued pixels being that one.
    a->gl_name = tex_upload_mips(shown.pixels, shown.width, shown.height, shown.channels, repeat_s,
                                 repeat_t);
    append_or_exit(g_tex.anims, a);
    return a;
}

// Every pixel of the first and last row and column, corners twice.
template <typename F> void for_each_edge_pixel(int width, int height, F visit) {
    for (int x = 0; x < width; ++x) {
        visit(x, 0);
        visit(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        visit(0, y);
        visit(width - 1, y);
    }
}

} // namespace

// ---- Upload ------------------------------------------------------------------

void tex_border_colour(const uint8_t *pixels, int width, int height, float out[4]) {
    int bins[512] = {};
    for_each_edge_pixel(width, height, [&](int x, int y) {
        const uint8_t *p = pixels + (static_cast<size_t>(y) * width + x) * 3;
        // Three digits in base 8: (255, 128, 0) reduces to 7, 3, 0 and lands in bin 7 * 64 + 3 * 8
        // + 0 = 472, which comes back as 1, 3/7, 0.
        ++bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255];
    });
    // Starting at -1 with a strict comparison means the first of equal bins wins: lowest green,
    // then lowest blue, then lowest red.
    int best = -1, br = 0, bg = 0, bb = 0;
    for (int g = 0; g < 8; ++g)
        for (int b = 0; b < 8; ++b)
            for (int r = 0; r < 8; ++r)
                if (bins[r * 64 + g * 8 + b] > best) {
                    best = bins[r * 64 + g * 8 + b];
                    br = r, bg = g, bb = b;
                }
    out[0] = br / 7.0f;
    out[1] = bg / 7.0f;
    out[2] = bb / 7.0f;
    out[3] = 0;
}

// Pixels must hold the whole mip chain, and stay the caller's: they are uploaded or copied before
// this returns. Bad input gives 0 and uses up no name.
uint32_t tex_upload_mips(const uint8_t *pixels, int width, int height, int channels, int repeat_s,
                         int repeat_t) {
    if (!pixels || (channels != 3 && channels != 4) || !img_size_ok(width, height)) return 0;
    const size_t count = img_mip_chain_pixels(width, height) * static_cast<size_t>(channels);
    const uint32_t name = g_tex.next_name++;
    // Recorded with the generation so that delete_name can tell whether these bytes are still in
    // the counter.
    g_tex.made[name] = {
        {width, height, channels, repeat_s ? 1 : 0, repeat_t ? 1 : 0, static_cast<int64_t>(count)},
        g_tex.generation};
    g_tex.memory += static_cast<int64_t>(count);
    if (g_tex.ready) {
        upload_now(name, pixels, width, height, channels, repeat_s, repeat_t);
    } else {
        g_tex.pending.push_back({name, std::vector<uint8_t>(pixels, pixels + count), width, height,
                                 channels, repeat_s, repeat_t});
    }
    return name;
}

// Bit 16 of a side is a repeat flag, not part of the size: 256 | 0x10000 means 256 wide and
// repeating. It must be stripped before the size check.
uint32_t tex_create(const uint8_t *pixels, int width, int height, int channels) {
    return tex_upload_mips(pixels, width & ~0x10000, height & ~0x10000, channels,
                           (width & 0x10000) != 0, (height & 0x10000) != 0);
}

// Skips up to skip mip levels of a power-of-two picture; other sizes are first stretched to the
// next power of two. The full mip chain must follow the top level, as skipping only moves the
// pointer on.
uint32_t tex_create_scaled(const uint8_t *pixels, int width, int height, int channels, int skip) {
    const int repeat_s = (width & 0x10000) != 0, repeat_t = (height & 0x10000) != 0;
    int w = width & ~0x10000, h = height & ~0x10000;
    if (!pixels || (channels != 3 && channels != 4) || !img_size_ok(w, h)) return 0;
    if (is_pow2(w) && is_pow2(h)) {
        // Stops once either side is down to 128: 512x256 with skip 2 becomes 256x128 and the
        // second skip is not used.
        while (skip > 0 && w > 128 && h > 128) {
            pixels += static_cast<size_t>(w) * h * channels;
            w /= 2;
            h /= 2;
            --skip;
        }
        return tex_upload_mips(pixels, w, h, channels, repeat_s, repeat_t);
    }
    const int nw = next_pow2(w), nh = next_pow2(h);
    if (nw > kTexMaxScaledSide || nh > kTexMaxScaledSide) return 0;
    const size_t ch = static_cast<size_t>(channels);
    uint8_t *buf = static_cast<uint8_t *>(mem_alloc_or_exit(img_mip_chain_pixels(nw, nh) * ch));
    for (int y = 0; y < nh; ++y) {
        // Nearest-pixel stretch. For 100x60 made 128x64, column 127 reads 127 * 100 / 128 = 99,
        // the last source column, so reads stay inside. The 64-bit product avoids overflow.
        const int sy = static_cast<int>(static_cast<int64_t>(y) * h / nh);
        for (int x = 0; x < nw; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * w / nw);
            std::memcpy(buf + (static_cast<size_t>(y) * nw + x) * ch,
                        pixels + (static_cast<size_t>(sy) * w + sx) * ch, ch);
        }
    }
    if (channels == 4)
        img_mipchain_rgba(buf, nw, nh);
    else
        img_mipchain_rgb(buf, nw, nh);
    // Both sides are now powers of two, so this call takes the branch above and goes no deeper.
    // The repeat flags are put back into bit 16 for it.
    const uint32_t name =
        tex_create_scaled(buf, nw | (repeat_s << 16), nh | (repeat_t << 16), channels, skip);
    std::free(buf);
    return name;
}

uint32_t tex_create_plate(const char *text, int width, int height) {
    if (!img_size_ok(width, height)) return 0;
    const size_t count = img_mip_chain_pixels(width, height);
    uint8_t *buf = static_cast<uint8_t *>(mem_alloc_or_exit(count * 4));
    // Transparent white rather than transparent black, so that averaging empty pixels into white
    // text cannot darken its colour.
    for (size_t i = 0; i < count; ++i) {
        buf[4 * i] = buf[4 * i + 1] = buf[4 * i + 2] = 255;
        buf[4 * i + 3] = 0;
    }
    text_blit_rgba(buf, width, height, 1, 1, 1, 1, text ? text : "");
    img_mipchain_rgba(buf, width, height);
    // The outermost rows and columns of every level transparent white, so
    // the plate never bleeds at its edges.
    uint8_t *level = buf;
    // Must follow the mip chain step, which would otherwise average inner pixels into the edges of
    // the smaller levels. Levels with a side of 2 or less are all edge and end up fully
    // transparent.
    int w = width, h = height;
    for (;;) {
        for_each_edge_pixel(w, h, [&](int x, int y) {
            uint8_t *p = level + (static_cast<size_t>(y) * w + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        });
        if (w == 1 && h == 1) break;
        level += static_cast<size_t>(w) * h * 4;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    const uint32_t name = tex_upload_mips(buf, width, height, 4, 0, 0);
    std::free(buf);
    return name;
}

void tex_delete(uint32_t texture) {
    if (!texture) return;
    for (int i = 0; i < g_tex.cache.count; ++i)
        if (g_tex.cache.data[i]->gl_name == texture) return; // cached: the purge owns it
    delete_name(texture);
}

// ---- The cache -----------------------------------------------------------------

uint32_t tex_load(const char *name) {
    if (!name || !*name) return 0;
    // The growth of the counter during this call becomes the entry's byte count below.
    const int64_t before = g_tex.memory;
    int skip = clamp_skip(run_options().model_texture_skip);
    // A leading "!" asks for full size. It is removed before the lookup, so "!a.png" and "a.png"
    // share one entry and whichever is loaded first decides the size.
    if (name[0] == '!') {
        skip = 0;
        ++name;
        if (!*name) return 0;
    }
    for (int i = 0; i < g_tex.cache.count; ++i) {
        Texture *e = g_tex.cache.data[i];
        if (std::strcmp(e->name, name) != 0) {
            // A name that differs only in case still counts as a hit, so the same picture is not
            // loaded twice, but it is reported.
            if (strcasecmp(e->name, name) != 0) continue;
            say("Warning: case mismatch on '%.900s'", name);
        }
        // First use in this generation: the new stamp saves the entry from tex_purge, and its
        // bytes are added again because the counter has restarted. Further hits must not count
        // them twice.
        if (e->generation != 0 && e->generation != g_tex.generation) {
            e->generation = g_tex.generation;
            g_tex.memory += e->bytes;
        }
        return e->gl_name;
    }
    VFile *file = vfile_open(name, "rb");
    if (!file) {
        if (run_options().debug_level >= 1) say("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char token[16] = "";
    if (vfile_scanf(file, "%15s", token) != 1) {
        vfile_close(file);
        return 0;
    }
    // Wrapping is chosen by the file name: "-hrepeat." for s, "-vrepeat." for t, "-repeat." for
    // both.
    int repeat_s = std::strstr(name, "-hrepeat.") != nullptr;
    int repeat_t = std::strstr(name, "-vrepeat.") != nullptr;
    if (std::strstr(name, "-repeat.")) repeat_s = repeat_t = 1;
    const int flags_s = repeat_s << 16, flags_t = repeat_t << 16;
    uint32_t gl = 0;
    int width = 0, height = 0;
    bool animated = false;
    uint8_t *pixels = nullptr;
    int channels = 0;
    if (!std::strcmp(token, "Q7") || !std::strcmp(token, "Q6")) {
        channels = token[1] == '7' ? 4 : 3;
        if (!img_read_q6(token, file, &pixels, &width, &height, channels)) pixels = nullptr;
    } else if (!std::strcmp(token, "P3") || !std::strcmp(token, "P6")) {
        channels = 3;
        if (!img_read_ppm(token, file, &pixels, &width, &height)) pixels = nullptr;
    } else if (!std::strcmp(token, "ANIM1")) {
        // The animation has uploaded its own texture, so neither the skip nor the scaling applies
        // to it.
        if (const SeqAnimation *a = seq_load(file, repeat_s, repeat_t)) {
            gl = a->gl_name;
            animated = true;
        }
    }
    if (pixels) {
        gl = tex_create_scaled(pixels, width | flags_s, height | flags_t, channels, skip);
        std::free(pixels);
        pixels = nullptr;
    }
    vfile_close(file);
    // Reached when the first word named no known format, or when reading that format failed. The
    // file is then tried as a PNG, opened afresh by name.
    if (!gl) {
        if (!img_png_load_mips(name, &pixels, &width, &height, &channels)) return 0;
        gl = tex_create_scaled(pixels, width | flags_s, height | flags_t, channels, skip);
        std::free(pixels);
        if (!gl) return 0;
    }
    if (!animated && (!is_pow2(width) || !is_pow2(height)))
        say("Warning: Non power of 2 texture '%.950s'", name);
    Texture *e = static_cast<Texture *>(mem_alloc_or_exit(sizeof(Texture)));
    const size_t n = std::strlen(name);
    e->name = static_cast<char *>(mem_alloc_or_exit(n + 1));
    std::memcpy(e->name, name, n + 1);
    e->gl_name = gl;
    e->generation = g_tex.generation;
    // Covers what was really uploaded, after skipping and scaling, so tex_load can add it back in
    // a later generation.
    e->bytes = g_tex.memory - before;
    append_or_exit(g_tex.cache, e);
    return gl;
}

const char *tex_name(uint32_t texture) {
    if (!texture) return nullptr;
    for (int i = 0; i < g_tex.cache.count; ++i)
        if (g_tex.cache.data[i]->gl_name == texture) return g_tex.cache.data[i]->name;
    return nullptr;
}

// Removes cache entries not asked for since the last tex_generation_advance, then the animations
// whose texture went with them.
void tex_purge() {
    const bool debug = run_options().debug_level >= 1;
    // Runs backwards so that removing entry i does not disturb the indices still to be visited.
    for (int i = g_tex.cache.count - 1; i >= 0; --i) {
        Texture *e = g_tex.cache.data[i];
        if (e->generation == 0 || e->generation == g_tex.generation) continue;
        if (debug) {
            char line[1024];
            std::snprintf(line, sizeof line, "deleting tid %d (%.900s)",
                          static_cast<int>(e->gl_name), e->name);
            console_print(line);
        }
        // The entry's bytes were counted in an earlier generation; the
        // counter restarted since and holds only this one's.
        g_tex.made.erase(e->gl_name);
        drop_pending(e->gl_name);
        if (g_tex.ready) {
            const GLuint n = e->gl_name;
            glDeleteTextures(1, &n);
        }
        std::free(e->name);
        std::free(e);
        grow_remove(g_tex.cache, i);
    }
    for (int i = g_tex.anims.count - 1; i >= 0; --i) {
        SeqAnimation *a = g_tex.anims.data[i];
        // Depends on the cache loop having run first: an animation is dropped exactly when its
        // texture no longer has a cache entry.
        if (tex_name(a->gl_name)) continue;
        if (debug) {
            char line[128];
            std::snprintf(line, sizeof line, "deleting anim %d for tid %d", i,
                          static_cast<int>(a->gl_name));
            console_print(line);
        }
        free_anim(a);
        grow_remove(g_tex.anims, i);
    }
}

// Deletes nothing by itself; old textures stay usable, and tex_load can still take them over,
// until tex_purge.
void tex_generation_advance() {
    ++g_tex.generation;
    g_tex.memory = 0;
}

int32_t tex_generation() {
    return g_tex.generation;
}

uint64_t tex_memory_used() {
    return g_tex.memory > 0 ? static_cast<uint64_t>(g_tex.memory) : 0;
}

// ---- Animations ------------------------------------------------------------------

void tex_anim_update(int32_t tick) {
    if (tick < 0) return;
    for (int i = 0; i < g_tex.anims.count; ++i) {
        SeqAnimation *a = g_tex.anims.data[i];
        if (a->paused) continue;
        // Widened to 64 bits so the subtraction cannot overflow. A start time still ahead counts
        // as 0 and shows the first frame.
        const int64_t elapsed = std::max<int64_t>(0, int64_t{tick} - a->start_time);
        int64_t frame = elapsed / std::max(1, a->frame_time);
        // With frame_time 4, 3 frames and 18 ticks elapsed, the step is 18 / 4 = 4: a looping
        // animation shows frame 4 % 3 = 1, any other holds its last frame, 2.
        frame = a->loop ? frame % a->frame_count : std::min<int64_t>(frame, a->frame_count - 1);
        const int image = a->frames[frame];
        // Different frames may share a picture, so pictures are compared and a needless upload is
        // saved.
        if (image == a->image_shown) continue;
        if (g_tex.ready) replace_levels(a->gl_name, a->images[image]);
        // Recorded even without a context; tex_context_ready compares it with frames[0] to catch
        // up.
        a->image_shown = image;
    }
}

// Restarts from the first frame at tick and also ends a pause. Names without an animation are
// ignored.
void tex_anim_start(uint32_t texture, int32_t tick) {
    if (SeqAnimation *a = find_anim(texture)) {
        a->start_time = tick;
        a->paused = 0;
    }
}

// Freezes the picture now shown. The start time is kept, but tex_anim_start sets a new one, so a
// paused animation does not resume midway.
int tex_anim_pause(uint32_t texture) {
    if (SeqAnimation *a = find_anim(texture)) a->paused = 1;
    return 0;
}

const SeqAnimation *tex_anim_find(uint32_t texture) {
    return find_anim(texture);
}

int tex_upload_info(uint32_t texture, TexUploadInfo *out) {
    const auto it = g_tex.made.find(texture);
    if (it == g_tex.made.end()) return 0;
    *out = it->second.info;
    return 1;
}

// ---- Context and tests -----------------------------------------------------------

void tex_context_ready() {
    if (g_tex.ready) return;
    g_tex.ready = 1;
    for (PendingUpload &p : g_tex.pending) {
        upload_now(p.name, p.pixels.data(), p.width, p.height, p.channels, p.repeat_s, p.repeat_t);
    }
    g_tex.pending.clear();
    // Animations that moved on while headless show their image now.
    for (int i = 0; i < g_tex.anims.count; ++i) {
        const SeqAnimation *a = g_tex.anims.data[i];
        // Has to come after the uploads above, which create the storage being replaced. The queued
        // pixels were those of frames[0], so only animations showing another picture need this.
        if (a->image_shown != a->frames[0]) replace_levels(a->gl_name, a->images[a->image_shown]);
    }
}

void tex_reset() {
    for (int i = 0; i < g_tex.cache.count; ++i) {
        std::free(g_tex.cache.data[i]->name);
        std::free(g_tex.cache.data[i]);
    }
    grow_free(g_tex.cache);
    for (int i = 0; i < g_tex.anims.count; ++i)
        free_anim(g_tex.anims.data[i]);
    grow_free(g_tex.anims);
    // Everything starts over: names from 1, generation 0 and not ready, so new textures are queued
    // until tex_context_ready is called again.
    g_tex = TexState{};
}
