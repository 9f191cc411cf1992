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
// after it. `output_failed`: standard output could not be written (the write
// error has been reported); nothing may go on past it, not even --keep-going.
struct run_stopped {
    int status;
    bool reader_gone = false;
    bool output_failed = false;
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
// Bytes of standard output thrown away under output_target::discard (the fuzz
// target holds a run's output to its bound with it).
inline std::uint64_t discarded_bytes = 0;

// Standard output's buffer: the listing is collected here and written in
// whole 64 KiB blocks (the kernel takes those fastest, above all into a
// regular file); what passes a block's end is carried to the front and waits
// for the next block. The buffer is written out as it stands before anything
// goes to standard error, and at the end of every run. Between writes it
// holds less than one block, so that the block of room past it takes any
// line built in place. Only the writer's operations below touch it; they are
// inline because every line of the listing passes them.
inline constexpr std::size_t output_block = std::size_t{64} * 1024;
inline constexpr std::size_t output_capacity = 2 * output_block;
inline char pending_output[output_capacity];
inline std::size_t pending_size = 0;

// The line that is being built in standard output's buffer, right after the
// pending output, or nullptr: set by place_line_in_output, cleared by
// release_line_from_output and when the run stops.
inline line_buffer* line_in_output = nullptr;

// The slow paths of the inline operations: write_full_block writes the first
// block and carries the rest to the front (ends the run quietly when nobody
// reads standard output any more, and with a message and status 255 when a
// write fails); write_text_slow writes a text larger than a block, or one that
// comes while a line is built in place.
void write_full_block();
void write_text_slow(std::string_view s);

// True when the next write reaches standard output: quiet mode is off or the
// force flag is set.
inline bool next_write_shown() { return force_flag || !quiet_mode; }

// True when `line` is the line built in place and still stands right after
// the pending output (a line that outgrew the buffer's room has moved away).
inline bool line_stands_in_output(const line_buffer& line) {
    return &line == line_in_output && line.data() == pending_output + pending_size;
}

// Writes s to standard output unless quiet mode is on and the force flag is
// clear; clears the force flag in every case.
inline void write_text(std::string_view s) {
    if (next_write_shown()) {
        if (line_in_output == nullptr && s.size() <= output_block) {
            if (!s.empty()) std::memcpy(pending_output + pending_size, s.data(), s.size());
            pending_size += s.size();
            if (pending_size >= output_block) write_full_block();
        } else {
            write_text_slow(s);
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
    if (!next_write_shown() || most > output_block || line_in_output != nullptr) return nullptr;
    return pending_output + pending_size;
}

inline void end_output_in_place(std::size_t used) {
    pending_size += used;
    if (pending_size >= output_block) write_full_block();
    force_flag = false;
}

// A line buffer built in place: place_line_in_output moves `line` (its text
// so far) right after the pending output when what is written is shown (quiet
// mode is off), so that its appends land where it goes out, and writing it
// only takes its bytes. After each write_line it stands again after the
// output, holding its first `indent` characters, which is what every caller
// keeps of a written line. Text written by others meanwhile goes out before
// it, as with any line. release_line_from_output returns the line to its own
// storage, empty. The fix-up lines, the bulk of a large listing after the
// dump, are built this way.
void place_line_in_output(line_buffer& line);
void release_line_from_output(line_buffer& line);

// The number of characters that a line built in place keeps when it is
// written: at least the indent, which every caller keeps.
inline constexpr std::size_t kept_after_write = 16;

// Writes the line built in place (the fast path of write_line): when it still
// stands after the pending output, its bytes are taken where they are, and
// its first characters are copied after them to start the next line.
inline void write_line_in_output(line_buffer& line) {
    if (!line_stands_in_output(line)) {
        write_text_slow(line);
        force_flag = false;
        return;
    }
    std::size_t size = line.size();
    char kept[kept_after_write];
    std::memcpy(kept, line.data(), kept_after_write);
    pending_size += size;
    if (pending_size >= output_block) write_full_block();
    char* next = pending_output + pending_size;
    std::memcpy(next, kept, kept_after_write);
    line.place(next, output_capacity - pending_size, 0);
    line.set_size(size < kept_after_write ? size : kept_after_write);
    force_flag = false;
}

// Appends "\n" to the buffer (it stays there, but for a line built in place)
// and writes it with write_text.
inline void write_line(line_buffer& line) {
    line.push_back('\n');
    if (line_in_output == &line) {
        write_line_in_output(line);
    } else {
        write_text(line);
    }
}

// Sets the force flag and writes s: shown whatever quiet mode is.
void write_forced(std::string_view s);

// Writes text to standard error. Standard output is written out first, so
// that the two streams keep their order when they share one pipe.
void write_error(std::string_view s);

// Writes "modpeek: FILE: WHAT" and a new line to standard error, the name
// of the file (as given, and as untrusted as its contents) escaped as
// append_escaped_file_name escapes it.
void write_file_error(std::string_view file, std::string_view what);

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

// True once standard output could not be written (its message is on standard
// error): a stop that this caused ends the run, even where a fatal error of
// the file's contents would not.
bool standard_output_failed();

// The views (views/): the listing of each file is walked with its output
// thrown away, and its messages held back, while the views write lines of
// their own. begin_view_output makes the listing's target a discarding one
// and holds standard error's messages back; write_view_text writes the
// views' text to the target that the listing had (in whole blocks, as the
// listing's); write_view_error writes a view's message to standard error
// after the views' text so far; end_view_output writes out what is pending
// and gives the listing its target back, returning false when standard
// output could not be written (as flush_output). A failed write and a reader
// gone stop the run as they stop the listing.
void begin_view_output();
void write_view_text(std::string_view s);
void write_view_error(std::string_view s);
bool end_view_output();

// A view's line built in place in the views' buffer, which saves copying a
// large view's output (--json's): view_line_room returns where the line may
// be built and sets `room` to the bytes there; write_view_line_in_place
// takes the line, which is then written as write_view_text writes it (it is
// copied only when it outgrew the room, or a write of the pending text went
// between). Nothing else may write views' text while a line is built there.
char* view_line_room(std::size_t& room);
void write_view_line_in_place(std::string_view line);

// While the views walk a file: the messages of the listing (write_error,
// fatal_exit) are held back, not written. Set by begin_view_output.
inline bool errors_held = false;

// The message of the last fatal error (without its bells), kept by
// fatal_exit for the views, which report it in their own form.
inline std::string fatal_message;

// Start state of the writer for a new run.
void reset_writer();

}  // namespace modpeek
