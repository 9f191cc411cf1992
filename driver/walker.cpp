#include "driver/walker.hpp"

#include <algorithm>
#include <span>

#include "core/outcome.hpp"
#include "driver/dispatch.hpp"
#include "driver/map_file.hpp"
#include "driver/options.hpp"
#include "input/cursor.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/dump.hpp"
#include "records/module_bounds.hpp"
#include "records/observer.hpp"
#include "records/record_types.hpp"

namespace modpeek {

namespace {

// Walker counters: bytes of the walked stretch not yet taken (a record takes
// at most what is left, so the count never wraps), the position of the next
// record's type byte, and the stretch's end.
image_pos remaining = 0;
image_pos next_record = 0;
image_pos walk_end = 0;

// The current record's header line and what it shows, which the walker sets
// for each record (records/presentation.hpp), under the walker's names.
line_buffer& record_header_line = record_header::line;
bool& record_header_shown = record_header::shown;
bool& header_built = record_header::built;
std::string_view& header_name = record_header::name;
std::uint8_t& header_type = record_header::type;
image_pos& header_start = record_header::start;

void build_record_header() { record_header::build(); }

// The trouble that the header of the current record showed, for the
// observers' record start event: bits set where the warnings are written
// (the rare paths), cleared once the observers have heard them, and with
// the walker's state, so that a record that nobody listens to costs nothing.
enum : std::uint8_t { length_cut = 1, length_large = 2, sum_wrong = 4 };
std::uint8_t header_trouble = 0;

constexpr std::string_view length_warning = "\a*** The following record's length word is too large.\n";
constexpr std::string_view short_warning = "\a*** The following record's length word is cut off by the end of the file.\n";
constexpr std::string_view checksum_warning = "\a*** The following record's check sum is non-zero.\n";

// Reads the length word of the record whose type byte is at `start`, checks
// length and checksum, writes the header line and sets the cursor on the body.
// A length word of 0, or one that the end of the file cuts off, gives an empty
// body with no checksum byte.
void show_record_header(std::string_view name, std::uint8_t type, image_pos start) {
    image_pos taken;       // bytes after the type byte that belong to this record
    image_pos body_start;  // first byte after the length word
    image_pos length = 0;  // the length word, as clamped
    if (remaining < 2) {
        header_trouble |= length_cut;
        check_mapped_file();
        write_forced(short_warning);
        force_flag = true;
        if (check_mode) count_finding();
        taken = remaining;
        body_start = start + 1 + remaining;
    } else {
        const std::span<const std::uint8_t> head = image_bytes(start, 3);  // type byte and length word
        length = head[1] | (image_pos{head[2]} << 8);
        if (length + 2 > remaining) {
            header_trouble |= length_large;
            length = remaining - 2;
            check_mapped_file();
            write_forced(length_warning);
            force_flag = true;
            if (check_mode) count_finding();
        }
        if (length > 0) {
            // Only the low byte of the sum counts: summed in bytes, which the
            // compiler vectorizes sixteen or more at a time.
            const std::span<const std::uint8_t> record = image_bytes(start, length + 3);
            std::uint8_t sum = 0;
            for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
            if (sum != 0 && record.back() != 0) {  // the checksum byte
                header_trouble |= sum_wrong;
                check_mapped_file();
                write_forced(checksum_warning);
                force_flag = true;
                if (check_mode) count_finding();
            }
        }
        taken = length + 2;
        body_start = start + 3;
    }
    // The record's bytes have been read (its checksum), and a byte a page
    // past its end: a mapped file cut short under them has raised the flag,
    // and nothing of the record is shown or judged.
    guard_mapped_through(start + 1 + taken);
    header_name = name;
    header_type = type;
    header_start = start;
    record_header_shown = next_write_shown();
    if (record_header_shown) {
        build_record_header();
        write_text(record_header_line);
    } else {
        header_built = false;
        force_flag = false;
    }

    cursor.pos = body_start;
    cursor.end = length > 0 ? body_start + length - 1 : body_start;
    next_record += taken;
    remaining -= taken;
}

// Tells the observers of the record whose header was just read (its name,
// type and offset as the header line shows them), and of the trouble its
// header showed. Out of line, so that the walk that nobody listens to keeps
// its registers.
[[gnu::noinline]] void notify_record_start() {
    const std::string_view name = header_name;
    const std::uint8_t type = header_type;
    const image_pos start = header_start;
    const std::uint8_t trouble = header_trouble;
    header_trouble = 0;
    const bool cut = (trouble & length_cut) != 0;
    const record_start record{
        .type = type,
        .name = name,
        .offset = start,
        .length = cut ? 0u : image_byte(start + 1) | (std::uint32_t{image_byte(start + 2)} << 8u),
        .length_ok = (trouble & (length_cut | length_large)) == 0,
        .checksum_ok = (trouble & sum_wrong) == 0};
    notify([&](record_observer& o) { o.on_record_start(record); });
    if (cut) notify_record_warning("the length word is cut off by the end of the file");
    if ((trouble & length_large) != 0) notify_record_warning("the length word is too large");
    if ((trouble & sum_wrong) != 0) notify_record_warning("the checksum is not 0");
}

// The first body byte of the record whose type byte is at `start`.
image_pos body_start(image_pos start) { return std::min<image_pos>(start + 3, walk_end); }

// Under --keep-going: a record whose fields did not fill its body exactly is
// reported and the walk goes on. Its header line is brought out first when
// quiet mode hid it; bytes left unread are dumped with their offsets in the
// body.
void report_unconsumed_record(image_pos first_body_byte) {
    show_record_header_once();
    write_forced("\a*** The fields of the record above did not fill its body exactly.\n");
    notify_record_warning(unfilled_body_warning);
    if (body_left()) dump_record_hex(static_cast<std::uint16_t>(cursor.pos - first_body_byte));
    drop_rest();
    kept_going_past_record = true;
    if (check_mode) drop_field_findings();
}

}  // namespace

image_pos walk_records(image_pos first, image_pos end) {
    // A stretch never reaches beyond the image.
    end = std::min<image_pos>(end, file_image.size());
    first = std::min(first, end);
    walk_end = end;
    remaining = end - first;
    next_record = first;
    while (remaining != 0) {
        check_mapped_file();
        image_pos start = next_record;
        std::uint8_t type = image_byte(next_record);
        // A header that the records of a new module follow ends the module
        // being walked before it (records/module_bounds.hpp).
        if (walk_one_module && start != first && omf::is_module_header(type) && omf::header_begins_module(start, end))
            break;
        ++next_record;
        --remaining;

        std::uint8_t mapped = (type < first_record_type || type > last_record_type) ? unknown_record_type : type;
        const record_kind& kind = record_kind_of(mapped);
        current_record = {.type = type,
                          .is_32bit = (mapped & 1) != 0,
                          .selected = kind.selected_by != 0 && option(kind.selected_by),
                          .offset = start};
        show_record_header(record_is_32bit ? kind.name32 : kind.name16, type, start);
        image_pos body_end = cursor.end;
        if (record_starts_wanted) notify_record_start();

        dumped_flag = false;
        if (check_mode) check_record_start(type, record_is_32bit ? kind.name32 : kind.name16, start);
        kind.handler(current_record);
        // A cut that came while the handler read: the read error, not the
        // record's own fatal check of fields read from zero pages.
        check_mapped_file();

        if (!body_consumed()) {
            if (!keep_going) fatal_exit("*** Record count non-zero.\n");
            report_unconsumed_record(body_start(start));
        }
        if (option('d') && !dumped_flag) {
            cursor.pos = start;
            cursor.end = body_end;
            dump_record_hex(0);
        }
        if (check_mode) check_record_end();
        if (walk_one_module && omf::is_module_end(type)) break;
    }
    check_mapped_file();
    return next_record;
}

void reset_walker() {
    current_record = {};
    walk_one_module = false;
    record_header_line.clear();
    record_header_shown = false;
    header_built = false;
    header_name = {};
    header_type = 0;
    header_start = 0;
    remaining = next_record = walk_end = 0;
    header_trouble = 0;
    cursor = {};
    dumped_flag = false;
}

}  // namespace modpeek
