// Running an admitted batch: one upload, the ops in chunks (each its own command
// buffer, submitted and polled before the next is recorded) and one readback.
// Every op is resolved to its passes first; a pass names what each of its
// bindings is bound to, so the chunk loop encodes one pass and a chain of passes
// the same way.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "lettrine/log.hpp"
#include "vellum/compute/pool_gpu/admission.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/geometry_records.hpp"
#include "vellum/compute/pool_gpu/luma16_nearest.hpp"
#include "vellum/compute/pool_gpu/resample_passes.hpp"
#include "vellum/compute/pool_gpu/tiled_f_resize.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "vellum/compute/telemetry.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

namespace {

// The minimum storage-buffer offset alignment under the default limits.
constexpr std::uint64_t STORAGE_ALIGNMENT = 256;
// Scratch bytes charged to a Histogram-variant op in its chunk estimate, on top of its parameter
// block and table.
constexpr std::uint64_t HISTOGRAM_BYTES = 4096;

// A planned op: its passes, the size it reads and writes, its table words.
struct PlannedOp {
    // Empty for a resampling op, whose passes sit in `resample` instead; for every other op the
    // chunk loop encodes these passes.
    ResolvedPipeline resolved;
    // w x h is the size the op reads and out_w x out_h the size it writes; the next op's w x h
    // equals this op's output size.
    std::uint32_t w = 0, h = 0, out_w = 0, out_h = 0;
    std::vector<std::uint32_t> table;
    std::optional<std::vector<GpuPass>> resample;  // the passes of a resampling op
};

std::uint64_t aligned(std::uint64_t bytes, std::uint64_t to) {
    // Rounds a byte count up to a multiple of `to`, with 4 bytes as the floor so an empty slice
    // still takes one slot: 1000 bytes at 256 gives 1024, and 0 gives 256.
    return (std::max<std::uint64_t>(bytes, 4) + to - 1) / to * to;
}

// The words of an op's own table, or none: the op's table, or what its shader
// reads at binding 3 beside the image (admission.hpp); `w` x `h` is the image
// the op reads (a Transform's records map every output pixel into it).
VlmResult<std::vector<std::uint32_t>> table_words(const PipelineOp& op, std::uint32_t mode_code,
                                                  raster::dynamic::DynamicTag storage, std::uint32_t w, std::uint32_t h,
                                                  const ModeText& mode) {
    // Eval, RemapPalette, Autocontrast and Transform build their own words; every other kind falls
    // back to shader_table_words with the mode text.
    switch (op.kind()) {
        case OpKind::Eval: {
            auto words = gpu_eval_table_words(op, mode_code);
            // When gpu_eval_table_words returns no words, this is reported as a LUT that does not
            // fit the source mode code.
            if (!words)
                return std::unexpected(VlmError::value_error("GPU LUT length does not match source mode for '" +
                                                             std::string(op.key()) + "'"));
            return std::move(*words);
        }
        case OpKind::RemapPalette: return gpu_remap_table_words(op);
        case OpKind::Autocontrast: return autocontrast_exact_words();
        case OpKind::Transform: return gpu_transform_geometry_words(op, storage, w, h, mode);
        default: return shader_table_words(op, mode);
    }
}

// Grows one of the set's arena buffers to hold `bytes`.
void ensure_arena(gpu::Driver& d, gpu::Object& buffer, std::uint64_t& size, std::string_view label,
                  std::uint64_t bytes) {
    // An arena that is already large enough is reused unchanged; otherwise a new buffer of exactly
    // `bytes` replaces it and `size` records the new length, so this only ever grows an arena.
    if (size >= bytes) return;
    buffer = gpu::Object(&d, gpu::ObjectKind::Buffer,
                         d.create_buffer(label, bytes, gpu::usage::STORAGE | gpu::usage::COPY_DST));
    size = bytes;
}

// The inputs of one chunk: a range per op in the second and third arenas (batch
// words first, then the chunk's own).
struct ChunkInputs {
    std::vector<std::uint32_t> image2_words, image3_words, table_words;
    // Per-op ranges indexed by position in the chunk; an unset entry means the op binds no such
    // input or table.
    std::vector<std::optional<gpu::BindingResource>> second, third, table;
};

VlmResult<ChunkInputs> place_chunk_inputs(std::span<const AuxiliaryImages> aux, std::span<const PlannedOp> planned,
                                          const GpuAuxiliaryCache& cache, std::uint32_t capacity) {
    ChunkInputs c;
    c.second.resize(aux.size());
    c.third.resize(aux.size());
    c.table.resize(aux.size());
    // Identical table words within this chunk share one slice, keyed by the words themselves.
    std::map<std::vector<std::uint32_t>, std::pair<std::uint64_t, std::uint64_t>> local_tables;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const std::vector<std::uint32_t>& words = planned[i].table;
        if (words.empty()) continue;
        std::pair<std::uint64_t, std::uint64_t> range;
        // Lookup order is a slice already in the batch part of the arena, then one placed earlier
        // in this chunk, else a new slice appended to the chunk words.
        if (auto it = cache.table_ranges.find(words); it != cache.table_ranges.end()) {
            range = it->second;
        } else if (auto at = local_tables.find(words); at != local_tables.end()) {
            range = at->second;
        } else {
            range = append_arena_slice(c.table_words, words, STORAGE_ALIGNMENT);
            // Chunk words are written after the batch words (upload_arena), so the slice offset is
            // shifted by the batch length in bytes: 64 batch words move it by 256.
            range.first += 4 * cache.table_words.size();
            local_tables.emplace(words, range);
        }
        // The buffer is left null here; the chunk loop supplies the arena buffer and uses only the
        // offset and size.
        c.table[i] = gpu::BindingResource{nullptr, range.first, range.second};
    }
    std::unordered_map<const DynamicImage*, std::pair<std::uint64_t, std::uint64_t>> local2, local3;
    auto place = [&](const SharedPixels& p, const auto& shared, auto& local, std::vector<std::uint32_t>& words,
                     std::uint64_t batch_bytes) -> VlmResult<std::optional<std::pair<std::uint64_t, std::uint64_t>>> {
        // An op with no such image leaves its slot unset, and the chunk loop binds a placeholder
        // for it.
        if (!p) return std::nullopt;
        // Images are matched by address: pixels already in the batch part, or placed by an earlier
        // op of this chunk, reuse that range instead of being packed again.
        if (auto it = shared.find(p.get()); it != shared.end()) return it->second;
        if (auto it = local.find(p.get()); it != local.end()) return it->second;
        auto packed = pack_rgba(*p, capacity);
        if (!packed) return std::unexpected(std::move(packed).error());
        auto range = append_arena_slice(words, *packed, STORAGE_ALIGNMENT);
        // This is the same shift as for the tables: chunk images follow the batch words of their
        // arena.
        range.first += batch_bytes;
        local.emplace(p.get(), range);
        return range;
    };
    for (std::size_t i = 0; i < aux.size(); ++i) {
        auto s = place(aux[i].second, cache.image2_ranges, local2, c.image2_words, 4 * cache.image2_words.size());
        if (!s) return std::unexpected(std::move(s).error());
        if (*s) c.second[i] = gpu::BindingResource{nullptr, (*s)->first, (*s)->second};
        auto t = place(aux[i].third, cache.image3_ranges, local3, c.image3_words, 4 * cache.image3_words.size());
        if (!t) return std::unexpected(std::move(t).error());
        if (*t) c.third[i] = gpu::BindingResource{nullptr, (*t)->first, (*t)->second};
    }
    return c;
}

// Writes the batch words and the chunk words of one arena into its buffer; returns
// the buffer to bind, or nothing when the arena is empty.
void* upload_arena(gpu::Driver& d, gpu::Object& buffer, std::uint64_t& size, std::string_view label,
                   const std::vector<std::uint32_t>& batch, const std::vector<std::uint32_t>& chunk) {
    const std::uint64_t words = batch.size() + chunk.size();
    // When both parts are empty, no buffer is grown or written; no range points into this arena,
    // so any input for it binds a placeholder.
    if (words == 0) return nullptr;
    // The arena is grown to the aligned total; batch words go at offset 0 and chunk words right
    // after them, the layout that place_chunk_inputs computed its offsets for.
    ensure_arena(d, buffer, size, label, aligned(4 * words, STORAGE_ALIGNMENT));
    if (!batch.empty()) d.write_buffer(buffer.get(), 0, batch.data(), 4 * batch.size());
    if (!chunk.empty()) d.write_buffer(buffer.get(), 4 * batch.size(), chunk.data(), 4 * chunk.size());
    return buffer.get();
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> plan_chunks(std::span<const OpEstimate> estimates) {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    std::size_t begin = 0;
    std::uint64_t bytes = 0, invocations = 0;
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        const OpEstimate& e = estimates[i];
        // This is a greedy split into half-open op ranges: op i starts a new chunk when the
        // current one already holds CHUNK_MAX_OPS ops, or when adding i would pass the byte or
        // invocation cap. The `i > begin` check keeps at least one op per chunk, so an op over a
        // cap still runs alone. With a byte cap of 100 and estimates 60, 60 and 30, the chunks are
        // [0,1) and [1,3).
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
    // The open chunk is closed at the end; an empty estimate list gives no chunks.
    if (begin < estimates.size()) chunks.emplace_back(begin, estimates.size());
    return chunks;
}

VlmResult<BatchOutput> execute_admitted(const gpu::GpuInner& gpu, OpSpan ops, const DynamicImage& source,
                                        const ModeText& mode, const Admission& admission) {
    // This hands the whole batch to execute_tiled_f_resize, and nothing below runs.
    if (admission.typed_resize == TYPED_F_TILED) return execute_tiled_f_resize(gpu, ops, source, admission);
    const std::uint32_t w0 = source.width(), h0 = source.height();
    const std::uint32_t code = gpu::execution_mode_code(source.tag(), mode);
    std::vector<AuxiliaryImages> no_inputs;
    std::span<const AuxiliaryImages> aux = admission.auxiliary;
    // With no auxiliary images at all, one empty entry per op keeps aux indexable by op index.
    if (aux.empty()) {
        no_inputs.resize(ops.size());
        aux = no_inputs;
    }
    // Auxiliary entries must pair one to one with ops.
    if (aux.size() != ops.size())
        return std::unexpected(VlmError::internal_error("GPU operation and auxiliary-image counts differ"));

    // Every pipeline is compiled and every table built before any buffer is touched.
    // Only the inputs some pass binds are uploaded: a shader that reads its second
    // image with its table words (binding 3) takes it from the table arena.
    std::vector<AuxiliaryImages> bound(ops.size());
    std::vector<PlannedOp> planned;
    std::vector<OpEstimate> estimates;
    // w x h follows the image size op by op, so each op is planned against the size its
    // predecessor writes.
    std::uint32_t w = w0, h = h0;
    std::uint64_t dispatches = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const PipelineOp& op = ops[i];
        const auto out = op_output_size(op, w, h);
        if (!out)
            return std::unexpected(
                VlmError::value_error("GPU operation '" + std::string(op.key()) + "' has no safe source dimensions"));
        // An empty outer result means the op is not resampled by passes here; a present result
        // that holds an error ends the batch.
        if (auto plan = plan_resample_passes(gpu, op, w, h, source.tag(), mode, admission.capacity,
                                             admission.typed_resize, admission.typed_constant)) {
            if (!*plan) return std::unexpected(std::move(*plan).error());
            std::uint64_t bytes = 0;
            // Each resampling pass costs a parameter block plus its own table bytes, unaligned.
            for (const GpuPass& pp : **plan) bytes += gpu::PARAM_BLOCK_BYTES + 4 * pp.table.size();
            estimates.push_back({bytes, std::uint64_t{out->first} * out->second});
            dispatches += (*plan)->size();
            planned.push_back({{}, w, h, out->first, out->second, {}, std::move(**plan)});
            w = out->first, h = out->second;
            continue;
        }
        auto resolved = resolve_op(gpu, ops, i, w, h, out->first, out->second);
        if (!resolved) return std::unexpected(std::move(resolved).error());
        // True when any of the op's passes binds `slot`.
        auto binds = [&](Slot slot) {
            for (const DispatchPass& dp : resolved->passes)
                if (std::find(dp.slots.begin(), dp.slots.end(), slot) != dp.slots.end()) return true;
            return false;
        };
        VlmResult<std::vector<std::uint32_t>> table = std::vector<std::uint32_t>{};
        // Table words are built only when some pass binds the table slot; otherwise they stay
        // empty and no arena slice is made.
        if (binds(Slot::Table)) table = table_words(op, code, source.tag(), w, h, mode);
        if (!table) return std::unexpected(std::move(table).error());
        // Only the second and third images that a pass binds are kept in `bound`, so an unused one
        // is never packed or uploaded.
        if (binds(Slot::Second)) bound[i].second = aux[i].second;
        if (binds(Slot::Third)) bound[i].third = aux[i].third;
        std::uint64_t bytes = gpu::PARAM_BLOCK_BYTES;
        if (!table->empty()) bytes += aligned(4 * table->size(), STORAGE_ALIGNMENT);
        if (resolved->variant == Variant::Histogram) bytes += HISTOGRAM_BYTES;
        for (const SharedPixels* p : {&bound[i].second, &bound[i].third})
            if (*p) bytes += aligned(4 * std::uint64_t{(*p)->width()} * (*p)->height(), STORAGE_ALIGNMENT);
        // A blur's passes each sweep the whole image.
        const std::uint64_t sweeps = resolved->variant == Variant::Blur ? resolved->passes.size() : 1;
        // For example, a blur resolved to 6 passes with a 640x480 output is estimated at 6 x
        // 307200 = 1843200 invocations.
        estimates.push_back({bytes, sweeps * out->first * out->second});
        dispatches += resolved->passes.size();
        planned.push_back({std::move(*resolved), w, h, out->first, out->second, std::move(*table), std::nullopt});
        w = out->first, h = out->second;
    }
    const auto chunks = plan_chunks(estimates);

    // The debug level is read once for the batch; with it off, log discards its line.
    const bool debug = lettrine::log::enabled(lettrine::log::Level::Debug, "compute::gpu");
    auto log = [&](const std::string& line) {
        if (debug) lettrine::log::write(lettrine::log::Level::Debug, "compute::gpu", line);
    };
    if (debug) {
        std::string keys;
        for (const PipelineOp& op : ops) keys += (keys.empty() ? "\"" : ", \"") + std::string(op.key()) + "\"";
        log("[GPU] " + std::to_string(ops.size()) + " op(s) " + std::to_string(w0) + "x" + std::to_string(h0) +
            " mode=" + std::to_string(code) + ": [" + keys + "]");
    }

    gpu::Driver& d = gpu.driver();
    gpu::BufferPool set = gpu.acquire_buffers(admission.capacity);
    std::vector<std::vector<std::uint32_t>> all_tables;
    for (const PlannedOp& p : planned) all_tables.push_back(p.table);
    // build_auxiliary_cache gathers the batch-level words and ranges; upload_arena writes these at
    // the start of each arena for every chunk, and place_chunk_inputs reuses their ranges.
    auto cache = build_auxiliary_cache(bound, all_tables, set.capacity);
    if (!cache) return std::unexpected(std::move(cache).error());
    const bool luma16_paste = luma16_paste_batch(ops, source);
    log(std::string("[GPU] step=upload start native_luma16=false native_luma16_convert=false native_luma16_paste=") +
        (luma16_paste ? "true" : "false"));
    if (auto ok = upload_batch_source(gpu, set, source); !ok) return std::unexpected(std::move(ok).error());
    log("[GPU] step=upload done native_luma16=false");
    log("[GPU] step=execute_batch_impl start");

    std::size_t largest_chunk = 0;
    for (const auto& [b, e] : chunks) largest_chunk = std::max(largest_chunk, e - b);
    // Every chunk writes its blocks from offset 0, so the uniform buffer is sized for the largest
    // chunk: a 5-op chunk needs 5 parameter blocks.
    const std::uint64_t params_bytes = std::uint64_t{largest_chunk} * gpu::PARAM_BLOCK_BYTES;
    if (set.batch_params_size < params_bytes) {
        set.batch_params =
            gpu::Object(&d, gpu::ObjectKind::Buffer,
                        d.create_buffer("gpu_batch_params", params_bytes, gpu::usage::UNIFORM | gpu::usage::COPY_DST));
        set.batch_params_size = params_bytes;
    }

    BatchOutput out;
    // dispatch_count is the planned total: every resampling pass plus every resolved pass.
    out.dispatch_count = dispatches;
    // Inputs shared by several ops are uploaded with every chunk but counted once.
    out.auxiliary_bytes = 4 * (cache->image2_words.size() + cache->image3_words.size() + cache->table_words.size());
    // Tracks which ping-pong buffer holds the current image: true means buf_a, so Input binds
    // buf_a and Output binds buf_b.
    bool in_a = true;
    // The readback size comes from the final w x h after every op, at 4 bytes per texel.
    const std::uint64_t result_bytes = std::uint64_t{w} * h * 4;
    gpu::StagingBuffer staging;
    log("[GPU] batch_impl: " + std::to_string(ops.size()) + " ops, start dims " + std::to_string(w0) + "x" +
        std::to_string(h0));
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const auto [begin, end] = chunks[c];
        // A failure stored since the last poll stops the batch before more work
        // is recorded (the health check empties the pools).
        if (auto ok = gpu.ensure_healthy("GPU batch submission"); !ok) return std::unexpected(std::move(ok).error());
        const std::span<const AuxiliaryImages> chunk_aux = aux.subspan(begin, end - begin);
        // prepare_chunk sees only this chunk's ops and the size that the chunk's first op reads.
        auto prepared = prepare_chunk(ops.subspan(begin, end - begin), planned[begin].w, planned[begin].h, code,
                                      set.capacity, chunk_aux, admission.contrast_midpoint);
        if (!prepared) return std::unexpected(std::move(prepared).error());
        auto inputs = place_chunk_inputs(std::span<const AuxiliaryImages>(bound).subspan(begin, end - begin),
                                         std::span(planned).subspan(begin, end - begin), *cache, set.capacity);
        if (!inputs) return std::unexpected(std::move(inputs).error());
        const std::vector<gpu::ParamBlock>& blocks = *prepared;
        // Op i of the chunk reads block i - begin, at that many PARAM_BLOCK_BYTES into the buffer.
        d.write_buffer(set.batch_params.get(), 0, blocks.data(), blocks.size() * sizeof(gpu::ParamBlock));
        out.parameter_bytes += blocks.size() * sizeof(gpu::ParamBlock);
        void* img2 = upload_arena(d, set.batch_img2, set.batch_img2_size, "gpu_batch_img2", cache->image2_words,
                                  inputs->image2_words);
        void* img3 = upload_arena(d, set.batch_img3, set.batch_img3_size, "gpu_batch_img3", cache->image3_words,
                                  inputs->image3_words);
        void* lut = upload_arena(d, set.batch_lut, set.batch_lut_size, "gpu_batch_lut", cache->table_words,
                                 inputs->table_words);
        // Chunk-local words are counted for every chunk, since each chunk uploads its own.
        out.auxiliary_bytes +=
            4 * (inputs->image2_words.size() + inputs->image3_words.size() + inputs->table_words.size());

        // The resampling passes' own buffers live until the chunk has been polled.
        std::vector<gpu::Object> resample_buffers;
        // Each chunk gets one encoder and one compute pass; the pass is ended before any copy is
        // recorded on the encoder.
        gpu::Object encoder(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
        {
            gpu::Object pass(&d, gpu::ObjectKind::ComputePass, d.begin_compute_pass(encoder.get()));
            for (std::size_t i = begin; i < end; ++i) {
                const PlannedOp& p = planned[i];
                if (p.resample) {
                    std::uint64_t recorded = 0;  // counted with the plan
                    auto ok = encode_resample_passes(gpu, pass.get(), *p.resample, set, in_a, resample_buffers,
                                                     out.parameter_bytes, recorded);
                    if (!ok) return std::unexpected(std::move(ok).error());
                    continue;
                }
                // A table binds its own words, not its padded slice: a shader may
                // read its layout from the bound length (the transform records
                // carry the premultiplication table only for straight alpha).
                std::optional<gpu::BindingResource> table;
                if (const auto& r = inputs->table[i - begin])
                    table = gpu::BindingResource{lut, r->offset, 4 * std::uint64_t{p.table.size()}};
                const gpu::BindingResource params = {set.batch_params.get(), (i - begin) * gpu::PARAM_BLOCK_BYTES,
                                                     gpu::PARAM_BLOCK_BYTES};
                // Within this op's loop, `bound` names this lambda, which shadows the outer
                // vector. An unplaced input binds the set's placeholder buffer whole, so the pass
                // still gets every binding.
                auto bound = [&](const std::optional<gpu::BindingResource>& r, void* arena,
                                 const gpu::Object& placeholder) {
                    if (!r) return gpu::BindingResource{placeholder.get(), 0, std::nullopt};
                    return gpu::BindingResource{arena, r->offset, r->size};
                };
                for (const DispatchPass& dp : p.resolved.passes) {
                    std::vector<gpu::BindingResource> entries;
                    auto whole = [](void* b) { return gpu::BindingResource{b, 0, std::nullopt}; };
                    // Entries follow the pass's slot order, and their count must match the
                    // pipeline's binding count, which is checked below.
                    for (Slot s : dp.slots) {
                        switch (s) {
                            case Slot::Input: entries.push_back(whole(in_a ? set.buf_a.get() : set.buf_b.get())); break;
                            case Slot::Output:
                                entries.push_back(whole(in_a ? set.buf_b.get() : set.buf_a.get()));
                                break;
                            case Slot::Params: entries.push_back(params); break;
                            case Slot::Histogram: entries.push_back(whole(set.histogram.get())); break;
                            case Slot::Lut: entries.push_back(whole(set.lut.get())); break;
                            case Slot::Second:
                                entries.push_back(bound(inputs->second[i - begin], img2, set.img2));
                                break;
                            case Slot::Third: entries.push_back(bound(inputs->third[i - begin], img3, set.img3)); break;
                            case Slot::Table:
                                // A pass that asks for a table the op has no words for is an
                                // internal error.
                                if (!table)
                                    return std::unexpected(VlmError::internal_error(
                                        "GPU operation '" + std::string(ops[i].key()) + "' has no table to bind"));
                                entries.push_back(*table);
                                break;
                        }
                    }
                    const gpu::CachedPipeline& pl = *dp.pipeline;
                    if (entries.size() != pl.binding_count)
                        return std::unexpected(VlmError::internal_error("GPU pipeline '" + std::string(pl.variant_key) +
                                                                        "' binds a different number of buffers"));
                    d.set_pipeline(pass.get(), pl.pipeline.get());
                    gpu::Object group(&d, gpu::ObjectKind::BindGroup,
                                      d.create_bind_group(pl.variant_key, pl.bind_group_layout.get(), entries));
                    d.set_bind_group(pass.get(), group.get());
                    // A nonzero `groups` is a fixed one-dimensional workgroup count; otherwise
                    // both axes are derived from the grid with workgroups_for.
                    const std::uint32_t x = dp.groups != 0 ? dp.groups : gpu::workgroups_for(dp.grid_w);
                    const std::uint32_t y = dp.groups != 0 ? 1 : gpu::workgroups_for(dp.grid_h);
                    record_gpu_shader_dispatch(pl.variant_key, pl.shader_file, std::uint64_t{x} * y);
                    d.dispatch(pass.get(), x, y, 1);
                    // A pass with `flips` set swaps which buffer counts as current, so the next
                    // pass and the final copy read what it wrote; a pass without it leaves the
                    // image where it is.
                    if (dp.flips) in_a = !in_a;
                }
            }
            d.end_compute_pass(pass.get());
        }
        const bool last = c + 1 == chunks.size();
        if (last) {
            // Only the last chunk records the copy of the current buffer into a staging buffer,
            // after its compute pass and in the same submission.
            staging = gpu.acquire_staging(result_bytes);
            d.copy_buffer(encoder.get(), in_a ? set.buf_a.get() : set.buf_b.get(), 0, staging.buffer.get(), 0,
                          result_bytes);
        }
        d.submit(encoder.get());
        // Each chunk is submitted and polled before the next one is recorded; resample_buffers and
        // this chunk's encoder objects go out of scope only after that poll.
        if (auto ok = gpu.poll_device("GPU batch submission"); !ok) return std::unexpected(std::move(ok).error());
        if (debug) {
            std::uint64_t bytes = 0, work = 0;
            for (std::size_t i = begin; i < end; ++i) bytes += estimates[i].bytes, work += estimates[i].invocations;
            log("[GPU] submitted chunk=" + std::to_string(c + 1) + " ops=" + std::to_string(begin) + ".." +
                std::to_string(end) + " resources=" + std::to_string(bytes) + " bytes work=" + std::to_string(work));
        }
    }
    // With no ops there are no chunks, so no staging buffer exists and the batch fails here.
    if (!staging.buffer.get())
        return std::unexpected(VlmError::internal_error("GPU batch produced no readback staging buffer"));
    log("[GPU] step=execute_batch_impl done final=(" + std::to_string(w) + "," + std::to_string(h) +
        ") is_a=" + (in_a ? "true" : "false"));
    log("[GPU] step=readback start");
    auto read = readback_batch_result(gpu, w, h, staging, source);
    if (!read) return std::unexpected(std::move(read).error());
    log("[GPU] step=readback done");
    out.image = std::move(*read);
    out.chunk_count = chunks.size();
    if (telemetry_enabled()) {
        ResourceTelemetry r;
        // Upload is charged as the source at 4 bytes per texel and readback as the final image,
        // two full-frame copies in all.
        r.upload_bytes = std::uint64_t{w0} * h0 * 4;
        r.readback_bytes = result_bytes;
        r.parameter_bytes = out.parameter_bytes;
        r.auxiliary_bytes = out.auxiliary_bytes;
        r.retained_cache_bytes = gpu::pool_bytes(set);
        r.full_frame_copy_count = 2;
        // A source that is not RGBA8 counts as one mode conversion.
        r.mode_conversion_count = source.tag() == raster::dynamic::DynamicTag::ImageRgba8 ? 0 : 1;
        store_pipeline_resource_telemetry(r);
        store_pipeline_dispatch_count(out.dispatch_count);
    }
    // The staging buffer and the buffer set are handed back to gpu for reuse.
    gpu.recycle_staging(std::move(staging));
    gpu.recycle_buffers(std::move(set));
    return out;
}

}  // namespace vellum::compute::pool_gpu
