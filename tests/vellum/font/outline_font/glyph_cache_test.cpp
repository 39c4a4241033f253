/*
 * Exercises GlyphCache. All four key fields separate entries, and the byte total never exceeds the
 * budget during heavy insertion, with the newest entry kept. A glyph bigger than the whole budget
 * is dropped without evicting anything, and re-inserting a key replaces its entry without raising
 * bytes().
 */
#include "vellum/font/outline_font/glyph_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using vellum::font::outline_font::CachedGlyph;
using vellum::font::outline_font::GlyphCache;
using vellum::font::outline_font::GlyphKey;

// The glyph's size comes from its buffer of `bytes` one-valued bytes.
std::shared_ptr<const CachedGlyph> glyph_of(std::size_t bytes) {
    auto g = std::make_shared<CachedGlyph>();
    g->has_bitmap = true;
    g->buffer = std::make_shared<const std::vector<std::uint8_t>>(bytes, 1);
    return g;
}

TEST(OutlineGlyphCache, KeysKeepLoadsApart) {
    GlyphCache cache;
    cache.insert({5, 0, 0, 0}, glyph_of(10));
    EXPECT_NE(cache.find({5, 0, 0, 0}), nullptr);
    EXPECT_EQ(cache.find({5, 4, 0, 0}), nullptr);
    EXPECT_EQ(cache.find({5, 0, 1, 0}), nullptr);
    // The fourth key field alone also keeps entries apart.
    EXPECT_EQ(cache.find({5, 0, 0, 0xFF0000FF}), nullptr);
    EXPECT_EQ(cache.find({6, 0, 0, 0}), nullptr);
}

TEST(OutlineGlyphCache, StaysWithinItsBudget) {
    // Room for exactly ten 100-byte glyphs, each with its overhead.
    const std::size_t budget = 10 * (GlyphCache::kEntryOverhead + 100);
    GlyphCache cache(budget);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        cache.insert({i, 0, 0, 0}, glyph_of(100));
        ASSERT_LE(cache.bytes(), budget);
    }
    EXPECT_GT(cache.size(), 0u);
    EXPECT_NE(cache.find({999, 0, 0, 0}), nullptr);
    // A glyph larger than the whole budget is not kept, and evicts nothing.
    cache.insert({5000, 0, 0, 0}, glyph_of(budget));
    EXPECT_EQ(cache.find({5000, 0, 0, 0}), nullptr);
    EXPECT_NE(cache.find({999, 0, 0, 0}), nullptr);
    // Replacing an entry does not count it twice.
    const std::size_t before = cache.bytes();
    cache.insert({999, 0, 0, 0}, glyph_of(100));
    // The old entry's bytes are released before the new ones are counted.
    EXPECT_EQ(cache.bytes(), before);
}

}  // namespace
