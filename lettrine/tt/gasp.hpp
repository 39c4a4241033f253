// The grid-fitting and scan-conversion table: per-size rendering hints.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::gasp {

struct GaspRange {
    std::uint16_t range_max_ppem;
    std::uint16_t range_gasp_behavior;
    friend bool operator==(const GaspRange&, const GaspRange&) = default;
};

struct GaspTable {
    std::uint16_t version = 0;
    std::vector<GaspRange> ranges;
};

// Given the bytes from the table's offset to the end of the file; absent
// for an unknown version or a range list that does not fit.
std::optional<GaspTable> parse_gasp(std::span<const std::uint8_t> bytes);

}  // namespace lettrine::tt::gasp
