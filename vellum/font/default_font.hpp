// The embedded default outline font: a cut-down, renamed DejaVu Sans of
// 116 glyphs covering printable ASCII and a few typographic marks (see
// scripts/fonts/make_default_outline_font.py and
// vellum/font/data/default_sans.LICENSE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vellum::font::default_font {

// The font file's bytes, compiled in by the build.
std::span<const std::uint8_t> outline_font_bytes();

inline std::span<const std::uint8_t> bytes() noexcept { return outline_font_bytes(); }

// One shared copy of the bytes for every font opened on them.
std::shared_ptr<const std::vector<std::uint8_t>> shared_bytes();

}  // namespace vellum::font::default_font
