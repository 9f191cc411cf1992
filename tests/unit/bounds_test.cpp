// The listing's size is bounded by its input on the worst inputs built for
// it, under every option set that changes what is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
// 0 word, each a word further on: followed each to the end, the lists would
// make the listing quadratic in the run (gigabytes). Each word is shown once,
// by the first list, and each later list is one line that continues it from
// the entry where it starts; the run ends at the extended dictionary's end,
// which is no damage.
std::uint32_t word_of(std::span<const std::uint8_t> image, std::size_t at) {
    return image[at] | static_cast<std::uint32_t>(image[at + 1]) << 8;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Bounds, OverlappingExtendedDictionaryListsAreShownOnceEach) {
    const std::vector<std::uint8_t> input = read_input("extended-lists-overlap-8000");
    ASSERT_GT(input.size(), 60000u);
    const std::span<const std::uint8_t> image(input.data() + 2, input.size() - 2);
    // The extended dictionary starts after the dictionary's one block: its
    // type byte, length word, module count and the table.
    const std::size_t at = 0x400;
    ASSERT_EQ(image[at], 0xF2);
    const std::size_t end = at + 3 + word_of(image, at + 1);
    const std::uint32_t modules = word_of(image, at + 3);
    const std::size_t table = at + 5;
    const std::size_t first_list = table + word_of(image, table + 2);
    ASSERT_EQ(end, image.size());
    for (const int first : {0x00, 0x01, 0x40}) {  // plain, /d, /w
        SCOPED_TRACE(first);
        in_process::set_up_run(static_cast<std::uint8_t>(first), in_process::bit_library);
        stdout_target = output_target::capture;
        captured_output.clear();
        const int status = run_listing(image, "EXTD.LIB");
        stdout_target = output_target::descriptor;
        EXPECT_EQ(status, 0);
        EXPECT_LE(captured_output.size(), in_process::output_bound(image.size()));
        EXPECT_EQ(captured_output.find("*** "), std::string::npos);
        if (first != 0x40) {
            EXPECT_EQ(count_of(captured_output, "  needs "), (end - first_list) / 2);
            EXPECT_EQ(count_of(captured_output, "  continues as the list of Module 1 "), modules - 1u);
            EXPECT_NE(captured_output.find(" from its 8000th entry\n"), std::string::npos);
        }
    }
}

// The listing's bytes of an image under the option prefix bytes.
std::uint64_t listing_size(std::uint8_t first, std::uint8_t second, std::span<const std::uint8_t> image) {
    discarded_bytes = 0;
    in_process::list_buffer(first, second, image);
    return discarded_bytes;
}

// Records of 64 KB of every type, after definitions with 255-character names
// (so that every index of the filler bytes names a long name), and the deepest
// iterated data that a record holds, under the option sets that show the most:
// each listing stays within the bound.
TEST(Bounds, LargestRecordsOfEveryKindStayWithinTheBound) {
    const std::string prelude =
        "THEADR FF 255*41\n"
        "LNAMES FF 255*42 FF 255*43 FF 255*44\n"
        "SEGDEF 48 w:FFFF i:1 i:2 i:3\nSEGDEF 48 w:FFFF i:2 i:1 i:3\n"
        "GRPDEF i:1 FF i:1 FF i:2\n"
        "EXTDEF FF 255*45 00 FF 255*46 00\n"
        "TYPDEF 00 00 00\n";
    // Filler bytes: index 1 everywhere; a two-byte index form; thread and
    // fix-up bytes; zeros.
    const std::vector<std::string> fillers = {"65000*01", "32500*81 32500*01", "21000*C4 21000*01 21000*50",
                                              "65000*00"};
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> options = {
        {0x00, 0x00}, {0x01, 0x00}, {0x40, 0x00}, {0x00, 0x01}, {0x01, in_process::bit_check | in_process::bit_keep_going},
        {0x00, in_process::bit_keep_going}, {0xE0, in_process::bit_views}};
    double worst = 0;
    for (unsigned type = 0x6E; type <= 0xF1; ++type) {
        for (const std::string& filler : fillers) {
            char record[32];
            std::snprintf(record, sizeof record, "0x%02X ", type);
            const std::vector<std::uint8_t> image =
                modpeek::testing::compiled(prelude + record + filler + "\nMODEND 00\n");
            for (const auto& [first, second] : options) {
                const std::uint64_t size = listing_size(first, second, image);
                EXPECT_LE(size, in_process::output_bound(image.size())) << type << " " << filler;
                worst = std::max(worst, static_cast<double>(size) / static_cast<double>(image.size()));
            }
        }
    }
    // LIDATA nested as deep as a 64 KB record holds: each level a repeat
    // count of 2, one block.
    std::string nested = "LIDATA i:1 w:0000";
    for (int level = 0; level < 10000; ++level) nested += " w:0002 w:0001";
    nested += " w:0002 w:0000 01 AA\n";
    const std::vector<std::uint8_t> image = modpeek::testing::compiled(prelude + nested + "MODEND 00\n");
    for (const auto& [first, second] : options) {
        const std::uint64_t size = listing_size(first, second, image);
        EXPECT_LE(size, in_process::output_bound(image.size()));
        worst = std::max(worst, static_cast<double>(size) / static_cast<double>(image.size()));
    }
    std::printf("worst listing: %.1f bytes per input byte\n", worst);
}

// A dictionary of 64 blocks whose every bucket is used, each entry under the
// page of a module with a 255-character name, no public of it and off its
// probe sequence (each entry a line and two warnings), and a bucket that
// points into the bucket area in each block: within the bound.
TEST(Bounds, FullDictionaryStaysWithinTheBound) {
    std::string text = "@library blocks:64 no-module-names\n@module\nTHEADR FF 255*41\nMODEND 00\n";
    for (int b = 0; b < 64; ++b) {
        for (int k = 0; k < 37; ++k) {
            text += "@entry \"E" + std::to_string(b) + "_" + std::to_string(k) + "\" page:0001 block:" +
                    std::to_string(b) + " bucket:" + std::to_string(k) + "\n";
        }
    }
    const std::vector<std::uint8_t> image = modpeek::testing::compiled(text);
    ASSERT_GT(image.size(), 64u * 512u);
    for (const std::uint8_t first : {std::uint8_t{0x00}, std::uint8_t{0x01}}) {
        const std::uint64_t size = listing_size(first, in_process::bit_library, image);
        EXPECT_GT(size, 64u * 37u * 300u);  // every entry listed with its module's name
        EXPECT_LE(size, in_process::output_bound(image.size()));
    }
}

}  // namespace
}  // namespace modpeek
