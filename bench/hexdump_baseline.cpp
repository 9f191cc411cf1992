// The baseline of the benchmark: reads a file whole and writes a table-driven
// hex dump of every byte, sixteen to a line with an address, in whole 64 KiB
// writes (what does not fill the last block is carried to the next). It is
// the cost of touching every byte and writing formatted text, which no lister
// can beat by much.      hexdump_baseline FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t block = 1 << 16;
constexpr std::size_t longest_line = 8 + 1 + 16 * 3 + 1;
char hex_pairs[256][2];
char buffer[block + longest_line];
std::size_t used = 0;

void write_out(const char* at, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(1, at + done, size - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int fd = ::open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    std::vector<std::uint8_t> image(size);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, image.data() + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const char* digits = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        hex_pairs[b][0] = digits[b >> 4];
        hex_pairs[b][1] = digits[b & 15];
    }
    for (std::size_t at = 0; at < got; at += 16) {
        char* p = buffer + used;
        for (int shift = 28; shift >= 0; shift -= 4) *p++ = digits[(at >> shift) & 15];
        *p++ = ':';
        for (std::size_t i = at; i < at + 16 && i < got; ++i) {
            *p++ = ' ';
            *p++ = hex_pairs[image[i]][0];
            *p++ = hex_pairs[image[i]][1];
        }
        *p++ = '\n';
        used = static_cast<std::size_t>(p - buffer);
        if (used >= block) {
            write_out(buffer, block);
            used -= block;
            std::memcpy(buffer, buffer + block, used);
        }
    }
    write_out(buffer, used);
    return 0;
}
