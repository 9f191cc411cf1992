// In-process helpers for unit tests: a record body as the cursor's input, and
// standard output captured into a string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/run.hpp"
#include "fixture.hpp"
#include "input/cursor.hpp"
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

// What a whole run in this process wrote, and its exit status.
struct listing {
    int status;
    std::string out;
    std::string err;
};

// The file image that fixture text compiles to (a test failure when it does
// not compile).
inline std::vector<std::uint8_t> compiled(const std::string& text) {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(fixture::compile(text, image, error)) << error;
    return image;
}

// Compiles fixture text and lists it as TEST.OBJ with the current option
// flags cleared, capturing both streams.
inline listing list_fixture(const std::string& text) {
    std::vector<std::uint8_t> image = compiled(text);
    reset_run_state();
    stdout_target = output_target::capture;
    listing result;
    result.status = run_listing(image, "TEST.OBJ");
    result.out = captured_output;
    result.err = captured_errors;
    stdout_target = output_target::descriptor;
    return result;
}

}  // namespace modpeek::testing
