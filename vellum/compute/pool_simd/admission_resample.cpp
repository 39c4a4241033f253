// Resampling admission contracts: see admission_resample.hpp.
#include "vellum/compute/pool_simd/admission_resample.hpp"

#include <algorithm>
#include <cmath>

#include "vellum/compute/pool_simd/admission_subject.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/thumbnail.hpp"

namespace vellum::compute::pool_simd {

using detail::Subject;
using detail::volume;

namespace {

namespace sz = vellum::ops::imageops_size;

// The filter code that every rule here treats as Nearest. Thumbnail forces it for "P" and "1", and
// Fit and Pad force it for "P".
constexpr std::uint8_t NEAREST = 0;

// Fit's bleed and two centring values must all be finite.
bool finite3(double a, double b, double c) noexcept { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// "F" and "I" numbers (one per 4-byte pixel): the vector adapters copy them whole
// by Nearest, weight them as numbers by the other filters and average them as
// numbers in reductions, and have no boxed path for them.
bool numbers(const Subject& s) noexcept { return s.is("F") || s.is("I"); }

// Modes whose alpha the CPU premultiplies around a resampling filter, and the
// numbers ("F", "I"), which are weighted as such: only these may take a filtered
// path with 2 or 4 channels.
bool premultiplied_mode(const ModeText& m) noexcept {
    // An untracked mode counts as premultiplied, so untracked 2- and 4-channel storage may take a
    // filtered path.
    return !m || *m == "LA" || *m == "RGBA" || *m == "F" || *m == "I";
}

// Nearest copies samples, so alpha needs no care. Layouts other than 2 or 4 channels pass as well.
// Otherwise the mode must be premultiplied, so "RGBa" with 4 channels under any other filter is
// refused.
bool premultiply_ok(std::uint8_t filter, std::uint32_t c, const ModeText& m) noexcept {
    return filter == NEAREST || (c != 2 && c != 4) || premultiplied_mode(m);
}

// A computed side is taken only when it is neither 0 nor the saturated maximum:
// the CPU refuses a 0 side, and a saturated side is beyond any buffer.
bool usable(Size2 s) noexcept {
    return s.first != 0 && s.second != 0 && s.first != 0xFFFFFFFFu && s.second != 0xFFFFFFFFu;
}

// Bytes per pixel are chosen in order. Numbers are allowed only in variant 3 storage, at 4 bytes.
// Tracked 16-bit grey takes 2. Any other 16-bit grey family mode refuses. Everything else takes
// the Copy layout's channel count. The buffer must hold that many bytes per pixel, and the sizes
// must pass native_resize_supported_for_dimensions.
bool resize_ok(const Subject& s, std::uint32_t tw, std::uint32_t th, std::uint8_t filter) noexcept {
    std::uint64_t b = 0;
    if (numbers(s)) {
        if (s.variant != 3) return false;
        b = 4;
    } else if (s.luma16_mode()) {
        b = 2;  // the 16-bit grey resampler
    } else if (s.mode && is_luma16_family(*s.mode)) {
        return false;
    } else {
        const auto c = s.layout(LayoutFamily::Copy);
        if (!c) return false;
        b = *c;
    }
    return s.buffer(b) && native_resize_supported_for_dimensions(s.w, s.h, tw, th, filter, b);
}

// A zero factor refuses, and so do numbers outside variant 3. On the wide or reduce-layout path,
// the image needs a non-zero element count and a matching buffer, and a 1 × 1 factor admits at
// once. The output is a ceiling division, e.g. 10 × 7 by 3 × 2 gives 4 × 4 = 16 pixels. For walk
// subjects it must stay below 2^32.
bool reduce_ok(const Subject& s, std::uint32_t fx, std::uint32_t fy) noexcept {
    if (fx == 0 || fy == 0 || (numbers(s) && s.variant != 3)) return false;
    // Numbers (4 bytes a pixel) and 16-bit grey (2) are averaged as such.
    const Channels wide = numbers(s) ? Channels(4) : s.luma16_mode() ? Channels(2) : std::nullopt;
    const auto layout = native_reduce_layout(s.variant, s.mode);
    if (wide || layout) {
        const std::uint32_t c = wide ? *wide : layout->channels;
        const auto n = volume(s.w, s.h, c);
        if (!n || *n == 0 || !s.buffer(c)) return false;
        if (fx == 1 && fy == 1) return true;
        const std::uint64_t rw = (std::uint64_t{s.w} + fx - 1) / fx;
        const std::uint64_t rh = (std::uint64_t{s.h} + fy - 1) / fy;
        const std::uint64_t reduced = rw * rh;  // both below 2^32
        if (reduced == 0 || (s.walk() && reduced > 0xFFFFFFFFull)) return false;
        if (s.w == 0) return false;
        // Factors are clamped to the image, so a factor of 5000 on a 100-wide image averages
        // 100-wide blocks.
        const std::uint64_t bw = std::min<std::uint64_t>(fx, s.w), bh = std::min<std::uint64_t>(fy, s.h);
        // One output pixel averages a bw x bh block; the kernel's sums stay exact
        // below 2^24 pixels.
        return bw * bh < (std::uint64_t{1} << 24) && bh != 0;
    }
    // Without a reduce layout, only the 1 × 1 identity is admitted, checked as a plain copy.
    if (fx != 1 || fy != 1) return false;
    const auto c = s.layout(LayoutFamily::Copy);
    if (!c) return false;
    const auto n = volume(s.w, s.h, *c);
    return n && *n != 0 && s.buffer(*c);
}

// The target is clamped to the image, so 300 × 200 toward 800 × 100 resizes to 300 × 100. On a
// filtered path without kept alpha, thumbnail::reduce_factor chooses a pre-reduction, and any
// factor above 1 must pass reduce_ok. resize_ok is still checked against the original subject's
// sizes and buffer.
bool thumbnail_ok(const Subject& s, std::uint32_t tw, std::uint32_t th, std::uint8_t filter) noexcept {
    if (!s.layout(LayoutFamily::Copy) && !s.luma16_mode()) return false;
    if (tw == 0 || th == 0 || s.w == 0 || s.h == 0) return false;
    if (s.is("P") || s.is("1")) filter = NEAREST;
    const std::uint32_t tw2 = std::min(s.w, tw), th2 = std::min(s.h, th);
    std::uint32_t fx = 1, fy = 1;
    // Layouts whose alpha is weighted are not reduced first; numbers are.
    const bool alpha_kept = (s.variant == 1 || s.variant == 3) && !numbers(s) &&
                            !(s.is("CMYK") || s.is("RGBa") || s.is("RGBX"));
    if (filter != NEAREST && !alpha_kept) {
        fx = vellum::ops::thumbnail::reduce_factor(s.w, tw2);
        fy = vellum::ops::thumbnail::reduce_factor(s.h, th2);
    }
    if ((fx != 1 || fy != 1) && !reduce_ok(s, fx, fy)) return false;
    return resize_ok(s, tw2, th2, filter);
}

// Contain, Cover and Pad resample 16-bit grey as Resize does (2 bytes a sample,
// no alpha).
Channels aspect_layout(const Subject& s) noexcept {
    return s.luma16_mode() ? Channels(2) : s.layout(LayoutFamily::Pad);
}

// The layout and element count are checked before the target, and a zero target refuses even for
// an empty image. An empty image is admitted only when it holds no bytes. Otherwise the contained
// size uses the CPU rounding, and 16-bit grey skips the premultiply rule.
bool contain_ok(const Subject& s, std::uint32_t tw, std::uint32_t th, std::uint8_t filter) noexcept {
    const auto c = aspect_layout(s);
    if (!c || !volume(s.w, s.h, *c)) return false;
    if (tw == 0 || th == 0) return false;
    if (s.empty()) return s.no_bytes();
    const auto size = native_pad_contained_dimensions(s.w, s.h, tw, th);
    return size && s.buffer(*c) &&
           native_resize_supported_for_dimensions(s.w, s.h, size->first, size->second, filter, *c) &&
           (s.luma16_mode() || premultiply_ok(filter, *c, s.mode));
}

// Unlike Contain, an empty image always refuses here.
bool cover_ok(const Subject& s, std::uint32_t tw, std::uint32_t th, std::uint8_t filter) noexcept {
    const auto c = aspect_layout(s);
    if (!c || s.empty() || tw == 0 || th == 0) return false;
    const auto size = native_cover_dimensions(s.w, s.h, tw, th);
    return size && s.buffer(*c) &&
           native_resize_supported_for_dimensions(s.w, s.h, size->first, size->second, filter, *c) &&
           (s.luma16_mode() || premultiply_ok(filter, *c, s.mode));
}

// A zero target height or source height refuses. A zero target width is admitted only for a
// zero-width source with the same height and no bleed. A zero-width source with a target width
// needs th ≥ s.h. After the layout and buffer checks, a zero-width source admits without a resize
// check.
bool fit_ok(const Subject& s, std::uint32_t tw, std::uint32_t th, std::uint8_t filter, double bleed, double cx,
            double cy) noexcept {
    if (th == 0 || s.h == 0) return false;
    if (tw == 0 && !(s.w == 0 && th == s.h && bleed == 0.0)) return false;
    if (tw != 0 && s.w == 0 && th < s.h) return false;
    // Numbers (4 bytes a pixel) and 16-bit grey (2) take their own region resizes.
    const Channels wide = numbers(s) && s.variant == 3 ? Channels(4) : s.luma16_mode() ? Channels(2) : std::nullopt;
    const auto layout = native_fit_layout_for_image(s.variant, s.mode);
    if ((!layout && !wide) || !finite3(bleed, cx, cy)) return false;
    const std::uint32_t c = wide ? *wide : layout->channels;
    if (!volume(s.w, s.h, c) || !s.buffer(c)) return false;
    if (s.w == 0) return true;
    if (s.is("P")) filter = NEAREST;
    return native_resize_supported_for_dimensions(s.w, s.h, std::max(tw, 1u), th, filter, c);
}

// The buffer is checked before the target. An empty image with a non-zero target admits. The
// contained size must fit inside the target, and when it equals the source size no resize is
// checked.
bool pad_ok(const Subject& s, std::uint32_t tw, std::uint32_t th, std::uint8_t filter) noexcept {
    const auto c = aspect_layout(s);
    if (!c || !volume(s.w, s.h, *c) || !s.buffer(*c)) return false;
    if (s.is("P")) filter = NEAREST;
    if (tw == 0 || th == 0) return false;
    if (s.empty()) return true;
    const auto size = native_pad_contained_dimensions(s.w, s.h, tw, th);
    if (!size || size->first > tw || size->second > th) return false;
    if (size->first == s.w && size->second == s.h) return true;
    return native_resize_supported_for_dimensions(s.w, s.h, size->first, size->second, filter, *c);
}

}  // namespace

// Either length at 0 returns none before any column map is built.
std::optional<std::vector<std::uint32_t>> resize_nearest_indices(std::uint32_t source, std::uint32_t target) {
    if (source == 0 || target == 0) return std::nullopt;
    return vellum::ops::resize::nearest::column_map(source, target);
}

// A same-size copy needs a 32-bit extent and at least 16 bytes: 2 × 2 RGBA (16) is admitted and 2
// × 2 RGB (12) is refused. A filtered resize needs both the intermediate (target width × source
// height) and the output to have a volume. Nearest admits any non-zero target.
bool native_resize_supported_for_dimensions(std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th,
                                            std::uint8_t filter, std::uint64_t b) noexcept {
    if (tw == 0 || th == 0) return false;
    if (sw == 0 || sh == 0) return true;  // the zero-source kernel makes the output
    if (sw == tw && sh == th) {
        const auto n = volume(tw, th, b);
        return extent_32(tw, th, b) && n && *n >= 16;
    }
    if (filter != NEAREST) return volume(tw, sh, b).has_value() && volume(tw, th, b).has_value();
    // Nearest: both index walks exist for non-zero lengths; they are not built here,
    // so admission allocates nothing whatever the target size.
    return true;
}

bool native_resize_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                       std::uint8_t filter, const ModeText& mode) noexcept {
    return resize_ok(Subject::of(image, mode), tw, th, filter);
}
// Same rule as the image form, over a Subject built from the shape.
bool native_resize_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                       std::uint8_t filter, const ModeText& mode) noexcept {
    return resize_ok(Subject::of(shape, mode), tw, th, filter);
}

// NaN, infinities, zero and negative factors refuse. The sides are rounded by the CPU Scale
// kernel's rounding, and if either rounds to 0 the result is none, so a small factor on a thin
// image refuses.
std::optional<Size2> native_scale_dimensions(std::uint32_t w, std::uint32_t h, double factor) noexcept {
    if (!std::isfinite(factor) || !(factor > 0.0)) return std::nullopt;
    const double x = factor * static_cast<double>(w), y = factor * static_cast<double>(h);
    // Past 4294967295.5 a side rounds beyond 32 bits.
    if (!(x < 4294967295.5) || !(y < 4294967295.5)) return std::nullopt;
    const Size2 s{sz::round_kernel(x), sz::round_kernel(y)};
    if (s.first == 0 || s.second == 0) return std::nullopt;
    return s;
}

// Zero sides refuse before sizing. The CPU's contained size is then kept only when usable()
// accepts it.
std::optional<Size2> native_pad_contained_dimensions(std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                                     std::uint32_t th) noexcept {
    if (w == 0 || h == 0 || tw == 0 || th == 0) return std::nullopt;
    const Size2 s = sz::contained(w, h, tw, th, sz::Rounding::Kernel);
    return usable(s) ? std::optional<Size2>(s) : std::nullopt;
}

// Same guards as Contain, with the CPU covering size, which fills the target on both sides.
std::optional<Size2> native_cover_dimensions(std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                             std::uint32_t th) noexcept {
    if (w == 0 || h == 0 || tw == 0 || th == 0) return std::nullopt;
    const Size2 s = sz::covering(w, h, tw, th, sz::Rounding::Kernel);
    return usable(s) ? std::optional<Size2>(s) : std::nullopt;
}

// Each image and shape pair below runs one shared rule over Subject::of, so the two forms differ
// only in how the Subject is built.
bool native_thumbnail_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                          std::uint8_t filter, const ModeText& mode) noexcept {
    return thumbnail_ok(Subject::of(image, mode), tw, th, filter);
}
bool native_thumbnail_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                          std::uint8_t filter, const ModeText& mode) noexcept {
    return thumbnail_ok(Subject::of(shape, mode), tw, th, filter);
}
bool native_contain_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                        std::uint8_t filter, const ModeText& mode) noexcept {
    return contain_ok(Subject::of(image, mode), tw, th, filter);
}
bool native_contain_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                        std::uint8_t filter, const ModeText& mode) noexcept {
    return contain_ok(Subject::of(shape, mode), tw, th, filter);
}
bool native_cover_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                      std::uint8_t filter, const ModeText& mode) noexcept {
    return cover_ok(Subject::of(image, mode), tw, th, filter);
}
bool native_cover_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                      std::uint8_t filter, const ModeText& mode) noexcept {
    return cover_ok(Subject::of(shape, mode), tw, th, filter);
}
bool native_fit_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode, double bleed, double cx,
                                    double cy) noexcept {
    return fit_ok(Subject::of(image, mode), tw, th, filter, bleed, cx, cy);
}
bool native_fit_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode, double bleed, double cx,
                                    double cy) noexcept {
    return fit_ok(Subject::of(shape, mode), tw, th, filter, bleed, cx, cy);
}
bool native_pad_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode) noexcept {
    return pad_ok(Subject::of(image, mode), tw, th, filter);
}
bool native_pad_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode) noexcept {
    return pad_ok(Subject::of(shape, mode), tw, th, filter);
}
bool native_reduce_supported_for_image(const DynamicImage& image, std::uint32_t fx, std::uint32_t fy,
                                       const ModeText& mode) noexcept {
    return reduce_ok(Subject::of(image, mode), fx, fy);
}
bool native_reduce_supported_for_shape(const NativeShape& shape, std::uint32_t fx, std::uint32_t fy,
                                       const ModeText& mode) noexcept {
    return reduce_ok(Subject::of(shape, mode), fx, fy);
}

}  // namespace vellum::compute::pool_simd
