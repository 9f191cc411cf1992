// Counted names and index references: the table lookup and the wrap at 78
// columns.
#include <gtest/gtest.h>

#include "driver/options.hpp"
#include "harness.hpp"
#include "records/defs/tables.hpp"

using namespace modpeek;
using modpeek::testing::body_fixture;

namespace {

// Three names at the start of the image: "", "CODE", and `long_name`.
struct table_fixture : body_fixture {
    explicit table_fixture(std::vector<std::uint8_t> index_bytes, std::string long_name = "ABCDEFGH")
        : body_fixture({}) {
        bytes = {0x00, 4, 'C', 'O', 'D', 'E', static_cast<std::uint8_t>(long_name.size())};
        bytes.insert(bytes.end(), long_name.begin(), long_name.end());
        names_end = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), index_bytes.begin(), index_bytes.end());
        file_image = bytes;
        store_definition(namdef, name_in_image(0));
        store_definition(namdef, name_in_image(1));
        store_definition(namdef, name_in_image(6));
        cursor.pos = names_end;
        cursor.end = static_cast<std::uint32_t>(bytes.size());
    }
    std::uint32_t names_end;
};

}  // namespace

TEST(IndexRef, ZeroEmptyNameAndBeyondTheCount) {
    table_fixture f({0x00, 0x01, 0x02, 0x07});
    line_buffer line(9, ' ');
    EXPECT_EQ(append_index_ref(line, "L ", namdef, false), 0);
    EXPECT_EQ(append_index_ref(line, "L ", namdef, false), 1);
    EXPECT_EQ(line.view(), "         ");  // neither appends even the label
    EXPECT_EQ(append_index_ref(line, "L ", namdef, false), 2);
    EXPECT_EQ(append_index_ref(line, ", X ", namdef, false), 7);
    EXPECT_EQ(line.view(), "         L CODE, X 0007");
}

// Each case: the index that follows the three names, the third name, the
// dots that fill the line before the label, what goes out and what stays.
struct wrap_case {
    const char* what;
    std::uint8_t index;
    std::size_t name_len;
    std::size_t dots;
    std::string want_out;
    std::string want_line;
};

TEST(IndexRef, WrapAtSeventyNineColumns) {
    const std::string dots51 = std::string(9, ' ') + std::string(51, '.');
    const std::string dots56 = std::string(9, ' ') + std::string(56, '.');
    const wrap_case cases[] = {
        {"a name that ends in column 78 fits", 0x03, 8, 51, "", dots51 + "0123456789NNNNNNNN"},
        {"a name that ends in column 79 wraps", 0x03, 9, 51, dots51 + "\n", "         0123456789NNNNNNNNN"},
        // 65 + 10 + 4 = 79
        {"the hex form of an index beyond the count wraps too", 0x09, 8, 56, dots56 + "\n",
         "         01234567890009"},
    };
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.what);
        table_fixture f({c.index}, std::string(c.name_len, 'N'));
        line_buffer line(std::string(9, ' ') + std::string(c.dots, '.'));
        append_index_ref(line, "0123456789", namdef, false);
        EXPECT_EQ(f.output(), c.want_out);
        EXPECT_EQ(line.view(), c.want_line);
    }
}

TEST(IndexRef, WrapWithForceZeroClearsTheCallersForceFlag) {
    table_fixture f({0x03}, std::string(20, 'N'));
    set_option_flag('w');
    force_flag = true;
    line_buffer line(std::string(9, ' ') + std::string(51, '.'));
    append_index_ref(line, "L ", namdef, false);
    EXPECT_EQ(f.output(), "");  // the part before the wrap is not forced
    EXPECT_FALSE(force_flag);
}

TEST(IndexRef, WrapWithForceOneShowsThePartBeforeTheWrap) {
    table_fixture f({0x03}, std::string(20, 'N'));
    set_option_flag('w');
    line_buffer line(std::string(9, ' ') + std::string(51, '.'));
    append_index_ref(line, "L ", namdef, true);
    EXPECT_EQ(f.output(), std::string(9, ' ') + std::string(51, '.') + "\n");
}

TEST(Names, NameIsCutAtNulButConsumedWhole) {
    body_fixture f({4, 'A', 'B', 0, 'D', 0x55});
    line_buffer line;
    EXPECT_EQ(append_name(line, "Name "), 4);
    EXPECT_EQ(line.view(), "Name AB");
    EXPECT_EQ(read_byte(), 0x55);
}

TEST(Names, ANameRunningPastTheBodyShowsOnlyTheBodysBytes) {
    body_fixture f({9, 'A', 'B', 'C', 0xEE});
    cursor.end = 4;
    line_buffer line;
    append_name(line, "");
    EXPECT_EQ(line.view(), "ABC");
    EXPECT_EQ(remaining_count(), static_cast<std::uint16_t>(-6));
}

TEST(Names, ReferencedNameNeverReadsBeyondTheImage) {
    body_fixture f({200, 'X', 'Y'});
    line_buffer line;
    append_name_text(line, name_in_image(0));
    EXPECT_EQ(line.view(), "XY");
    append_name_text(line, name_in_image(3));  // at the end of the image: empty
    EXPECT_EQ(line.view(), "XY");
}

TEST(Tables, PrefilledTypeNamesKeepTheFirstTwoHexDigits) {
    body_fixture f({});
    line_buffer line;
    for (std::uint16_t k : std::initializer_list<std::uint16_t>{0, 0x1F, 0xFF, 0x100, 0x3FF}) {
        append_name_text(line, prefilled_type_name(k));
        line += ' ';
    }
    EXPECT_EQ(line.view(), "00 1F FF 10 3F ");
    EXPECT_EQ(typdef_table.count, 0);
}
