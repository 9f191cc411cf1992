// The walker over a stretch of the image, the reset of a module's state
// between stretches, and the reset of a whole run between in-process runs.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/options.hpp"
#include "driver/run.hpp"
#include "driver/walker.hpp"
#include "harness.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"

using namespace modpeek;

namespace {

std::vector<std::uint8_t> compiled(const std::string& text) {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(fixture::compile(text, image, error)) << error;
    return image;
}

// Two modules back to back; each names its group by LNAMES index 1.
const std::string first_module = "LNAMES \"ONE\"\nGRPDEF i:1\n";
const std::string second_module = "LNAMES \"TWO\"\nGRPDEF i:1\n";

}  // namespace

TEST(WalkRange, EachModuleAloneWithItsOwnNamesAndFileOffsets) {
    std::vector<std::uint8_t> image = compiled(first_module);
    const auto split = static_cast<std::uint32_t>(image.size());
    std::vector<std::uint8_t> second = compiled(second_module);
    image.insert(image.end(), second.begin(), second.end());

    reset_run_state();
    stdout_target = output_target::capture;
    file_image = image;
    walk_records(0, split);
    std::string first_out = (flush_output(), captured_output);
    captured_output.clear();
    reset_module_state();
    walk_records(split, static_cast<std::uint32_t>(image.size()));
    flush_output();
    std::string second_out = captured_output;
    stdout_target = output_target::descriptor;

    EXPECT_EQ(first_out,
              "LNAMES:  Type 96, Offset 0000\n"
              "            1: Name ONE\n"
              "GRPDEF:  Type 9A, Offset 0008\n"
              "         Group ONE is\n");
    // Without the module reset, index 1 would still name ONE.
    EXPECT_EQ(second_out,
              "LNAMES:  Type 96, Offset 000D\n"
              "            1: Name TWO\n"
              "GRPDEF:  Type 9A, Offset 0015\n"
              "         Group TWO is\n");
}

TEST(RunReset, NothingOfOneRunReachesTheNext) {
    // A frame method 5 with an external target: an option f report.
    std::vector<std::uint8_t> image =
        compiled("THEADR \"x\"\nEXTDEF \"a\" i:0\nLEDATA i:1 w:0000 00 00\nFIXUPP C4 00 52 i:1 w:0000\n");
    auto run = [&](bool every_flag, std::string& err) {
        reset_run_state();
        stdout_target = output_target::capture;
        if (every_flag) {
            for (char letter : accepted_options) set_option_flag(letter);
            keep_going = true;
            terminal_safe = true;
            terminal_utf8 = true;
        }
        int status = run_listing(image, every_flag ? "ALL.OBJ" : "PLAIN.OBJ");
        std::string out = captured_output;
        err = captured_errors;
        stdout_target = output_target::descriptor;
        EXPECT_EQ(status, 0);
        return out;
    };
    std::string plain_err;
    std::string plain = run(false, plain_err);
    // Each run reports its first frame/target code again, with the name that
    // run_listing is given.
    for (int k = 0; k < 2; ++k) {
        std::string flagged_err;
        run(true, flagged_err);
        EXPECT_EQ(flagged_err, "ALL.OBJ -- 52\r\n");
    }
    std::string again_err;
    EXPECT_EQ(run(false, again_err), plain);
    EXPECT_EQ(again_err, plain_err);
    EXPECT_NE(plain.find("Object module listing of PLAIN.OBJ"), std::string::npos);
}
