#include "driver/extract_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/outcome.hpp"
#include "driver/map_file.hpp"
#include "input/cursor.hpp"
#include "library/extract.hpp"
#include "library/listing.hpp"
#include "output/writer.hpp"

namespace modpeek {

namespace {

constexpr int status_unreadable = status_read_error;
constexpr std::uint8_t library_header_type = 0xF0;

// Standard input, output and error that are closed are opened on /dev/null
// first: a file opened later would take their number, and a message meant
// for standard error would be written into the library or a module's file.
void hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0 && null != fd) ::close(null);
    }
}

// Opens the first candidate name that opens; on failure names the first one
// that exists but would not open (no permission, say), else the first.
int open_library(const file_argument& file, std::string& name) {
    if (file.kind == file_kind::standard_input) {
        name = std::string(standard_input_name);
        return 0;
    }
    std::vector<std::string> names = candidate_names(file);
    int reported_error = 0;
    for (const std::string& candidate : names) {
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        if (reported_error == 0 && errno != ENOENT && errno != ENOTDIR) {
            reported_error = errno;
            name = candidate;
        }
    }
    if (reported_error == 0) {
        reported_error = ENOENT;
        name = names.front();
    }
    write_file_error(name, std::strerror(reported_error));
    return -1;
}

// Reads the descriptor to its end into `image`; false with errno set when a
// read fails. `cut_short`: a regular file ended before the size it had when
// the read began (another process cut it short meanwhile).
bool read_whole(int fd, std::vector<std::uint8_t>& image, bool& cut_short) {
    struct stat st;
    std::size_t used = 0;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    image.resize(regular ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{64} << 10);
    for (;;) {
        if (used == image.size()) image.resize(2 * image.size());
        ssize_t n = ::read(fd, image.data() + used, image.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    image.resize(used);
    cut_short = regular && used < static_cast<std::size_t>(st.st_size);
    return true;
}

// A large regular file, read from its start, is mapped as the listing maps
// it (driver/map_file.hpp), and guarded the same way against another process
// that cuts it short. Returns the mapped bytes, or nothing (the file is then
// read).
std::span<const std::uint8_t> map_large_file(int fd) {
    struct stat st;
    if (fd == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) < smallest_mapped_file)
        return {};
    return map_file(fd, static_cast<std::size_t>(st.st_size));
}

}  // namespace

int run_extract(const file_argument& file) {
    hold_standard_descriptors();
    std::string name;
    int fd = open_library(file, name);
    if (fd < 0) return status_unreadable;
    std::vector<std::uint8_t> storage;
    std::span<const std::uint8_t> image = map_large_file(fd);
    bool read = !image.empty();
    bool cut_short = false;
    int error = 0;
    if (!read) {
        try {
            read = read_whole(fd, storage, cut_short);
            error = errno;
        } catch (const std::exception&) {  // no memory for the image
            error = ENOMEM;
        }
        image = storage;
    }
    if (fd != 0) ::close(fd);
    if (!read) {
        write_file_error(name, std::strerror(error));
        return status_unreadable;
    }
    if (cut_short) {
        write_file_error(name, read_error_text);
        return status_unreadable;
    }
    int status = status_no_member;
    if (image.empty() || image[0] != library_header_type) {
        write_file_error(name, "not a library (its first byte is not F0); --extract takes the modules of a library");
    } else {
        completed_name = name;
        file_image = image;
        status = extract_modules(name);
        file_image = {};
    }
    unmap_file();
    return status;
}

}  // namespace modpeek
