#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/name_set.hpp"

namespace modpeek {
namespace {

// Names that differ in a byte anywhere, in their length, or only past the
// eighth byte, through several doublings of the slots and a clear.
TEST(NameSet, TellsRepeatsThroughGrowthAndClear) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) names.push_back("name_" + std::to_string(i));
    names.push_back("");
    names.push_back("abcdefgh1");
    names.push_back("abcdefgh2");
    names.push_back("abcdefgh");
    name_set set;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& n : names) EXPECT_TRUE(set.insert(n)) << n;
        for (const std::string& n : names) EXPECT_FALSE(set.insert(n)) << n;
        // The same bytes elsewhere in memory are the same name.
        const std::string copy = names[1234];
        EXPECT_FALSE(set.insert(copy));
        EXPECT_EQ(set.size(), names.size());
        set.clear();
        EXPECT_EQ(set.size(), 0u);
    }
}

// The same through the change to 8-byte slots, made to come at 256 slots,
// and the names given with their hash, as --check gives them.
TEST(NameSet, TellsRepeatsInWideSlots) {
    std::vector<std::string> names;
    names.reserve(3000);
    for (int i = 0; i < 3000; ++i) names.push_back("_public_" + std::to_string(i));
    name_set set(256);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& n : names) {
            EXPECT_TRUE(set.insert(n, static_cast<std::uint32_t>(hash_name_bytes(n)))) << n;
        }
        for (const std::string& n : names) EXPECT_FALSE(set.insert(n)) << n;
        EXPECT_EQ(set.size(), names.size());
        set.clear();
    }
}

// A set large enough for slots and blocks of names of their own mappings,
// given back by clear and taken again.
TEST(NameSet, TellsRepeatsInALargeSet) {
    std::vector<std::string> names;
    names.reserve(70000);
    for (int i = 0; i < 70000; ++i) names.push_back("_big_" + std::to_string(i));
    name_set set;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& n : names) ASSERT_TRUE(set.insert(n)) << n;
        for (const std::string& n : names) ASSERT_FALSE(set.insert(n)) << n;
        EXPECT_EQ(set.size(), names.size());
        set.clear();
    }
}

// Names of one hash (a hash given wrong on purpose) are told apart by their
// bytes, in narrow and in wide slots.
TEST(NameSet, TellsNamesOfOneHashApart) {
    std::vector<std::string> names;
    names.reserve(100);
    for (int i = 0; i < 100; ++i) names.push_back("name_" + std::to_string(i));
    for (std::size_t narrow_most : {std::size_t{1} << 24, std::size_t{64}}) {
        name_set set(narrow_most);
        for (const std::string& n : names) EXPECT_TRUE(set.insert(n, 7u)) << n;
        for (const std::string& n : names) EXPECT_FALSE(set.insert(n, 7u)) << n;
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
    name_set set;
    EXPECT_TRUE(set.insert(a));
    EXPECT_TRUE(set.insert(b));
    EXPECT_FALSE(set.insert(a));
    EXPECT_FALSE(set.insert(b));
    std::vector<std::string> more;
    more.reserve(200);
    for (int i = 0; i < 200; ++i) more.push_back("other_" + std::to_string(i));
    for (const std::string& n : more) EXPECT_TRUE(set.insert(n)) << n;
    EXPECT_FALSE(set.insert(a));
    EXPECT_FALSE(set.insert(b));
    EXPECT_EQ(set.size(), more.size() + 2);
}

}  // namespace
}  // namespace modpeek
