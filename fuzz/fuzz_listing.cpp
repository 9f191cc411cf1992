// libFuzzer entry: the first two bytes choose the options, --library among
// them, or the views (--segments, --symbols, --undefined) over the image cut
// into up to four files (see tests/tools/in_process.hpp); the rest is the
// object file's or the library's image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "in_process.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    modpeek::discarded_bytes = 0;
    int status = in_process::list_prefixed(data, size);
    // Every run ends with one of the program's own exit statuses.
    if (!in_process::is_exit_status(status)) std::abort();
    // The listing stays within its bound (the manual's BOUNDS): an input
    // whose listing is larger is a finding, as a slow one is (-timeout).
    if (modpeek::discarded_bytes > in_process::output_bound(size)) {
        std::fprintf(stderr, "listing of %zu bytes past its bound: %llu bytes\n", size,
                     static_cast<unsigned long long>(modpeek::discarded_bytes));
        std::abort();
    }
    return 0;
}
