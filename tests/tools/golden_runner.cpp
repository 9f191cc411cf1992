// Runs modpeek as a child process and compares what it writes, byte for byte.
//
//   golden_runner --modpeek BIN [--update] [--needs-disassembler] CASES...
//       Each CASES file holds golden cases (see tests/README.md). With --update
//       (or GOLDEN_UPDATE=1 in the environment) the expected sections are
//       rewritten from the program's current output, for review as a diff.
//   golden_runner --modpeek BIN --corpus DIR [--known FILE] [--libraries FILE] [-- ARGS...]
//       Lists every object file below DIR: each must end with status 0 and
//       nothing on standard error, except the files that FILE names with the
//       fatal message they end with; files of trailing-bytes/ may end with 255;
//       the negative samples of not-omf/ must be refused. No run may end by a
//       signal or outlive its time limit. Every library (.lib) below DIR is
//       listed with --library: status 0, no warning, nothing on standard
//       error, and with --libraries FILE the numbers of modules and dictionary
//       entries that FILE gives for it.
//   golden_runner --modpeek BIN --corpus DIR --findings FILE [--update]
//       Lists every object file below DIR under --check --keep-going /w, so
//       that each lists to its end: the kinds and counts of each file's
//       findings must be those that FILE records (one line per file with
//       findings: the path, a tab, "kind=count" by kind), the last line must
//       count them all, and the status must say whether there were any (3
//       when the listing went on past a record). With --update FILE is
//       written from the findings.
//   golden_runner --seeds DIR CASES...
//       Writes every case's fixture to DIR as a seed of the fuzz target, behind
//       the two option bytes that the case's arguments select.
//   golden_runner --command-seeds DIR CASES...
//       The same for the command-line fuzz target: an output byte, the case's
//       arguments (TEST as FUZZ), each ended by a NUL byte, an empty one, and
//       the fixture.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace fs = std::filesystem;

namespace {

std::string modpeek_path;

struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
};

struct run_options {
    bool merged = false;  // standard error into the pipe of standard output
    bool pty = false;     // standard output on a pseudo-terminal
    std::vector<std::string> env;  // NAME=VALUE settings for the child
    std::string output;            // "full": standard output on /dev/full; "closed": closed
    std::string fifo;              // a FIFO made at this path, through which the fixture is fed
    bool fixture_on_stdin = false; // standard input is a pipe that carries the fixture
    std::vector<std::uint8_t> feed;  // the bytes of the fixture, for the FIFO or standard input
    unsigned time_limit = 30;
};

// Starts a process that writes `bytes` to the FIFO at `fifo` (opening it
// waits for the reader) or to the descriptor `fd`, and ends.
pid_t start_feeder(const std::vector<std::uint8_t>& bytes, const std::string& fifo, int fd, unsigned time_limit) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(time_limit);
    if (!fifo.empty()) fd = open(fifo.c_str(), O_WRONLY);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    _exit(0);
}

// Runs modpeek with args in dir and collects what it writes.
run_result run_modpeek(const fs::path& dir, const std::vector<std::string>& args, const run_options& opt) {
    run_result r;
    // The feeder starts first, so that it holds no end of the pipes below.
    int in_pipe[2] = {-1, -1};
    pid_t feeder = -1;
    if (opt.fixture_on_stdin) {
        if (pipe(in_pipe) != 0) {
            perror("pipe");
            std::exit(2);
        }
        feeder = start_feeder(opt.feed, "", in_pipe[1], opt.time_limit);
        close(in_pipe[1]);
    } else if (!opt.fifo.empty()) {
        std::string fifo = (dir / opt.fifo).string();
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            perror("mkfifo");
            std::exit(2);
        }
        feeder = start_feeder(opt.feed, fifo, -1, opt.time_limit);
    }
    int out_pipe[2], err_pipe[2];
    if (pipe(err_pipe) != 0) {
        perror("pipe");
        std::exit(2);
    }
    if (opt.pty) {
        // A pseudo-terminal whose line discipline passes bytes unchanged, so
        // that the listing is seen exactly as the program wrote it.
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            perror("posix_openpt");
            std::exit(2);
        }
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        out_pipe[0] = master;
        out_pipe[1] = slave;
    } else if (pipe(out_pipe) != 0) {
        perror("pipe");
        std::exit(2);
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (const std::string& e : opt.env) putenv(const_cast<char*>(e.c_str()));
        if (opt.output == "full") {
            int full = open("/dev/full", O_WRONLY);
            if (full < 0) _exit(125);
            dup2(full, 1);
            close(full);
        } else {
            dup2(out_pipe[1], 1);
        }
        dup2(opt.merged ? out_pipe[1] : err_pipe[1], 2);
        if (in_pipe[0] >= 0) {
            dup2(in_pipe[0], 0);
            close(in_pipe[0]);
        } else {
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, 0);
        }
        if (opt.output == "closed") close(1);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(modpeek_path.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        alarm(opt.time_limit);  // a hang ends with SIGALRM
        execv(modpeek_path.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_fds;
            } else {
                (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (feeder > 0) {
        kill(feeder, SIGKILL);  // a FIFO that the program never opened
        waitpid(feeder, nullptr, 0);
    }
    if (WIFEXITED(wstatus)) {
        r.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        r.signal = WTERMSIG(wstatus);
        r.timed_out = r.signal == SIGALRM;
    }
    return r;
}

fs::path make_scratch_dir() {
    std::string tmpl = (fs::temp_directory_path() / "modpeek-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        perror("mkdtemp");
        std::exit(2);
    }
    return tmpl;
}

// Escaped form of output bytes, one text line per output line: printable ASCII
// as it stands, "\\" for a backslash, "\a" for a bell, "\xNN" for every other
// byte, and "\c" at the end of a last line that has no newline.
std::vector<std::string> escape_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string cur;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (c == '\\') {
            cur += "\\\\";
        } else if (c == 0x07) {
            cur += "\\a";
        } else if (c >= 0x20 && c < 0x7F) {
            cur.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            cur += hex;
        }
    }
    if (!cur.empty()) lines.push_back(cur + "\\c");
    return lines;
}

// The reverse of escape_lines for one line; returns false on a bad escape.
bool unescape_line(const std::string& text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i >= text.size()) return false;
        char c = text[i];
        if (c == '\\') {
            out.push_back('\\');
        } else if (c == 'a') {
            out.push_back('\a');
        } else if (c == 'c' && i + 1 == text.size()) {
            return true;  // no newline after this line
        } else if (c == 'x' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            return false;
        }
    }
    out.push_back('\n');
    return true;
}

const std::string banner_text =
    "MODPEEK   -- Version 1.75 -- An Object Module Displayer\n"
    "   Lists the records of a relocatable OMF object module\n";

std::string title_text(const std::string& name, std::size_t size) {
    return "\xF0\xF0 Object module listing of " + name + " (" + std::to_string(size) + " bytes) \xF0\xF0\n";
}

// Records and expected lines that the cases of one file share, declared
// before the first case and named by {prelude} or {prelude NAME}.
struct prelude {
    std::string fixture;
    std::vector<std::string> out_lines;  // expected lines, preludes expanded
};

struct golden_case {
    std::string name;
    int first_line = 0;
    std::vector<std::string> args;
    bool args_given = false;
    std::string file_arg = "TEST";
    std::vector<std::string> places;
    std::vector<std::string> dirs;
    run_options run;
    std::string fixture;
    // Further files of the case ("fixture at PLACE:"), each compiled from its
    // own fixture text and written at its place: the views read many files.
    std::vector<std::pair<std::string, std::string>> more_fixtures;
    std::vector<std::string> out_lines, err_lines;    // as written in the case file
    std::vector<std::string> want_out, want_err;      // the same, preludes expanded
    bool skip_out = false, skip_err = false;          // the section starts with {skip}
    int status = 0;
    std::size_t expected_begin = 0;  // index of the "stdout:" line in the file
    std::size_t case_end = 0;        // one past the case's last line
};

std::vector<std::string> split_words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The prelude that a "{prelude}" or "{prelude NAME}" line names, or null when
// the line names none.
const prelude* named_prelude(const std::string& line, const std::map<std::string, prelude>& preludes,
                             bool& is_reference) {
    is_reference = line.rfind("{prelude", 0) == 0 && line.back() == '}';
    if (!is_reference) return nullptr;
    auto it = preludes.find(trim(line.substr(8, line.size() - 9)));
    return it == preludes.end() ? nullptr : &it->second;
}

// Expected lines with each prelude reference replaced by the prelude's lines.
bool expand_preludes(const std::vector<std::string>& lines, const std::map<std::string, prelude>& preludes,
                     std::vector<std::string>& out, std::string& error) {
    for (const std::string& l : lines) {
        bool is_reference = false;
        const prelude* p = named_prelude(l, preludes, is_reference);
        if (!is_reference) {
            out.push_back(l);
        } else if (p == nullptr) {
            error = "no such prelude: " + l;
            return false;
        } else {
            out.insert(out.end(), p->out_lines.begin(), p->out_lines.end());
        }
    }
    return true;
}

bool is_expected_line(const std::string& line) {
    return line.rfind('|', 0) == 0 || line == "{banner}" || line == "{title}" || line == "{skip}" ||
           (line.rfind("{prelude", 0) == 0 && line.back() == '}');
}

// A file of golden cases as read: its lines, its preludes and its cases.
struct case_file {
    std::vector<std::string> lines;
    std::map<std::string, prelude> preludes;  // by name, "" for the unnamed one
    std::vector<golden_case> cases;
};

bool parse_cases(case_file& file, std::string& error) {
    const std::vector<std::string>& lines = file.lines;
    std::vector<golden_case>& cases = file.cases;
    std::map<std::string, prelude>& preludes = file.preludes;
    enum { none, in_fixture, in_stdout, in_stderr, in_prelude, in_prelude_stdout } section = none;
    std::string prelude_name;
    auto fail = [&](std::size_t i, const std::string& why) {
        error = "line " + std::to_string(i + 1) + ": " + why;
        return false;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("### ", 0) == 0) {
            if (!cases.empty()) cases.back().case_end = i;
            golden_case c;
            c.name = trim(line.substr(4));
            c.first_line = static_cast<int>(i + 1);
            cases.push_back(c);
            section = none;
            continue;
        }
        bool is_reference = false;
        const prelude* referenced = named_prelude(trim(line), preludes, is_reference);
        if (is_reference && referenced == nullptr) return fail(i, "no such prelude: " + line);
        if (cases.empty() && section != none && referenced == &preludes[prelude_name])
            return fail(i, "a prelude names itself: " + line);
        if (cases.empty()) {
            // Before the first case: comments and the file's preludes.
            const bool blank = trim(line).empty();
            if (line.rfind("prelude", 0) == 0 && line.back() == ':') {
                prelude_name = trim(line.substr(7, line.size() - 8));
                if (preludes.count(prelude_name)) return fail(i, "prelude declared twice: " + line);
                preludes[prelude_name];
                section = in_prelude;
            } else if (section == in_prelude && line == "stdout:") {
                section = in_prelude_stdout;
            } else if (section == in_prelude && !blank && referenced != nullptr) {
                preludes[prelude_name].fixture += referenced->fixture;
            } else if (section == in_prelude && !blank) {
                preludes[prelude_name].fixture += line + "\n";
            } else if (section == in_prelude_stdout && is_expected_line(line) && line != "{skip}") {
                std::vector<std::string>& out = preludes[prelude_name].out_lines;
                if (!expand_preludes({line}, preludes, out, error)) return fail(i, error);
            } else if (blank || line[0] == '#') {
                section = none;  // a blank line ends a prelude
            } else {
                return fail(i, "unexpected text before the first case: " + line);
            }
            continue;
        }
        golden_case& c = cases.back();
        const bool fixture_ends = line == "stdout:" || line == "stderr:" || line.rfind("status:", 0) == 0 ||
                                  (line.rfind("fixture at ", 0) == 0 && line.back() == ':');
        if (section == in_fixture && !fixture_ends) {
            std::string& text = c.more_fixtures.empty() ? c.fixture : c.more_fixtures.back().second;
            text += referenced != nullptr ? referenced->fixture : line + "\n";
            continue;
        }
        if (line.rfind("fixture at ", 0) == 0 && line.back() == ':') {
            c.more_fixtures.emplace_back(trim(line.substr(11, line.size() - 12)), "");
            section = in_fixture;
            continue;
        }
        if ((section == in_stdout || section == in_stderr) && is_expected_line(line)) {
            std::vector<std::string>& written = section == in_stdout ? c.out_lines : c.err_lines;
            if (line == "{skip}" && !written.empty()) return fail(i, "{skip} must open its section");
            written.push_back(line);
            continue;
        }
        if (line == "fixture:") {
            section = in_fixture;
        } else if (line == "stdout:") {
            section = in_stdout;
            c.expected_begin = i;
        } else if (line == "stderr:") {
            section = in_stderr;
            if (c.expected_begin == 0) c.expected_begin = i;
        } else if (line.rfind("status:", 0) == 0) {
            section = none;
            c.status = std::stoi(trim(line.substr(7)));
            if (c.expected_begin == 0) c.expected_begin = i;
        } else if (line.rfind("args:", 0) == 0) {
            c.args = split_words(line.substr(5));
            c.args_given = true;
        } else if (line.rfind("file:", 0) == 0) {
            c.file_arg = trim(line.substr(5));
        } else if (line.rfind("place:", 0) == 0) {
            c.places.push_back(trim(line.substr(6)));
        } else if (line.rfind("mkdir:", 0) == 0) {
            c.dirs.push_back(trim(line.substr(6)));
        } else if (line.rfind("merge:", 0) == 0) {
            c.run.merged = trim(line.substr(6)) == "yes";
        } else if (line.rfind("pty:", 0) == 0) {
            c.run.pty = trim(line.substr(4)) == "yes";
        } else if (line.rfind("env:", 0) == 0) {
            c.run.env.push_back(trim(line.substr(4)));
        } else if (line.rfind("output:", 0) == 0) {
            c.run.output = trim(line.substr(7));
        } else if (line.rfind("fifo:", 0) == 0) {
            c.run.fifo = trim(line.substr(5));
        } else if (line.rfind("stdin:", 0) == 0) {
            c.run.fixture_on_stdin = trim(line.substr(6)) == "fixture";
        } else if (trim(line).empty() || line[0] == '#') {
            section = none;
        } else {
            return fail(i, "unexpected text: " + line);
        }
    }
    if (!cases.empty()) cases.back().case_end = lines.size();
    for (golden_case& c : cases) {
        if (c.expected_begin == 0) c.expected_begin = c.case_end;
        // Trailing blank and comment lines belong to the gap between cases.
        while (c.case_end > c.expected_begin && trim(lines[c.case_end - 1]).empty()) --c.case_end;
        if (!expand_preludes(c.out_lines, preludes, c.want_out, error) ||
            !expand_preludes(c.err_lines, preludes, c.want_err, error))
            return fail(static_cast<std::size_t>(c.first_line - 1), error);
        for (auto [want, skip] : {std::pair{&c.want_out, &c.skip_out}, std::pair{&c.want_err, &c.skip_err}}) {
            if (want->empty() || want->front() != "{skip}") continue;
            want->erase(want->begin());
            *skip = true;
            if (want->empty()) return fail(static_cast<std::size_t>(c.first_line - 1), "{skip} with no line after it");
        }
    }
    return true;
}

// Reads and parses a file of golden cases.
bool read_case_file(const std::string& path, case_file& file, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read";
        return false;
    }
    for (std::string l; std::getline(in, l);) file.lines.push_back(l);
    return parse_cases(file, error);
}

// The default place of the fixture: the argument in upper case, with ".OBJ"
// when it has no extension.
std::string default_place(const std::string& arg) {
    std::string p = arg;
    for (char& ch : p) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (p.find('.') == std::string::npos) p += ".OBJ";
    return p;
}

bool expand_expected(const std::vector<std::string>& lines, const std::string& title, std::string& out) {
    for (const std::string& l : lines) {
        if (l == "{banner}") {
            out += banner_text;
        } else if (l == "{title}") {
            out += title;
        } else if (!unescape_line(l.substr(1), out)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> describe_output(const std::string& bytes, const std::string& title) {
    std::vector<std::string> lines;
    std::string rest = bytes;
    if (rest.rfind(banner_text, 0) == 0) {
        lines.push_back("{banner}");
        rest.erase(0, banner_text.size());
    }
    if (!title.empty() && rest.rfind(title, 0) == 0) {
        lines.push_back("{title}");
        rest.erase(0, title.size());
    }
    for (const std::string& l : escape_lines(rest)) lines.push_back("|" + l);
    return lines;
}

void show_difference(const char* stream, const std::string& expected, const std::string& actual) {
    std::vector<std::string> e = escape_lines(expected), a = escape_lines(actual);
    std::size_t first = 0;
    while (first < e.size() && first < a.size() && e[first] == a[first]) ++first;
    std::cout << "  " << stream << " differs from line " << first + 1 << ":\n";
    std::size_t from = first >= 2 ? first - 2 : 0;
    for (std::size_t k = from; k < std::max(e.size(), a.size()) && k < first + 8; ++k) {
        bool same = k < e.size() && k < a.size() && e[k] == a[k];
        if (same) {
            std::cout << "    " << "  |" << e[k] << "\n";
            continue;
        }
        if (k < e.size()) std::cout << "    " << "- |" << e[k] << "\n";
        if (k < a.size()) std::cout << "    " << "+ |" << a[k] << "\n";
    }
}

// The part of `actual` that a section opening with {skip} is compared with:
// from the first line equal to the first expected line on, or all of it when
// no line is.
std::string after_skip(const std::string& actual, const std::string& expected) {
    std::string first = expected.substr(0, expected.find('\n') + 1);
    for (std::size_t at = 0; at < actual.size();) {
        if (actual.compare(at, first.size(), first) == 0) return actual.substr(at);
        std::size_t nl = actual.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return actual;
}

// Expected lines for the update mode, from the lines that describe the output,
// in the form the case was written in: {skip} and the prelude references are
// kept where the output still has the lines they stand for.
std::vector<std::string> fold_expected(std::vector<std::string> described, const std::vector<std::string>& written,
                                       const std::vector<std::string>& want, bool skip,
                                       const std::map<std::string, prelude>& preludes) {
    std::vector<std::string> out;
    if (skip) {
        auto first = std::find(described.begin(), described.end(), want.front());
        if (first != described.end()) {
            described.erase(described.begin(), first);
            out.push_back("{skip}");
        }
    }
    std::size_t at = 0;
    for (const std::string& w : written) {
        bool is_reference = false;
        const prelude* p = named_prelude(w, preludes, is_reference);
        if (p == nullptr || p->out_lines.empty()) continue;
        auto found = std::search(described.begin() + static_cast<std::ptrdiff_t>(at), described.end(),
                                 p->out_lines.begin(), p->out_lines.end());
        if (found == described.end()) continue;
        std::size_t k = static_cast<std::size_t>(found - described.begin());
        out.insert(out.end(), described.begin() + static_cast<std::ptrdiff_t>(at), found);
        out.push_back(w);
        at = k + p->out_lines.size();
    }
    out.insert(out.end(), described.begin() + static_cast<std::ptrdiff_t>(at), described.end());
    return out;
}

int run_case_file(const std::string& path, bool update, int& passed, int& failed) {
    case_file file;
    std::string error;
    if (!read_case_file(path, file, error)) {
        std::cout << path << ": " << error << "\n";
        ++failed;
        return 1;
    }
    const std::vector<std::string>& lines = file.lines;
    const std::vector<golden_case>& cases = file.cases;
    std::vector<std::vector<std::string>> rewritten(cases.size());
    for (std::size_t ci = 0; ci < cases.size(); ++ci) {
        const golden_case& c = cases[ci];
        std::vector<std::uint8_t> bytes;
        if (!fixture::compile(c.fixture, bytes, error)) {
            std::cout << "FAIL " << c.name << " (" << path << ":" << c.first_line << "): " << error << "\n";
            ++failed;
            continue;
        }
        fs::path dir = make_scratch_dir();
        for (const std::string& d : c.dirs) fs::create_directories(dir / d);
        std::vector<std::string> places = c.places;
        if (places.empty()) places.push_back(default_place(c.file_arg));
        for (const std::string& p : places) {
            fs::create_directories((dir / p).parent_path());
            std::ofstream f(dir / p, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        bool more_compiled = true;
        for (const auto& [place, text] : c.more_fixtures) {
            std::vector<std::uint8_t> more;
            if (!fixture::compile(text, more, error)) {
                std::cout << "FAIL " << c.name << " (" << path << ":" << c.first_line << "): " << place << ": " << error
                          << "\n";
                more_compiled = false;
                break;
            }
            fs::create_directories((dir / place).parent_path());
            std::ofstream f(dir / place, std::ios::binary);
            f.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
        }
        if (!more_compiled) {
            fs::remove_all(dir);
            ++failed;
            continue;
        }
        std::vector<std::string> args;
        bool file_placed = false;
        for (const std::string& a : c.args) {
            if (a == "{file}") {
                args.push_back(c.file_arg);
                file_placed = true;
            } else if (a != "{nofile}") {
                args.push_back(a);
            } else {
                file_placed = true;
            }
        }
        if (!file_placed) args.insert(args.begin(), c.file_arg);
        // {dir} stands for the scratch folder's absolute path, in the
        // arguments and in the expected output.
        auto with_dir = [&](std::string text) {
            for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
                text.replace(at, 5, dir.string());
            return text;
        };
        for (std::string& a : args) a = with_dir(a);
        run_options run = c.run;
        run.feed = bytes;
        run_result r = run_modpeek(dir, args, run);

        std::string title = title_text(places.front(), bytes.size());
        std::string want_out, want_err;
        bool expanded = expand_expected(c.want_out, title, want_out) && expand_expected(c.want_err, title, want_err);
        want_out = with_dir(want_out);
        want_err = with_dir(want_err);
        fs::remove_all(dir);
        if (!expanded) {
            std::cout << "FAIL " << c.name << ": bad escape in expected output\n";
            ++failed;
            continue;
        }
        if (update) {
            // The scratch folder's path goes back to {dir}.
            auto without_dir = [&](std::string text) {
                const std::string d = dir.string();
                for (std::size_t at; (at = text.find(d)) != std::string::npos;) text.replace(at, d.size(), "{dir}");
                return text;
            };
            const std::string out = without_dir(r.out), err = without_dir(r.err);
            auto& w = rewritten[ci];
            w.push_back("stdout:");
            for (auto& l : fold_expected(describe_output(out, title), c.out_lines, c.want_out, c.skip_out, file.preludes))
                w.push_back(l);
            if (!err.empty()) {
                w.push_back("stderr:");
                for (auto& l : fold_expected(describe_output(err, ""), c.err_lines, c.want_err, c.skip_err, file.preludes))
                    w.push_back(l);
            }
            w.push_back("status: " + std::to_string(r.signal ? 128 + r.signal : r.status));
        }
        // A section opening with {skip} is compared from its first line on.
        const std::string got_out = c.skip_out ? after_skip(r.out, want_out) : r.out;
        const std::string got_err = c.skip_err ? after_skip(r.err, want_err) : r.err;
        bool ok = r.signal == 0 && r.status == c.status && got_out == want_out && got_err == want_err;
        if (ok) {
            ++passed;
            continue;
        }
        ++failed;
        std::cout << "FAIL " << c.name << " (" << path << ":" << c.first_line << ")\n";
        if (r.signal) std::cout << "  ended by signal " << r.signal << (r.timed_out ? " (time limit)" : "") << "\n";
        if (r.status != c.status && !r.signal) std::cout << "  status " << r.status << ", expected " << c.status << "\n";
        if (c.skip_out && got_out == r.out && want_out.rfind(r.out, 0) != 0)
            std::cout << "  no line of stdout is the first line after {skip}\n";
        if (got_out != want_out) show_difference("stdout", want_out, got_out);
        if (got_err != want_err) show_difference("stderr", want_err, got_err);
    }
    if (update) {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (std::size_t ci = 0; ci < cases.size(); ++ci) {
            for (; at < cases[ci].expected_begin; ++at) out.push_back(lines[at]);
            for (auto& l : rewritten[ci]) out.push_back(l);
            at = cases[ci].case_end;
        }
        for (; at < lines.size(); ++at) out.push_back(lines[at]);
        std::ofstream f(path, std::ios::binary);
        for (auto& l : out) f << l << "\n";
        std::cout << "rewrote " << path << "\n";
    }
    return 0;
}

// What a library's listing must show: its modules and dictionary entries.
struct library_counts {
    long modules = 0;
    long entries = 0;
};

// Checks the listing of a library of the corpus: no warning (a bell) and the
// counts of its MODULE lines and of the dictionary's count line. Returns why
// it fails, or an empty string.
std::string check_library_listing(const std::string& out, const library_counts* want) {
    if (out.find('\a') != std::string::npos) {
        std::size_t at = out.find('\a');
        std::size_t end = out.find('\n', at);
        return "warning: " + escape_lines(out.substr(at, end == std::string::npos ? end : end - at)).front();
    }
    long modules = 0, entries = -1;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("MODULE:  ", 0) == 0) ++modules;
        static constexpr std::string_view count_line = "         Entries ";
        if (l.rfind(count_line, 0) == 0) entries = std::stol(l.substr(count_line.size()));
    }
    if (entries < 0) return "no dictionary count line: the listing did not reach its end";
    if (want != nullptr && (modules != want->modules || entries != want->entries))
        return std::to_string(modules) + " modules and " + std::to_string(entries) + " entries, expected " +
               std::to_string(want->modules) + " and " + std::to_string(want->entries);
    return {};
}

// A corpus file that holds an OMF library (listed with --library).
bool is_library_file(const fs::path& f) {
    std::string ext = f.extension().string();
    return ext == ".lib" || ext == ".LIB";
}

// Counts one corpus file's result: passed when `why` is empty, else failed
// with a line that names the file and why.
void tally(const std::string& rel, const std::string& why, int& passed, int& failed) {
    if (why.empty()) {
        ++passed;
        return;
    }
    ++failed;
    std::cout << "FAIL " << rel << ": " << why << "\n";
}

int run_corpus(const fs::path& root, const std::string& known_file, const std::string& libraries_file,
               const std::vector<std::string>& extra) {
    std::map<std::string, library_counts> library_want;  // relative path -> counts
    if (!libraries_file.empty()) {
        std::ifstream in(libraries_file);
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#') continue;
            std::istringstream fields(l);
            std::string rel;
            library_counts c;
            if (fields >> rel >> c.modules >> c.entries) library_want[rel] = c;
        }
    }
    std::map<std::string, std::string> known;  // relative path -> fatal message
    if (!known_file.empty()) {
        std::ifstream in(known_file);
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#') continue;
            std::size_t tab = l.find('\t');
            if (tab == std::string::npos) continue;
            std::string msg;
            unescape_line(l.substr(tab + 1), msg);
            msg.pop_back();
            known[l.substr(0, tab)] = msg;
        }
    }
    if (!fs::is_directory(root)) {
        // Reported to CTest as skipped, not passed.
        std::cout << "corpus folder " << root << " is absent: test skipped\n";
        return 77;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ext == ".obj" || ext == ".lib") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    // Under --keep-going every file lists to its end; status 3 tells that
    // records were passed over.
    bool lenient = std::find(extra.begin(), extra.end(), "--keep-going") != extra.end();
    if (lenient) known.clear();
    int passed = 0, failed = 0;
    fs::path dir = make_scratch_dir();
    for (const fs::path& f : files) {
        std::string rel = fs::relative(f, root).generic_string();
        bool library = is_library_file(f);
        fs::copy_file(f, dir / (library ? "CORPUS.LIB" : "CORPUS.OBJ"), fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {"CORPUS"};
        if (library) args = {"CORPUS.LIB", "--library"};
        args.insert(args.end(), extra.begin(), extra.end());
        run_options opt;
        opt.time_limit = 60;
        run_result r = run_modpeek(dir, args, opt);
        std::string why;
        bool negative = rel.rfind("not-omf/", 0) == 0;
        bool padded = rel.rfind("trailing-bytes/", 0) == 0;
        std::string fatal = r.err.size() >= 2 ? r.err.substr(1, r.err.size() - 2) : r.err;
        if (!fatal.empty() && fatal.back() == '\n') fatal.pop_back();
        if (r.signal) {
            why = "ended by signal " + std::to_string(r.signal) + (r.timed_out ? " (time limit)" : "");
        } else if (library) {
            if (r.status != 0 || !r.err.empty()) {
                why = "status " + std::to_string(r.status);
                if (!r.err.empty()) why += ", standard error: " + escape_lines(r.err).front();
            } else {
                auto want = library_want.find(rel);
                why = check_library_listing(r.out, want == library_want.end() ? nullptr : &want->second);
            }
        } else if (negative) {
            if (r.status != 255 || r.err.find("file format in CORPUS.OBJ not supported.") == std::string::npos)
                why = "a file that is not OMF was not refused";
        } else if (known.count(rel)) {
            if (r.status != 255 || fatal != known[rel]) why = "expected the fatal message " + known[rel];
        } else if (padded) {
            if (r.status != 0 && r.status != 255) why = "status " + std::to_string(r.status);
        } else if ((r.status != 0 && !(lenient && r.status == 3)) || !r.err.empty()) {
            why = "status " + std::to_string(r.status);
            if (!r.err.empty()) why += ", standard error: " + escape_lines(r.err).front();
        }
        tally(rel, why, passed, failed);
    }
    fs::remove_all(dir);
    for (const auto& [rel, counts] : library_want) {
        if (fs::is_regular_file(root / rel)) continue;
        ++failed;
        std::cout << "FAIL " << rel << ": a library named in " << libraries_file << " is missing\n";
    }
    std::cout << files.size() << " corpus files listed\n";
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}

}  // namespace

// The kind of a finding line of --check, from the words of its sentence; the
// program's wording is the test's subject, so an unknown sentence is a kind of
// its own that no known-findings file holds.
std::string finding_kind(const std::string& line) {
    struct pattern {
        const char* words;
        const char* kind;
    };
    static const pattern patterns[] = {
        {"record's length word is too large", "length-word"},
        {"record's length word is cut off", "length-cut"},
        {"record's check sum is non-zero", "checksum"},
        {"Padding follows the module's MODEND", "padding"},
        {"follows the module's MODEND", "after-modend"},
        {"Record type 89 is a COMENT", "coment-32"},
        {"is of the form Borland's compilers give", "borland-segment"},
        {"A COMENT stands between the data record", "coment-before-fixupp"},
        {"FIXUPP that follows a LINNUM", "fixup-line-table"},
        {"of a FIXUPP after a LINNUM runs past", "line-table-bounds"},
        {"covers a repeat count", "iterated-location"},
        {"The COMDAT continues symbol", "comdat-continued"},
        {"lies past the segment's end", "start-bounds"},
        {"cannot be known to reach the target", "frame-segment"},
        {"which cannot hold its target", "frame-group"},
        {"lies past an empty bucket", "lib-lookup"},
        {"The library has no dictionary", "lib-no-dictionary"},
        {"The module's first record is", "first-record"},
        {"The module ends without a MODEND", "no-modend"},
        {"is not one the format defines: ", "odd-type"},
        {"Record type ", "record-type"},
        {"The B bit makes the segment", "big-length"},
        {"Alignment 7 ", "alignment"},
        {"Combination 3 ", "combination"},
        {"Group component ", "group-form"},
        {"is already a member of group", "group-member"},
        {"is defined a second time", "public-twice"},
        {"lies at offset", "public-offset"},
        {"run past the end of segment", "data-bounds"},
        {"FIXUPP that does not follow a data record", "fixup-no-data"},
        {"bytes of the data record's data", "location-bounds"},
        {"Location type ", "location-type"},
        {"which no thread subrecord", "thread"},
        {"Frame method F4 ", "frame-f4"},
        {"Frame method F", "frame-method"},
        {"Target method T", "target-method"},
        {"though linkers ignore the field", "index-zero-ignored"},
    };
    for (const pattern& p : patterns)
        if (line.find(p.words) != std::string::npos) return p.kind;
    // Index findings: "<Field> index 0 where..." and "<Field> index NNNN names no...".
    std::size_t at = line.find(" index ");
    if (at != std::string::npos) {
        std::string field = line.substr(5, at - 5);
        if (line.find(" index 0 where") != std::string::npos) return "index-zero:" + field;
        if (line.find(" names no ") != std::string::npos) return "index-range:" + field;
    }
    return "unknown:" + line;
}

int run_corpus_findings(const fs::path& root, const std::string& findings_file, bool update) {
    if (!fs::is_directory(root)) {
        std::cout << "corpus folder " << root << " is absent: test skipped\n";
        return 77;
    }
    std::map<std::string, std::string> known;    // relative path -> "kind=count ..."
    std::map<std::string, std::string> reasons;  // relative path -> why the file has them
    {
        std::ifstream in(findings_file);
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#') continue;
            std::size_t tab = l.find('\t');
            if (tab == std::string::npos) continue;
            std::size_t second = l.find('\t', tab + 1);
            known[l.substr(0, tab)] = l.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
            if (second != std::string::npos) reasons[l.substr(0, tab)] = l.substr(second + 1);
        }
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), root).generic_string();
        std::string ext = e.path().extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if ((ext == ".obj" || ext == ".lib") && rel.rfind("not-omf/", 0) != 0) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::ostringstream table;
    table << "# Findings of --check on the corpus files: the path below the corpus folder, a\n"
             "# tab, the kinds of finding with their counts (errors by their kind, notes as\n"
             "# note:KIND, the library listing's own notes as lib-KIND), a tab and the reason\n"
             "# the file has them. Files without findings are not listed. Regenerate with\n"
             "# golden_runner --corpus DIR --findings FILE --update (the reasons are kept) and\n"
             "# review the change.\n";
    int passed = 0, failed = 0;
    fs::path dir = make_scratch_dir();
    for (const fs::path& f : files) {
        std::string rel = fs::relative(f, root).generic_string();
        // A library is checked module by module in library mode.
        bool library = is_library_file(f);
        const char* name = library ? "CORPUS.LIB" : "CORPUS.OBJ";
        fs::copy_file(f, dir / name, fs::copy_options::overwrite_existing);
        run_options opt;
        opt.time_limit = 60;
        std::vector<std::string> args{name, "--check", "--keep-going", "/w"};
        if (library) args.push_back("--library");
        run_result r = run_modpeek(dir, args, opt);
        std::map<std::string, int> kinds;
        int lines = 0, notes = 0, not_filled = 0;
        long counted = -1, counted_notes = -1;
        // After a MODEND, up to the next module, nothing is checked: the
        // walker's length and checksum warnings there are no findings.
        bool outside = false;
        // The walker's warnings about the record that comes next, which is
        // the first one after a MODEND when a finding then says so.
        std::vector<std::string> walker_warnings;
        auto leave_module = [&]() {
            outside = true;
            for (const std::string& k : walker_warnings) {
                --lines;
                if (--kinds[k] == 0) kinds.erase(k);
            }
        };
        bool after_walker_warning = false;
        std::istringstream out(r.out);
        for (std::string l; std::getline(out, l);) {
            // A walker warning brings out the header line of its record
            // right after it; another header line starts another record.
            const bool walker_warning = l.rfind("\a*** The following record's ", 0) == 0;
            if (!walker_warning && !after_walker_warning && l.find(":  Type ") != std::string::npos)
                walker_warnings.clear();
            after_walker_warning = walker_warning;
            if (l.find("did not fill its body exactly") != std::string::npos) {
                ++not_filled;  // --keep-going's warning, not a finding
            } else if (l.rfind("MODULE:", 0) == 0) {
                outside = false;
            } else if (l.rfind("\a*** ", 0) == 0) {
                const std::string kind = finding_kind(l);
                if (outside && walker_warning) continue;
                ++kinds[kind];
                ++lines;
                if (walker_warning) walker_warnings.push_back(kind);
                if (kind == "after-modend") leave_module();
            } else if (l.rfind("*** Note: ", 0) == 0) {
                const std::string kind = finding_kind(l);
                if (kind.rfind("lib-", 0) == 0) {
                    ++kinds[kind];  // the library listing's own note, not one of --check
                    continue;
                }
                ++kinds["note:" + kind];
                ++notes;
                if (kind == "padding") leave_module();
            } else if (l.rfind("*** Check: ", 0) == 0) {
                if (l.find("no findings") != std::string::npos) {
                    counted = counted_notes = 0;
                } else {
                    counted = std::atol(l.c_str() + 11);
                    std::size_t comma = l.find(", ");
                    counted_notes = comma == std::string::npos ? -1 : std::atol(l.c_str() + comma + 2);
                }
            }
        }
        std::string summary;
        for (const auto& [kind, n] : kinds) summary += (summary.empty() ? "" : " ") + kind + "=" + std::to_string(n);
        if (!summary.empty()) {
            table << rel << "\t" << summary;
            if (reasons.count(rel)) table << "\t" << reasons[rel];
            table << "\n";
        }
        std::string why;
        if (r.signal) {
            why = "ended by signal " + std::to_string(r.signal);
        } else if (r.status == 255) {
            // A fatal error ends the run before the count: the findings so far are compared.
        } else if (counted != lines || counted_notes != notes) {
            why = "the last line counts " + std::to_string(counted) + " errors and " + std::to_string(counted_notes) +
                  " notes, " + std::to_string(lines) + " and " + std::to_string(notes) + " were written";
        } else if (r.status != (not_filled > 0 ? 3 : lines > 0 ? 2 : 0) && !(r.status == 3 && not_filled == 0) &&
                   !(r.status == 1 && lines == 0 && not_filled == 0)) {
            // Status 3 without a not-filled record: a table grew past 1024.
            // Status 1 without errors: the listing's group-frame warnings
            // under /w, which are no findings.
            why = "status " + std::to_string(r.status) + " with " + std::to_string(lines) + " findings";
        }
        std::string expected = known.count(rel) ? known[rel] : "";
        if (why.empty() && !update && summary != expected)
            why = "findings " + (summary.empty() ? "none" : summary) + ", known " +
                  (expected.empty() ? "none" : expected);
        tally(rel, why, passed, failed);
    }
    fs::remove_all(dir);
    if (update) {
        std::ofstream(findings_file) << table.str();
        std::cout << "rewrote " << findings_file << "\n";
    }
    std::cout << files.size() << " corpus files checked\n";
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}

// Writes each case's compiled fixture to DIR as a fuzzing seed, behind the
// two option bytes of the fuzz target that its arguments select.
int write_seeds(const std::string& dir, const std::vector<std::string>& case_files, bool command_line) {
    static constexpr std::string_view first_letters = "dfgnpswx";
    fs::create_directories(dir);
    int written = 0;
    for (const std::string& path : case_files) {
        case_file file;
        std::string error;
        if (!read_case_file(path, file, error)) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
        for (const golden_case& c : file.cases) {
            std::vector<std::uint8_t> bytes;
            if (c.fixture.empty() || !fixture::compile(c.fixture, bytes, error)) continue;
            std::uint8_t first = 0, second = 0;
            for (const std::string& a : c.args) {
                if (a == "--keep-going") second |= 0x02;
                if (a == "--check") second |= 0x10;
                if (a == "--library") second |= 0x20;
                for (std::size_t k = 0; k + 1 < a.size(); ++k) {
                    if (a[k] != '/') continue;
                    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(a[k + 1])));
                    std::size_t bit = first_letters.find(letter);
                    if (bit != std::string_view::npos) first |= static_cast<std::uint8_t>(1u << bit);
                    if (letter == 'z') second |= 0x01;
                }
            }
            if (c.run.pty) second |= 0x0C;
            if (command_line) {
                std::string head(1, '\0');
                bool placed = false, absolute = false;
                for (const std::string& a : c.args) {
                    if (a == "{nofile}" || a == "{file}") placed = true;
                    if (a == "{nofile}") continue;
                    std::string arg = a == "{file}" ? c.file_arg : a;
                    if (arg == "TEST") arg = "FUZZ";
                    if (arg.find("{dir}") != std::string::npos) absolute = true;
                    head += arg + '\0';
                }
                if (absolute) continue;
                if (!placed) head.insert(1, std::string(c.file_arg == "TEST" ? "FUZZ" : c.file_arg) + '\0');
                head += '\0';
                bytes.insert(bytes.begin(), head.begin(), head.end());
            } else {
                bytes.insert(bytes.begin(), {first, second});
            }
            std::string name = fs::path(path).stem().string() + "-" + std::to_string(c.first_line);
            std::ofstream f(fs::path(dir) / name, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ++written;
        }
    }
    std::cout << written << " seeds written to " << dir << "\n";
    return 0;
}

// Why the program cannot disassemble, when it cannot: its message for
// --disassemble on an empty input names a build without the decoder or a
// decoder library that did not load. Empty when it can.
std::string disassembler_missing() {
    std::string command = "'" + modpeek_path + "' --disassemble /dev/null 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return {};
    std::string said;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) said.append(buf, n);
    pclose(p);
    for (const char* why : {"without a disassembler", "could not be loaded", "lacks a function"})
        if (said.find(why) != std::string::npos) return said;
    return {};
}

int main(int argc, char** argv) {
    std::vector<std::string> case_files, extra;
    std::string corpus, known, libraries, seeds, findings;
    bool command_seeds = false;
    bool needs_disassembler = false;
    bool update = std::getenv("GOLDEN_UPDATE") != nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--modpeek" && i + 1 < argc) {
            modpeek_path = fs::absolute(argv[++i]).string();
        } else if (a == "--update") {
            update = true;
        } else if (a == "--needs-disassembler") {
            needs_disassembler = true;
        } else if (a == "--corpus" && i + 1 < argc) {
            corpus = argv[++i];
        } else if ((a == "--seeds" || a == "--command-seeds") && i + 1 < argc) {
            command_seeds = a == "--command-seeds";
            seeds = argv[++i];
        } else if (a == "--known" && i + 1 < argc) {
            known = argv[++i];
        } else if (a == "--libraries" && i + 1 < argc) {
            libraries = argv[++i];
        } else if (a == "--findings" && i + 1 < argc) {
            findings = argv[++i];
        } else if (a == "--") {
            for (++i; i < argc; ++i) extra.push_back(argv[i]);
        } else {
            case_files.push_back(a);
        }
    }
    if (!seeds.empty()) return write_seeds(seeds, case_files, command_seeds);
    if (modpeek_path.empty()) {
        std::cerr << "usage: golden_runner --modpeek BIN [--update] CASES... | --corpus DIR [--known FILE]\n";
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (needs_disassembler) {
        // Reported to CTest as skipped: the cases need the decoder (Zydis).
        if (std::string why = disassembler_missing(); !why.empty()) {
            std::cout << why << "test skipped: these cases need the disassembler "
                      << "(Debian and Ubuntu: apt-get install libzydis-dev, then build again)\n";
            return 77;
        }
    }
    if (!corpus.empty() && !findings.empty()) return run_corpus_findings(corpus, findings, update);
    if (!corpus.empty()) return run_corpus(corpus, known, libraries, extra);
    int passed = 0, failed = 0;
    for (const std::string& f : case_files) run_case_file(f, update, passed, failed);
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
