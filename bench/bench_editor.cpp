// The editor on rabbithill: a commit (heights to the reference and one undo
// level pushed) and an undo against memcpy of the same bytes; Save and the
// POV-Ray export against a plain write of the bytes they write.
#include "editor/editor.h"
#include "game/run_options.h"
#include "tools/lib/race_setup.h"
#include "track/terrain.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string g_home;

// rabbithill from the built pack with the editor set up; files the editor
// writes go to a scratch per-user folder.
bool open_editor() {
    if (editor_active()) return true;
    char pattern[] = "/tmp/skorvan-bench-editor-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) return false;
    g_home = dir;
    setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", g_home.c_str(), 1);
    std::string error;
    if (!race_setup_data("rabbithill", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    run_options().editor = 1;
    track_free();
    track_state().track_folder = "rabbithill";
    return track_load() && editor_active();
}

size_t grid_cells() {
    const Terrain *t = terrain_current();
    return size_t(t->P) * size_t(t->P);
}

// A commit copies the heights twice (reference and slot) and the shading once.
void BM_Commit(benchmark::State &state) {
    if (!open_editor()) return state.SkipWithError("no track");
    Terrain *t = terrain_current();
    for (auto _ : state) {
        t->heights[0] += 0.001f;
        editor_state().reference_dirty = 1;
        editor_commit();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(grid_cells() * 11));
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond);

// An undo (after one stroke, so it always has a level): the commit of that
// stroke, then the snapshot into the reference, heights and shading.
void BM_StrokeAndUndo(benchmark::State &state) {
    if (!open_editor()) return state.SkipWithError("no track");
    Terrain *t = terrain_current();
    for (auto _ : state) {
        t->heights[0] += 0.001f;
        editor_state().reference_dirty = 1;
        editor_undo();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(grid_cells() * 22));
}
BENCHMARK(BM_StrokeAndUndo)->Unit(benchmark::kMillisecond);

// The same bytes moved by memcpy: two height grids and one shading grid
// (a commit), twice that (a stroke and its undo).
void BM_MemcpySameBytes(benchmark::State &state) {
    if (!open_editor()) return state.SkipWithError("no track");
    const size_t n = grid_cells();
    std::vector<float> src(n, 1.0f), a(n), b(n);
    std::vector<uint8_t> s(n * 3, 7), c(n * 3);
    const int rounds = int(state.range(0));
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            std::memcpy(a.data(), src.data(), n * sizeof(float));
            std::memcpy(b.data(), src.data(), n * sizeof(float));
            std::memcpy(c.data(), s.data(), n * 3);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rounds * int64_t(n * 11));
}
BENCHMARK(BM_MemcpySameBytes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The written files of the last Save or export, by name.
std::vector<std::string> track_files() {
    std::vector<std::string> out;
    const std::string dir = g_home + "/Skorvan/rabbithill";
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) out.push_back(e.path().string());
    return out;
}

void BM_Save(benchmark::State &state) {
    if (!open_editor()) return state.SkipWithError("no track");
    for (auto _ : state)
        if (!editor_save()) state.SkipWithError("Save failed");
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_ExportPov(benchmark::State &state) {
    if (!open_editor()) return state.SkipWithError("no track");
    for (auto _ : state)
        if (!editor_export_pov()) state.SkipWithError("export failed");
}
BENCHMARK(BM_ExportPov)->Unit(benchmark::kMillisecond);

// Writing the bytes of the files Save (pov 0) or the export (pov 1) leave,
// plainly, each file opened, written and closed.
void BM_PlainWrite(benchmark::State &state) {
    if (!open_editor()) return state.SkipWithError("no track");
    editor_save();
    editor_export_pov();
    const bool pov = state.range(0) == 1;
    std::vector<std::string> bytes;
    for (const std::string &f : track_files()) {
        if ((f.size() >= 9 && f.compare(f.size() - 9, 9, "track.pov") == 0) != pov) continue;
        FILE *in = std::fopen(f.c_str(), "rb");
        if (!in) continue;
        std::string b;
        char buf[1 << 16];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) b.append(buf, n);
        std::fclose(in);
        bytes.push_back(std::move(b));
    }
    const std::string out = g_home + "/plain.bin";
    size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const std::string &b : bytes) {
            FILE *f = std::fopen(out.c_str(), "wb");
            if (!f) return state.SkipWithError("no scratch file");
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
            total += b.size();
        }
    }
    state.counters["bytes"] = double(total);
}
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct ScratchCleanup {
    ~ScratchCleanup() {
        std::error_code ec;
        if (!g_home.empty()) std::filesystem::remove_all(g_home, ec);
    }
} g_cleanup;

} // namespace
