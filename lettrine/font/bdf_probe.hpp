// Recognising a BDF text font by its first keyword.
#pragma once

#include <optional>
#include <string_view>

namespace lettrine::font {

// The keyword (first white-space-separated token) of the first line that
// is not empty once trimmed of Unicode white space; none when every line is.
// Lines end at line feeds; a carriage return before one is dropped.
std::optional<std::string_view> first_bdf_keyword(std::string_view text);

// Whether `keyword` is one of the BDF keywords the probe accepts.
bool is_bdf_probe_keyword(std::string_view keyword) noexcept;

}  // namespace lettrine::font
