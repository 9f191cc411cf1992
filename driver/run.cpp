#include "driver/run.hpp"

#include <cstdio>
#include <new>
#include <string>

#include "driver/dump.hpp"
#include "driver/options.hpp"
#include "driver/walker.hpp"
#include "output/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/tables.hpp"

namespace modpeek {

namespace {

// The base name of a completed file name: without drive ("D:"), directory (up
// to the last backslash or slash) and extension.
std::string base_name_of(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    std::size_t dir_end = name.find_last_of("\\/");
    if (dir_end != std::string_view::npos) name.remove_prefix(dir_end + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

// Completes a file-name argument: upper-cased, with ".OBJ" added when it has
// no extension (a "." after the directory part).
std::string complete_file_name(std::string_view argument) {
    std::string name(argument);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::size_t start = (name.size() >= 2 && name[1] == ':') ? 2 : 0;
    std::size_t dir_end = name.rfind('\\');
    if (dir_end != std::string::npos && dir_end >= start) start = dir_end + 1;
    if (name.find('.', start) == std::string::npos) name += ".OBJ";
    return name;
}

// Handles the character that follows a "/" on the command line.
void set_option(char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '?') {
        show_banner();
        show_help_text();
        fatal_exit("");
    }
    if (c < 'a' || c > 'z' || accepted_options.find(c) == std::string_view::npos) {
        show_banner();
        fatal_exit("Invalid option letter -- type MODPEEK for help.\n");
    }
    set_option_flag(c);
}

// Walks the command line: one file name and "/" options in any order. Returns
// whether an argument named the file, and the name as cut at its first "/".
bool read_command_line(int argc, char** argv, std::string& file_argument) {
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.empty() || arg[0] != '/') {
            if (named) {
                show_banner();
                fatal_exit("Only one filename -- type MODPEEK for help\n");
            }
            named = true;
            file_argument = std::string(arg.substr(0, arg.find('/')));
        }
        // Each "/" brings exactly one letter; a "/" at the end brings the
        // string's end, which is no letter.
        for (std::size_t at = arg.find('/'); at != std::string_view::npos; at = arg.find('/', at + 1)) {
            set_option(at + 1 < arg.size() ? arg[at + 1] : '\0');
        }
    }
    return named;
}

// Reads the whole file into one block. Ends the run on every failure.
std::vector<std::uint8_t> load_file(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) fatal_exit("Unable to open " + name + " -- type MODPEEK for help.\n");
    struct closer {
        std::FILE* f;
        ~closer() { std::fclose(f); }
    } close_at_end{file};

    unsigned char head[2] = {0, 0};
    std::size_t got = std::fread(head, 1, 2, file);
    if (got == 2 && head[0] == 0x4C && head[1] == 0x01)
        fatal_exit("COFF file format in " + name + " not supported.\n");
    if (got < 1 || head[0] != 0x80) fatal_exit("Unknown file format in " + name + " not supported.\n");

    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        fatal_exit("Unable to read " + name + " -- please correct and retry.\n");
    std::vector<std::uint8_t> image;
    try {
        image.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        fatal_exit("Insufficient memory for file.\n");
    }
    // A short read leaves the bytes that were not delivered at zero.
    std::fread(image.data(), 1, image.size(), file);
    if (std::ferror(file)) fatal_exit("Unable to read " + name + " -- please correct and retry.\n");
    return image;
}

// The listing of a loaded image; ends by run_stopped or by returning.
void list_image(std::span<const std::uint8_t> image, std::string_view name) {
    file_image = image;
    if (!option('z')) {
        std::string title = "\xF0\xF0 Object module listing of ";
        title += name;
        title += " (";
        append_decimal(title, image.size());
        title += " bytes) \xF0\xF0\n";
        write_forced(title);
    } else {
        xref_line = base_name_of(name).substr(0, 9);
        xref_line.resize(9, ' ');
    }
    if (!image.empty()) walk_records();
}

}  // namespace

void reset_run_state() {
    reset_writer();
    reset_options();
    reset_walker();
    reset_data_state();
    init_definition_tables();
    dumped_flag = false;
    file_image = {};
}

int run_listing(std::span<const std::uint8_t> image, std::string_view name) {
    try {
        list_image(image, name);
        end_run(exit_status);
    } catch (const run_stopped& stop) {
        flush_output();
        return stop.status;
    }
}

int run_program(int argc, char** argv) {
    reset_run_state();
    std::vector<std::uint8_t> image;
    try {
        std::string file_argument;
        bool named = read_command_line(argc, argv, file_argument);
        if (!option('z')) show_banner();
        if (!named) {
            show_help_text();
            fatal_exit("");
        }
        completed_name = complete_file_name(file_argument);
        image = load_file(completed_name);
    } catch (const run_stopped& stop) {
        flush_output();
        return stop.status;
    }
    return run_listing(image, completed_name);
}

}  // namespace modpeek
