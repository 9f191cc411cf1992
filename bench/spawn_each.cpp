// Runs a command once for each line of a list file, the line added as its
// last argument, one process after another, with standard output sent to a
// file (or /dev/null) and standard error to /dev/null, and prints the wall
// time of the whole loop in seconds and the minor page faults per process:
//     spawn_each OUTPUT LIST COMMAND [ARGS...]   ->   "SECONDS FAULTS"
// Processes are started with posix_spawn, so that the loop costs little more
// than the processes themselves; what it measures is mostly their start-up.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return 126;
    std::vector<std::string> files;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        if (!line.empty()) files.push_back(line);
    }
    std::vector<char*> args(argv + 3, argv + argc);
    args.push_back(nullptr);
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    for (std::string& file : files) {
        args[args.size() - 2] = file.data();
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return 127;
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    double faults = files.empty() ? 0.0 : static_cast<double>(children.ru_minflt) / static_cast<double>(files.size());
    std::printf("%.4f %.1f\n", seconds, faults);
    return 0;
}
