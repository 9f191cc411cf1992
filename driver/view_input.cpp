// The file services of the view runner (views/input_services.hpp): opening
// and loading by the loader's own rules, with the views' messages.
#include "views/input_services.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/command_line.hpp"
#include "driver/load.hpp"
#include "driver/map_file.hpp"
#include "driver/services.hpp"
#include "output/writer.hpp"
#include "records/record_types.hpp"

namespace modpeek {

namespace {

// errno's text as a sentence of the views: "no such file or directory".
std::string error_text(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::span<const std::uint8_t> load(const std::string& path, std::vector<std::uint8_t>& storage) {
    const bool standard_input = path == standard_input_name;
    file_argument argument{true, standard_input ? file_kind::standard_input : file_kind::path, path};
    opened_file file{0, path};
    if (!standard_input) {
        // The first name that opens, as the loader opens one; the message
        // gives the reason of the first that exists but will not open.
        int reason = 0;
        file.descriptor = -1;
        for (const std::string& name : candidate_names(argument)) {
            int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd >= 0 && fd <= 2) {
                int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
                ::close(fd);
                fd = moved;
            }
            if (fd >= 0) {
                file = {fd, name};
                break;
            }
            if (reason == 0 || (errno != ENOENT && errno != ENOTDIR && reason == ENOENT)) reason = errno;
        }
        if (file.descriptor < 0) fatal_exit("unable to open: " + error_text(reason));
        // The format, by the first byte, in the views' words; the loader
        // then reads the file as it reads any.
        std::uint8_t head[2] = {0, 0};
        ssize_t got = ::pread(file.descriptor, head, 2, 0);
        if (got >= 1 && head[0] != omf::THEADR && head[0] != omf::LHEADR && head[0] != 0xF0) {
            ::close(file.descriptor);
            fatal_exit(got == 2 && head[0] == 0x4C && head[1] == 0x01
                           ? std::string("a COFF object file, not OMF")
                           : std::string("not an OMF object module or library"));
        }
        if (got == 0) {
            ::close(file.descriptor);
            fatal_exit("an empty file");
        }
    }
    return load_file(file, storage, true);
}

void release() { unmap_file(); }

void keep() { keep_mapping(); }

void release_kept() { unmap_kept(); }

}  // namespace

void install_view_input() {
    view_input = {.load = &load, .release = &release, .keep = &keep, .release_kept = &release_kept};
}

}  // namespace modpeek
