// Item variation stores: regions of the normalised design space and blocks
// of per-item deltas, evaluated to one interpolated delta (HVAR, MVAR and the
// handle layer's own stores).
//
// The blocks are views into one shared copy of the table, and blocks named by
// the same offset are read once: a hostile store may name one large block
// from all of its 65,535 offsets, and copying (or re-checking) it per offset
// would cost the square of the table size.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lettrine::tt::varstore {

// One axis of a region, 16.16 (the file's 2.14 values times 4). A triple
// that cannot describe a region (start > peak, peak > end, or start < 0 <
// end) is kept with peak 0, which leaves the axis neutral.
struct RegionAxis {
    std::int32_t start = 0;
    std::int32_t peak = 0;
    std::int32_t end = 0;
    friend bool operator==(const RegionAxis&, const RegionAxis&) = default;
};

struct VariationRegion {
    std::vector<RegionAxis> axes;
};

// A block of delta rows: region indexes and rows are views into the store's
// bytes.
struct ItemVariationData {
    std::uint64_t region_indexes_at = 0;  // offset of the 16-bit region indexes in the store's bytes
    std::uint16_t region_index_count = 0;
    std::uint16_t item_count = 0;
    std::uint16_t word_delta_count = 0;  // low 15 bits of the file's field
    bool long_words = false;             // its top bit
    std::uint64_t rows_at = 0;
    std::uint32_t rows_size = 0;
};

struct ItemVariationStore {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the table the store was read from
    std::vector<VariationRegion> regions;
    // One entry per data offset of the file, in file order; offsets naming
    // the same block share one entry of `blocks`.
    std::vector<std::uint32_t> data;
    std::vector<ItemVariationData> blocks;
    std::uint32_t axis_count = 0;

    // The number of data blocks as the file lists them.
    std::size_t data_count() const noexcept { return data.size(); }
    const ItemVariationData& block(std::size_t outer) const noexcept { return blocks[data[outer]]; }
    std::uint16_t region_index(const ItemVariationData& d, std::size_t k) const noexcept;

    static error::FontResult<ItemVariationStore> parse(std::span<const std::uint8_t> table, std::uint64_t offset,
                                                       std::uint32_t axis_count);

    // The delta of item (outer, inner) at 2.14 normalised coordinates, in the
    // units of the stored deltas; 0 for (0xFFFF, 0xFFFF), an item the store
    // lacks, or fewer coordinates than the store's axes.
    std::int32_t item_delta(std::uint32_t outer, std::uint32_t inner,
                            std::span<const std::int16_t> coords) const noexcept;

    // The 16.16 scalar of region `index` at 2.14 coordinates.
    std::int32_t region_scalar(std::size_t index, std::span<const std::int16_t> coords) const noexcept;
};

// One big-endian value at `offset`: "u16 out of range" / "i16 out of range"
// when fewer than 2 bytes remain.
error::FontResult<std::uint16_t> read_u16(std::span<const std::uint8_t> bytes, std::uint64_t offset);
error::FontResult<std::int16_t> read_i16(std::span<const std::uint8_t> bytes, std::uint64_t offset);

}  // namespace lettrine::tt::varstore
