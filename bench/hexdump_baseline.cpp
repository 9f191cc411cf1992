// The baseline of the benchmark: reads a file whole and writes a table-driven
// hex dump of every byte, sixteen to a line with an address, in 64 KiB writes.
// It is the cost of touching every byte and writing formatted text, which no
// lister can beat by much.      hexdump_baseline FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

char hex_pairs[256][2];
std::vector<char> buffer;
std::size_t used = 0;

void flush() {
    std::size_t done = 0;
    while (done < used) {
        ssize_t n = ::write(1, buffer.data() + done, used - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    used = 0;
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
    std::vector<std::uint8_t> image(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < image.size()) {
        ssize_t n = ::read(fd, image.data() + got, image.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const char* digits = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        hex_pairs[b][0] = digits[b >> 4];
        hex_pairs[b][1] = digits[b & 15];
    }
    buffer.resize(1 << 16);
    for (std::size_t at = 0; at < got; at += 16) {
        if (used + 128 > buffer.size()) flush();
        char* p = buffer.data() + used;
        for (int shift = 28; shift >= 0; shift -= 4) *p++ = digits[(at >> shift) & 15];
        *p++ = ':';
        for (std::size_t i = at; i < at + 16 && i < got; ++i) {
            *p++ = ' ';
            *p++ = hex_pairs[image[i]][0];
            *p++ = hex_pairs[image[i]][1];
        }
        *p++ = '\n';
        used = static_cast<std::size_t>(p - buffer.data());
    }
    flush();
    return 0;
}
