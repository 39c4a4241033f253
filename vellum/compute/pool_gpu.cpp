/*
 * Runs a batch of operations on the process-wide GPU context and falls back to the CPU backend,
 * with the reason recorded, when the batch is refused. DeviceCell::get builds the context once:
 * first the driver from the factory, then the context, then the optional arithmetic self-check. It
 * keeps either the context or the error. run_batch_on checks the batch before any buffer is
 * touched, then uploads the image, dispatches each op by ping-ponging between two buffers, copies
 * the last output to staging and reads it back. A refusal is an empty optional with `refusal`
 * filled in, while a real failure is an error; `run` uses this difference to decide whether to
 * fall back.
 */
#include "vellum/compute/pool_gpu.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include "lettrine/log.hpp"
#include "vellum/compute/gpu/self_check.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

// A failed build stores its error, and every later call returns that same error again instead of
// rebuilding.
VlmResult<const GpuInner*> DeviceCell::get() {
    std::call_once(once_, [this] {
        auto driver = factory_();
        if (!driver) {
            error_ = VlmError::value_error(
                "GPU adapter not available: requested=Vulkan, enabled=none, WebGPU library not loaded: " +
                driver.error());
            return;
        }
        auto inner = GpuInner::create(std::move(*driver));
        if (!inner) {
            error_ = std::move(inner).error();
            return;
        }
        // The check runs before inner_ is assigned, so a context that fails it is destroyed when
        // the lambda ends and is never handed out.
        if (check_) {
            if (auto failed = check_(**inner)) {
                error_ = VlmError::value_error("GPU device initialization failed: arithmetic self-check failed: " +
                                               *failed);
                return;
            }
        }
        inner_ = std::move(*inner);
    });
    // inner_ is set only on the path that leaves error_ empty, so the returned pointer is non-null
    // here.
    if (error_) return std::unexpected(*error_);
    return inner_.get();
}

DeviceCell& GPU() {
    // Never destroyed: device callbacks may run until the process ends.
    static DeviceCell* cell = new DeviceCell([] { return gpu::make_wgpu_driver(); }, gpu::run_self_check);
    return *cell;
}

namespace {

// The logical mode is the storage's own (absent, or the variant's name).
bool own_8bit_layout(DynamicTag tag, const ModeText& mode) {
    const char* own = nullptr;
    switch (tag) {
        case DynamicTag::ImageLuma8: own = "L"; break;
        case DynamicTag::ImageLumaA8: own = "LA"; break;
        case DynamicTag::ImageRgb8: own = "RGB"; break;
        case DynamicTag::ImageRgba8: own = "RGBA"; break;
        default: return false;
    }
    // An absent mode, or the variant's own name, passes: ImageRgb8 with mode "RGB" passes, but
    // ImageRgb8 with mode "L" is refused.
    return !mode || *mode == own;
}

bool admitted_kind(OpKind k) { return k == OpKind::Duplicate || k == OpKind::Invert; }

}  // namespace

VlmResult<std::optional<DynamicImage>> run_batch_on(const GpuInner& gpu, OpSpan ops, const DynamicImage& source,
                                                    const ModeText& mode, std::string& refusal) {
    // A context built in another process, for example a parent before fork, is refused rather than
    // used, so the batch goes to the CPU.
    if (static_cast<int>(getpid()) != gpu.owner_pid()) {
        refusal = "GPU device unavailable during GPU batch start: device belongs to another process";
        return std::nullopt;
    }
    // An unhealthy device is an error, not a refusal, so it does not fall back to the CPU.
    if (auto ok = gpu.ensure_healthy("GPU batch start"); !ok) return std::unexpected(std::move(ok).error());
    for (const PipelineOp& op : ops) {
        if (!admitted_kind(op.kind())) {
            refusal = refusal_message(Backend::Gpu, op.key());
            return std::nullopt;
        }
    }
    if (!own_8bit_layout(source.tag(), mode)) {
        refusal = "GPU layout guard: " + std::string(raster::dynamic::tag_name(source.tag())) +
                  (mode ? " in mode " + *mode : std::string());
        return std::nullopt;
    }
    const std::uint32_t w = source.width(), h = source.height();
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (pixels == 0) {
        refusal = "GPU empty image";
        return std::nullopt;
    }
    const gpu::DeviceLimits& lim = gpu.limits();
    // Every layout takes four bytes per pixel on the device: a 1000x1000 "L" image needs 4,000,000
    // bytes.
    const std::uint64_t image_bytes = pixels * 4;
    // The UINT32_MAX bound keeps the cast in acquire_buffers below exact.
    if (pixels > UINT32_MAX || image_bytes > lim.max_buffer_size || image_bytes > lim.max_storage_buffer_binding_size ||
        gpu::workgroups_for(w) > lim.max_compute_workgroups_per_dimension ||
        gpu::workgroups_for(h) > lim.max_compute_workgroups_per_dimension) {
        refusal = "GPU image exceeds the device limits";
        return std::nullopt;
    }
    // One parameter block per op; each dispatch binds its own slice at i * PARAM_BLOCK_BYTES.
    const std::uint64_t params_bytes = ops.size() * gpu::PARAM_BLOCK_BYTES;
    if (params_bytes > lim.max_buffer_size) {
        refusal = "GPU batch exceeds the device limits";
        return std::nullopt;
    }

    // Compile (or find) every pipeline before any buffer is touched: a refused
    // shader sends the batch to the CPU.
    std::vector<std::shared_ptr<const gpu::CachedPipeline>> pipelines;
    for (const PipelineOp& op : ops) {
        auto entry = registry::lookup(op.key());
        // A lookup failure is an error, while a missing entry or empty shader source is only a
        // refusal.
        if (!entry) return std::unexpected(std::move(entry).error());
        if (*entry == nullptr || (*entry)->shader_source.empty()) {
            refusal = refusal_message(Backend::Gpu, op.key());
            return std::nullopt;
        }
        auto p = gpu.resolve_pipeline(op.key(), (*entry)->shader_file, (*entry)->shader_source);
        if (!p) {
            refusal = p.error().text() ? *p.error().text() : refusal_message(Backend::Gpu, op.key());
            return std::nullopt;
        }
        pipelines.push_back(std::move(*p));
    }

    const std::uint32_t code = gpu::execution_mode_code(source.tag(), mode);
    if (lettrine::log::enabled(lettrine::log::Level::Debug, "compute::gpu")) {
        std::string keys;
        for (const PipelineOp& op : ops) keys += (keys.empty() ? "\"" : ", \"") + std::string(op.key()) + "\"";
        lettrine::log::write(lettrine::log::Level::Debug, "compute::gpu",
                             "[GPU] " + std::to_string(ops.size()) + " op(s) " + std::to_string(w) + "x" +
                                 std::to_string(h) + " mode=" + std::to_string(code) + ": [" + keys + "]");
    }
    gpu::Driver& d = gpu.driver();
    gpu::BufferPool set = gpu.acquire_buffers(static_cast<std::uint32_t>(pixels));
    if (auto ok = gpu.upload_standard_image(set, source); !ok) return std::unexpected(std::move(ok).error());
    // The pooled parameter buffer is replaced only when it is too small, and it is reused
    // otherwise.
    if (set.batch_params_size < params_bytes) {
        set.batch_params = gpu::Object(&d, gpu::ObjectKind::Buffer,
                                       d.create_buffer("gpu_batch_params", params_bytes,
                                                       gpu::usage::UNIFORM | gpu::usage::COPY_DST));
        set.batch_params_size = params_bytes;
    }
    std::vector<gpu::ParamBlock> blocks;
    // Every op receives the same block, holding the width, height and mode code; no op-specific
    // words are written.
    for (std::size_t i = 0; i < ops.size(); ++i) blocks.push_back(gpu::make_param_block({w, h, code, 0}, {}, w, h));
    d.write_buffer(set.batch_params.get(), 0, blocks.data(), blocks.size() * sizeof(gpu::ParamBlock));

    gpu::Object encoder(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
    // Tracks which buffer holds the current input. With two ops, op 0 reads a and writes b, and op
    // 1 reads b and writes a. in_a is then true, so the copy below reads a.
    bool in_a = true;
    {
        gpu::Object pass(&d, gpu::ObjectKind::ComputePass, d.begin_compute_pass(encoder.get()));
        for (std::size_t i = 0; i < ops.size(); ++i) {
            void* input = in_a ? set.buf_a.get() : set.buf_b.get();
            void* output = in_a ? set.buf_b.get() : set.buf_a.get();
            auto grid = gpu.encode_dispatch(pass.get(), *pipelines[i], input, output,
                                            {set.batch_params.get(), i * gpu::PARAM_BLOCK_BYTES,
                                             gpu::PARAM_BLOCK_BYTES},
                                            w, h);
            if (!grid) return std::unexpected(std::move(grid).error());
            in_a = !in_a;
        }
        // The pass must end before the copy is recorded on the same encoder.
        d.end_compute_pass(pass.get());
    }
    gpu::StagingBuffer staging = gpu.acquire_staging(image_bytes);
    d.copy_buffer(encoder.get(), in_a ? set.buf_a.get() : set.buf_b.get(), 0, staging.buffer.get(), 0, image_bytes);
    d.submit(encoder.get());
    // Waits for the submitted work before the staging buffer is read.
    if (auto ok = gpu.poll_device("GPU batch submission"); !ok) return std::unexpected(std::move(ok).error());
    auto read = gpu.readback_to_image(w, h, staging);
    if (!read) return std::unexpected(std::move(read).error());

    if (telemetry_enabled()) {
        ResourceTelemetry r;
        r.upload_bytes = image_bytes;
        r.readback_bytes = image_bytes;
        r.parameter_bytes = params_bytes;
        r.retained_cache_bytes = gpu::pool_bytes(set);
        // One upload and one readback of the whole frame; any layout other than RGBA8 counts as
        // one mode conversion.
        r.full_frame_copy_count = 2;
        r.mode_conversion_count = source.tag() == DynamicTag::ImageRgba8 ? 0 : 1;
        store_pipeline_resource_telemetry(r);
        store_pipeline_dispatch_count(ops.size());
    }
    gpu.recycle_staging(std::move(staging));
    gpu.recycle_buffers(std::move(set));
    // Gives the result back in the source's own storage variant.
    return image::preserve_mode(source.tag(), std::move(*read));
}

VlmResult<const GpuInner*> GpuPool::ensure_init() { return GPU().get(); }

VlmResult<bool> GpuPool::supports(const PipelineOp& op) const {
    auto g = ensure_init();
    // A build error is reported as "not supported", not as an error.
    if (!g) return false;
    if ((*g)->failure_detail()) return false;
    if (!admitted_kind(op.kind())) return false;
    return registry::gpu_supports(op);
}

namespace {

VlmResult<DynamicImage> run(OpSpan ops, const DynamicImage& image, const ModeText& mode) {
    // An empty batch returns a copy without ever building the device.
    if (ops.empty()) return image.clone();
    auto g = GpuPool::ensure_init();
    if (!g) return std::unexpected(std::move(g).error());
    std::string refusal;
    auto out = run_batch_on(**g, ops, image, mode, refusal);
    if (!out) return std::unexpected(std::move(out).error());
    // A filled optional is the GPU result; an empty one means refusal, and execution continues to
    // the CPU path.
    if (*out) return std::move(**out);
    auto cpu = backend_impl(Backend::Cpu).execute_batch(ops, image, mode);
    // The CPU override and its reason are recorded only when the CPU run succeeds.
    if (cpu) restore_pipeline_backend_override(BackendOverride{Backend::Cpu, refusal});
    return cpu;
}

}  // namespace

VlmResult<DynamicImage> GpuPool::execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const {
    return run(ops, image, mode);
}

VlmResult<DynamicImage> GpuPool::execute_batch_strict(OpSpan ops, const DynamicImage& image,
                                                      const ModeText& mode) const {
    // Runs the same path as execute_batch.
    return run(ops, image, mode);
}

}  // namespace vellum::compute::pool_gpu
