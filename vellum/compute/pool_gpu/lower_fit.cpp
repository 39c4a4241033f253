#include "vellum/compute/pool_gpu/lower_fit.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_gpu {
namespace {

namespace vr = ops::vlm_resize;

// The CPU's plain "F" resize answers an image of one finite value (not -0) with
// that value; the boxed resample convolves it like any other image.
bool copied_constant(const DynamicImage& source) {
    const auto bytes = source.as_bytes();
    if (bytes.size() < 4) return false;
    std::uint32_t first = 0;
    std::memcpy(&first, bytes.data(), 4);
    if ((first & 0x7fffffffu) > 0x7f7fffffu || first == 0x80000000u) return false;
    for (std::size_t i = 4; i + 4 <= bytes.size(); i += 4)
        if (std::memcmp(bytes.data() + i, bytes.data(), 4) != 0) return false;
    return true;
}

// The boxed table of the whole axis equals the plain resize's table (or the axis
// keeps its size, which both leave unresampled). The plain resize builds "F" and
// "I" tables from the float kernels, 16-bit ones from the filter's own kernel.
bool same_tables(std::uint32_t out, std::uint32_t in, vr::ResampleFilter filter, bool words) {
    if (out == in) return true;
    const auto fk = words ? ops::resize::float_resize::float_filter_kernel(filter) : vr::filter_from_resample(filter);
    return vr::precompute_coeffs_f64_boxed(out, in, filter, 0.0f, static_cast<float>(in)) ==
           *vr::precompute_coeffs_f64(out, in, fk.kernel, fk.support);
}

bool sixteen_bit_mode(std::string_view m) { return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N"; }

}  // namespace

bool gpu_fit_is_plain_resize(const PipelineOp& op, const DynamicImage& source, const ModeText& mode) {
    const auto* f = op.get_if<PipelineOp::Fit>();
    if (f == nullptr || !mode || f->filter == 0) return false;
    const bool words = (*mode == "F" || *mode == "I") && source.tag() == raster::dynamic::DynamicTag::ImageRgba8;
    if (!words && !(sixteen_bit_mode(*mode) && source.tag() == raster::dynamic::DynamicTag::ImageLuma16))
        return false;
    const auto filter = vr::resample_filter_from_code(f->filter);
    const std::uint32_t w = source.width(), h = source.height(), tw = f->width, th = f->height;
    if (!filter || w == 0 || h == 0 || tw == 0 || th == 0) return false;
    // The replays' bound also keeps the tables and the scan below small.
    if (std::uint64_t{w} * h > TYPED_REPLAY_MAX || std::uint64_t{tw} * th > TYPED_REPLAY_MAX ||
        std::uint64_t{tw} * h > TYPED_REPLAY_MAX)
        return false;
    const auto plan = ops::imageops_size::fit_plan(w, h, tw, th, f->bleed, f->centering_x, f->centering_y);
    if (!plan || plan->copy) return false;
    if (static_cast<float>(plan->x0) != 0.0f || static_cast<float>(plan->y0) != 0.0f ||
        static_cast<float>(plan->x1) != static_cast<float>(w) || static_cast<float>(plan->y1) != static_cast<float>(h))
        return false;
    if (*mode == "F") {
        // The plain "F" resize runs a tall image that loses both sides vertical
        // pass first, and copies one value as it is.
        const bool tall = std::uint64_t{w} * 100 <= 0xffffffffu && th < h &&
                          std::uint64_t{h} > std::uint64_t{w} * 100 && tw != w;
        if (tall || copied_constant(source)) return false;
    }
    return same_tables(tw, w, *filter, words) && same_tables(th, h, *filter, words);
}

std::vector<PipelineOp> lower_whole_box_fits(std::vector<PipelineOp> ops, const DynamicImage& source,
                                             const ModeText& mode) {
    // The pixels are known only for the batch's first op.
    if (ops.empty() || !gpu_fit_is_plain_resize(ops[0], source, mode)) return ops;
    const auto& f = ops[0].as<PipelineOp::Fit>();
    PipelineOp::Resize r;
    r.filter = f.filter, r.width = f.width, r.height = f.height;
    ops[0] = PipelineOp(r);
    return ops;
}

}  // namespace vellum::compute::pool_gpu
