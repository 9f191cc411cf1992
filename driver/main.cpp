#include "driver/run.hpp"

int main(int argc, char** argv) { return modpeek::run_program(argc, argv); }
