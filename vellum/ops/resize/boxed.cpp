// Region resize: a box of the source, possibly fractional, scaled to the output
// size. The box is folded into the weight tables (scale = box size / output size,
// centres shifted by the box start).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/resize/layout_paths.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::vlm_resize {

namespace {

using raster::dynamic::ImageRgba8;

// The source region in source pixel coordinates, narrowed from the caller's doubles to float.
// Every later test and every table uses these floats, so a box edge of 0.1 is used as the float
// nearest to it, and two doubles that round to the same float give the same result.
struct Box {
    float x0, y0, x1, y1;
    bool finite() const { return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1); }
};

// True when v has no fractional part. NaN never reaches here, because the box is checked finite
// first.
bool whole(float v) { return std::floor(v) == v; }

// Reads one 4-byte float through memcpy, which puts no alignment or aliasing requirement on the
// byte pointer.
float read_f32(const std::uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void write_f32(std::uint8_t* p, double acc) {
    // acc == 0.0 also holds for -0.0, so a negative-zero sum is stored as +0.0.
    const float f = acc == 0.0 ? 0.0f : static_cast<float>(acc);
    std::memcpy(p, &f, 4);
}

// "F" data in ImageRgba8 storage: one float per pixel.
DynamicImage boxed_float(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h, ResampleFilter filter,
                         const Box& b) {
    const std::uint32_t in_w = src.width();
    const std::uint32_t in_h = src.height();
    // Any zero dimension gives a blank ImageRgba8 of the requested size, and no tables are built.
    if (out_w == 0 || out_h == 0 || in_w == 0 || in_h == 0) return DynamicImage(ImageRgba8(out_w, out_h));
    if (filter == ResampleFilter::Nearest) {
        // Nearest copies whole 4-byte samples through per-axis index maps of the box, so float
        // words are never blended.
        return resize::layout_paths::nearest_copy(src, resize::nearest::box_map(in_w, out_w, b.x0, b.x1),
                                                  resize::nearest::box_map(in_h, out_h, b.y0, b.y1));
    }
    const FilterCoeffsF64 hc = precompute_coeffs_f64_boxed(out_w, in_w, filter, b.x0, b.x1);
    const FilterCoeffsF64 vc = precompute_coeffs_f64_boxed(out_h, in_h, filter, b.y0, b.y1);
    // A pass is skipped only when it is the identity: the box is exactly [0, size) and the size is
    // unchanged. Because in_w == out_w there, comparing with out_w is the same as comparing with
    // in_w.
    const bool need_h = !(b.x0 == 0.0f && in_w == out_w && b.x1 == static_cast<float>(out_w));
    const bool need_v = !(b.y0 == 0.0f && in_h == out_h && b.y1 == static_cast<float>(out_h));
    const std::uint8_t* s = src.as_bytes().data();

    std::vector<std::uint8_t> inter;
    const std::uint8_t* hsrc = s;
    if (need_h) {
        inter.resize(std::size_t{out_w} * in_h * 4);
        for (std::uint32_t y = 0; y < in_h; ++y) {
            const std::uint8_t* row = s + std::size_t{y} * in_w * 4;
            std::uint8_t* o = inter.data() + std::size_t{y} * out_w * 4;
            for (std::uint32_t x = 0; x < out_w; ++x) {
                const std::uint64_t n = hc.tap_count[x];
                const double* w = hc.rows[x].data();
                const std::uint8_t* p = row + hc.xmin[x] * 4;
                // Taps below the largest multiple of 16 are added as rounded products and the rest
                // are fused. For example, n = 37 gives 32 rounded steps and 5 fused ones; this is
                // the split that separate_of uses for "F" in float_lines.cpp.
                const std::uint64_t separate = 16 * (n / 16);
                double acc = 0.0;
                for (std::uint64_t k = 0; k < n; ++k) {
                    const double v = static_cast<double>(read_f32(p + k * 4));
                    if (k < separate) {
                        const double prod = w[k] * v;
                        acc = acc + prod;
                    } else {
                        acc = std::fma(w[k], v, acc);
                    }
                }
                write_f32(o + std::size_t{x} * 4, acc);
            }
        }
        // The vertical pass reads the horizontal result when there is one, and the source bytes
        // otherwise.
        hsrc = inter.data();
    }
    if (!need_v) {
        if (!need_h) return src.clone();
        // With in_h == out_h the intermediate already has the output size, so it becomes the
        // result without a vertical pass.
        return DynamicImage(*ImageRgba8::from_raw(out_w, out_h, std::move(inter)));
    }
    ImageRgba8 out(out_w, out_h);
    std::uint8_t* d = out.inner_pixels_mut().data();
    const std::size_t row_len = std::size_t{out_w} * 4;
    for (std::uint32_t y = 0; y < out_h; ++y) {
        const std::uint64_t n = vc.tap_count[y];
        const double* w = vc.rows[y].data();
        for (std::uint32_t x = 0; x < out_w; ++x) {
            double acc = 0.0;
            // Every vertical tap is fused. The row stride is out_w * 4, which also fits the source
            // when no horizontal pass ran, since then in_w == out_w.
            for (std::uint64_t k = 0; k < n; ++k)
                acc = std::fma(w[k], static_cast<double>(read_f32(hsrc + (vc.xmin[y] + k) * row_len + x * 4)), acc);
            write_f32(d + y * row_len + std::size_t{x} * 4, acc);
        }
    }
    return DynamicImage(std::move(out));
}

DynamicImage boxed_8bit(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h, ResampleFilter filter,
                        const Box& b, bool premultiply) {
    const std::uint32_t in_w = src.width();
    const std::uint32_t in_h = src.height();
    const std::size_t ch = src.channel_count();
    const std::uint8_t* s = src.as_bytes().data();
    std::vector<std::uint8_t> out(std::size_t{out_w} * out_h * ch);
    if (filter == ResampleFilter::Nearest) {
        if (in_w == 0 || in_h == 0 || out_w == 0 || out_h == 0)
            return vlm_preserve_mode(src.tag(), raw_to_dynamic_owned(std::move(out), out_w, out_h, ch));
        return resize::layout_paths::nearest_copy(src, resize::nearest::box_map(in_w, out_w, b.x0, b.x1),
                                                  resize::nearest::box_map(in_h, out_h, b.y0, b.y1));
    }
    const FilterKernel fk = filter_from_resample(filter);
    const FilterCoeffs hc = precompute_coeffs_boxed(out_w, in_w, fk.kernel, b.x0, b.x1, fk.support);
    const FilterCoeffs vc = precompute_coeffs_boxed(out_h, in_h, fk.kernel, b.y0, b.y1, fk.support);

    std::vector<std::uint8_t> inter(std::size_t{out_w} * in_h * ch);
    // An identity horizontal axis copies the source instead of filtering. The copy is
    // premultiplied in place, so the intermediate is premultiplied on both branches when alpha is
    // handled.
    if (out_w == in_w && b.x0 == 0.0f && b.x1 == static_cast<float>(out_w)) {
        std::memcpy(inter.data(), s, inter.size());
        if (premultiply) premultiply::premultiply_pixels_exact(inter.data(), std::size_t{in_w} * in_h, ch);
    } else {
        horizontal_pass_rows(s, in_w, in_h, out_w, ch, hc, premultiply, inter.data());
    }
    const bool need_v = b.y0 != 0.0f || in_h != out_h || b.y1 != static_cast<float>(out_h);
    if (need_v) {
        // Premultiplied rows go to the alpha variant of the vertical pass, and straight rows go to
        // the plain one.
        if (premultiply)
            vertical_pass_rows_alpha(inter.data(), in_h, out_w, out_h, ch, vc, out.data());
        else
            vertical_pass_rows(inter.data(), in_h, out_w, out_h, ch, vc, out.data());
    } else {
        // Without a vertical pass in_h == out_h, so the intermediate already is the output; a
        // premultiplied one is turned back to straight colour here.
        out = std::move(inter);
        if (premultiply) premultiply::unpremultiply_pixels_f64(out.data(), std::size_t{out_w} * out_h, ch);
    }
    return vlm_preserve_mode(src.tag(), raw_to_dynamic_owned(std::move(out), out_w, out_h, ch));
}

}  // namespace

VlmResult<DynamicImage> vlm_resize_boxed(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                         ResampleFilter filter, const ModeName& mode, double x0, double y0,
                                         double x1, double y1) {
    const Box b{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
    // Any NaN or infinite coordinate fails here, before the output size is checked.
    if (!b.finite()) return std::unexpected(VlmError::value_error("resize box must be finite"));
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    const std::uint32_t in_w = src.width();
    const std::uint32_t in_h = src.height();
    // The whole source at its own size is returned as a copy on every path. Since out_h == in_h
    // here, testing b.y1 against in_h is the same as testing it against out_h.
    if (out_w == in_w && out_h == in_h && b.x0 == 0.0f && b.y0 == 0.0f && b.x1 == static_cast<float>(out_w) &&
        b.y1 == static_cast<float>(in_h))
        return src.clone();

    const DynamicTag tag = src.tag();
    // Premultiplication applies only to 8-bit grey+alpha and RGBA storage, only for filtering
    // resizes, and only when the logical mode is none of the listed ones.
    const bool alpha8 = tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgba8;
    const bool is_mode = [&](std::initializer_list<std::string_view> names) {
        return mode && std::find(names.begin(), names.end(), *mode) != names.end();
    }({"CMYK", "RGBa", "RGBX", "F", "I"});
    const bool premultiply = filter != ResampleFilter::Nearest && alpha8 && !is_mode;

    // A whole-pixel box of the output size that lies inside the source is a crop.
    if (!premultiply && whole(b.x0) && whole(b.y0) && b.x1 - b.x0 == static_cast<float>(out_w) &&
        b.y1 - b.y0 == static_cast<float>(out_h) && b.x0 >= 0.0f && b.y0 >= 0.0f &&
        static_cast<double>(b.x0) + out_w <= static_cast<double>(in_w) &&
        static_cast<double>(b.y0) + out_h <= static_cast<double>(in_h)) {
        return src.crop_imm(static_cast<std::uint32_t>(b.x0), static_cast<std::uint32_t>(b.y0), out_w, out_h);
    }

    if (filter != ResampleFilter::Nearest) {
        // Intermediate of out_w x in_h pixels.
        if (auto ok = checked_dims::check_max_pixels(out_w, in_h); !ok) return std::unexpected(ok.error());
    }
    // "F" data goes to boxed_float for every filter, Nearest included.
    if (mode && *mode == "F" && tag == DynamicTag::ImageRgba8) return boxed_float(src, out_w, out_h, filter, b);
    // "I" samples are weighted as integers; Nearest below copies whole samples.
    if (mode && *mode == "I" && tag == DynamicTag::ImageRgba8 && filter != ResampleFilter::Nearest)
        return resize::float_resize::resize_i_region(src, out_w, out_h, filter, x0, y0, x1, y1);

    // Wide layouts filter with double tables. A zero dimension returns an empty buffer of the
    // source's own pixel type, and wide_convolve is told whether a listed mode is set.
    if (resize::layout_paths::is_wide_layout(tag)) {
        if (out_w == 0 || out_h == 0 || in_w == 0 || in_h == 0)
            return src.visit([&](const auto& buf) {
                return DynamicImage(std::remove_cvref_t<decltype(buf)>(out_w, out_h));
            });
        if (filter == ResampleFilter::Nearest)
            return resize::layout_paths::nearest_copy(src, resize::nearest::box_map(in_w, out_w, b.x0, b.x1),
                                                      resize::nearest::box_map(in_h, out_h, b.y0, b.y1));
        const FilterCoeffsF64 hc = precompute_coeffs_f64_boxed(out_w, in_w, filter, b.x0, b.x1);
        const FilterCoeffsF64 vc = precompute_coeffs_f64_boxed(out_h, in_h, filter, b.y0, b.y1);
        return resize::layout_paths::wide_convolve(src, out_w, out_h, hc, vc, !is_mode);
    }
    // Everything else goes to the 8-bit path, including "I" data resized with Nearest.
    return boxed_8bit(src, out_w, out_h, filter, b, premultiply);
}

}  // namespace vellum::ops::vlm_resize
