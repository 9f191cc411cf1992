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

// Two names of one length whose hashes agree in the 32 bits that a slot
// keeps (found by a search over names of this pattern): the set must tell
// them apart by their bytes, before and after the slots grow.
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
