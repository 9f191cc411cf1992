#include <csignal>

#include "driver/run.hpp"

int main(int argc, char** argv) {
    // A closed pipe is seen as a failed write, which ends the listing quietly.
    std::signal(SIGPIPE, SIG_IGN);
    return modpeek::run_program(argc, argv);
}
