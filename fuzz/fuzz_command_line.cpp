// libFuzzer entry for the whole program as a user runs it: the command line,
// the file names, the loader and the writer on real descriptors.
//
// Input: one byte that chooses standard output (bits 0-1: /dev/null,
// /dev/full, a pipe whose reader has gone, a closed descriptor), then up to
// eight arguments, each ended by a NUL byte, up to an empty one; the rest is
// the file FUZZ.OBJ, which is also standard input. The arguments name files of
// a scratch folder that holds FUZZ.OBJ and a fixed set of others.
//
// Besides ending with one of the program's exit statuses, a run whose output
// cannot be written must say so and end with 255 whenever the same run to a
// file writes anything: no output is lost behind a success. Every run is made
// twice in a row and must end alike both times, and leave the process's
// descriptors as it found them: no state is carried from one run of the
// program to the next. The listing to a file stays within its bound.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "in_process.hpp"

namespace fs = std::filesystem;

namespace {

fs::path scratch;  // the scratch folder, the current folder during every run
int null_out = -1, full_out = -1, gone_out = -1;
int reference_out = -1, errors_out = -1;  // memory files: a run's two streams

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An argument that could reach beyond the scratch folder: a folder above it,
// a device that never ends, or an existing absolute path.
bool leaves_scratch(const std::string& arg) {
    if (arg == "/dev/stdin" || arg == "/dev/null") return false;
    if (arg.find("..") != std::string::npos) return true;
    if (arg.empty() || arg[0] != '/') return false;
    struct stat st;
    if (::stat(arg.c_str(), &st) == 0) return true;
    std::string folder = arg.substr(0, arg.rfind('/'));
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0;
}

std::string read_back(int fd) {
    std::string text;
    off_t size = ::lseek(fd, 0, SEEK_END);
    text.resize(static_cast<std::size_t>(size < 0 ? 0 : size));
    if (!text.empty() && ::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
    return text;
}

void empty_file(int fd) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

// The input's file, FUZZ.OBJ (also standard input).
std::string fuzz_file;

// Lays out the scratch folder afresh: a run of --extract (with --force, too)
// writes files into it, which the next run must not find.
void lay_out_scratch() {
    for (const auto& entry : fs::directory_iterator(scratch)) fs::remove_all(entry.path());
    const std::string_view module("\x80\x04\x00\x02hi\x00\x8A\x02\x00\x00\x00", 12);
    fs::create_directories(scratch / "dbase" / "inner");
    write_file(scratch / "dbase" / "MAIN.OBJ", module);
    write_file(scratch / "lower.obj", module);
    write_file(scratch / "EMPTY.OBJ", "");
    write_file(scratch / "COFF.O", std::string_view("\x4C\x01\x00\x00", 4));
    write_file(scratch / "-h.obj", module);
    // A library of that module, for the views, which read many files and
    // libraries in one run: the header page, the module, the end record.
    std::string library("\xF0\x0D\x00\x00\x00\x00\x00\x00\x00\x00", 10);
    library.resize(16, '\0');
    library += module;
    library.resize(32, '\0');
    library += std::string_view("\xF1\x00\x00", 3);
    write_file(scratch / "SMALL.LIB", library);
    write_file(scratch / "FUZZ.OBJ", fuzz_file);
}

// The descriptors the process holds: a run that ends must leave as many as
// it found.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

struct run_result {
    int status;
    std::string err;
};

// Runs the program on the arguments with standard output on `out`.
run_result run(std::vector<std::string>& args, int out) {
    lay_out_scratch();
    int input = ::open((scratch / "FUZZ.OBJ").c_str(), O_RDONLY);
    if (input < 0 || ::dup2(input, 0) != 0) std::abort();
    ::close(input);
    empty_file(errors_out);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    modpeek::stdout_target = modpeek::output_target::descriptor;
    modpeek::output_descriptor = out;
    modpeek::error_descriptor = errors_out;
    // The names are those of the scratch folder; libFuzzer's own paths are
    // relative to the folder it was started in.
    fs::path started_in = fs::current_path();
    fs::current_path(scratch);
    const std::size_t descriptors = open_descriptors();
    int status = modpeek::run_program(static_cast<int>(args.size()), argv.data());
    if (open_descriptors() != descriptors) {
        std::fprintf(stderr, "the run left %zu descriptors open, not %zu\n", open_descriptors(), descriptors);
        std::abort();
    }
    fs::current_path(started_in);
    modpeek::output_descriptor = 1;
    modpeek::error_descriptor = 2;
    return {status, read_back(errors_out)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string tmpl = (fs::temp_directory_path() / "modpeek-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    scratch = tmpl;
    lay_out_scratch();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    });
    null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    full_out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    int p[2];
    if (::pipe(p) != 0) std::abort();
    ::close(p[0]);
    gone_out = p[1];
    reference_out = ::memfd_create("reference", MFD_CLOEXEC);
    errors_out = ::memfd_create("errors", MFD_CLOEXEC);
    if (null_out < 0 || full_out < 0 || reference_out < 0 || errors_out < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const int output = data[0] & 3;
    std::vector<std::string> args{"modpeek"};
    std::size_t at = 1;
    while (at < size && args.size() <= 8) {
        const void* nul = std::memchr(data + at, 0, size - at);
        if (nul == nullptr) return -1;
        std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data);
        std::string arg(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        if (arg.empty()) break;
        if (leaves_scratch(arg)) return -1;
        args.push_back(arg);
    }
    fuzz_file.assign(reinterpret_cast<const char*>(data + at), size - std::min(at, size));

    constexpr int closed = -1;
    const int outputs[4] = {null_out, full_out, gone_out, closed};
    // The message that ends standard error when the write of standard output
    // failed on each output (none for /dev/null and the closed pipe).
    const std::string_view write_errors[4] = {
        "", "\aUnable to write standard output -- No space left on device.\n\a", "",
        "\aUnable to write standard output -- Bad file descriptor.\n\a"};
    auto ends_with = [](const std::string& text, std::string_view tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Each run is made twice, one after the other in this process: the
    // second starts from the state the first left, and must give the same
    // status, messages and listing, as a new process would.
    auto run_twice = [&](int out, bool capture) {
        std::vector<std::string> first_args = args, second_args = args;
        if (capture) empty_file(out);
        run_result first = run(first_args, out);
        const std::string first_listed = capture ? read_back(out) : std::string();
        if (capture) empty_file(out);
        run_result second = run(second_args, out);
        if (second.status != first.status || second.err != first.err ||
            (capture && read_back(out) != first_listed)) {
            std::fprintf(stderr, "a run repeated in-process ended otherwise: status %d, then %d\n", first.status,
                         second.status);
            std::abort();
        }
        return first;
    };
    run_result r = run_twice(outputs[output], false);
    if (!in_process::is_exit_status(r.status)) std::abort();
    if (write_errors[output].empty()) {
        // /dev/null takes everything; a closed pipe ends the listing quietly.
        if (ends_with(r.err, write_errors[1]) || ends_with(r.err, write_errors[3])) std::abort();
        // The same run to a file, for the listing's bound.
        std::vector<std::string> again = args;
        empty_file(reference_out);
        run(again, reference_out);
        if (read_back(reference_out).size() > in_process::output_bound(size)) std::abort();
        return 0;
    }
    // A full device or a closed descriptor: the same run to a file tells
    // whether anything was to be written.
    run_result reference = run_twice(reference_out, true);
    const std::string listed = read_back(reference_out);
    // The listing stays within its bound (the manual's), the input's
    // arguments counted with the file.
    if (listed.size() > in_process::output_bound(size)) std::abort();
    if (!listed.empty()) {
        if (r.status != 255 || !ends_with(r.err, write_errors[output])) std::abort();
    } else if (r.status != reference.status || r.err != reference.err) {
        std::abort();
    }
    return 0;
}
