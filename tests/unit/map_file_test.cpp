// A mapped input file that another process cuts short during the run.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/map_file.hpp"
#include "harness.hpp"

using namespace modpeek;

TEST(MappedFile, CutShortDuringTheRunEndsWithTheReadError) {
    // Forty 1000-byte records, so that the cut at 8 KiB leaves most of them
    // past the file's new end.
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(fixture::compile("THEADR \"cut\"\n@repeat 40 0x84 1000*41\n", image, error)) << error;
    std::string path = ::testing::TempDir() + "modpeek_cut.obj";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));

    std::span<const std::uint8_t> mapped = map_file(fd, image.size());
    ASSERT_EQ(mapped.size(), image.size());
    EXPECT_TRUE(std::equal(mapped.begin(), mapped.end(), image.begin()));
    ASSERT_EQ(::ftruncate(fd, 8192), 0);

    reset_run_state();
    stdout_target = output_target::capture;
    int status = run_listing(mapped, "CUT.OBJ");
    std::string out = captured_output;
    std::string err = captured_errors;
    stdout_target = output_target::descriptor;
    unmap_file();
    ::close(fd);
    ::unlink(path.c_str());

    EXPECT_EQ(status, 255);
    EXPECT_EQ(err, "\aUnable to read CUT.OBJ -- please correct and retry.\n\a");
    // The records before the cut were listed (the last one at 1F68 runs past
    // it), and nothing after.
    EXPECT_NE(out.find("PEDATA:  Type 84, Offset 1F68"), std::string::npos);
    EXPECT_EQ(out.find("Offset 2354"), std::string::npos);
}
