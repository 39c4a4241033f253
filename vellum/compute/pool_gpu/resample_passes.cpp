// The GPU passes of Resize, Reduce and Pad (see resample_passes.hpp).
#include "vellum/compute/pool_gpu/resample_passes.hpp"

#include <cmath>
#include <string>

#include "vellum/compute/gpu/shader_interface.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/compute/pool_gpu/typed_resize_passes.hpp"
#include "vellum/compute/shaders/embedded.hpp"
#include "vellum/ops/bilevel.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/resize/nearest.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

// Keys handed to resolve_pipeline with each shader file: Nearest and Reduce use the op names, and
// the remaining passes use keys with an internal prefix.
constexpr std::string_view KEY_H = "__internal_resize_h";
constexpr std::string_view KEY_V = "__internal_resize_v";
constexpr std::string_view KEY_NEAREST = "Resize";
constexpr std::string_view KEY_REDUCE = "Reduce";
constexpr std::string_view KEY_PLACE = "__internal_pad_place";
constexpr std::string_view KEY_THRESHOLD = "__internal_bilevel_threshold";

// Fetches the embedded WGSL text for `file` and passes key, file and text to resolve_pipeline. An
// empty source is refused here with a ValueError naming the key, so a shader absent from the
// embedded set fails while planning, before any pass is recorded.
VlmResult<std::shared_ptr<const gpu::CachedPipeline>> pipeline_for(const gpu::GpuInner& gpu, std::string_view key,
                                                                   std::string_view file) {
    const std::string_view source = shaders::shader_source_for_file(file);
    if (source.empty())
        return std::unexpected(VlmError::value_error("GPU operation '" + std::string(key) +
                                                     "' has no registered shader source"));
    return gpu.resolve_pipeline(key, file, source);
}

// An absent mode matches no name, so every mode_is test is false for it.
bool mode_is(const ModeText& mode, const char* name) { return mode && *mode == name; }

// The pixel count is formed in 64 bits and compared with a capacity counted in pixels. For
// example, 70000 x 70000 gives 4,900,000,000, which is compared exactly instead of wrapping in 32
// bits.
VlmResult<void> fits(std::uint32_t w, std::uint32_t h, std::uint32_t capacity) {
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (pixels > capacity)
        return std::unexpected(VlmError::value_error("GPU buffer capacity " + std::to_string(capacity) +
                                                     " < output image size " + std::to_string(pixels)));
    return {};
}

// Keeps each signed word's bit pattern for the shader's u32 table, so a weight of -1 is sent as
// 0xFFFFFFFF.
std::vector<std::uint32_t> as_words(const std::vector<std::int32_t>& v) {
    std::vector<std::uint32_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::uint32_t>(v[i]);
    return out;
}

// Fills the block from word 0 in the order given, with no bounds check, so the list must not be
// longer than the block. plan_pad passes the longest list, sixteen words.
gpu::ParamBlock block(std::initializer_list<std::uint32_t> words) {
    gpu::ParamBlock b;
    std::size_t i = 0;
    for (const std::uint32_t v : words) b.words[i++] = v;
    return b;
}

// The two convolution passes of fixed-point tables, either left out when the CPU
// leaves its axis alone; a single pass premultiplies and divides back itself.
VlmResult<void> convolve(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                         std::uint32_t th, const FilterCoeffs& hc, const FilterCoeffs& vc, bool h_pass, bool v_pass,
                         std::uint32_t code, bool premultiplied, std::uint32_t capacity, std::vector<GpuPass>& passes) {
    // Both tables are validated before either is used.
    auto hw = encode_resize_coeffs(hc);
    if (!hw) return std::unexpected(std::move(hw).error());
    auto vw = encode_resize_coeffs(vc);
    if (!vw) return std::unexpected(std::move(vw).error());
    // The final size is checked before either pass is planned, so an oversized target fails even
    // when only one axis changes.
    if (auto ok = fits(tw, th, capacity); !ok) return ok;
    // Both passes carry the channel count in block word 6.
    const std::uint32_t channels = gpu_resize_channels(code);
    const std::uint32_t premultiply = premultiplied ? 1u : 0u;
    // Sets block word 7 of each pass. It is 0 when not premultiplying, 1 in each pass when both
    // run, and 3 in a lone pass that must premultiply and divide back itself. For example, an
    // "RGBA" width-only resize records only the horizontal pass, and that pass gets 3.
    const std::uint32_t single = premultiplied ? 3u : 0u;
    if (h_pass) {
        // The horizontal pass writes a tw x h intermediate that must fit as well. For example, 100
        // x 4000 widened to 3000 needs 12,000,000 pixels, even if the vertical pass then shrinks
        // the image.
        if (auto ok = fits(tw, h, capacity); !ok) return ok;
        auto p = pipeline_for(gpu, KEY_H, "resize_convolution_h.wgsl");
        if (!p) return std::unexpected(std::move(p).error());
        // Block words 0–1 give the input size and words 4–5 the full target, so each pass sees
        // both. This pass reads w x h and writes tw x h.
        passes.push_back({std::move(*p), block({w, h, code, 0, tw, th, channels, v_pass ? premultiply : single}),
                          as_words(*hw), tw, h});
    }
    if (v_pass) {
        // The vertical pass's block starts from tw x h, the image the horizontal pass wrote, and
        // its output is the final tw x th.
        auto p = pipeline_for(gpu, KEY_V, "resize_convolution_v.wgsl");
        if (!p) return std::unexpected(std::move(p).error());
        passes.push_back({std::move(*p), block({tw, h, code, 0, tw, th, channels, h_pass ? premultiply : single}),
                          as_words(*vw), tw, th});
    }
    return {};
}

// Builds a single index-table pass: the column indices (tw words) followed by the row indices (th
// words). For example, 4x3 to 2x6 sends 2 + 6 = 8 words, and block words 4–5 carry tw and th, the
// lengths of the two halves. The table is taken by value so it can be extended and moved into the
// pass.
VlmResult<void> gather(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                       std::vector<std::uint32_t> table, const std::vector<std::uint32_t>& rows, std::uint32_t code,
                       std::uint32_t capacity, std::vector<GpuPass>& passes) {
    if (auto ok = fits(tw, th, capacity); !ok) return ok;
    // Appends the row indices after the column indices in one buffer.
    table.insert(table.end(), rows.begin(), rows.end());
    auto p = pipeline_for(gpu, KEY_NEAREST, "resize_nearest.wgsl");
    if (!p) return std::unexpected(std::move(p).error());
    passes.push_back({std::move(*p), block({w, h, code, 0, tw, th}), std::move(table), tw, th});
    return {};
}

// A resize from w x h to tw x th with a filter code, appended to `passes`.
VlmResult<void> plan_resize(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                            std::uint32_t th, std::uint8_t filter_code, std::uint32_t code, const ModeText& mode,
                            std::uint32_t capacity, std::vector<GpuPass>& passes) {
    // This returns before the filter code is read, so an unchanged size yields no pass whatever
    // the code.
    if (tw == w && th == h) return {};  // the CPU copies the image
    const auto filter = ops::vlm_resize::resample_filter_from_code(filter_code);
    if (!filter)
        return std::unexpected(VlmError::value_error("unknown resampling filter " + std::to_string(filter_code)));
    // Nearest and filtered resizes alike are refused here when the target exceeds the working
    // buffers.
    if (auto ok = fits(tw, th, capacity); !ok) return ok;
    // Callers pass filter code 0 for this branch, as plan_bilevel_aspect and the index-mode paths
    // of Fit and Pad do.
    if (*filter == ResampleFilter::Nearest)
        // The CPU's own source-index choice for the mode, columns then rows.
        return gather(gpu, w, h, tw, th, gpu_nearest_source_indices(w, tw, mode, false),
                      gpu_nearest_source_indices(h, th, mode, true), code, capacity, passes);
    // Typed samples are convolved only on the exact paths, which this planner
    // does not build: the preflight keeps such batches on the host.
    if (code == 5 || code == 7 || code == 8)
        return std::unexpected(VlmError::value_error("GPU resize of typed samples is not proven"));
    // Each axis gets its own table, sized by the output length on that axis and sampling the
    // matching input length.
    const SharedCoeffs hc = gpu_resize_coefficients(tw, w, *filter);
    const SharedCoeffs vc = gpu_resize_coefficients(th, h, *filter);
    // The CPU runs both passes; a pass over an identity table changes nothing and
    // is left out.
    return convolve(gpu, w, h, tw, th, *hc, *vc, !resize_table_is_identity(*hc, w), !resize_table_is_identity(*vc, h),
                    code, gpu_resize_should_premultiply(code, mode, true), capacity, passes);
}

// The threshold that makes a resized "1" image bilevel again, as one table pass
// over the w x h result (vellum/ops/bilevel.hpp).
VlmResult<void> threshold_bilevel(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h, std::uint32_t code,
                                  std::uint32_t capacity, std::vector<GpuPass>& passes) {
    // The threshold reads and writes the resized w x h image, so only that size needs to fit.
    if (auto ok = fits(w, h, capacity); !ok) return ok;
    auto p = pipeline_for(gpu, KEY_THRESHOLD, "eval.wgsl");
    if (!p) return std::unexpected(std::move(p).error());
    // The returned table is copied into 32-bit words for the table binding.
    const auto table = ops::bilevel::threshold_table();
    passes.push_back({std::move(*p), block({w, h, code, 0}), std::vector<std::uint32_t>(table.begin(), table.end()), w,
                      h});
    return {};
}

// Thumbnail, Contain, Cover and Scale of a "1" image: the Nearest pick of the
// CPU's index tables at the op's output size, bytes kept as picked. (Other modes
// reach the batch already lowered to Reduce and Resize.)
std::optional<VlmResult<std::vector<GpuPass>>> plan_bilevel_aspect(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                                   std::uint32_t w, std::uint32_t h,
                                                                   std::uint32_t code, const ModeText& mode,
                                                                   std::uint32_t capacity) {
    // Returns nullopt for ops other than these four, and for any op on a non-bilevel mode, so the
    // dispatcher's default case reports "not a resampling op".
    if (!ops::bilevel::is_bilevel(mode) ||
        !(op.kind() == OpKind::Thumbnail || op.kind() == OpKind::Contain || op.kind() == OpKind::Cover ||
          op.kind() == OpKind::Scale))
        return std::nullopt;
    // op_output_size gives the op's own target size for the current w x h; without one the op is
    // refused.
    const auto size = op_output_size(op, w, h);
    if (!size)
        return VlmResult<std::vector<GpuPass>>(std::unexpected(
            VlmError::value_error("GPU operation '" + std::string(op.key()) + "' has no safe source dimensions")));
    std::vector<GpuPass> passes;
    // Filter code 0 forces the Nearest gather. No threshold pass follows, so the picked bytes stay
    // as they are.
    if (auto ok = plan_resize(gpu, w, h, size->first, size->second, 0, code, mode, capacity, passes); !ok)
        return VlmResult<std::vector<GpuPass>>(std::unexpected(std::move(ok).error()));
    return VlmResult<std::vector<GpuPass>>(std::move(passes));
}

// NaN fails this test because it is unequal to itself, and the box coordinates reaching it are
// already finite.
bool whole(float v) { return std::floor(v) == v; }

// A `Fit`: the CPU's crop box of the source resized to the target, through the
// CPU's own boxed tables (or its boxed nearest walk).
VlmResult<std::vector<GpuPass>> plan_fit(const gpu::GpuInner& gpu, const PipelineOp::Fit& fit, std::uint32_t w,
                                         std::uint32_t h, DynamicTag storage, std::uint32_t code, const ModeText& mode,
                                         std::uint32_t capacity) {
    namespace isz = ops::imageops_size;
    namespace vr = ops::vlm_resize;
    // fit_plan gives the crop box x0..x1, y0..y1 in source pixels, or a copy flag when nothing
    // changes.
    const auto plan = isz::fit_plan(w, h, fit.width, fit.height, fit.bleed, fit.centering_x, fit.centering_y);
    if (!plan) return std::unexpected(plan.error());
    std::vector<GpuPass> passes;
    if (plan->copy) return passes;
    // Palette, palette-with-alpha and bilevel samples are picked, never blended, so their filter
    // becomes code 0.
    const bool index_mode = mode_is(mode, "1") || mode_is(mode, "P") || mode_is(mode, "PA");
    const auto filter = vr::resample_filter_from_code(index_mode ? std::uint8_t{0} : fit.filter);
    if (!filter) return std::unexpected(VlmError::value_error("unknown resampling filter " + std::to_string(fit.filter)));
    // The box is narrowed to float, the type box_map and precompute_coeffs_boxed take. A
    // coordinate too large for float becomes infinity and is refused just below.
    const float x0 = static_cast<float>(plan->x0), y0 = static_cast<float>(plan->y0);
    const float x1 = static_cast<float>(plan->x1), y1 = static_cast<float>(plan->y1);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return std::unexpected(VlmError::value_error("GPU Fit has no safe crop geometry"));
    const std::uint32_t tw = fit.width, th = fit.height;
    if (auto ok = fits(tw, th, capacity); !ok) return std::unexpected(std::move(ok).error());
    // A same-size plan whose box starts at the origin and spans the full size needs no pass.
    if (tw == w && th == h && x0 == 0.0f && y0 == 0.0f && x1 == static_cast<float>(tw) &&
        y1 == static_cast<float>(h))
        return passes;
    // Premultiplying needs a filter, 8-bit storage with alpha, and a mode outside the listed ones.
    const bool alpha8 = storage == DynamicTag::ImageLumaA8 || storage == DynamicTag::ImageRgba8;
    const bool premultiply = *filter != ResampleFilter::Nearest && alpha8 && !mode_is(mode, "CMYK") &&
                             !mode_is(mode, "RGBa") && !mode_is(mode, "RGBX") && !mode_is(mode, "F") &&
                             !mode_is(mode, "I");
    // A whole-pixel box of the output size inside the source is a crop: a gather.
    const bool crop = !premultiply && whole(x0) && whole(y0) && x1 - x0 == static_cast<float>(tw) &&
                      y1 - y0 == static_cast<float>(th) && x0 >= 0.0f && y0 >= 0.0f &&
                      static_cast<double>(x0) + tw <= static_cast<double>(w) &&
                      static_cast<double>(y0) + th <= static_cast<double>(h);
    // Takes the gather path for a whole-pixel crop or a Nearest fit. For example, w=10, tw=6 and
    // box 2..8 has whole offsets, width 6 = tw and 2 + 6 ≤ 10, so box_map picks columns 2–7. A box
    // of 2.5..8.5 is not whole and is convolved instead. The bound checks add in double so large
    // offsets do not round.
    if (crop || *filter == ResampleFilter::Nearest) {
        if (auto ok = gather(gpu, w, h, tw, th, ops::resize::nearest::box_map(w, tw, x0, x1),
                             ops::resize::nearest::box_map(h, th, y0, y1), code, capacity, passes);
            !ok)
            return std::unexpected(std::move(ok).error());
        return passes;
    }
    // Only the exact typed paths may convolve samples of codes 5, 7 and 8, so they are refused
    // here.
    if (code == 5 || code == 7 || code == 8)
        return std::unexpected(VlmError::value_error("GPU resize of typed samples is not proven"));
    const vr::FilterKernel fk = vr::filter_from_resample(*filter);
    // The boxed tables sample only the crop box, resized to tw and th.
    const FilterCoeffs hc = vr::precompute_coeffs_boxed(tw, w, fk.kernel, x0, x1, fk.support);
    const FilterCoeffs vc = vr::precompute_coeffs_boxed(th, h, fk.kernel, y0, y1, fk.support);
    // The horizontal pass is dropped only when the width is unchanged and the box spans columns
    // 0..tw. The vertical pass is kept whenever y0, the height or y1 differ.
    const bool h_pass = !(tw == w && x0 == 0.0f && x1 == static_cast<float>(tw));
    const bool v_pass = y0 != 0.0f || h != th || y1 != static_cast<float>(th);
    if (auto ok = convolve(gpu, w, h, tw, th, hc, vc, h_pass, v_pass, code, premultiply, capacity, passes); !ok)
        return std::unexpected(std::move(ok).error());
    return passes;
}

// Factors below 1 count as 1, and unit factors on both axes give no pass.
VlmResult<std::vector<GpuPass>> plan_reduce(const gpu::GpuInner& gpu, const PipelineOp::Reduce& r, std::uint32_t w,
                                            std::uint32_t h, std::uint32_t code, const ModeText& mode) {
    const std::uint32_t fx = std::max(r.x_factor, 1u), fy = std::max(r.y_factor, 1u);
    std::vector<GpuPass> passes;
    if (fx == 1 && fy == 1) return passes;
    // Factors above 64 are refused as beyond the shader's limits.
    if (fx > 64 || fy > 64) return std::unexpected(VlmError::value_error("GPU Reduce factor exceeds shader limits"));
    // The shader premultiplies exactly the layouts with alpha; the CPU leaves
    // "RGBa" colour alone, and 32-bit samples are averaged as numbers.
    if (code >= 5 || mode_is(mode, "RGBa"))
        return std::unexpected(VlmError::value_error("GPU Reduce of mode " + mode.value_or("?") + " is not proven"));
    // Rounds the output up. For example, w=10 and fx=3 give 10/3 + 1 = 4 columns.
    const std::uint32_t ow = w / fx + (w % fx != 0), oh = h / fy + (h % fy != 0);
    auto p = pipeline_for(gpu, KEY_REDUCE, "reduce.wgsl");
    if (!p) return std::unexpected(std::move(p).error());
    // Reduce carries no table. Its block holds the factors in words 4–5 and the output size in
    // words 6–7.
    passes.push_back({std::move(*p), block({w, h, code, 0, fx, fy, ow, oh}), {}, ow, oh});
    return passes;
}

VlmResult<std::vector<GpuPass>> plan_pad(const gpu::GpuInner& gpu, const PipelineOp::Pad& pad, std::uint32_t w,
                                         std::uint32_t h, std::uint32_t code, const ModeText& mode,
                                         std::uint32_t capacity, std::uint32_t typed_resize,
                                         std::uint32_t typed_constant) {
    namespace isz = ops::imageops_size;
    // Index and bilevel samples are never mixed.
    const std::uint8_t filter =
        mode_is(mode, "1") || mode_is(mode, "P") || mode_is(mode, "PA") ? std::uint8_t{0} : pad.filter;
    // pad_contained gives the aspect-kept size that fits inside pad.width x pad.height, or the
    // CPU's Pad size error.
    const auto size = isz::pad_contained(w, h, pad.width, pad.height);
    if (!size) return std::unexpected(size.error());
    std::vector<GpuPass> passes;
    // The typed path replaces the whole resize plan. With filter 0, including index modes, the
    // ordinary planner is used, and it adds nothing when the contained size equals the source.
    if (typed_resize != 0 && filter != 0) {  // a proven "F" contain resize
        auto typed = plan_typed_resize_passes(gpu, w, h, size->first, size->second, filter, code, typed_resize,
                                              typed_constant, capacity);
        if (!typed) return std::unexpected(std::move(typed).error());
        passes = std::move(*typed);
    } else if (auto ok = plan_resize(gpu, w, h, size->first, size->second, filter, code, mode, capacity, passes); !ok) {
        return std::unexpected(std::move(ok).error());
    }
    // When the contained image already fills the canvas, no placement pass is added.
    if (size->first == pad.width && size->second == pad.height) return passes;
    if (auto ok = fits(pad.width, pad.height, capacity); !ok) return std::unexpected(std::move(ok).error());
    // The offsets place the contained image on the canvas according to the centring.
    const auto [x, y] = isz::pad_offsets(pad.width, pad.height, *size, pad.centering_x, pad.centering_y);
    std::uint32_t fill = pad.fill.value_or(0);
    // A bilevel canvas holds 0 and 255 only.
    if (mode_is(mode, "1")) fill = (fill & 0xff) == 0 ? 0 : 0xff;
    auto p = pipeline_for(gpu, KEY_PLACE, "pad.wgsl");
    if (!p) return std::unexpected(std::move(p).error());
    const std::uint32_t channels = gpu_resize_channels(code);
    // The placement reads the contained image (words 0–1 and 4–5). Words 8–12 carry the canvas
    // size, the fill and the x and y offsets, and the output is the full canvas.
    passes.push_back({std::move(*p),
                      block({size->first, size->second, code, 0, size->first, size->second, channels, 0, pad.width,
                             pad.height, fill, x, y, 0, 0, 0}),
                      {},
                      pad.width,
                      pad.height});
    return passes;
}

}  // namespace

// Requires every table length to equal in_size. Each output i must then have exactly one nonzero
// weight, 4194304 (1.0), at source index i, and zero weights anywhere in the window are skipped.
// For example, output 4 with xmin 3 and weights {0, 4194304} passes, because 3 + 1 = 4. An offset
// past the weights returns false instead of reading out of range.
bool resize_table_is_identity(const FilterCoeffs& c, std::uint32_t in_size) {
    if (c.xmin.size() != in_size || c.tap_count.size() != in_size || c.weight_offset.size() != in_size) return false;
    for (std::uint32_t i = 0; i < in_size; ++i) {
        bool one = false;
        for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
            const std::uint64_t at = c.weight_offset[i] + k;
            if (at >= c.weights.size()) return false;
            const std::int64_t wgt = c.weights[at];
            if (wgt == 0) continue;
            if (wgt != 4194304 || c.xmin[i] + k != i || one) return false;
            one = true;
        }
        if (!one) return false;
    }
    return true;
}

// Walks the ops while carrying the current size. A filtered Resize, Fit or Pad has an intermediate
// of its output (or contained) width times the current height. The limit is GPU_BATCH_CAPACITY,
// not a per-call capacity.
std::optional<std::string> resample_intermediate_refusal(OpSpan ops, std::uint32_t w, std::uint32_t h) {
    for (const PipelineOp& op : ops) {
        const auto out = op_output_size(op, w, h);
        if (!out) return std::nullopt;  // the batch checks refuse it
        std::uint32_t inter_w = 0;
        if (const auto* r = op.get_if<PipelineOp::Resize>(); r && r->filter != 0) inter_w = out->first;
        if (const auto* f = op.get_if<PipelineOp::Fit>(); f && f->filter != 0) inter_w = out->first;
        // When pad_contained fails, inter_w stays 0 and the capacity test passes.
        if (const auto* p = op.get_if<PipelineOp::Pad>(); p && p->filter != 0)
            if (auto c = ops::imageops_size::pad_contained(w, h, p->width, p->height)) inter_w = c->first;
        // The product is formed in 64 bits so that widths and heights near 2^32 cannot wrap.
        if (std::uint64_t{inter_w} * h > GPU_BATCH_CAPACITY)
            return "GPU resize intermediate exceeds the batch capacity";
        // The next op sees this op's output size.
        std::tie(w, h) = *out;
    }
    return std::nullopt;
}

std::optional<VlmResult<std::vector<GpuPass>>> plan_resample_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                                    std::uint32_t w, std::uint32_t h,
                                                                    DynamicTag storage, const ModeText& mode,
                                                                    std::uint32_t capacity, std::uint32_t typed_resize,
                                                                    std::uint32_t typed_constant) {
    // One execution code serves every pass of the op.
    const std::uint32_t code = gpu::execution_mode_code(storage, mode);
    switch (op.kind()) {
        case OpKind::Resize: {
            const auto& r = op.as<PipelineOp::Resize>();
            // A proven typed control code hands any filtered Resize to the typed planner. Unlike
            // the path below, no threshold pass is added.
            if (typed_resize != 0 && r.filter != 0)
                return plan_typed_resize_passes(gpu, w, h, r.width, r.height, r.filter, code, typed_resize,
                                                typed_constant, capacity);
            std::vector<GpuPass> passes;
            if (auto ok = plan_resize(gpu, w, h, r.width, r.height, r.filter, code, mode, capacity, passes); !ok)
                return VlmResult<std::vector<GpuPass>>(std::unexpected(std::move(ok).error()));
            // Resize alone makes a "1" result bilevel again, a same-size copy too.
            if (ops::bilevel::is_bilevel(mode))
                if (auto ok = threshold_bilevel(gpu, r.width, r.height, code, capacity, passes); !ok)
                    return VlmResult<std::vector<GpuPass>>(std::unexpected(std::move(ok).error()));
            // For a "1" image the threshold is added even when the sizes match and plan_resize
            // added nothing.
            return VlmResult<std::vector<GpuPass>>(std::move(passes));
        }
        case OpKind::Reduce: return plan_reduce(gpu, op.as<PipelineOp::Reduce>(), w, h, code, mode);
        case OpKind::Pad:
            return plan_pad(gpu, op.as<PipelineOp::Pad>(), w, h, code, mode, capacity, typed_resize, typed_constant);
        case OpKind::Fit:
            return plan_fit(gpu, op.as<PipelineOp::Fit>(), w, h, storage, code, mode, capacity);
        // Any other op kind goes to the bilevel aspect planner, which returns nullopt for ops it
        // does not handle.
        default: return plan_bilevel_aspect(gpu, op, w, h, code, mode, capacity);
    }
}

VlmResult<void> encode_resample_passes(const gpu::GpuInner& gpu, void* compute_pass, std::span<const GpuPass> passes,
                                       const gpu::BufferPool& set, bool& in_a, std::vector<gpu::Object>& keep,
                                       std::uint64_t& parameter_bytes, std::uint64_t& dispatch_count) {
    // With no passes, no buffer is created and in_a is left alone.
    if (passes.empty()) return {};
    gpu::Driver& d = gpu.driver();
    // All parameter blocks share one uniform buffer at PARAM_BLOCK_BYTES stride. Every block is
    // written before the first dispatch is recorded.
    const std::uint64_t param_bytes = passes.size() * gpu::PARAM_BLOCK_BYTES;
    keep.emplace_back(&d, gpu::ObjectKind::Buffer,
                      d.create_buffer("gpu_resample_params", param_bytes, gpu::usage::UNIFORM | gpu::usage::COPY_DST));
    void* params = keep.back().get();
    for (std::size_t i = 0; i < passes.size(); ++i)
        d.write_buffer(params, i * gpu::PARAM_BLOCK_BYTES, passes[i].params.words.data(), gpu::PARAM_BLOCK_BYTES);
    parameter_bytes += param_bytes;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const GpuPass& p = passes[i];
        // The passes ping-pong between buf_a and buf_b. Pass i reads the buffer the previous pass
        // wrote, so their order in `passes` is the order of execution.
        void* input = in_a ? set.buf_a.get() : set.buf_b.get();
        void* output = in_a ? set.buf_b.get() : set.buf_a.get();
        const gpu::BindingResource block = {params, i * gpu::PARAM_BLOCK_BYTES, gpu::PARAM_BLOCK_BYTES};
        VlmResult<std::pair<std::uint32_t, std::uint32_t>> grid;
        if (p.table.empty()) {
            grid = gpu.encode_dispatch(compute_pass, *p.pipeline, input, output, block, p.out_w, p.out_h);
        } else {
            // Each table gets its own storage buffer, kept alive in `keep`. Its bytes are added to
            // parameter_bytes along with the blocks.
            const std::uint64_t bytes = p.table.size() * sizeof(std::uint32_t);
            keep.emplace_back(&d, gpu::ObjectKind::Buffer,
                              d.create_buffer("gpu_resample_table", bytes, gpu::usage::STORAGE | gpu::usage::COPY_DST));
            d.write_buffer(keep.back().get(), 0, p.table.data(), bytes);
            parameter_bytes += bytes;
            grid = gpu.encode_table_dispatch(compute_pass, *p.pipeline, input, output, block,
                                             {keep.back().get(), 0, bytes}, p.out_w, p.out_h);
        }
        // On an error, in_a and dispatch_count reflect only the passes recorded before it.
        if (!grid) return std::unexpected(std::move(grid).error());
        in_a = !in_a;
        ++dispatch_count;
    }
    return {};
}

}  // namespace vellum::compute::pool_gpu
