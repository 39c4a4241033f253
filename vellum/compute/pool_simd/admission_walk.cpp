// The admission walk: see admission_walk.hpp.
#include "vellum/compute/pool_simd/admission_walk.hpp"

#include <algorithm>

#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_subject.hpp"

namespace vellum::compute::pool_simd {

using pipeline::ConvertMode;
using pipeline::OpKind;
using pipeline::PixelMode;

namespace {

// The storage kind a mode's image is held in: its byte channels less one, and the
// four-byte storage for "I" and "F", which have no byte channels of their own.
std::uint8_t kind_of_mode(std::string_view m) {
    // "I" and "F" are tested before the channel lookup and both map to kind 3.
    if (m == "I" || m == "F") return 3;
    const auto c = logical_byte_channels(m);
    // A mode with three byte channels gives kind 2, and a mode with no byte-channel count falls to
    // kind 5.
    return c ? static_cast<std::uint8_t>(*c - 1) : 5;
}

// The storage kind a conversion leaves: its target channels less one, and the
// one-byte storage for "1" (which has no vector conversion).
std::uint8_t kind_of_convert(ConvertMode t) {
    // "1" is caught before the channel lookup and maps to kind 0.
    if (t == ConvertMode::One) return 0;
    const auto c = convert_target_channels(t);
    // Two target channels give kind 1, and a target with no channel count falls to kind 5.
    return c ? static_cast<std::uint8_t>(*c - 1) : 5;
}

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    // The sum is taken in 64 bits so a numerator near 2^32 does not wrap: 10 over 4 gives 13 / 4 =
    // 3. The caller keeps b at least 1.
    return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

}  // namespace

bool shape_admits(const NativeShape& shape, const PipelineOp& op, const ModeText& mode) {
    // A subject built from a shape has no storage, so each rule's element-count and byte-length
    // tests pass and its buffer test becomes the 32-bit extent.
    return detail::layout_rule(detail::Subject::of(shape, mode), op);
}

std::optional<NativeShape> shape_after_op(const NativeShape& s, const PipelineOp& op) {
    // The result starts as a copy, so each case changes only size or kind, and a case that touches
    // neither returns the shape as it came.
    NativeShape out = s;
    auto sized = [&](std::uint32_t w, std::uint32_t h) {
        out.width = w;
        out.height = h;
        return out;
    };
    switch (op.kind()) {
        case OpKind::Resize: return sized(op.as<PipelineOp::Resize>().width, op.as<PipelineOp::Resize>().height);
        case OpKind::Pad: return sized(op.as<PipelineOp::Pad>().width, op.as<PipelineOp::Pad>().height);
        case OpKind::Crop: {
            const auto& c = op.as<PipelineOp::Crop>();
            // A reversed box returns none and ends the walk, before the unsigned subtraction could
            // wrap.
            if (c.x1 < c.x0 || c.y1 < c.y0) return std::nullopt;
            return sized(c.x1 - c.x0, c.y1 - c.y0);
        }
        case OpKind::Transpose: {
            const std::uint8_t m = op.as<PipelineOp::Transpose>().method;
            // These four method codes swap width and height; every other code keeps the size.
            if (m == 2 || m == 4 || m == 5 || m == 6) return sized(s.height, s.width);
            return out;
        }
        case OpKind::Thumbnail: {
            const auto& t = op.as<PipelineOp::Thumbnail>();
            return sized(std::min(s.width, t.width), std::min(s.height, t.height));
        }
        case OpKind::Reduce: {
            const auto& r = op.as<PipelineOp::Reduce>();
            // A zero factor is raised to 1 before dividing: a 10 x 7 shape reduced by 4 and 2
            // becomes 3 x 4.
            return sized(ceil_div(s.width, std::max(r.x_factor, 1u)), ceil_div(s.height, std::max(r.y_factor, 1u)));
        }
        case OpKind::Contain: {
            // An empty shape keeps its size without asking the contain helper.
            if (s.empty()) return out;
            const auto& c = op.as<PipelineOp::Contain>();
            const auto d = native_pad_contained_dimensions(s.width, s.height, c.width, c.height);
            if (!d) return std::nullopt;
            return sized(d->first, d->second);
        }
        case OpKind::Cover: {
            const auto& c = op.as<PipelineOp::Cover>();
            const auto d = native_cover_dimensions(s.width, s.height, c.width, c.height);
            if (!d) return std::nullopt;
            return sized(d->first, d->second);
        }
        case OpKind::Fit: {
            const auto& f = op.as<PipelineOp::Fit>();
            return sized(std::max(f.width, 1u), std::max(f.height, 1u));
        }
        case OpKind::Scale: {
            const auto d = native_scale_dimensions(s.width, s.height, op.as<PipelineOp::Scale>().factor);
            if (!d) return std::nullopt;
            return sized(d->first, d->second);
        }
        case OpKind::Expand: {
            const std::int32_t b = op.as<PipelineOp::Expand>().border;
            // The border is clamped at zero before widening so a negative value cannot wrap the
            // sum, and 64 bits let a side above 2^32 - 1 be caught. A 100 x 50 shape with border 5
            // becomes 110 x 60.
            const std::uint64_t w = std::uint64_t{s.width} + 2 * std::uint64_t(std::max(b, 0));
            const std::uint64_t h = std::uint64_t{s.height} + 2 * std::uint64_t(std::max(b, 0));
            if (b < 0 || w > 0xFFFFFFFFull || h > 0xFFFFFFFFull) return std::nullopt;
            return sized(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        }
        case OpKind::CropBorder: {
            const std::int32_t b = op.as<PipelineOp::CropBorder>().border;
            // A negative border takes the largest 32-bit value, which the test below refuses for
            // any side shorter than that. Border 3 on 10 x 8 gives d = 6 and a 4 x 2 shape.
            const std::uint32_t d = b < 0 ? 0xFFFFFFFFu : mul32(2, static_cast<std::uint32_t>(b));
            if (d > s.width || d > s.height) return std::nullopt;
            return sized(s.width - d, s.height - d);
        }
        case OpKind::Transform: {
            const auto& t = op.as<PipelineOp::Transform>();
            return sized(t.width, t.height);
        }
        case OpKind::Rotate: {
            const auto& r = op.as<PipelineOp::Rotate>();
            // Without expand the rotation keeps the input size.
            if (!r.expand) return out;
            const auto g = simd_rotate_geometry(s.width, s.height, true, r.center, r.translate, r.angle);
            if (!g) return std::nullopt;
            return sized(g->width, g->height);
        }
        case OpKind::CompositeModule: {
            const auto& c = op.as<PipelineOp::CompositeModule>();
            // The result takes the second image's mode kind and size, so a missing image, mode or
            // size ends the walk with no forecast.
            if (!c.other) return std::nullopt;
            const auto m = c.other->mode();
            const auto size = c.other->size();
            if (!m || !size) return std::nullopt;
            out.kind = kind_of_mode(*m);
            return sized(size->first, size->second);
        }
        case OpKind::Convert: out.kind = kind_of_convert(op.as<PipelineOp::Convert>().mode); return out;
        case OpKind::Merge: out.kind = kind_of_convert(op.as<PipelineOp::Merge>().mode); return out;
        case OpKind::Color3DLut:
            // An RGB target leaves kind 2; any other target leaves kind 3.
            out.kind = op.as<PipelineOp::Color3DLut>().target_mode == PixelMode::RGB ? 2 : 3;
            return out;
        case OpKind::Grayscale:
        case OpKind::Constant:
        case OpKind::EffectNoise:
        case OpKind::ExtractBand: out.kind = 0; return out;
        case OpKind::Colorize: out.kind = 2; return out;
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData: {
            const PixelMode p = op.kind() == OpKind::PutAlpha ? op.as<PipelineOp::PutAlpha>().source_mode
                                                              : op.as<PipelineOp::PutAlphaData>().source_mode;
            // A grey or palette source leaves kind 1; any other source leaves kind 3.
            const bool grey = p == PixelMode::L || p == PixelMode::LA || p == PixelMode::P || p == PixelMode::PA;
            out.kind = grey ? 1 : 3;
            return out;
        }
        // Other kinds leave size and kind unchanged.
        default: return out;
    }
}

std::optional<std::size_t> admission_walk(std::uint8_t variant, std::uint32_t width, std::uint32_t height,
                                          OpSpan ops, const ModeText& mode, AdapterQuery has_adapter) {
    NativeShape shape{width, height, shape_kind(variant)};
    // The initial mode is worked out from the source tag, the batch and the given mode, so the
    // first rule is asked under the mode the run starts from.
    ModeText tracked = simd_initial_mode(static_cast<raster::dynamic::DynamicTag>(variant), ops, mode);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // The adapter is asked before the rule, so an operation with no adapter is refused at its
        // own index whatever its layout.
        if (!has_adapter(ops[i])) return i;
        if (!shape_admits(shape, ops[i], tracked)) return i;
        const auto next = shape_after_op(shape, ops[i]);
        if (!next) return std::nullopt;  // no forecast for the rest of the batch
        // Shape and mode move on only after the operation is admitted, each from the state before
        // it. In a batch of three where the second is refused, the walk returns 1.
        shape = *next;
        tracked = simd_mode_after_op(ops[i], tracked);
    }
    // Reached when every operation is admitted, and for an empty batch.
    return std::nullopt;
}

std::optional<std::size_t> admission_walk(std::uint8_t variant, std::uint32_t width, std::uint32_t height,
                                          OpSpan ops, const ModeText& mode) {
    // A registry error names the operation too.
    return admission_walk(variant, width, height, ops, mode, [](const PipelineOp& op) {
        const auto has = SimdPool().supports(op);
        // An error from the query counts as no adapter, the same as a plain false.
        return has && *has;
    });
}

}  // namespace vellum::compute::pool_simd
