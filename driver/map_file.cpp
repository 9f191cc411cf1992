#include "driver/map_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/outcome.hpp"
#include "output/writer.hpp"

namespace modpeek {

namespace {

// The mapping of map_file: its first byte and its length rounded up to whole
// pages, and the page size. Written by map_file and unmap_file, read by the
// SIGBUS handler.
std::uint8_t* mapped_start = nullptr;
std::size_t mapped_length = 0;
std::size_t page_size = 4096;
// A descriptor of the mapped file, kept open for check_mapped_size (the
// loader closes its own), or -1.
int mapped_fd = -1;

// The mappings kept by keep_mapping: first byte and length in whole pages.
// The handler reads them; they change only outside any read of a mapping.
std::vector<std::pair<std::uint8_t*, std::size_t>> kept;

// The SIGBUS action that map_file replaced; unmap_file and the handler (for a
// bus error outside the mapping) put it back.
struct sigaction replaced_bus_action;

// A read of the mapping past the file's end: the rest of the mapping, from
// the faulting page on, becomes zero pages, and the read is repeated on them.
// Any other bus error gets the action that was there before, which then
// handles the repeated fault.
void on_bus_error(int, siginfo_t* info, void*) {
    auto* at = static_cast<std::uint8_t*>(info->si_addr);
    if (mapped_start != nullptr && at >= mapped_start && at < mapped_start + mapped_length) {
        std::size_t from = static_cast<std::size_t>(at - mapped_start) / page_size * page_size;
        void* zeros = ::mmap(mapped_start + from, mapped_length - from, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            mapped_file_cut_short = 1;
            return;
        }
    }
    for (const auto& [start, length] : kept) {
        if (at < start || at >= start + length) continue;
        std::size_t from = static_cast<std::size_t>(at - start) / page_size * page_size;
        if (::mmap(start + from, length - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED)
            return;
    }
    ::sigaction(SIGBUS, &replaced_bus_action, nullptr);
}

// What is known of the file mapped now (whether it was cut short, its image,
// the page probed last) forgotten, and its descriptor closed; the mapping
// itself is the caller's to undo or keep.
void forget_mapped_file() {
    mapped_file_cut_short = 0;
    mapped_image_start = nullptr;
    mapped_image_size = 0;
    mapped_page_probed = 0;
    if (mapped_fd >= 0) ::close(mapped_fd);
    mapped_fd = -1;
}

}  // namespace

std::span<const std::uint8_t> map_file(int fd, std::size_t size) {
    unmap_file();
    if (size == 0) return {};
    long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) page_size = static_cast<std::size_t>(page);
    void* start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (start == MAP_FAILED) return {};
    // A file that is not in the page cache yet is read ahead whole.
    ::madvise(start, size, MADV_WILLNEED);
    mapped_start = static_cast<std::uint8_t*>(start);
    mapped_length = (size + page_size - 1) / page_size * page_size;
    mapped_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    mapped_image_start = mapped_start;
    mapped_image_size = size;
    mapped_page_size = page_size;
    mapped_page_probed = 0;
    mapped_file_cut_short = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // With a kept mapping the handler is installed already: the action it
    // replaced stays the one to put back.
    if (::sigaction(SIGBUS, &action, kept.empty() ? &replaced_bus_action : nullptr) != 0) {
        ::munmap(start, mapped_length);
        mapped_start = nullptr;
        mapped_length = 0;
        return {};
    }
    return {mapped_start, size};
}

void unmap_file() {
    forget_mapped_file();
    if (mapped_start == nullptr) return;
    if (kept.empty()) ::sigaction(SIGBUS, &replaced_bus_action, nullptr);
    ::munmap(mapped_start, mapped_length);
    mapped_start = nullptr;
    mapped_length = 0;
}

void keep_mapping() {
    if (mapped_start == nullptr) return;
    kept.emplace_back(mapped_start, mapped_length);
    mapped_start = nullptr;
    mapped_length = 0;
    // The handler stays installed for the kept mapping.
    forget_mapped_file();
}

void unmap_kept() {
    if (kept.empty()) return;
    for (const auto& [start, length] : kept) ::munmap(start, length);
    kept.clear();
    if (mapped_start == nullptr) ::sigaction(SIGBUS, &replaced_bus_action, nullptr);
}

void check_mapped_size() {
    struct stat st;
    if (mapped_fd >= 0 && ::fstat(mapped_fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < mapped_image_size)
        mapped_file_cut_short = 1;
}

void end_with_read_error() { fatal_exit("Unable to read " + completed_name + " -- please correct and retry.\n"); }

}  // namespace modpeek
