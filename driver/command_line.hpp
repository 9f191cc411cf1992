// The command line: one file name and "/" options in any order, the long
// options, and the rules that turn the file argument into the names to open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modpeek {

// The argument that stands for standard input, and the name that the title,
// the messages and the file-name column of option z show for it.
inline constexpr std::string_view standard_input_name = "-";

// How the file argument is turned into names to open.
enum class file_kind : std::uint8_t {
    dos_name,        // cut at its first "/", upper-cased, ".OBJ" added; then as typed
    path,            // taken whole: as typed, then the same rule on its last component
    standard_input,  // "-": the bytes of standard input
};

struct file_argument {
    bool named = false;
    file_kind kind = file_kind::dos_name;
    std::string text;  // the name as it stands on the command line (cut, for a DOS name)
};

// How bytes taken from the object file are rendered: as the terminal (if
// standard output is one) needs them, for a UTF-8 reader whatever standard
// output is (--utf8), or every byte as it stands (--raw).
enum class rendering : std::uint8_t { automatic, utf8, raw };

struct command_line {
    file_argument file;
    rendering render = rendering::automatic;
    // With a view (--segments, --symbols, --undefined): every file name
    // given, in order, each taken whole as typed ("-" for standard input).
    bool views = false;
    std::vector<std::string> files;
};

// Walks the arguments after the program's name and sets the option flags.
// Each argument is handled when it is reached: an error, --help and --version
// end the run there.
command_line read_command_line(int argc, char** argv);

// The names to try for a file argument, in order; the first is the one that
// the message names when none opens.
std::vector<std::string> candidate_names(const file_argument& file);

// Names of a DOS-style file argument: the completed name (upper case, ".OBJ"
// added when it has no extension), then, since names on this host have case,
// the name as typed (with an extension) or with ".obj" and ".OBJ" added.
std::vector<std::string> dos_candidates(std::string_view name);

// The completed form of a DOS-style name: upper case, ".OBJ" when the name
// has no extension (no "." after its drive and directory).
std::string complete_file_name(std::string_view name);

}  // namespace modpeek
