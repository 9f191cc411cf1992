#include "driver/options.hpp"

#include "core/outcome.hpp"

namespace modpeek {

namespace {

constexpr std::string_view banner =
    "MODPEEK   -- Version 1.75 -- An Object Module Displayer\n"
    "   Lists the records of a relocatable OMF object module\n";

constexpr std::string_view help_text[] = {
    "MODPEEK -- Display contents of an .OBJ file\n\nSyntax:\n\nMODPEEK filename [options]\n\nwhere options may be "
    "zero or more of\n\n",
    "/w   Display warning messages only (used to detect segment frames\n     where there should have been group "
    "frames)\n/d   Display data values, too\n/g   Display GRPDEF records only\n/n   Display LNAMES records only\n/p "
    "  Display PUBDEF records only\n",
    "/s   Display SEGDEF records only\n/x   Display EXTDEF records only\n",
};

}  // namespace

void show_banner() {
    if (banner_shown) return;
    force_flag = true;
    write_text(banner);
    banner_shown = true;
}

void show_help_text() {
    for (std::string_view part : help_text) write_text(part);
}

std::span<const std::string_view> help_texts() { return help_text; }

std::string_view banner_first_line() { return banner.substr(0, banner.find('\n') + 1); }

}  // namespace modpeek
