// Loading an outline into the hinter's work record: the points with their
// scaled and font-unit positions, the contour rings, the orientation, the
// direction of travel at every point and the points that will only be
// interpolated (weak).
#pragma once

#include "lettrine/autohint/types.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>
#include <span>

namespace lettrine::autohint::loader {

// A scaled point, 26.6, with its on-curve bit.
struct ScaledPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t on_curve = 1;
};

// Fills `hints` from `outline` (font units) and `scaled` (one record per
// outline point at least; extra records are ignored). `x_shift` is
// subtracted from every font-unit x. Contour ends that do not increase
// or run past the points end the outline at the last sound contour, and a
// scaled array shorter than the outline loads no points at all.
void reload(types::GlyphHints& hints, const tt::glyf::GlyphOutline& outline, std::span<const ScaledPoint> scaled,
            std::int32_t units_per_em, std::int32_t x_shift);

// The direction of a move by (dx, dy): one axis must dominate the other
// fourteen times over.
types::Direction compute_direction(std::int64_t dx, std::int64_t dy) noexcept;

}  // namespace lettrine::autohint::loader
