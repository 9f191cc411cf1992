// Lists damaged copies of real object files in this process: every file of a
// folder cut at a spread of lengths and with single bytes changed, and every
// saved fuzzing input as it stands. Each run must end with one of the
// program's exit statuses; a memory error stops the process under the
// sanitizer build, and a hang runs into the test's time limit.
//
//   mutations CORPUS_DIR [REGRESSIONS_DIR]
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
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
constexpr std::uint8_t option_sets[][2] = {{0x01, 0x00}, {0xFE, 0x01}, {0x01, 0x02},
                                           {0xFE, 0x03}, {0x01, 0x10}, {0xFE, 0x13}};

void damage(const fs::path& p, std::mt19937& rng) {
    const std::vector<std::uint8_t> image = read_file(p);
    const std::size_t n = image.size();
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
        check(p, "cut", cut, in_process::list_buffer(o[0], o[1], {image.data(), cut}));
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
        check(p, "changed byte", at, in_process::list_buffer(o[0], o[1], copy));
        copy[at] = old;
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
