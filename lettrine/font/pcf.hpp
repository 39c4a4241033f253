// PCF bitmap fonts: the table directory and the error forms of its reader.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lettrine::font {

// One table directory record (offset and size from the file start).
struct PcfTableRecord {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t format = 0;
    friend bool operator==(const PcfTableRecord&, const PcfTableRecord&) = default;
};

inline constexpr std::uint32_t kPcfProperties = 1;
inline constexpr std::uint32_t kPcfAccelerators = 2;
inline constexpr std::uint32_t kPcfMetrics = 4;
inline constexpr std::uint32_t kPcfBitmaps = 8;
inline constexpr std::uint32_t kPcfEncodings = 32;

// At most nine records, checked to lie after the directory and inside the
// file, sorted by offset (stably) and checked not to overlap.
error::FontResult<std::vector<PcfTableRecord>> read_pcf_directory(std::span<const std::uint8_t> data);

// The first record of `type`, or "invalid PCF: required table missing".
error::FontResult<PcfTableRecord> pcf_required_table(const std::vector<PcfTableRecord>& directory, std::uint32_t type);

// "invalid PCF: " + reason when `flag` is set (the properties table is the
// file's last), else "PCF stream operation: " + reason.
error::FontError pcf_properties_error(bool flag, std::string_view reason);

}  // namespace lettrine::font
