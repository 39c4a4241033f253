// The lowering of `Thumbnail` for the GPU (see lower_resize.hpp).
#include "vellum/compute/pool_gpu/lower_resize.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/bilevel.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

// An absent mode matches no name.
bool mode_is(const ModeText& mode, const char* name) { return mode && *mode == name; }

// trunc(size / target * 0.5) as the CPU's thumbnail computes it (target <= size).
std::uint32_t unraised_factor(std::uint32_t size, std::uint32_t target) {
    // The division runs in double precision and the result saturates into 32 bits: size 1000,
    // target 100 gives 1000 / 100 * 0.5 = 5.
    return numeric::saturating_cast<std::uint32_t>(static_cast<double>(size) / static_cast<double>(target) * 0.5);
}

}  // namespace

bool gpu_f_thumbnail_constant_is_exact(const PipelineOp& step, std::uint32_t src_w, std::uint32_t src_h,
                                       const DynamicImage& image) {
    if (image.tag() != DynamicTag::ImageRgba8 || src_w == 0 || src_h == 0) return false;
    const std::uint64_t pixels = std::uint64_t{src_w} * src_h;
    const auto bytes = image.as_bytes();
    // Each pixel must be one 4-byte word, so the byte count has to equal pixels * 4.
    if (pixels > 0x10000000 || bytes.size() != pixels * 4) return false;
    std::uint32_t first = 0;
    std::memcpy(&first, bytes.data(), 4);
    // Every pixel is compared bit for bit with the first, so the image must be a single constant.
    for (std::uint64_t i = 1; i < pixels; ++i)
        if (std::memcmp(bytes.data() + i * 4, &first, 4) != 0) return false;
    const float v = std::bit_cast<float>(first);
    if (!std::isfinite(v) || first == 0x80000000u) return false;
    // Positive zero is accepted whatever the factors; other finite values need both factors at
    // most 1.
    if (first == 0) return true;
    const auto* t = step.get_if<PipelineOp::Thumbnail>();
    if (!t || t->width == 0 || t->height == 0) return false;
    // A factor of at most 1 means a target of at least about half the size: 300 to 100 gives
    // trunc(1.5) = 1 and passes, while 400 to 100 gives 2 and fails.
    return unraised_factor(src_w, std::min(src_w, t->width)) <= 1 &&
           unraised_factor(src_h, std::min(src_h, t->height)) <= 1;
}

bool gpu_thumbnail_requires_exact_host_control(const PipelineOp& step, std::uint32_t src_w, std::uint32_t src_h,
                                               const DynamicImage* image, const ModeText& mode) {
    const auto* t = step.get_if<PipelineOp::Thumbnail>();
    if (!t) return false;
    // An empty source or target always keeps the host in control.
    if (src_w == 0 || src_h == 0 || t->width == 0 || t->height == 0) return true;
    if (t->filter == 0 || mode_is(mode, "1") || mode_is(mode, "P")) return false;
    const std::uint32_t fx = unraised_factor(src_w, std::min(src_w, t->width));
    const std::uint32_t fy = unraised_factor(src_h, std::min(src_h, t->height));
    if (mode_is(mode, "F")) {
        if (fx <= 1 && fy <= 1) return false;
        // Without the pixels (any op after the first) a reducing "F" thumbnail keeps host control.
        return image == nullptr || !gpu_f_thumbnail_constant_is_exact(step, src_w, src_h, *image);
    }
    if (mode_is(mode, "I")) return true;
    // LA and RGBA storage leave host control unless the mode is CMYK, RGBa or RGBX; for those
    // three modes a reducing factor is then checked for divisibility as for other storages.
    if (image != nullptr && (image->tag() == DynamicTag::ImageLumaA8 || image->tag() == DynamicTag::ImageRgba8) &&
        !mode_is(mode, "CMYK") && !mode_is(mode, "RGBa") && !mode_is(mode, "RGBX"))
        return false;
    const std::uint32_t rx = std::max(fx, 1u), ry = std::max(fy, 1u);
    if (rx == 1 && ry == 1) return false;
    // Factors are raised to at least 1; an uneven split needs the host: 1001 wide with factor 5
    // leaves 1001 % 5 = 1.
    return src_w % rx != 0 || src_h % ry != 0;
}

std::vector<PipelineOp> lower_thumbnails(std::vector<PipelineOp> ops, const DynamicImage& source,
                                         const ModeText& mode) {
    std::vector<PipelineOp> out;
    // A lowered thumbnail may become two ops; the reservation is only a hint.
    out.reserve(ops.size() + 1);
    std::uint32_t w = source.width(), h = source.height();
    const DynamicTag tag = source.tag();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        PipelineOp& op = ops[i];
        const auto* t = op.get_if<PipelineOp::Thumbnail>();
        const auto size = op_output_size(op, w, h);
        // The pixels are known only for the batch's first op; later ones are
        // judged without them (an "F" thumbnail then stays on the host).
        const DynamicImage* image = i == 0 ? &source : nullptr;
        // A "1" thumbnail stays itself: a Resize would threshold the bytes it keeps
        // (vellum/ops/bilevel.hpp), and the resample passes plan it as it is.
        if (t && size && ops::bilevel::same_bilevel_result(OpKind::Thumbnail, OpKind::Resize, mode) &&
            !gpu_thumbnail_requires_exact_host_control(op, w, h, image, mode)) {
            // "P" images are resampled with filter 0 whatever the thumbnail asks.
            const std::uint8_t f = mode_is(mode, "P") ? 0 : t->filter;
            const auto [tw, th] = *size;
            const bool byte_reduce = tag != DynamicTag::ImageLumaA8 && tag != DynamicTag::ImageRgba8
                                         ? true
                                         : mode_is(mode, "CMYK") || mode_is(mode, "RGBa") || mode_is(mode, "RGBX");
            const std::uint32_t fx = std::max(unraised_factor(w, tw), 1u), fy = std::max(unraised_factor(h, th), 1u);
            // 1000 x 800 to 100 x 80 gives factors 5 and 5, both dividing evenly, so a 5 x 5
            // Reduce to 200 x 160 comes before the Resize to 100 x 80.
            if (f != 0 && !mode_is(mode, "F") && !mode_is(mode, "I") && byte_reduce && (fx >= 2 || fy >= 2) &&
                w % fx == 0 && h % fy == 0) {
                PipelineOp::Reduce r;
                r.x_factor = fx, r.y_factor = fy;
                out.emplace_back(r);
            }
            PipelineOp::Resize r;
            r.filter = f, r.width = tw, r.height = th;
            out.emplace_back(r);
        } else {
            out.push_back(std::move(op));
        }
        // The size follows each original op's output, whether or not it was lowered.
        if (size) std::tie(w, h) = *size;
    }
    return out;
}

}  // namespace vellum::compute::pool_gpu
