// The record observer: the handlers of the public-name records notify a
// registered observer of each public that the module defines, told apart from
// the local forms by the type byte of the record's context; the handlers of
// the records decoded into values notify the whole value, the data records
// their header and bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.hpp"
#include "records/comments/comment_record.hpp"
#include "records/context.hpp"
#include "records/data/backpatch.hpp"
#include "records/data/comdat_record.hpp"
#include "records/data/iterated.hpp"
#include "records/debug/alias_record.hpp"
#include "records/debug/block_records.hpp"
#include "records/debug/line_numbers.hpp"
#include "records/debug/overlay_records.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/names.hpp"
#include "records/defs/tables.hpp"
#include "records/handlers.hpp"
#include "records/observer.hpp"
#include "records/publics/public_record.hpp"
#include "records/defs/typdef_record.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

namespace {

struct heard_public {
    std::string name;
    public_kind kind;
    bool operator==(const heard_public&) const = default;
};

class recording_observer final : public record_observer {
public:
    std::vector<heard_public> heard;
    void on_public(name_ref name, public_kind kind) override {
        heard.push_back({std::string(reinterpret_cast<const char*>(name.bytes + 1), name_text_size(name)), kind});
    }
};

// Registers a recording observer for the life of the test case.
struct registered {
    recording_observer observer;
    registered() { add_observer(observer); }
    ~registered() { remove_observer(observer); }
    registered(const registered&) = delete;
    registered& operator=(const registered&) = delete;
};

// A PUBDEF body with no group or segment (a frame word follows) and the
// publics A and B, each at offset 0 with type index 0.
const std::vector<std::uint8_t> two_publics = {0x00, 0x00, 0x00, 0x00, 1, 'A', 0, 0, 0, 1, 'B', 0, 0, 0};

// A COMDEF body: the near communal _c of length 0x10.
const std::vector<std::uint8_t> one_communal = {2, '_', 'c', 0x00, 0x62, 0x10};

struct observer_case {
    const char* what;
    void (*handler)(const record_context&);
    std::uint8_t type;
    const std::vector<std::uint8_t>* body;
    std::vector<heard_public> expected;
};

}  // namespace

TEST(RecordObserver, HearsThePublicsOfTheModuleNotTheLocalOnes) {
    const std::vector<observer_case> cases = {
        {"PUBDEF", handle_pubdef, 0x90, &two_publics, {{"A", public_kind::entered}, {"B", public_kind::entered}}},
        {"LPUBDEF", handle_pubdef, 0xB6, &two_publics, {}},
        {"COMDEF", handle_comdef, 0xB0, &one_communal, {{"_c", public_kind::communal}}},
        {"LCOMDEF", handle_comdef, 0xB8, &one_communal, {}},
    };
    for (const observer_case& c : cases) {
        SCOPED_TRACE(c.what);
        body_fixture f(*c.body);
        registered listening;
        c.handler({.type = c.type});
        EXPECT_TRUE(body_consumed());
        EXPECT_EQ(listening.observer.heard, c.expected);
    }
}

namespace {

// Hears the whole records: the number of entries of each.
class record_counter final : public record_observer {
public:
    std::vector<std::size_t> heard;
    void on_public_record(const public_record& r) override { heard.push_back(r.publics.size()); }
    void on_external_record(const external_record& r) override { heard.push_back(r.externals.size()); }
    void on_names_record(const names_record& r) override { heard.push_back(r.names.size()); }
    void on_module_header(const header_value& h) override { heard.push_back(h.name.length); }
    void on_comdat_header(const comdat_header& h) override { heard.push_back(h.public_name); }
    void on_line_numbers(const line_number_record& r) override { heard.push_back(r.entry_count); }
    void on_backpatch_record(const backpatch_record& r) override { heard.push_back(r.pair_count); }
    void on_alias_record(const alias_record& r) override { heard.push_back(r.aliases.size()); }
    void on_typdef_record(const typdef_record& r) override { heard.push_back(r.leaves.size()); }
    void on_comment_record(const comment_record& r) override { heard.push_back(r.text.size()); }
    void on_overlay_record(const overlay_record& r) override { heard.push_back(r.name.length); }
    void on_end_record(const end_record& r) override { heard.push_back(r.end_type); }
    void on_library_names(const library_names_record& r) override { heard.push_back(r.names.size()); }
    void on_symbols_record(const symbols_record& r) override { heard.push_back(r.symbols.size()); }
    void on_block_record(const block_record& r) override { heard.push_back(r.entry); }
};

}  // namespace

TEST(RecordObserver, HearsEachDecodedRecordWhole) {
    const std::vector<std::uint8_t> two_names = {1, 'A', 2, 'B', 'C'};
    const std::vector<std::uint8_t> header = {3, 'M', 'O', 'D'};
    const std::vector<std::uint8_t> one_external = {1, 'x', 0};
    const std::vector<std::uint8_t> comdat = {0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x02, 0xAA};
    const std::vector<std::uint8_t> linnum = {0x00, 0x01, 1, 0, 0, 0, 2, 0, 4, 0, 3, 0, 8, 0};
    const std::vector<std::uint8_t> bakpat = {0x01, 0x01, 0x02, 0x00, 0x05, 0x00};
    const std::vector<std::uint8_t> alias = {1, 'a', 1, 'b', 1, 'c', 1, 'd'};
    const std::vector<std::uint8_t> typdef = {0x00, 0x00, 0x7A, 0x80, 0x7F, 0x6E};
    const std::vector<std::uint8_t> coment = {0x00, 0x00, 2, 'C', 'C'};
    const std::vector<std::uint8_t> ovldef = {4, 'O', 'V', 'L', '1', 0, 0, 0, 0, 0x00};
    const std::vector<std::uint8_t> endrec = {0x01};
    const std::vector<std::uint8_t> libnam = {1, 'A', 1, 'B', 1, 'C'};
    const std::vector<std::uint8_t> locsym = {0x00, 0x01, 1, 'S', 0x10, 0x00, 0x00, 1, 'T', 0x20, 0x00, 0x00};
    const std::vector<std::uint8_t> blkdef = {0x00, 0x01, 1, 'P', 0, 0, 4, 0, 0x00, 0x00};
    const std::vector<observer_case> cases = {
        {"PUBDEF", handle_pubdef, 0x90, &two_publics, {}},
        {"COMDEF", handle_comdef, 0xB0, &one_communal, {}},
        {"EXTDEF", handle_extdef, 0x8C, &one_external, {}},
        {"LNAMES", handle_lnames, 0x96, &two_names, {}},
        {"THEADR", handle_theadr, 0x80, &header, {}},
        {"COMDAT", handle_comdat, 0xC2, &comdat, {}},
        {"LINNUM", handle_linnum, 0x94, &linnum, {}},
        {"BAKPAT", handle_bakpat, 0xB2, &bakpat, {}},
        {"ALIAS", handle_alias, 0xC6, &alias, {}},
        {"TYPDEF", handle_typdef, 0x8E, &typdef, {}},
        {"COMENT", handle_coment, 0x88, &coment, {}},
        {"OVLDEF", handle_ovldef, 0x76, &ovldef, {}},
        {"ENDREC", handle_endrec, 0x78, &endrec, {}},
        {"LIBNAM", handle_libnam, 0xA6, &libnam, {}},
        {"LOCSYM", handle_locsym, 0x92, &locsym, {}},
        {"BLKDEF", handle_blkdef, 0x7A, &blkdef, {}},
    };
    const std::size_t expected[] = {2, 1, 1, 2, 3, 2, 3, 1, 2, 4, 3, 4, 1, 3, 2, 1};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        body_fixture f(*cases[k].body);
        record_counter counter;
        add_observer(counter);
        cases[k].handler({.type = cases[k].type});
        remove_observer(counter);
        EXPECT_TRUE(body_consumed());
        EXPECT_EQ(counter.heard, std::vector<std::size_t>{expected[k]});
    }
}

namespace {

// Hears the data records, the start address and the definition records'
// flags as values.
class data_listener final : public record_observer {
public:
    std::vector<data_record> data;
    std::vector<std::size_t> blocks;  // the blocks handed over with each data record (0: none)
    std::vector<physical_start> starts;
    std::vector<std::uint16_t> segment_indexes;
    std::vector<bool> external_local;
    void on_enumerated_data(const data_record& d) override { heard(d, nullptr); }
    void on_iterated_data(const data_record& d, const iterated_data& b) override { heard(d, &b); }
    void on_comdat_data(const data_record& d, const iterated_data* b) override { heard(d, b); }
    void on_physical_start(const physical_start& s) override { starts.push_back(s); }
    void on_segment(const segment_value& s) override { segment_indexes.push_back(s.index); }
    void on_external_record(const external_record& r) override { external_local.push_back(r.local); }

private:
    void heard(const data_record& d, const iterated_data* b) {
        data.push_back(d);
        blocks.push_back(b == nullptr ? 0 : b->blocks.size());
    }
};

}  // namespace

// Each data record's header and the bytes after it, as the record's body
// holds them, and an iterated COMDAT's blocks read once and handed over.
TEST(RecordObserver, HearsDataRecordsAsValues) {
    struct {
        const char* what;
        void (*handler)(const record_context&);
        std::vector<std::uint8_t> body;
        std::size_t header;  // bytes before the data
        std::size_t blocks;
        std::uint32_t offset;
        std::uint16_t segment;
        std::uint8_t type;
    } cases[] = {
        {"LEDATA", handle_ledata, {0x01, 0x10, 0x00, 0xAA, 0xBB, 0xCC}, 3, 0, 0x10, 1, 0xA0},
        {"LEDA32", handle_ledata, {0x01, 0x10, 0x00, 0x01, 0x00, 0xAA}, 5, 0, 0x10010, 1, 0xA1},
        {"LIDATA", handle_lidata, {0x01, 0x20, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x90, 0x40}, 3, 1, 0x20, 1, 0xA2},
        {"COMDAT", handle_comdat, {0x00, 0x11, 0x00, 0x08, 0x00, 0x00, 0x02, 0xAA}, 7, 0, 8, 0, 0xC2},
        {"iterated COMDAT", handle_comdat,
         {0x02, 0x11, 0x00, 0x08, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0xC3}, 7, 1, 8, 0, 0xC2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        body_fixture f(c.body);
        data_listener heard;
        add_observer(heard);
        current_record = {.type = c.type, .is_32bit = (c.type & 1) != 0};
        c.handler(current_record);
        current_record = {};
        remove_observer(heard);
        EXPECT_TRUE(body_consumed());
        ASSERT_EQ(heard.data.size(), 1u);
        const data_record& d = heard.data[0];
        EXPECT_EQ(d.segment, c.segment);
        EXPECT_EQ(d.offset, c.offset);
        EXPECT_FALSE(d.header_ran_past);
        EXPECT_EQ(d.at, c.header);
        EXPECT_EQ(d.size, c.body.size() - c.header);
        EXPECT_EQ(std::vector<std::uint8_t>(d.bytes.begin(), d.bytes.end()),
                  std::vector<std::uint8_t>(c.body.begin() + static_cast<std::ptrdiff_t>(c.header), c.body.end()));
        EXPECT_EQ(heard.blocks[0], c.blocks);
    }
}

// MODEND's physical start address, a segment's index in its table, and
// whether an external record is a local form.
TEST(RecordObserver, HearsStartSegmentIndexAndLocalForm) {
    {
        body_fixture f({0xC0, 0x34, 0x12, 0x78, 0x56});
        data_listener heard;
        add_observer(heard);
        handle_modend({.type = 0x8A});
        remove_observer(heard);
        ASSERT_EQ(heard.starts.size(), 1u);
        EXPECT_EQ(heard.starts[0].frame, 0x1234);
        EXPECT_EQ(heard.starts[0].offset, 0x5678);
        EXPECT_NE(f.output().find("CS:IP = 1234:5678"), std::string::npos);
    }
    {
        // Two SEGDEFs: the second is the table's second entry.
        body_fixture f({0x48, 0x10, 0x00, 0x00, 0x00, 0x00, 0x48, 0x20, 0x00, 0x00, 0x00, 0x00});
        data_listener heard;
        add_observer(heard);
        cursor.end = 6;
        handle_segdef({.type = 0x98});
        cursor.end = 12;
        handle_segdef({.type = 0x98});
        remove_observer(heard);
        EXPECT_EQ(heard.segment_indexes, (std::vector<std::uint16_t>{1, 2}));
    }
    const std::vector<std::uint8_t> one_external = {1, 'x', 0};
    const struct {
        void (*handler)(const record_context&);
        const std::vector<std::uint8_t>* body;
        std::uint8_t type;
        bool local;
    } forms[] = {
        {handle_extdef, &one_external, 0x8C, false}, {handle_extdef, &one_external, 0xB4, true},
        {handle_extdef, &one_external, 0xB5, true},  {handle_comdef, &one_communal, 0xB0, false},
        {handle_comdef, &one_communal, 0xB8, true},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(c.type);
        body_fixture f(*c.body);
        data_listener heard;
        add_observer(heard);
        c.handler({.type = c.type});
        remove_observer(heard);
        EXPECT_EQ(heard.external_local, std::vector<bool>{c.local});
    }
}
