#include "views/diagnostic.hpp"

#include "output/format.hpp"
#include "output/line_buffer.hpp"

namespace modpeek {

int status_of(const diagnostic& d) {
    if (d.severity == diagnostic_severity::error) return view_status_error;
    return d.past_listing_stop ? view_status_kept_going : view_status_warning;
}

std::string diagnostic_line(const diagnostic& d) {
    line_buffer line("modpeek: ");
    // The file's name as untrusted as its contents: its control bytes
    // escaped, so that the message is one line and drives no terminal.
    append_escaped_file_name(line, d.file);
    line += ": ";
    if (d.several_modules && d.module != 0) {
        line += "module ";
        append_decimal(line, d.module);
        line += ": ";
    }
    if (d.has_offset) {
        line += "offset ";
        append_hex(line, d.offset, 4);
        line += ": ";
    }
    if (!d.record.empty()) {
        line += d.record;
        line += ": ";
    }
    line += d.message;
    line += '\n';
    return std::string(line.view());
}

std::string view_message_of(std::string_view fatal) {
    auto strip_prefix = [&](std::string_view prefix) {
        if (fatal.starts_with(prefix)) fatal.remove_prefix(prefix.size());
    };
    strip_prefix("\a");
    strip_prefix("*** ");
    strip_prefix("Fatal error: ");
    while (!fatal.empty() && (fatal.back() == '\n' || fatal.back() == '\r' || fatal.back() == '\a')) fatal.remove_suffix(1);
    if (fatal.ends_with(" -- please correct and retry.")) fatal.remove_suffix(29);
    if (fatal.ends_with('.')) fatal.remove_suffix(1);
    std::string message(fatal);
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z' &&
        (message.size() < 2 || !(message[1] >= 'A' && message[1] <= 'Z')))
        message[0] = static_cast<char>(message[0] - 'A' + 'a');
    return message;
}

}  // namespace modpeek
