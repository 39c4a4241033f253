// Outlines written as text, for tools, benchmarks and model comparisons:
// one statement per line, '#' starts a comment.
//   mode gray|mono|lcd|lcdv      render mode (default gray; or 0..3)
//   flags N                      outline flags (decimal or 0x hex)
//   limit X Y                    ppem size limit
//   contour x y t x y t ...      one contour: 26.6 points with tags (1 on,
//                                0 conic, 2 cubic), which also fill the
//                                explicit tag list
//   raw                          keep the points as given; without it the
//                                outline is placed (moved to its pixel box)
//   box X0 Y0 X1 Y1 / placement L B T / ends E... / count N / modes M...
//                                set the record's fields after placing
//   end                          ends this outline (several may follow in one text)
#pragma once

#include "lettrine/font/loaded_outline.hpp"

#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <string>
#include <utility>

namespace lettrine::render {

struct OutlineText {
    font::LoadedOutline outline;
    std::uint8_t mode = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> limit;
};

// Reads one outline up to "end" or the end of the stream. The error is the
// offending line; an exhausted stream gives an outline without points.
std::expected<OutlineText, std::string> read_outline_text(std::istream& in);

}  // namespace lettrine::render
