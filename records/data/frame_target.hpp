// The frame and target of a fix-up or of a logical start address: the fix
// data byte, the frame datum, the target datum and the target displacement.
// Also the group-frame warnings of quiet mode, the frame/target reports of
// option f and the cross-reference lines of option z.
#pragma once

#include "output/line_buffer.hpp"

namespace modpeek {

// On entry `line` holds the indent and the caller's text. Reads the fix data
// and what follows it, completes the line with the frame and writes it, and
// leaves the indent and the target text in `line` for the caller to write.
// Frame method 7 reads nothing more and leaves the caller's text unchanged.
void show_frame_target(line_buffer& line);

// Quiet mode, for a fix-up whose lines are not shown: reads the fix data and
// what follows it exactly as show_frame_target does, without building the
// lines, and makes the frame/target report of option f. Returns false where
// show_frame_target would bring something out (a group-frame warning, the
// cross-reference lines of option z); the caller then puts the cursor back
// and lists the fix-up with show_frame_target.
bool pass_frame_target_unshown();

}  // namespace modpeek
