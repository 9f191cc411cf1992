// The library's reading (include/modpeek/modpeek.hpp): the view runner
// walks the buffer as it walks a file of `modpeek --symbols`, with one view
// that gathers each module's segments, publics and externals as values, and
// the runner's diagnostics, in place of writing lines.
#include <modpeek/modpeek.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/run.hpp"
#include "output/writer.hpp"
#include "records/defs/externals.hpp"
#include "records/defs/names.hpp"
#include "records/defs/tables.hpp"
#include "records/publics/public_record.hpp"
#include "views/runner.hpp"
#include "input/cursor.hpp"

namespace modpeek::api {

namespace {

// A definition table's name at `index` (from 1) as a view into the file;
// empty for 0 or an index past the table's count.
std::string_view entry_name(const definition_table& table, std::uint16_t index) {
    if (index == 0 || index > table.count) return {};
    return name_text(table_name(table, index));
}

class gatherer final : public view {
public:
    file_contents result;

    void begin_file(const view_place_value& place) override { result.library = place.library; }

    void on_module_begin(const module_place& m) override {
        module& mod = result.modules.emplace_back();
        mod.number = m.number;
        mod.offset = m.offset;
        segment_count_ = 0;
        named_ = false;
    }

    void on_module_header(const header_value& header) override {
        // The first header names the module; later ones name its source files.
        if (named_ || result.modules.empty()) return;
        result.modules.back().name = name_text(header.name);
        named_ = true;
    }

    void on_segment(const segment_value&) override { ++segment_count_; }

    void on_public_record(const public_record& record) override {
        if (result.modules.empty()) return;
        for (const public_value& p : record.publics) {
            public_symbol& s = result.modules.back().publics.emplace_back();
            s.name = name_text(p.name);
            s.segment_index = record.base.segment;
            s.segment = entry_name(segdef_table, record.base.segment);
            s.group_index = record.base.group;
            s.group = entry_name(grpdef_table, record.base.group);
            if (record.base.has_frame()) s.frame = record.base.frame;
            s.offset = p.offset;
            s.local = record.local;
        }
    }

    void on_external_record(const external_record& record) override {
        if (result.modules.empty()) return;
        const bool local = record.local;
        const bool communal = record.form == external_form::comdef;
        for (const external_value& e : record.externals) {
            if (!e.complete) continue;
            external_symbol& s = result.modules.back().externals.emplace_back();
            s.name = name_text(e.name);
            s.kind = communal ? (local ? external_kind::local_communal : external_kind::communal)
                              : (local ? external_kind::local_external : external_kind::external);
            s.number = e.number;
        }
    }

    // The segments at the module's end, when its GRPDEFs have given them
    // their groups.
    void on_module_finish(const module_place&) override {
        if (result.modules.empty()) return;
        module& mod = result.modules.back();
        for (std::uint16_t index = 1; index <= segment_count_; ++index) {
            const std::size_t slot = module_segment_slot(index);
            if (slot >= table_capacity) break;
            const segment_value& seg = segments[slot];
            segment& s = mod.segments.emplace_back();
            s.name = entry_name(namdef, seg.name);
            s.class_name = entry_name(namdef, seg.class_name);
            if (seg.group != 0 && seg.group <= table_capacity) s.group = entry_name(namdef, groups[seg.group - 1u].name);
            s.length = seg.length();
            s.alignment = seg.alignment();
            s.combination = seg.combination();
            s.use32 = seg.use32();
        }
    }

    void on_diagnostic(const modpeek::diagnostic& d) override {
        api::diagnostic& out = result.diagnostics.emplace_back();
        out.level = d.severity == diagnostic_severity::error ? diagnostic::severity::error : diagnostic::severity::warning;
        out.message.assign(d.message);
        out.module = d.module;
        out.has_offset = d.has_offset;
        out.offset = d.offset;
        out.record.assign(d.record);
        out.line = diagnostic_line(d);
    }

private:
    std::uint16_t segment_count_ = 0;
    bool named_ = false;
};

// errno's text as the views write it: "no such file or directory".
std::string error_text(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace

file_contents read_buffer(std::span<const std::uint8_t> bytes, std::string_view name) {
    // The start state of a run, as between the files of the program's runs;
    // nothing is written: the views' text and messages are thrown away, and
    // the diagnostics come to the gatherer as values.
    reset_run_state();
    stdout_target = output_target::discard;
    gatherer g;
    chosen_views = {&g};
    const int status = run_views_on_images({view_input_image{std::string(name), bytes}});
    chosen_views.clear();
    reset_run_state();
    g.result.status = status;
    return std::move(g.result);
}

loaded_file read_file(const std::string& path) {
    loaded_file file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) file.bytes.reserve(static_cast<std::size_t>(st.st_size));
        std::uint8_t block[65536];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0) break;
            file.bytes.insert(file.bytes.end(), block, block + got);
        }
        ::close(fd);
    }
    if (error != 0) {
        diagnostic& d = file.contents.diagnostics.emplace_back();
        d.level = diagnostic::severity::error;
        d.message = (fd < 0 ? "unable to open: " : "unable to read: ") + error_text(error);
        d.line = "modpeek: " + path + ": " + d.message + "\n";
        file.contents.status = 255;
        file.bytes.clear();
        return file;
    }
    file.contents = read_buffer(file.bytes, path);
    return file;
}

}  // namespace modpeek::api
