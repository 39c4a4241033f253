// Interpolation of untouched points (IUP): points between touched points
// of a contour follow them, in proportion to their unscaled positions.
#pragma once

#include "lettrine/tt/hinter/zone.hpp"

#include <cstddef>
#include <cstdint>

namespace lettrine::tt::hinter::iup {

// Axis 1 is x (touch bit 0x1), axis 0 is y (touch bit 0x2).
void iup_impl(zone::GlyphZone& zone, std::uint8_t axis) noexcept;

// Sets the current positions of points a..=b from the references r1, r2.
void seg(std::int32_t* cur, const std::int32_t* org, const std::int32_t* orus, std::size_t a, std::size_t b,
         std::size_t r1, std::size_t r2) noexcept;

}  // namespace lettrine::tt::hinter::iup
