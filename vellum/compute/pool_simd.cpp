#include "vellum/compute/pool_simd.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_walk.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blend.hpp"
#include "vellum/compute/pool_simd/ops/adapters/chops.hpp"
#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/composite.hpp"
#include "vellum/compute/pool_simd/ops/adapters/contrast.hpp"
#include "vellum/compute/pool_simd/ops/adapters/extract_band.hpp"
#include "vellum/compute/pool_simd/ops/adapters/fused_multiply_screen.hpp"
#include "vellum/compute/pool_simd/ops/adapters/merge.hpp"
#include "vellum/compute/pool_simd/ops/adapters/palette_remap.hpp"
#include "vellum/compute/pool_simd/ops/adapters/paste.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/adapters/put_pixels.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/transpose_fold.hpp"
#include "lettrine/log.hpp"
#include "vellum/compute/pool_simd/ops/adapters/draw.hpp"
#include "vellum/compute/pool_simd/ops/adapters/in_place.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/imageops_kernels.hpp"

namespace vellum::compute::pool_simd {

using pipeline::OpKind;
using pipeline::PixelMode;

namespace {

std::optional<std::string_view> named_mode(PixelMode m) {
    const std::string_view name = pipeline::pixel_mode_name(m);
    return name.empty() ? std::nullopt : std::optional<std::string_view>(name);
}


std::optional<std::string_view> eight_bit_layout_name(raster::dynamic::DynamicTag t) {
    using raster::dynamic::DynamicTag;
    switch (t) {
        case DynamicTag::ImageLuma8: return "L";
        case DynamicTag::ImageLumaA8: return "LA";
        case DynamicTag::ImageRgb8: return "RGB";
        case DynamicTag::ImageRgba8: return "RGBA";
        default: return std::nullopt;
    }
}

// Channels of a storage whose tracked mode is its own plain byte layout, for the
// composed point table; none for every other storage or mode.
std::optional<std::size_t> point_tail_channels(const DynamicImage& image, const ModeText& mode) {
    const auto own = eight_bit_layout_name(image.tag());
    if (!own || (mode && *mode != *own)) return std::nullopt;
    return image.channel_count();
}

// The byte table of one point operation for `channels` bands (the operation's own
// table builders), or none when the operation is not a point operation or its
// parameters are outside what one table reproduces.
std::optional<std::vector<std::uint8_t>> point_op_table(const PipelineOp& op, std::size_t channels) {
    namespace ik = vellum::ops::imageops_kernels;
    std::optional<ik::PointTable> one;
    switch (op.kind()) {
        case OpKind::Invert: one = ik::invert_table(); break;
        case OpKind::Posterize: {
            const std::uint8_t bits = op.as<PipelineOp::Posterize>().bits;
            if (bits > 8) return std::nullopt;
            one = ik::posterize_table(bits);
            break;
        }
        case OpKind::Solarize: one = ik::solarize_table(op.as<PipelineOp::Solarize>().threshold); break;
        case OpKind::Eval: {
            const auto& t = op.as<PipelineOp::Eval>().table;
            if (!t || t->size() != channels * 256) return std::nullopt;
            return *t;
        }
        default: return std::nullopt;
    }
    std::vector<std::uint8_t> all(channels * 256);
    for (std::size_t c = 0; c < channels; ++c) std::copy(one->begin(), one->end(), all.begin() + 256 * c);
    return all;
}

// The composed table of ops[i..] when they are all point operations (at least
// two of them), else none.
std::optional<std::vector<std::uint8_t>> point_tail_table(OpSpan ops, std::size_t i, std::size_t channels) {
    if (ops.size() - i < 2) return std::nullopt;
    std::vector<std::uint8_t> table(channels * 256);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t v = 0; v < 256; ++v) table[256 * c + v] = static_cast<std::uint8_t>(v);
    for (std::size_t k = i; k < ops.size(); ++k) {
        const auto step = point_op_table(ops[k], channels);
        if (!step) return std::nullopt;
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t v = 0; v < 256; ++v) table[256 * c + v] = (*step)[256 * c + table[256 * c + v]];
    }
    return table;
}

}  // namespace

VlmResult<registry::SimdKernelAdapter> simd_registry_adapter(std::string_view key) {
    auto entry = registry::lookup(key);
    if (!entry) return std::unexpected(std::move(entry).error());
    if (!*entry) return std::unexpected(VlmError::value_error("SIMD: unknown op " + std::string(key)));
    const registry::SimdKernelAdapter f = (*entry)->simd.load(std::memory_order_acquire);
    if (!f) return std::unexpected(VlmError::value_error("SIMD: no native impl for " + std::string(key)));
    return f;
}

std::string simd_refusal_text(std::string_view key) {
    return "SIMD does not support " + std::string(key) + " for the current image layout/mode";
}

namespace {

VlmError refusal(std::string_view key) { return VlmError::not_implemented_error(simd_refusal_text(key)); }

}  // namespace

std::optional<std::string_view> operation_target_mode(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Convert: {
            const std::string_view n = pipeline::convert_mode_name(op.as<PipelineOp::Convert>().mode);
            return n.empty() ? std::nullopt : std::optional(n);
        }
        case OpKind::Merge: {
            const std::string_view n = pipeline::convert_mode_name(op.as<PipelineOp::Merge>().mode);
            return n.empty() ? std::nullopt : std::optional(n);
        }
        case OpKind::Grayscale:
        case OpKind::Constant:
        case OpKind::EffectNoise:
        case OpKind::ExtractBand: return "L";
        case OpKind::Colorize: return "RGB";
        case OpKind::Color3DLut: return named_mode(op.as<PipelineOp::Color3DLut>().target_mode);
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData: return pipeline::put_alpha_mode(*pipeline::put_alpha_source(op), std::nullopt);
        default: return std::nullopt;
    }
}

namespace {

bool merge_keeps_input_mode(std::string_view name) {
    return name == "1" || name == "L" || name == "P" || name == "F" || name == "I" || name.starts_with("I;16");
}

}  // namespace

namespace {

bool is_drawing(OpKind kind) {
    const auto k = static_cast<unsigned>(kind);
    return k >= static_cast<unsigned>(OpKind::DrawLine) && k <= static_cast<unsigned>(OpKind::DrawPoint);
}

}  // namespace

ModeText simd_initial_mode(raster::dynamic::DynamicTag layout, OpSpan ops, const ModeText& mode) {
    if (!mode) return std::nullopt;
    if (*mode == "PA") return std::string("PA");
    if (!ops.empty() && ops.front().kind() == OpKind::Color3DLut) {
        const auto n = named_mode(ops.front().as<PipelineOp::Color3DLut>().source_mode);
        // Every recorded source mode is one of the named codes; "Other" keeps M.
        if (n) return std::string(*n);
        return mode;
    }
    // A batch that converts back into the mode it starts in may start from the
    // plain name of a one-channel (or grey and alpha) layout, whose bytes are the
    // samples one to one whatever the mode. A three- or four-byte layout holding
    // another mode ("CMYK", "YCbCr", "HSV", "I", "F") keeps that mode: read as
    // "RGB" or "RGBA" bytes, an operation before the conversion (Grayscale, say)
    // would work on the bytes of the stored numbers or colour channels instead
    // of the image's samples.
    using raster::dynamic::DynamicTag;
    const bool grey_layout = layout == DynamicTag::ImageLuma8 || layout == DynamicTag::ImageLumaA8;
    for (const PipelineOp& op : ops) {
        if (is_drawing(op.kind())) continue;  // no mode of their own
        // A merge into "1", "L", "P", "F", "I" or a 16-bit grey mode takes bands of
        // that very mode, its input among them: the mode was the input's already.
        if (const auto* mg = op.get_if<PipelineOp::Merge>(); mg && merge_keeps_input_mode(mg->mode_name)) continue;
        const auto t = operation_target_mode(op);
        if (t && *t == *mode) {
            const auto own = eight_bit_layout_name(layout);
            if (own && (grey_layout || *own == *mode)) return std::string(*own);
            return mode;
        }
    }
    return mode;
}

ModeText simd_mode_after_op(const PipelineOp& op, const ModeText& mode) {
    if (const auto* c = op.get_if<PipelineOp::CompositeModule>()) {
        if (!c->other) return std::nullopt;
        auto m = c->other->mode();
        if (!m) return std::nullopt;
        return std::move(*m);
    }
    // The alpha operations keep "RGBa" and "RGBX", which share RGBA's code.
    if (const auto a = pipeline::put_alpha_source(op))
        if (const auto t = pipeline::put_alpha_mode(*a, mode)) return std::string(*t);
    if (const auto t = operation_target_mode(op)) return std::string(*t);
    if (op.kind() == OpKind::Equalize && mode && (*mode == "P" || *mode == "PA")) return std::string("RGB");
    return mode;
}

bool simd_op_keeps_mode(const PipelineOp& op, const ModeText& mode) {
    // Drawings (most of a long batch) produce no mode of their own.
    if (is_drawing(op.kind())) return true;
    // simd_mode_after_op hands `mode` back unless one of these applies.
    if (op.kind() == OpKind::CompositeModule || op.kind() == OpKind::Equalize || operation_target_mode(op))
        return simd_mode_after_op(op, mode) == mode;
    return true;
}

VlmResult<std::optional<std::size_t>> first_unsupported_simd_op(const DynamicImage& image, OpSpan ops,
                                                                const ModeText& mode) {
    return admission_walk(static_cast<std::uint8_t>(image.tag()), image.width(), image.height(), ops, mode);
}

// Without the vector instructions (an x86-64 processor lacking SSE4.1) the backend
// runs nothing: every batch falls back to the CPU.
VlmResult<bool> SimdPool::supports(const PipelineOp& op) const {
    if (!ops::kernels::vector_rows_supported()) return false;
    return registry::simd_supports(op);
}

VlmResult<bool> SimdPool::supports_for_image(const PipelineOp& op, const DynamicImage& image,
                                             const ModeText& mode) const {
    auto ok = supports(op);
    if (!ok || !*ok) return ok;
    if (!simd_layout_admits(image, op, mode)) return false;
    switch (op.kind()) {
        case OpKind::Invert:
        case OpKind::InvertChops:
        case OpKind::Solarize:
        case OpKind::Posterize:
        case OpKind::Eval: return ops::adapters::point_admits(op, image, mode);
        case OpKind::Convert:
        case OpKind::Brightness:
        case OpKind::Autocontrast:
        case OpKind::Grayscale:
        case OpKind::Colorize:
        case OpKind::ColorSaturation: return ops::adapters::colour_admits(op, image, mode);
        case OpKind::RemapPalette: return ops::adapters::remap_palette_admits(op, image, mode);
        case OpKind::Contrast: return ops::adapters::contrast_admits(op, image, mode);
        case OpKind::Add:
        case OpKind::Subtract:
        case OpKind::AddModulo:
        case OpKind::SubtractModulo:
        case OpKind::Multiply:
        case OpKind::Screen:
        case OpKind::Lighter:
        case OpKind::Darker:
        case OpKind::Difference:
        case OpKind::LogicalAnd:
        case OpKind::LogicalOr:
        case OpKind::LogicalXor:
        case OpKind::Overlay:
        case OpKind::SoftLight:
        case OpKind::HardLight: return ops::adapters::chops_admits(op, image, mode);
        case OpKind::BlendModule: return ops::adapters::blend_admits(op, image, mode);
        case OpKind::ExtractBand: return ops::adapters::extract_band_admits(op, image, mode);
        case OpKind::Merge: return ops::adapters::merge_admits(op, image, mode);
        case OpKind::CompositeModule: return ops::adapters::composite_admits(op, image, mode);
        case OpKind::AlphaComposite: return ops::adapters::alpha_composite_admits(op, image, mode);
        case OpKind::Paste: return ops::adapters::paste_admits(op, image, mode);
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData: return ops::adapters::put_alpha_admits(op, image, mode);
        case OpKind::PutData: return ops::adapters::put_data_admits(op, image, mode);
        default: return true;
    }
}

VlmResult<DynamicImage> SimdPool::execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const {
    return run_batch(ops, image, mode, false);
}

VlmResult<DynamicImage> SimdPool::execute_admitted(OpSpan ops, const DynamicImage& image, const ModeText& mode) const {
    return run_batch(ops, image, mode, true);
}

VlmResult<DynamicImage> SimdPool::run_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode,
                                            bool caller_admitted) const {
    constexpr std::string_view log_target = "vellum::compute::pool_simd";
    if (lettrine::log::enabled(lettrine::log::Level::Debug, log_target)) {
        std::string keys;
        for (const PipelineOp& op : ops) keys += (keys.empty() ? "\"" : ", \"") + std::string(op.key()) + "\"";
        lettrine::log::write(lettrine::log::Level::Debug, log_target,
                             "[SIMD] " + std::to_string(ops.size()) + " op(s) " + std::to_string(image.width()) + "x" +
                                 std::to_string(image.height()) + ": [" + keys + "]");
    }
    ModeText tracked = simd_initial_mode(image.tag(), ops, mode);
    ResourceTelemetry resource;
    const std::uint64_t in_bytes = image.as_bytes().size();
    resource.host_buffer_count = in_bytes > 0 ? 1 : 0;
    resource.host_buffer_bytes = resource.peak_live_host_bytes = in_bytes;
    // The intermediate: absent until an operation has produced a result; only it
    // is ever changed in place, never the input.
    std::optional<DynamicImage> owned;
    auto replace_working = [&](const DynamicImage& from, DynamicImage result) {
        account_host_buffer_boundary(resource, from.tag(), from.as_bytes().size() / from.bytes_per_sample(),
                                     result.tag(), result.as_bytes().size() / result.bytes_per_sample());
        owned = std::move(result);
    };
    for (std::size_t i = 0; i < ops.size();) {
        const PipelineOp& op = ops[i];
        const DynamicImage& cur = owned ? *owned : image;
        auto admitted = supports_for_image(op, cur, tracked);
        if (!admitted) return std::unexpected(std::move(admitted).error());
        if (!*admitted) {
            record_pipeline_operation_unsupported(op.key());
            return std::unexpected(refusal(op.key()));
        }
        // Consecutive transposes become one. They move whole pixels whatever the
        // mode, so the fold runs with a tracked mode as well.
        if (op.kind() == OpKind::Transpose && i + 1 < ops.size()) {
            const TransposeFold fold = fold_transposes(ops, i, cur.width(), cur.height());
            if (fold.count > 1) {
                for (std::size_t k = i; k < i + fold.count; ++k) {
                    auto ok = supports_for_image(ops[k], cur, tracked);
                    if (!ok) return std::unexpected(std::move(ok).error());
                    if (!*ok) {
                        record_pipeline_operation_unsupported(ops[k].key());
                        return std::unexpected(refusal(ops[k].key()));
                    }
                }
                auto adapter = simd_registry_adapter("Transpose");
                if (!adapter) return std::unexpected(std::move(adapter).error());
                for (std::size_t k = i; k < i + fold.count; ++k) begin_pipeline_operation_telemetry(ops[k].key());
                auto out = (*adapter)(cur, PipelineOp(PipelineOp::Transpose{fold.method}), tracked);
                for (std::size_t k = i; k < i + fold.count; ++k) {
                    record_pipeline_operation_path(out ? "native-copy" : "unsupported");
                    finish_pipeline_operation_telemetry();
                }
                if (!out) return std::unexpected(std::move(out).error());
                replace_working(cur, std::move(*out));
                resource.fused_operation_count += fold.count;
                tracked = simd_mode_after_op(ops[i + fold.count - 1], tracked);
                i += fold.count;
                continue;
            }
        }
        // A tail of point operations becomes one composed table and one pass.
        const auto channels = point_tail_channels(cur, tracked);
        if (auto table = channels ? point_tail_table(ops, i, *channels) : std::nullopt) {
            for (std::size_t k = i; k < ops.size(); ++k) {
                auto ok = supports_for_image(ops[k], cur, tracked);
                if (!ok) return std::unexpected(std::move(ok).error());
                if (!*ok) {
                    record_pipeline_operation_unsupported(ops[k].key());
                    return std::unexpected(refusal(ops[k].key()));
                }
            }
            for (std::size_t k = i; k < ops.size(); ++k) begin_pipeline_operation_telemetry(ops[k].key());
            auto out = ops::adapters::native_point_lut(cur, tracked, *table);
            VlmResult<DynamicImage> result = out ? VlmResult<DynamicImage>(std::move(*out)) : [&] {
                PipelineOp::Eval e;
                e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(*table));
                return ops::adapters::simd_eval(cur, PipelineOp(std::move(e)), tracked);
            }();
            for (std::size_t k = i; k < ops.size(); ++k) {
                record_pipeline_operation_path(result ? "vector" : "unsupported");
                finish_pipeline_operation_telemetry();
            }
            if (!result) return std::unexpected(std::move(result).error());
            replace_working(cur, std::move(*result));
            resource.fused_operation_count += ops.size() - i;
            tracked = simd_mode_after_op(ops.back(), tracked);
            break;
        }
        // Multiply then Screen on copies of one image: one pass, no intermediate.
        // Images from Python carry their mode; it must be the storage's own
        // plain layout ("P" indices or "1" stay on the separate operations).
        if (point_tail_channels(cur, tracked) && i + 1 < ops.size() && op.kind() == OpKind::Multiply &&
            ops[i + 1].kind() == OpKind::Screen) {
            auto screen_ok = supports_for_image(ops[i + 1], cur, tracked);
            if (!screen_ok) return std::unexpected(std::move(screen_ok).error());
            if (!*screen_ok) {
                record_pipeline_operation_unsupported("Screen");
                return std::unexpected(refusal("Screen"));
            }
            auto fused = ops::adapters::simd_fused_multiply_screen(cur, op, ops[i + 1]);
            if (!fused) return std::unexpected(std::move(fused).error());
            if (*fused) {
                replace_working(cur, std::move(**fused));
                resource.fused_operation_count += 2;
                tracked = simd_mode_after_op(ops[i + 1], tracked);
                i += 2;
                continue;
            }
        }
        // A run of drawings on the executor's own intermediate is painted on
        // one canvas; the run ends before any operation admission refuses.
        if (owned && ops::adapters::draw_run_member(op, *owned, tracked) && simd_op_keeps_mode(op, tracked)) {
            std::size_t end = i + 1;
            const DrawingAdmission drawings(*owned, tracked);  // one storage and mode for the run
            for (; end < ops.size(); ++end) {
                const PipelineOp& next = ops[end];
                // The image checks of a run member and the registry answer by
                // kind: an operation of the previous one's kind needs only its
                // own parameters and the layout rule (its coordinates), and
                // none once the caller has admitted it (drawings keep the mode).
                if (next.kind() == ops[end - 1].kind()) {
                    if (caller_admitted && is_drawing(next.kind())) continue;
                    if (!simd_op_keeps_mode(next, tracked) ||
                        !ops::adapters::draw_run_member_like(next, ops[end - 1]) || !drawings.admits(next))
                        break;
                    continue;
                }
                if (!simd_op_keeps_mode(next, tracked) || !ops::adapters::draw_run_member(next, *owned, tracked)) break;
                auto ok = supports_for_image(next, *owned, tracked);
                if (!ok || !*ok) break;
            }
            auto drawn = ops::adapters::simd_draw_run_in_place(*owned, ops.subspan(i, end - i), tracked);
            if (!drawn) return std::unexpected(std::move(drawn).error());
            if (*drawn) {
                i += *drawn;
                continue;
            }
        }
        // On the executor's own intermediate, point operations rewrite its bytes.
        if (owned && ops::adapters::in_place_offered(op, *owned, tracked)) {
            begin_pipeline_operation_telemetry(op.key());
            auto done = ops::adapters::simd_execute_in_place(*owned, op, tracked);
            if (!done || *done == ops::adapters::InPlace::Declined) record_pipeline_operation_path("unsupported");
            finish_pipeline_operation_telemetry();
            if (!done) return std::unexpected(std::move(done).error());
            if (*done == ops::adapters::InPlace::Declined) return std::unexpected(refusal(op.key()));
            tracked = simd_mode_after_op(op, tracked);
            ++i;
            continue;
        }
        auto adapter = simd_registry_adapter(op.key());
        if (!adapter) return std::unexpected(std::move(adapter).error());
        begin_pipeline_operation_telemetry(op.key());
        auto out = (*adapter)(cur, op, tracked);
        if (!out) record_pipeline_operation_path("unsupported");
        finish_pipeline_operation_telemetry();
        if (!out) return std::unexpected(std::move(out).error());
        replace_working(cur, std::move(*out));
        tracked = simd_mode_after_op(op, tracked);
        ++i;
    }
    DynamicImage result = owned ? std::move(*owned) : image.clone();
    // A palette image leaves a batch as one index byte per pixel. Only while the
    // batch still ends in "P": a batch that turned it into "PA" (PutAlpha) keeps
    // its alpha, and a Merge has built its own bands.
    const bool has_merge = std::ranges::any_of(ops, [](const PipelineOp& op) { return op.kind() == OpKind::Merge; });
    if (mode && *mode == "P" && tracked && *tracked == "P" && !has_merge) {
        auto indices = normalize_palette_result(std::move(result));
        if (!indices) return std::unexpected(std::move(indices).error());
        result = std::move(*indices);
    }
    store_pipeline_resource_telemetry(resource);
    return result;
}

VlmResult<DynamicImage> normalize_palette_result(DynamicImage result) {
    // One byte per pixel already: the first byte of its expansion is the byte.
    if (result.tag() == raster::dynamic::DynamicTag::ImageLuma8) return result;
    const raster::dynamic::ImageRgba8 rgba = result.to_rgba8();
    const std::uint64_t pixels = std::uint64_t{result.width()} * result.height();
    const auto samples = rgba.inner_pixels();
    if (samples.size() / 4 < pixels)
        return std::unexpected(VlmError::internal_error("SIMD P-mode buffer shape mismatch"));
    std::vector<std::uint8_t> first(pixels);
    for (std::uint64_t p = 0; p < pixels; ++p) first[p] = samples[4 * p];
    auto luma = raster::dynamic::ImageLuma8::from_raw(result.width(), result.height(), std::move(first));
    if (!luma) return std::unexpected(VlmError::internal_error("SIMD P-mode buffer shape mismatch"));
    return DynamicImage(std::move(*luma));
}

}  // namespace vellum::compute::pool_simd
