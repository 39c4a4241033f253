/*
 * Parses a format 1 item variation store at offset s of a table. Region axes are converted to
 * 16.16, and each data block is validated once and recorded as offsets into a private copy of the
 * table, which is made only after every check has passed. item_delta reads a block's row, weights
 * each delta by its region's scalar at the given 2.14 coordinates, and rounds the 16.16 sum. All
 * later reads rely on the bounds and region indexes that parse has checked.
 */
#include "lettrine/tt/varstore.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/fixed.hpp"

#include <unordered_map>

namespace lettrine::tt::varstore {

using be_reader::BeReader;
using error::FontError;
using error::invalid_truetype_font;

error::FontResult<std::uint16_t> read_u16(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (auto v = BeReader(bytes).u16(offset)) return *v;
    return invalid_truetype_font("u16 out of range");
}

error::FontResult<std::int16_t> read_i16(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (auto v = BeReader(bytes).i16(offset)) return *v;
    return invalid_truetype_font("i16 out of range");
}

namespace {

error::FontResult<std::uint32_t> read_u32(const BeReader& r, std::uint64_t offset) {
    if (auto v = r.u32(offset)) return *v;
    return invalid_truetype_font("u32 out of range");
}

// Checks that a block's region indexes are all below the region count.
// Blocks at distinct but overlapping offsets would each be checked in full,
// so once the checks have read as many values as the table holds, a table of
// running counts answers every further block in constant time.
class RegionIndexCheck {
public:
    // r_ is a reference, so the reader must outlive the check; parse passes its local reader.
    RegionIndexCheck(const BeReader& r, std::uint32_t region_count) : r_(r), region_count_(region_count) {}

    // Whether any of the n values at `at` is out of range; [at, at + 2n) is in the table.
    bool any_bad(std::uint64_t at, std::uint64_t n) {
        if (n == 0) return false;
        // While no count table exists and the budget still allows, the values are scanned
        // directly, and each value read is charged to the budget.
        if (counts_.empty() && budget_ >= n) {
            budget_ -= n;
            for (std::uint64_t k = 0; k < n; ++k) {
                if (r_.u16_in(at + 2 * k) >= region_count_) return true;
            }
            return false;
        }
        // Once the budget is spent, the count table is built once and serves every later block.
        if (counts_.empty()) build();
        const std::uint64_t last = at + 2 * (n - 1);
        // counts_ chains values two bytes apart, so the difference counts bad values from at to
        // last. For example, at 6 and n 3 compare counts_[11] (bad values at 10, 8, 6, 4, 2, 0)
        // with counts_[5] (bad values at 4, 2, 0).
        const std::uint32_t before = at >= 2 ? counts_[at - 1] : 0;
        return counts_[last + 1] != before;
    }

private:
    // counts_[i + 1]: out-of-range values at i, i - 2, i - 4, ...
    void build() {
        // Both byte parities are filled, because blocks may start at odd offsets; each i with i +
        // 2 <= size is a whole u16.
        counts_.assign(r_.size() + 1, 0);
        for (std::uint64_t i = 0; i + 2 <= r_.size(); ++i) {
            const std::uint32_t bad = r_.u16_in(i) >= region_count_ ? 1 : 0;
            counts_[i + 1] = bad + (i >= 2 ? counts_[i - 1] : 0);
        }
    }

    const BeReader& r_;
    std::uint32_t region_count_;
    // This initialiser reads r_, so r_ must stay declared before budget_.
    std::uint64_t budget_ = r_.size() / 2 + 64;
    std::vector<std::uint32_t> counts_;
};

}  // namespace

std::uint16_t ItemVariationStore::region_index(const ItemVariationData& d, std::size_t k) const noexcept {
    // There is no bounds check: parse has verified that the region_index_count indexes at
    // region_indexes_at lie within the table.
    return be_reader::load_u16(bytes->data() + d.region_indexes_at + 2 * k);
}

error::FontResult<ItemVariationStore> ItemVariationStore::parse(std::span<const std::uint8_t> table,
                                                                std::uint64_t s, std::uint32_t axis_count) {
    const BeReader r(table);
    auto format = read_u16(table, s);
    if (!format) return std::unexpected(format.error());
    if (*format != 1) return invalid_truetype_font("unsupported item variation store format");
    auto region_list_offset = read_u32(r, s + 2);
    if (!region_list_offset) return std::unexpected(region_list_offset.error());
    auto data_count = read_u16(table, s + 6);
    if (!data_count) return std::unexpected(data_count.error());
    if (*data_count == 0) return invalid_truetype_font("item variation store has no varData");
    // Covering the whole offset array here lets the loop below use u32_in without checks.
    if (!r.covers(s + 8, 4 * std::uint64_t{*data_count})) return invalid_truetype_font("u32 out of range");

    // The region list offset is relative to the store start s, like the data offsets.
    const std::uint64_t rl = s + *region_list_offset;
    auto store_axes = read_u16(table, rl);
    if (!store_axes) return std::unexpected(store_axes.error());
    auto region_count = read_u16(table, rl + 2);
    if (!region_count) return std::unexpected(region_count.error());
    if (*store_axes != axis_count) return invalid_truetype_font("item variation store axis count mismatch");
    if (*region_count >= 32768) return invalid_truetype_font("item variation store has too many regions");
    // Each region holds one (start, peak, end) triple of 2-byte values per axis, 6 bytes per axis.
    if (!r.covers(rl + 4, 6 * std::uint64_t{*region_count} * *store_axes)) {
        return invalid_truetype_font("i16 out of range");
    }

    ItemVariationStore store;
    store.axis_count = axis_count;
    store.regions.reserve(*region_count);
    for (std::uint64_t i = 0; i < *region_count; ++i) {
        VariationRegion region;
        region.axes.reserve(*store_axes);
        for (std::uint64_t a = 0; a < *store_axes; ++a) {
            const std::uint64_t at = rl + 4 + 6 * (i * *store_axes + a);
            // Times 4 turns 2.14 into 16.16: 0x4000 (1.0) becomes 65536.
            RegionAxis t{std::int32_t{r.i16_in(at)} * 4, std::int32_t{r.i16_in(at + 2)} * 4,
                         std::int32_t{r.i16_in(at + 4)} * 4};
            if (t.start > t.peak || t.peak > t.end || (t.start < 0 && t.end > 0)) t.peak = 0;
            region.axes.push_back(t);
        }
        store.regions.push_back(std::move(region));
    }

    RegionIndexCheck index_check(r, *region_count);
    // This maps a block offset to its index in blocks, so a repeated offset costs one lookup.
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    store.data.reserve(*data_count);
    for (std::uint64_t i = 0; i < *data_count; ++i) {
        const std::uint64_t o = s + r.u32_in(s + 8 + 4 * i);
        if (auto it = seen.find(o); it != seen.end()) {
            store.data.push_back(it->second);
            continue;
        }
        auto item_count = read_u16(table, o);
        if (!item_count) return std::unexpected(item_count.error());
        auto word_field = read_u16(table, o + 2);
        if (!word_field) return std::unexpected(word_field.error());
        auto index_count = read_u16(table, o + 4);
        if (!index_count) return std::unexpected(index_count.error());
        const std::uint16_t words = *word_field & 0x7FFF;
        // This keeps word_delta_count <= region_index_count <= region_count, which item_delta's
        // row layout relies on.
        if (words > *index_count || *index_count > *region_count) {
            return invalid_truetype_font("invalid item variation delta counts");
        }
        if (!r.covers(o + 6, 2 * std::uint64_t{*index_count})) return invalid_truetype_font("u16 out of range");
        if (index_check.any_bad(o + 6, *index_count)) {
            return invalid_truetype_font("item variation region index out of range");
        }
        const bool long_words = (*word_field & 0x8000) != 0;
        const std::uint64_t rows_at = o + 6 + 2 * std::uint64_t{*index_count};
        const std::uint64_t rows_size =
            std::uint64_t{*item_count} * (std::uint64_t{words} + *index_count) * (long_words ? 2 : 1);
        // This bound keeps rows_size within the uint32 field.
        if (rows_size >= (std::uint64_t{1} << 31)) return error::fail(FontError::Kind::ArrayAllocationTooLarge);
        if (!r.covers(rows_at, rows_size)) return invalid_truetype_font("item variation delta set truncated");
        ItemVariationData d;
        d.region_indexes_at = o + 6;
        d.region_index_count = *index_count;
        d.item_count = *item_count;
        d.word_delta_count = words;
        d.long_words = long_words;
        d.rows_at = rows_at;
        d.rows_size = static_cast<std::uint32_t>(rows_size);
        const auto block = static_cast<std::uint32_t>(store.blocks.size());
        store.blocks.push_back(d);
        seen.emplace(o, block);
        store.data.push_back(block);
    }
    store.bytes = std::make_shared<const std::vector<std::uint8_t>>(table.begin(), table.end());
    return store;
}

// Starts at 65536 (1.0) and scales by each axis's factor. A neutral axis or a coordinate at the
// peak leaves the value unchanged, and a coordinate on or outside start or end gives 0. The
// division rounds halves up. Example: start 0, peak and end 65536, coordinate 0x2000 gives x 32768
// and s 32768. Axes beyond coords are ignored, and index must be below the region count.
std::int32_t ItemVariationStore::region_scalar(std::size_t index, std::span<const std::int16_t> coords) const noexcept {
    const VariationRegion& region = regions[index];
    std::int64_t s = 65536;
    const std::size_t n = std::min(region.axes.size(), coords.size());
    for (std::size_t a = 0; a < n; ++a) {
        const RegionAxis& t = region.axes[a];
        const std::int64_t x = std::int64_t{coords[a]} * 4;
        if (t.peak == 0 || x == t.peak) continue;
        if (x <= t.start || x >= t.end) return 0;
        if (x < t.peak) {
            const std::int64_t span = std::int64_t{t.peak} - t.start;
            s = (s * (x - t.start) + (span >> 1)) / span;
        } else {
            const std::int64_t span = std::int64_t{t.end} - t.peak;
            s = (s * (t.end - x) + (span >> 1)) / span;
        }
    }
    return static_cast<std::int32_t>(s);
}

std::int32_t ItemVariationStore::item_delta(std::uint32_t outer, std::uint32_t inner,
                                            std::span<const std::int16_t> coords) const noexcept {
    // (0xFFFF, 0xFFFF) is the index that means no variation.
    if (outer == 0xFFFF && inner == 0xFFFF) return 0;
    if (outer >= data.size()) return 0;
    const ItemVariationData& d = block(outer);
    if (inner >= d.item_count || d.region_index_count == 0 || coords.size() < axis_count) return 0;
    const std::uint64_t unit = d.long_words ? 2 : 1;
    const std::uint64_t row_size = (std::uint64_t{d.region_index_count} + d.word_delta_count) * unit;
    const BeReader rows(std::span<const std::uint8_t>(*bytes).subspan(d.rows_at, d.rows_size));
    std::uint64_t at = std::uint64_t{inner} * row_size;
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < d.region_index_count; ++k) {
        // The first word_delta_count deltas of a row are wide: 16-bit, or 32-bit when long_words
        // is set.
        const bool wide = k < d.word_delta_count;
        std::int32_t delta = 0;
        if (d.long_words) {
            // The reader is limited to this block's rows, so a read past them gives 0 instead of
            // touching other bytes.
            delta = wide ? rows.i32(at).value_or(0) : rows.i16(at).value_or(0);
            at += wide ? 4 : 2;
        } else {
            delta = wide ? rows.i16(at).value_or(0) : rows.i8(at).value_or(0);
            at += wide ? 2 : 1;
        }
        const std::uint16_t region = region_index(d, k);
        if (delta == 0) continue;
        sum += std::int64_t{region_scalar(region, coords)} * delta;
    }
    // The sum is in delta × 16.16 units; adding 32768 before the shift rounds to the nearest
    // integer. For example, delta 10 with scalar 32768 gives (327680 + 32768) >> 16 = 5.
    return fixed::wrap32((sum + 32768) >> 16);
}

}  // namespace lettrine::tt::varstore
