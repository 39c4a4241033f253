// lettrine_dump record FONT [--face N] [--select TAG] [--char-size S]
//                           [--chars HEX,HEX,...] [--load GID,GID,...]
//                           [--load-flags HEX]
//
// Opens the face through the handle layer as the text layer does and
// prints its face record: identity, names ("mm_axis_name NAME" per
// multiple-master axis), metrics, "available_size H W
// SIZE X Y" lines, "charmap TAG P E FORMAT LANGUAGE" lines, the raw table
// records as numbers in field order, and the style map's size and assigned
// count. Then, in this order: the code of selecting charmap TAG and the
// record's charmap; the code of a nominal size of S (26.6) and the size
// metrics; "glyph C G" for every code point; "kern L R V" for every
// ordered pair of those code points (26.6); then each glyph of --load
// loaded with the handle API's flag word HEX (slot_record.hpp). An open
// failure prints "code N" on stderr and exits with status 1.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lettrine_dump {

int record_command(const std::string& path, std::span<const std::string_view> args);

}  // namespace lettrine_dump
