/*
 * Computes band statistics, histograms, extrema, bounding boxes, projections and pixel data for an
 * image. Most entry points take the shared materialised DynamicImage and a mode, then dispatch on
 * that mode and on the storage tag. "I" and "F" read 4-byte samples in machine order, the "I;16"
 * family reads 16-bit storage byte by byte, 8-bit layouts are scanned as stored, and other layouts
 * first go through 8-bit RGB or RGBA conversion. stat_without_mask reuses histogram_with_mask for
 * the 8-bit layouts, so both count the same way. getbbox and getprojection share two scan helpers
 * that report each set pixel through a callback.
 */
#include "vellum/ops/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "vellum/checked_dims.hpp"
#include "vellum/image/cells.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/pixel_access.hpp"

namespace vellum::ops::analysis {
namespace {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma16;
using raster::dynamic::ImageLuma8;

bool is_scalar_mode(std::string_view mode) { return mode == "I" || mode == "F"; }

// The whole 4-byte samples of a storage, read in the machine's order.
template <typename T>
std::vector<T> samples_of(std::span<const std::uint8_t> bytes) {
    // Trailing bytes that do not make a whole 4-byte sample are dropped. memcpy avoids unaligned
    // reads from the byte span.
    std::vector<T> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

float f32_at(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

std::int32_t i32_at(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Counts the storage bytes of an "I;16" family image: byte x of each row (only the
// first `width` bytes, i.e. the first half of the row) is byte x % 2 of pixel x / 2
// in the mode's byte order.
std::vector<std::uint32_t> count_i16_bytes(const DynamicImage& img, bool big_endian, const std::uint8_t* mask) {
    // Example with w=4, little-endian: x=0 counts the low byte of pixel 0, x=1 its high byte, x=2
    // the low byte of pixel 1, and x=3 its high byte. The mask is indexed by (x, y) of the byte,
    // not of the 16-bit pixel.
    const ImageLuma16 samples = img.to_luma16();
    const auto px = samples.inner_pixels();
    const std::size_t w = img.width(), h = img.height();
    std::vector<std::uint32_t> counts(256, 0);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            if (mask != nullptr && mask[y * w + x] == 0) continue;
            const std::uint16_t v = px[y * w + x / 2];
            // An odd x selects the high byte in little-endian order and the low byte in big-endian
            // order; the inequality flips the choice for "I;16B".
            const bool high = ((x & 1) != 0) != big_endian;
            ++counts[high ? (v >> 8) : (v & 0xFF)];
        }
    }
    return counts;
}

// One per-band record from 256 counts; an empty band has median 0.
image::BandStats band_record(std::span<const std::uint64_t> counts) {
    std::vector<double> h(counts.begin(), counts.end());
    image::BandStats s = image::band_stats_from_histogram(h);
    std::uint64_t total = 0;
    for (std::uint64_t c : counts) total += c;
    // An all-zero histogram has its median forced to 0, whatever band_stats_from_histogram
    // returned for it.
    if (total == 0) s.median = 0;
    return s;
}

// Counts of the channels `which` of an 8-bit buffer of `stride` bytes per pixel.
std::vector<std::array<std::uint64_t, 256>> count_channels(std::span<const std::uint8_t> bytes, std::size_t stride,
                                                            std::initializer_list<std::size_t> which) {
    // There is one 256-count array per entry of which, in the order given. A trailing partial
    // pixel is not counted.
    std::vector<std::array<std::uint64_t, 256>> counts(which.size());
    for (auto& c : counts) c.fill(0);
    const std::size_t n = bytes.size() / stride;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t b = 0;
        for (std::size_t ch : which) ++counts[b++][bytes[i * stride + ch]];
    }
    return counts;
}

// The minimum and maximum are found over all samples as doubles, and then each sample is binned
// into 256 steps between them. An image with no samples fails with "min/max not given".
VlmResult<image::StatResult> scalar_stats(const DynamicImage& img, bool is_float) {
    const auto bytes = img.as_bytes();
    const std::size_t n = bytes.size() / 4;
    if (n == 0) return std::unexpected(VlmError::value_error("min/max not given"));
    auto sample = [&](std::size_t i) -> double {
        return is_float ? static_cast<double>(f32_at(bytes.data() + 4 * i))
                        : static_cast<double>(i32_at(bytes.data() + 4 * i));
    };
    double lo = sample(0), hi = lo;
    for (std::size_t i = 1; i < n; ++i) {
        const double v = sample(i);
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    std::vector<double> bins(256, 0.0);
    // When the range is flat (hi - lo below double epsilon), the result is the statistics of an
    // all-zero histogram, not one full bin.
    if (std::fabs(hi - lo) < 2.220446049250313e-16) {
        const image::BandStats empty = image::band_stats_from_histogram(bins);
        return image::StatResult::from_bands(std::span(&empty, 1));
    }
    // The float path scales in float precision and clamps; a NaN result goes to bin 0. Example:
    // lo=0 and hi=1 put v=0.5 at 127.5, which is bin 127, and v=1 at bin 255.
    if (is_float) {
        const float lo32 = static_cast<float>(lo), hi32 = static_cast<float>(hi);
        const float scale = 255.0f / (hi32 - lo32);
        for (std::size_t i = 0; i < n; ++i) {
            float v = (f32_at(bytes.data() + 4 * i) - lo32) * scale;
            if (v < 0.0f) v = 0.0f;
            if (v > 255.0f) v = 255.0f;
            bins[std::isnan(v) ? 0 : static_cast<std::size_t>(v)] += 1.0;
        }
    } else {
        const double scale = 255.0 / (hi - lo);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = sample(i);
            // The maximum is pinned to 255 and other values are truncated. Example: lo=0 and hi=10
            // send x=5 to trunc(127.5)=127 and x=10 to 255.
            double v = x == hi ? 255.0 : std::trunc(scale * (x - lo));
            v = std::clamp(v, 0.0, 255.0);
            bins[static_cast<std::size_t>(v)] += 1.0;
        }
    }
    const image::BandStats band = image::band_stats_from_histogram(bins);
    return image::StatResult::from_bands(std::span(&band, 1));
}

}  // namespace

// This uses floor rather than truncation. A non-finite index goes to bin 0. If the first sample is
// NaN, lo and hi stay NaN, scale becomes NaN, and every sample lands in bin 0.
std::array<std::uint32_t, 256> histogram_f_vellum(const DynamicImage& storage) {
    std::array<std::uint32_t, 256> counts{};
    const auto values = samples_of<float>(storage.as_bytes());
    if (values.empty()) return counts;
    float lo = values[0], hi = values[0];
    for (float v : values) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    // A constant image yields all-zero counts.
    if (lo == hi) return counts;
    const float scale = 255.0f / (hi - lo);
    for (float v : values) {
        const float i = std::floor(scale * (v - lo));
        if (std::isfinite(i))
            ++counts[static_cast<std::size_t>(std::clamp(i, 0.0f, 255.0f))];
        else
            ++counts[0];
    }
    return counts;
}

std::array<std::uint32_t, 256> histogram_i_vellum(const DynamicImage& storage) {
    std::array<std::uint32_t, 256> counts{};
    const auto values = samples_of<std::int32_t>(storage.as_bytes());
    if (values.empty()) return counts;
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    const std::int64_t lo = *lo_it, hi = *hi_it;
    if (lo == hi) return counts;
    for (std::int32_t v : values) {
        // The arithmetic is 64-bit, so (v - lo) * 255 cannot overflow for any int32 range. Since v
        // >= lo, the division is a floor. Example: lo=-10 and hi=10 send v=0 to 127 and v=10 to
        // 255.
        const std::int64_t i = ((std::int64_t{v} - lo) * 255) / (hi - lo);
        ++counts[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, 255))];
    }
    return counts;
}

VlmResult<std::vector<std::uint32_t>> histogram_with_mask(const Image& image, const Image* mask) {
    const image::PixelsResult px = image.materialized_shared();
    if (!px) return std::unexpected(px.error());
    const DynamicImage& img = **px;
    const std::string mode = image.mode_from_materialized(img.tag());
    const auto mask_bytes = image::analysis_mask(mask, img.dimensions());
    if (!mask_bytes) return std::unexpected(mask_bytes.error());
    // m is null when no mask was given. Otherwise it points at one mask byte per pixel, matched to
    // the image's dimensions by analysis_mask.
    const std::uint8_t* m = *mask_bytes ? (*mask_bytes)->as_raw().data() : nullptr;

    if (is_scalar_mode(mode)) {
        // Scalar modes refuse a mask outright, and refuse an empty image with the same message
        // scalar_stats uses.
        if (m != nullptr) return std::unexpected(VlmError::value_error("image has wrong mode"));
        if (img.width() == 0 || img.height() == 0) return std::unexpected(VlmError::value_error("min/max not given"));
        const auto counts = mode == "I" ? histogram_i_vellum(img) : histogram_f_vellum(img);
        return std::vector<std::uint32_t>(counts.begin(), counts.end());
    }
    // For the "I;16" family stored as Luma16, the result is 256 counts of storage byte values, not
    // of 16-bit samples.
    if (img.tag() == DynamicTag::ImageLuma16 && image::is_l16_mode(mode)) return count_i16_bytes(img, mode == "I;16B", m);
    // stat_without_mask reads this result as consecutive groups of 256 counts, one group per band.
    return image::count_layout_bands(img, m);
}

VlmResult<image::StatResult> stat_without_mask(const Image& image) {
    // The recorded mode is used here, not one derived from storage, so an "I" or "F" image is only
    // recognised when its mode was set explicitly.
    const std::optional<std::string> recorded = image.explicit_mode();
    const image::PixelsResult px = image.materialized_shared();
    if (!px) return std::unexpected(px.error());
    const DynamicImage& img = **px;
    if (recorded && is_scalar_mode(*recorded)) return scalar_stats(img, *recorded == "F");

    std::vector<image::BandStats> records;
    auto add_bands = [&](const std::vector<std::array<std::uint64_t, 256>>& counts) {
        for (const auto& c : counts) records.push_back(band_record(c));
    };
    switch (img.tag()) {
        case DynamicTag::ImageLuma16:
            // Luma16 without a recorded "I;16"-family mode is reduced to 8-bit luma and counted as
            // one band. Otherwise it falls through to the histogram path.
            if (!recorded || !image::is_l16_mode(*recorded)) {
                const ImageLuma8 l = img.to_luma8();
                add_bands(count_channels(l.as_raw(), 1, {0}));
                break;
            }
            [[fallthrough]];
        case DynamicTag::ImageLuma8:
        case DynamicTag::ImageLumaA8:
        case DynamicTag::ImageRgb8:
        case DynamicTag::ImageRgba8: {
            const auto h = histogram_with_mask(image, nullptr);
            if (!h) return std::unexpected(h.error());
            // Any leftover of fewer than 256 counts is ignored.
            for (std::size_t at = 0; at + 256 <= h->size(); at += 256) {
                std::array<std::uint64_t, 256> c{};
                std::copy_n(h->begin() + static_cast<std::ptrdiff_t>(at), 256, c.begin());
                records.push_back(band_record(c));
            }
            break;
        }
        // LumaA16 yields two bands, taken from channels 0 and 3 of the 8-bit RGBA conversion.
        case DynamicTag::ImageLumaA16: add_bands(count_channels(img.to_rgba8().as_raw(), 4, {0, 3})); break;
        case DynamicTag::ImageRgb16:
        case DynamicTag::ImageRgb32F: add_bands(count_channels(img.to_rgb8().as_raw(), 3, {0, 1, 2})); break;
        default: add_bands(count_channels(img.to_rgba8().as_raw(), 4, {0, 1, 2, 3})); break;
    }
    return image::StatResult::from_bands(records);
}

// ---- scans ---------------------------------------------------------------------------------

namespace {

// (min, max) of each of the Stride channels of an 8-bit buffer; (255, 0) when empty.
// The bytes are folded in blocks of 16 pixels as one flat array (byte j of a block
// belongs to channel j % Stride), which the compiler turns into vector min and max;
// the block's lanes are merged per channel at the end.
template <std::size_t Stride>
std::array<ByteRange, 4> channel_ranges(std::span<const std::uint8_t> bytes) {
    // B is a whole number of pixels, so lane j of every block always belongs to channel j %
    // Stride. Example: Stride 3 gives B=48, and lane 47 is channel 2.
    constexpr std::size_t B = Stride * 16;
    std::array<std::uint8_t, B> lo, hi;
    lo.fill(255);
    hi.fill(0);
    // A trailing partial pixel is excluded from the scan.
    const std::size_t used = bytes.size() / Stride * Stride;
    const std::size_t blocks = used / B;
    // Restrict: the running values are bytes too, and must not be taken to alias
    // the pixels, or the loop is not vectorised.
    const std::uint8_t* __restrict p = bytes.data();
    std::uint8_t* __restrict l = lo.data();
    std::uint8_t* __restrict u = hi.data();
    for (std::size_t b = 0; b < blocks; ++b, p += B) {
        for (std::size_t j = 0; j < B; ++j) {
            l[j] = std::min(l[j], p[j]);
            u[j] = std::max(u[j], p[j]);
        }
    }
    // p already points past the full blocks. The remainder is a multiple of Stride, so lane j
    // still maps to channel j % Stride.
    for (std::size_t j = 0; j < used - blocks * B; ++j) {  // the last, partial block
        lo[j] = std::min(lo[j], p[j]);
        hi[j] = std::max(hi[j], p[j]);
    }
    std::array<ByteRange, 4> out{};
    // Only the first Stride entries start at (255, 0); the unused entries stay (0, 0) and are
    // never selected by callers.
    for (std::size_t c = 0; c < Stride; ++c) out[c] = {255, 0};
    for (std::size_t j = 0; j < B; ++j) {
        ByteRange& r = out[j % Stride];
        r.first = std::min(r.first, lo[j]);
        r.second = std::max(r.second, hi[j]);
    }
    return out;
}

}  // namespace

VlmResult<Extrema> getextrema(const Image& image) {
    const auto size = image.size();
    if (!size) return std::unexpected(size.error());
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    // For an empty image, a single-band mode gets an empty Extrema, and a multi-band mode gets one
    // empty range per band.
    if (size->first == 0 || size->second == 0) {
        const std::uint32_t bands = image::vellum_band_count(*mode);
        if (bands <= 1) return Extrema{};
        return Extrema{std::vector<std::optional<ByteRange>>(bands)};
    }
    // Byte-order variants are refused even when non-empty; only plain "I;16" is read as 16-bit.
    if (*mode == "I;16L" || *mode == "I;16B" || *mode == "I;16N")
        return std::unexpected(VlmError::value_error("image has wrong mode"));
    const image::PixelsResult px = image.materialized_shared();
    if (!px) return std::unexpected(px.error());
    const DynamicImage& img = **px;
    if (*mode == "I;16") {
        const auto r = image::i16_extrema(img.to_luma16());
        if (!r) return std::unexpected(r.error());
        return Extrema{std::pair<std::int64_t, std::int64_t>(r->first, r->second)};
    }
    if (*mode == "I") {
        const auto r = image::i_extrema(img.as_bytes());
        if (!r) return std::unexpected(r.error());
        return Extrema{std::pair<std::int64_t, std::int64_t>(r->first, r->second)};
    }
    if (*mode == "F") {
        const auto r = image::f_extrema(img.as_bytes());
        if (!r) return std::unexpected(r.error());
        return Extrema{*r};
    }
    // 8-bit layouts as stored; the others through 8-bit RGBA, keeping their bands.
    DynamicImage converted;
    const DynamicImage* src = &img;
    // The defaults, band 0 with stride 1, serve Luma8 and also Luma16, which is read as channel 0
    // of its RGBA conversion.
    std::vector<std::size_t> which = {0};
    std::size_t stride = 1;
    switch (img.tag()) {
        case DynamicTag::ImageLuma8: break;
        case DynamicTag::ImageLumaA8: which = {0, 1}, stride = 2; break;
        case DynamicTag::ImageRgb8: which = {0, 1, 2}, stride = 3; break;
        case DynamicTag::ImageRgba8: which = {0, 1, 2, 3}, stride = 4; break;
        // The conversion is kept in converted so that src stays valid until the ranges are read.
        case DynamicTag::ImageLuma16: converted = img.to_rgba8(), src = &converted, stride = 4; break;
        case DynamicTag::ImageLumaA16: converted = img.to_rgba8(), src = &converted, which = {0, 3}, stride = 4; break;
        case DynamicTag::ImageRgb16: converted = img.to_rgba8(), src = &converted, which = {0, 1, 2}, stride = 4; break;
        default: converted = img.to_rgba8(), src = &converted, which = {0, 1, 2, 3}, stride = 4; break;
    }
    std::array<ByteRange, 4> all{};
    // The runtime stride picks the template instance, so each loop has a constant block size.
    switch (stride) {
        case 1: all = channel_ranges<1>(src->as_bytes()); break;
        case 2: all = channel_ranges<2>(src->as_bytes()); break;
        case 3: all = channel_ranges<3>(src->as_bytes()); break;
        default: all = channel_ranges<4>(src->as_bytes()); break;
    }
    std::vector<ByteRange> ranges;
    for (std::size_t ch : which) ranges.push_back(all[ch]);
    return Extrema{std::move(ranges)};
}

namespace {

// Calls set(x, y) for every pixel that counts as set; `scalar` is "I" or "F" or empty.
template <typename Set>
void scan_scalar(const DynamicImage& img, bool is_float, Set&& set) {
    const auto bytes = img.as_bytes();
    const std::size_t n = bytes.size() / 4, w = img.width();
    if (w == 0) return;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, bytes.data() + 4 * i, 4);
        // For floats the sign bit is masked off, so -0.0 counts as unset while any other bit
        // pattern, NaN included, counts as set.
        const bool on = is_float ? (bits & 0x7FFFFFFFu) != 0 : bits != 0;
        if (on) set(i % w, i / w);
    }
}

// Pixels of an 8-bit buffer with `stride` bytes per pixel, set when any of the
// channels in [first, first + count) is non-zero.
template <typename Set>
void scan_bytes(std::span<const std::uint8_t> bytes, std::size_t w, std::size_t stride, std::size_t first,
                std::size_t count, Set&& set) {
    // This guard keeps i % w and i / w from dividing by zero.
    if (w == 0) return;
    const std::size_t n = bytes.size() / stride;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes.data() + i * stride + first;
        bool on = false;
        for (std::size_t c = 0; c < count; ++c) on = on || p[c] != 0;
        if (on) set(i % w, i / w);
    }
}

}  // namespace

VlmResult<std::optional<Box>> getbbox(const Image& image, bool alpha_only) {
    const image::PixelsResult px = image.materialized_shared();
    if (!px) return std::unexpected(px.error());
    const DynamicImage& img = **px;
    const std::size_t w = img.width(), h = img.height();
    // An empty image yields no box without any scanning.
    if (w == 0 || h == 0) return std::optional<Box>();
    const std::string mode = image.mode_from_materialized(img.tag());
    // The box starts inverted (x0 = w, x1 = 0), and each set pixel widens it.
    std::size_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    bool any = false;
    auto set = [&](std::size_t x, std::size_t y) {
        any = true;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    // alpha_only only changes the scan for layouts with an alpha channel; scalar, Luma8, Rgb8,
    // Rgb16 and Rgb32F images ignore it.
    if (is_scalar_mode(mode)) {
        scan_scalar(img, mode == "F", set);
    } else {
        switch (img.tag()) {
            case DynamicTag::ImageLuma8: scan_bytes(img.as_bytes(), w, 1, 0, 1, set); break;
            case DynamicTag::ImageLumaA8: scan_bytes(img.as_bytes(), w, 2, alpha_only ? 1 : 0, alpha_only ? 1 : 2, set); break;
            case DynamicTag::ImageRgb8: scan_bytes(img.as_bytes(), w, 3, 0, 3, set); break;
            case DynamicTag::ImageRgba8: scan_bytes(img.as_bytes(), w, 4, alpha_only ? 3 : 0, alpha_only ? 1 : 4, set); break;
            case DynamicTag::ImageLuma16:
                if (image::is_l16_mode(mode)) {
                    // The raw storage as bytes: the first `width` bytes of each row.
                    const auto bytes = img.as_bytes();
                    // Each row is 2*w bytes, but only its first w bytes are looked at, and byte j
                    // is reported as column j. This is the same byte view count_i16_bytes uses.
                    for (std::size_t y = 0; y < h; ++y)
                        for (std::size_t j = 0; j < w; ++j)
                            if (bytes[y * 2 * w + j] != 0) set(j, y);
                    break;
                }
                [[fallthrough]];
            case DynamicTag::ImageRgb16:
            // These layouts are judged on the RGB channels of their RGBA conversion only, so the
            // alpha that conversion adds is ignored.
            case DynamicTag::ImageRgb32F: scan_bytes(img.to_rgba8().as_raw(), w, 4, 0, 3, set); break;
            default: scan_bytes(img.to_rgba8().as_raw(), w, 4, alpha_only ? 3 : 0, alpha_only ? 1 : 4, set); break;
        }
    }
    if (!any) return std::optional<Box>();
    // The box is end-exclusive: a single set pixel at (2, 3) gives Box{2, 3, 3, 4}.
    return std::optional<Box>(Box{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                  static_cast<std::uint32_t>(x1 + 1), static_cast<std::uint32_t>(y1 + 1)});
}

VlmResult<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> getprojection(const Image& image) {
    const image::PixelsResult px = image.materialized_shared();
    if (!px) return std::unexpected(px.error());
    const DynamicImage& img = **px;
    const std::size_t w = img.width(), h = img.height();
    std::vector<std::uint32_t> cols(w, 0), rows(h, 0);
    auto set = [&](std::size_t x, std::size_t y) {
        // Each column and row entry becomes 1 once any of its pixels is set, and stays 0
        // otherwise.
        if (x < w && y < h) cols[x] = 1, rows[y] = 1;
    };
    const std::string mode = image.mode_from_materialized(img.tag());
    if (is_scalar_mode(mode)) {
        scan_scalar(img, mode == "F", set);
    } else if (mode == "1" || mode == "L" || mode == "P") {
        if (const auto* l = img.get_if<ImageLuma8>()) scan_bytes(l->as_raw(), w, 1, 0, 1, set);
        else scan_bytes(img.to_luma8().as_raw(), w, 1, 0, 1, set);
    } else if (mode == "LA" || mode == "PA") {
        if (img.tag() == DynamicTag::ImageLumaA8) scan_bytes(img.as_bytes(), w, 2, 0, 2, set);
        else scan_bytes(img.to_luma_alpha8().as_raw(), w, 2, 0, 2, set);
    } else if (mode == "RGB" || mode == "HSV" || mode == "YCbCr") {
        if (img.tag() == DynamicTag::ImageRgb8) scan_bytes(img.as_bytes(), w, 3, 0, 3, set);
        else scan_bytes(img.to_rgb8().as_raw(), w, 3, 0, 3, set);
    } else if ((mode == "RGBA" || mode == "RGBa" || mode == "RGBX") && img.tag() == DynamicTag::ImageRgba8) {
        scan_bytes(img.as_bytes(), w, 4, 0, 4, set);
    } else {
        scan_bytes(img.to_rgba8().as_raw(), w, 4, 0, 4, set);
    }
    return std::pair(std::move(cols), std::move(rows));
}

VlmResult<Data> getdata(const Image& image, std::optional<std::int32_t> band) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    const bool scalar = is_scalar_mode(*mode);
    if (scalar || image::is_l16_mode(*mode)) {
        // Scalar and "I;16"-family modes have one band and refuse any band argument.
        if (band) return std::unexpected(VlmError::value_error("image has wrong mode"));
        const image::PixelsResult px = image.materialized_shared();
        if (!px) return std::unexpected(px.error());
        const DynamicImage& img = **px;
        if (!scalar) {
            const ImageLuma16 l = img.to_luma16();
            const auto s = l.inner_pixels();
            return Data{std::vector<std::int64_t>(s.begin(), s.end()), 1};
        }
        const auto dims = checked_dims::CheckedDims::new_(img.width(), img.height(), 4);
        if (!dims) return std::unexpected(dims.error());
        const auto bytes = img.as_bytes();
        // The storage must be exactly four bytes per pixel, or the call fails as an internal error
        // instead of returning short data.
        if (bytes.size() != dims->bytes)
            return std::unexpected(VlmError::internal_error(*mode + " image has invalid scalar storage"));
        if (*mode == "F") {
            const auto v = samples_of<float>(bytes);
            return Data{std::vector<double>(v.begin(), v.end()), 1};
        }
        const auto v = samples_of<std::int32_t>(bytes);
        return Data{std::vector<std::int64_t>(v.begin(), v.end()), 1};
    }
    const auto bytes = image::getdata(image, band);
    if (!bytes) return std::unexpected(bytes.error());
    const std::uint32_t bands = image::vellum_band_count(*mode);
    // Example: a 2x1 "RGB" image gives group 3, while with band=0 it gives group 1. A trailing
    // partial group is dropped.
    const std::size_t group = (band || bands <= 1) ? 1 : bands;
    const std::size_t used = bytes->size() / group * group;
    return Data{std::vector<std::int64_t>(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(used)), group};
}

}  // namespace vellum::ops::analysis
