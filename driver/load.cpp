#include "driver/load.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "driver/map_file.hpp"
#include "library/listing.hpp"
#include "output/writer.hpp"
#include "records/record_types.hpp"

namespace modpeek {

namespace {

// Moves a descriptor above standard error's. While standard output or
// standard error is closed, a file opened would take its number, and the
// listing would be written into the input (or a message lost there).
int above_standard_descriptors(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

int open_for_reading(const std::string& name) {
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return above_standard_descriptors(fd);
}

// Closes the input file when loading ends, also when a fatal error ends it.
// Standard input is left open.
struct input_closer {
    int descriptor;
    ~input_closer() {
        if (descriptor > 2) ::close(descriptor);
    }
};

[[noreturn]] void read_failed(const std::string& name) {
    fatal_exit("Unable to read " + name + " -- please correct and retry.\n");
}

// Reads up to `most` bytes to `at` and returns how many came; 0 at the end of
// the file. A non-blocking input that has nothing yet is waited for.
std::size_t read_some(int fd, std::uint8_t* at, std::size_t most, const std::string& name) {
    for (;;) {
        ssize_t n = ::read(fd, at, most);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        read_failed(name);
    }
}

[[noreturn]] void out_of_memory() { fatal_exit("Insufficient memory for file.\n"); }

// The size of a regular file as fstat gives it, or 0 for any other input
// (a pipe, a FIFO, a terminal, a character device), whose size is known only
// once it has been read to its end.
std::size_t regular_file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    auto size = static_cast<std::uintmax_t>(st.st_size);
    return size > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(size);
}

// Reads into `block` from `used` on until it is full or the input ends;
// returns how many bytes it holds.
std::size_t fill(int fd, std::vector<std::uint8_t>& block, std::size_t used, const std::string& name) {
    while (used < block.size()) {
        std::size_t n = read_some(fd, block.data() + used, block.size() - used, name);
        if (n == 0) break;
        used += n;
    }
    return used;
}

// Reads the file to its end into the image, behind the `used` bytes that it
// already holds; the file is never sized by seeking. A regular file's block
// is made as large as the file at once. What comes beyond that (all of a
// pipe, a FIFO or a device, or a file that grew) is read into pieces of
// growing size, joined into the image once the input has ended: the image
// is made once more, at its final size, and the memory needed stays at about
// twice the input, where growing the image by doubling would take three
// times it and zero-fill what is never used.
void read_to_end(int fd, std::vector<std::uint8_t>& image, std::size_t used, const std::string& name) {
    if (std::size_t expected = regular_file_size(fd); expected > image.size()) image.resize(expected);
    used = fill(fd, image, used, name);
    if (used < image.size()) {
        image.resize(used);
        return;
    }
    // A regular file read whole ends here: its end is confirmed by a read
    // into a small buffer, so that no piece is made (and zeroed) to find it.
    std::uint8_t probe[512];
    std::size_t probed = read_some(fd, probe, sizeof probe, name);
    if (probed == 0) return;
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t extra = 0;
    for (std::size_t piece_size = std::size_t{64} << 10;; piece_size = std::min(2 * piece_size, std::size_t{64} << 20)) {
        std::vector<std::uint8_t> piece(piece_size);
        std::memcpy(piece.data(), probe, probed);
        std::size_t got = fill(fd, piece, probed, name);
        probed = 0;
        piece.resize(got);
        if (got > SIZE_MAX - used - extra) out_of_memory();
        extra += got;
        if (got > 0) pieces.push_back(std::move(piece));
        if (got < piece_size) break;
    }
    if (extra == 0) return;
    image.resize(used + extra);
    for (std::vector<std::uint8_t>& piece : pieces) {
        std::memcpy(image.data() + used, piece.data(), piece.size());
        used += piece.size();
        piece = {};
    }
}

}  // namespace

opened_file open_named_file(const file_argument& file) {
    if (file.kind == file_kind::standard_input) return {0, std::string(standard_input_name)};
    std::vector<std::string> names = candidate_names(file);
    // The message names the completed name, or the first name that exists but
    // would not open (no permission, say).
    const std::string* reported = nullptr;
    for (const std::string& name : names) {
        int fd = open_for_reading(name);
        if (fd >= 0) return {fd, name};
        if (reported == nullptr && errno != ENOENT && errno != ENOTDIR) reported = &name;
    }
    if (reported == nullptr) reported = &names.front();
    fatal_exit("Unable to open " + *reported + " -- type MODPEEK for help.\n");
}

std::span<const std::uint8_t> load_file(const opened_file& file, std::vector<std::uint8_t>& storage,
                                        bool any_module_start) {
    input_closer close_at_end{file.descriptor};
    const std::string& name = file.name;

    // The format is checked on the first two bytes, before the block for the
    // whole file is made. A file shorter than two bytes is judged by the bytes
    // it has.
    std::uint8_t head[2] = {0, 0};
    std::size_t got = 0;
    while (got < 2) {
        std::size_t n = read_some(file.descriptor, head + got, 2 - got, name);
        if (n == 0) break;
        got += n;
    }
    if (got == 2 && head[0] == 0x4C && head[1] == 0x01)
        fatal_exit("COFF file format in " + name + " not supported.\n");
    // Under --library a file that begins with a library header (F0) is taken too.
    // The views take an object module that begins with LHEADR, and a library, as well.
    bool library = (list_libraries || any_module_start) && got >= 1 && head[0] == 0xF0;
    bool lheadr = any_module_start && got >= 1 && head[0] == omf::LHEADR;
    if (got < 1 || (head[0] != omf::THEADR && !library && !lheadr)) fatal_exit("Unknown file format in " + name + " not supported.\n");

    // A large regular file is mapped: the listing then reads the page cache
    // itself, with no block to zero and fill. Only when reading started at
    // its first byte: standard input may stand anywhere in a file.
    if (std::size_t size = regular_file_size(file.descriptor);
        size >= smallest_mapped_file && ::lseek(file.descriptor, 0, SEEK_CUR) == static_cast<off_t>(got)) {
        std::span<const std::uint8_t> mapped = map_file(file.descriptor, size);
        if (!mapped.empty()) return mapped;
    }
    std::vector<std::uint8_t>& image = storage;
    try {
        image.assign(head, head + got);
        read_to_end(file.descriptor, image, got, name);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    } catch (const std::length_error&) {
        out_of_memory();
    }
    return image;
}

}  // namespace modpeek
