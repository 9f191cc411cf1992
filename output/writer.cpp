#include "output/writer.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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
    std::string message = "\aUnable to write standard output -- ";
    message += std::strerror(error);
    message += ".\n\a";
    write_all(error_descriptor, message);
    throw run_stopped{255};
}

// Hands s to standard output's target. A closed pipe marks the reader gone and
// returns false; any other failed write ends the run with its message.
bool deliver(std::string_view s) {
    if (stdout_state != output_state::open) return false;
    if (s.empty()) return true;
    switch (stdout_target) {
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
            break;
    }
    return true;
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

bool flush_output() {
    if (stdout_state == output_state::failed) return false;
    try {
        deliver_output();
    } catch (const run_stopped&) {
        return false;
    }
    return true;
}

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
    // A closed pipe on standard output does not keep the message from
    // standard error; a failed write ends the run here with its own message.
    deliver_output();
    if (stdout_target == output_target::descriptor) {
        write_all(error_descriptor, s);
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
    stdout_state = output_state::open;
    captured_output.clear();
    captured_errors.clear();
}

}  // namespace modpeek
