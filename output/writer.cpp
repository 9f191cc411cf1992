#include "output/writer.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

namespace modpeek {

namespace {

// Set when standard output turned out to be a closed pipe: the rest of the
// listing is dropped and the run ends quietly.
bool output_closed = false;

// Writes all of s to a descriptor, retrying interrupted and short writes.
// Returns false when the descriptor refuses the bytes (a closed pipe, for one).
bool write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Hands the collected standard output to its target. Returns false when the
// reader of standard output has gone away.
bool deliver(std::string_view s) {
    if (s.empty()) return !output_closed;
    bool ok = true;
    switch (stdout_target) {
        case output_target::descriptor:
            ok = !output_closed && write_all(1, s);
            break;
        case output_target::capture:
            captured_output += s;
            break;
        case output_target::discard:
            break;
    }
    if (!ok) output_closed = true;
    return ok;
}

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

void flush_output() { deliver_output(); }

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
    deliver_output();
    if (stdout_target == output_target::descriptor) {
        write_all(2, s);
    } else {
        captured_errors.append(s);
    }
}

void fatal_exit(std::string_view msg) {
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

void reset_writer() {
    quiet_mode = false;
    force_flag = false;
    pending_size = 0;
    line_in_output = nullptr;
    output_closed = false;
    captured_output.clear();
    captured_errors.clear();
}

}  // namespace modpeek
