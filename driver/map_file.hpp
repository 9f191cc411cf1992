// A large regular input file is mapped into memory rather than copied: the
// listing then reads the page cache itself, with no buffer to fill. Another
// process may cut the file short while it is mapped; the pages past its new
// end then raise SIGBUS when read. The handler installed here replaces those
// pages with zeros and notes the fact, and the walker ends the run with the
// read-error message, so that no bus error ever reaches the user.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>

namespace modpeek {

// Files of this size and more are mapped; smaller ones are read, which costs
// less than setting up and guarding a mapping.
inline constexpr std::size_t smallest_mapped_file = std::size_t{1} << 20;

// Set to 1 by the SIGBUS handler when the mapped file turned out shorter than
// when it was mapped; read by check_mapped_file; cleared by map_file and
// unmap_file.
inline volatile std::sig_atomic_t mapped_file_cut_short = 0;

// Maps the `size` bytes of the regular file open on `fd`, read-only, and
// installs the SIGBUS handler that guards the mapping. Returns the mapped
// bytes, or an empty span when the file cannot be mapped (the caller then
// reads it). A mapping made earlier is removed first.
std::span<const std::uint8_t> map_file(int fd, std::size_t size);

// Removes the mapping of map_file, if any, restores the SIGBUS action it
// replaced and clears mapped_file_cut_short.
void unmap_file();

// Keeps the mapping of map_file mapped, guarded by the handler as before,
// until unmap_kept: the next map_file then makes a mapping beside it. A
// kept mapping that a cut of its file shortens reads as zeros past the cut.
void keep_mapping();
void unmap_kept();

// Ends the run with "Unable to read NAME -- please correct and retry." once
// the mapped file was found cut short. Called by the walker before each record
// and after the last one.
[[noreturn]] void end_with_read_error();
inline void check_mapped_file() {
    if (mapped_file_cut_short != 0) end_with_read_error();
}

// A cut that falls inside a page leaves the rest of that page reading as
// zeros without a bus error; the pages after it raise one. Before the bytes
// up to `end` are shown, a byte one page past `end` is read, so that such a
// cut is known whichever of the page's records holds it; where that byte
// would lie past the mapping (the bytes up to `end` reach into the file's
// last page, where no read would raise a bus error), the file's size is
// asked for instead. Then the flag is checked.
//
// The byte is read once a page: the first record that ends in a page reads
// the next one, and the records after it that end in the same page read
// nothing more. A read a page ahead of the walk misses every cache (the
// processor's prefetch stops at a page), and once a record it would cost as
// much as the record's listing; once a page, a cut made before the walk
// reaches its page is still found before any record that ends there is
// shown.
inline const std::uint8_t* mapped_image_start = nullptr;
inline std::size_t mapped_image_size = 0;
inline std::size_t mapped_page_size = 4096;
// The start of the last page read a page ahead of a record, plus 1 (0 while
// none has been).
inline std::size_t mapped_page_probed = 0;
void check_mapped_size();
// The reads of guard_mapped_through without its end of the run: returns
// whether the mapped file is still whole (always, for a file that was read).
inline bool mapped_intact_through(std::size_t end) {
    if (mapped_image_start != nullptr) {
        const std::size_t probe = end + mapped_page_size;
        if (probe < mapped_image_size) {
            const std::size_t page = (probe & ~(mapped_page_size - 1)) + 1;
            if (page != mapped_page_probed) {
                // A volatile read, which the compiler keeps.
                (void)*static_cast<const volatile std::uint8_t*>(mapped_image_start + probe);
                mapped_page_probed = page;
            }
        } else {
            check_mapped_size();
        }
    }
    return mapped_file_cut_short == 0;
}
inline void guard_mapped_through(std::size_t end) {
    (void)mapped_intact_through(end);
    check_mapped_file();
}

}  // namespace modpeek
