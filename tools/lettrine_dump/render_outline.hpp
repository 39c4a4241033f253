// lettrine_dump render OUTLINE: renders an outline written as text (see
// lettrine/render/outline_text.hpp; "-" reads stdin) and writes the bitmap
// to stdout: P5 (grey, LCD, LCD_V: width x rows bytes) or P4 (mono), with a
// comment line "# left L top T pitch P pixel_mode M". Engine errors print
// their message and exit 1; a bad outline text exits 2.
#pragma once

#include <string>

namespace lettrine_dump {

int render_command(const std::string& path);

}  // namespace lettrine_dump
