/* The start-up baseline of the benchmark: a static C program that opens a
 * file, reads it and writes it to standard output, what any tool that lists
 * a small file must at least do. modpeek's run on the bundled sample is
 * timed against it.      copy_baseline FILE */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    static char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t done = 0; done < got;) {
            ssize_t n = write(1, buffer + done, (size_t)(got - done));
            if (n <= 0) return 1;
            done += n;
        }
    }
    close(fd);
    return got < 0;
}
