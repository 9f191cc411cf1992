#include "output/writer.hpp"

#include <cerrno>
#include <cstring>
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

bool deliver_output() {
    std::string_view held(pending_output, pending_size);
    pending_size = 0;
    return deliver(held);
}

// Nobody reads the listing any more (`modpeek big.obj | head`): stop
// without a message.
[[noreturn]] void stop_quietly() {
    force_flag = false;
    throw run_stopped{0, true};
}

}  // namespace

void flush_output() { deliver_output(); }

void write_text_past_buffer(std::string_view s) {
    if (!deliver_output()) stop_quietly();
    if (s.size() > output_capacity) {
        // A text larger than the whole buffer goes out directly.
        if (!deliver(s)) stop_quietly();
        return;
    }
    std::memcpy(pending_output, s.data(), s.size());
    pending_size = s.size();
}

void make_output_room() {
    if (!deliver_output()) stop_quietly();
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
    throw run_stopped{255};
}

void end_run(int status) {
    deliver_output();
    throw run_stopped{status};
}

void reset_writer() {
    quiet_mode = false;
    force_flag = false;
    pending_size = 0;
    output_closed = false;
    captured_output.clear();
    captured_errors.clear();
}

}  // namespace modpeek
