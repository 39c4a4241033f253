// Statistics, extrema, colour counts and entropy (vellum::image): per-band statistics
// from a histogram, the colour census behind getcolors and the order of its entries,
// the extrema of the one-sample-per-pixel "I", "F" and "I;16" images, and the
// entropy of an image's histogram under an optional mask.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::image {

using error::VlmError;
using error::VlmResult;
using raster::dynamic::DynamicImage;
using raster::dynamic::ImageLuma16;

// ---- statistics ---------------------------------------------------------------------

// The statistics of one band, in this order.
struct BandStats {
    double count = 0, sum = 0, sum2 = 0, mean = 0, median = 0, rms = 0, var = 0, stddev = 0, min = 0, max = 0;
    friend bool operator==(const BandStats&, const BandStats&) = default;
};

using IntPair = std::pair<std::int64_t, std::int64_t>;

// One field of a statistics result; the variant index is the field's tag:
// 0 integer, 1 float, 2 integers, 3 floats, 4 integer pair, 5 integer pairs.
using StatValue = std::variant<std::int64_t, double, std::vector<std::int64_t>, std::vector<double>, IntPair,
                               std::vector<IntPair>>;

struct StatResult {
    // Per-band lists: count and median are integers (tag 2), extrema (min, max)
    // pairs (tag 5), the rest floats (tag 3).
    StatValue count, sum, sum2, mean, median, rms, var, stddev, extrema;

    // The nine lists from per-band records; count, median, min and max truncated
    // toward zero (saturating, NaN giving 0).
    static StatResult from_bands(std::span<const BandStats> bands);
    friend bool operator==(const StatResult&, const StatResult&) = default;
};

// The statistics of one band from its counts (256 or, for a last band, fewer).
BandStats band_stats_from_histogram(std::span<const double> counts);
// The histogram cut into bands of 256 counts (the last may be shorter), one record
// each. An empty histogram gives nine empty lists.
StatResult stat_from_histogram(std::span<const double> histogram);

// ---- colour census --------------------------------------------------------------------

// Packed colour -> number of pixels.
using ColorCensus = std::unordered_map<std::uint32_t, std::uint32_t>;

// Adds one to the key's count (inserting it with count 1); true when it was new.
bool count_color(ColorCensus& census, std::uint32_t key);

// How the keys of a census result read.
enum class CensusKind : std::uint8_t {
    Byte,       // "1", "L", "P": the 8-bit value
    Float,      // "F": the bits of a 32-bit float (-0.0 counted as +0.0)
    Int,        // "I": a signed 32-bit value
    LumaAlpha,  // grey << 8 | alpha
    Rgb,        // R << 16 | G << 8 | B
    Rgba,       // R << 24 | G << 16 | B << 8 | A
};

struct ColorCount {
    std::uint32_t count = 0;
    std::uint32_t key = 0;
    friend bool operator==(const ColorCount&, const ColorCount&) = default;
};

struct ColorCensusResult {
    CensusKind kind = CensusKind::Byte;
    std::vector<ColorCount> entries;  // in the order getcolors lists them
};

// The distinct colours of materialised pixels of the given mode and their counts,
// or nothing when there are more than `maxcolors` of them. Counting stops as soon as
// the number of distinct colours passes `maxcolors`. Entries: "1", "L", "P"
// ascending by value; "F" descending in the total order of floats; "I" descending;
// RGB and RGBA descending by key; grey-and-alpha descending by (bit 8, key).
// ValueError "image has wrong mode" for the "I;16" family.
VlmResult<std::optional<ColorCensusResult>> census_colors(std::string_view mode, const DynamicImage& pixels,
                                                          std::uint32_t maxcolors);
// The same for an image (its mode read, then materialised).
VlmResult<std::optional<ColorCensusResult>> getcolors(const Image& image, std::uint32_t maxcolors);

// ---- extrema of scalar images -----------------------------------------------------------

// Storage bytes read as whole 4-byte floats (least significant first), widened;
// NaN ignored unless every value is NaN. Nothing without a whole sample.
std::optional<std::pair<double, double>> scalar_extrema_f32(std::span<const std::uint8_t> storage);
// Storage bytes read as whole 4-byte signed integers.
std::optional<std::pair<std::int32_t, std::int32_t>> scalar_extrema_i32(std::span<const std::uint8_t> storage);
// The same as errors: InternalError "F image has no scalar samples", "I image has no
// scalar samples", and for 16-bit grey "I;16 image has no samples".
VlmResult<std::pair<double, double>> f_extrema(std::span<const std::uint8_t> storage);
VlmResult<std::pair<std::int32_t, std::int32_t>> i_extrema(std::span<const std::uint8_t> storage);
VlmResult<std::pair<std::uint16_t, std::uint16_t>> i16_extrema(const ImageLuma16& samples);

// ---- counting ---------------------------------------------------------------------------

// The 8-bit bytes of an analysis mask for an image of `dims`, or none without a mask:
// the mask is materialised, then must have the image's size (ValueError "images do
// not match") and be "L" or "1" (ValueError "bad transparency mask").
VlmResult<std::optional<raster::dynamic::ImageLuma8>> analysis_mask(const Image* mask,
                                                                   std::pair<std::uint32_t, std::uint32_t> dims);

// 256 counts per band of the pixels' 8-bit form (the 8-bit layouts as stored; 16-bit
// grey, grey+alpha and RGB through their 8-bit forms; every other layout through
// 8-bit RGBA), counting only pixels whose mask byte is non-zero when `mask` is given
// (one byte per pixel, row-major).
std::vector<std::uint32_t> count_layout_bands(const DynamicImage& pixels, const std::uint8_t* mask);

// ---- entropy ----------------------------------------------------------------------------

// The entropy in bits of the image's per-band 256-bin histograms, counting only the
// pixels whose mask byte is not 0 when a mask ("L" or "1", same size) is given.
// ValueError "images do not match", "bad transparency mask"; materialisation errors.
VlmResult<double> entropy_with_mask(const Image& image, const Image* mask);

// The entropy of flat 256-bin histograms (bands one after the other):
// -sum over non-zero bins of p * log2(p), p = count / total of all bins; -0.0 when
// every count is 0.
double entropy_from_histogram(std::span<const std::uint32_t> histogram);

}  // namespace vellum::image
