// Maximum-coverage quantiser and k-means refinement (vellum::ops::quantize). The
// palette is chosen by farthest-point selection over the image's distinct colours
// (first the colour farthest from the mean, then each colour farthest from all
// chosen so far), in the visiting order of MaxCoverageHash, which therefore decides
// ties; pixels map to their nearest entry by a bounded neighbour search; k-means
// passes then move pixels between entries and re-average the palette.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vellum::ops::quantize {

// A chained hash table keyed by colour: a key is a pixel number standing for that
// pixel's colour. Chains are kept in ascending colour order; the table grows to the
// next admissible size (v mod 16 in {1, 3, 7, 9, 11, 13}) when it holds more than
// three entries per chain, and never goes below 11 chains.
class MaxCoverageHash {
public:
    explicit MaxCoverageHash(std::span<const std::uint8_t> pixels);

    std::optional<std::uint32_t> lookup(std::uint32_t key) const;
    void insert(std::uint32_t key, std::uint32_t value);

    std::uint32_t size() const { return static_cast<std::uint32_t>(chains_.size()); }
    std::uint32_t count() const { return count_; }
    using Entry = std::pair<std::uint32_t, std::uint32_t>;  // key, value
    std::vector<std::vector<Entry>>& chains() { return chains_; }

private:
    int compare(std::uint32_t a, std::uint32_t b) const;  // colour order of two keys
    std::uint32_t chain_of(std::uint32_t key, std::size_t size) const;
    void place(std::uint32_t key, std::uint32_t value);    // steps 1 and 2 of insert

    std::span<const std::uint8_t> pixels_;
    std::vector<std::vector<Entry>> chains_;
    std::uint32_t count_ = 0;
};

struct MaxCoverageResult {
    std::vector<std::uint8_t> indices;  // one per pixel
    std::vector<std::uint8_t> palette;  // RGB triples
};

// `rgb` holds floor(len / 3) pixels; `colors` gives K = min(colors, 256), 1 for 0;
// `kmeans` > 0 refines with threshold kmeans - 1. Never fails.
MaxCoverageResult maxcoverage_quantize_rgb(std::span<const std::uint8_t> rgb, std::uint32_t colors,
                                           std::uint32_t kmeans);

// Refinement passes: each pass moves every pixel to the entry nearest it (searched
// from its current entry; the first pixel of a colour decides for the whole pass),
// and while more than `threshold` pixels moved the palette is re-averaged and
// another pass runs (at most 1,000 passes). `palette` holds RGB triples, one
// index per pixel.
void kmeans_refine(std::span<const std::uint8_t> rgb, std::vector<std::uint8_t>& palette,
                   std::vector<std::uint32_t>& indices, std::uint32_t threshold);

// The cap on k-means passes.
inline constexpr std::uint32_t KMEANS_MAX_PASSES = 1000;

}  // namespace vellum::ops::quantize
