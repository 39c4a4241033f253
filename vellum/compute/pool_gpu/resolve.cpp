// Resolving an op to the dispatches it records: one pass for most ops, a chain of
// passes for the ops that need a whole-image step first (histograms) or several
// sweeps (separable resizes, blurs). Each chain kind has its own builder; this
// file only chooses among them.
#include <string>

#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/blur_passes.hpp"
#include "vellum/compute/pool_gpu/host_inputs.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/shaders/embedded.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

namespace {

// The two-image ops whose shader reads the second image's texels at binding 3 and
// nothing after them (Add and Subtract read their result table there too).
bool reads_second_image_texels(OpKind k) {
    return (k >= OpKind::Add && k <= OpKind::LogicalXor && k != OpKind::Add && k != OpKind::Subtract) ||
           k == OpKind::AlphaComposite || reads_host_input(k);
}

// Whether op i is a Multiply whose next op is a Screen with the same operand object
// (equal pixels in another object do not count): the pair runs as one pass whose
// bytes are the two shaders' in turn, the same rule the CPU fuses by.
bool fuses_multiply_screen(OpSpan ops, std::size_t i) {
    if (i + 1 >= ops.size()) return false;
    const auto* mul = ops[i].get_if<PipelineOp::Multiply>();
    const auto* scr = ops[i + 1].get_if<PipelineOp::Screen>();
    return mul && scr && pool_cpu::same_operand(mul->other, scr->other);
}

}  // namespace

VlmResult<std::shared_ptr<const gpu::CachedPipeline>> resolve_registry_pipeline(const gpu::GpuInner& gpu,
                                                                                std::string_view key) {
    auto entry = registry::lookup(key);
    if (!entry) return std::unexpected(std::move(entry).error());
    if (*entry == nullptr || (*entry)->shader_source.empty())
        return std::unexpected(
            VlmError::value_error("GPU operation '" + std::string(key) + "' has no registered shader source"));
    if ((*entry)->shader_file.empty())
        return std::unexpected(
            VlmError::value_error("GPU operation '" + std::string(key) + "' has no registered shader name"));
    return gpu.resolve_pipeline(key, (*entry)->shader_file, (*entry)->shader_source);
}

VlmResult<std::shared_ptr<const gpu::CachedPipeline>> resolve_internal_pipeline(const gpu::GpuInner& gpu,
                                                                                std::string_view key,
                                                                                std::string_view file) {
    const std::string_view source = shaders::shader_source_for_file(file);
    if (source.empty())
        return std::unexpected(
            VlmError::value_error("GPU operation '" + std::string(key) + "' has no registered shader source"));
    return gpu.resolve_pipeline(key, file, source);
}

VlmResult<ResolvedPipeline> resolve_blur(const gpu::GpuInner& gpu, const PipelineOp& op, std::uint32_t w,
                                         std::uint32_t h) {
    const auto plan = gpu_blur_pass_plan(op, w, h);
    if (!plan)
        return std::unexpected(
            VlmError::value_error("GPU operation '" + std::string(op.key()) + "' has no exact separable passes"));
    ResolvedPipeline r;
    r.variant = Variant::Blur;
    for (const BlurPass& b : *plan) {
        auto p = resolve_internal_pipeline(gpu, b.key, b.file);
        if (!p) return std::unexpected(std::move(p).error());
        DispatchPass pass;
        pass.slots = {Slot::Input, Slot::Output, Slot::Params};
        pass.pipeline = std::move(*p);
        pass.grid_w = b.grid_w, pass.grid_h = b.grid_h;
        r.passes.push_back(std::move(pass));
    }
    return r;
}

VlmResult<ResolvedPipeline> resolve_op(const gpu::GpuInner& gpu, OpSpan ops, std::size_t i, std::uint32_t w,
                                       std::uint32_t h, std::uint32_t out_w, std::uint32_t out_h) {
    const PipelineOp& op = ops[i];
    switch (op.kind()) {
        case OpKind::Autocontrast:
        case OpKind::Equalize: return resolve_histogram(gpu, op, w, h);
        case OpKind::GaussianBlur:
        case OpKind::BoxBlur:
        case OpKind::BoxBlurXY: return resolve_blur(gpu, op, w, h);
        case OpKind::Transform: {
            // One pass over the output reading the op's geometry records.
            auto p = resolve_internal_pipeline(gpu, "__internal_transform_geometry", "transform_geometry.wgsl");
            if (!p) return std::unexpected(std::move(p).error());
            DispatchPass pass;
            pass.slots = {Slot::Input, Slot::Output, Slot::Params, Slot::Table};
            pass.pipeline = std::move(*p);
            pass.grid_w = out_w, pass.grid_h = out_h;
            ResolvedPipeline r;
            r.passes.push_back(std::move(pass));
            return r;
        }
        case OpKind::Multiply: {
            if (!fuses_multiply_screen(ops, i)) break;
            auto p = resolve_internal_pipeline(gpu, "__internal_multiply_screen", "multiply_screen.wgsl");
            if (!p) return std::unexpected(std::move(p).error());
            DispatchPass pass;
            pass.slots = {Slot::Input, Slot::Output, Slot::Params, Slot::Second};
            pass.pipeline = std::move(*p);
            pass.grid_w = out_w, pass.grid_h = out_h;
            ResolvedPipeline r;
            r.passes.push_back(std::move(pass));
            return r;
        }
        case OpKind::Screen: {
            // The Multiply before it did its work: nothing is recorded and the
            // buffers do not flip.
            if (i == 0 || !fuses_multiply_screen(ops, i - 1)) break;
            ResolvedPipeline r;
            r.variant = Variant::Absorbed;
            return r;
        }
        default: break;
    }
    auto p = resolve_registry_pipeline(gpu, op.key());
    if (!p) return std::unexpected(std::move(p).error());
    DispatchPass pass;
    // A fourth binding is the op's second image where the shader reads only its
    // texels (bound from the batch's shared inputs), otherwise its table words (a
    // table, or a second image followed by the words the shader reads after it).
    const bool fourth = (*p)->binding_count == 4 && (*p)->binding1_read_write;
    pass.slots = fourth ? std::vector<Slot>{Slot::Input, Slot::Output, Slot::Params,
                                            reads_second_image_texels(op.kind()) ? Slot::Second : Slot::Table}
                        : std::vector<Slot>{Slot::Input, Slot::Output, Slot::Params};
    pass.pipeline = std::move(*p);
    pass.grid_w = out_w, pass.grid_h = out_h;
    ResolvedPipeline r;
    r.passes.push_back(std::move(pass));
    return r;
}

}  // namespace vellum::compute::pool_gpu
