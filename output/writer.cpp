#include "output/writer.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "output/format.hpp"

namespace modpeek {

namespace {

// What became of standard output: still written; its reader has gone away (a
// closed pipe), so that the rest of the listing is dropped quietly; or a write
// failed and the run was ended with a message. Set by deliver, read by every
// write of standard output.
enum class output_state : std::uint8_t { open, reader_gone, failed };
output_state stdout_state = output_state::open;

// Writes all of s to a descriptor, retrying interrupted and short writes, and
// waiting for room when the descriptor is non-blocking, so that no byte is
// dropped. Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n >= 0) {
            s.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
            return errno;
        }
        return error;
    }
    return 0;
}

// Standard output could not be written: says so on standard error in the
// manner of a fatal message (a bell, the text, a bell) and ends the run with
// status 255. A listing cut short is never reported as a success.
[[noreturn]] void report_write_error(int error) {
    stdout_state = output_state::failed;
    pending_size = 0;
    force_flag = false;
    line_in_output = nullptr;
    std::string message = "\aUnable to write standard output -- ";
    message += std::strerror(error);
    message += ".\n\a";
    write_all(error_descriptor, message);
    throw run_stopped{255, false, true};
}

// Hands s to standard output's target (`target`: the listing's, or the one
// the views write to). A closed pipe marks the reader gone and returns false;
// any other failed write ends the run with its message.
bool deliver_to(output_target target, std::string_view s) {
    if (stdout_state != output_state::open) return false;
    if (s.empty()) return true;
    switch (target) {
        case output_target::descriptor:
            if (int error = write_all(output_descriptor, s); error != 0) {
                if (error != EPIPE) report_write_error(error);
                stdout_state = output_state::reader_gone;
                return false;
            }
            break;
        case output_target::capture:
            captured_output += s;
            break;
        case output_target::discard:
            discarded_bytes += s.size();
            break;
    }
    return true;
}

bool deliver(std::string_view s) { return deliver_to(stdout_target, s); }

// The views' output: the target the listing had before begin_view_output,
// and the views' text not yet written.
output_target view_target = output_target::descriptor;
// The views' text not yet written, less than a block between writes, with
// room after it for a line built in place (view_line_room).
char view_pending[output_capacity];
std::size_t view_pending_size = 0;
std::string_view view_text() { return {view_pending, view_pending_size}; }

// Bytes of the line built in place that stand after the pending output.
std::size_t standing_line_size() {
    return line_in_output != nullptr && line_stands_in_output(*line_in_output) ? line_in_output->size() : 0;
}

// Writes out the pending output as it stands; a line built in place moves to
// the front with it.
bool deliver_output() {
    std::size_t standing = standing_line_size();
    std::string_view held(pending_output, pending_size);
    bool ok = deliver(held);
    if (standing != 0) line_in_output->place(pending_output, output_capacity, standing);
    pending_size = 0;
    return ok;
}

// Nobody reads the listing any more (`modpeek big.obj | head`): stop
// without a message.
[[noreturn]] void stop_quietly() {
    force_flag = false;
    line_in_output = nullptr;
    throw run_stopped{0, true};
}

// The line built in place, whose `standing` bytes were just moved to stand
// after the pending output again, takes them there.
void move_standing_line(std::size_t standing) {
    line_in_output->place(pending_output + pending_size, output_capacity - pending_size, 0);
    line_in_output->set_size(standing);
}

// Appends s to the pending output, writing whole blocks as they fill. No line
// built in place stands after the pending output.
void append_pending(std::string_view s) {
    while (!s.empty()) {
        std::size_t take = std::min(s.size(), output_capacity - pending_size);
        std::memcpy(pending_output + pending_size, s.data(), take);
        pending_size += take;
        s.remove_prefix(take);
        while (pending_size >= output_block) write_full_block();
    }
}

}  // namespace

bool standard_output_failed() { return stdout_state == output_state::failed; }

bool flush_output() {
    if (stdout_state == output_state::failed) return false;
    try {
        deliver_output();
    } catch (const run_stopped&) {
        return false;
    }
    return true;
}

void write_full_block() {
    // What passed the block's end, with a line built in place after it, is
    // less than a block: it moves to the front without overlapping itself.
    std::size_t standing = standing_line_size();
    if (!deliver(std::string_view(pending_output, output_block))) stop_quietly();
    std::size_t carried = pending_size + standing - output_block;
    std::memcpy(pending_output, pending_output + output_block, carried);
    pending_size -= output_block;
    if (standing != 0) move_standing_line(standing);
}

void write_text_slow(std::string_view s) {
    line_buffer* line = line_in_output;
    if (line == nullptr || !line_stands_in_output(*line)) {
        append_pending(s);
        return;
    }
    if (s.data() == line->data()) {
        // The line built in place itself, written as text: its bytes are
        // taken, and it starts again after them, empty.
        pending_size += s.size();
        if (pending_size >= output_block) write_full_block();
        line->place(pending_output + pending_size, output_capacity - pending_size, 0);
        return;
    }
    // Other text goes out before the line being built: the line moves up.
    std::size_t standing = line->size();
    if (s.size() + standing <= output_capacity - pending_size) {
        char* at = pending_output + pending_size;
        std::memmove(at + s.size(), at, standing);
        std::memcpy(at, s.data(), s.size());
        pending_size += s.size();
        move_standing_line(standing);
        if (pending_size >= output_block) write_full_block();
        return;
    }
    std::string held(line->view());
    line->place_in_own_storage();
    line_in_output = nullptr;
    append_pending(s);
    line->append(held);
    place_line_in_output(*line);
}

void place_line_in_output(line_buffer& line) {
    if (quiet_mode) return;
    line_in_output = &line;
    line.place(pending_output + pending_size, output_capacity - pending_size, line.size());
}

void release_line_from_output(line_buffer& line) {
    if (line_in_output != &line) return;
    line_in_output = nullptr;
    line.place_in_own_storage();
}

void write_forced(std::string_view s) {
    force_flag = true;
    write_text(s);
}

void write_error(std::string_view s) {
    if (errors_held) return;
    // A closed pipe on standard output does not keep the message from
    // standard error; a failed write ends the run here with its own message.
    deliver_output();
    if (stdout_target == output_target::descriptor) {
        write_all(error_descriptor, s);
    } else {
        captured_errors.append(s);
    }
}

void write_file_error(std::string_view file, std::string_view what) {
    line_buffer line("modpeek: ");
    append_escaped_file_name(line, file);
    line += ": ";
    line += what;
    line += '\n';
    write_error(std::string(line.view()));
}

void fatal_exit(std::string_view msg) {
    fatal_message.assign(msg);
    write_error("\a");
    write_error(msg);
    write_error("\a");
    line_in_output = nullptr;
    throw run_stopped{255};
}

void end_run(int status) {
    deliver_output();
    line_in_output = nullptr;
    throw run_stopped{status};
}

void begin_view_output() {
    view_target = stdout_target;
    stdout_target = output_target::discard;
    errors_held = true;
    view_pending_size = 0;
}

// Writes out the views' text once it holds a whole block.
void deliver_view_blocks() {
    if (view_pending_size < output_block) return;
    const bool delivered = deliver_to(view_target, view_text());
    view_pending_size = 0;
    if (!delivered) stop_quietly();
}

void write_view_text(std::string_view s) {
    if (s.size() > output_capacity - view_pending_size) {
        // Larger than the room left: what is pending, then the text itself.
        const bool delivered = deliver_to(view_target, view_text()) && deliver_to(view_target, s);
        view_pending_size = 0;
        if (!delivered) stop_quietly();
        return;
    }
    // memmove: the text may be a line that was built in place and has been
    // left behind by a write of what was pending.
    if (!s.empty()) std::memmove(view_pending + view_pending_size, s.data(), s.size());
    view_pending_size += s.size();
    deliver_view_blocks();
}

char* view_line_room(std::size_t& room) {
    room = output_capacity - view_pending_size;
    return view_pending + view_pending_size;
}

void write_view_line_in_place(std::string_view line) {
    if (line.data() != view_pending + view_pending_size || line.size() > output_capacity - view_pending_size) {
        write_view_text(line);
        return;
    }
    view_pending_size += line.size();
    deliver_view_blocks();
}

void write_view_error(std::string_view s) {
    // The views' text first, so that the two streams keep their order in one
    // pipe; a reader gone from standard output does not keep the message
    // from standard error.
    if (view_pending_size != 0) {
        deliver_to(view_target, view_text());
        view_pending_size = 0;
    }
    if (view_target == output_target::descriptor) {
        write_all(error_descriptor, s);
    } else {
        captured_errors.append(s);
    }
}

bool end_view_output() {
    errors_held = false;
    pending_size = 0;
    line_in_output = nullptr;
    stdout_target = view_target;
    if (stdout_state == output_state::failed) return false;
    try {
        deliver_to(view_target, view_text());
    } catch (const run_stopped&) {
        view_pending_size = 0;
        return false;
    }
    view_pending_size = 0;
    return true;
}

void reset_writer() {
    errors_held = false;
    fatal_message.clear();
    // A run stopped inside the views leaves their target and the count of
    // what was thrown away as they were: each run starts from none.
    view_target = output_target::descriptor;
    discarded_bytes = 0;
    view_pending_size = 0;
    quiet_mode = false;
    force_flag = false;
    pending_size = 0;
    line_in_output = nullptr;
    stdout_state = output_state::open;
    captured_output.clear();
    captured_errors.clear();
}

}  // namespace modpeek
