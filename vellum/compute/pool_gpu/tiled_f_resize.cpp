/*
 * Runs a filtered "F" resize on the GPU when its coefficient rows are too long for one dispatch,
 * splitting each changed axis into tiles. f_resize_tiles plans the tiles, f_resize_tile_words
 * packs each accumulation tile's header, row records and split binary64 weights, and
 * execute_tiled_f_resize drives them in order. For each block of lines it runs one or more
 * accumulation tiles from the image into a shared state buffer, then one store tile from that
 * state buffer into the other image buffer. The horizontal pass runs before the vertical one, and
 * each pass that runs swaps which pool buffer holds the image.
 */
#include "vellum/compute/pool_gpu/tiled_f_resize.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu/luma16_nearest.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "vellum/compute/shaders/embedded.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace vellum::compute::pool_gpu {

namespace {

using ops::vlm_resize::FilterCoeffsF64;

constexpr std::string_view KEY_TILE = "__internal_resize_typed_tile";
constexpr std::string_view FILE_TILE = "resize_typed_tile.wgsl";
constexpr std::uint64_t TILE_PARAMETER_BYTES = 256;

// An unrecognised filter code falls back to Bilinear rather than failing, and the precomputed
// table is dereferenced without a check.
FilterCoeffsF64 f_table(std::uint32_t out, std::uint32_t in, std::uint8_t filter) {
    const auto f = ops::vlm_resize::resample_filter_from_code(filter);
    const auto fk = ops::resize::float_resize::float_filter_kernel(f.value_or(ops::vlm_resize::ResampleFilter::Bilinear));
    return *ops::vlm_resize::precompute_coeffs_f64(out, in, fk.kernel, fk.support);
}

// One tile: bind the four buffers, dispatch one workgroup column of rows over the
// lines, submit and poll.
VlmResult<void> submit_f_resize_tile(const gpu::GpuInner& gpu, const gpu::CachedPipeline& pipeline, void* input,
                                     void* output, void* parameters, void* coefficients, std::uint32_t rows,
                                     std::uint32_t lines) {
    // The bind order here (input, output, parameters, coefficients) is the order the tile shader's
    // layout sees.
    gpu::Driver& d = gpu.driver();
    const gpu::BindingResource entries[4] = {{input, 0, std::nullopt},
                                             {output, 0, std::nullopt},
                                             {parameters, 0, std::nullopt},
                                             {coefficients, 0, std::nullopt}};
    gpu::Object group(&d, gpu::ObjectKind::BindGroup,
                      d.create_bind_group("gpu_f_resize_tile", pipeline.bind_group_layout.get(), entries));
    gpu::Object encoder(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
    {
        // The pass object lives in its own scope so that it is released before the encoder is
        // submitted.
        gpu::Object pass(&d, gpu::ObjectKind::ComputePass, d.begin_compute_pass(encoder.get()));
        d.set_pipeline(pass.get(), pipeline.pipeline.get());
        d.set_bind_group(pass.get(), group.get());
        // One workgroup spans a tile's rows (at most 8), so x is 1, or 0 for an empty tile. y
        // covers the lines, so a tile of 4,096 lines gets workgroups_for(4096) groups.
        const std::uint32_t x = rows > 0 ? 1 : 0, y = gpu::workgroups_for(lines);
        d.dispatch(pass.get(), x, y, 1);
        record_gpu_shader_dispatch(pipeline.variant_key, pipeline.shader_file, std::uint64_t{x} * y);
        d.end_compute_pass(pass.get());
    }
    d.submit(encoder.get());
    // Each tile is polled to completion before the next one's buffers are rewritten.
    return gpu.poll_device("GPU tiled F resize submission");
}

}  // namespace

std::vector<FResizeTile> f_resize_tiles(const FilterCoeffsF64& table, std::uint32_t lines) {
    std::vector<FResizeTile> tiles;
    // Only rows present in both xmin and tap_count are tiled, so a shorter array caps the output
    // count.
    const std::size_t outs = std::min(table.xmin.size(), table.tap_count.size());
    for (std::size_t first = 0; first < outs; first += TILE_MAX_ROWS) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::size_t>(TILE_MAX_ROWS, outs - first));
        std::uint64_t longest = 0;
        // The longest row in the group decides how many accumulation tiles every line block of
        // that group gets.
        for (std::size_t i = first; i < first + rows; ++i) longest = std::max(longest, table.tap_count[i]);
        // This is a ceiling division by 16,384 with a floor of 1. For example, 40,000 taps give 3
        // tiles starting at taps 0, 16,384 and 32,768. A group whose rows all have zero taps still
        // gets one accumulation tile.
        const std::uint64_t accumulations = std::max<std::uint64_t>(1, (longest + TILE_MAX_TAPS - 1) / TILE_MAX_TAPS);
        // This keeps rows × lines within the 32,768 binary64 states of the state buffer. For
        // example, 8 rows give blocks of 4,096 lines and 3 rows give blocks of 10,922.
        const auto block = static_cast<std::uint32_t>(TILE_MAX_STATES / rows);
        // When lines is 0 the loop never runs, and the group yields no tiles at all.
        for (std::uint32_t line = 0; line < lines; line += std::min(block, lines - line)) {
            const std::uint32_t n = std::min(block, lines - line);
            for (std::uint64_t k = 0; k < accumulations; ++k)
                tiles.push_back({static_cast<std::uint32_t>(first), rows, line, n, k * TILE_MAX_TAPS, false});
            // The store tile follows every accumulation tile of its block. It is the only tile
            // that writes the image, reading the finished states.
            tiles.push_back({static_cast<std::uint32_t>(first), rows, line, n, 0, true});
        }
    }
    return tiles;
}

VlmResult<std::vector<std::uint32_t>> f_resize_tile_words(const FilterCoeffsF64& table, bool horizontal,
                                                          const FResizeTile& tile) {
    // The header is six words: axis (0 horizontal, 1 vertical), first row, first line, row count,
    // line count and the tap start, truncated to 32 bits.
    std::vector<std::uint32_t> words = {horizontal ? 0u : 1u, tile.first_row, tile.first_line, tile.rows, tile.lines,
                                        static_cast<std::uint32_t>(tile.tap_start)};
    // The row records (4 words each) are reserved up front, so the weights appended later start
    // after all of them.
    words.resize(6 + 4 * std::size_t{tile.rows}, 0);
    for (std::uint32_t j = 0; j < tile.rows; ++j) {
        const std::size_t i = std::size_t{tile.first_row} + j;
        // A row index outside any array, or a row whose weight list does not match its tap count,
        // is rejected rather than read.
        if (i >= table.xmin.size() || i >= table.tap_count.size() || i >= table.rows.size() ||
            table.rows[i].size() != table.tap_count[i])
            return std::unexpected(VlmError::internal_error("GPU tiled F coefficient is invalid"));
        const std::uint64_t total = table.tap_count[i];
        // Both ends are clamped to the row's length. A row shorter than tap_start gets begin ==
        // end, so it has a record with 0 taps in this tile and no weights.
        const std::uint64_t begin = std::min(tile.tap_start, total), end = std::min(tile.tap_start + TILE_MAX_TAPS, total);
        const std::size_t rec = 6 + 4 * std::size_t{j};
        words[rec] = static_cast<std::uint32_t>(table.xmin[i]);
        words[rec + 1] = static_cast<std::uint32_t>(total);
        words[rec + 2] = static_cast<std::uint32_t>(end - begin);
        // This is the word offset where this row's weights begin, taken before they are appended.
        // Record j therefore points at its own slice.
        words[rec + 3] = static_cast<std::uint32_t>(words.size());
        for (std::uint64_t k = begin; k < end; ++k) {
            const double w = table.rows[i][k];
            // A zero weight is written as four zero words. Normal weights always carry the
            // implicit bit, so a zero mantissa marks zero unambiguously.
            if (w == 0.0) {  // either sign
                words.insert(words.end(), 4, 0u);
                continue;
            }
            if (!std::isnormal(w)) return std::unexpected(VlmError::internal_error("GPU tiled F coefficient is invalid"));
            const auto bits = std::bit_cast<std::uint64_t>(w);
            // The 52 fraction bits are combined with the implicit leading bit, giving a 53-bit
            // integer mantissa.
            const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
            // 1075 is the exponent bias 1023 plus the 52 fraction bits, so the weight equals
            // mantissa × 2^exponent. For 1.0, the mantissa is 2^52 (words 0 and 0x100000) and the
            // exponent is −52.
            const auto exponent = static_cast<std::int32_t>((bits >> 52) & 0x7ff) - 1075;
            words.push_back(static_cast<std::uint32_t>(mantissa));
            words.push_back(static_cast<std::uint32_t>(mantissa >> 32));
            words.push_back(static_cast<std::uint32_t>(exponent));
            // The fourth word holds only the sign bit.
            words.push_back(static_cast<std::uint32_t>(bits >> 63));
        }
    }
    return words;
}

bool f_resize_needs_tiles(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, std::uint8_t filter) {
    // Only axes whose size changes are checked. The || short-circuits, so the vertical table is
    // built only if the horizontal one does not already need tiles.
    return (tw != w && gpu_f_resize_coefficients_need_tiles(f_table(tw, w, filter))) ||
           (th != h && gpu_f_resize_coefficients_need_tiles(f_table(th, h, filter)));
}

VlmResult<BatchOutput> execute_tiled_f_resize(const gpu::GpuInner& gpu, OpSpan ops, const DynamicImage& source,
                                              const Admission& admission) {
    const auto* r = ops.size() == 1 ? ops[0].get_if<PipelineOp::Resize>() : nullptr;
    if (r == nullptr) return std::unexpected(VlmError::internal_error("GPU tiled F resize needs one Resize"));
    const std::uint32_t w = source.width(), h = source.height(), tw = r->width, th = r->height;
    // The target is validated as a 4-channel buffer before any GPU work starts.
    if (auto dims = checked_dims::CheckedDims::new_(tw, th, 4); !dims) return std::unexpected(std::move(dims).error());
    const std::string_view text = shaders::shader_source_for_file(FILE_TILE);
    if (text.empty())
        return std::unexpected(VlmError::value_error("GPU operation '" + std::string(KEY_TILE) +
                                                     "' has no registered shader source"));
    auto pipeline = gpu.resolve_pipeline(KEY_TILE, FILE_TILE, text);
    if (!pipeline) return std::unexpected(std::move(pipeline).error());

    gpu::Driver& d = gpu.driver();
    // The pool is sized by the admission's capacity. Because in_a starts true, the first pass that
    // runs reads buf_a.
    gpu::BufferPool set = gpu.acquire_buffers(admission.capacity);
    if (auto ok = upload_batch_source(gpu, set, source); !ok) return std::unexpected(std::move(ok).error());
    // The states, coefficients and parameters buffers are created once and rewritten by every tile
    // of both passes.
    gpu::Object states(&d, gpu::ObjectKind::Buffer,
                       d.create_buffer("gpu_f_resize_tile_states", TILE_STATE_BYTES,
                                       gpu::usage::STORAGE | gpu::usage::COPY_DST));
    gpu::Object coefficients(&d, gpu::ObjectKind::Buffer,
                             d.create_buffer("gpu_f_resize_tile_coefficients", TILE_COEFFICIENT_BYTES,
                                             gpu::usage::STORAGE | gpu::usage::COPY_DST));
    gpu::Object parameters(&d, gpu::ObjectKind::Buffer,
                           d.create_buffer("gpu_f_resize_tile_parameters", TILE_PARAMETER_BYTES,
                                           gpu::usage::UNIFORM | gpu::usage::COPY_DST));

    BatchOutput out;
    bool in_a = true;
    std::uint64_t number = 0;
    for (const bool horizontal : {true, false}) {
        // An axis whose size is unchanged is skipped entirely and does not swap the image buffers.
        if (horizontal ? tw == w : th == h) continue;
        const FilterCoeffsF64 table = horizontal ? f_table(tw, w, r->filter) : f_table(th, h, r->filter);
        // In the horizontal pass the lines are the h source rows. In the vertical pass they are
        // the tw columns of the intermediate image.
        const std::uint32_t lines = horizontal ? h : tw;
        // Source and pass output sizes: the horizontal pass reads w x h, the
        // vertical one the intermediate tw x h.
        const std::uint32_t block[8] = {horizontal ? w : tw, h, 8, 0, tw, horizontal ? h : th, 1, 0};
        void* image = in_a ? set.buf_a.get() : set.buf_b.get();
        void* other = in_a ? set.buf_b.get() : set.buf_a.get();
        for (const FResizeTile& tile : f_resize_tiles(table, lines)) {
            // Store tiles upload no coefficients and reuse the words left by the last accumulation
            // tile of the same block.
            if (!tile.store) {
                auto words = f_resize_tile_words(table, horizontal, tile);
                if (!words) return std::unexpected(std::move(words).error());
                // Each tile's words must fit the fixed coefficient buffer. Eight rows of 16,384
                // weights plus the header stay under its size.
                if (4 * words->size() > TILE_COEFFICIENT_BYTES)
                    return std::unexpected(VlmError::internal_error("GPU tiled F coefficient is invalid"));
                d.write_buffer(coefficients.get(), 0, words->data(), 4 * words->size());
                out.auxiliary_bytes += 4 * words->size();
            }
            std::uint32_t params[8];
            std::copy(std::begin(block), std::end(block), params);
            // Only the last parameter word differs between tiles, marking accumulate or store for
            // the shader.
            params[7] = tile.store ? TILE_MARK_STORE : TILE_MARK_ACCUMULATE;
            d.write_buffer(parameters.get(), 0, params, sizeof params);
            out.parameter_bytes += sizeof params;
            // Accumulation tiles read the image and write the states. Store tiles read the states
            // and write the other image buffer.
            auto ok = submit_f_resize_tile(gpu, **pipeline, tile.store ? states.get() : image,
                                           tile.store ? other : states.get(), parameters.get(), coefficients.get(),
                                           tile.rows, tile.lines);
            if (!ok) return std::unexpected(std::move(ok).error());
            ++out.dispatch_count;
            // At most about 8 tiles in flight: every 8th accumulation checks the device.
            if (++number % 8 == 0 && !tile.store)
                if (auto healthy = gpu.ensure_healthy("GPU tiled F resize bounded queue"); !healthy)
                    return std::unexpected(std::move(healthy).error());
        }
        // The swap happens only after a pass has run. When both axes change, the source goes a → b
        // → a and the result is read from buf_a.
        in_a = !in_a;
    }

    // The result is always tw × th RGBA words, whichever passes ran.
    const std::uint64_t result_bytes = std::uint64_t{tw} * th * 4;
    gpu::StagingBuffer staging = gpu.acquire_staging(result_bytes);
    {
        gpu::Object encoder(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
        d.copy_buffer(encoder.get(), in_a ? set.buf_a.get() : set.buf_b.get(), 0, staging.buffer.get(), 0,
                      result_bytes);
        d.submit(encoder.get());
    }
    if (auto ok = gpu.poll_device("GPU tiled F resize readback"); !ok) return std::unexpected(std::move(ok).error());
    auto read = readback_batch_result(gpu, tw, th, staging, source);
    if (!read) return std::unexpected(std::move(read).error());
    out.image = std::move(*read);
    out.chunk_count = 1;
    if (telemetry_enabled()) {
        ResourceTelemetry t;
        t.upload_bytes = std::uint64_t{w} * h * 4;
        t.readback_bytes = result_bytes;
        t.parameter_bytes = out.parameter_bytes;
        t.auxiliary_bytes = out.auxiliary_bytes;
        t.retained_cache_bytes = gpu::pool_bytes(set);
        // The two full-frame copies are the source upload and this readback.
        t.full_frame_copy_count = 2;
        store_pipeline_resource_telemetry(t);
        store_pipeline_dispatch_count(out.dispatch_count);
    }
    // Staging and pool buffers are returned only on this success path. Every earlier error return
    // skips these calls.
    gpu.recycle_staging(std::move(staging));
    gpu.recycle_buffers(std::move(set));
    return out;
}

}  // namespace vellum::compute::pool_gpu
