// libFuzzer entry: the first two bytes choose the options (see
// tests/tools/in_process.hpp), the rest is the object file's image.
#include <cstdint>
#include <cstdlib>

#include "in_process.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int status = in_process::list_prefixed(data, size);
    // Every run ends with one of the program's own exit statuses.
    if (!in_process::is_exit_status(status)) std::abort();
    return 0;
}
