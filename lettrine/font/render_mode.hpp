// The hinting and rendering target of a glyph load.
#pragma once

#include <cstdint>

namespace lettrine::font {

enum class RenderMode : std::uint8_t { Gray = 0, Mono = 1, Lcd = 2, LcdV = 3 };

}  // namespace lettrine::font
