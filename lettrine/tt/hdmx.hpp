// Horizontal device metrics: whole-pixel advance widths per pixel size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::hdmx {

struct DeviceRecord {
    std::uint8_t pixel_size = 0;
    std::vector<std::uint8_t> widths;  // one per glyph
};

// Records sorted by pixel size (stable: equal sizes keep file order).
struct HdmxTable {
    std::vector<DeviceRecord> records;
};

std::optional<HdmxTable> parse_hdmx(std::span<const std::uint8_t> table, std::uint16_t glyph_count);

}  // namespace lettrine::tt::hdmx
