#include <gtest/gtest.h>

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

}  // namespace
}  // namespace modpeek
