#include "driver/run.hpp"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "driver/dump.hpp"
#include "driver/map_file.hpp"
#include "driver/options.hpp"
#include "driver/outcome.hpp"
#include "driver/walker.hpp"
#include "input/cursor.hpp"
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

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the last component of a path (after its last "/" or "\\") has a
// ".", that is an extension.
bool has_extension(std::string_view path) {
    std::size_t last = path.find_last_of("/\\");
    std::string_view component = last == std::string_view::npos ? path : path.substr(last + 1);
    if (component.size() >= 2 && component[1] == ':' && last == std::string_view::npos) component.remove_prefix(2);
    return component.find('.') != std::string_view::npos;
}

// A path argument: one holding a "/" that names an existing regular file as
// typed, or with ".obj" or ".OBJ" added when its last component has no
// extension. Returns the first of those that exists, or an empty string.
std::string existing_path(std::string_view arg) {
    if (arg.find('/') == std::string_view::npos) return {};
    std::string typed(arg);
    if (is_regular_file(typed)) return typed;
    if (!has_extension(arg)) {
        for (const char* ext : {".obj", ".OBJ"}) {
            if (is_regular_file(typed + ext)) return typed + ext;
        }
    }
    return {};
}

constexpr std::string_view long_options_text =
    "\nLong options:\n\n"
    "--help         Show this help and end\n"
    "--version      Show the version and end\n"
    "--keep-going   List records that are not consumed exactly, and tables past\n"
    "               1024 entries, instead of stopping (exit status 3 when met)\n";

// The file named on the command line: either a path taken whole, or the
// argument as cut at its first "/", to be completed.
struct file_argument {
    bool named = false;
    bool whole_path = false;
    std::string text;
};

void name_file(file_argument& file, std::string text, bool whole_path) {
    if (file.named) {
        show_banner();
        fatal_exit("Only one filename -- type MODPEEK for help\n");
    }
    file = {true, whole_path, std::move(text)};
}

// Walks the command line: one file name and "/" options in any order, and the
// long options. Each argument is handled when it is reached.
file_argument read_command_line(int argc, char** argv) {
    file_argument file;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help") {
            show_banner();
            for (std::string_view part : help_texts()) write_forced(part);
            write_forced(long_options_text);
            end_run(0);
        }
        if (arg == "--version") {
            write_forced(banner_first_line());
            end_run(0);
        }
        if (arg == "--keep-going") {
            keep_going = true;
            continue;
        }
        if (std::string path = existing_path(arg); !path.empty()) {
            name_file(file, path, true);
            continue;
        }
        if (arg.empty() || arg[0] != '/') name_file(file, std::string(arg.substr(0, arg.find('/'))), false);
        // Each "/" brings exactly one letter; a "/" at the end brings the
        // string's end, which is no letter.
        for (std::size_t at = arg.find('/'); at != std::string_view::npos; at = arg.find('/', at + 1)) {
            set_option(at + 1 < arg.size() ? arg[at + 1] : '\0');
        }
    }
    return file;
}

// Opens the named file. A path is opened as it stands. Any other name is
// completed (upper case, ".OBJ") and opened; when that fails, the name as
// typed (with an extension) or with ".obj" or ".OBJ" added (without one) is
// tried, since file names on this host have case. Sets `completed_name` to the
// name that was opened; when nothing opens, ends with the message for the
// completed name.
std::FILE* open_named_file(const file_argument& file) {
    std::vector<std::string> candidates;
    if (file.whole_path) {
        candidates.push_back(file.text);
    } else {
        candidates.push_back(complete_file_name(file.text));
        if (has_extension(file.text)) {
            candidates.push_back(file.text);
        } else {
            candidates.push_back(file.text + ".obj");
            candidates.push_back(file.text + ".OBJ");
        }
    }
    for (const std::string& name : candidates) {
        if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
            completed_name = name;
            return f;
        }
    }
    completed_name = candidates.front();
    fatal_exit("Unable to open " + completed_name + " -- type MODPEEK for help.\n");
}

// Checks the format and reads the whole file into `storage`, or maps it when
// it is large; returns the file's bytes. Ends the run on every failure.
std::span<const std::uint8_t> load_file(std::FILE* file, const std::string& name, std::vector<std::uint8_t>& storage) {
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
    if (static_cast<std::size_t>(size) >= smallest_mapped_file) {
        std::span<const std::uint8_t> mapped = map_file(::fileno(file), static_cast<std::size_t>(size));
        if (!mapped.empty()) return mapped;
    }
    std::vector<std::uint8_t>& image = storage;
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

// On a terminal, bytes from the file are shown safely, and on a UTF-8
// terminal in code page 437.
void set_up_terminal() {
    if (stdout_target != output_target::descriptor || !::isatty(1)) return;
    terminal_safe = true;
    std::setlocale(LC_CTYPE, "");
    terminal_utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

// The listing of a loaded image: its title, then its records.
void list_image(std::span<const std::uint8_t> image, std::string_view name) {
    file_image = image;
    if (!option('z')) {
        line_buffer title;
        append_mark(title);
        append_mark(title);
        title += " Object module listing of ";
        title += name;
        title += " (";
        append_decimal(title, image.size());
        title += " bytes) ";
        append_mark(title);
        append_mark(title);
        title += '\n';
        write_forced(title);
    } else {
        xref_line = base_name_of(name).substr(0, 9);
        xref_line.resize(9, ' ');
    }
    if (!image.empty()) walk_records(0, static_cast<std::uint32_t>(image.size()));
}

// The status a run ends with when it was stopped before its end.
int stopped_status(const run_stopped& stop) { return stop.reader_gone ? exit_status : stop.status; }

}  // namespace

void reset_module_state() {
    init_definition_tables();
    reset_data_state();
    reset_walker();
}

void reset_run_state() {
    reset_writer();
    terminal_safe = false;
    terminal_utf8 = false;
    reset_options();
    reset_outcome();
    reported_codes.fill(false);
    file_image = {};
    xref_line.clear();
    reset_module_state();
}

int run_listing(std::span<const std::uint8_t> image, std::string_view name) {
    completed_name = std::string(name);
    try {
        list_image(image, completed_name);
    } catch (const run_stopped& stop) {
        flush_output();
        return stopped_status(stop);
    }
    flush_output();
    return final_status();
}

int run_program(int argc, char** argv) {
    reset_run_state();
    std::vector<std::uint8_t> storage;
    std::span<const std::uint8_t> image;
    try {
        set_up_terminal();
        file_argument file = read_command_line(argc, argv);
        if (!option('z')) show_banner();
        if (!file.named) {
            show_help_text();
            fatal_exit("");
        }
        image = load_file(open_named_file(file), completed_name, storage);
    } catch (const run_stopped& stop) {
        flush_output();
        return stopped_status(stop);
    }
    return run_listing(image, completed_name);
}

}  // namespace modpeek
