// Demangling: the names that C++ and D translators give their symbols,
// turned back into the declarations they stand for, as nm -C does. Five
// manglings are read: Microsoft's ("?Draw@CView@@UAEXPAVCDC@@@Z") through
// LLVM's Demangle library where the build has it; D's ("_D4core4stdc5errnoQgFZi",
// DMD's compressed identifiers of OMF objects too), Watcom's
// ("W?$ct:ios$n()_"), Borland's ("@TWindow@$bctr$qv") and the cfront-style
// one of IBM's VisualAge and C Set++ ("__dt__11BaseTempRefFv") by the code
// here. A name that is not mangled, or whose mangling is not read to its
// end, has no demangled form: it is shown as it stands, never in part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modpeek {

// --demangle (-C): the text views show symbols demangled, and the JSON
// objects of symbols carry a "demangled" key.
inline bool demangle_names = false;

enum class mangling : std::uint8_t { none, microsoft, d, watcom, borland, ibm };

// The mangling that the name's form announces (its prefix and shape), read
// or not: the family a name belongs to for the counts of the corpus.
mangling mangling_of(std::string_view name);

// The name demangled, or an empty string when it is not mangled or its
// mangling could not be read whole.
std::string demangle(std::string_view name);

// Whether the Microsoft mangling is read: the build found LLVM's Demangle
// library.
bool microsoft_demangling_built();

// The families one at a time (for the tests and the counts): each returns
// the empty string for a name it cannot read whole.
std::string demangle_microsoft(std::string_view name);
std::string demangle_d(std::string_view name);
std::string demangle_watcom(std::string_view name);
std::string demangle_borland(std::string_view name);
std::string demangle_ibm(std::string_view name);

// Whether "__CODE__" begins the cfront-style name of an operator ("ct",
// "dt", "pl"...).
bool is_cfront_operator_code(std::string_view code);

// DMD's compression of long identifiers in OMF objects expanded (bytes
// 0x80 and above copy an earlier stretch of the name); the name as it stands
// when it holds none, and the empty string when a copy reaches before the
// name's start.
std::string expand_dmd_compression(std::string_view name);

}  // namespace modpeek
