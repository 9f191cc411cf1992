// A mapped input file that another process cuts short during the run.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/load.hpp"
#include "driver/map_file.hpp"
#include "library/listing.hpp"
#include "harness.hpp"

using namespace modpeek;

namespace {

struct cut_listing {
    int status = -1;
    std::string out;
    std::string err;
};

// Writes `image` to a file, maps it, cuts the file to `cut` bytes (as another
// process could while the run goes on) and lists the mapping as `name`, in
// library mode when `library` is set.
cut_listing list_cut_file(const std::vector<std::uint8_t>& image, std::size_t cut, const char* name, bool library) {
    cut_listing result;
    std::string path = ::testing::TempDir() + "modpeek_cut";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
        ADD_FAILURE() << "cannot write " << path;
        return result;
    }
    std::span<const std::uint8_t> mapped = map_file(fd, image.size());
    EXPECT_EQ(mapped.size(), image.size());
    EXPECT_TRUE(std::equal(mapped.begin(), mapped.end(), image.begin()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(cut)), 0);

    reset_run_state();
    list_libraries = library;
    stdout_target = output_target::capture;
    result.status = run_listing(mapped, name);
    result.out = captured_output;
    result.err = captured_errors;
    stdout_target = output_target::descriptor;
    unmap_file();
    ::close(fd);
    ::unlink(path.c_str());
    return result;
}

}  // namespace

TEST(MappedFile, CutShortDuringTheRunEndsWithTheReadError) {
    // Forty 1000-byte records, so that the cut at 8 KiB leaves most of them
    // past the file's new end.
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(fixture::compile("THEADR \"cut\"\n@repeat 40 0x84 1000*41\n", image, error)) << error;
    auto [status, out, err] = list_cut_file(image, 8192, "CUT.OBJ", false);

    EXPECT_EQ(status, 255);
    EXPECT_EQ(err, "\aUnable to read CUT.OBJ -- please correct and retry.\n\a");
    // The records that end a page or more before the cut were listed (the
    // walker reads a byte a page past the first record that ends in a page
    // before it shows it), and not the one at 0FB8 that ends within that
    // page.
    EXPECT_NE(out.find("PEDATA:  Type 84, Offset 0BCC"), std::string::npos);
    EXPECT_EQ(out.find("Offset 0FB8"), std::string::npos);
}

// The loader maps a large regular file that it reads from the start, and reads
// one that standard input holds at a later position from there, as it would
// read a pipe.
TEST(MappedFile, LoaderMapsALargeFileReadFromItsStartOnly) {
    std::vector<std::uint8_t> bytes(smallest_mapped_file + 3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    constexpr std::size_t later = 4096;
    bytes[0] = bytes[later] = 0x80;
    std::string path = ::testing::TempDir() + "modpeek_large.obj";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    struct load_case {
        const char* what;
        std::size_t start;
        bool mapped;
    };
    for (const load_case& c : {load_case{"from the start: mapped", 0, true},
                               load_case{"from a later position: read from there", later, false}}) {
        SCOPED_TRACE(c.what);
        int in = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        ASSERT_EQ(::lseek(in, static_cast<off_t>(c.start), SEEK_SET), static_cast<off_t>(c.start));
        reset_run_state();
        std::vector<std::uint8_t> storage;
        std::span<const std::uint8_t> image = load_file({in, "LARGE.OBJ"}, storage);  // closes `in`
        ASSERT_EQ(image.size(), bytes.size() - c.start);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.start)));
        EXPECT_EQ(storage.empty(), c.mapped);
        unmap_file();
    }
    ::close(fd);
    ::unlink(path.c_str());
}

// A mapped library whose dictionary another process cuts off. The dictionary
// is read outside the walk of the modules' records, and still ends the run
// with the read error rather than listing the zeros that replace it: with a
// module (whose walk meets the cut first) and with none.
TEST(MappedFile, LibraryCutInItsDictionaryEndsWithTheReadError) {
    struct cut_case {
        const char* what;
        const char* fixture;
    };
    // The module has about 8 KB and the empty library 16 dictionary blocks,
    // so that the cut at a page boundary leaves dictionary pages past the
    // file's end: a cut within a mapped page reads zeros, raising no SIGBUS.
    for (const cut_case& c :
         {cut_case{"a module", "@library\n@module\nTHEADR \"a.c\"\n@repeat 8 0x84 1000*41\n"
                               "LNAMES \"\" \"_TEXT\" \"CODE\"\nSEGDEF 48 w:0004 i:2 i:3 i:1\n"
                               "PUBDEF i:0 i:1 \"_a\" w:0000 i:0\nMODEND 00\n"},
          cut_case{"no module", "@library blocks:16\n"}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> image;
        std::string error;
        ASSERT_TRUE(fixture::compile(c.fixture, image, error)) << error;
        ASSERT_GE(image.size(), 7u);
        const std::size_t dictionary = image[3] | (std::size_t{image[4]} << 8) | (std::size_t{image[5]} << 16);
        const std::size_t cut = (dictionary + 4095) / 4096 * 4096;
        ASSERT_LT(cut, image.size()) << dictionary;
        auto [status, out, err] = list_cut_file(image, cut, "CUT.LIB", true);

        EXPECT_EQ(status, 255);
        EXPECT_EQ(err, "\aUnable to read CUT.LIB -- please correct and retry.\n\a");
        EXPECT_EQ(out.find("LIBDICT"), std::string::npos);
    }
}

// The ends of the records of an object file (or of a library's module area
// from `from`), by their length words: each record's first byte past its
// checksum, by the offset where it starts.
std::vector<std::pair<std::size_t, std::size_t>> record_spans(const std::vector<std::uint8_t>& image,
                                                              std::size_t from, std::size_t to) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t at = from; at + 3 <= to;) {
        const std::size_t end = at + 3 + (image[at + 1] | (std::size_t{image[at + 2]} << 8));
        spans.emplace_back(at, end);
        at = end;
    }
    return spans;
}

// A file cut at any point of the run, at a page boundary or inside a page,
// in a record of publics, data or names: the run ends with the read error and
// 255, and no record is shown that holds a byte past the cut (its fields would
// be zeros), nor the fatal message of a record read from zeros. An object
// file is listed up to a page before the cut; a library's dictionary, read
// before anything is listed, meets the cut first.
TEST(MappedFile, CutAtAnyPointShowsOnlyWholeRecordsAndTheReadError) {
    // Records of publics, names and data of sizes that do not divide a page,
    // past 1 MB so that the loader would map the file too.
    std::string text = "THEADR \"cut\"\nLNAMES \"\" \"_TEXT\" \"CODE\"\nSEGDEF 48 w:FFFF i:2 i:3 i:1\n";
    for (int i = 0; i < 900; ++i) {
        std::string publics;
        for (int k = 0; k < 1 + i % 41; ++k) publics += " \"P" + std::to_string(i) + "_" + std::to_string(k) + "\" w:0010 i:0";
        text += "PUBDEF i:0 i:1" + publics + "\n";
        text += "LEDATA i:1 w:0000 " + std::to_string(1 + (i * 97) % 700) + "*41\n";
        text += "LNAMES \"n" + std::to_string(i) + "\"\n";
    }
    text += "MODEND 00\n";
    struct cut_file {
        const char* name;
        bool library;
        std::vector<std::uint8_t> image;
        std::size_t first_record;  // the module's THEADR
    };
    for (cut_file file : {cut_file{"CUT.OBJ", false, modpeek::testing::compiled(text), 0},
                          cut_file{"CUT.LIB", true, modpeek::testing::compiled("@library\n@module\n" + text), 16}}) {
        SCOPED_TRACE(file.name);
        const std::vector<std::uint8_t>& image = file.image;
        ASSERT_GT(image.size(), std::size_t{1} << 19);
        const std::size_t module_end = file.library ? image.size() - 4096 : image.size();
        const auto spans = record_spans(image, file.first_record, module_end);
        const std::size_t page = 4096;
        // The last cut falls within the file's last page, where no read
        // raises a bus error.
        ASSERT_TRUE(image.size() % page == 0 || image.size() % page > 5);
        for (const std::size_t cut : {page * 3, page * 17 + 1, page * 40 + 2049, image.size() / 2 + 777,
                                      module_end - page - 10, image.size() - 5}) {
            SCOPED_TRACE(cut);
            auto [status, out, err] = list_cut_file(image, cut, file.name, file.library);
            EXPECT_EQ(status, 255);
            EXPECT_EQ(err, std::string("\aUnable to read ") + file.name + " -- please correct and retry.\n\a");
            for (const auto& [start, end] : spans) {
                char header[32];
                std::snprintf(header, sizeof header, ", Offset %04zX\n", start);
                if (end > cut) {
                    EXPECT_EQ(out.find(header), std::string::npos) << header;
                } else if (end + page <= cut && !file.library) {
                    EXPECT_NE(out.find(header), std::string::npos) << header;
                }
            }
        }
    }
}
