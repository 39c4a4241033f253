/*
 * Turns the axis values of a variable face into the vectors its loaders read.
 * normalize_design_coordinate maps one 16.16 value onto -65536..65536 for its axis, and every
 * other function is built on it. Each function walks the fvar axes in order and fills a missing
 * entry with a neutral value: the axis default for design coordinates, 0 for normalised ones. The
 * normalised functions then pass their vector through avar. No state is shared and the calls can
 * come in any order; the named-instance normalised vector is the only one that can be shorter than
 * the axis count.
 */
#include "lettrine/font/var_coords.hpp"

#include <algorithm>

namespace lettrine::font {

// Piecewise linear: below the default, (d - v) / (d - lo) gives -1..0; above it, (v - d) / (hi -
// d) gives 0..1. Adding half the span rounds to nearest, and the default maps to 0. With raw
// values lo 100, d 400, hi 900, v 650 gives (250 * 65536 + 250) / 500 = 32768. Values at or beyond
// an end give exactly -65536 or 65536.
std::int32_t normalize_design_coordinate(const tt::fvar::VariationAxis& axis, std::int32_t v) noexcept {
    const std::int64_t lo = axis.min_value;
    const std::int64_t d = axis.default_value;
    const std::int64_t hi = axis.max_value;
    std::int64_t n = 0;
    // Reaching a division means lo < v < d (or d < v < hi), so the divisor is positive.
    if (v < d) {
        if (v <= lo) {
            n = -65536;
        } else {
            // Unsigned 64-bit maths: a difference of two int32 values times 65536 fits without
            // overflow.
            const auto span = static_cast<std::uint64_t>(d - lo);
            n = -static_cast<std::int64_t>((static_cast<std::uint64_t>(d - v) * 65536 + span / 2) / span);
        }
    } else if (v > d) {
        if (v >= hi) {
            n = 65536;
        } else {
            const auto span = static_cast<std::uint64_t>(hi - d);
            n = static_cast<std::int64_t>((static_cast<std::uint64_t>(v - d) * 65536 + span / 2) / span);
        }
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, -65536, 65536));
}

namespace {

// Drops the two low fraction bits by an arithmetic shift: 65536 becomes 16384, 32768 becomes 8192,
// and -65536 becomes -16384.
std::int16_t to_2dot14(std::int32_t fixed) noexcept { return static_cast<std::int16_t>(fixed >> 2); }

}  // namespace

// One entry per fvar axis: extra given values are ignored and missing ones take the axis default.
std::vector<std::int32_t> design_variation_coords_for_design_coords(const tt::fvar::FvarTable* fvar,
                                                                    std::span<const std::int32_t> given) {
    std::vector<std::int32_t> out;
    if (fvar == nullptr) return out;
    out.reserve(fvar->axes.size());
    for (std::size_t i = 0; i < fvar->axes.size(); ++i) {
        out.push_back(i < given.size() ? given[i] : fvar->axes[i].default_value);
    }
    return out;
}

std::vector<std::int16_t> normalized_variation_coords_for_design_coords(const tt::fvar::FvarTable* fvar,
                                                                        const tt::avar::AvarTable* avar,
                                                                        std::span<const std::int32_t> design) {
    std::vector<std::int16_t> out;
    if (fvar == nullptr) return out;
    out.reserve(fvar->axes.size());
    for (std::size_t i = 0; i < fvar->axes.size(); ++i) {
        // An axis with no design value gets 0, the default, before avar is applied.
        out.push_back(i < design.size() ? to_2dot14(normalize_design_coordinate(fvar->axes[i], design[i])) : 0);
    }
    // avar remaps the whole 2.14 vector in place.
    if (avar != nullptr) avar->map_normalized(out);
    return out;
}

std::vector<std::int32_t> design_variation_coords_for_named_instance(const tt::fvar::FvarTable* fvar,
                                                                     std::uint32_t instance) {
    std::vector<std::int32_t> out;
    if (fvar == nullptr) return out;
    out.reserve(fvar->axes.size());
    // Instances are 1-based, so 0 or any number past the last instance gives every axis its
    // default.
    const bool named = instance != 0 && instance <= fvar->instances.size();
    for (std::size_t i = 0; i < fvar->axes.size(); ++i) {
        const auto& axis = fvar->axes[i];
        if (!named) {
            out.push_back(axis.default_value);
            continue;
        }
        const auto& coords = fvar->instances[instance - 1].coordinates;
        // An instance with fewer coordinates than axes leaves the remaining axes at their
        // defaults.
        std::int32_t v = i < coords.size() ? coords[i] : axis.default_value;
        if (axis.min_value <= axis.max_value) v = std::clamp(v, axis.min_value, axis.max_value);
        out.push_back(v);
    }
    return out;
}

std::vector<std::int16_t> normalized_variation_coords_for_named_instance(const tt::fvar::FvarTable* fvar,
                                                                         const tt::avar::AvarTable* avar,
                                                                         std::uint32_t instance) {
    std::vector<std::int16_t> out;
    // Unlike the design-coordinate version, a missing instance gives an empty vector, not
    // defaults.
    if (fvar == nullptr || instance == 0 || instance > fvar->instances.size()) return out;
    const auto& coords = fvar->instances[instance - 1].coordinates;
    // Only axes that both the instance and fvar cover are normalised, so the vector can be shorter
    // than the axis count.
    const std::size_t n = std::min(coords.size(), fvar->axes.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(to_2dot14(normalize_design_coordinate(fvar->axes[i], coords[i])));
    if (avar != nullptr) avar->map_normalized(out);
    return out;
}

std::vector<std::int32_t> normalized_variation_coords_fixed(const tt::fvar::FvarTable* fvar,
                                                            const tt::avar::AvarTable* avar,
                                                            std::span<const std::int32_t> design) {
    std::vector<std::int32_t> out;
    if (fvar == nullptr) return out;
    out.reserve(fvar->axes.size());
    for (std::size_t i = 0; i < fvar->axes.size(); ++i) {
        std::int32_t v = i < design.size() ? normalize_design_coordinate(fvar->axes[i], design[i]) : 0;
        // avar is applied only to axes that have a segment map; the others keep their normalised
        // value.
        if (avar != nullptr && i < avar->segment_maps.size()) v = avar->map_fixed(i, v);
        out.push_back(v);
    }
    return out;
}

}  // namespace lettrine::font
