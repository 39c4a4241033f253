// The checks that decide, before the device is touched, whether a batch may run on
// the GPU. They run in a fixed order and the first that applies decides; a
// refusal names its reason, and most also leave a fixed Debug line.
//
// Proofs that belong to shader families not built yet (typed resize arithmetic,
// 16-bit geometry, integer filters, projective transforms, auxiliary inputs) are
// taken as not holding, so those batches are refused, never guessed.
#include <algorithm>
#include <cmath>
#include <cassert>
#include <string>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu/admission.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/filter_admission.hpp"
#include "vellum/compute/pool_gpu/geometry_records.hpp"
#include "vellum/compute/pool_gpu/host_inputs.hpp"
#include "vellum/compute/pool_gpu/lower_rotate.hpp"
#include "vellum/compute/pool_gpu/luma16_nearest.hpp"
#include "vellum/compute/pool_gpu/resample_passes.hpp"
#include "vellum/compute/pool_gpu/typed_resize_passes.hpp"
#include "vellum/compute/pool_gpu/typed_pad.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image/predict.hpp"
#include "vellum/ops/imageops_size.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

constexpr std::string_view PREFIX_CPU = "[GPU] dispatch preflight routed batch to CPU: ";

// Not inlined: GCC 12 misreads the inlined copy of a long literal into the
// reason string as an out-of-bounds write (-Warray-bounds).
[[gnu::noinline]] Refusal exact_host(std::string reason) {
    return Refusal{std::move(reason), RefusalRoute::ExactHost, {}};
}
Refusal refuse(std::string reason, bool logged) {
    std::string line = logged ? std::string(PREFIX_CPU) + reason : std::string();
    return Refusal{std::move(reason), RefusalRoute::Plain, std::move(line)};
}

bool in(OpKind k, std::initializer_list<OpKind> set) { return std::find(set.begin(), set.end(), k) != set.end(); }
bool tag_between(OpKind k, OpKind lo, OpKind hi) { return k >= lo && k <= hi; }
bool is_draw(OpKind k) { return tag_between(k, OpKind::DrawLine, OpKind::DrawPoint); }
bool is_chop(OpKind k) { return tag_between(k, OpKind::Add, OpKind::SubtractModulo); }
bool is_8bit(DynamicTag t) { return static_cast<std::uint8_t>(t) <= 3; }

std::uint8_t filter_of(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Resize: return op.as<PipelineOp::Resize>().filter;
        case OpKind::Contain: return op.as<PipelineOp::Contain>().filter;
        case OpKind::Cover: return op.as<PipelineOp::Cover>().filter;
        case OpKind::Fit: return op.as<PipelineOp::Fit>().filter;
        case OpKind::Pad: return op.as<PipelineOp::Pad>().filter;
        default: return 0xff;
    }
}
bool nearest(const PipelineOp& op) { return filter_of(op) == 0; }
bool paste_without_mask(const PipelineOp& op) {
    const auto* p = op.get_if<PipelineOp::Paste>();
    return p && !p->mask;
}
bool all_of(OpSpan ops, auto pred) { return std::all_of(ops.begin(), ops.end(), pred); }
bool all_draw(OpSpan ops) { return all_of(ops, [](const PipelineOp& o) { return is_draw(o.kind()); }); }

// Step 11: whether the logical mode's row admits the batch. Proofs of later shader
// families (16-bit geometry, integer filters, the F pad proof) count as failing.
bool logical_mode_admits(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    if (!mode) return true;
    const std::string& m = *mode;
    if (m == "L" || m == "LA" || m == "RGB" || m == "RGBA") return true;
    if (all_draw(ops) && m != "LAB" && m != "I;16" && m != "I;16L" && m != "I;16B" && m != "I;16N") {
        if (m == "1" || m == "P" || m == "PA" || m == "HSV" || m == "YCbCr" || m == "RGBX" || m == "RGBa" ||
            m == "CMYK" || m == "I" || m == "F")
            return true;
    }
    auto if_list = [](const PipelineOp& o) {
        return in(o.kind(), {OpKind::Resize, OpKind::Crop, OpKind::Transpose, OpKind::Flip, OpKind::Mirror,
                             OpKind::Contain, OpKind::Cover, OpKind::Scale, OpKind::CropBorder, OpKind::Offset,
                             OpKind::Duplicate, OpKind::EffectSpread, OpKind::Transform, OpKind::PutData}) ||
               paste_without_mask(o);
    };
    if (m == "1")
        return all_of(ops, [](const PipelineOp& o) {
            return in(o.kind(), {OpKind::Transpose, OpKind::Filter3x3, OpKind::Filter5x5, OpKind::LogicalAnd,
                                 OpKind::LogicalOr, OpKind::LogicalXor, OpKind::Offset, OpKind::Duplicate,
                                 OpKind::EffectSpread, OpKind::Paste, OpKind::CompositeModule, OpKind::Eval,
                                 OpKind::Transform, OpKind::PutPixel, OpKind::PutData}) ||
                   (o.kind() == OpKind::Resize && nearest(o)) ||
                   // Nearest on the CPU whatever their filter (vellum/ops/bilevel.hpp).
                   in(o.kind(), {OpKind::Contain, OpKind::Cover, OpKind::Pad, OpKind::Scale, OpKind::Thumbnail});
        });
    if (m == "P" || m == "PA") {
        const bool listed = all_of(ops, [](const PipelineOp& o) {
            const OpKind k = o.kind();
            return in(k, {OpKind::Resize, OpKind::Crop, OpKind::Transpose, OpKind::Reduce, OpKind::RemapPalette,
                          OpKind::Filter3x3, OpKind::Filter5x5, OpKind::Flip, OpKind::Mirror,
                          OpKind::Contain, OpKind::Cover, OpKind::Pad, OpKind::Scale, OpKind::Expand,
                          OpKind::CropBorder, OpKind::Offset, OpKind::Duplicate, OpKind::InvertChops,
                          OpKind::EffectSpread, OpKind::Paste, OpKind::CompositeModule, OpKind::Eval,
                          OpKind::Transform, OpKind::PutPixel, OpKind::PutData, OpKind::PutAlpha,
                          OpKind::PutAlphaData, OpKind::ExtractBand}) ||
                   is_chop(k) || (k == OpKind::Fit && nearest(o));
        });
        // Equalize is not on the list: a histogram of palette indices is not the
        // CPU's equalization of the expanded colours.
        // The one-Merge case of "P" needs the band images' modes, which the batch
        // does not carry here: not admitted.
        return listed;
    }
    if (m == "HSV" || m == "YCbCr") {
        const bool general = all_of(ops, [](const PipelineOp& o) {
            const OpKind k = o.kind();
            return in(k, {OpKind::Resize, OpKind::Crop, OpKind::Reduce, OpKind::Filter3x3, OpKind::Filter5x5,
                          OpKind::Contain, OpKind::Cover, OpKind::Pad, OpKind::Scale, OpKind::Brightness,
                          OpKind::EffectSpread, OpKind::Paste, OpKind::Eval, OpKind::Transform, OpKind::PutPixel,
                          OpKind::PutData}) ||
                   is_chop(k);
        });
        return general || all_of(ops, [](const PipelineOp& o) {
                   return in(o.kind(), {OpKind::EffectSpread, OpKind::PutPixel, OpKind::ExtractBand});
               });
    }
    if (m == "RGBX")
        return all_of(ops, [](const PipelineOp& o) {
            if (const auto* c = o.get_if<PipelineOp::Convert>())
                return !c->matrix && c->option == 2 && c->mode != pipeline::ConvertMode::P &&
                       c->mode != pipeline::ConvertMode::One;
            return in(o.kind(), {OpKind::Resize, OpKind::Transpose, OpKind::Contain, OpKind::Cover, OpKind::Pad,
                                 OpKind::Scale, OpKind::EffectSpread, OpKind::Transform, OpKind::PutPixel}) ||
                   paste_without_mask(o);
        });
    if (m == "RGBa")
        return all_of(ops, [](const PipelineOp& o) {
            const OpKind k = o.kind();
            return in(k, {OpKind::Resize, OpKind::Contain, OpKind::Cover, OpKind::Fit, OpKind::Pad, OpKind::Scale,
                          OpKind::InvertChops, OpKind::EffectSpread, OpKind::Transform, OpKind::PutPixel}) ||
                   is_chop(k) || paste_without_mask(o);
        });
    if (m == "CMYK") {
        if (all_of(ops, [](const PipelineOp& o) {
                return in(o.kind(), {OpKind::EffectSpread, OpKind::PutPixel, OpKind::ExtractBand});
            }))
            return true;
        if (ops.size() == 1) {
            if (const auto* p = ops[0].get_if<PipelineOp::PutAlpha>(); p && p->source_mode == pipeline::PixelMode::CMYK)
                return true;
            if (const auto* p = ops[0].get_if<PipelineOp::PutAlphaData>();
                p && p->source_mode == pipeline::PixelMode::CMYK)
                return true;
        }
        if (all_of(ops, [](const PipelineOp& o) { return o.kind() == OpKind::Color3DLut; })) return true;
        // ColorSaturation's K band is computed on the CPU as f K + (1 - f)(255 - grey),
        // a rounding the factor replays do not cover: it stays on the CPU in CMYK.
        return all_of(ops, [](const PipelineOp& o) {
            const OpKind k = o.kind();
            return !(in(k, {OpKind::Rotate, OpKind::Thumbnail, OpKind::Convert, OpKind::RemapPalette,
                            OpKind::Posterize, OpKind::Solarize, OpKind::Grayscale, OpKind::Colorize, OpKind::Fit,
                            OpKind::Constant, OpKind::AlphaComposite, OpKind::Merge, OpKind::EffectNoise,
                            OpKind::Color3DLut, OpKind::ColorSaturation}) ||
                     tag_between(k, OpKind::GaussianBlur, OpKind::Invert) || o.tag() >= 68);
        });
    }
    if (m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N")
        return luma16_geometry_supported(ops, source, mode) ||
               (source.tag() == DynamicTag::ImageLuma16 && ops.size() == 1 && ops[0].kind() == OpKind::Paste);
    if (m == "I")
        return all_of(ops, [](const PipelineOp& o) {
                   return in(o.kind(), {OpKind::Resize, OpKind::Pad}) && nearest(o);
               }) ||
               all_of(ops, if_list) || gpu_int_filter_is_supported(ops, source);
    if (m == "F") {
        if (ops.size() == 1 && ops[0].kind() == OpKind::Fit && nearest(ops[0])) return true;
        // The rank filters order "F" words by their bits as the CPU orders the
        // values (NaN, infinities and -0 included), so every sample is admitted.
        return all_of(ops, [&](const PipelineOp& o) {
            return if_list(o) || in(o.kind(), {OpKind::MedianFilter, OpKind::MaxFilter, OpKind::MinFilter,
                                               OpKind::RankFilter});
        });
    }
    return false;  // "LAB" and any mode not listed
}

bool typed_layout(const DynamicImage& source, const ModeText& mode) {
    if (!is_8bit(source.tag())) return true;
    return mode && *mode != "L" && *mode != "LA" && *mode != "RGB" && *mode != "RGBA";
}

// Step 9: per-op exactness; the reason of the first op that needs exact host control.
std::optional<std::string> per_op_exactness(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    std::uint32_t w = source.width(), h = source.height();
    const bool typed = typed_layout(source, mode);
    for (const PipelineOp& op : ops) {
        if (const auto* f = op.get_if<PipelineOp::Fit>()) {
            const bool ok = mode && ((*mode == "RGBX" || *mode == "RGBa" || *mode == "CMYK" || *mode == "PA" ||
                                      *mode == "P") ||
                                     (*mode == "F" && f->filter == 0 && f->width <= w && f->height <= h));
            if (!ok) return "Fit boxed-resize layout or pass dependency is not proven";
        }
        if (const auto* r = op.get_if<PipelineOp::Resize>(); r && mode && *mode == "F") {
            const std::uint64_t limit = std::min<std::uint64_t>(std::uint64_t{w} * 100, 0xffffffffu);
            if (r->width != w && r->height < h && h > limit)
                return "F Resize requires Vellum vertical-first pass order";
        }
        // The thumbnail proof comes with its shader; until then it goes to exact
        // host control, as does a transform the geometry records do not take.
        // A "1" thumbnail is a Nearest pick, planned as it is.
        if (op.kind() == OpKind::Thumbnail && !(mode && *mode == "1"))
            return "Thumbnail reducing-gap or typed arithmetic is not proven";
        if (const auto* t = op.get_if<PipelineOp::Transform>();
            t && !gpu_transform_records_admitted(op, source.tag(), w, h, mode)) {
            if (t->method != 0) return "Transform projective sample layout or geometry storage exceeds the native contract";
            if (typed) return "Transform typed-sample arithmetic is not proven";
            return "GPU transform geometry exceeds bounded storage or sample layout";
        }
        if (typed && op.kind() == OpKind::Rotate) return "Rotate typed-sample arithmetic is not proven";
        if (auto s = op_output_size(op, w, h)) std::tie(w, h) = *s;
    }
    return std::nullopt;
}

// Step 10: the typed-sample proofs of non-nearest resizes are not built; any such
// resize in a typed mode goes to exact host control.
bool typed_resize_unproven(OpSpan ops, const ModeText& mode) {
    if (!mode) return false;
    const std::string& m = *mode;
    if (m != "I" && m != "F" && m != "I;16" && m != "I;16L" && m != "I;16B" && m != "I;16N") return false;
    return std::any_of(ops.begin(), ops.end(), [](const PipelineOp& o) {
        const auto* r = o.get_if<PipelineOp::Resize>();
        return r && r->filter != 0;
    });
}

std::uint8_t band_count(DynamicTag t) {
    static constexpr std::uint8_t BANDS[10] = {1, 2, 3, 4, 1, 2, 3, 4, 3, 4};
    return BANDS[static_cast<std::uint8_t>(t)];
}

// Whether a pixel-write op's mode code (L, LA, RGB, RGBA, P, PA, CMYK, 1, YCbCr,
// HSV, I, F) is held in the storage being written.
bool mode_code_fits(pipeline::PixelMode code, DynamicTag t) {
    static constexpr std::uint8_t STORAGE[12] = {0, 1, 2, 3, 0, 1, 3, 0, 2, 2, 3, 3};
    const auto c = static_cast<std::uint32_t>(code);
    return c < 12 && STORAGE[c] == static_cast<std::uint8_t>(t);
}

// Step 16: primary image dimensions and per-op layout limits.
bool dimensions_require_cpu(OpSpan ops, const DynamicImage& source) {
    const DynamicTag t = source.tag();
    // 16-bit grey copies move whole texels, and one paste onto 16-bit grey weighs
    // its samples as numbers; other 16-bit work comes with its shaders.
    if (!is_8bit(t) && !(t == DynamicTag::ImageLuma16 && (luma16_geometry_ops(ops) || luma16_paste_batch(ops, source))))
        return true;
    const std::uint32_t w0 = source.width(), h0 = source.height();
    const std::uint64_t pixels = std::uint64_t{w0} * h0;
    if (pixels == 0 || pixels > GPU_BATCH_CAPACITY) return true;
    std::uint32_t w = w0, h = h0;
    const bool alpha = t == DynamicTag::ImageLumaA8 || t == DynamicTag::ImageRgba8;
    for (const PipelineOp& op : ops) {
        switch (op.kind()) {
            case OpKind::PutPixel: {
                const auto& p = op.as<PipelineOp::PutPixel>();
                if (p.x < 0 || p.y < 0 || static_cast<std::uint32_t>(p.x) >= w || static_cast<std::uint32_t>(p.y) >= h)
                    return true;
                break;
            }
            case OpKind::ExtractBand:
                if (op.as<PipelineOp::ExtractBand>().band >= band_count(t)) return true;
                break;
            case OpKind::PutData:
                if (!mode_code_fits(op.as<PipelineOp::PutData>().source_mode, t)) return true;
                break;
            case OpKind::PutAlpha:
                if (!mode_code_fits(op.as<PipelineOp::PutAlpha>().source_mode, t)) return true;
                break;
            case OpKind::PutAlphaData:
                if (!mode_code_fits(op.as<PipelineOp::PutAlphaData>().source_mode, t)) return true;
                break;
            case OpKind::Colorize:
                if (t != DynamicTag::ImageLuma8) return true;
                break;
            case OpKind::AlphaComposite:
                if (!alpha) return true;
                break;
            case OpKind::Autocontrast:
            case OpKind::Equalize:
                if (t != DynamicTag::ImageLuma8 && t != DynamicTag::ImageRgb8) return true;
                break;
            case OpKind::Posterize:
            case OpKind::Solarize:
                if (alpha) return true;
                break;
            case OpKind::Eval: {
                // One 256-entry table per stored band, as the shader's table words hold.
                const auto& table = op.as<PipelineOp::Eval>().table;
                if (!table || table->size() != std::size_t{256} * band_count(t)) return true;
                break;
            }
            default: break;
        }
        const auto out = op_output_size(op, w, h);
        if (!out) return true;
        const std::uint64_t n = std::uint64_t{out->first} * out->second;
        if (n == 0 || n > GPU_BATCH_CAPACITY) return true;
        std::tie(w, h) = *out;
    }
    return false;
}

// Step 21: workgroup grid per dimension within the adapter's maximum.
bool dispatch_dimensions_require_cpu(OpSpan ops, std::uint32_t w, std::uint32_t h, std::uint32_t max_groups) {
    if (max_groups == 0 || w == 0 || h == 0) return true;
    for (const PipelineOp& op : ops) {
        const auto out = op_output_size(op, w, h);
        if (!out) return true;
        const auto [ow, oh] = *out;
        if (ow == 0 || oh == 0) return true;
        if ((op.kind() == OpKind::Resize || op.kind() == OpKind::Fit) && gpu::workgroups_for(h) > max_groups)
            return true;
        if ((op.kind() == OpKind::GaussianBlur || op.kind() == OpKind::BoxBlur) && (ow > max_groups || oh > max_groups))
            return true;
        if (gpu::workgroups_for(ow) > max_groups || gpu::workgroups_for(oh) > max_groups) return true;
        w = ow, h = oh;
    }
    return false;
}

// Step 22: the largest pixel count among the source and every op's output (and a
// two-pass resize's intermediate), each product taken in 64 bits.
VlmResult<std::uint32_t> batch_capacity(OpSpan ops, std::uint32_t w, std::uint32_t h,
                                       std::span<const AuxiliaryImages> aux) {
    if (aux.size() != ops.size())
        return std::unexpected(VlmError::internal_error("GPU operation and auxiliary-image counts differ"));
    std::uint64_t cap = 0;
    auto image_pixels = [&cap](std::uint32_t iw, std::uint32_t ih) -> VlmResult<void> {
        if (iw == 0 || ih == 0)
            return std::unexpected(VlmError::dimension_error("image dimensions cannot be zero: " +
                                                             std::to_string(iw) + "\u00d7" + std::to_string(ih)));
        const std::uint64_t n = std::uint64_t{iw} * ih;
        if (n > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(n));
        cap = std::max(cap, n);
        return {};
    };
    if (auto ok = image_pixels(w, h); !ok) return std::unexpected(std::move(ok).error());
    for (const AuxiliaryImages& a : aux)
        for (const SharedPixels* p : {&a.second, &a.third})
            if (*p)
                if (auto ok = image_pixels((*p)->width(), (*p)->height()); !ok)
                    return std::unexpected(std::move(ok).error());
    for (const PipelineOp& op : ops) {
        const auto out = op_output_size(op, w, h);
        if (!out)
            return std::unexpected(VlmError::value_error("GPU operation '" + std::string(op.key()) +
                                                         "' has no safe output dimensions"));
        if (auto d = checked_dims::CheckedDims::new_(out->first, out->second, 4); !d)
            return std::unexpected(std::move(d).error());
        cap = std::max(cap, std::uint64_t{out->first} * out->second);
        if (const auto* r = op.get_if<PipelineOp::Resize>(); r && r->filter != 0)
            cap = std::max(cap, std::uint64_t{out->first} * h);
        std::tie(w, h) = *out;
    }
    if (cap > GPU_BATCH_CAPACITY)
        return std::unexpected(VlmError::value_error("GPU batch requires " + std::to_string(cap) +
                                                     " pixels; supported capacity is " +
                                                     std::to_string(GPU_BATCH_CAPACITY)));
    return static_cast<std::uint32_t>(cap);
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> op_output_size(const PipelineOp& op, std::uint32_t w,
                                                                      std::uint32_t h) {
    using P = std::pair<std::uint32_t, std::uint32_t>;
    switch (op.kind()) {
        case OpKind::Resize: return P{op.as<PipelineOp::Resize>().width, op.as<PipelineOp::Resize>().height};
        case OpKind::Thumbnail: {
            const auto& t = op.as<PipelineOp::Thumbnail>();
            if (w == 0 || h == 0 || t.width == 0 || t.height == 0) return std::nullopt;
            return P{std::min(w, t.width), std::min(h, t.height)};
        }
        // Contain, cover, scale and rotation take the sizes the CPU kernels
        // compute, from the shared helpers, so that a rewrite into a resize makes
        // exactly the image the operation would have made.
        case OpKind::Contain: {
            const auto& c = op.as<PipelineOp::Contain>();
            const auto d = ops::imageops_size::contain_size(w, h, c.width, c.height);
            if (!d) return std::nullopt;
            return P{d->first, d->second};
        }
        case OpKind::Cover: {
            const auto& c = op.as<PipelineOp::Cover>();
            const auto d = ops::imageops_size::cover_size(w, h, c.width, c.height);
            if (!d) return std::nullopt;
            return P{d->first, d->second};
        }
        case OpKind::Pad: return P{op.as<PipelineOp::Pad>().width, op.as<PipelineOp::Pad>().height};
        case OpKind::Scale: return ops::imageops_size::scale_size(w, h, op.as<PipelineOp::Scale>().factor);
        case OpKind::Expand: {
            const std::int64_t b = op.as<PipelineOp::Expand>().border;
            if (b < 0 || w + 2 * b > UINT32_MAX || h + 2 * b > UINT32_MAX) return std::nullopt;
            return P{static_cast<std::uint32_t>(w + 2 * b), static_cast<std::uint32_t>(h + 2 * b)};
        }
        case OpKind::CropBorder: {
            const std::int64_t b = op.as<PipelineOp::CropBorder>().border;
            if (b < 0 || w < 2 * b || h < 2 * b) return std::nullopt;
            return P{static_cast<std::uint32_t>(w - 2 * b), static_cast<std::uint32_t>(h - 2 * b)};
        }
        case OpKind::Rotate: {
            const auto& r = op.as<PipelineOp::Rotate>();
            if (!r.expand) return P{w, h};
            return image::predict::rotate_expand_size(r, P{w, h});
        }
        case OpKind::CompositeModule: return composite_output_size(op);
        case OpKind::Fit: return P{op.as<PipelineOp::Fit>().width, op.as<PipelineOp::Fit>().height};
        case OpKind::Crop: {
            const auto& c = op.as<PipelineOp::Crop>();
            if (c.x1 < c.x0 || c.y1 < c.y0) return std::nullopt;
            return P{c.x1 - c.x0, c.y1 - c.y0};
        }
        case OpKind::Reduce: {
            // A factor of 0 counts as 1, as the reduction itself treats it.
            const auto& r = op.as<PipelineOp::Reduce>();
            const std::uint32_t fx = std::max(r.x_factor, 1u), fy = std::max(r.y_factor, 1u);
            return P{w / fx + (w % fx != 0), h / fy + (h % fy != 0)};
        }
        case OpKind::Transpose: {
            const std::uint8_t m = op.as<PipelineOp::Transpose>().method;
            if (m > 6) return std::nullopt;
            const bool swap = m == 2 || m == 4 || m == 5 || m == 6;
            return swap ? P{h, w} : P{w, h};
        }
        case OpKind::Transform: {
            const auto& t = op.as<PipelineOp::Transform>();
            return P{t.width, t.height};
        }
        default: return P{w, h};
    }
}

VlmResult<Preflight> preflight_batch(OpSpan ops, const DynamicImage& source, const ModeText& mode,
                                     const gpu::DeviceLimits& limits, ShaderContract shader_contract) {
    if (shader_contract == nullptr) shader_contract = registry::gpu_supports;
    if (auto nearest16 = luma16_nearest_preflight(ops, source, mode, limits)) return *nearest16;
    if (auto typed16 = luma16_typed_preflight(ops, source, mode, limits)) return *typed16;
    if (auto typed_pad = f_pad_typed_preflight(ops, source, mode, limits)) return *typed_pad;
    // 9, 10: exactness that only the host can give.
    if (auto reason = per_op_exactness(ops, source, mode)) return exact_host(std::move(*reason));
    const TypedResizeAdmission typed_resize =
        typed_resize_unproven(ops, mode) ? gpu_typed_resize_admitted(ops, source, mode) : TypedResizeAdmission{};
    if (typed_resize_unproven(ops, mode) && typed_resize.code == 0)
        return exact_host("Resize typed ordered arithmetic or coefficient storage is not proven");
    // 11: the logical mode's operation contract.
    if (!logical_mode_admits(ops, source, mode)) {
        Refusal r{"GPU logical-mode operation contract is not proven", RefusalRoute::Plain,
                  "[GPU] dispatch preflight routed batch to exact host semantic control: logical layout"};
        return r;
    }
    // 12: palette indices need a "P" image.
    for (const PipelineOp& op : ops)
        if (const auto* p = op.get_if<PipelineOp::PutPixel>(); p && p->flag != 0 && (!mode || *mode != "P"))
            return refuse("palette index requires P logical mode", false);
    // 13: the four 8-bit storages (16-bit paths come with their shaders).
    const bool luma16_paste = source.tag() == DynamicTag::ImageLuma16 && ops.size() == 1 &&
                              ops[0].kind() == OpKind::Paste;
    if (!is_8bit(source.tag()) && !luma16_paste && !luma16_geometry_supported(ops, source, mode))
        return refuse("unsupported native pixel layout", true);
    // 14: every op needs a shader the registry vouches for.
    for (const PipelineOp& op : ops) {
        auto ok = shader_contract(op);
        if (!ok) return std::unexpected(std::move(ok).error());
        if (!*ok || gpu_rotate_left_after_lowering(op))
            return refuse("no valid single-dispatch shader contract", false);
    }
    // 15: every op inside its shader's parameter bounds.
    if (auto reason = validate_gpu_operations(ops)) return refuse(std::move(*reason), false);
    // 16: primary image dimensions; an empty image whose ops all take a second
    // image is decided by its operands (step 18).
    const bool empty_two_input =
        (source.width() == 0 || source.height() == 0) && !ops.empty() &&
        all_of(ops, [](const PipelineOp& o) {
            const OpKind k = o.kind();
            return tag_between(k, OpKind::Add, OpKind::LogicalXor) || k == OpKind::AlphaComposite ||
                   k == OpKind::BlendModule;
        });
    if (!empty_two_input && dimensions_require_cpu(ops, source))
        return refuse("unsafe primary image dimensions", true);
    // 17: the host inputs of every op.
    if (auto r = host_input_refusal(ops)) return refuse(std::move(*r), true);
    Admission admitted;
    admitted.typed_resize = typed_resize.code;
    admitted.typed_constant = typed_resize.constant;
    admitted.auxiliary.reserve(ops.size());
    AuxiliaryMemo memo;
    HostInputs host(ops, source, mode);
    for (const PipelineOp& op : ops) {
        auto aux = host.extract(op, memo);
        if (!aux) return std::unexpected(std::move(aux).error());
        admitted.auxiliary.push_back(std::move(*aux));
    }
    // 18: the inputs' shapes and layouts.
    if (empty_two_input) {
        if (!gpu_empty_two_input_inputs_are_safe(ops, source, admitted.auxiliary))
            return refuse("unsafe or incomplete empty-image inputs", true);
        admitted.empty_copy = true;
        return admitted;
    }
    if (gpu_pipeline_requires_cpu(ops, source, admitted.auxiliary))
        return refuse("unsafe or incomplete image dimensions", true);
    // The inputs as the shaders' table words carry them (the CPU kernel's own
    // reading of a second image, pasted image or band), and a mode-changing table.
    if (auto r = auxiliary_input_refusal(ops, source, mode)) return refuse(std::move(*r), true);
    // 19: a Contrast's midpoint, computed on the host.
    if (const auto first = std::find_if(ops.begin(), ops.end(),
                                        [](const PipelineOp& o) { return o.kind() == OpKind::Contrast; });
        first != ops.end()) {
        admitted.contrast_midpoint = gpu_contrast_mean_after_exact_prefix(source, ops, mode);
        if (!admitted.contrast_midpoint) {
            // The same measurement failed, so the refusal names why.
            auto reason = contrast_midpoint_refusal(ops, source, mode);
            assert(reason.has_value());
            return refuse(std::move(*reason), false);
        }
    }
    // 21: the adapter's workgroup grid.
    if (dispatch_dimensions_require_cpu(ops, source.width(), source.height(),
                                        limits.max_compute_workgroups_per_dimension))
        return refuse("adapter workgroup limit", true);
    if (auto r = resample_intermediate_refusal(ops, source.width(), source.height())) return refuse(*r, true);
    // 22: capacity, then the adapter's buffer limits.
    auto cap = batch_capacity(ops, source.width(), source.height(), admitted.auxiliary);
    if (!cap) return std::unexpected(std::move(cap).error());
    const std::uint64_t bytes = std::uint64_t{*cap} * 4;
    if (bytes > limits.max_storage_buffer_binding_size || bytes > limits.max_buffer_size)
        return refuse("image buffer exceeds adapter limits", true);
    admitted.capacity = *cap;
    return admitted;
}

}  // namespace vellum::compute::pool_gpu
