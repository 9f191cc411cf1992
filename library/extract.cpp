#include "library/extract.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/base_name.hpp"
#include "input/cursor.hpp"
#include "library/layout.hpp"
#include "library/listing.hpp"
#include "library/module_walk.hpp"
#include "library/publics.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"

namespace modpeek {

namespace {

// The name "--extract" takes for every module of the library.
constexpr std::string_view every_module = "*";

// A file name holds at most 255 bytes; the stem leaves room for ".obj" and
// for "~N" after it when two modules take one name.
constexpr std::size_t longest_file_name = 255;
constexpr std::string_view object_extension = ".obj";

bool safe_byte(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '/' && c != '\\' && c != ':'; }

std::string lower_case(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The name a file of the folder is shown by in the messages: the folder as
// typed, then the file's name.
std::string shown_path(std::string_view file) {
    if (extract_folder.empty()) return std::string(file);
    std::string path = extract_folder;
    if (path.back() != '/') path += '/';
    path += file;
    return path;
}

// Writes all of `bytes` to the descriptor; false with errno set when a write fails.
bool write_all_bytes(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// What stands at the module's name in the folder, before anything is
// written: nothing, or under --force a regular file to replace (its mode is
// kept in `mode`). A name that exists without --force, a symbolic link and
// anything that is not a regular file are refused, after their message; no
// link is followed.
enum class target_state { absent, replaceable, refused };
target_state examine_target(int folder, const std::string& file, mode_t& mode) {
    struct stat st;
    if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return target_state::absent;
        write_file_error(shown_path(file), std::strerror(errno));
        return target_state::refused;
    }
    if (!extract_force) {
        write_file_error(shown_path(file), "file exists; not overwritten without --force");
    } else if (S_ISLNK(st.st_mode)) {
        write_file_error(shown_path(file), "a symbolic link; not followed");
    } else if (!S_ISREG(st.st_mode)) {
        write_file_error(shown_path(file), "not a regular file; not overwritten");
    } else {
        mode = st.st_mode & 07777;
        return target_state::replaceable;
    }
    return target_state::refused;
}

// Creates a new temporary file in the folder, named ".modpeek-PID-N.tmp";
// O_EXCL makes it ours alone (a name that exists, a link included, is passed
// over for the next N). A run leaves none of its own behind, so the names
// need no counter across files. Returns -1 with errno set.
int create_temporary(int folder, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = ".modpeek-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd;
        do {
            fd = ::openat(folder, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Puts the written temporary file at the module's name. A file that replaces
// one takes its place in one rename; a new file must not take the place of
// one that appeared meanwhile, so it is moved with RENAME_NOREPLACE, or, on a
// file system without it, linked (which fails on a name that exists) and its
// temporary name removed. Returns false with errno set.
bool move_into_place(int folder, const std::string& temporary, const std::string& file, bool replacing) {
    if (replacing) return ::renameat(folder, temporary.c_str(), folder, file.c_str()) == 0;
    if (::renameat2(folder, temporary.c_str(), folder, file.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::linkat(folder, temporary.c_str(), folder, file.c_str(), 0) != 0) return false;
    ::unlinkat(folder, temporary.c_str(), 0);
    return true;
}

// Writes one module's bytes to its file. The bytes go to a temporary file in
// the same folder, which takes the module's name only when it was written
// and closed whole (and, when it replaces a file, synced to the disk first):
// a write that fails, on a full file system say, removes the temporary file
// and leaves a file that was there as it was, and no cut-off module behind.
//
// A mapped library that another process cuts short meanwhile gives the
// write zero pages, or makes it fail: the bytes are checked once they were
// written, and then the temporary file is removed, the module not written,
// and the caller gives the read error.
enum class written_state { written, refused, input_lost };
written_state write_module_file(int folder, const std::string& file, std::span<const std::uint8_t> bytes,
                                image_pos end) {
    mode_t mode = 0;
    const target_state target = examine_target(folder, file, mode);
    if (target == target_state::refused) return written_state::refused;
    const bool replacing = target == target_state::replaceable;
    std::string temporary;
    int fd = create_temporary(folder, temporary);
    if (fd < 0) {
        write_file_error(shown_path(file), std::strerror(errno));
        return written_state::refused;
    }
    bool written = write_all_bytes(fd, bytes);
    if (!input_intact_through(end)) {
        ::close(fd);
        ::unlinkat(folder, temporary.c_str(), 0);
        return written_state::input_lost;
    }
    if (written && replacing) written = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && !move_into_place(folder, temporary, file, replacing)) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(folder, temporary.c_str(), 0);
        if (error == EEXIST)
            write_file_error(shown_path(file), "file exists; not overwritten without --force");
        else
            write_file_error(shown_path(file), std::strerror(error));
        return written_state::refused;
    }
    line_buffer line("modpeek: wrote ");
    append_escaped_file_name(line, shown_path(file));
    line += '\n';
    write_error(std::string(line.view()));
    return written_state::written;
}

// The read error of a mapped library that another process cut short: the
// run ends with it, as the listing's does, and writes no module more.
int input_lost(std::string_view library_name) {
    write_file_error(library_name, read_error_text);
    return status_read_error;
}

// The module's place, for a message about it: "module N (NAME) at offset X".
std::string module_where(unsigned number, const library_module& m) {
    line_buffer where("module ");
    append_decimal(where, number);
    where += " (";
    where += module_file_name(m.name, number);
    where += ") at offset ";
    append_hex(where, m.start, 4);
    return std::string(where.view());
}

// Chooses the modules the names give. Returns false, after a message for each
// name that finds none, when one does.
bool select_modules(std::string_view library_name) {
    for (library_module& m : lib_modules) m.selected = false;
    bool all_found = true;
    for (const std::string& name : extract_names) {
        bool any;
        if (name == every_module) {
            for (library_module& m : lib_modules) m.selected = true;
            any = !lib_modules.empty();
            if (!any) write_file_error(library_name, "the library holds no module");
        } else {
            any = select_modules_named(name);
            if (!any) write_file_error(library_name, "no module is named " + name + " or defines it");
        }
        all_found = all_found && any;
    }
    return all_found;
}

}  // namespace

std::string module_file_name(std::string_view module_name, unsigned number) {
    std::string stem;
    for (char c : base_name_of(module_name)) stem += safe_byte(static_cast<unsigned char>(c)) ? c : '_';
    stem.erase(0, stem.find_first_not_of('.'));
    // Room for ".obj" and for "~" and a module number of up to 5 digits.
    stem.resize(std::min(stem.size(), longest_file_name - object_extension.size() - 6));
    if (stem.empty()) stem = "module" + std::to_string(number);
    return stem + std::string(object_extension);
}

int extract_modules(std::string_view library_name) {
    read_library_layout();
    index_dictionary();
    find_all_modules();
    resolve_entry_modules();
    // The modules were found in the image as read so far: a cut since then
    // is the read error, before anything is written.
    if (!input_intact_through(file_image.size())) return input_lost(library_name);
    if (!select_modules(library_name)) return status_no_member;

    const std::string folder_name = extract_folder.empty() ? std::string(".") : extract_folder;
    int folder = ::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        write_file_error(folder_name, std::strerror(errno));
        return status_not_written;
    }
    int status = 0;
    // The file names of this run, in lower case: two modules whose names
    // differ only in case would take one file on a folder that ignores case.
    std::set<std::string> taken;
    for (std::size_t k = 0; k < lib_modules.size(); ++k) {
        const library_module& m = lib_modules[k];
        if (!m.selected) continue;
        const auto number = static_cast<unsigned>(k + 1);
        if (!m.headed || !m.ended) {
            std::string why = ": no MODEND before the module area's end; not written";
            if (!m.headed) {
                why = ": does not start with THEADR or LHEADR; not written";
            } else if (m.cut_by_header) {
                // Written up to the header, the file would lack its MODEND;
                // written on to the next MODEND, it would hold two modules.
                line_buffer next(": no MODEND before the header at offset ");
                append_hex(next, m.end, 4);
                next += ", which begins the next module; not written";
                why = next.view();
            }
            write_file_error(library_name, module_where(number, m) + why);
            status = status_not_written;
            continue;
        }
        std::string file = module_file_name(m.name, number);
        if (taken.contains(lower_case(file))) {
            std::string suffix = "~";
            suffix += std::to_string(number);
            suffix += object_extension;
            file.resize(file.size() - object_extension.size());
            file += suffix;
            if (taken.contains(lower_case(file))) {
                write_file_error(shown_path(file), "another module of the library took this name; not written");
                status = status_not_written;
                continue;
            }
        }
        taken.insert(lower_case(file));
        const written_state written = write_module_file(folder, file, image_bytes(m.start, m.end - m.start), m.end);
        if (written == written_state::input_lost) {
            ::close(folder);
            return input_lost(library_name);
        }
        if (written == written_state::refused) status = status_not_written;
    }
    ::close(folder);
    return status;
}

void reset_extract() {
    extract_given = false;
    extract_names.clear();
    extract_folder.clear();
    extract_force = false;
}

}  // namespace modpeek
