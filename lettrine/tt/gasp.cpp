/*
 * Reads the version and range count, refuses a version above 1 or ranges that do not all fit, then
 * copies each 4-byte range as its maximum ppem and behaviour.
 */
#include "lettrine/tt/gasp.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::gasp {

std::optional<GaspTable> parse_gasp(std::span<const std::uint8_t> bytes) {
    const be_reader::BeReader r(bytes);
    if (r.size() < 4) return std::nullopt;
    GaspTable t;
    t.version = r.u16_in(0);
    if (t.version > 1) return std::nullopt;
    const std::uint16_t n = r.u16_in(2);
    if (!r.covers(4, 4 * std::uint64_t{n})) return std::nullopt;
    t.ranges.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) t.ranges.push_back({r.u16_in(4 + 4 * i), r.u16_in(6 + 4 * i)});
    return t;
}

}  // namespace lettrine::tt::gasp
