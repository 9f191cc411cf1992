// The writer on real descriptors: a write that fails ends the run with a
// message and status 255, whether it fails while the listing is written or
// at its final flush; a closed pipe ends it quietly; and a non-blocking pipe
// that is read slowly still gets every byte in order.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/outcome.hpp"
#include "driver/run.hpp"
#include "output/writer.hpp"

using namespace modpeek;

namespace {

// Standard output on `out`, standard error on a pipe read back by errors().
struct descriptor_run {
    int err_pipe[2] = {-1, -1};
    explicit descriptor_run(int out) {
        std::signal(SIGPIPE, SIG_IGN);
        reset_run_state();
        stdout_target = output_target::descriptor;
        output_descriptor = out;
        EXPECT_EQ(pipe(err_pipe), 0);
        error_descriptor = err_pipe[1];
    }
    ~descriptor_run() {
        output_descriptor = 1;
        error_descriptor = 2;
        if (err_pipe[1] >= 0) close(err_pipe[1]);
        close(err_pipe[0]);
    }
    std::string errors() {
        close(err_pipe[1]);
        err_pipe[1] = -1;
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        return text;
    }
};

// `size` bytes of numbered lines (the same text for the same size).
std::string listing_text(std::size_t size) {
    std::string text;
    for (unsigned k = 0; text.size() < size; ++k) text += "line " + std::to_string(k) + " of the listing\n";
    text.resize(size);
    return text;
}

// Writes text as a listing would, in lines of 100 bytes, then ends as a run
// ends (with a fatal message first when `then_fatal`), and returns the exit
// status: the one earned so far (exit_status) when the run reaches its end or
// its reader has gone.
int write_listing(const std::string& text, bool then_fatal = false) {
    try {
        for (std::size_t at = 0; at < text.size(); at += 100) write_text(std::string_view(text).substr(at, 100));
        if (then_fatal) fatal_exit("*** Record count non-zero.\n");
    } catch (const run_stopped& stop) {
        return flush_output() ? (stop.reader_gone ? exit_status : stop.status) : 255;
    }
    return flush_output() ? exit_status : 255;
}

int open_or_fail(const char* path) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    return fd;
}

}  // namespace

TEST(WriteErrors, AFailedWriteIsReportedWithItsReasonAndStatus255) {
    struct case_t {
        const char* what;
        std::size_t size;  // below the 64 KiB buffer: fails at the final flush
        const char* reason;
    };
    const case_t cases[] = {
        {"full device, at the final flush", 100, "No space left on device"},
        {"full device, while the listing is written", 300000, "No space left on device"},
        {"closed descriptor, at the final flush", 100, "Bad file descriptor"},
        {"closed descriptor, while the listing is written", 300000, "Bad file descriptor"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        bool full = std::string_view(c.what).substr(0, 4) == "full";
        int out = full ? open_or_fail("/dev/full") : -1;
        {
            descriptor_run run(out);
            EXPECT_EQ(write_listing(listing_text(c.size)), 255);
            EXPECT_EQ(run.errors(), std::string("\aUnable to write standard output -- ") + c.reason + ".\n\a");
        }
        if (out >= 0) close(out);
    }
}

TEST(WriteErrors, AFatalMessageWhoseFlushFailsGivesWayToTheWriteError) {
    int out = open_or_fail("/dev/full");
    descriptor_run run(out);
    EXPECT_EQ(write_listing(listing_text(100), true), 255);
    EXPECT_EQ(run.errors(), "\aUnable to write standard output -- No space left on device.\n\a");
    close(out);
}

TEST(WriteErrors, AClosedPipeEndsTheRunQuietlyWithTheStatusEarned) {
    for (std::size_t size : {std::size_t{100}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        close(p[0]);
        descriptor_run run(p[1]);
        exit_status = 1;
        EXPECT_EQ(write_listing(listing_text(size)), 1);
        EXPECT_EQ(run.errors(), "");
        close(p[1]);
    }
}

TEST(WriteErrors, AClosedPipeDoesNotKeepAFatalMessageFromStandardError) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    descriptor_run run(p[1]);
    EXPECT_EQ(write_listing(listing_text(100), true), 255);
    EXPECT_EQ(run.errors(), "\a*** Record count non-zero.\n\a");
    close(p[1]);
}

TEST(NonBlockingOutput, ASlowReaderGetsEveryByteInOrder) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    fcntl(p[1], F_SETPIPE_SZ, 4096);  // a small pipe fills at once
    const std::string text = listing_text(400000);
    std::string received;
    std::thread reader([&] {
        char buf[1024];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) {
            received.append(buf, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int status;
    {
        descriptor_run run(p[1]);
        status = write_listing(text);
        EXPECT_EQ(run.errors(), "");
    }
    close(p[1]);
    reader.join();
    close(p[0]);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(received == text) << "received " << received.size() << " of " << text.size() << " bytes";
}
