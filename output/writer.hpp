// The one output path of the program: every line reaches standard output
// through write_text, where quiet mode and the one-shot force flag are applied,
// and every error ends the run through fatal_exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "output/line_buffer.hpp"

namespace modpeek {

// Quiet (selective) mode: only forced lines reach standard output. Set by the
// option parser (every option letter but d sets it), read by the writer and by
// the handlers whose warnings exist in quiet mode only.
inline bool quiet_mode = false;

// One-shot force flag: set by write_forced, show_banner, the walker after a
// warning and by handlers that want their next line shown in quiet mode.
// Cleared by every call of write_text, whether or not it wrote anything.
inline bool force_flag = false;

// The program's exit before the listing's end: thrown by fatal_exit, by
// end_run (the help paths) and when nobody reads standard output any more, to
// unwind to the entry of the run, which then ends with `status`; or, when
// `reader_gone`, with the status the run had earned so far. Nothing is written
// after it.
struct run_stopped {
    int status;
    bool reader_gone = false;
};

// Where standard output goes.
enum class output_target : std::uint8_t {
    descriptor,  // file descriptor 1 (the program)
    capture,     // appended to `captured_output` (unit tests)
    discard,     // thrown away (the fuzz target)
};
inline output_target stdout_target = output_target::descriptor;
// The descriptors of standard output and standard error under
// output_target::descriptor: 1 and 2, or others chosen by the fuzz target of
// the command line. Read by the writer.
inline int output_descriptor = 1;
inline int error_descriptor = 2;
inline std::string captured_output;  // standard output under output_target::capture
inline std::string captured_errors;  // standard error under output_target::capture

// Standard output's buffer: the listing is collected here and written with
// one system call when the 64 KiB are full, before anything goes to standard
// error, and at the end of every run. Only the writer's operations below
// touch it; they are inline because every line of the listing passes them.
inline constexpr std::size_t output_capacity = std::size_t{64} * 1024;
inline char pending_output[output_capacity];
inline std::size_t pending_size = 0;

// Writes the buffer out to make room (ends the run quietly when nobody reads
// standard output any more, and with a message and status 255 when a write
// fails), and writes out directly a text larger than the whole buffer. The slow paths of write_text and begin_output_in_place.
void write_text_past_buffer(std::string_view s);
void make_output_room();

// True when the next write reaches standard output: quiet mode is off or the
// force flag is set.
inline bool next_write_shown() { return force_flag || !quiet_mode; }

// Writes s to standard output unless quiet mode is on and the force flag is
// clear; clears the force flag in every case.
inline void write_text(std::string_view s) {
    if (next_write_shown()) {
        if (s.size() <= output_capacity - pending_size) {
            if (!s.empty()) std::memcpy(pending_output + pending_size, s.data(), s.size());
            pending_size += s.size();
        } else {
            write_text_past_buffer(s);
        }
    }
    force_flag = false;
}

// A line built in place in standard output's buffer, which saves copying the
// dump and line-number lines that make up most of a large listing:
// begin_output_in_place returns room for up to `most` bytes when write_text
// would show the line, else nullptr (then the line goes through write_text as
// usual); end_output_in_place(used) takes the `used` bytes written there and
// clears the force flag, as write_text does.
inline char* begin_output_in_place(std::size_t most) {
    if (!next_write_shown()) return nullptr;
    if (most > output_capacity) return nullptr;
    if (most > output_capacity - pending_size) make_output_room();
    return pending_output + pending_size;
}

inline void end_output_in_place(std::size_t used) {
    pending_size += used;
    force_flag = false;
}


// Appends "\n" to the buffer (it stays there) and writes it with write_text.
inline void write_line(line_buffer& line) {
    line.push_back('\n');
    write_text(line);
}

// Sets the force flag and writes s: shown whatever quiet mode is.
void write_forced(std::string_view s);

// Writes text to standard error. Standard output is written out first, so
// that the two streams keep their order when they share one pipe.
void write_error(std::string_view s);

// Writes a bell, msg and a bell to standard error and ends the run with
// status 255.
[[noreturn]] void fatal_exit(std::string_view msg);

// Ends the run with the given status after writing standard output out.
[[noreturn]] void end_run(int status);

// Writes out whatever standard output holds in its buffer, at the end of a run
// (also one that a fatal error ended). Returns false when standard output could
// not be written: the message is then on standard error and the run is to end
// with status 255. A closed pipe is not a failure: the run ends quietly.
bool flush_output();

// Start state of the writer for a new run.
void reset_writer();

}  // namespace modpeek
