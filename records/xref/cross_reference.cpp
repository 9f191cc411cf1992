#include "records/xref/cross_reference.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/format.hpp"
#include "output/line_buffer.hpp"
#include "output/writer.hpp"
#include "records/context.hpp"
#include "records/data/fixup.hpp"
#include "records/data/frame_target.hpp"
#include "records/observer.hpp"
#include "records/publics/public_record.hpp"

namespace modpeek {

namespace {

// The width of the file-name column.
constexpr std::size_t file_column = 9;

class cross_reference final : public record_observer {
public:
    void set_file(std::string_view name) {
        names_.assign(name.substr(0, file_column));
        names_.resize(file_column, ' ');
        line_.clear();
        line_.append(indent, ' ');
    }

    // A PUBDEF's publics: the group (or a blank column) after the file name,
    // then each public's name.
    void on_public_record(const public_record& record) override {
        names_.resize(file_column);
        show_public_record(record, current_record.selected, &names_);
        take_lines();
    }

    // A fix-up: its lines, with a segment or group frame's name and then an
    // external target's name on the names line, which goes out (forced)
    // before the target's line. In quiet mode a fix-up that brings out
    // nothing is not rendered, as the handler does with its own.
    void on_fixup(const fixup_subrecord& fixup) override {
        if (!next_write_shown() && !frame_target_names_both(fixup.fix) && !fixup_shows_in_quiet_mode(fixup)) {
            report_frame_target(fixup.fix);
            take_lines();
            return;
        }
        start_lines();
        finish(show_fixup(line_, fixup, &names_));
    }

    void on_module_end(std::uint8_t type) override { module_type_ = type; }

    // MODEND's logical start address: as a fix-up's frame and target.
    void on_start_address(const fix_data_value& fix) override {
        start_lines();
        append_module_type(line_, module_type_);
        finish(show_frame_target(line_, fix, &names_));
    }

private:
    // The indent on the listing's line, the file-name column alone on the
    // names line.
    void start_lines() {
        line_.resize(indent);
        names_.resize(file_column);
    }

    // Writes the names line when it is complete, then the last line (its
    // newline not even added where quiet mode drops it).
    void finish(bool complete) {
        if (complete) {
            force_flag = true;
            write_line(names_);
        }
        if (next_write_shown()) write_line(line_);
        take_lines();
    }

    // The file-name column, and the names that follow it on the line; the
    // listing's line of a fix-up or start address. Their room is kept from
    // one fix-up to the next.
    line_buffer names_;
    line_buffer line_;
    std::uint8_t module_type_ = 0;
};

cross_reference the_cross_reference;

}  // namespace

record_observer& cross_reference_observer() { return the_cross_reference; }

void set_cross_reference_file(std::string_view name) { the_cross_reference.set_file(name); }

}  // namespace modpeek
