// RIPEMD-160 throughput beside a plain read of the same buffer, and MT19937
// draws beside std::mt19937, so each figure reads as a ratio.
#include "core/hash.h"
#include "core/random.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// 1048576 bytes, each the low byte of one draw. The fixed seed gives both callers the same data.
std::vector<uint8_t> make_buffer() {
    std::vector<uint8_t> buf(1 << 20);
    std::mt19937 gen(1);
    for (auto &b : buf) b = static_cast<uint8_t>(gen());
    return buf;
}

void BM_Rmd160_1MiB(benchmark::State &state) {
    const auto buf = make_buffer();
    uint8_t digest[20];
    for (auto _ : state) {
        rmd160_of(buf.data(), buf.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    // Lets the library print bytes per second, which is the figure to set against the plain read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Rmd160_1MiB);

void BM_PlainRead_1MiB(benchmark::State &state) {
    const auto buf = make_buffer();
    for (auto _ : state) {
        uint64_t sum = 0;
        const auto *words = reinterpret_cast<const uint64_t *>(buf.data());
        // Sums 131072 words of eight bytes. The buffer length is a multiple of 8, so no tail is
        // left over.
        for (size_t i = 0; i < buf.size() / 8; ++i) sum += words[i];
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_PlainRead_1MiB);

void BM_MtNext(benchmark::State &state) {
    // 5489 is also the default seed of std::mt19937. Seeding stays outside the timed loop in both
    // generator benchmarks.
    mt_seed(5489u);
    for (auto _ : state) benchmark::DoNotOptimize(mt_next());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MtNext);

void BM_StdMt19937(benchmark::State &state) {
    std::mt19937 gen(5489u);
    for (auto _ : state) benchmark::DoNotOptimize(gen());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StdMt19937);

} // namespace
