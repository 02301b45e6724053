// The file layer: building the file index over many loose files and over a
// large archive, beside a plain recursive listing; reading a gzip member
// through VFile beside zlib's own gzread.
#include "core/fs.h"
#include "core/vfile.h"
#include "tools/lib/dpk_writer.h"
#include "tools/lib/gzip_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Times the file layer on generated files in a temporary folder, beside plain system and zlib
// calls on the same data. fixture() writes the files at first use, and the benchmarks call it
// ahead of their timed loops. use_folder() points the file layer at one of the fixture's folders.
// That choice holds for the whole process, so a benchmark that goes through the file layer must
// make its own choice first.
constexpr int kLooseFiles = 10000;
constexpr int kMembers = 5000;
constexpr size_t kMemberBytes = 10000; // 5000 x 10000 = 50 MB
// Size before compression. The reading benchmarks check their byte counts against it and base
// their speeds on it.
constexpr size_t kGzipBytes = 10 * 1000 * 1000;

struct Fixture {
    std::string root;
    std::string loose;     // 10000 small files in 100 folders
    std::string archives;  // one 50 MB archive
    std::string gzip;      // a folder with an archive holding a 10 MB gzip member
    std::string gzip_file; // the same gzip bytes as a file of their own
};

void write_bytes(const std::string &path, const std::string &bytes) {
    // An ofstream does not create missing folders, so they are made first; folders that already
    // exist are left as they are.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text-like bytes that compress the way track and model files do.
std::string text_bytes(size_t n) {
    std::string s;
    // The last line may run past n, and the spare 64 bytes cover it: a line is at most 5 digits, a
    // space, 3 digits and 4 closing characters, 13 bytes in all.
    s.reserve(n + 64);
    uint32_t x = 1;
    while (s.size() < n) {
        // The arithmetic wraps at 32 bits and starts from a fixed value, so every run gets the
        // same text. The first step gives x = 1015568748 and the line "68748 445.25".
        x = x * 1664525u + 1013904223u;
        s += std::to_string(x % 100000) + ' ' + std::to_string((x >> 8) % 977) + ".25\n";
    }
    // Cuts the last line short where needed, to give exactly n bytes.
    s.resize(n);
    return s;
}

const Fixture &fixture() {
    static Fixture f = [] {
        Fixture x;
        // mkdtemp writes the folder's name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/skorvan-bench-XXXXXX";
        x.root = mkdtemp(pattern);
        x.loose = x.root + "/loose";
        // Integer division puts 100 files in a folder: file 257 goes to dir2/file257.
        for (int i = 0; i < kLooseFiles; ++i)
            write_bytes(x.loose + "/dir" + std::to_string(i / 100) + "/file" + std::to_string(i),
                        "small file\n");
        x.archives = x.root + "/archives";
        DpkWriter w;
        const std::string member(kMemberBytes, 'm');
        for (int i = 0; i < kMembers; ++i)
            dpk_add(w, "pack/member" + std::to_string(i), member);
        write_bytes(x.archives + "/big.dpk", dpk_build(w));
        x.gzip = x.root + "/gzip";
        // Compressed once and written twice, as an archive member and as a plain file, so both
        // ways of reading inflate the same bytes.
        const std::string gz = gzip_compress(text_bytes(kGzipBytes));
        DpkWriter g;
        dpk_add(g, "other", "before");
        dpk_add(g, "stream.gz", gz);
        write_bytes(x.gzip + "/g.dpk", dpk_build(g));
        x.gzip_file = x.root + "/stream.gz";
        write_bytes(x.gzip_file, gz);
        mkdir((x.root + "/user").c_str(), 0777);
        // Keeps code that follows XDG_DATA_HOME away from the data of the user who runs the
        // benchmark.
        setenv("XDG_DATA_HOME", (x.root + "/user").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fixture().root, ec);
        });
        return x;
    }();
    return f;
}

void use_folder(const std::string &folder) {
    // The last argument replaces a value left by an earlier call. The variable is set before the
    // reset, so that what the file layer looks up afterwards comes from the new folder.
    setenv("ZV_HOME", folder.c_str(), 1);
    fs_reset();
}

void BM_IndexBuild_10000Files(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        // Inside the loop, so that every build follows a reset; the cost of the reset is part of
        // the time.
        use_folder(f.loose);
        fs_index_build();
        benchmark::DoNotOptimize(fs_name_count());
    }
    state.counters["names"] = fs_name_count();
}
BENCHMARK(BM_IndexBuild_10000Files)->Unit(benchmark::kMillisecond);

// The floor: readdir and stat of every entry, nothing kept.
int list_recursive(const std::string &folder) {
    // A folder that cannot be opened counts as empty. Each level keeps its handle open while it
    // reads the levels below.
    DIR *d = opendir(folder.c_str());
    if (!d) return 0;
    int n = 0;
    while (dirent *e = readdir(d)) {
        // Skips just "." and "..", which would send the recursion back into the same folder or its
        // parent; other names with a leading dot are counted.
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        // A folder adds the files below it and not itself, so the loose tree gives 10000 and not
        // 10100.
        n += S_ISDIR(st.st_mode) ? list_recursive(path) : 1;
    }
    closedir(d);
    return n;
}

void BM_RecursiveListing_10000Files(benchmark::State &state) {
    const Fixture &f = fixture();
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = list_recursive(f.loose));
    state.counters["files"] = n;
}
BENCHMARK(BM_RecursiveListing_10000Files)->Unit(benchmark::kMillisecond);

void BM_IndexBuild_Archive5000Members(benchmark::State &state) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        use_folder(f.archives);
        fs_index_build();
        benchmark::DoNotOptimize(fs_name_count());
    }
    state.counters["names"] = fs_name_count();
}
BENCHMARK(BM_IndexBuild_Archive5000Members)->Unit(benchmark::kMillisecond);

void BM_GzipMember_VFileRead(benchmark::State &state) {
    const Fixture &f = fixture();
    use_folder(f.gzip);
    static char buf[65536];
    for (auto _ : state) {
        // Opened anew in every iteration, so each pass inflates the member from its start. The
        // name leaves out the .gz suffix the member was stored with.
        VFile *v = vfile_open("@stream", "rb");
        size_t total = 0;
        for (int n; (n = vfile_read(v, buf, sizeof buf)) > 0;)
            total += static_cast<size_t>(n);
        vfile_close(v);
        // A pass with any other byte count marks the benchmark as failed, so that no speed is
        // reported for a partial read.
        if (total != kGzipBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGzipBytes));
}
BENCHMARK(BM_GzipMember_VFileRead)->Unit(benchmark::kMillisecond);

void BM_GzipMember_VFileGetc(benchmark::State &state) {
    const Fixture &f = fixture();
    use_folder(f.gzip);
    for (auto _ : state) {
        VFile *v = vfile_open("@stream", "rb");
        size_t total = 0;
        // One call per byte, ten million per iteration, which brings out the cost of the call
        // itself. A negative result ends the loop, so a zero byte would still be counted.
        while (vfile_getc(v) >= 0)
            ++total;
        vfile_close(v);
        if (total != kGzipBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGzipBytes));
}
BENCHMARK(BM_GzipMember_VFileGetc)->Unit(benchmark::kMillisecond);

void BM_GzipFile_ZlibGzread(benchmark::State &state) {
    const Fixture &f = fixture();
    static char buf[65536];
    for (auto _ : state) {
        gzFile g = gzopen(f.gzip_file.c_str(), "rb");
        size_t total = 0;
        // gzread returns 0 at the end and -1 on an error. Both end the loop, and the byte count
        // below tells them apart.
        for (int n; (n = gzread(g, buf, sizeof buf)) > 0;)
            total += static_cast<size_t>(n);
        gzclose(g);
        if (total != kGzipBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGzipBytes));
}
BENCHMARK(BM_GzipFile_ZlibGzread)->Unit(benchmark::kMillisecond);

} // namespace
