#include "views/runner.hpp"

#include <algorithm>
#include <deque>
#include <span>
#include <vector>

#include "core/options.hpp"
#include "core/outcome.hpp"
#include "input/cursor.hpp"
#include "library/layout.hpp"
#include "library/listing.hpp"
#include "library/publics.hpp"
#include "library/module_walk.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/defs/names.hpp"
#include "records/module_bounds.hpp"
#include "records/observer.hpp"
#include "records/record_types.hpp"
#include "views/input_services.hpp"
#include "views/link_search.hpp"
#include "views/module_choice.hpp"

namespace modpeek {

namespace {

view_place_value place;

// The read error of a mapped file cut short was reported for the file being
// read: once is enough.
bool read_error_reported = false;

// The run's own observer, registered before the views: it keeps the place
// of the walk (the module's name, the record last met) and turns the
// warnings of the records into diagnostics.
class place_keeper final : public record_observer {
public:
    record_start last_record;
    bool record_met = false;
    int file_status = view_status_clean;

    void on_record_start(const record_start& record) override {
        last_record = record;
        record_met = true;
    }
    void on_module_header(const header_value& header) override;
    void on_record_warning(std::string_view message) override;
};
place_keeper keeper;

// The run's file being read, by number; whether the module being walked is
// one the views do not hear (module_choice), and so whose diagnostics are
// not reported either; whether the files stay loaded to the run's end.
std::size_t file_number = 0;
bool muted = false;
bool keep_inputs = false;
std::deque<std::vector<std::uint8_t>> kept_storage;

// Reports a diagnostic: its line on standard error, then to each view; the
// file earns its status.
void report(diagnostic d) {
    if (muted) return;
    d.file = place.file;
    d.library = place.library;
    d.several_modules = place.several_modules;
    write_view_error(diagnostic_line(d));
    for (view* v : chosen_views) v->on_diagnostic(d);
    keeper.file_status = std::max(keeper.file_status, status_of(d));
}

// A diagnostic of the file as a whole, or at `offset`.
diagnostic of_file(diagnostic_severity severity, std::string_view message) {
    diagnostic d;
    d.severity = severity;
    d.message = message;
    return d;
}
diagnostic at_offset(diagnostic_severity severity, std::string_view message, image_pos offset) {
    diagnostic d = of_file(severity, message);
    d.module = place.module;
    d.has_offset = true;
    d.offset = offset;
    return d;
}

// A diagnostic at the record last met, in the module being walked.
diagnostic at_record(diagnostic_severity severity, std::string_view message) {
    diagnostic d = of_file(severity, message);
    d.module = place.module;
    if (keeper.record_met) {
        d.has_offset = true;
        d.offset = keeper.last_record.offset;
        d.record = keeper.last_record.name;
    }
    return d;
}

void place_keeper::on_module_header(const header_value& header) {
    // The first header record names the module; later ones (a source file
    // within it) do not.
    if (!place.module_name.empty() || place.module == 0) return;
    if (header.name.shown > 0)
        place.module_name.assign(reinterpret_cast<const char*>(header.name.bytes + 1), header.name.shown);
}

void place_keeper::on_record_warning(std::string_view message) {
    diagnostic d = at_record(diagnostic_severity::warning, message);
    d.past_listing_stop = listing_stops_at(message);
    report(d);
}

// A stop of the walk that ends the whole run: standard output is gone or
// could not be written.
bool stops_run(const run_stopped& stop) {
    return stop.reader_gone || stop.output_failed || standard_output_failed();
}

void begin_module(std::uint32_t number, image_pos offset) {
    start_module_state();
    place.module = number;
    place.module_offset = offset;
    place.module_name.clear();
    keeper.record_met = false;
    const module_place m{number, offset};
    notify([&](record_observer& o) { o.on_module_begin(m); });
}

void finish_module() {
    const module_place m{place.module, place.module_offset};
    notify([&](record_observer& o) { o.on_module_finish(m); });
    place.module = 0;
}

// Walks one module from `first` to at most `end`; a fatal error of its
// records is its diagnostic. Returns whether the walk reached its end
// without one, and where it ended.
struct module_result {
    bool walked = false;
    module_walk_end end{};
};

module_result walk_view_module(std::uint32_t number, image_pos first, image_pos end) {
    // A module the views do not hear is walked for its end alone.
    const bool unheard = !module_choice.empty() &&
                         (file_number >= module_choice.size() || number > module_choice[file_number].size() ||
                          !module_choice[file_number][number - 1]);
    if (unheard) {
        muted = true;
        for (view* v : chosen_views) remove_observer(*v);
    }
    struct restore {
        bool on;
        ~restore() {
            if (!on) return;
            muted = false;
            for (view* v : chosen_views) {
                if (v->hears_records()) add_observer(*v);
            }
        }
    } restore_views{unheard};
    begin_module(number, first);
    module_result result;
    try {
        result.end = walk_module(first, end);
        result.walked = true;
    } catch (const run_stopped& stop) {
        if (stops_run(stop)) throw;
        const std::string message = view_message_of(fatal_message);
        report(at_record(diagnostic_severity::error, message));
        read_error_reported = read_error_reported || input_cut_short();
    }
    finish_module();
    return result;
}

bool all_zero_from(image_pos at) {
    std::span<const std::uint8_t> rest = image_bytes(at, file_image.size() - at);
    return std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
}

// Whether an object file holds more than one module: by its records' length
// words, a MODEND followed by a THEADR or LHEADR, or a header after the first
// record that begins another module (records/module_bounds.hpp).
bool several_object_modules() {
    const image_pos size = file_image.size();
    for (image_pos at = 0; at + 3 <= size;) {
        const std::uint8_t type = image_byte(at);
        if (at != 0 && omf::header_begins_module(at, size)) return true;
        at += 3 + (image_byte(at + 1) | (image_pos{image_byte(at + 2)} << 8));
        if (omf::is_module_end(type) && at < size && omf::is_module_header(image_byte(at))) return true;
    }
    return false;
}

// The warning of a module that a header of the next module follows before
// any MODEND: the walk ended before the header, at `next`.
void report_cut_by_header(std::uint32_t number, image_pos start, image_pos next) {
    line_buffer message("the module has no MODEND before the ");
    message += omf::form16(image_byte(next)) == omf::LHEADR ? "LHEADR" : "THEADR";
    message += " at offset ";
    append_hex(message, next, 4);
    message += ", which begins the next module";
    diagnostic d = of_file(diagnostic_severity::warning, message.view());
    d.module = number;
    d.has_offset = true;
    d.offset = start;
    report(d);
}

// An object file: its modules one after another, each from its header record
// to its MODEND. What follows the last MODEND is another module when it
// begins with THEADR or LHEADR; zero bytes (padding) are nothing; anything
// else is reported and not read.
void view_object_file() {
    image_pos at = 0;
    const image_pos size = file_image.size();
    for (std::uint32_t number = 1; at < size; ++number) {
        module_result r = walk_view_module(number, at, size);
        if (r.walked && r.end.at_next_module) {
            report_cut_by_header(number, at, r.end.next);
            at = r.end.next;
            continue;
        }
        if (!r.walked || !r.end.at_module_end) return;
        at = r.end.next;
        if (at >= size || all_zero_from(at)) return;
        const std::uint8_t next = image_byte(at);
        if (next != omf::THEADR && next != omf::LHEADR) {
            report(at_offset(diagnostic_severity::warning,
                             "bytes after the last MODEND that begin no module are not read", at));
            return;
        }
    }
}

// A mapped file that another process cut short: the read error, as the
// listing ends with it, once for the file. Returns whether the file was cut
// short, so that nothing more of it is read (its pages past the cut read as
// zeros).
bool input_lost(image_pos through) {
    if (!input_cut_short() && input_intact_through(through)) return false;
    if (!read_error_reported) report(of_file(diagnostic_severity::error, "unable to read " + completed_name));
    read_error_reported = true;
    return true;
}

// A warning of the library's structure, as the library listing words it
// ("\a*** The dictionary entry _x names page 0004, ...."): a diagnostic of
// the file in the views' form.
void report_library_warning(std::string_view warning) {
    const std::string message = view_message_of(warning);
    report(of_file(diagnostic_severity::warning, message));
}

// A library: its modules as its layout finds them (library/layout.hpp), each
// walked as an object module of its own, and its structure checked as the
// library listing checks it (library/listing.hpp), each of its warnings a
// diagnostic.
void view_library() {
    read_library_layout();
    if (!lib_header.complete) {
        report(of_file(diagnostic_severity::error, "the library header is cut off by the end of the file"));
        return;
    }
    // The dictionary and the header are read before the modules are walked,
    // outside the walker's guard: a cut is the read error first.
    if (input_lost(file_image.size())) return;
    index_dictionary();
    library_warnings_to = report_library_warning;
    struct sink_reset {
        ~sink_reset() { library_warnings_to = nullptr; }
    } reset_sink;
    check_library_header();
    image_pos at = first_module_offset();
    while (find_module_start(at)) {
        lib_modules.push_back(module_starting_at(at));
        const std::size_t m = lib_modules.size() - 1;
        check_module_place(static_cast<int>(m));
        module_result r;
        {
            const gathering_module_publics gathering;
            r = walk_view_module(static_cast<std::uint32_t>(m + 1), lib_modules[m].start, module_area_end);
        }
        if (r.walked) {
            // Looked up in the dictionary, read before the modules: a cut
            // since then is the read error.
            if (has_dictionary() && input_lost(file_image.size())) return;
            lib_modules[m].walked = true;
            check_module_publics(static_cast<int>(m));
        } else {
            discard_module_publics();
        }
        library_module& mod = lib_modules[m];
        if (r.walked) {
            set_module_end(mod, r.end.next, r.end.at_module_end);
            if (r.end.at_next_module) {
                mod.cut_by_header = true;
                report_cut_by_header(static_cast<std::uint32_t>(m + 1), mod.start, mod.end);
            } else if (!mod.ended) {
                diagnostic d = of_file(diagnostic_severity::warning, dictionary_in_file
                                                                         ? "the module runs into the dictionary"
                                                                         : "the module runs to the end of the file");
                d.module = static_cast<std::uint32_t>(m + 1);
                d.has_offset = true;
                d.offset = mod.start;
                report(d);
                find_module_end(mod);
            }
        } else {
            if (input_cut_short()) return;
            find_module_end(mod);
            if (mod.ended) mod.next = named_module_before(mod, mod.next);
        }
        at = mod.next;
    }
    resolve_entry_modules();
    start_module_state();
    if (input_lost(file_image.size())) return;
    check_library_rest();
}

void start_file(std::string_view name) {
    place = {};
    place.file = name;
    keeper.file_status = view_status_clean;
    keeper.record_met = false;
    read_error_reported = false;
    completed_name = std::string(name);
    kept_going_past_record = false;
}

// A file that could not be read: its diagnostic, between its begin and end.
int refuse_file(std::string_view message) {
    place.refused.assign(message);
    for (view* v : chosen_views) v->begin_file(place);
    report(of_file(diagnostic_severity::error, message));
    for (view* v : chosen_views) v->end_file(place);
    place.refused.clear();
    return keeper.file_status;
}

int view_image(std::span<const std::uint8_t> image);

// Reads one file with the views; returns its status.
int view_file(const std::string& path, std::vector<std::uint8_t>& shared_storage) {
    start_file(path);
    std::vector<std::uint8_t>& storage = keep_inputs ? kept_storage.emplace_back() : shared_storage;
    std::span<const std::uint8_t> image;
    try {
        image = load_view_input(path, storage);
    } catch (const run_stopped& stop) {
        if (stops_run(stop)) throw;
        return refuse_file(view_message_of(fatal_message));
    }
    const int status = view_image(image);
    if (keep_inputs) {
        keep_view_input();
    } else {
        release_view_input();
    }
    return status;
}

// Reads a file's image, loaded, with the views; returns its status.
int view_image(std::span<const std::uint8_t> image) {
    file_image = image;
    const std::uint32_t errors_before = error_count;
    place.library = !image.empty() && image[0] == 0xF0;
    place.several_modules = place.library || several_object_modules();
    for (view* v : chosen_views) v->begin_file(place);
    if (place.library) {
        view_library();
    } else {
        view_object_file();
    }
    // What the views show at the file's end (names, bytes) lies in the image
    // too: a cut that no walk met is the read error before it.
    (void)input_lost(file_image.size());
    if (kept_going_past_record) {
        diagnostic d = of_file(diagnostic_severity::warning,
                               "read on as under --keep-going, past records at which the listing stops");
        d.past_listing_stop = true;
        report(d);
    }
    for (view* v : chosen_views) v->end_file(place);
    // --check (with --json): errors found in the file earn it 2, as they do
    // the listing.
    if (check_mode && error_count > errors_before) keeper.file_status = std::max(keeper.file_status, 2);
    reset_library_layout();
    file_image = {};
    return keeper.file_status;
}

// The files walked with the chosen views, each read by `read_one(k)`, which
// returns its status.
template <class Read>
int walk_files(std::size_t count, Read read_one) {
    add_observer(keeper);
    for (view* v : chosen_views) {
        if (v->hears_records()) add_observer(*v);
    }
    keep_inputs = std::any_of(chosen_views.begin(), chosen_views.end(), [](view* v) { return v->keeps_inputs(); });
    int worst = view_status_clean;
    for (view* v : chosen_views) v->begin_run();
    for (file_number = 0; file_number < count; ++file_number) worst = std::max(worst, read_one(file_number));
    for (view* v : chosen_views) v->end_run();
    return worst;
}

void let_go_of_inputs() {
    for (view* v : chosen_views) remove_observer(*v);
    release_kept_view_inputs();
    kept_storage.clear();
    keep_inputs = false;
}

// The views over `count` files, each read by `read_one(k)`, which returns
// its status. When the modules are chosen (module_choice.hpp), a walk of the
// link's search alone, with nothing reported, chooses them first.
template <class Read>
int run_over(std::size_t count, Read read_one) {
    begin_view_output();
    // The listing's lines are not built (quiet mode) and nothing stops at the
    // records where the listing stops.
    quiet_mode = true;
    keep_going = true;
    record_starts_wanted = true;
    int worst = view_status_clean;
    try {
        if (modules_are_chosen()) {
            std::vector<view*> views = chosen_views;
            chosen_views = {&the_link()};
            muted = true;
            walk_files(count, read_one);
            muted = false;
            if (!choose_modules(the_link())) worst = status_no_module_chosen;
            let_go_of_inputs();
            chosen_views = std::move(views);
        }
        worst = std::max(worst, walk_files(count, read_one));
        let_go_of_inputs();
    } catch (const run_stopped& stop) {
        record_starts_wanted = false;
        file_image = {};
        release_view_input();
        let_go_of_inputs();
        const bool written = end_view_output();
        if (!written || stop.output_failed) return view_status_error;
        return worst;
    }
    record_starts_wanted = false;
    return end_view_output() ? worst : view_status_error;
}

}  // namespace

const view_place_value& view_place() { return place; }

void write_view_line(std::string_view line) { write_view_text(line); }

int run_views(const std::vector<std::string>& files) {
    std::vector<std::uint8_t> storage;
    return run_over(files.size(), [&](std::size_t k) { return view_file(files[k], storage); });
}

int run_views_on_images(const std::vector<view_input_image>& inputs) {
    return run_over(inputs.size(), [&](std::size_t k) {
        start_file(inputs[k].name);
        const std::span<const std::uint8_t> image = inputs[k].image;
        if (image.empty()) return refuse_file("an empty file");
        if (image[0] != omf::THEADR && image[0] != omf::LHEADR && image[0] != 0xF0)
            return refuse_file(image.size() >= 2 && image[0] == 0x4C && image[1] == 0x01
                                   ? "a COFF object file, not OMF"
                                   : "not an OMF object module or library");
        return view_image(image);
    });
}

}  // namespace modpeek
