/*
 * Hashes glyph keys and keeps the byte-bounded glyph map. insert charges each entry its cost,
 * replaces the entry of an equal key, and empties the whole map when the bound would be passed.
 */
#include "vellum/font/outline_font/glyph_cache.hpp"

namespace vellum::font::outline_font {

std::size_t GlyphKeyHash::operator()(const GlyphKey& k) const noexcept {
    std::uint64_t h = k.glyph;
    // Each field is multiplied in and xored. The final shift folds high bits into the low bits
    // that bucket choice uses. subpixel_x goes through uint32 so a negative value doesn't fill the
    // high bits.
    h = h * 0x9E3779B97F4A7C15ULL ^ k.load_flags;
    h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint32_t>(k.subpixel_x);
    h = h * 0x9E3779B97F4A7C15ULL ^ k.foreground;
    h = h * 0x9E3779B97F4A7C15ULL ^
        (static_cast<std::uint64_t>(k.stroke_radius) << 3 | std::uint64_t{k.placement} << 2 | k.stroke_kind);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

std::size_t GlyphCache::cost(const CachedGlyph& glyph) noexcept {
    return kEntryOverhead + (glyph.buffer ? glyph.buffer->size() : 0);
}

std::shared_ptr<const CachedGlyph> GlyphCache::find(const GlyphKey& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void GlyphCache::insert(const GlyphKey& key, std::shared_ptr<const CachedGlyph> glyph) {
    const std::size_t c = cost(*glyph);
    if (c > budget_) return;
    if (auto it = entries_.find(key); it != entries_.end()) {
        bytes_ -= cost(*it->second);
        entries_.erase(it);
    }
    // With the 8 MiB budget, 8,388,000 bytes held and a 1,000-byte entry, the sum passes
    // 8,388,608. The map empties and then holds only the new entry; callers holding found entries
    // keep theirs alive.
    if (bytes_ + c > budget_) clear();
    entries_.emplace(key, std::move(glyph));
    bytes_ += c;
}

void GlyphCache::clear() noexcept {
    entries_.clear();
    bytes_ = 0;
}

}  // namespace vellum::font::outline_font
