// Micro-benchmarks of the hot paths: the dump line, the walk with its header
// lines, and the whole listing of a small module held in memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/dump.hpp"
#include "driver/run.hpp"
#include "output/cursor.hpp"
#include "output/writer.hpp"

namespace {

using namespace modpeek;

void dump_lines(benchmark::State& state) {
    std::vector<std::uint8_t> body(4096);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    reset_run_state();
    stdout_target = output_target::discard;
    file_image = body;
    for (auto _ : state) {
        cursor = {0, static_cast<std::uint32_t>(body.size())};
        dump_record_hex(0);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(dump_lines);

// A THEADR and many small records of an undecoded type: header lines and
// one-line dumps.
void header_lines(benchmark::State& state) {
    std::vector<std::uint8_t> image = {0x80, 0x02, 0x00, 0x00, 0x7E};
    for (int i = 0; i < 10000; ++i) {
        for (std::uint8_t b : {0x84, 0x03, 0x00, 0x41, 0x42, 0x00}) image.push_back(b);
    }
    for (auto _ : state) {
        reset_run_state();
        stdout_target = output_target::discard;
        benchmark::DoNotOptimize(run_listing(image, "BENCH.OBJ"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(header_lines);

}  // namespace

BENCHMARK_MAIN();
