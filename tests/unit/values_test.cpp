// The values that the decoders give and the listing does not show: a fix-up
// resolved (its thread applied, its place in the segment) and the size of
// iterated data once expanded.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harness.hpp"
#include "records/data/fixup.hpp"
#include "records/data/iterated.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

namespace {

// Reads the subrecords of a FIXUPP body, defining the threads as they come,
// and resolves the last one (a fix-up) against a data record at `data_offset`
// of segment 3.
resolved_fixup resolve_last(std::vector<std::uint8_t> body, bool is_32bit) {
    body_fixture f(std::move(body));
    fixup_threads threads;
    fixup_subrecord last;
    while (body_left()) {
        last = read_fixup_subrecord(is_32bit);
        if (last.is_thread) define_thread(threads, last);
    }
    EXPECT_FALSE(last.is_thread);
    EXPECT_TRUE(body_consumed());
    return resolve_fixup(last, threads, 3, 0x1000, is_32bit);
}

}  // namespace

TEST(FixupValues, ResolvedWithThreadsAndPlace) {
    struct fixup_case {
        const char* what;
        std::vector<std::uint8_t> body;
        bool is_32bit;
        int frame_method;
        std::uint16_t frame_datum;
        int target_method;
        std::uint32_t target_datum;
        std::uint32_t displacement;
        unsigned location_size;
        std::uint64_t place_in_segment;
    };
    const fixup_case cases[] = {
        // C4 12: segment-relative 16-bit offset at 012; fix data 14: F1 group
        // 2, T4 segment 1 (no displacement).
        {"explicit frame and target", {0xC4, 0x12, 0x14, 0x02, 0x01}, false, 1, 2, 4, 1, 0, 2, 0x1012},
        // A frame thread 1 of F1 group 5 and a target thread 2 of T0 segment
        // 7, then a fix-up naming both (fix data 98: F thread 1, T thread 2,
        // with a displacement 0010).
        {"both threads applied",
         {0x45, 0x05, 0x02, 0x07, 0xC4, 0x00, 0x9A, 0x10, 0x00}, false, 1, 5, 0, 7, 0x10, 2, 0x1000},
        // The P bit of the fix-up makes the thread's T0 a T4: no displacement.
        {"P bit widens a target thread", {0x02, 0x07, 0xC4, 0x00, 0x5E}, false, 5, 0, 4, 7, 0, 2, 0x1000},
        // F4 takes the data record's segment; a 32-bit offset (location type
        // 9) at 3FF in a FIXU32 with a 4-byte displacement.
        {"F4 and a 32-bit location", {0xE7, 0xFF, 0x40, 0x01, 0x78, 0x56, 0x34, 0x12}, true, 4, 3, 0, 1,
         0x12345678, 4, 0x13FF},
        // A thread that no subrecord defined resolves to no method.
        {"thread not defined", {0xC4, 0x00, 0x88, 0x00, 0x00}, false, -1, 0, -1, 0, 0, 2, 0x1000},
    };
    for (const fixup_case& c : cases) {
        SCOPED_TRACE(c.what);
        const resolved_fixup r = resolve_last(c.body, c.is_32bit);
        EXPECT_EQ(r.frame_method, c.frame_method);
        EXPECT_EQ(r.frame_datum, c.frame_datum);
        EXPECT_EQ(r.target_method, c.target_method);
        EXPECT_EQ(r.target_datum, c.target_datum);
        EXPECT_EQ(r.displacement, c.displacement);
        EXPECT_EQ(r.location_size, c.location_size);
        EXPECT_EQ(r.place_in_segment, c.place_in_segment);
    }
}

TEST(IteratedValues, ExpansionSize) {
    struct size_case {
        const char* what;
        std::vector<std::uint8_t> body;  // LIDATA blocks (16-bit repeat counts)
        std::uint64_t size;
        std::size_t blocks;
    };
    const size_case cases[] = {
        {"one block of data", {0x03, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB}, 6, 1},
        // 2 x (3 x 1 byte + 1 x 2 bytes) = 10
        {"nested blocks",
         {0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x11, 0x01, 0x00, 0x00, 0x00, 0x02, 0x22, 0x33},
         10, 3},
        {"two blocks side by side", {0x01, 0x00, 0x00, 0x00, 0x01, 0x11, 0x04, 0x00, 0x00, 0x00, 0x01, 0x22}, 5, 2},
        // 0xFFFF x 0xFFFF x 0xFFFF x 0xFF bytes saturate at the ceiling.
        {"saturated",
         {0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0xFF}, 1u << 20, 3},
        // A count byte that promises more than the body holds counts in full.
        {"data cut short", {0x02, 0x00, 0x00, 0x00, 0x04, 0xAA}, 8, 1},
        // A repeat count of 0 ends the blocks.
        {"zero repeat", {0x00, 0x00, 0x00, 0x00, 0x01, 0xAA}, 0, 1},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        iterated_data data;
        read_iterated_data(data, false);
        EXPECT_EQ(data.blocks.size(), c.blocks);
        EXPECT_EQ(expanded_size(data, std::uint64_t{1} << 20), c.size);
    }
}
