// The options the glyph-loading commands share, and opening the face they
// load from at the asked size.
#pragma once

#include "lettrine/api/face.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lettrine_dump {

struct LoadOptions {
    std::string path;
    std::vector<std::string_view> positional;  // after the font
    std::uint64_t face = 0;
    float size = 12;
    std::uint32_t flags = 0;     // the load mode's flags and --flags
    std::uint32_t render = 0;    // RENDER and the target of --render / --mode
    std::string load_name = "default";
    std::string mode_name = "gray";
    std::optional<std::string> glyph_list;  // --glyphs
    std::optional<std::string> coords;      // --coords: design coordinates of a variable face
};

// Parses `args` (the command word first); nullopt after printing why.
std::optional<LoadOptions> parse_load_options(std::span<const std::string_view> args, bool sheet);

// The face of the file at the asked size (a nominal request of size × 64),
// moved to --coords first.
lettrine::error::FontResult<lettrine::api::Face> open_sized_face(const LoadOptions& options);

}  // namespace lettrine_dump
