#include "driver/command_line.hpp"

#include <sys/stat.h>

#include <array>

#include "driver/options.hpp"
#include "library/extract.hpp"
#include "library/listing.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "views/catalog.hpp"
#include "views/compare.hpp"
#include "views/demangle.hpp"
#include "views/disassembly.hpp"
#include "views/nasm_source.hpp"
#include "views/module_choice.hpp"
#include "views/symbols.hpp"
#include "views/undefined.hpp"

namespace modpeek {

namespace {

// The long options. Each row is one option of the command line: the walker
// below acts on its id, --help lists its name and help lines, and an argument
// that begins with "--" and is in no row is refused.
enum class long_option_id : std::uint8_t {
    help, version, keep_going, check, utf8, raw, library, member, extract, output, force,
    segments, symbols, undefined, json, disassemble, disassemble_all, lines, code, source,
    defined_only, undefined_only, linked, why, compare, debug, demangle
};

struct long_option {
    long_option_id id;
    std::string_view name;
    std::string_view help;   // its lines in --help; "\n" starts a continuation line
    std::string_view value = {};  // the name of its value (the next argument, or after "="), if it takes one
};

constexpr std::array long_options = {
    long_option{long_option_id::help, "--help", "Show this help and end"},
    long_option{long_option_id::version, "--version", "Show the version and end"},
    long_option{long_option_id::keep_going, "--keep-going",
                "List records that are not consumed exactly, and tables past\n"
                "1024 entries, instead of stopping (exit status 3 when met)"},
    long_option{long_option_id::check, "--check",
                "Check the format's rules record by record: each rule broken\n"
                "is an error (a bell and ***) or a note (*** Note:) after its\n"
                "record (also under /w); a last line counts both (exit\n"
                "status 2 when an error was found; notes leave it alone)"},
    long_option{long_option_id::utf8, "--utf8",
                "Show the listing for a UTF-8 reader even in a pipe or a file:\n"
                "control bytes as \".\", bytes 0xA0-0xFF as code page 437"},
    long_option{long_option_id::raw, "--raw", "Write every byte as it stands, even to a terminal"},
    long_option{long_option_id::library, "--library",
                "List a file that begins with F0 as an OMF library: header,\n"
                "every module, dictionary (exit status 1 after a warning)"},
    long_option{long_option_id::member, "--member",
                "With --library: only the modules named NAME or that define\n"
                "the public NAME; given again, those of each NAME too (exit\n"
                "status 4 when a NAME finds none, or the file is no library).\n"
                "With a view: its modules so chosen, over every file given",
                "NAME"},
    long_option{long_option_id::extract, "--extract",
                "Write each module of a library that --member NAME would list\n"
                "as an object file named after the module, byte for byte, and\n"
                "list nothing; \"*\" takes every module; given again, those of\n"
                "each NAME too; each file written is named on standard error\n"
                "(exit status 4 as --member, 5 when a file was not written)",
                "NAME"},
    long_option{long_option_id::output, "--output",
                "With --extract or --source: write into the folder DIR, not\n"
                "the current one (--source: standard output)", "DIR"},
    long_option{long_option_id::force, "--force", "With --extract or --source: overwrite files that exist"},
    long_option{long_option_id::segments, "--segments",
                "One line per segment of every module of the files given:\n"
                "file(module), index, name, class, overlay, group, alignment,\n"
                "combination, length, USE16/USE32, data bytes, fix-ups"},
    long_option{long_option_id::symbols, "--symbols",
                "One line per symbol of every module of the files given:\n"
                "file(module), kind, name, and where it is (segment or group\n"
                "and offset, communal size, import's DLL and name/ordinal)"},
    long_option{long_option_id::undefined, "--undefined",
                "The externals that a link of the files given lacks, one line\n"
                "each with the modules that need it: the objects, and the\n"
                "modules that a linker's search of the libraries takes"},
    long_option{long_option_id::why, "--why",
                "With --undefined: first, each module taken from a library,\n"
                "the name it was taken for and the module that needed it"},
    long_option{long_option_id::linked, "--linked",
                "With a view: only the modules that a link of the files takes\n"
                "(the objects, and the library modules their names pull in)"},
    long_option{long_option_id::defined_only, "--defined-only",
                "With --symbols: only the symbols that define their name"},
    long_option{long_option_id::undefined_only, "--undefined-only",
                "With --symbols: only the externals and weak externals"},
    long_option{long_option_id::json, "--json",
                "JSON Lines of the files given: one object per line for each\n"
                "file, module, record (every field decoded, as values),\n"
                "warning and --check finding; /d adds the bytes in hex\n"
                "(schema: doc/modpeek-json.schema.json). With --segments,\n"
                "--symbols or --undefined: their facts as objects, with\n"
                "only the file and warning objects of --json"},
    long_option{long_option_id::disassemble, "--disassemble",
                "The code segments (class ending in CODE, reached by a call\n"
                "or jump, or named by --code) and COMDATs of every module\n"
                "of the files given as x86 instructions (NASM syntax), each\n"
                "fix-up under its instruction and its target in the operand"},
    long_option{long_option_id::disassemble_all, "--disassemble-all",
                "As --disassemble, for every segment with data"},
    long_option{long_option_id::lines, "--lines",
                "With --disassemble: the source line numbers as comment lines"},
    long_option{long_option_id::source, "--source",
                "With --disassemble: each module as NASM source that nasm -f obj\n"
                "assembles to a link-equivalent module (--compare); what NASM\n"
                "cannot write follows a \"; not NASM:\" line (exit status 6);\n"
                "with --output DIR, one file DIR/NAME.asm per module (status 5\n"
                "when one was not written)"},
    long_option{long_option_id::compare, "--compare",
                "Compare two files, A and B (LIB(MODULE), or --member NAME:\n"
                "a module of a library), module by module as a linker sees\n"
                "them: a line for each difference (exit status 1), or for a\n"
                "module that is link-equivalent (0); with --json, objects"},
    long_option{long_option_id::debug, "--debug",
                "With --compare: line numbers, debug segments and the\n"
                "translators' own comments count too"},
    long_option{long_option_id::demangle, "--demangle",
                "With the views: C++ and D symbols demangled (Microsoft,\n"
                "Watcom, Borland, IBM, D), as their declarations; -C too;\n"
                "--json adds a \"demangled\" key; a name not read whole\n"
                "stands as it is"},
    long_option{long_option_id::code, "--code",
                "With --disassemble: the segments named NAME as code too,\n"
                "whatever their class; given again, those of each NAME too",
                "NAME"},
};

// The long options of the views, which take many files (views/catalog.hpp).
constexpr bool is_view_option(long_option_id id) {
    return id == long_option_id::segments || id == long_option_id::symbols || id == long_option_id::undefined ||
           id == long_option_id::json || id == long_option_id::disassemble ||
           id == long_option_id::disassemble_all || id == long_option_id::compare;
}

// Column at which the help of a long option starts.
constexpr std::size_t long_help_column = 15;

// The lines that --help adds to the help text of /?: the option letters that
// it does not name, the long options, the rules for names and the exit
// statuses.
constexpr std::string_view more_letters_text =
    "/f   Report frame/target combinations of fix-ups on standard error\n"
    "/z   Cross-reference lines (file, group or frame, symbol), no banner\n"
    "/?   Show the help text above\n";

constexpr std::string_view names_text =
    "--             End the options: the next argument is the file name\n"
    "-h             The same as --help, when no file -h.obj exists\n"
    "-              As the file name: read the object module from standard input\n"
    "\nPaths: a name holding / that exists is a path; dir/foo finds dir/FOO.OBJ.\n"
    "A / before two letters or more (buidl/main.obj) is a path when the DOS\n"
    "reading finds no file: its message names it as typed.\n";

constexpr std::string_view exit_status_text =
    "\nExit status:\n\n"
    "0     the listing ended normally; also after --help and --version\n"
    "1     a group-frame warning was given (under any quiet-mode option),\n"
    "      or a warning about a library's structure (--library)\n"
    "2     --check found errors: rules of the format broken that linkers\n"
    "      rely on; notes do not count (3 and 255 rank above)\n"
    "3     --keep-going passed over records that the listing rules stop at\n"
    "4     --member or --extract named no module of the library, or the file\n"
    "      is no library\n"
    "5     --extract did not write every module it chose: a file existed\n"
    "      (without --force) or could not be written, or a module was cut off\n"
    "255   a fatal error, its message on standard error between two bells\n"
    "      (standard output that cannot be written is one); also after the\n"
    "      help text of /? or of a missing file name; under --extract, a\n"
    "      library that does not open or read (\"modpeek: FILE: reason\")\n"
    "\nThe views (--segments, --symbols, --undefined, --json) read every file\n"
    "given, objects and libraries, as under --keep-going; trouble is a line\n"
    "\"modpeek: FILE: offset 03D8: LINNUM: ...\" on standard error, and the\n"
    "run ends with the worst status of its files:\n\n"
    "0     every file was read without trouble\n"
    "1     a warning: a length word or checksum, a library's structure\n"
    "2     --check found errors in the file (--json shows them)\n"
    "3     read past records or tables at which the listing stops\n"
    "4     a --member NAME chose no module of the files given\n"
    "5     --source --output: a module's file was not written\n"
    "6     --source: a module holds what NASM cannot write (a line\n"
    "      \"; not NASM: ...\" says what): its source is not equivalent\n"
    "255   a file, or a module of one, could not be read; or standard\n"
    "      output could not be written\n";

// The value of a long option that takes one: after its "=", or the next
// argument (`i` moves on to it). Ends the run when there is none.
std::string option_value(const long_option& option, std::string_view arg, int& i, int argc, char** argv) {
    if (arg.size() > option.name.size()) return std::string(arg.substr(option.name.size() + 1));
    if (i + 1 < argc) return argv[++i];
    show_banner();
    fatal_exit(std::string(option.name) + " needs " + (option.value == "DIR" ? "a folder" : "a name") +
               " -- type MODPEEK for help.\n");
}

// The row of a long option: by its name, or, for one that takes a value, by
// its name followed by "=" and the value.
const long_option* find_long_option(std::string_view arg) {
    for (const long_option& option : long_options) {
        if (option.name == arg) return &option;
        if (!option.value.empty() && arg.size() > option.name.size() && arg.starts_with(option.name) &&
            arg[option.name.size()] == '=')
            return &option;
    }
    return nullptr;
}

// --help: the banner, the help text, and the lines above, all forced, so that
// an earlier quiet-mode option does not hide them. Ends the run with 0.
[[noreturn]] void show_long_help() {
    show_banner();
    for (std::string_view part : help_texts()) write_forced(part);
    std::string text(more_letters_text);
    text += "\nLong options:\n\n";
    for (const long_option& option : long_options) {
        std::string_view help = option.help;
        std::string name_and_value(option.name);
        if (!option.value.empty()) {
            name_and_value += ' ';
            name_and_value += option.value;
        }
        std::string_view label = name_and_value;
        // A name as wide as the column stands on a line of its own.
        if (label.size() >= long_help_column) {
            text += label;
            text += '\n';
            label = {};
        }
        while (!help.empty()) {
            std::size_t cut = help.find('\n');
            text += label;
            text.append(long_help_column - label.size(), ' ');
            text += help.substr(0, cut);
            text += '\n';
            help = cut == std::string_view::npos ? std::string_view{} : help.substr(cut + 1);
            label = {};
        }
    }
    text += names_text;
    text += exit_status_text;
    write_forced(text);
    end_run(0);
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

// True when the last component of a name (after its last "/" or "\\", and a
// drive) has a ".", that is an extension.
bool has_extension(std::string_view name) {
    std::size_t last = name.find_last_of("/\\");
    std::string_view component = last == std::string_view::npos ? name : name.substr(last + 1);
    if (component.size() >= 2 && component[1] == ':' && last == std::string_view::npos) component.remove_prefix(2);
    return component.find('.') != std::string_view::npos;
}

// What a name refers to on this host.
enum class found : std::uint8_t { nothing, folder, other };

found look_up(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return found::nothing;
    return S_ISDIR(st.st_mode) ? found::folder : found::other;
}

// The first of the names that exists (a folder only when folders count).
std::string first_existing(const std::vector<std::string>& names, bool folders_count) {
    for (const std::string& name : names) {
        found f = look_up(name);
        if (f == found::other || (f == found::folder && folders_count)) return name;
    }
    return {};
}

// The folder part of an argument that holds a "/": what comes before its last
// "/". Empty, or only slashes, for a name under the root folder.
std::string_view folder_part(std::string_view arg) { return arg.substr(0, arg.rfind('/')); }

bool under_root(std::string_view arg) { return folder_part(arg).find_first_not_of('/') == std::string_view::npos; }

void name_file(file_argument& file, file_kind kind, std::string text) {
    if (file.named) {
        show_banner();
        fatal_exit("Only one filename -- type MODPEEK for help\n");
    }
    file = {true, kind, std::move(text)};
}

// A DOS-style argument: the name before its first "/" ("-" for standard
// input), then one option letter after each "/".
void read_dos_argument(file_argument& file, std::string_view arg) {
    if (arg.empty() || arg[0] != '/') {
        std::string_view name = arg.substr(0, arg.find('/'));
        name_file(file, name == standard_input_name ? file_kind::standard_input : file_kind::dos_name,
                  std::string(name));
    }
    // Each "/" brings exactly one letter; a "/" at the end brings the
    // string's end, which is no letter.
    for (std::size_t at = arg.find('/'); at != std::string_view::npos; at = arg.find('/', at + 1)) {
        set_option(at + 1 < arg.size() ? arg[at + 1] : '\0');
    }
}

// True when a "/" of the argument is followed by two characters or more
// before the next "/" or its end.
bool has_path_component(std::string_view arg) {
    for (std::size_t at = arg.find('/'); at != std::string_view::npos; at = arg.find('/', at + 1)) {
        std::size_t next = arg.find('/', at + 1);
        std::size_t run = (next == std::string_view::npos ? arg.size() : next) - at - 1;
        if (run >= 2) return true;
    }
    return false;
}

// Whether the DOS reading of an argument with a path component (above) fails,
// its file not found: its name (before the first "/") finds no file, or a
// "/" brings a letter that is no option; or, for an argument that begins
// with "/", it names no file at all and holds a second "/" (a path such as
// "/nonexist/foo.obj", whose letters n and f are options), or its first
// component is an existing folder ("/work/x.obj"). "/wd" still sets w.
bool dos_reading_fails(std::string_view arg, std::string_view dos_name) {
    if (!dos_name.empty()) return true;  // the caller found no file by it
    for (std::size_t at = arg.find('/'); at != std::string_view::npos; at = arg.find('/', at + 1)) {
        char c = at + 1 < arg.size() ? arg[at + 1] : '\0';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != '?' && (c < 'a' || c > 'z' || accepted_options.find(c) == std::string_view::npos)) return true;
    }
    std::size_t second = arg.find('/', 1);
    if (second != std::string_view::npos) return true;
    return look_up(std::string(arg.substr(0, second))) == found::folder;
}

// An argument that holds a "/". It names a file when the file exists as
// typed or by the case rule on its last component (a folder counts, except
// right under the root, so that "/w" stays an option). Else the DOS rules
// apply when they find a file (a folder does not count: in "./x" or "../x"
// the name "." or ".." before the "/" is no file to list). Else, when its
// folder exists (and is not the root alone), it is a path to a missing file,
// reported as typed. Else it is read by the DOS rules: FOO/P is FOO and
// option p.
void read_slash_argument(file_argument& file, std::string_view arg) {
    file_argument as_path{true, file_kind::path, std::string(arg)};
    if (std::string name = first_existing(candidate_names(as_path), !under_root(arg)); !name.empty()) {
        name_file(file, file_kind::path, name);
        return;
    }
    std::string_view dos_name = arg.substr(0, arg.find('/'));
    bool dos_finds_file = !dos_name.empty() && dos_name != standard_input_name &&
                          !first_existing(dos_candidates(dos_name), false).empty();
    if (!dos_finds_file && !under_root(arg) && look_up(std::string(folder_part(arg))) == found::folder) {
        name_file(file, file_kind::path, std::string(arg));
        return;
    }
    // A "/" followed by two characters or more is a folder's or a file's
    // name, no option letter: when the DOS reading fails, the argument is a
    // path that does not exist, reported as typed.
    if (!dos_finds_file && has_path_component(arg) && dos_reading_fails(arg, dos_name)) {
        name_file(file, file_kind::path, std::string(arg));
        return;
    }
    read_dos_argument(file, arg);
}

// --output and --force serve --extract, which takes its modules by its own
// names (so not with --member) and needs the library's file name.
void check_extract_options(const command_line& line) {
    std::string_view problem;
    const bool source = disassembly_options.source;
    if (!extract_given && !source && !extract_folder.empty()) problem = "--output needs --extract or --source";
    if (!extract_given && !source && extract_force) problem = "--force needs --extract or --source";
    if (extract_given && member_given) problem = "--extract and --member cannot be given together";
    if (extract_given && !line.file.named) problem = "--extract needs a library's file name";
    if (problem.empty()) return;
    show_banner();
    fatal_exit(std::string(problem) + " -- type MODPEEK for help.\n");
}

// An option that serves one view: without it, the run ends.
void view_option_needs(const command_line& line, bool given, view_id id, std::string_view problem) {
    if (!given || (line.views && view_chosen(id))) return;
    write_error("modpeek: " + std::string(problem) + " -- type MODPEEK --help for help.\n");
    end_run(255);
}

// In a run of the views: an argument of option letters only ("/d", "/w/d")
// sets them; any other argument is a file name, whole.
void read_view_argument(command_line& line, std::string_view arg) {
    if (arg.size() >= 2 && arg[0] == '/' && !has_path_component(arg)) {
        read_dos_argument(line.file, arg);
        return;
    }
    line.files.emplace_back(arg);
}

}  // namespace

std::string complete_file_name(std::string_view name) {
    std::string completed(name);
    for (char& c : completed) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::size_t start = (completed.size() >= 2 && completed[1] == ':') ? 2 : 0;
    std::size_t dir_end = completed.rfind('\\');
    if (dir_end != std::string::npos && dir_end >= start) start = dir_end + 1;
    if (completed.find('.', start) == std::string::npos) completed += ".OBJ";
    return completed;
}

std::vector<std::string> dos_candidates(std::string_view name) {
    std::vector<std::string> names{complete_file_name(name)};
    if (has_extension(name)) {
        names.emplace_back(name);
    } else {
        names.push_back(std::string(name) + ".obj");
        names.push_back(std::string(name) + ".OBJ");
    }
    return names;
}

std::vector<std::string> candidate_names(const file_argument& file) {
    switch (file.kind) {
        case file_kind::standard_input:
            return {std::string(standard_input_name)};
        case file_kind::dos_name:
            return dos_candidates(file.text);
        case file_kind::path:
            break;
    }
    // A path: as typed, then its last component completed as a DOS name is,
    // in the same folder.
    std::vector<std::string> names{file.text};
    std::size_t slash = file.text.rfind('/');
    std::string_view last = std::string_view(file.text).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last.empty()) return names;
    std::string folder = file.text.substr(0, file.text.size() - last.size());
    for (const std::string& name : dos_candidates(last)) {
        std::string in_folder = folder + name;
        if (in_folder != file.text) names.push_back(in_folder);
    }
    return names;
}

command_line read_command_line(int argc, char** argv) {
    command_line line;
    bool compare_given = false;
    bool debug_given = false;
    set_compare_debug(false);
    // A view anywhere before "--" makes every file argument one of many.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const long_option* option = std::string_view(argv[i]).starts_with("--") ? find_long_option(argv[i]) : nullptr;
        if (option != nullptr && is_view_option(option->id)) line.views = true;
    }
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (options_ended) {
            if (line.views) {
                line.files.emplace_back(arg);
                continue;
            }
            name_file(line.file, arg == standard_input_name ? file_kind::standard_input : file_kind::path,
                      std::string(arg));
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            const long_option* option = find_long_option(arg);
            if (option == nullptr) {
                if (first_existing(dos_candidates(arg), true).empty()) {
                    show_banner();
                    fatal_exit("Unknown option " + std::string(arg) + " -- type MODPEEK --help for help.\n");
                }
                if (line.views) {
                    line.files.emplace_back(arg);
                    continue;
                }
                read_dos_argument(line.file, arg);
                continue;
            }
            switch (option->id) {
                case long_option_id::help:
                    show_long_help();
                case long_option_id::version:
                    write_forced(banner_first_line());
                    end_run(0);
                case long_option_id::keep_going:
                    keep_going = true;
                    break;
                case long_option_id::check:
                    check_mode = true;
                    break;
                case long_option_id::utf8:
                    line.render = rendering::utf8;
                    break;
                case long_option_id::raw:
                    line.render = rendering::raw;
                    break;
                case long_option_id::library:
                    list_libraries = true;
                    break;
                case long_option_id::json:
                    choose_view(view_id::json_lines);
                    break;
                case long_option_id::member:
                    member_names.push_back(option_value(*option, arg, i, argc, argv));
                    member_given = true;
                    break;
                case long_option_id::why:
                    undefined_why = true;
                    break;
                case long_option_id::linked:
                    linked_only = true;
                    break;
                case long_option_id::defined_only:
                    symbols_shown = symbol_choice::defined;
                    break;
                case long_option_id::undefined_only:
                    symbols_shown = symbol_choice::undefined;
                    break;
                case long_option_id::extract:
                    extract_names.push_back(option_value(*option, arg, i, argc, argv));
                    extract_given = true;
                    break;
                case long_option_id::output:
                    extract_folder = option_value(*option, arg, i, argc, argv);
                    break;
                case long_option_id::force:
                    extract_force = true;
                    break;
                case long_option_id::segments:
                    choose_view(view_id::segment_lines);
                    break;
                case long_option_id::symbols:
                    choose_view(view_id::symbol_lines);
                    break;
                case long_option_id::undefined:
                    choose_view(view_id::undefined_externals);
                    break;
                case long_option_id::disassemble:
                    disassembly_options.code = true;
                    choose_view(view_id::disassembly);
                    break;
                case long_option_id::disassemble_all:
                    disassembly_options.all = true;
                    choose_view(view_id::disassembly);
                    break;
                case long_option_id::lines:
                    disassembly_options.lines = true;
                    break;
                case long_option_id::source:
                    disassembly_options.source = true;
                    break;
                case long_option_id::compare:
                    choose_view(view_id::comparison);
                    compare_given = true;
                    break;
                case long_option_id::debug:
                    set_compare_debug(true);
                    debug_given = true;
                    break;
                case long_option_id::demangle:
                    demangle_names = true;
                    break;
                case long_option_id::code:
                    disassembly_options.code_segments.push_back(option_value(*option, arg, i, argc, argv));
                    break;
            }
            continue;
        }
        if (arg == "-h" && first_existing(dos_candidates(arg), true).empty()) show_long_help();
        // -C, as nm and objdump spell --demangle, among the views' files
        // unless a file of that name is there.
        if (arg == "-C" && line.views && first_existing(dos_candidates(arg), true).empty()) {
            demangle_names = true;
            continue;
        }
        if (line.views) {
            read_view_argument(line, arg);
        } else if (arg.find('/') != std::string_view::npos) {
            read_slash_argument(line.file, arg);
        } else {
            read_dos_argument(line.file, arg);
        }
    }
    // In a run of the views, --member chooses modules of every file given.
    if (member_given && line.views) {
        view_member_names = member_names;
        member_names.clear();
        member_given = false;
    }
    view_option_needs(line, undefined_why, view_id::undefined_externals, "--why needs --undefined");
    view_option_needs(line, symbols_shown != symbol_choice::all, view_id::symbol_lines,
                      "--defined-only and --undefined-only need --symbols");
    if (linked_only && !line.views) {
        write_error("modpeek: --linked needs a view -- type MODPEEK --help for help.\n");
        end_run(255);
    }
    // --member chooses among the modules of a library, which only --library lists.
    if (member_given && !list_libraries && !compare_given) {
        show_banner();
        fatal_exit("--member needs --library -- type MODPEEK for help.\n");
    }
    if (debug_given && !compare_given) {
        write_error("modpeek: --debug needs --compare -- type MODPEEK --help for help.\n");
        end_run(255);
    }
    if (demangle_names && !line.views) {
        write_error("modpeek: --demangle needs a view (--symbols, --undefined, --disassemble or --json) -- type MODPEEK --help for help.\n");
        end_run(255);
    }
    if (disassembly_options.lines && !disassembly_options.wanted()) {
        write_error("modpeek: --lines needs --disassemble -- type MODPEEK --help for help.\n");
        end_run(255);
    }
    if (!disassembly_options.code_segments.empty() && !disassembly_options.wanted()) {
        write_error("modpeek: --code needs --disassemble -- type MODPEEK --help for help.\n");
        end_run(255);
    }
    if (disassembly_options.source && !disassembly_options.wanted()) {
        write_error("modpeek: --source needs --disassemble -- type MODPEEK --help for help.\n");
        end_run(255);
    }
    if (disassembly_options.source && view_chosen(view_id::json_lines)) {
        write_error("modpeek: --source and --json cannot be given together -- type MODPEEK --help for help.\n");
        end_run(255);
    }
    // The source is written by its own view, in place of the disassembly's.
    if (disassembly_options.source) replace_chosen_view(view_id::disassembly, nasm_source_view());
    if (disassembly_options.wanted() && !disassembler_available()) {
        write_error("modpeek: --disassemble: " + std::string(disassembler_failure()) + ".\n");
        end_run(255);
    }
    check_extract_options(line);
    return line;
}

}  // namespace modpeek
