#include "views/undefined.hpp"
namespace modpeek { namespace { class s final : public view {}; s v; } view& undefined_view() { return v; } }
