// The host inputs an op reads beside its image (a second operand, a mask), made
// before anything is uploaded, and the checks of their shapes and layouts against
// the op and the image. Each input is a shared handle: the same image object used
// by several ops is one input, which the execution uploads once.
#include <string>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

// The pixels of an image an op refers to; the same image object gives the same
// pixels object within a batch. A mask is read as the CPU reads it: palette
// expanded, then 8-bit grey.
VlmResult<SharedPixels> materialize(const pipeline::ImageRef& ref, AuxiliaryMemo& memo, bool mask) {
    if (!ref) return SharedPixels{};
    auto& slot = (mask ? memo.masks : memo.images)[ref.get()];
    if (slot) return slot;
    if (mask) {
        auto pixels = image::materialize_for_ops(*ref);
        if (!pixels) return std::unexpected(std::move(pixels).error());
        slot = std::make_shared<const DynamicImage>(pixels->to_luma8());
    } else {
        auto pixels = ref->materialized_shared();
        if (!pixels) return std::unexpected(std::move(pixels).error());
        slot = *pixels;
    }
    return slot;
}

// The op's other image, for the ops that carry one.
const pipeline::ImageRef* other_image(const PipelineOp& op) {
    const pipeline::ImageRef* found = nullptr;
    std::visit(
        [&](const auto& payload) {
            if constexpr (requires { payload.other; }) found = &payload.other;
        },
        op.payload);
    return found;
}

bool is_8bit(DynamicTag t) { return static_cast<std::uint8_t>(t) <= 3; }
bool has_size(const SharedPixels& p, std::uint64_t w, std::uint64_t h) {
    return p && p->width() == w && p->height() == h;
}
bool is_chop_or_blend(OpKind k) {
    return (k >= OpKind::Add && k <= OpKind::LogicalXor) || k == OpKind::AlphaComposite || k == OpKind::BlendModule;
}

}  // namespace

VlmResult<AuxiliaryImages> extract_auxiliary_images(const PipelineOp& op, AuxiliaryMemo& memo) {
    AuxiliaryImages aux;
    auto take = [&memo](SharedPixels& slot, const pipeline::ImageRef& ref, bool mask = false) -> VlmResult<void> {
        auto p = materialize(ref, memo, mask);
        if (!p) return std::unexpected(std::move(p).error());
        slot = std::move(*p);
        return {};
    };
    VlmResult<void> ok;
    switch (op.kind()) {
        case OpKind::Paste: {
            const auto& p = op.as<PipelineOp::Paste>();
            ok = take(aux.second, p.source);
            if (ok) ok = take(aux.third, p.mask);
            break;
        }
        case OpKind::CompositeModule: {
            const auto& c = op.as<PipelineOp::CompositeModule>();
            ok = take(aux.second, c.other);
            if (ok) ok = take(aux.third, c.mask);
            break;
        }
        case OpKind::Autocontrast: ok = take(aux.third, op.as<PipelineOp::Autocontrast>().mask, true); break;
        case OpKind::Equalize: ok = take(aux.third, op.as<PipelineOp::Equalize>().mask, true); break;
        case OpKind::PutAlphaData:
            if (const auto& band = op.as<PipelineOp::PutAlphaData>().alpha)
                aux.third = std::make_shared<const DynamicImage>(raster::dynamic::ImageLuma8(*band));
            break;
        default:
            if (op.kind() >= OpKind::DrawLine && op.kind() <= OpKind::DrawPoint)
                return std::unexpected(VlmError::internal_error("GPU draw operation is missing its control canvas"));
            if (const pipeline::ImageRef* other = other_image(op)) ok = take(aux.second, *other);
            // Merge bands and colour cubes travel in the shader's table words; the
            // inputs the host makes (spread maps, noise, canvases) come from
            // HostInputs (host_inputs.hpp), and without them those ops fail the
            // shape check.
            break;
    }
    if (!ok) return std::unexpected(std::move(ok).error());
    return aux;
}

bool gpu_auxiliary_shapes_are_safe(const PipelineOp& op, const AuxiliaryImages& aux, std::uint32_t w, std::uint32_t h) {
    const SharedPixels& first = aux.second;
    const SharedPixels& second = aux.third;
    const std::uint64_t pixels = std::uint64_t{w} * h;
    switch (op.kind()) {
        case OpKind::EffectSpread:
            if (w == 0 || h == 0 || pixels > checked_dims::MAX_PIXELS) return !first && !second;
            return has_size(first, pixels, 1) && !second;
        case OpKind::Paste: {
            const auto& p = op.as<PipelineOp::Paste>();
            if (p.width <= 0 || p.height <= 0 || !has_size(first, std::uint32_t(p.width), std::uint32_t(p.height)))
                return false;
            if (p.mask) return has_size(second, first->width(), first->height());
            return !second;
        }
        case OpKind::AlphaComposite: return has_size(first, w, h);
        case OpKind::Merge: {
            if (w == 0 || h == 0 || pixels > checked_dims::MAX_PIXELS || second) return false;
            const auto& bands = op.as<PipelineOp::Merge>().bands;
            const std::uint64_t n = bands && !bands->empty() ? bands->size() - 1 : 0;
            if (pixels * n > 0xffffffffu) return false;
            // The bands travel packed in the shader's table words (one word per
            // pixel); their layout and size are checked with them.
            return !first;
        }
        case OpKind::CompositeModule: return has_size(first, w, h) && has_size(second, w, h);
        case OpKind::PutAlphaData: return has_size(second, w, h);
        case OpKind::EffectNoise: return !second && has_size(first, w, h);
        case OpKind::Color3DLut: return !second && !first;  // its table words come with its shader
        default:
            if (first && !has_size(first, w, h)) return false;
            if (second && !has_size(second, w, h)) return false;
            return true;
    }
}

bool gpu_auxiliary_modes_are_safe_for_color(const PipelineOp& op, DynamicTag primary, const AuxiliaryImages& aux) {
    const SharedPixels& first = aux.second;
    const SharedPixels& second = aux.third;
    switch (op.kind()) {
        case OpKind::Paste: {
            const auto& p = op.as<PipelineOp::Paste>();
            if (primary == DynamicTag::ImageLuma16) {
                if (!first || first->tag() != DynamicTag::ImageLuma16) return false;
                if (!second) return p.flag == 0;
                // The host reads the weights as the CPU does: the alpha of an
                // alpha mask, the grey of the others.
                const DynamicTag t = second->tag();
                if (p.flag != 0) return t == DynamicTag::ImageRgba8 || t == DynamicTag::ImageLumaA8;
                return t == DynamicTag::ImageLuma8 || t == DynamicTag::ImageLumaA8;
            }
            if (first && first->tag() != primary) return false;
            if (second && p.flag == 0)
                return second->tag() == DynamicTag::ImageLuma8 || second->tag() == DynamicTag::ImageLumaA8;
            return true;
        }
        case OpKind::CompositeModule: {
            if (!first || !second || first->tag() != primary) return false;
            if (op.as<PipelineOp::CompositeModule>().option & 1)
                return second->tag() == DynamicTag::ImageLumaA8 || second->tag() == DynamicTag::ImageRgba8;
            return second->tag() == DynamicTag::ImageLuma8;
        }
        // A mask is read by its first byte: it must be 8-bit grey.
        case OpKind::Autocontrast:
        case OpKind::Equalize: return !second || second->tag() == DynamicTag::ImageLuma8;
        default:
            if (is_chop_or_blend(op.kind())) return !first || first->tag() == primary;
            return true;
    }
}

bool gpu_empty_two_input_inputs_are_safe(OpSpan ops, const DynamicImage& source, std::span<const AuxiliaryImages> aux) {
    if (aux.size() != ops.size()) return false;
    const std::uint32_t w = source.width(), h = source.height();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const SharedPixels& first = aux[i].second;
        if (!first || !is_8bit(first->tag()) || first->width() != w || first->height() != h || aux[i].third)
            return false;
        if (!gpu_auxiliary_shapes_are_safe(ops[i], aux[i], w, h) ||
            !gpu_auxiliary_modes_are_safe_for_color(ops[i], source.tag(), aux[i]))
            return false;
    }
    return true;
}

bool gpu_pipeline_requires_cpu(OpSpan ops, const DynamicImage& source, std::span<const AuxiliaryImages> aux) {
    if (aux.size() != ops.size()) return true;
    std::uint32_t w = source.width(), h = source.height();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const PipelineOp& op = ops[i];
        for (const SharedPixels* p : {&aux[i].second, &aux[i].third}) {
            if (!*p) continue;
            const std::uint64_t n = std::uint64_t{(*p)->width()} * (*p)->height();
            // A paste onto 16-bit grey takes 16-bit grey samples.
            const bool luma16_pasted = p == &aux[i].second && op.kind() == OpKind::Paste &&
                                       source.tag() == DynamicTag::ImageLuma16 &&
                                       (*p)->tag() == DynamicTag::ImageLuma16;
            if ((!is_8bit((*p)->tag()) && !luma16_pasted) || n == 0 || n > GPU_BATCH_CAPACITY) return true;
        }
        if (!gpu_auxiliary_shapes_are_safe(op, aux[i], w, h)) return true;
        if (!gpu_auxiliary_modes_are_safe_for_color(op, source.tag(), aux[i])) return true;
        if (auto s = op_output_size(op, w, h)) std::tie(w, h) = *s;
    }
    return false;
}

}  // namespace vellum::compute::pool_gpu
