#include "records/presentation.hpp"

#include "output/writer.hpp"

namespace modpeek {

namespace record_header {
line_buffer line;
bool shown = false;
bool built = false;
std::string_view name;
std::uint8_t type = 0;
image_pos start = 0;
}  // namespace record_header

void force_record_header() {
    if (!record_header::built) record_header::build();
    write_forced(record_header::line);
    record_header::shown = true;
}

void show_record_header_once() {
    if (!record_header::shown) force_record_header();
}

void show_record_in_quiet_mode() {
    if (!quiet_mode) return;
    force_record_header();
    force_flag = true;
}

}  // namespace modpeek
