// The walker over a stretch of the image, the reset of a module's state
// between stretches, and the reset of a whole run between in-process runs.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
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
#include "records/defs/tables.hpp"

using namespace modpeek;
using modpeek::testing::compiled;

namespace {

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

// An image of 4 GiB and 64 KiB, mapped without backing: only the pages that
// the test writes, and those the walker reads, take memory.
struct image_past_4gib {
    static constexpr std::size_t size = (std::size_t{1} << 32) + 0x10000;
    std::uint8_t* bytes = nullptr;
    image_past_4gib() {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) bytes = static_cast<std::uint8_t*>(p);
    }
    ~image_past_4gib() {
        if (bytes != nullptr) munmap(bytes, size);
    }
};

TEST(WalkRange, PositionsAndCountsPast4GiBDoNotWrap) {
    image_past_4gib big;
    if (big.bytes == nullptr) GTEST_SKIP() << "no 4 GiB of address space";
    constexpr std::size_t two_32 = std::size_t{1} << 32;
    // Records whose bodies straddle 2^32, a reference across it, and at the
    // end a length word that runs past the stretch.
    std::vector<std::uint8_t> records = compiled(
        "LNAMES \"\" \"CODE\" \"LONGNAME\"\n"
        "SEGDEF 48 w:0010 i:3 i:2 i:1\n"
        "GRPDEF i:3 FF i:1\n"
        "0x88 len:0100 00 00\n");
    const std::size_t first = two_32 - 12;
    std::memcpy(big.bytes + first, records.data(), records.size());
    // A counted name whose bytes reach 2^32 + 6 bytes to the image's end.
    const std::size_t name_at = big.size - two_32 - 6;
    std::memcpy(big.bytes + name_at, "\x05HELLO", 6);

    reset_run_state();
    stdout_target = output_target::capture;
    file_image = {big.bytes, big.size};
    EXPECT_EQ(name_text_size(name_in_image(name_at)), 5u);
    EXPECT_EQ(name_in_image(name_at).available, two_32 + 6);
    walk_records(first, first + records.size());
    flush_output();
    std::string out = captured_output;
    file_image = {};
    stdout_target = output_target::descriptor;

    EXPECT_EQ(out,
              "LNAMES:  Type 96, Offset FFFFFFF4\n"
              "            1: Name \n"
              "            2: Name CODE\n"
              "            3: Name LONGNAME\n"
              "SEGDEF:  Type 98, Offset 100000007\n"
              "         Reloc word-aligned, combine type public, length 0010\n"
              "         Segment name LONGNAME, class CODE\n"
              "GRPDEF:  Type 9A, Offset 100000011\n"
              "         Group LONGNAME is Seg LONGNAME\n"
              "\a*** The following record's length word is too large.\n"
              "COMENT:  Type 88, Offset 100000018\n"
              "         Comment type 00 ==> Translator\n"
              "         \n");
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
