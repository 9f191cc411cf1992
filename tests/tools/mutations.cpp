// Lists damaged copies of real object files in this process: every file of a
// folder cut at a spread of lengths and with single bytes changed, and every
// saved fuzzing input as it stands. Libraries (first byte F0) are listed with
// --library, and have their header's fields and their dictionary changed too. Each run must end with one of the
// program's exit statuses; a memory error stops the process under the
// sanitizer build, and a hang runs into the test's time limit. A library
// damaged in its first module must also list every later module as it lists
// undamaged.
//
//   mutations CORPUS_DIR [REGRESSIONS_DIR]
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "in_process.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool known_status(int s) { return s == 0 || s == 1 || s == 2 || s == 3 || s == 255; }

int failures = 0;
long runs = 0;

void check(const fs::path& p, const char* what, std::size_t at, int status) {
    ++runs;
    if (known_status(status)) return;
    ++failures;
    std::cout << "FAIL " << p.string() << ": " << what << " at " << at << " ended with status " << status << "\n";
}

// Option byte pairs the damaged files are listed under: the full listing with
// option d, and quiet mode with every selection, warnings and the
// cross-reference lines, both under --keep-going; and both under --check.
// And the views: all three over the file whole, and over it cut in three.
constexpr std::uint8_t option_sets[][2] = {{0x01, 0x00}, {0xFE, 0x01}, {0x01, 0x02}, {0xFE, 0x03},
                                           {0x01, 0x10}, {0xFE, 0x13}, {0x00, 0x40}, {0x10, 0x40}};

// A library's header fields (length word, dictionary offset, block count,
// flags) each set to 00, FF and a random value, and single bytes of its
// dictionary and of what follows it changed.
void damage_library(const fs::path& p, std::vector<std::uint8_t> copy, std::mt19937& rng) {
    const std::size_t n = copy.size();
    std::size_t which = 0;
    for (std::size_t at = 1; at < 10 && at < n; ++at) {
        const std::uint8_t old = copy[at];
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(rng())}) {
            copy[at] = value;
            const auto& o = option_sets[which++ % std::size(option_sets)];
            check(p, "changed header byte", at, in_process::list_buffer(o[0], o[1] | in_process::bit_library, copy));
        }
        copy[at] = old;
    }
    if (n < 10) return;
    const std::size_t dictionary =
        std::size_t{copy[3]} | std::size_t{copy[4]} << 8 | std::size_t{copy[5]} << 16 | std::size_t{copy[6]} << 24;
    if (dictionary >= n) return;
    for (std::size_t k = 0; k < 96; ++k) {
        std::size_t at = dictionary + rng() % (n - dictionary);
        std::uint8_t old = copy[at];
        copy[at] = k % 3 == 0 ? 0x00 : k % 3 == 1 ? 0xFF : static_cast<std::uint8_t>(rng());
        const auto& o = option_sets[k % std::size(option_sets)];
        check(p, "changed dictionary byte", at, in_process::list_buffer(o[0], o[1] | in_process::bit_library, copy));
        copy[at] = old;
    }
}

// The listing of `image` under --library alone, captured, and its status.
std::string library_listing(std::span<const std::uint8_t> image, int& status) {
    in_process::set_up_run(0, in_process::bit_library);
    modpeek::stdout_target = modpeek::output_target::capture;
    status = modpeek::run_listing(image, "FUZZ.LIB");
    return modpeek::captured_output;
}

std::size_t word_at(const std::vector<std::uint8_t>& image, std::size_t at) {
    return at + 1 < image.size() ? image[at] | std::size_t{image[at + 1]} << 8 : 0;
}

// A library damaged in its first module lists every later module as it lists
// undamaged: from the second module's line to the end record, and with the
// status of the damage. Two damages: the THEADR's name one byte shorter, which
// its record's body then does not fill (a fatal error), and, where a length
// word can reach past the module area, the length word of the module's second
// record set to FFFF.
void damage_first_module(const fs::path& p, const std::vector<std::uint8_t>& image) {
    if (image.size() < 10) return;
    const std::size_t page = word_at(image, 1) + 3;
    const std::size_t dictionary = std::size_t{image[3]} | std::size_t{image[4]} << 8 |
                                   std::size_t{image[5]} << 16 | std::size_t{image[6]} << 24;
    std::size_t start = page;
    while (start < dictionary && start < image.size() && image[start] == 0) start += page;
    if (start + 4 > image.size() || (image[start] != 0x80 && image[start] != 0x82) || image[start + 3] == 0) return;

    int status = 0;
    const std::string sound = library_listing(image, status);
    const std::size_t from = sound.find("\nMODULE:  Number 2,");
    const std::size_t to = sound.find("\nLIBEND:");
    if (from == std::string::npos || to == std::string::npos || to < from) return;
    const std::string later = sound.substr(from, to - from);

    auto expect = [&](const char* what, const std::vector<std::uint8_t>& damaged, int wanted) {
        ++runs;
        int got = 0;
        const std::string listing = library_listing(damaged, got);
        if (got == wanted && listing.find(later) != std::string::npos) return;
        ++failures;
        std::cout << "FAIL " << p.string() << ": " << what
                  << (got == wanted ? " does not list the later modules as the undamaged library does"
                                    : " ended with status " + std::to_string(got))
                  << "\n";
    };
    std::vector<std::uint8_t> copy = image;
    --copy[start + 3];
    expect("a THEADR name one byte short in the first module", copy, 255);
    copy = image;
    const std::size_t second = start + 3 + word_at(image, start + 1);
    if (second + 3 + 0xFFFF > dictionary && second + 3 <= dictionary) {
        copy[second + 1] = copy[second + 2] = 0xFF;
        expect("a length word FFFF in the first module", copy, 1);
    }
}

void damage(const fs::path& p, std::mt19937& rng) {
    const std::vector<std::uint8_t> image = read_file(p);
    const std::size_t n = image.size();
    const std::uint8_t library = !image.empty() && image[0] == 0xF0 ? in_process::bit_library : 0;
    // Cuts: every length of a small file, about 160 lengths of a larger one
    // (the first and last bytes densely, the rest spread evenly).
    std::vector<std::size_t> cuts;
    if (n <= 1024) {
        for (std::size_t k = 0; k < n; ++k) cuts.push_back(k);
    } else {
        for (std::size_t k = 0; k < 48; ++k) cuts.push_back(k);
        for (std::size_t k = 1; k <= 48; ++k) cuts.push_back(n - k);
        for (std::size_t k = 0; k < 64; ++k) cuts.push_back(n * k / 64);
    }
    std::size_t which = 0;
    for (std::size_t cut : cuts) {
        const auto& o = option_sets[which++ % std::size(option_sets)];
        check(p, "cut", cut, in_process::list_buffer(o[0], o[1] | library, {image.data(), cut}));
    }
    // Single changed bytes: 96 random positions, each set to a random value
    // or to 0x00 or 0xFF (counts and indexes at their extremes).
    if (n == 0) return;
    std::vector<std::uint8_t> copy = image;
    for (std::size_t k = 0; k < 96; ++k) {
        std::size_t at = rng() % n;
        std::uint8_t old = copy[at];
        copy[at] = k % 3 == 0 ? 0x00 : k % 3 == 1 ? 0xFF : static_cast<std::uint8_t>(rng());
        const auto& o = option_sets[k % std::size(option_sets)];
        check(p, "changed byte", at, in_process::list_buffer(o[0], o[1] | library, copy));
        copy[at] = old;
    }
    if (library != 0) {
        damage_library(p, image, rng);
        damage_first_module(p, image);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: mutations CORPUS_DIR [REGRESSIONS_DIR]\n";
        return 2;
    }
    if (!fs::is_directory(argv[1])) {
        // Reported to CTest as skipped, not passed.
        std::cout << "corpus folder " << argv[1] << " is absent: test skipped\n";
        return 77;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(argv[1]))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
            e.path().extension() != ".md" && e.path().extension() != ".tsv" && e.path().extension() != ".py")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::mt19937 rng(20261222);
    for (const fs::path& p : files) damage(p, rng);
    if (argc > 2 && fs::is_directory(argv[2])) {
        for (const auto& e : fs::directory_iterator(argv[2])) {
            if (!e.is_regular_file() || e.path().extension() == ".md") continue;
            std::vector<std::uint8_t> input = read_file(e.path());
            check(e.path(), "saved input", 0, in_process::list_prefixed(input.data(), input.size()));
        }
    }
    std::cout << files.size() << " files, " << runs << " runs, " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}
