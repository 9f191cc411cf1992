// A mapped input file that another process cuts short during the run.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/load.hpp"
#include "driver/map_file.hpp"
#include "library/extract.hpp"
#include "library/listing.hpp"
#include "views/catalog.hpp"
#include "records/observer.hpp"
#include "views/runner.hpp"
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
    for (const cut_file& file : {cut_file{"CUT.OBJ", false, modpeek::testing::compiled(text), 0},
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

namespace {

// A library of 40 modules of about 3 KB each, past 100 KB in all, each with
// one public; and where each module starts and ends, by the fixture's pages.
struct cut_library {
    std::vector<std::uint8_t> image;
    std::vector<std::pair<std::size_t, std::size_t>> modules;  // [start, end) of each, in file order
};

cut_library make_cut_library() {
    std::string text = "@library\n";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        text += "@module\nTHEADR \"m" + n + ".c\"\nLNAMES \"\" \"_TEXT\" \"CODE\"\nSEGDEF 48 w:FFFF i:2 i:3 i:1\n";
        text += "PUBDEF i:0 i:1 \"_p" + n + "\" w:0000 i:0\nLEDATA i:1 w:0000 " + std::to_string(2900 + 37 * i) +
                "*41\nMODEND 00\n";
    }
    cut_library lib;
    lib.image = modpeek::testing::compiled(text);
    const std::size_t page = lib.image[1] | (std::size_t{lib.image[2]} << 8);
    for (std::size_t at = page + 3; at < lib.image.size();) {
        const std::size_t start = at;
        // By the length words up to the MODEND, then on to the next page.
        while (lib.image[at] != 0x8A) at += 3 + (lib.image[at + 1] | (std::size_t{lib.image[at + 2]} << 8));
        at += 3 + (lib.image[at + 1] | (std::size_t{lib.image[at + 2]} << 8));
        lib.modules.emplace_back(start, at);
        at = (at + page + 2) / (page + 3) * (page + 3);
        if (lib.image[at] == 0xF1) break;
    }
    return lib;
}

// The file of `image`, mapped, then cut to `cut` bytes: as another process
// could cut it once the run has mapped it. Unmaps and removes it on the way
// out.
class cut_mapping {
public:
    cut_mapping(const std::vector<std::uint8_t>& image, std::size_t cut_to) {
        path_ = ::testing::TempDir() + "modpeek_cut_views";
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd_ < 0 || ::write(fd_, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
            ADD_FAILURE() << "cannot write " << path_;
            return;
        }
        mapped = map_file(fd_, image.size());
        EXPECT_EQ(mapped.size(), image.size());
        cut(cut_to);
    }
    ~cut_mapping() {
        unmap_file();
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    // Cuts the file to `size` bytes now.
    void cut(std::size_t size) const { EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>(size)), 0); }
    cut_mapping(const cut_mapping&) = delete;
    cut_mapping& operator=(const cut_mapping&) = delete;
    std::span<const std::uint8_t> mapped;

private:
    std::string path_;
    int fd_ = -1;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The cuts: within the first module, a page boundary and inside a page in the
// middle, the dictionary, and the last page (no bus error there; the file's
// size shows the cut).
std::vector<std::size_t> cut_points(const cut_library& lib) {
    const std::size_t page = 4096;
    const std::size_t size = lib.image.size();
    return {page, page * 9, page * 15 + 1234, lib.modules.back().second + 700, size - 5};
}

// The chosen view over `image` as the library CUT.LIB, its output and
// messages captured; the views' status.
int run_captured(std::span<const std::uint8_t> image) {
    stdout_target = output_target::capture;
    std::vector<view_input_image> inputs;
    inputs.push_back({"CUT.LIB", image});
    const int status = run_views_on_images(inputs);
    stdout_target = output_target::descriptor;
    return status;
}

}  // namespace

// The views of a mapped library cut short: the read error (status 255) is the
// only diagnostic, whatever else the zeros past the cut would make of the
// modules and the dictionary; no module that reaches past the cut is shown.
TEST(MappedFile, ViewsOfALibraryCutShortEndWithTheReadError) {
    const cut_library lib = make_cut_library();
    ASSERT_EQ(lib.modules.size(), 40u);
    for (const char* view : {"--symbols", "--json"}) {
        for (const std::size_t cut : cut_points(lib)) {
            SCOPED_TRACE(std::string(view) + " cut at " + std::to_string(cut));
            cut_mapping file(lib.image, cut);
            reset_run_state();
            choose_view(view_id::symbol_lines);
            if (std::string(view) == "--json") choose_view(view_id::json_lines);
            EXPECT_EQ(run_captured(file.mapped), 255);
            const std::vector<std::string> errors = lines_of(captured_errors);
            ASSERT_EQ(errors.size(), 1u) << captured_errors;
            EXPECT_TRUE(errors[0].starts_with("modpeek: CUT.LIB: ")) << errors[0];
            EXPECT_TRUE(errors[0].ends_with("unable to read CUT.LIB")) << errors[0];
            for (std::size_t k = 0; k < lib.modules.size(); ++k) {
                if (lib.modules[k].second <= cut) continue;
                const std::string shown = std::string(view) == "--json" ? "\"_p" + std::to_string(k) + "\""
                                                                         : " _p" + std::to_string(k) + " ";
                EXPECT_EQ(captured_output.find(shown), std::string::npos) << shown;
            }
        }
    }
}

// --extract from a mapped library cut short: the read error and 255, and no
// module written, not one of those wholly before the cut either (the run
// ends at the cut as the listing does, never with a part of the library).
TEST(MappedFile, ExtractFromALibraryCutShortEndsWithTheReadError) {
    const cut_library lib = make_cut_library();
    const std::string folder = ::testing::TempDir() + "modpeek_cut_extract";
    for (const std::size_t cut : cut_points(lib)) {
        SCOPED_TRACE(cut);
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        cut_mapping file(lib.image, cut);
        reset_run_state();
        extract_given = true;
        extract_names = {"*"};
        extract_folder = folder;
        stdout_target = output_target::capture;
        file_image = file.mapped;
        const int status = extract_modules("CUT.LIB");
        file_image = {};
        stdout_target = output_target::descriptor;
        EXPECT_EQ(status, 255);
        EXPECT_EQ(captured_errors,
                  "modpeek: CUT.LIB: unable to read: the file was cut short during the run; no module more is "
                  "written\n");
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    std::filesystem::remove_all(folder);
}

namespace {

// Cuts the mapped file once the walk reaches the record at `at`, as another
// process could in the middle of the run.
class cut_at_record final : public record_observer {
public:
    cut_at_record(const cut_mapping& file, image_pos at, std::size_t size) : file_(file), at_(at), size_(size) {}
    void on_record_start(const record_start& record) override {
        if (done_ || record.offset < at_) return;
        file_.cut(size_);
        done_ = true;
    }

private:
    const cut_mapping& file_;
    image_pos at_;
    std::size_t size_;
    bool done_ = false;
};

}  // namespace

// The views of a mapped library that is cut short while they read it, at the
// record of the fifth module's start, behind the walk or ahead of it: the
// read error is the one diagnostic, status 255, and the modules past the cut
// are not shown.
TEST(MappedFile, ViewsOfALibraryCutDuringTheRunEndWithTheReadError) {
    const cut_library lib = make_cut_library();
    const image_pos at = lib.modules[4].first;
    for (const std::size_t cut : {std::size_t{4096}, std::size_t{at} + 5000, lib.modules.back().second + 700,
                                  lib.image.size() - 5}) {
        SCOPED_TRACE(cut);
        cut_mapping file(lib.image, lib.image.size());
        reset_run_state();
        choose_view(view_id::symbol_lines);
        cut_at_record cutter(file, at, cut);
        add_observer(cutter);
        EXPECT_EQ(run_captured(file.mapped), 255);
        const std::vector<std::string> errors = lines_of(captured_errors);
        ASSERT_EQ(errors.size(), 1u) << captured_errors;
        EXPECT_TRUE(errors[0].ends_with("unable to read CUT.LIB")) << errors[0];
        for (std::size_t k = 0; k < lib.modules.size(); ++k) {
            if (lib.modules[k].second > std::max<std::size_t>(cut, at)) {
                EXPECT_EQ(captured_output.find(" _p" + std::to_string(k) + " "), std::string::npos) << k;
            }
        }
        // The modules before the fifth were shown whole before the cut.
        EXPECT_NE(captured_output.find(" _p3 "), std::string::npos);
    }
}

// The library listing of the same cuts made during the run: the read error,
// and no warning of the dictionary's zeros (a public of the module just
// listed missing from it) before it.
TEST(MappedFile, LibraryListingCutDuringTheRunWarnsOfNoZeros) {
    const cut_library lib = make_cut_library();
    const image_pos at = lib.modules[4].first;
    for (const std::size_t cut : {std::size_t{at} + 5000, lib.modules.back().second + 700, lib.image.size() - 5}) {
        SCOPED_TRACE(cut);
        cut_mapping file(lib.image, lib.image.size());
        reset_run_state();
        list_libraries = true;
        cut_at_record cutter(file, at, cut);
        add_observer(cutter);
        record_starts_wanted = true;  // for the cutter
        stdout_target = output_target::capture;
        const int status = run_listing(file.mapped, "CUT.LIB");
        stdout_target = output_target::descriptor;
        EXPECT_EQ(status, 255);
        EXPECT_EQ(captured_errors, "\aUnable to read CUT.LIB -- please correct and retry.\n\a");
        EXPECT_EQ(captured_output.find("\a***"), std::string::npos) << captured_output.substr(captured_output.find("\a***"), 200);
    }
}
