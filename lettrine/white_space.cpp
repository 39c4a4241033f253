/*
 * The ranges are sorted and disjoint, so the scan stops at the first range that starts above c.
 */
#include "lettrine/white_space.hpp"

#include <array>

namespace lettrine::white_space {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The White_Space ranges of the Unicode character database, in order.
constexpr std::array<Range, 11> kRanges{{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2028},
    {0x2029, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

}  // namespace

bool is_white_space(char32_t c) noexcept {
    for (const Range& r : kRanges) {
        // For example, 0x1000 passes the ranges up to 0x00A0, then meets 0x1680 and returns false.
        if (c < r.first) return false;
        if (c <= r.last) return true;
    }
    return false;
}

}  // namespace lettrine::white_space
