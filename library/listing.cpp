#include "library/listing.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/base_name.hpp"
#include "core/options.hpp"
#include "core/outcome.hpp"
#include "input/cursor.hpp"
#include "library/extended_dictionary.hpp"
#include "library/layout.hpp"
#include "library/module_walk.hpp"
#include "library/publics.hpp"
#include "output/format.hpp"
#include "output/writer.hpp"
#include "records/check/check.hpp"
#include "records/dump.hpp"
#include "records/record_types.hpp"
#include "records/xref/cross_reference.hpp"

namespace modpeek {

namespace {

// Set when a module's listing ended in a fatal error under --keep-going: the
// other modules are listed all the same, and the run ends with status 255.
bool module_stopped = false;

image_pos image_size() { return file_image.size(); }

void append_text(line_buffer& line, std::string_view text) {
    append_file_text(line, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Whether the views check the library (library_warnings_to is set): then
// nothing of the listing is written, and each warning goes to the sink.
bool for_views() { return library_warnings_to != nullptr; }

// A line of the library's structure, not written for the views.
void show_line(line_buffer& line) {
    if (!for_views()) write_line(line);
}

// A note of the library's structure: forced, but not for the views, whose
// diagnostics are troubles only.
void note(std::string_view line) {
    if (!for_views()) write_forced(line);
}

// A warning of the library's structure.
void warn(line_buffer& line) { library_warning(line); }

void append_module(line_buffer& line, int m) {
    line += "module ";
    append_decimal(line, static_cast<std::uint64_t>(m) + 1);
}

void warn_about_module(int m, std::string_view what) {
    line_buffer line("\a*** Module ");
    append_decimal(line, static_cast<std::uint64_t>(m) + 1);
    line += " at offset ";
    append_hex(line, lib_modules[static_cast<std::size_t>(m)].start, 4);
    line += what;
    warn(line);
}

// A record-like line of the library's own structure: "LIBHDR:  Type F0,
// Offset 0000" (not forced).
void write_structure_line(std::string_view name, std::uint8_t type, image_pos offset) {
    line_buffer line(name);
    line += ":  Type ";
    append_hex2(line, type);
    line += ", Offset ";
    append_hex(line, offset, 4);
    show_line(line);
}

// The hex dump of bytes of the image that are no record's body.
void dump_bytes(image_pos from, image_pos to) {
    if (for_views()) return;
    cursor.pos = from;
    cursor.end = to;
    dump_record_hex(0);
}

bool all_zero(image_pos from, image_pos to) {
    std::span<const std::uint8_t> bytes = image_bytes(from, to - from);
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Under option d: the dump of a record whose fields end at `fields_end` and
// whose bytes after them up to `to` mean nothing; those are dumped only when
// they are not all zero.
void dump_structure_record(image_pos from, image_pos fields_end, image_pos to) {
    if (!option('d')) return;
    fields_end = std::min(fields_end, to);
    dump_bytes(from, all_zero(fields_end, to) ? fields_end : to);
}

void list_header() {
    write_structure_line("LIBHDR", 0xF0, 0);
    if (!lib_header.complete) {
        line_buffer w("\a*** The library header is cut off by the end of the file.");
        warn(w);
        if (option('d')) dump_bytes(0, image_size());
        return;
    }
    line_buffer line(indent, ' ');
    line += "Page size ";
    append_decimal(line, lib_header.page_size);
    line += ", Dictionary offset ";
    append_hex(line, lib_header.dictionary_offset, 8);
    line += ", Blocks ";
    append_decimal(line, lib_header.dictionary_blocks);
    line += ", Flags ";
    append_hex2(line, lib_header.flags);
    line += (lib_header.flags & 1) != 0 ? " (case-sensitive)" : " (case-insensitive)";
    show_line(line);
    if (!page_size_valid) {
        line_buffer w("\a*** The page size ");
        append_decimal(w, lib_header.page_size);
        w += " is not a power of two from 16 to 32768.";
        warn(w);
    }
    if (!has_dictionary()) {
        // Not a fault: the publics are then found by reading the modules.
        note("*** Note: The library has no dictionary (offset 0, 0 blocks): nothing is checked against it.\n");
    } else if (!dictionary_in_file) {
        line_buffer w("\a*** The dictionary of ");
        append_decimal(w, lib_header.dictionary_blocks);
        w += " blocks at offset ";
        append_hex(w, lib_header.dictionary_offset, 8);
        w += dictionary_end() > image_size() ? " lies outside the file." : " lies within the header's page.";
        warn(w);
    }
    dump_structure_record(0, 10, std::min<image_pos>(lib_header.page_size, image_size()));
}

}  // namespace

void check_module_place(int m) {
    const library_module& mod = lib_modules[static_cast<std::size_t>(m)];
    if (mod.start % lib_header.page_size != 0) warn_about_module(m, " does not start at a page boundary.");
    if (!mod.headed) warn_about_module(m, " does not start with THEADR or LHEADR.");
    if (mod.start / lib_header.page_size > 0xFFFF)
        warn_about_module(m, " starts past page FFFF, which no dictionary entry can name.");
}

namespace {

void list_module(int m) {
    library_module& mod = lib_modules[static_cast<std::size_t>(m)];
    if (!option('z')) {
        line_buffer line("MODULE:  Number ");
        append_decimal(line, static_cast<std::uint64_t>(m) + 1);
        line += ", Page ";
        append_hex(line, mod.start / lib_header.page_size, 4);
        line += ", Offset ";
        append_hex(line, mod.start, 4);
        line += ", Name ";
        append_text(line, mod.name);
        line.push_back('\n');
        write_forced(line);
    }
    check_module_place(m);

    start_module_state();
    if (option('z')) set_cross_reference_file(base_name_of(mod.name));
    // The walk ends after the module's MODEND, or at the module area's end;
    // the publics that its records define are gathered meanwhile.
    module_walk_end end{};
    try {
        const gathering_module_publics gathering;
        end = walk_module(mod.start, module_area_end);
    } catch (const run_stopped& stop) {
        // A fatal error of the module's records ends the module; one of the
        // run (standard output or the mapped file lost) ends the run.
        if (stop.reader_gone || stop.output_failed || stop.status != 255 || standard_output_failed() || input_cut_short())
            throw;
        // The next module is found past the damage: after the MODEND that
        // the module's length words lead to, or, where they lead past the
        // module area, as resume_after_damage says.
        module_stopped = true;
        discard_module_publics();
        if (check_mode) check_module_end();
        find_module_end(mod);
        if (mod.ended) mod.next = named_module_before(mod, mod.next);
        return;
    }
    if (check_mode) check_module_end();
    set_module_end(mod, end.next, end.at_module_end);
    if (end.at_next_module) {
        // A header that the records of a new module follow: the module ends
        // before it, and the next one starts there.
        mod.cut_by_header = true;
        line_buffer what(" has no MODEND before the ");
        what += omf::form16(image_byte(mod.end)) == omf::LHEADR ? "LHEADR" : "THEADR";
        what += " at offset ";
        append_hex(what, mod.end, 4);
        what += ", which begins the next module.";
        warn_about_module(m, what);
    } else if (!mod.ended) {
        warn_about_module(m, dictionary_in_file ? " runs into the dictionary." : " runs to the end of the file.");
        // A record's length ran past the module area: the next module is
        // looked for past that record.
        find_module_end(mod);
    }
    mod.walked = true;
    // The publics are looked up in the dictionary, read before the modules:
    // a cut since then is the read error, not publics missing from zeros.
    if (has_dictionary()) check_input_intact_through(image_size());
    if (check_module_publics(m) != 0) exit_status = 1;
}

// Under option d: the bytes after module m up to `to` (the next module, the
// end record or the module area's end), when they are not all zero.
void list_padding(int m, image_pos to) {
    const image_pos from = lib_modules[static_cast<std::size_t>(m)].end;
    if (!option('d') || from >= to) return;
    check_input_intact_through(to);
    if (all_zero(from, to)) return;
    line_buffer line("PADDING:  Offset ");
    append_hex(line, from, 4);
    show_line(line);
    dump_bytes(from, to);
}

// Where the bytes after the last module found end: at the end record or the
// module area's end.
image_pos module_area_rest() { return end_record_found ? end_record_offset : module_area_end; }

// Lists every module as it is found: its walk finds its end, and so where the
// next one may start (the records are read once, in file order); the padding
// after one is known once the next is found.
void list_all_modules() {
    image_pos at = first_module_offset();
    while (find_module_start(at)) {
        lib_modules.push_back(module_starting_at(at));
        const int m = static_cast<int>(lib_modules.size() - 1);
        if (m > 0) list_padding(m - 1, at);
        list_module(m);
        at = lib_modules.back().next;
    }
    if (!lib_modules.empty()) list_padding(static_cast<int>(lib_modules.size() - 1), module_area_rest());
}

// Under --member: the modules chosen, from all of them.
void list_selected_modules() {
    for (std::size_t m = 0; m < lib_modules.size(); ++m) {
        if (!lib_modules[m].selected) continue;
        list_module(static_cast<int>(m));
        list_padding(static_cast<int>(m), m + 1 < lib_modules.size() ? lib_modules[m + 1].start : module_area_rest());
    }
}

// The end record, and whether it ends where the dictionary begins. Only a
// library whose dictionary lies in the file has a place for it to end.
void list_end_record() {
    if (!end_record_found) {
        if (lib_header.complete && dictionary_in_file) {
            line_buffer w("\a*** No end record (F1) follows the modules.");
            warn(w);
        }
        return;
    }
    write_structure_line("LIBEND", 0xF1, end_record_offset);
    image_pos end = module_area_end;
    if (end_record_offset + 3 <= end) end = std::min(end, end_record_end(end_record_offset));
    dump_structure_record(end_record_offset, end_record_offset + 3, end);
    if (dictionary_in_file && !end_record_in_place(end_record_offset)) {
        line_buffer w("\a*** The end record ends at offset ");
        append_hex(w, end_record_end(end_record_offset), 4);
        w += ", not where the dictionary begins (offset ";
        append_hex(w, lib_header.dictionary_offset, 4);
        w += ").";
        warn(w);
    }
}

// An entry "NAME!" is a module-name entry: the librarian names the module at
// its page as it chooses (often the object file's name when it was added,
// which need not be the THEADR name), so only its page is checked.
bool is_module_name_entry(const dictionary_entry& e) { return !e.name.empty() && e.name.back() == '!'; }

void warn_about_entry(const dictionary_entry& e, std::string_view what) {
    line_buffer w("\a*** The dictionary entry ");
    append_text(w, e.name);
    w += what;
    warn(w);
}

void list_entry(const dictionary_entry& e) {
    line_buffer line(indent, ' ');
    line += "Block ";
    append_hex(line, e.block, 4);
    line += ", Bucket ";
    append_hex2(line, e.bucket);
    if (e.fault != bucket_fault::none) {
        line += ", Entry offset ";
        const image_pos block = image_pos{lib_header.dictionary_offset} + image_pos{e.block} * dictionary_block_size;
        std::uint32_t at = image_byte(block + e.bucket) * 2u;
        append_hex(line, at, 4);
        show_line(line);
        line_buffer w("\a*** Bucket ");
        append_hex2(w, e.bucket);
        w += " of dictionary block ";
        append_hex(w, e.block, 4);
        w += e.fault == bucket_fault::into_bucket_area ? " points into the bucket area."
                                                       : " points at an entry that runs past the end of its block.";
        warn(w);
        return;
    }
    line += ", Name ";
    append_text(line, e.name);
    line += ", Page ";
    append_hex(line, e.page, 4);
    if (e.module >= 0) {
        line += ", Module ";
        append_decimal(line, static_cast<std::uint64_t>(e.module) + 1);
        line += ' ';
        append_text(line, lib_modules[static_cast<std::size_t>(e.module)].name);
    }
    show_line(line);
    if (e.module < 0) {
        line_buffer what(" names page ");
        append_hex(what, e.page, 4);
        what += ", which is not the start of a module.";
        warn_about_entry(e, what);
    }
    if (!on_probe_sequence(e.name, e.block, e.bucket)) {
        warn_about_entry(e, " is not on its name's probe sequence.");
    } else if (!found_by_lookup(e.name, e.block, e.bucket)) {
        // Lookups that search on past an empty bucket, as the block's free
        // space allows, still find it: real libraries hold such entries.
        line_buffer text("*** Note: The dictionary entry ");
        append_text(text, e.name);
        text += " lies past an empty bucket of a block not marked full on its name's probe sequence: a lookup "
                "that gives up at the first empty bucket misses it.\n";
        note(text);
    }
    if (e.module >= 0 && lib_modules[static_cast<std::size_t>(e.module)].walked && !e.public_found &&
        !is_module_name_entry(e)) {
        line_buffer what(" is not a public of ");
        append_module(what, e.module);
        what += '.';
        warn_about_entry(e, what);
    }
}

void list_dictionary() {
    line_buffer line("LIBDICT:  Offset ");
    append_hex(line, lib_header.dictionary_offset, 4);
    line += ", Blocks ";
    append_decimal(line, blocks_in_file);
    show_line(line);
    std::uint32_t sound = 0;
    for (const dictionary_entry& e : dict_entries) {
        if (e.fault == bucket_fault::none) ++sound;
        if (member_given && (e.module < 0 || !lib_modules[static_cast<std::size_t>(e.module)].selected)) continue;
        list_entry(e);
    }
    if (member_given) return;
    line.assign(std::string_view("         Entries "));
    append_decimal(line, sound);
    line += ", Blocks ";
    append_decimal(line, blocks_in_file);
    line += ", Full ";
    append_decimal(line, full_blocks);
    show_line(line);
}

void warn_about_extended(std::string_view what) {
    line_buffer w("\a*** The extended dictionary");
    w += what;
    warn(w);
}

// The module that an extended dictionary's table entry names by its page:
// "Module 3 NAME", or "Page 0123" when no module starts there.
void append_table_module(line_buffer& line, std::uint16_t page) {
    int m = module_at_page(page);
    if (m < 0) {
        line += "Page ";
        append_hex(line, page, 4);
        return;
    }
    line += "Module ";
    append_decimal(line, static_cast<std::uint64_t>(m) + 1);
    line += ' ';
    append_text(line, lib_modules[static_cast<std::size_t>(m)].name);
}

void warn_about_list(std::uint16_t page, std::string_view what) {
    line_buffer w("'s list of ");
    append_table_module(w, page);
    w += what;
    warn_about_extended(w);
}

// "1st", "2nd", "3rd", "4th", ... "11th", "21st".
void append_ordinal(line_buffer& line, std::uint32_t n) {
    append_decimal(line, n);
    const std::uint32_t tens = n % 100;
    const std::uint32_t ones = n % 10;
    static constexpr std::string_view suffixes[4] = {"th", "st", "nd", "rd"};
    line += suffixes[(tens >= 11 && tens <= 13) || ones > 3 ? 0 : ones];
}

// The dependency list of table entry i, whose module is at `page`, as the
// value gives it: each word that the list gives on a line, a list that runs
// into words already shown ending with one line that names the list it
// continues as and the entry of that list where it joins, so that the lines
// are at most one per word and one per table entry. A list that starts
// inside the module table is not followed; one that runs past the end, or
// names a position that the table does not hold, is shown with a warning.
void list_dependencies(const extended_dictionary& x, const dependency_list& list, std::uint16_t page) {
    if (list.starts_in_table) {
        warn_about_list(page, " starts inside its module table.");
        return;
    }
    line_buffer line(indent, ' ');
    for (const std::uint32_t position : list.needs) {
        line.resize(indent);
        line += "  needs ";
        if (position < x.pages.size()) {
            append_table_module(line, x.pages[position]);
            show_line(line);
        } else {
            line += "position ";
            append_decimal(line, position);
            show_line(line);
            line_buffer what(" names position ");
            append_decimal(what, position);
            what += ", which its table does not hold.";
            warn_about_list(page, what);
        }
    }
    if (list.joined) {
        line.resize(indent);
        line += "  continues as the list of ";
        append_table_module(line, x.pages[list.joined_list]);
        line += " from its ";
        append_ordinal(line, list.joined_entry);
        line += " entry";
        write_line(line);
        return;
    }
    if (list.runs_past_end) warn_about_list(page, " runs past its end.");
}

// The extended dictionary at `at`: the module count, then each module of its
// table, and on lines of their own the modules that its dependency list
// names. Returns where it ends.
image_pos list_extended_dictionary(image_pos at) {
    const extended_dictionary& x = lib_extended_dictionary;
    write_structure_line("LIBEXTD", extended_dictionary_type, at);
    if (x.header_cut) {
        warn_about_extended(" is cut off by the end of the file.");
        return image_size();
    }
    if (x.cut) warn_about_extended(" is cut off by the end of the file.");
    if (option('d')) dump_bytes(at, x.end);
    if (!x.has_table) {
        warn_about_extended("'s module table runs past its end.");
        return x.end;
    }
    line_buffer line("         Modules ");
    append_decimal(line, x.module_count);
    show_line(line);
    if (x.pages.size() < x.module_count + std::size_t{1}) warn_about_extended("'s module table runs past its end.");
    for (std::size_t i = 0; i < x.lists.size(); ++i) {
        const std::uint16_t page = x.pages[i];
        line.resize(indent);
        append_table_module(line, page);
        show_line(line);
        if (module_at_page(page) < 0) {
            line_buffer what(" names page ");
            append_hex(what, page, 4);
            what += ", which is not the start of a module.";
            warn_about_extended(what);
        }
        list_dependencies(x, x.lists[i], page);
    }
    return x.end;
}

void list_after_dictionary() {
    // The dictionary lies in the file here, so its end is an offset in the image.
    image_pos at = static_cast<image_pos>(dictionary_end());
    if (lib_extended_dictionary.present) at = list_extended_dictionary(at);
    if (at >= image_size()) return;
    line_buffer line("LIBDATA:  Offset ");
    append_hex(line, at, 4);
    line += ", ";
    append_decimal(line, image_size() - at);
    line += " bytes";
    show_line(line);
    dump_bytes(at, image_size());
}

// Under --member: marks the modules named so, or that the dictionary says
// define a name given; when a name finds no module, says so for each such
// name and ends the run before anything is listed.
void select_members() {
    for (library_module& m : lib_modules) m.selected = false;
    bool all_found = true;
    for (const std::string& name : member_names) {
        const bool any = select_modules_named(name);
        if (!any) {
            std::string message = "No module of ";
            message += completed_name;
            message += " is named ";
            message += name;
            message += " or defines it.\n";
            write_error(message);
        }
        all_found = all_found && any;
    }
    if (!all_found) throw run_stopped{status_no_member};
}

}  // namespace

void library_warning(line_buffer& line) {
    if (for_views()) {
        library_warnings_to(line.view());
        return;
    }
    line.push_back('\n');
    write_forced(line);
    exit_status = 1;
}

void check_library_header() { list_header(); }

void check_library_rest() {
    list_end_record();
    if (blocks_in_file > 0) list_dictionary();
    if (dictionary_in_file) list_after_dictionary();
}

void list_library() {
    module_stopped = false;
    read_library_layout();
    index_dictionary();
    if (member_given) {
        find_all_modules();
        resolve_entry_modules();
        select_members();
    }
    // A mapped library that another process cut short reads as zeros past its
    // new end: the run then ends with the read error, before and after the
    // parts that the walker does not guard (the dictionary's last page too).
    check_input_intact_through(image_size());
    list_header();
    if (member_given) {
        list_selected_modules();
    } else {
        list_all_modules();
        resolve_entry_modules();
    }
    start_module_state();
    if (!member_given) list_end_record();
    // The dictionary and what follows it are shown from the image as read
    // before the modules were listed: a cut since then is the read error.
    check_input_intact_through(image_size());
    if (blocks_in_file > 0) list_dictionary();
    if (!member_given && dictionary_in_file) list_after_dictionary();
    check_input_intact();
    if (module_stopped) throw run_stopped{255};
}

void refuse_members_of_object_file() {
    write_error(completed_name + " is not a library: --member chooses among the modules of a library.\n");
    throw run_stopped{status_no_member};
}

void reset_library() {
    list_libraries = false;
    member_given = false;
    member_names.clear();
    module_stopped = false;
    reset_library_layout();
    reset_library_publics();
}

}  // namespace modpeek
