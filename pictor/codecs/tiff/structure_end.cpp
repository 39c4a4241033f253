#include "pictor/codecs/tiff/structure_end.hpp"

#include <algorithm>
#include <unordered_set>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/tiff/decode.hpp"

namespace pictor::codecs::tiff::structure_end {

namespace {

// Tags whose values are offsets of further directories (sub-images, EXIF, GPS,
// interoperability), and the field type that says "directory offset".
constexpr std::uint16_t kSubIfdsTag = 330;
constexpr std::uint16_t kExifIfdTag = 34665;
constexpr std::uint16_t kGpsIfdTag = 34853;
constexpr std::uint16_t kInteropIfdTag = 40965;
constexpr std::uint16_t kIfdType = 13;
// A thumbnail stream: its offset and length.
constexpr std::uint16_t kThumbnailOffsetTag = 513;
constexpr std::uint16_t kThumbnailLengthTag = 514;

// Directory offsets read from such tags over the whole walk.
constexpr std::uint64_t kMaxPointers = 4 * std::uint64_t{kMaxSubDirectories};

bool points_at_directories(std::uint16_t tag) {
    return tag == kSubIfdsTag || tag == kExifIfdTag || tag == kGpsIfdTag || tag == kInteropIfdTag;
}

// Disjoint ranges, merged as they come in order and sorted and merged again when
// too many pile up; past kMaxRanges disjoint ranges the set gives up (and holds
// nothing more).
class RangeSet {
public:
    void add(std::uint64_t at, std::uint64_t len) {
        if (overflowed_ || len == 0) return;
        if (!ranges_.empty()) {
            Range& last = ranges_.back();
            if (at >= last.offset && at <= last.offset + last.length) {
                last.length = std::max(last.length, at + len - last.offset);
                return;
            }
        }
        ranges_.push_back({at, len});
        if (ranges_.size() > 2 * kMaxRanges) {
            normalise();
            if (ranges_.size() > kMaxRanges) {
                overflowed_ = true;
                ranges_ = {};
            }
        }
    }

    // Sorted, merged where they overlap or touch.
    const std::vector<Range>& normalised() {
        normalise();
        return ranges_;
    }
    bool overflowed() const noexcept { return overflowed_; }

private:
    void normalise() {
        std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
        std::size_t kept = 0;
        for (const Range& r : ranges_) {
            if (kept > 0 && r.offset <= ranges_[kept - 1].offset + ranges_[kept - 1].length) {
                Range& last = ranges_[kept - 1];
                last.length = std::max(last.length, r.offset + r.length - last.offset);
            } else {
                ranges_[kept++] = r;
            }
        }
        ranges_.resize(kept);
    }

    std::vector<Range> ranges_;
    bool overflowed_ = false;
};

// `data` without `holes`, both sorted and disjoint, clipped to [0, end).
std::vector<Range> subtract(const std::vector<Range>& data, const std::vector<Range>& holes, std::uint64_t end) {
    std::vector<Range> out;
    std::size_t h = 0;
    for (const Range& d : data) {
        std::uint64_t at = d.offset;
        const std::uint64_t stop = std::min(d.offset + d.length, end);
        while (at < stop) {
            while (h < holes.size() && holes[h].offset + holes[h].length <= at) ++h;
            if (h == holes.size() || holes[h].offset >= stop) {
                out.push_back({at, stop - at});
                break;
            }
            if (holes[h].offset > at) out.push_back({at, holes[h].offset - at});
            at = holes[h].offset + holes[h].length;
        }
    }
    return out;
}

class Walk {
public:
    Walk(std::span<const std::uint8_t> data, bool big_endian)
        : data_(data), be_(big_endian), size_(data.size()), end_(std::min<std::uint64_t>(8, data.size())) {
        structure_.add(0, end_);
    }

    // Follows the page chain from `first`, then the directories its tags point at.
    StructureMap run(std::uint64_t first) {
        std::uint64_t offset = first;
        for (std::uint32_t page = 0; page < kMaxPages && offset != 0 && !whole_; ++page) {
            const auto next = directory(offset, true);
            if (!next) break;
            offset = *next;
        }
        for (std::size_t i = 0; i < pending_.size(); ++i) directory(pending_[i], false);
        StructureMap map;
        map.end = end_;
        if (!structure_.overflowed() && !strips_.overflowed())
            map.data_only = subtract(strips_.normalised(), structure_.normalised(), end_);
        return map;
    }

private:
    // Reads at offsets the caller has checked against the file's size.
    std::uint64_t u16(std::uint64_t at) const {
        return be_ ? bytes::load_be16(data_.data() + at) : bytes::load_le16(data_.data() + at);
    }
    std::uint64_t u32(std::uint64_t at) const {
        return be_ ? bytes::load_be32(data_.data() + at) : bytes::load_le32(data_.data() + at);
    }
    bool inside(std::uint64_t at, std::uint64_t len) const { return at <= size_ && len <= size_ - at; }

    // A page's reference: the end moves out to it when it lies inside the file.
    void reach(std::uint64_t at, std::uint64_t len) {
        if (inside(at, len)) end_ = std::max(end_, at + len);
    }
    // Bytes that readers of the tags use, clipped to the file.
    void protect(std::uint64_t at, std::uint64_t len) {
        if (at < size_) structure_.add(at, std::min(len, size_ - at));
    }
    void everything() {
        end_ = size_;
        whole_ = true;
    }
    void queue_directory(std::uint64_t offset) {
        if (offset != 0 && pending_.size() < kMaxSubDirectories) pending_.push_back(offset);
    }

    // Reads one directory; for a page, the offset of the next page (none ends the chain).
    std::optional<std::uint64_t> directory(std::uint64_t offset, bool page) {
        if (!seen_.insert(offset).second || !inside(offset, 2)) return std::nullopt;
        const std::uint64_t count = u16(offset);
        const std::uint64_t entries_end = offset + 2 + 12 * count;
        if (entries_end > size_) {
            protect(offset, size_ - offset);
            if (page) everything();  // a directory cut short: keep everything
            return std::nullopt;
        }
        if (page) reach(offset, 2 + 12 * count + 4);
        protect(offset, 2 + 12 * count + 4);
        std::optional<std::uint64_t> thumbnail_at, thumbnail_len;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t e = offset + 2 + 12 * i;
            const auto tag = static_cast<std::uint16_t>(u16(e));
            const auto type = static_cast<std::uint16_t>(u16(e + 2));
            const std::uint64_t n = u32(e + 4);
            const std::uint64_t len = decode::field_type_size(type) * n;
            if (page && len > 4) reach(u32(e + 8), len);
            const std::uint64_t value_len = type == kIfdType ? 4 * n : len;
            const std::uint64_t value_at = value_len > 4 ? u32(e + 8) : e + 8;
            // A value that does not fit in the file is not there (readers take the entry
            // as absent), so the bytes it would cover are not its own.
            if (value_len > 4 && inside(value_at, value_len)) protect(value_at, value_len);
            if (points_at_directories(tag) && (type == decode::kLong || type == kIfdType) && inside(value_at, value_len)) {
                for (std::uint64_t k = 0; k < n && pointers_read_ < kMaxPointers; ++k, ++pointers_read_)
                    queue_directory(u32(value_at + 4 * k));
            }
            if (n == 1 && (type == decode::kLong || type == decode::kShort)) {
                const std::uint64_t v = type == decode::kLong ? u32(e + 8) : u16(e + 8);
                if (tag == kThumbnailOffsetTag) thumbnail_at = v;
                if (tag == kThumbnailLengthTag) thumbnail_len = v;
            }
        }
        if (thumbnail_at && thumbnail_len) protect(*thumbnail_at, *thumbnail_len);
        strips(offset, page);
        if (whole_ || !inside(entries_end, 4)) return std::nullopt;
        return u32(entries_end);
    }

    // Strips and tiles: each offset with its byte count.
    void strips(std::uint64_t offset, bool page) {
        auto dir = decode::Directory::parse_structure(data_, offset, be_);
        if (!dir) return;
        for (auto [offsets_tag, counts_tag] : {std::pair{decode::tag::kStripOffsets, decode::tag::kStripByteCounts},
                                               std::pair{decode::tag::kTileOffsets, decode::tag::kTileByteCounts}}) {
            const decode::Entry* offs = dir->find(offsets_tag);
            const decode::Entry* cnts = dir->find(counts_tag);
            if (offs == nullptr) continue;
            if (cnts == nullptr || cnts->count != offs->count) {
                if (page) everything();  // lengths unknown: the data may run to the end
                return;
            }
            for (std::size_t k = 0; k < offs->count; ++k) {
                if (data_entries_ == kMaxDataEntries) {
                    if (page) everything();  // too many to follow: the data may run anywhere
                    return;
                }
                ++data_entries_;
                const std::uint64_t at = dir->value_at(*offs, k), len = dir->value_at(*cnts, k);
                if (page) reach(at, len);
                if (at < size_) strips_.add(at, std::min(len, size_ - at));
            }
        }
    }

    std::span<const std::uint8_t> data_;
    bool be_;
    std::uint64_t size_;
    std::uint64_t end_;
    bool whole_ = false;
    std::uint64_t data_entries_ = 0;
    std::uint64_t pointers_read_ = 0;
    RangeSet structure_, strips_;
    std::unordered_set<std::uint64_t> seen_;
    std::vector<std::uint64_t> pending_;
};

}  // namespace

std::optional<StructureMap> structure_map(std::span<const std::uint8_t> data) {
    auto header = decode::parse_header(data);
    if (!header) return std::nullopt;
    return Walk(data, header->first).run(header->second);
}

std::optional<std::uint64_t> structure_end(std::span<const std::uint8_t> data) {
    auto map = structure_map(data);
    if (!map) return std::nullopt;
    return map->end;
}

}  // namespace pictor::codecs::tiff::structure_end
