#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/name_set.hpp"

namespace modpeek {
namespace {

// An image of counted names, each given twice: the names in turn, then the
// same names again further on (the same bytes elsewhere in the image are the
// same name). `tail`: bytes that end the image, a name that the end cuts.
struct counted_image {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> first;   // where each name's length byte is
    std::vector<std::size_t> second;  // where its copy's is

    counted_image(const std::vector<std::string>& names, const std::string& tail = {}) {
        for (std::vector<std::size_t>* at : {&first, &second}) {
            for (const std::string& n : names) {
                at->push_back(bytes.size());
                bytes.push_back(static_cast<std::uint8_t>(n.size()));
                bytes.insert(bytes.end(), n.begin(), n.end());
            }
        }
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    const std::uint8_t* at(std::size_t pos) const { return bytes.data() + pos; }
    std::size_t available(std::size_t pos) const { return bytes.size() - pos; }
};

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(i));
    return names;
}

// Names that differ in a byte anywhere, in their length, or only past the
// eighth byte; the empty name; through several doublings of the slots, in
// narrow slots and (made to come at 256 slots) in wide ones, with blocks of
// names of their own mappings (70000 names), with room made for them all
// part of the way (reserve, as --check does for a module of many publics,
// here past the change to wide slots too), and after a clear.
TEST(NameSet, TellsRepeatsThroughGrowthAndClear) {
    struct sizes {
        int count;
        std::size_t narrow_most;
        bool reserved;
    };
    for (const sizes s : {sizes{5000, std::size_t{1} << 24, false}, sizes{3000, 256, false},
                          sizes{70000, std::size_t{1} << 24, false}, sizes{70000, std::size_t{1} << 24, true},
                          sizes{3000, 256, true}}) {
        std::vector<std::string> names = numbered("name_", s.count);
        names.insert(names.end(), {"", "abcdefgh1", "abcdefgh2", "abcdefgh"});
        const counted_image image(names);
        name_set set(s.narrow_most);
        for (int round = 0; round < 2; ++round) {
            for (std::size_t k = 0; k < names.size(); ++k) {
                if (s.reserved && k == 100) set.reserve(names.size());
                const std::size_t pos = image.first[k];
                ASSERT_TRUE(set.insert(image.at(pos), image.available(pos))) << names[k];
            }
            for (std::size_t k = 0; k < names.size(); ++k) {
                const std::size_t pos = image.second[k];
                // As --check gives them: with the text's hash.
                const auto hash = static_cast<std::uint32_t>(hash_name_bytes(names[k]));
                ASSERT_FALSE(set.insert(image.at(pos), image.available(pos), hash)) << names[k];
            }
            EXPECT_EQ(set.size(), names.size());
            set.clear();
            EXPECT_EQ(set.size(), 0u);
        }
    }
}

// A name that the image's end cuts is the text that is there: the same as
// a whole name of those bytes, not the same as the longer one its count
// gives.
TEST(NameSet, TakesANameCutByTheImageEndAsItsBytes) {
    const counted_image image({"abc", "abcde"}, "\x05" "abc");
    name_set set;
    const std::size_t cut = image.bytes.size() - 4;
    EXPECT_EQ(name_set::text_of(image.at(cut), image.available(cut)), "abc");
    EXPECT_TRUE(set.insert(image.at(cut), image.available(cut)));
    EXPECT_FALSE(set.insert(image.at(image.first[0]), image.available(image.first[0])));
    EXPECT_TRUE(set.insert(image.at(image.first[1]), image.available(image.first[1])));
    EXPECT_EQ(set.size(), 2u);
}

// Names of one hash (a hash given wrong on purpose, in slots made large
// enough at first, since growing them takes the hashes from the names'
// bytes) are told apart by their bytes, in narrow and in wide slots.
TEST(NameSet, TellsNamesOfOneHashApart) {
    const std::vector<std::string> names = numbered("name_", 100);
    const counted_image image(names);
    for (std::size_t narrow_most : {std::size_t{1} << 24, std::size_t{64}}) {
        name_set set(narrow_most);
        set.reserve(names.size());
        for (std::size_t pos : image.first) EXPECT_TRUE(set.insert(image.at(pos), image.available(pos), 7u));
        for (std::size_t pos : image.second) EXPECT_FALSE(set.insert(image.at(pos), image.available(pos), 7u));
    }
}

// Two names of one length whose hashes agree in their low 32 bits, and so in
// every bit of the hash that a slot keeps (found by a search over names of
// this pattern): the set must tell them apart by their bytes, before and
// after the slots grow.
TEST(NameSet, KeepsNamesWithCollidingHashesApart) {
    const std::string a = "_sym013598";
    const std::string b = "_sym074211";
    ASSERT_EQ(static_cast<std::uint32_t>(hash_name_bytes(a)), static_cast<std::uint32_t>(hash_name_bytes(b)));
    std::vector<std::string> names = numbered("other_", 200);
    names.insert(names.begin(), {a, b});
    const counted_image image(names);
    name_set set;
    EXPECT_TRUE(set.insert(image.at(image.first[0]), image.available(image.first[0])));
    EXPECT_TRUE(set.insert(image.at(image.first[1]), image.available(image.first[1])));
    EXPECT_FALSE(set.insert(image.at(image.second[0]), image.available(image.second[0])));
    EXPECT_FALSE(set.insert(image.at(image.second[1]), image.available(image.second[1])));
    for (std::size_t k = 2; k < names.size(); ++k)
        EXPECT_TRUE(set.insert(image.at(image.first[k]), image.available(image.first[k]))) << names[k];
    EXPECT_FALSE(set.insert(image.at(image.second[0]), image.available(image.second[0])));
    EXPECT_FALSE(set.insert(image.at(image.second[1]), image.available(image.second[1])));
    EXPECT_EQ(set.size(), names.size());
}

}  // namespace
}  // namespace modpeek
