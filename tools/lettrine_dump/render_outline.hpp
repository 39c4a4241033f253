// lettrine_dump render OUTLINE: renders a hand-written outline and writes
// the bitmap as a PNM file to stdout.
#pragma once

#include <string>

namespace lettrine_dump {

// The outline file is text, one statement per line ('#' starts a comment):
//   mode gray|mono|lcd|lcdv      render mode (default gray)
//   flags N                      outline flags (decimal or 0x hex)
//   limit X Y                    ppem size limit
//   contour x y t x y t ...      one contour: 26.6 points with tags
//                                (1 on, 0 conic, 2 cubic); tags go to the
//                                explicit tag list
//   raw                          keep the points as given; without it the
//                                outline is placed (moved to its pixel box)
//   box X0 Y0 X1 Y1 / placement L B T / ends E... / count N / modes M...
//                                override the record's fields after placing
// Output: P5 (grey, LCD: width x rows bytes) or P4 (mono) with a comment
// line "# left L top T pitch P pixel_mode M". Errors print the engine's
// message and exit 1.
int render_command(const std::string& path);

}  // namespace lettrine_dump
