#include "driver/run.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base_name.hpp"
#include "core/outcome.hpp"
#include "driver/command_line.hpp"
#include "driver/compare_run.hpp"
#include "driver/extract_run.hpp"
#include "driver/load.hpp"
#include "driver/options.hpp"
#include "driver/services.hpp"
#include "driver/walker.hpp"
#include "input/cursor.hpp"
#include "library/extract.hpp"
#include "library/listing.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/observer.hpp"
#include "records/check/check.hpp"
#include "records/data/data_state.hpp"
#include "records/defs/tables.hpp"
#include "records/dump.hpp"
#include "records/xref/cross_reference.hpp"
#include "views/catalog.hpp"
#include "views/demangle.hpp"
#include "views/runner.hpp"
#include "views/disassembly.hpp"
#include "views/nasm_source.hpp"

namespace modpeek {

namespace {

// Sets how bytes from the file are rendered. By default they are shown safely
// on a terminal, and on a UTF-8 terminal in code page 437, and go out as they
// stand to a pipe or a file; --utf8 and --raw choose one rendering whatever
// standard output is.
void set_up_rendering(rendering render) {
    switch (render) {
        case rendering::utf8:
            terminal_safe = terminal_utf8 = true;
            return;
        case rendering::raw:
            terminal_safe = terminal_utf8 = false;
            return;
        case rendering::automatic:
            break;
    }
    if (stdout_target != output_target::descriptor || !::isatty(output_descriptor)) return;
    terminal_safe = true;
    std::setlocale(LC_CTYPE, "");
    terminal_utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

// The listing of a loaded image: its title, then its records.
void list_image(std::span<const std::uint8_t> image, std::string_view name) {
    file_image = image;
    if (!option('z')) {
        line_buffer title;
        append_mark(title);
        append_mark(title);
        title += " Object module listing of ";
        // The file's name is as untrusted as its contents: on a terminal
        // its control bytes are escaped, as the names inside it are made
        // safe there; to a pipe or a file it stands as given.
        if (terminal_safe) {
            append_escaped_file_name(title, name);
        } else {
            title += name;
        }
        title += " (";
        append_decimal(title, image.size());
        title += " bytes) ";
        append_mark(title);
        append_mark(title);
        title += '\n';
        write_forced(title);
    } else {
        set_cross_reference_file(base_name_of(name));
    }
    if (check_mode) add_observer(check_observer());
    if (option('z')) add_observer(cross_reference_observer());
    if (list_libraries && !image.empty() && image[0] == 0xF0) {
        list_library();
    } else if (member_given) {
        refuse_members_of_object_file();
    } else if (!image.empty()) {
        walk_records(0, image.size());
    }
    if (check_mode) check_end_of_file();
}

// The status a run ends with when it was stopped before its end.
int stopped_status(const run_stopped& stop) { return stop.reader_gone ? exit_status : stop.status; }

}  // namespace

void reset_module_state() {
    init_definition_tables();
    reset_data_state();
    reset_walker();
    reset_check_module();
}

void reset_run_state() {
    install_module_walk();
    install_view_input();
    reset_writer();
    terminal_safe = false;
    terminal_utf8 = false;
    reset_options();
    disassembly_options = {};
    demangle_names = false;
    reset_outcome();
    reset_library();
    reset_extract();
    reset_check_state();
    reset_views();
    observers.fill(nullptr);
    observer_count = 0;
    record_starts_wanted = false;
    reported_codes.fill(false);
    file_image = {};
    lines_taken = false;
    reset_module_state();
}

int run_listing(std::span<const std::uint8_t> image, std::string_view name) {
    completed_name = std::string(name);
    try {
        list_image(image, completed_name);
    } catch (const run_stopped& stop) {
        return flush_output() ? stopped_status(stop) : 255;
    }
    int status = check_mode ? checked_status(final_status()) : final_status();
    return flush_output() ? status : 255;
}

int run_program(int argc, char** argv) {
    reset_run_state();
    std::vector<std::uint8_t> storage;
    std::span<const std::uint8_t> image;
    try {
        command_line line = read_command_line(argc, argv);
        // --extract lists nothing: no banner, no title.
        if (extract_given) return run_extract(line.file);
        set_up_rendering(line.render);
        if (line.views) {
            if (line.files.empty()) {
                write_error("modpeek: no file given -- type MODPEEK --help for help.\n");
                return 255;
            }
            if (compare_chosen()) return run_compare(line.files);
            return disassembly_options.source ? nasm_source_status(run_views(line.files)) : run_views(line.files);
        }
        if (!option('z')) show_banner();
        if (!line.file.named) {
            show_help_text();
            fatal_exit("");
        }
        opened_file file = open_named_file(line.file);
        completed_name = file.name;
        image = load_file(file, storage);
    } catch (const run_stopped& stop) {
        return flush_output() ? stopped_status(stop) : 255;
    }
    return run_listing(image, completed_name);
}

}  // namespace modpeek
