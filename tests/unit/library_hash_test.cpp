// The dictionary hash against the libraries of the shared corpus, whose
// entries real librarians placed: a librarian puts a name in the block where
// its probe sequence starts unless that block is full, and in the block at the
// first free bucket of its bucket sequence, so most entries sit in their start
// block and many at their start bucket. A hash that differed in any step
// would put about one entry in the block count, and one in 37, there.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/cursor.hpp"
#include "library/layout.hpp"

using namespace modpeek;

namespace {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(DictionaryHash, RealLibrariesKeepMostEntriesWhereTheirSearchStarts) {
    const std::filesystem::path folder = std::filesystem::path(MODPEEK_CORPUS_DIR) / "libraries";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent";
    int libraries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        const std::vector<std::uint8_t> image = read_bytes(e.path());
        if (image.empty() || image[0] != 0xF0) continue;
        ++libraries;
        file_image = image;
        read_library_layout();
        std::size_t entries = 0, in_start_block = 0, at_start_bucket = 0;
        for (const dictionary_entry& d : dict_entries) {
            if (d.fault != bucket_fault::none) continue;
            ++entries;
            const dictionary_probe p = hash_name(d.name, lib_header.dictionary_blocks);
            if (p.block != d.block) continue;
            ++in_start_block;
            if (p.bucket == d.bucket) ++at_start_bucket;
        }
        SCOPED_TRACE(e.path().filename().string());
        ASSERT_GT(entries, 0u);
        EXPECT_GE(in_start_block * 100, entries * 85) << in_start_block << " of " << entries;
        EXPECT_GE(at_start_bucket * 100, entries * 40) << at_start_bucket << " of " << entries;
    }
    reset_library_layout();
    file_image = {};
    EXPECT_GT(libraries, 0);
}
