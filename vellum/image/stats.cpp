// Statistics, colour census, scalar extrema and entropy. The order of summation, the
// truncations and the empty cases are fixed so that results are reproducible to
// the bit.
#include "vellum/image/stats.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "vellum/numeric.hpp"

namespace vellum::image {
namespace {

using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

// Truncates toward zero and saturates at the int64 limits through numeric::saturating_cast;
// StatResult::from_bands relies on this for count, median, min and max, with NaN giving 0 as its
// contract states.
std::int64_t to_i64(double v) noexcept { return numeric::saturating_cast<std::int64_t>(v); }

// Little-endian read of four bytes: bytes 01 02 03 04 give 0x04030201, so raw "I" and "F" storage
// decodes the same on any host.
std::uint32_t read_u32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The 16-bit grey modes, which both getcolors and census_colors reject with ValueError before
// counting.
bool is_l16_family(std::string_view m) noexcept {
    return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N";
}

// The key under which floats sort in their total order (as unsigned numbers):
// negative values have every bit flipped, others only the sign bit.
std::uint32_t float_total_order_key(std::uint32_t bits) noexcept {
    // Example: +1.0f (0x3F800000) maps to 0xBF800000 and -1.0f (0xBF800000) maps to 0x407FFFFF, so
    // -1 sorts below +1. +0.0 maps to 0x80000000 and -0.0 to 0x7FFFFFFF, just below it.
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Adds every key produced by `key_of(i)` for i below n; nothing once more than
// `maxcolors` distinct keys were seen.
template <typename KeyOf>
std::optional<ColorCensus> count_keys(std::size_t n, std::uint32_t maxcolors, KeyOf&& key_of) {
    ColorCensus census;
    for (std::size_t i = 0; i < n; ++i) {
        // The size test runs only when count_color reports a new key, so the loop stops at the
        // first key that makes maxcolors + 1 distinct. With maxcolors 0 the first pixel aborts;
        // with n 0 an empty census is returned.
        if (count_color(census, key_of(i)) && census.size() > maxcolors) return std::nullopt;
    }
    return census;
}

std::vector<ColorCount> entries_of(const ColorCensus& census) {
    std::vector<ColorCount> out;
    out.reserve(census.size());
    // Swaps the map's (key, count) into ColorCount's (count, key) field order. The order follows
    // unordered_map iteration, which is unspecified, so every caller sorts the entries afterward.
    for (const auto& [key, count] : census) out.push_back({count, key});
    return out;
}

}  // namespace

// ---- statistics -------------------------------------------------------------------------

BandStats band_stats_from_histogram(std::span<const double> h) {
    BandStats s;
    // Accumulates the count, the sum of index times count, and the sum of index squared times
    // count, in ascending index order so that the floating-point rounding is reproducible.
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double idx = static_cast<double>(i);
        s.count += h[i];
        s.sum += h[i] * idx;
        s.sum2 += (idx * idx) * h[i];
    }
    if (s.count > 0) {
        s.mean = s.sum / s.count;
        s.rms = std::sqrt(s.sum2 / s.count);
        // Population variance from the raw sums. For counts {1 at 0, 1 at 2}: count 2, sum 2, sum2
        // 4, mean 1, rms sqrt(2), var (4 - 2*2/2)/2 = 1.
        s.var = (s.sum2 - s.sum * s.sum / s.count) / s.count;
        if (!(s.var >= 0)) s.var = 0;  // negative or NaN
    }
    // With a zero count, var keeps its default 0, so stddev is 0 rather than NaN.
    s.stddev = std::sqrt(s.var);

    // The median is the first index where the running total exceeds floor(count/2). For counts {1,
    // 1}, half is 1; index 0 reaches only 1, so the median is 1. For {3, 1}, index 0 already
    // reaches 3, so the median is 0.
    const double half = std::floor(s.count * 0.5);
    s.median = 255;
    double running = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        running += h[i];
        if (running > half) {
            s.median = static_cast<double>(i);
            break;
        }
    }
    // A band with no positive bin keeps min 255 and max 0, and its median also stays 255.
    s.min = 255;
    s.max = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        if (h[i] > 0) {
            s.min = static_cast<double>(i);
            break;
        }
    }
    // Unsigned countdown: the test i-- > 0 visits h.size()-1 down to 0 without wrapping below
    // zero.
    for (std::size_t i = h.size(); i-- > 0;) {
        if (h[i] > 0) {
            s.max = static_cast<double>(i);
            break;
        }
    }
    return s;
}

StatResult StatResult::from_bands(std::span<const BandStats> bands) {
    std::vector<std::int64_t> count, median;
    std::vector<double> sum, sum2, mean, rms, var, stddev;
    std::vector<IntPair> extrema;
    for (const BandStats& b : bands) {
        count.push_back(to_i64(b.count));
        sum.push_back(b.sum);
        sum2.push_back(b.sum2);
        mean.push_back(b.mean);
        median.push_back(to_i64(b.median));
        rms.push_back(b.rms);
        var.push_back(b.var);
        stddev.push_back(b.stddev);
        // Each band's min and max are truncated into one (min, max) pair of the extrema list.
        extrema.emplace_back(to_i64(b.min), to_i64(b.max));
    }
    return StatResult{std::move(count), std::move(sum),  std::move(sum2),   std::move(mean),   std::move(median),
                      std::move(rms),   std::move(var),  std::move(stddev), std::move(extrema)};
}

StatResult stat_from_histogram(std::span<const double> histogram) {
    std::vector<BandStats> bands;
    // Steps 256 counts at a time. 600 counts give bands of 256, 256 and 88. An empty histogram
    // gives no bands, so from_bands returns nine empty lists.
    for (std::size_t at = 0; at < histogram.size(); at += 256)
        bands.push_back(band_stats_from_histogram(histogram.subspan(at, std::min<std::size_t>(256, histogram.size() - at))));
    return StatResult::from_bands(bands);
}

// ---- colour census ------------------------------------------------------------------------

bool count_color(ColorCensus& census, std::uint32_t key) {
    // try_emplace stores 1 only when the key is absent; otherwise the existing entry is
    // incremented.
    const auto [it, inserted] = census.try_emplace(key, 1u);
    if (!inserted) ++it->second;  // at most MAX_PIXELS per image: no overflow
    return inserted;
}

VlmResult<std::optional<ColorCensusResult>> census_colors(std::string_view mode, const DynamicImage& pixels,
                                                          std::uint32_t maxcolors) {
    if (is_l16_family(mode)) return std::unexpected(VlmError::value_error("image has wrong mode"));
    // The product is taken in size_t so that width * height cannot overflow 32 bits.
    const std::size_t n = std::size_t{pixels.width()} * pixels.height();
    ColorCensusResult result;

    // The byte modes bypass count_keys. All 256 bins are always filled, then the distinct count is
    // compared with maxcolors. Scanning v upward yields entries ascending by value with no sort.
    if (mode == "1" || mode == "L" || mode == "P") {
        const ImageLuma8* direct = pixels.get_if<ImageLuma8>();
        // A conversion is made only when the buffer is not already 8-bit grey. Otherwise
        // `converted` stays empty and `grey` refers to the stored buffer.
        const ImageLuma8 converted = direct ? ImageLuma8() : pixels.to_luma8();
        const ImageLuma8& grey = direct ? *direct : converted;
        std::array<std::uint32_t, 256> bins{};
        for (std::uint8_t v : grey.inner_pixels()) ++bins[v];
        result.kind = CensusKind::Byte;
        for (std::uint32_t v = 0; v < 256; ++v)
            if (bins[v] != 0) result.entries.push_back({bins[v], v});
        // Too many colours is an empty optional, not an error.
        if (result.entries.size() > maxcolors) return std::optional<ColorCensusResult>();
        return std::optional(std::move(result));
    }

    std::optional<ColorCensus> census;
    if (mode == "F" || mode == "I") {
        // "I" and "F" read the raw storage as 4-byte samples. The sample count comes from the byte
        // length, not from width * height.
        const std::span<const std::uint8_t> bytes = pixels.as_bytes();
        const bool is_float = mode == "F";
        census = count_keys(bytes.size() / 4, maxcolors, [&](std::size_t i) {
            const std::uint32_t bits = read_u32(bytes.data() + 4 * i);
            return (is_float && bits == 0x80000000u) ? 0u : bits;  // -0.0 counts as +0.0
        });
        if (!census) return std::optional<ColorCensusResult>();
        result.kind = is_float ? CensusKind::Float : CensusKind::Int;
        result.entries = entries_of(*census);
        if (is_float) {
            // Descending by float_total_order_key puts larger positive floats first and the most
            // negative last.
            std::ranges::sort(result.entries, std::greater<>(),
                              [](const ColorCount& c) { return float_total_order_key(c.key); });
        } else {
            std::ranges::sort(result.entries, std::greater<>(),
                              [](const ColorCount& c) { return static_cast<std::int32_t>(c.key); });
        }
        return std::optional(std::move(result));
    }

    // Modes other than the byte and scalar ones are counted by buffer layout, not by mode name.
    const auto tag = pixels.tag();
    using raster::dynamic::DynamicTag;
    if (tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageLumaA16) {
        const ImageLumaA8* direct = pixels.get_if<ImageLumaA8>();
        // 16-bit grey+alpha is converted to 8-bit, and its key is grey << 8 | alpha.
        const ImageLumaA8 converted = direct ? ImageLumaA8() : pixels.to_luma_alpha8();
        const std::uint8_t* p = (direct ? *direct : converted).as_raw().data();
        census = count_keys(n, maxcolors,
                            [&](std::size_t i) { return std::uint32_t{p[2 * i]} << 8 | p[2 * i + 1]; });
        if (!census) return std::optional<ColorCensusResult>();
        result.kind = CensusKind::LumaAlpha;
        result.entries = entries_of(*census);
        // Sorts descending by bit 8 (the lowest bit of grey) first, then by key. So key 0x0100
        // (grey 1) comes before 0x0200 (grey 2) although its key is smaller.
        std::ranges::sort(result.entries, std::greater<>(), [](const ColorCount& c) {
            return std::pair<std::uint32_t, std::uint32_t>{(c.key >> 8) & 1u, c.key};
        });
    } else if (tag == DynamicTag::ImageRgb8 || tag == DynamicTag::ImageRgb16) {
        const ImageRgb8* direct = pixels.get_if<ImageRgb8>();
        const ImageRgb8 converted = direct ? ImageRgb8() : pixels.to_rgb8();
        const std::uint8_t* p = (direct ? *direct : converted).as_raw().data();
        census = count_keys(n, maxcolors, [&](std::size_t i) {
            return std::uint32_t{p[3 * i]} << 16 | std::uint32_t{p[3 * i + 1]} << 8 | p[3 * i + 2];
        });
        if (!census) return std::optional<ColorCensusResult>();
        result.kind = CensusKind::Rgb;
        result.entries = entries_of(*census);
        std::ranges::sort(result.entries, std::greater<>(), &ColorCount::key);
    } else {
        // Every layout not matched above, including 16-bit RGBA and any others, is counted through
        // 8-bit RGBA.
        const ImageRgba8* direct = pixels.get_if<ImageRgba8>();
        const ImageRgba8 converted = direct ? ImageRgba8() : pixels.to_rgba8();
        const std::uint8_t* p = (direct ? *direct : converted).as_raw().data();
        census = count_keys(n, maxcolors, [&](std::size_t i) {
            const std::uint8_t* q = p + 4 * i;
            return std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
        });
        if (!census) return std::optional<ColorCensusResult>();
        result.kind = CensusKind::Rgba;
        result.entries = entries_of(*census);
        std::ranges::sort(result.entries, std::greater<>(), &ColorCount::key);
    }
    return std::optional(std::move(result));
}

// The mode is checked before materialising, so the "I;16" family fails without decoding pixels.
// census_colors repeats the check for direct callers.
VlmResult<std::optional<ColorCensusResult>> getcolors(const Image& image, std::uint32_t maxcolors) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    if (is_l16_family(*mode)) return std::unexpected(VlmError::value_error("image has wrong mode"));
    const PixelsResult pixels = image.materialized_shared();
    if (!pixels) return std::unexpected(pixels.error());
    return census_colors(*mode, **pixels, maxcolors);
}

// ---- extrema of scalar images -------------------------------------------------------------

std::optional<std::pair<double, double>> scalar_extrema_f32(std::span<const std::uint8_t> storage) {
    // Only whole 4-byte samples count; up to 3 trailing bytes are ignored.
    const std::size_t n = storage.size() / 4;
    if (n == 0) return std::nullopt;
    std::optional<std::pair<double, double>> found;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = std::bit_cast<float>(read_u32(storage.data() + 4 * i));
        // NaN samples are skipped. The first non-NaN sample seeds both ends, then fmin and fmax
        // widen them.
        if (std::isnan(v)) continue;
        if (!found) found.emplace(v, v);
        else {
            found->first = std::fmin(found->first, v);
            found->second = std::fmax(found->second, v);
        }
    }
    if (found) return found;
    // When all samples are NaN, both ends are the first sample's value.
    const double nan = std::bit_cast<float>(read_u32(storage.data()));
    return std::pair{nan, nan};  // every value is NaN
}

std::optional<std::pair<std::int32_t, std::int32_t>> scalar_extrema_i32(std::span<const std::uint8_t> storage) {
    const std::size_t n = storage.size() / 4;
    if (n == 0) return std::nullopt;
    // The sentinels never survive, because n > 0 guarantees at least one sample overwrites them.
    std::int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::int32_t>(read_u32(storage.data() + 4 * i));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return std::pair{lo, hi};
}

VlmResult<std::pair<double, double>> f_extrema(std::span<const std::uint8_t> storage) {
    if (auto r = scalar_extrema_f32(storage)) return *r;
    return std::unexpected(VlmError::internal_error("F image has no scalar samples"));
}

VlmResult<std::pair<std::int32_t, std::int32_t>> i_extrema(std::span<const std::uint8_t> storage) {
    if (auto r = scalar_extrema_i32(storage)) return *r;
    return std::unexpected(VlmError::internal_error("I image has no scalar samples"));
}

VlmResult<std::pair<std::uint16_t, std::uint16_t>> i16_extrema(const ImageLuma16& samples) {
    const auto px = samples.inner_pixels();
    if (px.empty()) return std::unexpected(VlmError::internal_error("I;16 image has no samples"));
    // minmax_element gives both ends in one pass; the empty case was rejected above.
    const auto [lo, hi] = std::ranges::minmax_element(px);
    return std::pair{*lo, *hi};
}

// ---- entropy --------------------------------------------------------------------------------

double entropy_from_histogram(std::span<const std::uint32_t> histogram) {
    // The total is held in 64 bits so that summing many 32-bit bins cannot overflow.
    std::uint64_t total = 0;
    for (std::uint32_t c : histogram) total += c;
    double s = 0.0;
    // Negating 0.0 returns -0.0 for an all-zero histogram.
    if (total == 0) return -s;
    const double t = static_cast<double>(total);
    for (std::uint32_t c : histogram) {
        if (c == 0) continue;
        const double p = static_cast<double>(c) / t;
        // The constant is 1/ln 2, turning natural logs into log2, and fma rounds each term once.
        // Two bins of 1 each give p = 0.5 and a term of -0.5; the sum -1 returns 1 bit.
        s = std::fma(p * std::log(p), 1.4426950408889634, s);
    }
    return -s;
}

VlmResult<std::optional<raster::dynamic::ImageLuma8>> analysis_mask(const Image* mask,
                                                                   std::pair<std::uint32_t, std::uint32_t> dims) {
    // No mask is an empty optional, not an error.
    if (mask == nullptr) return std::optional<raster::dynamic::ImageLuma8>();
    const PixelsResult mp = mask->materialized_shared();
    if (!mp) return std::unexpected(mp.error());
    // The size is checked before the mode, so a wrongly sized mask of any mode reports "images do
    // not match".
    if ((*mp)->dimensions() != dims) return std::unexpected(VlmError::value_error("images do not match"));
    const auto mode = mask->mode();
    if (!mode) return std::unexpected(mode.error());
    if (*mode != "L" && *mode != "1") return std::unexpected(VlmError::value_error("bad transparency mask"));
    const auto* direct = (*mp)->get_if<raster::dynamic::ImageLuma8>();
    // Returns a copy of a stored 8-bit grey mask, or its 8-bit grey conversion.
    return std::optional<raster::dynamic::ImageLuma8>(direct ? *direct : (*mp)->to_luma8());
}

std::vector<std::uint32_t> count_layout_bands(const DynamicImage& img, const std::uint8_t* mask) {
    using raster::dynamic::DynamicTag;
    // The 8-bit form each layout is counted from.
    DynamicImage converted;
    // `src` points either at the caller's image or at `converted`, which outlives every use of it
    // below.
    const DynamicImage* src = &img;
    switch (img.tag()) {
        case DynamicTag::ImageLuma8:
        case DynamicTag::ImageLumaA8:
        case DynamicTag::ImageRgb8:
        case DynamicTag::ImageRgba8: break;
        case DynamicTag::ImageLuma16: converted = img.to_luma8(), src = &converted; break;
        case DynamicTag::ImageLumaA16: converted = img.to_luma_alpha8(), src = &converted; break;
        case DynamicTag::ImageRgb16: converted = img.to_rgb8(), src = &converted; break;
        default: converted = img.to_rgba8(), src = &converted; break;
    }
    const std::size_t bands = src->channel_count();
    const std::span<const std::uint8_t> bytes = src->as_bytes();
    // The pixel count is capped by the bytes actually present, so a buffer shorter than width *
    // height pixels is never overrun. The mask is indexed up to the same n.
    const std::size_t n = std::min<std::size_t>(std::size_t{img.width()} * img.height(), bytes.size() / bands);
    // Band b's bin v sits at 256 * b + v, the flat layout that entropy_from_histogram expects.
    std::vector<std::uint32_t> histogram(256 * bands, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (mask != nullptr && mask[i] == 0) continue;
        const std::uint8_t* px = bytes.data() + i * bands;
        for (std::size_t b = 0; b < bands; ++b) ++histogram[256 * b + px[b]];
    }
    return histogram;
}

VlmResult<double> entropy_with_mask(const Image& image, const Image* mask) {
    const PixelsResult pixels = image.materialized_shared();
    if (!pixels) return std::unexpected(pixels.error());
    const auto mask_bytes = analysis_mask(mask, (*pixels)->dimensions());
    if (!mask_bytes) return std::unexpected(mask_bytes.error());
    const std::vector<std::uint32_t> histogram =
        count_layout_bands(**pixels, *mask_bytes ? (*mask_bytes)->as_raw().data() : nullptr);
    return entropy_from_histogram(histogram);
}

}  // namespace vellum::image
