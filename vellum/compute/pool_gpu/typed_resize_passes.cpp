/*
 * Proves and plans typed resizes on the GPU for "F", "I" and 16-bit grey images. The admission
 * functions run a ladder of host proofs against the source samples and return the first control
 * code that holds. The planners rebuild the CPU's f64 tables, encode them, and emit a horizontal
 * pass followed by a vertical pass. Each pass is bound to a typed shader with a parameter block of
 * sizes, mode code, constant word and control code. The code from admission is passed to planning,
 * which refuses pairings of mode and code it does not know.
 */
#include "vellum/compute/pool_gpu/typed_resize_passes.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

#include "vellum/compute/pool_gpu/proofs/luma16_replay.hpp"
#include "vellum/compute/pool_gpu/proofs/typed_path_flags.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/compute/pool_gpu/tiled_f_resize.hpp"
#include "vellum/compute/shaders/embedded.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace vellum::compute::pool_gpu {

namespace {

// Cache keys of the two typed pipelines; the horizontal and vertical passes resolve distinct
// pipelines.
constexpr std::string_view KEY_TYPED_H = "__internal_resize_typed_h";
constexpr std::string_view KEY_TYPED_V = "__internal_resize_typed_v";
constexpr std::uint32_t MODE_LUMA16 = 5, MODE_I = 7, MODE_F = 8;

VlmResult<std::shared_ptr<const gpu::CachedPipeline>> typed_pipeline(const gpu::GpuInner& gpu, std::string_view key,
                                                                     std::string_view file) {
    // The shader text is looked up by file name, and an empty lookup becomes a value error naming
    // the key instead of being resolved.
    const std::string_view source = shaders::shader_source_for_file(file);
    if (source.empty())
        return std::unexpected(error::VlmError::value_error("GPU operation '" + std::string(key) +
                                                            "' has no registered shader source"));
    return gpu.resolve_pipeline(key, file, source);
}

VlmResult<void> fits(std::uint32_t w, std::uint32_t h, std::uint32_t capacity) {
    // The product is taken in 64 bits, so 70,000 x 70,000 (4.9 billion) cannot wrap below the
    // capacity.
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (pixels > capacity)
        return std::unexpected(error::VlmError::value_error("GPU buffer capacity " + std::to_string(capacity) +
                                                            " < output image size " + std::to_string(pixels)));
    return {};
}

std::vector<std::uint32_t> as_words(const std::vector<std::int32_t>& v) {
    // Each signed word converts modulo 2^32, so -1 becomes 0xffffffff and the bit pattern the
    // shader reads is unchanged.
    return {v.begin(), v.end()};
}

// The one word of a 4-byte image whose samples are all that finite word (not -0):
// the CPU fills a resize of it with the word.
std::optional<std::uint32_t> uniform_word(const raster::dynamic::DynamicImage& image) {
    const auto* rgba = image.get_if<raster::dynamic::ImageRgba8>();
    if (rgba == nullptr) return std::nullopt;
    const auto& raw = rgba->as_raw();
    // Fewer than four bytes (an empty image), or a buffer that is not exactly width x height
    // words, gives no constant.
    if (raw.size() < 4 || raw.size() != std::uint64_t{rgba->width()} * rgba->height() * 4) return std::nullopt;
    auto word = [&](std::size_t i) {
        return std::uint32_t{raw[4 * i]} | std::uint32_t{raw[4 * i + 1]} << 8 | std::uint32_t{raw[4 * i + 2]} << 16 |
               std::uint32_t{raw[4 * i + 3]} << 24;
    };
    const std::uint32_t first = word(0);
    // Magnitude bits above 0x7f7fffff are an infinity or NaN, and 0x80000000 is -0; either rules
    // the shortcut out. A one-pixel image skips the loop and is its own constant.
    if ((first & 0x7fffffffu) > 0x7f7fffffu || first == 0x80000000u) return std::nullopt;
    for (std::size_t i = 1; i < raw.size() / 4; ++i)
        if (word(i) != first) return std::nullopt;
    return first;
}

// Whether every row of a table that a pass runs holds exactly these weights (the
// structural proofs speak of the samples; the copy and the 2:1 average also need
// the CPU's table to be the one they assume).
bool rows_are(const ops::vlm_resize::FilterCoeffsF64& table, bool runs, std::initializer_list<double> weights) {
    // An axis whose pass does not run imposes nothing. An empty table never qualifies, and each
    // row must match the weights exactly, length included: {0.5, 0.5} fails against {0.5, 0.5,
    // 0.0}.
    if (!runs) return true;
    for (const auto& row : table.rows)
        if (!std::equal(row.begin(), row.end(), weights.begin(), weights.end())) return false;
    return !table.rows.empty();
}

}  // namespace

TypedResizeAdmission gpu_typed_resize_admitted(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                               const ModeText& mode) {
    const ProofClock clock;
    // Only "F" and "I" are handled here; 16-bit grey has its own preflight below.
    if (!mode || ops.size() != 1 || (*mode != "F" && *mode != "I")) return {};
    const TypedSamplesScope samples(source);  // one copy of the samples for every proof below
    const auto* r = ops[0].get_if<PipelineOp::Resize>();
    if (r == nullptr || r->filter == 0 || r->width == 0 || r->height == 0) return {};
    const auto f = ops::vlm_resize::resample_filter_from_code(r->filter);
    if (!f) return {};
    const std::uint32_t w = source.width(), h = source.height();
    const auto fk = ops::resize::float_resize::float_filter_kernel(*f);
    // Only an axis that changes size builds a table. If either table has a row too long for one
    // dispatch, the whole resize goes to the tiled check, which only "F" can pass.
    if ((r->width != w && gpu_f_resize_coefficients_need_tiles(
                              *ops::vlm_resize::precompute_coeffs_f64(r->width, w, fk.kernel, fk.support))) ||
        (r->height != h && gpu_f_resize_coefficients_need_tiles(
                               *ops::vlm_resize::precompute_coeffs_f64(r->height, h, fk.kernel, fk.support)))) {
        // Rows past one dispatch: "F" runs the ordered accumulation in tiles.
        if (*mode == "F" && gpu_f_resize_f64_ordered_is_exact(ops, source, mode)) return {TYPED_F_TILED, 0};
        return {};
    }
    // An "I" image has a single proof, and none of the "F" shortcuts below apply to it.
    if (*mode == "I") return gpu_i_resize_is_exact(ops, source, mode) ? TypedResizeAdmission{TYPED_I_EXACT, 0}
                                                                      : TypedResizeAdmission{};
    // The constant check comes first because it needs no table and holds for any filter and size.
    if (const auto word = uniform_word(source)) return {TYPED_F_CONSTANT, *word};
    const TypedPathFlags structural = typed_structural_flags(ops, source, mode);
    const FilterCoeffsF64 hc = *ops::vlm_resize::precompute_coeffs_f64(r->width, w, fk.kernel, fk.support);
    const FilterCoeffsF64 vc = *ops::vlm_resize::precompute_coeffs_f64(r->height, h, fk.kernel, fk.support);
    // The structural flag speaks of the samples, and the table check confirms that each running
    // axis is single taps of weight 1.
    if (structural.f_box_upscale && rows_are(hc, r->width != w, {1.0}) && rows_are(vc, r->height != h, {1.0}))
        return {TYPED_F_BOX_UPSCALE, 0};
    if (structural.f_same_size) return {TYPED_F_SAME_SIZE, 0};
    if (structural.f_box_halving && rows_are(hc, r->width != w, {0.5, 0.5}) && rows_are(vc, r->height != h, {0.5, 0.5}))
        return {TYPED_F_BOX_HALVING, 0};
    // The exact replay is preferred to the integer-domain proof, which is preferred to the ordered
    // accumulation.
    const FResizeReplays replays = gpu_f_resize_replays(ops, source, mode);  // both replays in one sweep
    if (replays.exact) return {TYPED_F_EXACT, 0};
    if (gpu_f_resize_integer_domain_is_exact(ops, source, mode)) return {TYPED_F_INTEGER, 0};
    if (replays.ordered) return {TYPED_F_ORDERED, 0};
    return {};
}

VlmResult<std::vector<GpuPass>> plan_typed_resize_passes(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                                         std::uint32_t tw, std::uint32_t th, std::uint8_t filter,
                                                         std::uint32_t mode_code, std::uint32_t control,
                                                         std::uint32_t constant, std::uint32_t capacity) {
    std::vector<GpuPass> passes;
    // Both axes keeping their size needs no pass, so the result is an empty list rather than an
    // error.
    if (tw == w && th == h) return passes;
    const auto f = ops::vlm_resize::resample_filter_from_code(filter);
    // Only these pairings of mode and control code are planned; any other pairing, or a Nearest
    // filter, is refused with an error.
    const bool known = (mode_code == MODE_I && control == TYPED_I_EXACT) ||
                       (mode_code == MODE_LUMA16 && control == TYPED_LUMA16_EXACT) ||
                       (mode_code == MODE_F &&
                        (control == TYPED_F_ORDERED || control == TYPED_F_CONSTANT || control == TYPED_F_EXACT ||
                         control == TYPED_F_INTEGER || control == TYPED_F_BOX_UPSCALE ||
                         control == TYPED_F_BOX_HALVING));
    if (!f || *f == ops::vlm_resize::ResampleFilter::Nearest || !known)
        return std::unexpected(error::VlmError::value_error("GPU resize of typed samples is not proven"));
    // The CPU's tables: its float resampler's for "F" and "I", the plain ones for 16-bit.
    const auto fk = mode_code == MODE_LUMA16 ? ops::vlm_resize::filter_from_resample(*f)
                                             : ops::resize::float_resize::float_filter_kernel(*f);
    const auto hc = ops::vlm_resize::precompute_coeffs_f64(tw, w, fk.kernel, fk.support);
    const auto vc = ops::vlm_resize::precompute_coeffs_f64(th, h, fk.kernel, fk.support);
    return plan_typed_table_passes(gpu, w, h, tw, th, *hc, *vc, mode_code, control, constant, capacity);
}

VlmResult<std::vector<GpuPass>> plan_typed_table_passes(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                                        std::uint32_t tw, std::uint32_t th,
                                                        const ops::vlm_resize::FilterCoeffsF64& hc,
                                                        const ops::vlm_resize::FilterCoeffsF64& vc,
                                                        std::uint32_t mode_code, std::uint32_t control,
                                                        std::uint32_t constant, std::uint32_t capacity) {
    std::vector<GpuPass> passes;
    // Both tables are validated before either is used.
    auto hw = encode_resize_coeffs_f64(hc);
    if (!hw) return std::unexpected(std::move(hw).error());
    auto vw = encode_resize_coeffs_f64(vc);
    if (!vw) return std::unexpected(std::move(vw).error());
    // The final tw x th output must fit whichever passes run.
    if (auto ok = fits(tw, th, capacity); !ok) return std::unexpected(std::move(ok).error());
    if (tw != w) {
        // The horizontal pass writes tw x h, which can exceed the output. For example, 100x400 to
        // 200x50 writes 200x400 = 80000 words before the 10000-word result.
        if (auto ok = fits(tw, h, capacity); !ok) return std::unexpected(std::move(ok).error());
        auto p = typed_pipeline(gpu, KEY_TYPED_H, "resize_typed_h.wgsl");
        if (!p) return std::unexpected(std::move(p).error());
        gpu::ParamBlock b;
        // The words are source width and height, mode code, a zero word, target width and height,
        // constant word and control code; the pass covers tw x h.
        const std::uint32_t words[8] = {w, h, mode_code, 0, tw, th, constant, control};
        for (std::size_t i = 0; i < 8; ++i) b.words[i] = words[i];
        passes.push_back({std::move(*p), b, as_words(*hw), tw, h});
    }
    if (th != h) {
        auto p = typed_pipeline(gpu, KEY_TYPED_V, "resize_typed_v.wgsl");
        if (!p) return std::unexpected(std::move(p).error());
        gpu::ParamBlock b;
        // The vertical pass reads the horizontal result, so its source width is tw (equal to w
        // when no horizontal pass ran), and it writes tw x th.
        const std::uint32_t words[8] = {tw, h, mode_code, 0, tw, th, constant, control};
        for (std::size_t i = 0; i < 8; ++i) b.words[i] = words[i];
        passes.push_back({std::move(*p), b, as_words(*vw), tw, th});
    }
    return passes;
}

std::optional<Preflight> luma16_typed_preflight(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                                const ModeText& mode, const gpu::DeviceLimits& limits) {
    // Only Luma16 storage qualifies; the mode is examined only through the exact replay.
    if (source.tag() != raster::dynamic::DynamicTag::ImageLuma16 || ops.size() != 1) return std::nullopt;
    const ProofClock clock;
    const auto* r = ops[0].get_if<PipelineOp::Resize>();
    if (r == nullptr || r->filter == 0) return std::nullopt;
    const std::uint32_t w = source.width(), h = source.height();
    // For example, 1000x800 to 500x1600 gives max(800000, 400000, 800000) = 800000.
    const std::uint64_t capacity = std::max({std::uint64_t{w} * h, std::uint64_t{r->width} * h,
                                             std::uint64_t{r->width} * r->height});
    const std::uint32_t groups = limits.max_compute_workgroups_per_dimension;
    // A zero capacity (an empty source or target) is refused, and capacity times four bytes must
    // fit both device buffer limits.
    if (capacity == 0 || capacity > GPU_BATCH_CAPACITY || capacity * 4 > limits.max_storage_buffer_binding_size ||
        capacity * 4 > limits.max_buffer_size || gpu::workgroups_for(r->width) > groups ||
        gpu::workgroups_for(std::max(h, r->height)) > groups)
        return std::nullopt;
    const auto f = ops::vlm_resize::resample_filter_from_code(r->filter);
    if (!f) return std::nullopt;
    // 16-bit grey uses the plain resampling kernel rather than the float one, as
    // plan_typed_resize_passes does for MODE_LUMA16.
    const auto fk = ops::vlm_resize::filter_from_resample(*f);
    if ((r->width != w &&
         gpu_f_resize_coefficients_need_tiles(*ops::vlm_resize::precompute_coeffs_f64(r->width, w, fk.kernel, fk.support))) ||
        (r->height != h &&
         gpu_f_resize_coefficients_need_tiles(*ops::vlm_resize::precompute_coeffs_f64(r->height, h, fk.kernel, fk.support))))
        return std::nullopt;
    // The replay on this image runs only after every size, limit and table check has passed.
    if (!gpu_luma16_resize_f64_is_exact(ops, source, mode)) return std::nullopt;
    Admission admitted;
    admitted.capacity = static_cast<std::uint32_t>(capacity);
    admitted.typed_resize = TYPED_LUMA16_EXACT;
    return admitted;
}

}  // namespace vellum::compute::pool_gpu
