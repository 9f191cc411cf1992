// --segments: one line per segment of every module, as objdump -h has one
// per section (the columns are described in segments.cpp and the README).
#pragma once

#include "views/view.hpp"

namespace modpeek {

view& segments_view();

}  // namespace modpeek
