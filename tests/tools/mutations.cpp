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
//   mutations --campaign [--seconds S] [--rounds N] [--findings DIR] CORPUS_DIR
//
// The second form is the standing campaign (make mutate): every .obj and .lib
// file of the folder mutated in each of six ways (a bit flipped, a byte set,
// a record's length word changed, a record cut out, a record duplicated, the
// file spliced with another), N rounds (default 24) of each, every copy run
// under the next of the option sets (the listing's and every view's, those
// of the fuzz target): a status outside the program's, an output past its
// bound, a run longer than 5 s or a process past 2 GB is a finding, saved
// in DIR (default mutation-findings) as the fuzz target's input.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "in_process.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int failures = 0;
long runs = 0;

// A run of the listing of `size` bytes (prefix bytes and image) just ended
// with `status`: one of the program's statuses, and its output within the
// manual's bound.
void check(const fs::path& p, const char* what, std::size_t at, int status, std::size_t size) {
    ++runs;
    const std::uint64_t written = modpeek::discarded_bytes;
    if (in_process::is_exit_status(status) && written <= in_process::output_bound(size)) return;
    ++failures;
    std::cout << "FAIL " << p.string() << ": " << what << " at " << at;
    if (!in_process::is_exit_status(status)) {
        std::cout << " ended with status " << status << "\n";
    } else {
        std::cout << " wrote " << written << " bytes, past the bound of " << in_process::output_bound(size) << "\n";
    }
}

// Option byte pairs the damaged files are listed under: the full listing with
// option d, and quiet mode with every selection, warnings and the
// cross-reference lines, both under --keep-going; and both under --check.
// And the views: all three over the file whole, and over it cut in three;
// --json with /d and --check over the file whole, and --json over it cut in
// two.
constexpr std::uint8_t option_sets[][2] = {{0x01, 0x00}, {0xFE, 0x01}, {0x01, 0x02}, {0xFE, 0x03},
                                           {0x01, 0x10}, {0xFE, 0x13}, {0x00, 0x40}, {0x10, 0x40},
                                           {0xE0, 0x40}, {0x28, 0x40}};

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
            check(p, "changed header byte", at, in_process::list_buffer(o[0], o[1] | in_process::bit_library, copy), n + 2);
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
        check(p, "changed dictionary byte", at, in_process::list_buffer(o[0], o[1] | in_process::bit_library, copy), n + 2);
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
        check(p, "cut", cut, in_process::list_buffer(o[0], o[1] | library, {image.data(), cut}), cut + 2);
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
        check(p, "changed byte", at, in_process::list_buffer(o[0], o[1] | library, copy), n + 2);
        copy[at] = old;
    }
    if (library != 0) {
        damage_library(p, image, rng);
        damage_first_module(p, image);
    }
}

// The standing campaign (--campaign): every file mutated in the ways a
// fuzzer mutates it, each copy run under the next of every option set the
// fuzz target chooses, listing and views alike, with a time limit for each
// run, a memory limit for the process and the output's bound.
namespace campaign {

// The listing's option pairs (the library bit is added for a library) and
// the views' (bit_views in the second byte): each view alone and all three,
// --json plain, with /d, with --check and /d, over the image whole and cut in
// two and four, and each with --disassemble-all and --lines.
constexpr std::uint8_t listing_sets[][2] = {{0x00, 0x00}, {0x01, 0x00}, {0xFE, 0x01}, {0x01, 0x02}, {0xFE, 0x03},
                                            {0x01, 0x10}, {0xFE, 0x13}, {0x41, 0x04}, {0x01, 0x0C}, {0x80, 0x12}};
constexpr std::uint8_t view_firsts[] = {0x00, 0x01, 0x02, 0x04, 0x20, 0x60, 0xE0, 0x28, 0x78, 0x3F};
constexpr std::uint8_t view_seconds[] = {0x40, 0x41, 0x43};

std::vector<std::array<std::uint8_t, 2>> option_sets() {
    std::vector<std::array<std::uint8_t, 2>> sets;
    for (const auto& o : listing_sets) sets.push_back({o[0], o[1]});
    for (std::uint8_t second : view_seconds)
        for (std::uint8_t first : view_firsts) sets.push_back({first, second});
    return sets;
}

// The records of an image: where each starts (type, length word, body), up
// to the first whose length runs past the end.
std::vector<std::size_t> record_starts(const std::vector<std::uint8_t>& image) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at + 3 <= image.size()) {
        starts.push_back(at);
        at += 3 + (image[at + 1] | std::size_t{image[at + 2]} << 8);
    }
    return starts;
}

enum class kind : std::uint8_t { bit_flip, byte_set, length_word, cut_record, duplicated_record, spliced, count };
constexpr const char* kind_names[] = {"bit flip", "byte set", "length word", "cut record", "duplicated record",
                                      "spliced file"};

// One mutation of `image` of the kind; `other` is the file spliced in.
std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& other,
                                 kind k, std::mt19937& rng) {
    std::vector<std::uint8_t> copy = image;
    if (copy.empty()) return copy;
    const std::vector<std::size_t> starts = record_starts(copy);
    auto pick_record = [&]() -> std::size_t { return starts.empty() ? 0 : starts[rng() % starts.size()]; };
    auto record_end = [&](std::size_t at) {
        return std::min(copy.size(), at + 3 + (copy[at + 1] | std::size_t{copy[at + 2]} << 8));
    };
    switch (k) {
        case kind::bit_flip:
            copy[rng() % copy.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case kind::byte_set: {
            constexpr std::uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
            copy[rng() % copy.size()] = rng() % 2 ? values[rng() % 5] : static_cast<std::uint8_t>(rng());
            break;
        }
        case kind::length_word: {
            if (starts.empty() || copy.size() < 3) break;
            const std::size_t at = pick_record();
            const std::size_t length = copy[at + 1] | std::size_t{copy[at + 2]} << 8;
            const std::size_t values[] = {0, 1, 2, length - 1, length + 1, 0xFFFF, rng() % 0x10000};
            const std::size_t v = values[rng() % 7] & 0xFFFF;
            copy[at + 1] = static_cast<std::uint8_t>(v);
            copy[at + 2] = static_cast<std::uint8_t>(v >> 8);
            break;
        }
        case kind::cut_record: {
            if (starts.empty()) break;
            const std::size_t at = pick_record();
            copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(at),
                       copy.begin() + static_cast<std::ptrdiff_t>(record_end(at)));
            break;
        }
        case kind::duplicated_record: {
            if (starts.empty()) break;
            const std::size_t at = pick_record();
            const std::vector<std::uint8_t> rec(copy.begin() + static_cast<std::ptrdiff_t>(at),
                                                copy.begin() + static_cast<std::ptrdiff_t>(record_end(at)));
            const auto times = 1 + rng() % 3;
            for (std::size_t t = 0; t < times; ++t)
                copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), rec.begin(), rec.end());
            break;
        }
        case kind::spliced: {
            // The head of this file, the tail of the other, each cut at a
            // record boundary or anywhere.
            const std::vector<std::size_t> other_starts = record_starts(other);
            const std::size_t head = rng() % 2 && !starts.empty() ? pick_record() : rng() % (copy.size() + 1);
            const std::size_t tail = rng() % 2 && !other_starts.empty() ? other_starts[rng() % other_starts.size()]
                                                                        : rng() % (other.size() + 1);
            copy.resize(head);
            copy.insert(copy.end(), other.begin() + static_cast<std::ptrdiff_t>(tail), other.end());
            break;
        }
        case kind::count:
            break;
    }
    return copy;
}

long peak_rss_mb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Saves a finding as the fuzz target's input (the two option bytes, then the
// image) in `findings`, so that fuzz_listing replays it.
void save(const fs::path& findings, std::uint8_t first, std::uint8_t second, const std::vector<std::uint8_t>& image,
          long number) {
    fs::create_directories(findings);
    const fs::path out = findings / ("mutation-" + std::to_string(number));
    std::ofstream f(out, std::ios::binary);
    f.put(static_cast<char>(first));
    f.put(static_cast<char>(second));
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::cout << "  saved as " << out.string() << "\n";
}

// Runs the campaign over `files`: `rounds` mutations of each kind of each
// file; stops after `seconds` (0: none). Returns the count of findings.
int run(const std::vector<fs::path>& files, unsigned rounds, double seconds, double run_limit, long memory_mb,
        const fs::path& findings, std::uint32_t seed) {
    const auto sets = option_sets();
    std::mt19937 rng(seed);
    std::vector<std::vector<std::uint8_t>> images;
    images.reserve(files.size());
    for (const fs::path& p : files) images.push_back(read_file(p));
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    std::size_t next_set = 0;
    int found = 0;
    long done = 0;
    std::size_t files_done = 0;
    std::uint64_t total_written = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (seconds > 0 && elapsed() > seconds) break;
        ++files_done;
        const std::uint8_t library = !images[f].empty() && images[f][0] == 0xF0 ? in_process::bit_library : 0;
        for (unsigned round = 0; round < rounds; ++round) {
            for (unsigned k = 0; k < static_cast<unsigned>(kind::count); ++k) {
                const std::vector<std::uint8_t>& other = images[rng() % images.size()];
                const std::vector<std::uint8_t> image = mutate(images[f], other, static_cast<kind>(k), rng);
                const auto& o = sets[next_set++ % sets.size()];
                const std::uint8_t second = (o[1] & in_process::bit_views) != 0 ? o[1] : o[1] | library;
                const auto run_started = std::chrono::steady_clock::now();
                const int status = in_process::list_buffer(o[0], second, image);
                const double took =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - run_started).count();
                ++done;
                const std::uint64_t written = modpeek::discarded_bytes;
                total_written += written;
                std::string fault;
                if (!in_process::is_exit_status(status)) {
                    fault = "ended with status " + std::to_string(status);
                } else if (written > in_process::output_bound(image.size() + 2)) {
                    fault = "wrote " + std::to_string(written) + " bytes, past the bound";
                } else if (took > run_limit) {
                    fault = "ran " + std::to_string(took) + " s, past the limit";
                } else if (peak_rss_mb() > memory_mb) {
                    fault = "took " + std::to_string(peak_rss_mb()) + " MB, past the limit";
                }
                if (fault.empty()) continue;
                ++found;
                std::cout << "FINDING " << files[f].string() << ": " << kind_names[k] << " under options "
                          << int{o[0]} << "," << int{second} << " " << fault << "\n";
                save(findings, o[0], second, image, done);
            }
        }
    }
    std::cout << "campaign: " << files_done << " of " << files.size() << " files, " << done << " runs in "
              << static_cast<long>(elapsed()) << " s (" << total_written / 1000000 << " MB of output), " << found << " findings, peak " << peak_rss_mb()
              << " MB\n";
    return found;
}

}  // namespace campaign

}  // namespace

int main(int argc, char** argv) {
    // --campaign [--seconds S] [--rounds N] [--findings DIR] CORPUS_DIR
    if (argc > 1 && std::string_view(argv[1]) == "--campaign") {
        double seconds = 0;
        unsigned rounds = 24;
        fs::path findings = "mutation-findings";
        int k = 2;
        for (; k + 1 < argc && std::string_view(argv[k]).starts_with("--"); k += 2) {
            const std::string_view option(argv[k]);
            if (option == "--seconds") seconds = std::stod(argv[k + 1]);
            else if (option == "--rounds") rounds = static_cast<unsigned>(std::stoul(argv[k + 1]));
            else if (option == "--findings") findings = argv[k + 1];
        }
        if (k >= argc) {
            std::cerr << "usage: mutations --campaign [--seconds S] [--rounds N] [--findings DIR] CORPUS_DIR\n";
            return 2;
        }
        if (!fs::is_directory(argv[k])) {
            std::cout << "corpus folder " << argv[k] << " is absent: no campaign\n";
            return 0;
        }
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(argv[k])) {
            std::string ext = e.path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (e.is_regular_file() && (ext == ".obj" || ext == ".lib")) files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        // 5 s a run and 2 GB, as the fuzz targets' campaigns allow.
        return campaign::run(files, rounds, seconds, 5.0, 2048, findings, 20270104) == 0 ? 0 : 1;
    }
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
            check(e.path(), "saved input", 0, in_process::list_prefixed(input.data(), input.size()), input.size());
        }
    }
    std::cout << files.size() << " files, " << runs << " runs, " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}
