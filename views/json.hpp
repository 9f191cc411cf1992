// --json: JSON Lines of every file, module, record, warning and finding, each
// object on a line of its own, rendered from the values that the record
// handlers read (records/observer.hpp). The listing itself is kept quiet
// while the view listens. The objects and their keys are described in
// doc/modpeek-json.schema.json.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "input/cursor.hpp"
#include "output/json_line.hpp"
#include "records/observer.hpp"
#include "views/view.hpp"

namespace modpeek {

// The version of the objects' format, in each file object and in the schema
// (doc/modpeek-json.schema.json, "format_version"): raised with each change
// of a key or a word that a script may rely on. 1 was the format before the
// key was written.
inline constexpr std::uint32_t json_format_version = 2;

// The severities of a "warning" or "finding" object.
enum class json_severity : std::uint8_t { warning, error, note };

// The view of --json: a record's object is begun at its start, takes the
// fields of its value as the handler notifies them, and is written when the
// next record starts or its module ends, followed by the record's warnings
// and findings; what a record does not notify (MODEND's physical start
// address, the bytes shown only in hex) it reads from the record's bytes.
class json_lines_view final : public view {
public:
    void begin_run() override;
    void begin_file(const view_place_value& place) override;
    void end_file(const view_place_value& place) override;
    void on_diagnostic(const diagnostic& d) override;
    // With --segments, --symbols or --undefined, whose objects stand in the
    // place of the records', only the file and warning objects are --json's.
    bool hears_records() const override;

    // The walker's events.
    void on_record_start(const record_start& record) override;
    void on_module_begin(const module_place& module) override;
    void on_module_finish(const module_place& module) override;
    void on_check_finding(bool note, std::string_view sentence) override;

    // The events of the values.
    void on_segment(const segment_value& segment) override;
    void on_public_record(const public_record& record) override;
    void on_external_record(const external_record& record) override;
    void on_module_header(const header_value& header) override;
    void on_names_record(const names_record& record) override;
    void on_library_names(const library_names_record& record) override;
    void on_overlay_record(const overlay_record& record) override;
    void on_end_record(const end_record& record) override;
    void on_symbols_record(const symbols_record& record) override;
    void on_block_record(const block_record& record) override;
    void on_comment_record(const comment_record& record) override;
    void on_typdef_record(const typdef_record& record) override;
    void on_alias_record(const alias_record& record) override;
    void on_line_numbers(const line_number_record& record) override;
    void on_backpatch_record(const backpatch_record& record) override;
    void on_enumerated_data(const data_record& data) override;
    void on_iterated_data(const data_record& record, const iterated_data& data) override;
    void on_comdat_header(const comdat_header& header) override;
    void on_comdat_data(const data_record& data, const iterated_data* blocks) override;
    void on_grpdef_record(const grpdef_record& record) override;
    void on_thread(const fixup_subrecord& thread) override;
    void on_fixup(const fixup_subrecord& fixup) override;
    void on_module_end(std::uint8_t type) override;
    void on_physical_start(const physical_start& start) override;
    void on_start_address(const fix_data_value& fix) override;

private:
    void put_context(json_line& j);
    json_line& start_object(std::string_view kind);
    void write_object();
    void put_file(json_line& j);
    void diagnostic_object(std::string_view kind, json_severity severity, std::string_view message,
                           std::uint32_t module, bool has_offset, image_pos offset, std::string_view record);
    void library_object();
    void dictionary_objects();
    void extended_dictionary_object();
    void close_record();
    void end_module();
    void begin_module(std::uint32_t number, image_pos offset);
    void open_subrecords();
    void put_data(const data_record& data);

    json_line record_;      // the current record's object, while it is open
    json_line other_;       // a warning's, a finding's, a module's object
    line_buffer file_key_;  // ,"file":"PATH" of the current file
    line_buffer held_;      // the lines of the diagnostics of the open record, written after it
    std::string_view path_;
    std::uint32_t module_ = 0;       // the current module's position from 1, 0 before the first
    bool in_module_ = false;
    bool module_open_ = false;       // after a header record, until MODEND or the file's end
    bool record_open_ = false;
    bool in_place_ = false;          // the record's object is built in the views' buffer
    bool heard_ = false;             // the current record's value was heard
    bool subrecords_open_ = false;   // FIXUPP's array of subrecords is open
    bool library_told_ = false;      // a library's header object is written
    image_pos record_offset_ = 0;
    std::uint32_t record_length_ = 0;
    std::uint8_t record_type_ = 0;
    std::string_view record_name_;
    // The current module's summary: its header's name and offset, its
    // records, whether a MODEND ended it.
    name_ref module_name_;
    image_pos module_offset_ = 0;
    std::uint32_t module_records_ = 0;
    bool module_ended_ = false;
    std::uint8_t module_end_type_ = 0;
};

// The view of the run (one per process).
view& json_view();

}  // namespace modpeek
