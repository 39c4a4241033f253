// The 'fvar' table: a variable font's design axes and named instances.
// Values are kept as read; nothing checks that min <= default <= max.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::fvar {

struct VariationAxis {
    std::uint32_t tag = 0;
    std::int32_t min_value = 0;  // 16.16
    std::int32_t default_value = 0;
    std::int32_t max_value = 0;
    std::uint16_t flags = 0;
    std::uint16_t axis_name_id = 0;
    friend bool operator==(const VariationAxis&, const VariationAxis&) = default;
};

struct NamedInstance {
    std::vector<std::int32_t> coordinates;  // 16.16, one per axis, in axis order
    std::uint16_t subfamily_name_id = 0;
    std::optional<std::uint16_t> postscript_name_id;  // none when absent or 0xFFFF
    friend bool operator==(const NamedInstance&, const NamedInstance&) = default;
};

struct FvarTable {
    std::vector<VariationAxis> axes;
    std::vector<NamedInstance> instances;
    std::uint16_t axis_count = 0;
    std::uint16_t instance_count = 0;
};

error::FontResult<FvarTable> parse_fvar(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::fvar
