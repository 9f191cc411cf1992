// The listing's size is bounded by its input on the worst inputs built for
// it, under every option set that changes what is shown.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.hpp"
#include "in_process.hpp"
#include "output/writer.hpp"

namespace modpeek {
namespace {

std::vector<std::uint8_t> read_input(const std::string& name) {
    std::ifstream in(std::string(MODPEEK_REGRESSIONS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 8,000 table entries whose lists all start in one 64 KB run of words with no
// 0 word, each a word further on: each list would run to the end, and the
// listing would be quadratic in the run (gigabytes). The lines of the lists
// are held to twice the extended dictionary's size, with one warning.
TEST(Bounds, OverlappingExtendedDictionaryListsStayWithinTheBound) {
    const std::vector<std::uint8_t> input = read_input("extended-lists-overlap-8000");
    ASSERT_GT(input.size(), 60000u);
    const std::span<const std::uint8_t> image(input.data() + 2, input.size() - 2);
    for (const int first : {0x00, 0x01, 0x40}) {  // plain, /d, /w
        SCOPED_TRACE(first);
        in_process::set_up_run(static_cast<std::uint8_t>(first), in_process::bit_library);
        stdout_target = output_target::capture;
        captured_output.clear();
        const int status = run_listing(image, "EXTD.LIB");
        stdout_target = output_target::descriptor;
        EXPECT_EQ(status, 1);
        EXPECT_LE(captured_output.size(), in_process::output_bound(image.size()));
        std::size_t needs = 0;
        for (std::size_t at = captured_output.find("  needs "); at != std::string::npos;
             at = captured_output.find("  needs ", at + 1))
            ++needs;
        // The extended dictionary starts after the dictionary's one block.
        if (first != 0x40) {
            EXPECT_EQ(needs, 2 * (image.size() - 0x400) - 1);
        }
        const std::string warning = "overlaps the lists before it past ";
        const std::size_t at = captured_output.find(warning);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(captured_output.find(warning, at + 1), std::string::npos);
    }
}

}  // namespace
}  // namespace modpeek
