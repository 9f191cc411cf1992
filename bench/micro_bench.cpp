// Micro-benchmarks of the hot paths: the dump line, the walk with its header
// lines, and fix-up lines in full and in quiet mode, each listed in memory
// with the output discarded.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/options.hpp"
#include "driver/run.hpp"
#include "input/cursor.hpp"
#include "output/writer.hpp"
#include "records/dump.hpp"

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
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(dump_lines);

// A THEADR and many small records of an undecoded type: header lines and
// one-line dumps.
void header_lines(benchmark::State& state) {
    std::vector<std::uint8_t> image = {0x80, 0x02, 0x00, 0x00, 0x7E};
    for (int i = 0; i < 10000; ++i) {
        image.insert(image.end(), {0x84, 0x03, 0x00, 0x41, 0x42, 0x00});
    }
    for (auto _ : state) {
        reset_run_state();
        stdout_target = output_target::discard;
        benchmark::DoNotOptimize(run_listing(image, "BENCH.OBJ"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(header_lines);

// A module with one segment, one group and one external, then FIXUPP records
// of 1000 fix-ups each: a segment-relative one with a group frame, a target
// segment and a displacement, and a self-relative one to the external in the
// target's frame. Neither brings out a warning in quiet mode.
std::vector<std::uint8_t> fixup_module() {
    std::vector<std::uint8_t> image = {
        0x80, 0x02, 0x00, 0x00, 0x00,                                      // THEADR ""
        0x96, 0x06, 0x00, 0x04, 'C', 'O', 'D', 'E', 0x00,                  // LNAMES CODE
        0x98, 0x07, 0x00, 0x48, 0x00, 0x10, 0x01, 0x01, 0x01, 0x00,        // SEGDEF
        0x9A, 0x04, 0x00, 0x01, 0xFF, 0x01, 0x00,                          // GRPDEF CODE
        0x8C, 0x07, 0x00, 0x04, 'e', 'x', 't', '1', 0x00, 0x00,            // EXTDEF ext1
    };
    const std::vector<std::uint8_t> pair = {0xC4, 0x06, 0x10, 0x01, 0x01, 0x34, 0x12, 0x84, 0x0D, 0x56, 0x01};
    for (int r = 0; r < 20; ++r) {
        std::size_t body = 500 * pair.size();
        image.push_back(0x9C);
        image.push_back(static_cast<std::uint8_t>((body + 1) & 0xFF));
        image.push_back(static_cast<std::uint8_t>((body + 1) >> 8));
        for (int k = 0; k < 500; ++k) image.insert(image.end(), pair.begin(), pair.end());
        image.push_back(0x00);  // a checksum byte of 0 is never checked
    }
    return image;
}

// The fix-up listing, shown in full (no option) or in quiet mode (option w),
// where no line is shown and the walk only decodes.
void list_fixups(benchmark::State& state, char letter) {
    const std::vector<std::uint8_t> image = fixup_module();
    for (auto _ : state) {
        reset_run_state();
        stdout_target = output_target::discard;
        if (letter != 0) set_option_flag(letter);
        if (run_listing(image, "BENCH.OBJ") != 0) {
            state.SkipWithError("the fix-up module did not list cleanly");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 20 * 1000);
}

void fixup_lines(benchmark::State& state) { list_fixups(state, 0); }
BENCHMARK(fixup_lines);

void quiet_fixup_walk(benchmark::State& state) { list_fixups(state, 'w'); }
BENCHMARK(quiet_fixup_walk);

}  // namespace

BENCHMARK_MAIN();
