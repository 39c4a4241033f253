// Blend weights of a Type 1 multiple-master face (part of lettrine::font):
// design values are mapped through each axis's design map to normalised
// 16.16 values, and each master design gets the product of its per-axis
// weights.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::font {

struct MmDesignMapPoint {
    std::int32_t design = 0;
    std::int32_t normalized = 0;  // 16.16
    friend bool operator==(const MmDesignMapPoint&, const MmDesignMapPoint&) = default;
};

struct MmAxis {
    std::vector<MmDesignMapPoint> design_map;  // walked in the order given
};

// The normalised 16.16 value of a design value on one axis.
std::int32_t type1_mm_normalize(const MmAxis& axis, std::int64_t design) noexcept;

// The 16.16 weight of every master design (2^axes of them; bit j of the
// master's index selects the top of axis j) for the given design values; an
// axis without a value takes half its design range's width. No axes give the
// single weight 65536; more than kMaxMmAxes axes give no weights.
inline constexpr std::size_t kMaxMmAxes = 16;
std::vector<std::int32_t> type1_mm_blend_weights(std::span<const MmAxis> axes, std::span<const std::int64_t> values);

}  // namespace lettrine::font
