// The values that the decoders give and the listing does not show: a fix-up
// resolved (its thread applied, its place in the segment), the size of
// iterated data once expanded, a public's type index and place in the file,
// an external's LNAMES index and a communal's typdef entry, where the data of
// a COMDAT begins, how many line-number entries and back-patch pairs a body
// holds and whether the last is cut, a TYPDEF's entry and cut operand, a
// GRPDEF's or DEBSYM's reading stopped, a COMENT's text, a block's entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "records/comments/comment_record.hpp"
#include "records/data/backpatch.hpp"
#include "records/data/comdat_record.hpp"
#include "records/data/fixup.hpp"
#include "records/debug/block_records.hpp"
#include "records/debug/line_numbers.hpp"
#include "records/debug/overlay_records.hpp"
#include "records/defs/typdef_record.hpp"
#include "records/data/iterated.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"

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

TEST(PublicValues, BaseAndPublics) {
    struct public_case {
        const char* what;
        std::vector<std::uint8_t> body;
        bool is_32bit;
        base_value base;
        // Each public's name length byte's place, offset and type index.
        std::vector<std::array<std::uint32_t, 3>> publics;
    };
    const public_case cases[] = {
        {"group and segment", {0x01, 0x02, 1, 'A', 0x34, 0x12, 0x81, 0x05, 1, 'B', 0x00, 0x00, 0x07}, false,
         {1, 2, 0}, {{2, 0x1234, 0x0105}, {8, 0, 7}}},
        {"a frame number", {0x00, 0x00, 0x00, 0xB8, 1, 'F', 0x10, 0x00, 0x00}, false, {0, 0, 0xB800}, {{4, 0x10, 0}}},
        // 85 01: a two-byte type index, whose first byte the listing shows as
        // the top of a 40-bit value.
        {"32-bit, two-byte type", {0x00, 0x01, 1, 'D', 0x01, 0x02, 0x03, 0x04, 0x85, 0x01, 1, 'E', 0, 0, 1, 0, 0x09},
         true, {0, 1, 0}, {{2, 0x04030201, 0x0501}, {10, 0x00010000, 9}}},
        // The body ends inside the offset: the missing bytes read 0.
        {"cut body", {0x00, 0x01, 1, 'C', 0x01}, false, {0, 1, 0}, {{2, 0x0001, 0}}},
    };
    for (const public_case& c : cases) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        public_record record;
        read_public_record(record, c.is_32bit, false);
        EXPECT_EQ(record.base.group, c.base.group);
        EXPECT_EQ(record.base.segment, c.base.segment);
        EXPECT_EQ(record.base.frame, c.base.frame);
        ASSERT_EQ(record.publics.size(), c.publics.size());
        for (std::size_t k = 0; k < c.publics.size(); ++k) {
            EXPECT_EQ(record.publics[k].at, c.publics[k][0]);
            EXPECT_EQ(record.publics[k].offset, c.publics[k][1]);
            EXPECT_EQ(record.publics[k].type, c.publics[k][2]);
        }
        EXPECT_EQ(body_consumed(), std::string_view(c.what) != "cut body");
    }
}

TEST(ExternalValues, NumberingAndCommunals) {
    // Two communals after one external: each takes the next external number
    // and adds a typdef entry; a FAR communal has elements and a length, in
    // the 2-, 3- and 4-byte forms too.
    body_fixture f({2, '_', 'a', 0x00, 0x61, 0x81, 0x34, 0x12, 0x05, 2, '_', 'b', 0x00, 0x62, 0x88, 1, 2, 3, 4});
    store_definition(extdef_table, empty_name());
    const std::uint16_t types_before = typdef_table.count;
    external_record record;
    read_comdef_record(record, true);
    EXPECT_TRUE(body_consumed());
    ASSERT_EQ(record.externals.size(), 2u);
    const external_value& a = record.externals[0];
    const external_value& b = record.externals[1];
    EXPECT_EQ(a.number, 2);
    EXPECT_EQ(b.number, 3);
    EXPECT_EQ(a.type_entry, types_before + 1);
    EXPECT_EQ(b.type_entry, types_before + 2);
    EXPECT_EQ(a.at, 0u);
    EXPECT_EQ(b.at, 9u);
    EXPECT_EQ(a.elements, 0x1234u);
    EXPECT_EQ(a.length, 5u);
    EXPECT_EQ(b.data_type, near_communal);
    EXPECT_EQ(b.length, 0x04030201u);
}

TEST(ExternalValues, ReadingStops) {
    // A communal of unknown data type: its fields up to the data type are
    // read, the rest of the body is left for the hex dump.
    {
        body_fixture f({1, 'a', 0x00, 0x77, 0x01, 0x02});
        external_record record;
        read_comdef_record(record, false);
        ASSERT_EQ(record.externals.size(), 1u);
        EXPECT_TRUE(record.unknown_data_type);
        EXPECT_TRUE(record.externals[0].complete);
        EXPECT_EQ(body_rest().size(), 2u);
    }
    // CEXTDEF: each external takes its LNAMES name; an index past the names
    // ends the reading with an external that is not defined.
    {
        body_fixture f({0x01, 0x00, 0x02, 0x03, 0x81, 0x02});
        const std::uint8_t names[] = {1, 'N', 1, 'M'};
        store_definition(namdef, measure_name(names, 2));
        store_definition(namdef, measure_name(names + 2, 2));
        external_record record;
        read_cextdef_record(record);
        ASSERT_EQ(record.externals.size(), 3u);
        EXPECT_EQ(record.externals[1].name_index, 2);
        EXPECT_EQ(record.externals[1].type, 3);
        EXPECT_EQ(record.externals[1].name.bytes, names + 2);
        EXPECT_EQ(record.externals[2].name_index, 0x0102);
        EXPECT_FALSE(record.externals[2].complete);
        EXPECT_TRUE(record.name_index_undefined);
        EXPECT_EQ(extdef_table.count, 2);
    }
}

TEST(DataValues, ComdatHeaderAndBackpatches) {
    // COMDAT: flags 00, attributes 00 (explicit allocation), align 1, offset
    // 0010, type 0, the base (group 1, segment 2), public name 3: the data
    // begins after the base; with another allocation type there is no base.
    struct comdat_case {
        const char* what;
        std::vector<std::uint8_t> body;
        bool is_32bit;
        base_value base;
        std::uint16_t public_name;
        image_pos data_at;
    };
    const comdat_case comdats[] = {
        {"explicit allocation", {0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x02, 0x03, 0xAA}, false, {1, 2, 0}, 3, 9},
        {"frame base", {0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB8, 0x03}, false, {0, 0, 0xB800}, 3,
         11},
        {"CODE32, a dword offset", {0x02, 0x03, 0x00, 1, 2, 3, 4, 0x00, 0x81, 0x05, 0xAA}, true, {0, 0, 0}, 0x0105, 10},
    };
    for (const comdat_case& c : comdats) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        comdat_header h;
        read_comdat_header(h, c.is_32bit);
        EXPECT_EQ(h.base.group, c.base.group);
        EXPECT_EQ(h.base.segment, c.base.segment);
        EXPECT_EQ(h.base.frame, c.base.frame);
        EXPECT_EQ(h.public_name, c.public_name);
        EXPECT_EQ(h.data_at, c.data_at);
        EXPECT_EQ(cursor.pos, c.data_at);
    }

    // BAKPAT: segment 1, location 1, then whole pairs and the bytes that make
    // no pair, which stay for the hex dump.
    struct backpatch_case {
        const char* what;
        std::vector<std::uint8_t> body;
        bool is_32bit;
        std::uint32_t pairs;
        std::uint32_t rest;
        backpatch_pair last;
    };
    const backpatch_case backpatches[] = {
        {"two pairs and a byte", {0x01, 0x01, 0x02, 0x00, 0x05, 0x00, 0x04, 0x00, 0x07, 0x00, 0xEE}, false, 2, 1,
         {4, 7}},
        {"32-bit pair", {0x01, 0x02, 1, 0, 0, 0x80, 2, 0, 0, 0}, true, 1, 0, {0x80000001, 2}},
        {"no whole pair", {0x01, 0x00, 0x01, 0x02, 0x03}, false, 0, 3, {}},
    };
    for (const backpatch_case& c : backpatches) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        backpatch_record r;
        read_backpatch_record(r, false, c.is_32bit);
        EXPECT_EQ(r.segment, 1);
        EXPECT_EQ(r.pair_count, c.pairs);
        EXPECT_EQ(r.rest_size, c.rest);
        EXPECT_EQ(body_rest().size(), c.rest);
        if (c.pairs > 0) {
            EXPECT_EQ(r.pair(c.pairs - 1).offset, c.last.offset);
            EXPECT_EQ(r.pair(c.pairs - 1).value, c.last.value);
        }
    }
}

TEST(DebugValues, LineNumberEntries) {
    // LINNUM with a base of group 0, segment 1, then entries of 4 bytes (6 in
    // the 32-bit form); a last entry cut by the body reads its missing bytes
    // as 0 and leaves the cursor past the body, as the reading always did.
    struct line_case {
        const char* what;
        std::vector<std::uint8_t> body;
        bool is_32bit;
        std::uint32_t count;
        bool cut;
        line_number_entry last;
    };
    const line_case cases[] = {
        {"two entries", {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00}, false, 2, false, {2, 0x10}},
        {"a cut entry", {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x20}, false, 2, true, {3, 0x20}},
        {"32-bit", {0x00, 0x01, 0x05, 0x00, 1, 2, 3, 4}, true, 1, false, {5, 0x04030201}},
        {"no entries", {0x00, 0x01}, false, 0, false, {}},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        line_number_record r;
        read_line_numbers(r, false, c.is_32bit);
        EXPECT_EQ(r.base.segment, 1);
        EXPECT_EQ(r.entries_at, 2u);
        ASSERT_EQ(r.entry_count, c.count);
        EXPECT_EQ(r.last_entry_cut(), c.cut);
        EXPECT_EQ(ran_past_body(), c.cut);
        if (c.count > 0) {
            EXPECT_EQ(r.entry(c.count - 1).line, c.last.line);
            EXPECT_EQ(r.entry(c.count - 1).offset, c.last.offset);
        }
    }
}

TEST(DefinitionValues, TypdefGroupAndOverlay) {
    // TYPDEF: an unnamed type takes the next typdef entry; its leading byte
    // is kept; a word leaf (81) whose operand the body cuts is marked so.
    {
        body_fixture f({0x00, 0x5A, 0x7A, 0x81, 0x01});
        const std::uint16_t before = typdef_table.count;
        typdef_record r;
        read_typdef_record(r);
        EXPECT_FALSE(r.named);
        EXPECT_EQ(r.entry, before + 1);
        EXPECT_EQ(r.leading, 0x5A);
        EXPECT_EQ(r.leaves_at, 2u);
        ASSERT_EQ(r.leaves.size(), 2u);
        EXPECT_EQ(r.leaves[0].operand, typdef_operand::none);
        EXPECT_EQ(r.leaves[1].operand, typdef_operand::word);
        EXPECT_TRUE(r.leaves[1].cut);
        EXPECT_TRUE(body_consumed());
    }
    // GRPDEF: a segment member, an external, then a descriptor of the
    // absolute form, which stops the reading there.
    {
        body_fixture f({0x01, 0xFF, 0x01, 0xFE, 0x02, 0xFA, 0x00});
        grpdef_record r;
        read_grpdef_record(r);
        EXPECT_EQ(r.name, 1);
        ASSERT_EQ(r.components.size(), 3u);
        EXPECT_EQ(r.components[0].index, 1);
        EXPECT_EQ(r.components[1].descriptor, 0xFE);
        EXPECT_EQ(r.stopped, grpdef_record::stop::load_time_form);
        EXPECT_EQ(body_rest().size(), 1u);
    }
    // OVLDEF: the overlay is numbered before its indexes, so that it can
    // name itself as the overlay it shares with.
    {
        body_fixture f({1, 'O', 0, 0, 1, 0, 0x02, 0x01});
        overlay_record r;
        read_overlay_record(r);
        EXPECT_EQ(r.entry, 1);
        EXPECT_FALSE(r.is_adjacent());
        EXPECT_EQ(r.shared_with, r.entry);
        EXPECT_EQ(r.location, 0x10000u);
        EXPECT_TRUE(body_consumed());
    }
}

TEST(CommentValues, FormAndText) {
    // The text is the body after the class byte; what each form decodes of
    // it, and where the cursor stays for the hex dump.
    struct comment_case {
        const char* what;
        std::vector<std::uint8_t> body;
        comment_form form;
        std::size_t text_size;
        std::size_t left;  // bytes left for the hex dump
    };
    const comment_case cases[] = {
        {"translator", {0x00, 0x00, 3, 'T', 'C', 'C'}, comment_form::translator, 4, 0},
        {"library text", {0x80, 0x9F, 'L', 'I', 'B', 0x00}, comment_form::text_field, 4, 0},
        {"import by ordinal", {0x00, 0xA0, 0x01, 0x01, 1, 'f', 1, 'M', 0x07, 0x00, 0xEE}, comment_form::import, 9, 1},
        {"extension of another subtype", {0x00, 0xA0, 0x05, 0x01}, comment_form::extension, 2, 1},
        {"dependency file", {0x00, 0xE9, 0x00, 0x00, 0x21, 0x00, 1, 'a'}, comment_form::dependency, 6, 2},
        {"unknown class", {0x40, 0xC0, 0x01, 0x02}, comment_form::other, 2, 2},
    };
    for (const comment_case& c : cases) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        comment_record r;
        read_comment_record(r);
        EXPECT_EQ(r.form, c.form);
        EXPECT_EQ(r.text.size(), c.text_size);
        EXPECT_EQ(body_rest().size(), c.left);
    }
    body_fixture f({0x00, 0xA0, 0x01, 0x01, 1, 'f', 1, 'M', 0x07, 0x00});
    comment_record r;
    read_comment_record(r);
    EXPECT_EQ(r.import.ordinal, 7);
    EXPECT_EQ(r.import.internal.length, 1);
    EXPECT_EQ(r.import.module.bytes, f.bytes.data() + 6);
}

TEST(DebugValues, BlocksAndSymbols) {
    // BLKDEF: base segment 1, a named block (entry 1 of the block table), a
    // near procedure with its return offset, and a type index; unnamed, it
    // has none; with bit 5 of the procedure byte the rest stays for the dump.
    struct block_case {
        const char* what;
        std::vector<std::uint8_t> body;
        bool has_type;
        std::uint16_t return_offset;
        std::size_t left;
    };
    const block_case blocks[] = {
        {"named near procedure", {0x00, 0x01, 1, 'P', 0, 0, 4, 0, 0x80, 6, 0, 0x05}, true, 6, 0},
        {"unnamed, not a procedure", {0x00, 0x01, 0, 0, 0, 4, 0, 0x00}, false, 0, 0},
        {"undecoded", {0x00, 0x01, 1, 'P', 0, 0, 4, 0, 0xA0, 0xEE, 0xEE}, false, 0, 2},
    };
    for (const block_case& c : blocks) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        block_record r;
        read_block_record(r);
        EXPECT_EQ(r.entry, 1);
        EXPECT_EQ(r.length, 4);
        EXPECT_EQ(r.has_type, c.has_type);
        EXPECT_EQ(r.return_offset, c.return_offset);
        EXPECT_EQ(body_rest().size(), c.left);
    }
    // DEBSYM: a block frame (method 2) and one symbol; a frame method of no
    // known kind stops the reading after the frame byte.
    {
        body_fixture f({0x82, 0x01, 1, 'S', 0x10, 0x00, 0x00});
        symbols_record r;
        read_symbols_record(r, true);
        EXPECT_EQ(r.frame_method(), symbols_record::frame_block);
        EXPECT_EQ(r.frame_index, 1);
        ASSERT_EQ(r.symbols.size(), 1u);
        EXPECT_EQ(r.symbols[0].at, 2u);
        EXPECT_EQ(r.symbols[0].offset, 0x10);
        EXPECT_FALSE(r.illegal_frame);
    }
    {
        body_fixture f({0x05, 0x01, 1, 'S'});
        symbols_record r;
        read_symbols_record(r, true);
        EXPECT_TRUE(r.illegal_frame);
        EXPECT_TRUE(r.symbols.empty());
        EXPECT_EQ(body_rest().size(), 3u);
    }
}
