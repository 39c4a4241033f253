// Running an admitted batch: one upload, the ops in chunks (each its own command
// buffer, submitted and polled before the next is recorded) and one readback.
#include <string>
#include <vector>

#include "lettrine/log.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/blur_passes.hpp"
#include "vellum/compute/pool_gpu/geometry_records.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"

namespace vellum::compute::pool_gpu {

namespace {

// A compiled op: the pipeline of its one pass and its output size.
struct ResolvedOp {
    std::shared_ptr<const gpu::CachedPipeline> pipeline;
    std::uint32_t out_w = 0, out_h = 0;
    std::vector<std::uint32_t> table;  // the table words a table-reading shader binds
    std::optional<BlurPasses> blur;    // the separable passes a blur runs instead of its one shader
};

VlmResult<std::shared_ptr<const gpu::CachedPipeline>> resolve(const gpu::GpuInner& gpu, const PipelineOp& op) {
    auto entry = registry::lookup(op.key());
    if (!entry) return std::unexpected(std::move(entry).error());
    if (*entry == nullptr || (*entry)->shader_source.empty())
        return std::unexpected(VlmError::value_error("GPU operation '" + std::string(op.key()) +
                                                     "' has no registered shader source"));
    if ((*entry)->shader_file.empty())
        return std::unexpected(VlmError::value_error("GPU operation '" + std::string(op.key()) +
                                                     "' has no registered shader name"));
    return gpu.resolve_pipeline(op.key(), (*entry)->shader_file, (*entry)->shader_source);
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> plan_chunks(std::span<const OpEstimate> estimates) {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    std::size_t begin = 0;
    std::uint64_t bytes = 0, invocations = 0;
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        const OpEstimate& e = estimates[i];
        const bool full = i - begin == CHUNK_MAX_OPS || bytes + e.bytes > CHUNK_MAX_BYTES ||
                          invocations + e.invocations > CHUNK_MAX_INVOCATIONS;
        if (i > begin && full) {
            chunks.emplace_back(begin, i);
            begin = i, bytes = 0, invocations = 0;
        }
        // Both sums stay far below 2^64: each term is capped by the op's own
        // checked size before it is added.
        bytes += std::min(e.bytes, CHUNK_MAX_BYTES + 1);
        invocations += std::min(e.invocations, CHUNK_MAX_INVOCATIONS + 1);
    }
    if (begin < estimates.size()) chunks.emplace_back(begin, estimates.size());
    return chunks;
}

VlmResult<BatchOutput> execute_admitted(const gpu::GpuInner& gpu, OpSpan ops, const DynamicImage& source,
                                        const ModeText& mode, std::uint32_t capacity) {
    const std::uint32_t w0 = source.width(), h0 = source.height();
    // Every pipeline is compiled before any buffer is touched.
    std::vector<ResolvedOp> resolved;
    std::vector<OpEstimate> estimates;
    std::uint32_t w = w0, h = h0;
    for (const PipelineOp& op : ops) {
        auto p = op.kind() == pipeline::OpKind::Transform ? resolve_transform_geometry(gpu) : resolve(gpu, op);
        if (!p) return std::unexpected(std::move(p).error());
        const auto out = op_output_size(op, w, h);
        if (!out || ((out->first != w || out->second != h) && !gpu_single_pass_geometry(op)))
            // The one-pass shaders present keep the size; resizing shaders bring
            // their own passes.
            return std::unexpected(VlmError::internal_error("GPU operation '" + std::string(op.key()) +
                                                            "' has no single-pass execution"));
        std::vector<std::uint32_t> table;
        if (op.kind() == pipeline::OpKind::Eval) {
            auto words = gpu_eval_table_words(op, gpu::execution_mode_code(source.tag(), mode));
            if (!words)
                return std::unexpected(VlmError::internal_error("GPU operation 'Eval' has no table for its mode"));
            table = std::move(*words);
        } else if (op.kind() == pipeline::OpKind::RemapPalette) {
            table = gpu_remap_table_words(op);
        } else if (op.kind() == pipeline::OpKind::Transform) {
            auto records = gpu_transform_geometry_words(op, source.tag(), w, h, mode);
            if (!records) return std::unexpected(std::move(records).error());
            table = std::move(*records);
        }
        auto blur = prepare_blur_passes(gpu, op, w, h);
        if (!blur) return std::unexpected(std::move(blur).error());
        const std::uint64_t table_bytes = table.size() * sizeof(std::uint32_t);
        const std::uint64_t runs = *blur ? (*blur)->plan.size() : 1;
        resolved.push_back({std::move(*p), out->first, out->second, std::move(table), std::move(*blur)});
        estimates.push_back({gpu::PARAM_BLOCK_BYTES + table_bytes, runs * out->first * out->second});
        w = out->first, h = out->second;
    }
    const auto chunks = plan_chunks(estimates);

    const std::uint32_t code = gpu::execution_mode_code(source.tag(), mode);
    if (lettrine::log::enabled(lettrine::log::Level::Debug, "compute::gpu")) {
        std::string keys;
        for (const PipelineOp& op : ops) keys += (keys.empty() ? "\"" : ", \"") + std::string(op.key()) + "\"";
        lettrine::log::write(lettrine::log::Level::Debug, "compute::gpu",
                             "[GPU] " + std::to_string(ops.size()) + " op(s) " + std::to_string(w0) + "x" +
                                 std::to_string(h0) + " mode=" + std::to_string(code) + ": [" + keys + "]");
    }

    const bool debug = lettrine::log::enabled(lettrine::log::Level::Debug, "compute::gpu");
    auto log = [&](const std::string& line) {
        if (debug) lettrine::log::write(lettrine::log::Level::Debug, "compute::gpu", line);
    };
    gpu::Driver& d = gpu.driver();
    gpu::BufferPool set = gpu.acquire_buffers(capacity);
    // The 16-bit paths come with their shaders; these batches are 8-bit.
    log("[GPU] step=upload start native_luma16=false native_luma16_convert=false native_luma16_paste=false");
    if (auto ok = gpu.upload_standard_image(set, source); !ok) return std::unexpected(std::move(ok).error());
    log("[GPU] step=upload done native_luma16=false");
    log("[GPU] step=execute_batch_impl start");

    std::size_t largest_chunk = 0;
    for (const auto& [b, e] : chunks) largest_chunk = std::max(largest_chunk, e - b);
    const std::uint64_t params_bytes = std::uint64_t{largest_chunk} * gpu::PARAM_BLOCK_BYTES;
    if (set.batch_params_size < params_bytes) {
        set.batch_params = gpu::Object(&d, gpu::ObjectKind::Buffer,
                                       d.create_buffer("gpu_batch_params", params_bytes,
                                                       gpu::usage::UNIFORM | gpu::usage::COPY_DST));
        set.batch_params_size = params_bytes;
    }

    BatchOutput out;
    bool in_a = true;
    const std::uint64_t result_bytes = std::uint64_t{w} * h * 4;
    gpu::StagingBuffer staging;
    log("[GPU] batch_impl: " + std::to_string(ops.size()) + " ops, start dims " + std::to_string(w0) + "x" +
        std::to_string(h0));
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const auto [begin, end] = chunks[c];
        // A failure stored since the last poll stops the batch before more work
        // is recorded (the health check empties the pools).
        if (auto ok = gpu.ensure_healthy("GPU batch submission"); !ok) return std::unexpected(std::move(ok).error());
        std::uint32_t cw = w0, ch = h0;
        if (begin > 0) cw = resolved[begin - 1].out_w, ch = resolved[begin - 1].out_h;
        auto prepared = prepare_chunk(ops.subspan(begin, end - begin), cw, ch, code, set.capacity);
        if (!prepared) return std::unexpected(std::move(prepared).error());
        const std::vector<gpu::ParamBlock>& blocks = *prepared;
        d.write_buffer(set.batch_params.get(), 0, blocks.data(), blocks.size() * sizeof(gpu::ParamBlock));
        out.parameter_bytes += blocks.size() * sizeof(gpu::ParamBlock);

        // The chunk's table buffers live until its submission has been polled.
        std::vector<gpu::Object> tables;
        gpu::Object encoder(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
        {
            gpu::Object pass(&d, gpu::ObjectKind::ComputePass, d.begin_compute_pass(encoder.get()));
            for (std::size_t i = begin; i < end; ++i) {
                void* input = in_a ? set.buf_a.get() : set.buf_b.get();
                void* output = in_a ? set.buf_b.get() : set.buf_a.get();
                const gpu::BindingResource params = {set.batch_params.get(), (i - begin) * gpu::PARAM_BLOCK_BYTES,
                                                     gpu::PARAM_BLOCK_BYTES};
                if (resolved[i].blur) {
                    auto n = encode_blur_passes(gpu, pass.get(), *resolved[i].blur, params, set.buf_a.get(),
                                                set.buf_b.get(), in_a);
                    if (!n) return std::unexpected(std::move(n).error());
                    out.dispatch_count += *n;
                    continue;
                }
                VlmResult<std::pair<std::uint32_t, std::uint32_t>> grid;
                const std::vector<std::uint32_t>& words = resolved[i].table;
                if (words.empty()) {
                    grid = gpu.encode_dispatch(pass.get(), *resolved[i].pipeline, input, output, params,
                                               resolved[i].out_w, resolved[i].out_h);
                } else {
                    const std::uint64_t bytes = words.size() * sizeof(std::uint32_t);
                    tables.emplace_back(&d, gpu::ObjectKind::Buffer,
                                        d.create_buffer("gpu_point_table", bytes,
                                                        gpu::usage::STORAGE | gpu::usage::COPY_DST));
                    d.write_buffer(tables.back().get(), 0, words.data(), bytes);
                    out.parameter_bytes += bytes;
                    grid = gpu.encode_table_dispatch(pass.get(), *resolved[i].pipeline, input, output, params,
                                                     {tables.back().get(), 0, bytes}, resolved[i].out_w,
                                                     resolved[i].out_h);
                }
                if (!grid) return std::unexpected(std::move(grid).error());
                in_a = !in_a;
                ++out.dispatch_count;
            }
            d.end_compute_pass(pass.get());
        }
        const bool last = c + 1 == chunks.size();
        if (last) {
            staging = gpu.acquire_staging(result_bytes);
            d.copy_buffer(encoder.get(), in_a ? set.buf_a.get() : set.buf_b.get(), 0, staging.buffer.get(), 0,
                          result_bytes);
        }
        d.submit(encoder.get());
        if (auto ok = gpu.poll_device("GPU batch submission"); !ok) return std::unexpected(std::move(ok).error());
        if (debug) {
            std::uint64_t bytes = 0, work = 0;
            for (std::size_t i = begin; i < end; ++i) bytes += estimates[i].bytes, work += estimates[i].invocations;
            log("[GPU] submitted chunk=" + std::to_string(c + 1) + " ops=" + std::to_string(begin) + ".." +
                std::to_string(end) + " resources=" + std::to_string(bytes) + " bytes work=" + std::to_string(work));
        }
    }
    if (chunks.empty()) {
        // No op: the copy alone.
        staging = gpu.acquire_staging(result_bytes);
        gpu::Object encoder(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
        d.copy_buffer(encoder.get(), set.buf_a.get(), 0, staging.buffer.get(), 0, result_bytes);
        d.submit(encoder.get());
        if (auto ok = gpu.poll_device("GPU batch submission"); !ok) return std::unexpected(std::move(ok).error());
    }
    if (!staging.buffer.get())
        return std::unexpected(VlmError::value_error("GPU batch produced no readback staging buffer"));
    log("[GPU] step=execute_batch_impl done final=(" + std::to_string(w) + "," + std::to_string(h) +
        ") is_a=" + (in_a ? "true" : "false"));
    log("[GPU] step=readback start");
    auto read = gpu.readback_to_image(w, h, staging);
    if (!read) return std::unexpected(std::move(read).error());
    log("[GPU] step=readback done");
    out.image = std::move(*read);
    out.chunk_count = chunks.size();
    if (telemetry_enabled()) {
        ResourceTelemetry r;
        r.upload_bytes = std::uint64_t{w0} * h0 * 4;
        r.readback_bytes = result_bytes;
        r.parameter_bytes = out.parameter_bytes;
        r.retained_cache_bytes = gpu::pool_bytes(set);
        r.full_frame_copy_count = 2;
        r.mode_conversion_count = source.tag() == raster::dynamic::DynamicTag::ImageRgba8 ? 0 : 1;
        store_pipeline_resource_telemetry(r);
        store_pipeline_dispatch_count(out.dispatch_count);
    }
    gpu.recycle_staging(std::move(staging));
    gpu.recycle_buffers(std::move(set));
    return out;
}

}  // namespace vellum::compute::pool_gpu
