// A font's cache of loaded glyphs: what layout and mask building read of a
// glyph slot (advance, box, bitmap), keyed by everything the load depends
// on. A cached entry is the slot's own values, so a cache hit gives exactly
// what a fresh load would: the cache never changes a result.
//
// The cache is bounded in bytes (entries count their bitmap bytes plus a
// fixed overhead); when an insertion would pass the bound the whole cache is
// emptied first, which keeps the bound without bookkeeping on every hit. A
// glyph too large for the bound on its own is not kept.
#pragma once

#include "lettrine/ffi/handles/face.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vellum::font::outline_font {

struct CachedGlyph {
    std::int64_t advance_x = 0;     // the slot's advance.x, 26.6
    std::int64_t hori_advance = 0;  // metrics.horiAdvance, 26.6
    lettrine::ffi::handles::LT_BBox cbox;  // the slot's outline control box
    bool has_bitmap = false;        // the slot carried a bitmap buffer
    std::uint32_t rows = 0;
    std::uint32_t width = 0;
    std::int32_t pitch = 0;
    std::uint8_t pixel_mode = 0;
    std::int32_t bitmap_left = 0;
    std::int32_t bitmap_top = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> buffer;  // null without a bitmap
    // A rendered glyph's placement without its pixels: has_bitmap, rows,
    // width and the position are the rendered bitmap's, `buffer` is null
    // (glyphs too large to render whole where only a part is seen).
    bool placement_only = false;
};

struct GlyphKey {
    std::uint32_t glyph = 0;
    std::uint32_t load_flags = 0;
    // The pen's fraction of a pixel the glyph was rendered at (26.6). The
    // masks render every glyph at a whole-pixel origin, so they pass 0;
    // the field keeps renderers at other phases apart.
    std::int32_t subpixel_x = 0;
    // The palette foreground of colour loads (alpha in the high byte, 0
    // when unset): colour glyphs draw their foreground layers with it.
    std::uint32_t foreground = 0;
    // Stroked glyphs: the entry holds the glyph's stroke rendered in grey
    // (0 plain load, 1 the band around every contour, 2 the glyph grown
    // by the stroke) at this radius (26.6).
    std::uint8_t stroke_kind = 0;
    std::int64_t stroke_radius = 0;
    // The entry is the rendered glyph's placement only (placement_only).
    bool placement = false;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const noexcept;
};

class GlyphCache {
public:
    // 8 MiB a font: several thousand rendered glyphs at text sizes.
    static constexpr std::size_t kBudgetBytes = std::size_t{8} << 20;
    // What an entry costs besides its bitmap (the record, the map node).
    static constexpr std::size_t kEntryOverhead = 160;

    explicit GlyphCache(std::size_t budget = kBudgetBytes) : budget_(budget) {}

    std::shared_ptr<const CachedGlyph> find(const GlyphKey& key) const;
    void insert(const GlyphKey& key, std::shared_ptr<const CachedGlyph> glyph);
    void clear() noexcept;

    std::size_t bytes() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return entries_.size(); }

private:
    static std::size_t cost(const CachedGlyph& glyph) noexcept;
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::unordered_map<GlyphKey, std::shared_ptr<const CachedGlyph>, GlyphKeyHash> entries_;
};

}  // namespace vellum::font::outline_font
