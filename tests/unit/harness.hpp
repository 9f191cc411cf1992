// In-process helpers for unit tests: a record body as the cursor's input, and
// standard output captured into a string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "output/cursor.hpp"
#include "output/writer.hpp"

namespace modpeek::testing {

// Starts a fresh run whose output is captured, with `body` as the current
// record's body.
struct body_fixture {
    std::vector<std::uint8_t> bytes;
    explicit body_fixture(std::vector<std::uint8_t> body) : bytes(std::move(body)) {
        reset_run_state();
        stdout_target = output_target::capture;
        file_image = bytes;
        cursor.pos = 0;
        cursor.end = static_cast<std::uint32_t>(bytes.size());
    }
    ~body_fixture() { stdout_target = output_target::descriptor; }
    std::string output() {
        flush_output();
        return captured_output;
    }
};

}  // namespace modpeek::testing
