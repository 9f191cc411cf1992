// --check over stretches of the image, as a library's modules are walked: a
// module whose first record is not THEADR or LHEADR (a file must begin with
// THEADR, so only a stretch shows it), and the module reset between
// stretches, after which the counts start afresh.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/options.hpp"
#include "driver/run.hpp"
#include "driver/walker.hpp"
#include "harness.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/observer.hpp"

using namespace modpeek;
using modpeek::testing::compiled;

namespace {

// Walks each stretch under --check /w with a module reset before it, and
// returns what each wrote.
std::vector<std::string> check_stretches(const std::vector<std::string>& modules) {
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> starts;
    for (const std::string& m : modules) {
        starts.push_back(static_cast<std::uint32_t>(image.size()));
        std::vector<std::uint8_t> bytes = compiled(m);
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    starts.push_back(static_cast<std::uint32_t>(image.size()));

    reset_run_state();
    set_option_flag('w');
    check_mode = true;
    add_observer(check_observer());
    stdout_target = output_target::capture;
    file_image = image;
    std::vector<std::string> out;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        reset_module_state();
        walk_records(starts[k], starts[k + 1]);
        check_module_end();
        flush_output();
        out.push_back(captured_output);
        captured_output.clear();
    }
    stdout_target = output_target::descriptor;
    remove_observer(check_observer());
    check_mode = false;
    return out;
}

}  // namespace

TEST(CheckStretches, FirstRecordAndCountsOfEachModule) {
    const std::vector<std::string> out = check_stretches({
        // Sound: segment 1 is this module's own.
        "THEADR \"a\"\nLNAMES \"\" \"_TEXT\"\nSEGDEF 48 w:0010 i:2 i:1 i:1\nMODEND 00\n",
        // Starts with LNAMES; its segment 1 would be the first module's
        // without the reset, so the LEDATA is a finding of its own here.
        "LNAMES \"\" \"_DATA\"\nLEDATA i:1 w:0000 01\nMODEND 00\n",
        // A module header after the reset is sound, and no MODEND ends it.
        "THEADR \"c\"\n",
    });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[1],
              "LNAMES:  Type 96, Offset 0020\n"
              "\a*** The module's first record is LNAMES, not THEADR or LHEADR.\n"
              "LEDATA:  Type A0, Offset 002B\n"
              "\a*** Segment index 0001 names no segment defined earlier in this module (0 so far).\n");
    EXPECT_EQ(out[2],
              "THEADR:  Type 80, Offset 0038\n"
              "\a*** The module ends without a MODEND.\n");
    EXPECT_EQ(error_count, 3u);
}
