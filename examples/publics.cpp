// publics FILE...: each module's publics and externals, read through
// modpeek's library (include/modpeek/modpeek.hpp):
//
//   module 1 hello.asm
//   public _main _TEXT:0000
//   external _exit external
//
// A public's place is its segment and offset (the group's name without a
// segment, "frame:FFFF" with neither; "-" for an empty name); an external's kind is external,
// local-external, communal or local-communal. The diagnostics go to standard
// error as `modpeek --symbols` writes them, and the exit status is the worst
// of the files'.
#include <modpeek/modpeek.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A name, or "-" for an empty one.
void put_name(std::string_view name) { put(name.empty() ? "-" : name); }

const char* kind_word(modpeek::api::external_kind kind) {
    switch (kind) {
        case modpeek::api::external_kind::external:
            return "external";
        case modpeek::api::external_kind::local_external:
            return "local-external";
        case modpeek::api::external_kind::communal:
            return "communal";
        case modpeek::api::external_kind::local_communal:
            return "local-communal";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    int worst = 0;
    for (int k = 1; k < argc; ++k) {
        const modpeek::api::loaded_file file = modpeek::api::read_file(argv[k]);
        for (const modpeek::api::module& m : file.contents.modules) {
            std::printf("module %u ", static_cast<unsigned>(m.number));
            put(m.name);
            put("\n");
            for (const modpeek::api::public_symbol& p : m.publics) {
                put(p.local ? "local-public " : "public ");
                put(p.name);
                put(" ");
                if (p.segment_index != 0) {
                    put_name(p.segment);
                } else if (p.group_index != 0) {
                    put_name(p.group);
                } else {
                    std::printf("frame:%04X", static_cast<unsigned>(p.frame));
                }
                std::printf(":%04X\n", static_cast<unsigned>(p.offset));
            }
            for (const modpeek::api::external_symbol& e : m.externals) {
                put("external ");
                put(e.name);
                std::printf(" %s\n", kind_word(e.kind));
            }
        }
        std::fflush(stdout);
        for (const modpeek::api::diagnostic& d : file.contents.diagnostics) std::fputs(d.line.c_str(), stderr);
        worst = std::max(worst, file.contents.status);
    }
    return worst;
}
