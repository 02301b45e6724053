// The texture cache: a 512 x 512 PNG loaded and uploaded against its decode
// alone; animation updates of 32 ".seq" textures with nothing changing and
// with one 128 x 128 image changing, against glTexImage2D of the same
// levels. Rabbithill's load with a cold cache is in bench_track.
#include "core/fs.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/texture.h"
#include "tests/support/gl_context.h"
#include "tools/lib/seq_writer.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A scratch data folder for the benchmark's own files.
const std::string &scratch() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/skorvan-bench-tex-XXXXXX";
        const char *d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

struct ScratchCleanup {
    ~ScratchCleanup() {
        std::error_code ec;
        if (scratch() != "/tmp") std::filesystem::remove_all(scratch(), ec);
    }
} g_cleanup;

void use_scratch() {
    setenv("ZV_HOME", scratch().c_str(), 1);
    fs_reset();
    tex_reset();
}

bool context() {
    static const bool ok = test_support::gl_context_open(64, 64);
    return ok;
}

// A noisy 512 x 512 RGB picture, so the decode does real work.
void write_png_512() {
    const std::string path = scratch() + "/bench512.png";
    if (std::filesystem::exists(path)) return;
    std::vector<uint8_t> px(512 * 512 * 3);
    uint32_t seed = 12345;
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = static_cast<uint8_t>((i % 1536) / 6 + (seed >> 28));
    }
    img_write_png_rgb(path.c_str(), px.data(), 512, 512);
}

void BM_TexLoadPng512WithUpload(benchmark::State &state) {
    if (!context()) {
        state.SkipWithError("no GL context");
        return;
    }
    use_scratch();
    write_png_512();
    gl_load_extensions();
    for (auto _ : state) {
        tex_reset();
        tex_context_ready();
        GLuint t = tex_load("!@bench512.png");
        if (!t) {
            state.SkipWithError("the PNG does not load");
            break;
        }
        glFinish();
        glDeleteTextures(1, &t);
    }
    tex_reset();
}
BENCHMARK(BM_TexLoadPng512WithUpload)->Unit(benchmark::kMillisecond);

void BM_ImgPngLoadMips512(benchmark::State &state) {
    use_scratch();
    write_png_512();
    for (auto _ : state) {
        uint8_t *px = nullptr;
        int w = 0, h = 0, ch = 0;
        if (!img_png_load_mips("@bench512.png", &px, &w, &h, &ch)) {
            state.SkipWithError("the PNG does not load");
            break;
        }
        benchmark::DoNotOptimize(px[0]);
        std::free(px);
    }
}
BENCHMARK(BM_ImgPngLoadMips512)->Unit(benchmark::kMillisecond);

// 32 animations of two 128 x 128 images; the first one flips every tick
// when changing is set, the rest never move.
std::vector<uint32_t> load_animations(bool changing) {
    std::vector<uint8_t> a(128 * 128 * 4, 60), b(128 * 128 * 4, 200);
    const std::vector<SeqWriterImage> images = {{a.data(), 128, 128, {}}, {b.data(), 128, 128, {}}};
    std::vector<uint32_t> names;
    for (int i = 0; i < 32; ++i) {
        const std::string name = "anim" + std::to_string(i) + (changing ? "c" : "s") + ".seq";
        std::ofstream(scratch() + "/" + name, std::ios::binary)
            << seqw_file({0, 1}, changing && i == 0 ? 1 : 1 << 30, true, images);
        names.push_back(tex_load(("@" + name).c_str()));
    }
    return names;
}

void BM_TexAnimUpdate32(benchmark::State &state) {
    if (!context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const bool changing = state.range(0) != 0;
    use_scratch();
    gl_load_extensions();
    load_animations(changing);
    int32_t tick = 0;
    for (auto _ : state) {
        tex_anim_update(changing ? ++tick : 0);
        if (changing) glFinish();
    }
    state.SetItemsProcessed(state.iterations() * 32);
    tex_reset();
}
BENCHMARK(BM_TexAnimUpdate32)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference: the same 128 x 128 RGBA levels through glTexImage2D.
void BM_GlTexImage2DLevels128(benchmark::State &state) {
    if (!context()) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<uint8_t> chain(img_mip_chain_pixels(128, 128) * 4, 90);
    use_scratch();
    gl_load_extensions();
    const uint32_t t = tex_create(chain.data(), 128, 128, 4); // a name the cache owns
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        const uint8_t *p = chain.data();
        for (int level = 0, s = 128; s >= 1; ++level, s /= 2) {
            glTexImage2D(GL_TEXTURE_2D, level, 4, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
            p += static_cast<size_t>(s) * s * 4;
        }
        glFinish();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    tex_delete(t);
    tex_reset();
}
BENCHMARK(BM_GlTexImage2DLevels128)->Unit(benchmark::kMicrosecond);

} // namespace
