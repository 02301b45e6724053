// series_load_all over 20 generated series of 39 opponents and 40 events
// with full standings, beside reading the same files' numbers with
// vfile_scanf("%d") (words skipped with "%*s").
#include "core/fs.h"
#include "core/vfile.h"
#include "game/series.h"
#include "game/startup.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times series_load_all on generated files, and a plain number scan of the same files as a
// yardstick. Both benchmarks call setup first, which writes the files, points the data folders at
// them, builds the track list and fills the list of names that the scan walks. When setup fails,
// both skip with an error.
constexpr int kSeries = 20;

std::vector<std::string> &files() {
    static std::vector<std::string> f;
    return f;
}

bool setup() {
    // The lambda runs on the first call only and its result is kept, so the second benchmark
    // neither writes the files again nor adds their names twice. A failed mkdtemp is remembered
    // too.
    static const bool ok = [] {
        char pattern[] = "/tmp/skorvan-bench-series-XXXXXX";
        const char *dir = mkdtemp(pattern);
        if (!dir) return false;
        const std::string user = std::string(dir) + "/Skorvan/";
        setenv("XDG_DATA_HOME", dir, 1);
        setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
        std::filesystem::create_directories(user + "bench");
        for (int s = 0; s < kSeries; ++s) {
            const std::string name = "bench/s" + std::to_string(s) + ".series";
            std::ofstream f(user + name), st(user + name + "_standings");
            f << "\"Series " << s << "\"\n39 Expert\n";
            for (int k = 0; k < 39; ++k) f << 20 + k << ' ';
            f << "\n40\n";
            for (int e = 0; e < 40; ++e) {
                f << "\"Event " << e << "\" rabbithill 0 3\n";
                // The first 40 numbers count down from 40 to 1. The second 40 do the same in odd
                // events; in even ones they are 39 zeros and a final 1, from p == 79.
                for (int p = 0; p < 80; ++p) f << (p < 40 ? 40 - p : (p == 79 || e % 2 ? 80 - p : 0)) << ' ';
                f << '\n';
                // Each row is 1 to 40 rotated by the event number, so no value repeats within it:
                // event 1 gives 2, 3 and so on to 40, then 1.
                for (int k = 0; k < 40; ++k) st << (k + e) % 40 + 1 << ' ';
                st << '\n';
            }
            files().push_back("@" + name);
            files().push_back("@" + name + "_standings");
        }
        fs_reset();
        const char *const *names = fs_name_list();
        startup_build_track_list(startup_tracks(), {names, size_t(fs_name_count())}, 0);
        return true;
    }();
    return ok;
}

void BM_SeriesLoadAll(benchmark::State &state) {
    if (!setup()) return state.SkipWithError("no scratch folder");
    for (auto _ : state) {
        series_load_all();
        benchmark::DoNotOptimize(series_list().data());
    }
    state.counters["series"] = double(series_list().size());
}
BENCHMARK(BM_SeriesLoadAll)->Unit(benchmark::kMillisecond);

void BM_ScanfSameNumbers(benchmark::State &state) {
    if (!setup()) return state.SkipWithError("no scratch folder");
    long numbers = 0;
    for (auto _ : state) {
        numbers = 0;
        for (const std::string &name : files()) {
            VFile *f = vfile_open(name.c_str(), "rb");
            if (!f) continue;
            for (;;) {
                int v = 0;
                // A word makes %d fail, and the next call skips it; a negative result there ends
                // the file. Digits in quoted names count too: "Series 3" gives a skipped word, the
                // number 3 and a skipped closing quote.
                if (vfile_scanf(f, "%d", &v) == 1) {
                    ++numbers;
                } else if (vfile_scanf(f, "%*s") < 0) {
                    break;
                }
                benchmark::DoNotOptimize(v);
            }
            vfile_close(f);
        }
    }
    state.counters["numbers"] = double(numbers);
}
BENCHMARK(BM_ScanfSameNumbers)->Unit(benchmark::kMillisecond);

} // namespace
