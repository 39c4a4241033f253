#include "pictor/codecs/tiff/structure_end.hpp"

#include <algorithm>
#include <unordered_set>

#include "pictor/codecs/tiff/decode.hpp"

namespace pictor::codecs::tiff::structure_end {

namespace {

std::uint64_t read_uint(std::span<const std::uint8_t> data, std::uint64_t at, unsigned bytes, bool big_endian) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const std::uint64_t b = data[at + i];
        v |= big_endian ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
    }
    return v;
}

}  // namespace

std::optional<std::uint64_t> structure_end(std::span<const std::uint8_t> data) {
    auto header = decode::parse_header(data);
    if (!header) return std::nullopt;
    const bool be = header->first;
    const std::uint64_t size = data.size();
    std::uint64_t end = std::min<std::uint64_t>(8, size);
    const auto reach = [&](std::uint64_t at, std::uint64_t len) {
        if (at <= size && len <= size - at) end = std::max(end, at + len);
    };
    std::unordered_set<std::uint64_t> seen;
    std::uint64_t offset = header->second;
    for (std::uint32_t page = 0; page < kMaxPages && offset != 0; ++page) {
        if (!seen.insert(offset).second || offset > size || size - offset < 2) break;
        const std::uint64_t count = read_uint(data, offset, 2, be);
        const std::uint64_t entries_end = offset + 2 + 12 * count;
        if (entries_end > size) {
            end = size;  // a directory cut short: keep everything
            break;
        }
        reach(offset, 2 + 12 * count + 4);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t e = offset + 2 + 12 * i;
            const std::uint64_t type = read_uint(data, e + 2, 2, be);
            const std::uint64_t n = read_uint(data, e + 4, 4, be);
            const std::uint64_t len = decode::field_type_size(static_cast<std::uint16_t>(type)) * n;
            if (len > 4) reach(read_uint(data, e + 8, 4, be), len);
        }
        // Strips and tiles: each offset with its byte count.
        if (auto dir = decode::Directory::parse_structure(data, offset, be)) {
            for (auto [offsets_tag, counts_tag] : {std::pair{decode::tag::kStripOffsets, decode::tag::kStripByteCounts},
                                                   std::pair{decode::tag::kTileOffsets, decode::tag::kTileByteCounts}}) {
                const decode::Entry* offs = dir->find(offsets_tag);
                const decode::Entry* cnts = dir->find(counts_tag);
                if (offs == nullptr) continue;
                if (cnts == nullptr || cnts->count != offs->count) {
                    end = size;  // lengths unknown: the data may run to the end
                    break;
                }
                for (std::size_t k = 0; k < offs->count; ++k) reach(dir->value_at(*offs, k), dir->value_at(*cnts, k));
            }
        }
        if (end == size) break;
        offset = read_uint(data, entries_end, 4, be);
    }
    return end;
}

}  // namespace pictor::codecs::tiff::structure_end
