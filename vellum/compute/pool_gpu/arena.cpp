// The word arenas of a batch: the packed second and third inputs of its ops, each
// slice at a storage-aligned offset so it is bound as a range of one buffer. An
// input shared by several ops (the same pixels object) is packed once per batch.
#include <map>
#include <string>
#include <unordered_map>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"

namespace vellum::compute::pool_gpu {

std::pair<std::uint64_t, std::uint64_t> append_arena_slice(std::vector<std::uint32_t>& arena,
                                                           std::span<const std::uint32_t> words,
                                                           std::uint64_t alignment) {
    // Converts the byte alignment to words, rounding up and never below one word; for example, 256
    // bytes gives 64 words, and 0 bytes gives 1 word.
    const std::uint64_t align = std::max<std::uint64_t>((alignment + 3) / 4, 1);
    // Rounds the current end up to that word multiple, so an arena of 70 words with a 64-word
    // alignment puts the slice at word 128.
    const std::uint64_t start = (arena.size() + align - 1) / align * align;
    // An empty input still takes one word, rounded up, so every slice has a nonzero size; 5 words
    // or 0 words both take 64 when the alignment is 64 words.
    const std::uint64_t taken = (std::max<std::uint64_t>(words.size(), 1) + align - 1) / align * align;
    // The zero fill covers both the gap before the start and the padding after the copied words.
    arena.resize(start + taken, 0);
    std::copy(words.begin(), words.end(), arena.begin() + static_cast<std::ptrdiff_t>(start));
    // Offsets and sizes are returned in bytes: the 128-word start above becomes 512, and 64 words
    // become 256.
    return {start * 4, taken * 4};
}

VlmResult<std::vector<std::uint32_t>> pack_rgba(const DynamicImage& image, std::uint32_t capacity) {
    const std::uint32_t w = image.width(), h = image.height();
    if (w == 0 || h == 0) return std::unexpected(checked_dims::zero_dimensions_error(w, h));
    // The product is taken in 64 bits so that two large 32-bit sides cannot wrap before the limit
    // checks.
    const std::uint64_t n = std::uint64_t{w} * h;
    if (n > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(n));
    if (n > capacity)
        return std::unexpected(VlmError::value_error("GPU buffer capacity " + std::to_string(capacity) +
                                                     " < image size " + std::to_string(n)));
    const auto rgba = image.to_rgba8();
    const auto bytes = rgba.inner_pixels();
    std::vector<std::uint32_t> words(n);
    // Packs each pixel's four bytes with the first in the low byte, so bytes 1, 2, 3, 4 give the
    // word 0x04030201.
    for (std::size_t i = 0; i < n; ++i)
        words[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                   std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    return words;
}

VlmResult<GpuAuxiliaryCache> build_auxiliary_cache(std::span<const AuxiliaryImages> aux,
                                                   std::span<const std::vector<std::uint32_t>> tables,
                                                   std::uint32_t capacity) {
    // Counts each distinct pixels object separately for the second and third slots, since the two
    // slots go to separate arenas.
    std::unordered_map<const DynamicImage*, std::size_t> seconds, thirds;
    for (const AuxiliaryImages& a : aux) {
        if (a.second) ++seconds[a.second.get()];
        if (a.third) ++thirds[a.third.get()];
    }
    GpuAuxiliaryCache cache;
    auto place = [&](const SharedPixels& p, const std::unordered_map<const DynamicImage*, std::size_t>& counts,
                     std::vector<std::uint32_t>& words, auto& ranges) -> VlmResult<void> {
        // The count is always present, because the first loop counted every non-null handle. An
        // input used once, or one already placed, is skipped.
        if (!p || counts.at(p.get()) < 2 || ranges.contains(p.get())) return {};
        auto packed = pack_rgba(*p, capacity);
        if (!packed) return std::unexpected(std::move(packed).error());
        // The budget is shared by all three arenas, padding included.
        const std::uint64_t used =
            4 * (cache.image2_words.size() + cache.image3_words.size() + cache.table_words.size());
        // Returns success, not an error: the input is left to its chunk's arena, and a smaller
        // input met later may still fit.
        if (used + 4 * packed->size() > AUXILIARY_CACHE_MAX_BYTES) return {};  // stays with its chunk
        ranges.emplace(p.get(), append_arena_slice(words, *packed, 256));
        return {};
    };
    for (const AuxiliaryImages& a : aux) {
        if (auto ok = place(a.second, seconds, cache.image2_words, cache.image2_ranges); !ok)
            return std::unexpected(std::move(ok).error());
        if (auto ok = place(a.third, thirds, cache.image3_words, cache.image3_ranges); !ok)
            return std::unexpected(std::move(ok).error());
    }
    // Keyed by content, so identical tables from different ops count together. Placement follows
    // the map's lexicographic order, not op order.
    std::map<std::vector<std::uint32_t>, std::size_t> table_counts;
    for (const auto& t : tables)
        if (!t.empty()) ++table_counts[t];
    for (const auto& [words, count] : table_counts) {
        const std::uint64_t used =
            4 * (cache.image2_words.size() + cache.image3_words.size() + cache.table_words.size());
        if (count < 2 || used + 4 * words.size() > AUXILIARY_CACHE_MAX_BYTES) continue;
        cache.table_ranges.emplace(words, append_arena_slice(cache.table_words, words, 256));
    }
    return cache;
}

}  // namespace vellum::compute::pool_gpu
