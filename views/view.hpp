// A view: a consumer of the record observer's events that writes lines of
// its own in place of the listing's (--segments, --symbols, --undefined).
// The view runner (views/runner.hpp) walks every file given, each module of
// a library as one of its own, with the listing's output thrown away, and
// tells each chosen view of the run, the files, the modules, the records'
// values and the diagnostics; a view writes through write_view_text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/observer.hpp"
#include "views/diagnostic.hpp"

namespace modpeek {

// Where the walk stands: the file and, inside it, the module. Kept by the
// runner, read by the views (view_place()).
struct view_place_value {
    std::string_view file;        // the path as given on the command line
    bool library = false;         // the file begins with F0: a library
    // A library, or an object file of more than one module: its lines name
    // the module.
    bool several_modules = false;
    std::uint32_t module = 0;     // the module's number in the file from 1; 0 between modules
    image_pos module_offset = 0;  // its first record's offset
    std::string module_name;      // its THEADR or LHEADR name (bytes as they stand), empty before one
    // Why the file is not read as OMF (it does not open, cannot be read, is
    // empty or of another format); empty for a file that is read.
    std::string refused;
};

class view : public record_observer {
public:
    // Before the first file, after the last one.
    virtual void begin_run();
    virtual void end_run();
    // Each file given, in command-line order, before its first module and
    // after its last (also when it could not be opened or read: then
    // begin_file is followed by its diagnostic and end_file).
    virtual void begin_file(const view_place_value& place);
    virtual void end_file(const view_place_value& place);
    // A diagnostic of the file or module being read, as the runner writes it
    // on standard error (views/diagnostic.hpp).
    virtual void on_diagnostic(const diagnostic& d);
    // Whether the view hears the walk's events (record_observer): a view
    // that writes only for files and diagnostics in this run says no, and is
    // then not registered as an observer.
    virtual bool hears_records() const;
    // Whether the view reads names of the files after their walk (views into
    // the images): the runner then keeps every file loaded to the run's end.
    virtual bool keeps_inputs() const;

    // The module events (on_module_begin, on_module_finish), the record
    // events (on_record_start, on_record_warning) and the values of the
    // records come through record_observer.

protected:
    view() = default;
    view(const view&) = default;
    view& operator=(const view&) = default;
    ~view() = default;
};

// The place of the walk, for the views' lines.
const view_place_value& view_place();

// Writes a view's text to standard output (the listing's output is thrown
// away meanwhile). Lines are best built in a line_buffer and written whole.
void write_view_line(std::string_view line);

}  // namespace modpeek
