#include "pictor/codecs/jpeg/decode/implementation.hpp"

#include <algorithm>

namespace pictor::codecs::jpeg::decode::implementation {

std::vector<Segment> extract_entropy_segments(std::span<const std::uint8_t> b, std::uint64_t start,
                                              std::uint64_t end) {
    const std::uint64_t n = b.size();
    end = std::min(end, n);
    start = std::min(start, end);
    if (start == end) {
        if (start + 1 < n && b[start] == 0xFF && b[start + 1] == 0xD9) return {{start, start}};
    }
    std::vector<Segment> out;
    std::uint64_t seg = start;
    std::uint64_t pos = start;
    while (pos < end) {
        if (b[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const std::uint64_t ff = pos++;
        // A run of fill bytes belongs to the marker that follows it.
        while (pos < end && b[pos] == 0xFF) ++pos;
        if (pos >= end) break;
        const std::uint8_t c = b[pos];
        if (c == 0x00) {
            ++pos;
        } else if (c == 0xD9) {
            out.emplace_back(seg, ff);
            return out;
        } else if (c >= 0xD0 && c <= 0xD7) {
            out.emplace_back(seg, ff);
            seg = ++pos;
        } else if (parser::eoi_after_segments(b, ff) == end) {
            // Only segments that leave the scan as it is stand between the data and the EOI.
            out.emplace_back(seg, ff);
            return out;
        } else {
            return {};
        }
    }
    if (seg < end) out.emplace_back(seg, end);
    return out;
}

}  // namespace pictor::codecs::jpeg::decode::implementation
