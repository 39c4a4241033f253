// The bilevel rule's byte functions: see bilevel.hpp.
#include "vellum/ops/bilevel.hpp"

namespace vellum::ops::bilevel {

void threshold_bytes(std::span<std::uint8_t> bytes) noexcept {
    for (std::uint8_t& v : bytes) v = threshold(v);
}

std::array<std::uint8_t, 256> threshold_table() noexcept {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = threshold(static_cast<std::uint8_t>(v));
    return t;
}

}  // namespace vellum::ops::bilevel
