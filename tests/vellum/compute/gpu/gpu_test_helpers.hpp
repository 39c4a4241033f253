// Helpers the GPU layer's tests share.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/compute/gpu/context.hpp"

#include "vellum/pipeline.hpp"

namespace gpu_test {

// A resize operation to w x h with `filter`.
inline vellum::pipeline::PipelineOp resize(std::uint32_t w, std::uint32_t h, std::uint8_t filter) {
    vellum::pipeline::PipelineOp::Resize r;
    r.width = w, r.height = h, r.filter = filter;
    return vellum::pipeline::PipelineOp(r);
}

// Runs `pipeline` once over `items` invocations with `input` in the pool's first
// buffer (sized for `buffer_words` words) and reads back the first `out_bytes` of
// its second buffer: what a test shader computes, or the error of the dispatch
// or readback.
inline vellum::compute::VlmResult<std::vector<std::uint8_t>> dispatch_once(
    const vellum::compute::gpu::GpuInner& g, const vellum::compute::gpu::CachedPipeline& pipeline, const void* input,
    std::size_t input_bytes, std::uint32_t buffer_words, std::uint32_t items, std::uint64_t out_bytes) {
    namespace gpu = vellum::compute::gpu;
    gpu::Driver& d = g.driver();
    gpu::BufferPool set = g.acquire_buffers(buffer_words);
    d.write_buffer(set.buf_a.get(), 0, input, input_bytes);
    set.batch_params = gpu::Object(&d, gpu::ObjectKind::Buffer,
                                   d.create_buffer("gpu_batch_params", gpu::PARAM_BLOCK_BYTES,
                                                   gpu::usage::UNIFORM | gpu::usage::COPY_DST));
    const gpu::ParamBlock block = gpu::make_param_block({items, 1, 0, 0}, {}, items, 1);
    d.write_buffer(set.batch_params.get(), 0, &block, sizeof block);
    gpu::Object enc(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
    {
        gpu::Object pass(&d, gpu::ObjectKind::ComputePass, d.begin_compute_pass(enc.get()));
        auto dispatched = g.encode_dispatch(pass.get(), pipeline, set.buf_a.get(), set.buf_b.get(),
                                            {set.batch_params.get(), 0, gpu::PARAM_BLOCK_BYTES}, items, 1, true);
        d.end_compute_pass(pass.get());
        if (!dispatched) return std::unexpected(std::move(dispatched).error());
    }
    gpu::StagingBuffer st = g.acquire_staging(out_bytes);
    d.copy_buffer(enc.get(), set.buf_b.get(), 0, st.buffer.get(), 0, out_bytes);
    d.submit(enc.get());
    return g.readback_bytes(st, out_bytes);
}

}  // namespace gpu_test
