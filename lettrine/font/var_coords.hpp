// Variation coordinates of a face (part of lettrine::font): design
// coordinates from given values or from a named instance, and their
// normalised forms after avar, in 2.14 (for item variation stores) and in
// 16.16 (for glyph deltas). None of these fail; without fvar every vector is
// empty.
#pragma once

#include "lettrine/tt/avar.hpp"
#include "lettrine/tt/fvar.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::font {

// One design coordinate (16.16) normalised on `axis` to -65536..65536.
std::int32_t normalize_design_coordinate(const tt::fvar::VariationAxis& axis, std::int32_t value) noexcept;

// The given coordinate of each axis, or the axis default beyond them; no clamp.
std::vector<std::int32_t> design_variation_coords_for_design_coords(const tt::fvar::FvarTable* fvar,
                                                                    std::span<const std::int32_t> given);

// 2.14, one per axis (0 beyond the design vector), then avar.
std::vector<std::int16_t> normalized_variation_coords_for_design_coords(const tt::fvar::FvarTable* fvar,
                                                                        const tt::avar::AvarTable* avar,
                                                                        std::span<const std::int32_t> design);

// Instance n is 1-based; 0, or one past the instances, gives the defaults.
// Coordinates are clamped to the axis range (left alone on an axis whose
// minimum is above its maximum).
std::vector<std::int32_t> design_variation_coords_for_named_instance(const tt::fvar::FvarTable* fvar,
                                                                     std::uint32_t instance);

// 2.14 of the instance's own (unclamped) coordinates, then avar; empty for
// no instance.
std::vector<std::int16_t> normalized_variation_coords_for_named_instance(const tt::fvar::FvarTable* fvar,
                                                                         const tt::avar::AvarTable* avar,
                                                                         std::uint32_t instance);

// 16.16, one per axis (0 beyond the design vector), then avar's 16.16
// mapping, clamped to -65536..65536.
std::vector<std::int32_t> normalized_variation_coords_fixed(const tt::fvar::FvarTable* fvar,
                                                            const tt::avar::AvarTable* avar,
                                                            std::span<const std::int32_t> design);

}  // namespace lettrine::font
