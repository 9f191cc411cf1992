#include "views/symbols.hpp"
namespace modpeek { namespace { class s final : public view {}; s v; } view& symbols_view() { return v; } }
