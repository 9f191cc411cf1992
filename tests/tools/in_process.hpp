// Runs the listing in this process on a buffer, with the options chosen by a
// two-byte prefix, and the output thrown away. Shared by the fuzz target and
// the truncation and bit-flip tests, so that both drive the program the same
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "driver/run.hpp"
#include "library/listing.hpp"
#include "views/disassembly.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "views/catalog.hpp"
#include "views/runner.hpp"

namespace in_process {

// The option letters chosen by the bits of the first prefix byte, bit 0 first.
inline constexpr char first_byte_letters[8] = {'d', 'f', 'g', 'n', 'p', 's', 'w', 'x'};

// Bits of the second prefix byte.
inline constexpr std::uint8_t bit_z = 0x01;
inline constexpr std::uint8_t bit_keep_going = 0x02;
inline constexpr std::uint8_t bit_terminal_safe = 0x04;
inline constexpr std::uint8_t bit_terminal_utf8 = 0x08;
inline constexpr std::uint8_t bit_check = 0x10;
inline constexpr std::uint8_t bit_library = 0x20;  // --library
// The views instead of the listing: bits 0-2 of the first byte choose
// --segments, --symbols and --undefined, bit 5 --json (none of these: the
// first three), bits 3-4 how many files the image is cut into, in equal
// parts (1 to 4); bit 6 sets /d (the bytes in --json's objects) and bit 7
// --check (its findings as --json's objects); and
// bit 0 of the second byte adds --disassemble-all (where the decoder loads),
// bit 1 --lines with it.
inline constexpr std::uint8_t bit_views = 0x40;
inline constexpr std::uint8_t second_bit_disassemble = 0x01;
inline constexpr std::uint8_t second_bit_lines = 0x02;

// The exit statuses that the program ends with: 0, 1 after a group-frame
// warning or a warning about a library, 2 after findings of --check, 3 after
// --keep-going passed over records, 4 when --member found no module, 5 when
// --extract (or --source --output) could not write a module's file, 6 when
// a --source module holds what NASM cannot write, 255 after a fatal error.
inline constexpr int exit_statuses[] = {0, 1, 2, 3, 4, 5, 6, 255};

inline bool is_exit_status(int status) {
    for (int known : exit_statuses) {
        if (status == known) return true;
    }
    return false;
}

// The bound of a listing of a file of `size` bytes, under any options: 1024
// bytes for each byte of the file, and 4 KB (the banner, the title, the last
// lines).
inline constexpr std::uint64_t output_bound(std::uint64_t size) { return 1024 * size + 4096; }

// Sets the start state of a run and the options of the prefix bytes.
inline void set_up_run(std::uint8_t first, std::uint8_t second) {
    modpeek::reset_run_state();
    modpeek::stdout_target = modpeek::output_target::discard;
    for (int bit = 0; bit < 8; ++bit)
        if (first & (1u << bit)) modpeek::set_option_flag(first_byte_letters[bit]);
    if (second & bit_z) modpeek::set_option_flag('z');
    modpeek::keep_going = (second & bit_keep_going) != 0;
    modpeek::check_mode = (second & bit_check) != 0;
    modpeek::terminal_safe = (second & bit_terminal_safe) != 0;
    modpeek::terminal_utf8 = modpeek::terminal_safe && (second & bit_terminal_utf8) != 0;
    modpeek::list_libraries = (second & bit_library) != 0;
}

// Reads `image` with the views that the first prefix byte chooses, cut into
// the files it says; returns the exit status.
inline int view_buffer(std::uint8_t first, std::uint8_t second, std::span<const std::uint8_t> image) {
    set_up_run(0, second & static_cast<std::uint8_t>(bit_terminal_safe | bit_terminal_utf8));
    const modpeek::view_id ids[] = {modpeek::view_id::segment_lines, modpeek::view_id::symbol_lines,
                                    modpeek::view_id::undefined_externals};
    for (int bit = 0; bit < 3; ++bit)
        if ((first & 0x27u) == 0 || (first & (1u << bit)) != 0) modpeek::choose_view(ids[bit]);
    if ((first & 0x20u) != 0) modpeek::choose_view(modpeek::view_id::json_lines);
    if ((first & 0x40u) != 0) modpeek::set_option_flag('d');
    modpeek::check_mode = (first & 0x80u) != 0;
    if ((second & second_bit_disassemble) != 0 && modpeek::disassembler_available()) {
        modpeek::disassembly_options.all = true;
        modpeek::disassembly_options.lines = (second & second_bit_lines) != 0;
        modpeek::choose_view(modpeek::view_id::disassembly);
    }
    const std::size_t files = ((first >> 3u) & 3u) + 1u;
    std::vector<modpeek::view_input_image> inputs;
    const std::size_t part = image.size() / files;
    for (std::size_t k = 0; k < files; ++k) {
        const std::size_t from = k * part;
        const std::size_t size = k + 1 == files ? image.size() - from : part;
        inputs.push_back({"FUZZ" + std::to_string(k + 1) + ".OBJ", image.subspan(from, size)});
    }
    return modpeek::run_views_on_images(inputs);
}

// Lists `image` under the given prefix bytes; returns the exit status.
inline int list_buffer(std::uint8_t first, std::uint8_t second, std::span<const std::uint8_t> image) {
    if ((second & bit_views) != 0) return view_buffer(first, second, image);
    set_up_run(first, second);
    return modpeek::run_listing(image, "FUZZ.OBJ");
}

// Lists data[2..] with the options chosen by data[0] and data[1] (missing
// prefix bytes count as 0).
inline int list_prefixed(const std::uint8_t* data, std::size_t size) {
    std::uint8_t first = size > 0 ? data[0] : 0;
    std::uint8_t second = size > 1 ? data[1] : 0;
    std::size_t skip = size < 2 ? size : 2;
    return list_buffer(first, second, std::span<const std::uint8_t>(data + skip, size - skip));
}

}  // namespace in_process
