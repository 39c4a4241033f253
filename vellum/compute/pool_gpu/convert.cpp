// The read-back image (packed RGBA texels) turned into the batch's result layout.
#include <cstdint>
#include <utility>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/image/materialize.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using pipeline::PixelMode;
using raster::dynamic::DynamicTag;

namespace {

// Sentinels: NO_PUT_ALPHA means no PutAlpha decides the output, and NO_COLOR_TYPE means no color
// type is set; the real color types are 0 L, 1 LA, 2 RGB and 3 RGBA.
constexpr std::uint8_t NO_PUT_ALPHA = 12;
constexpr std::uint8_t NO_COLOR_TYPE = 13;

// The first `band_count` bytes among R and A (bytes 0 and 3) of every texel.
VlmResult<DynamicImage> take_bands(const raster::dynamic::ImageRgba8& rgba, bool with_alpha, const char* mismatch) {
    const std::uint32_t w = rgba.width(), h = rgba.height();
    const std::uint64_t pixels = std::uint64_t{w} * h;
    DynamicImage out = with_alpha ? DynamicImage(raster::dynamic::ImageLumaA8(w, h))
                                  : DynamicImage(raster::dynamic::ImageLuma8(w, h));
    // A zero-area image is returned as the empty L or LA image without touching its bytes.
    if (pixels == 0) return out;
    auto dst = out.as_bytes_mut();
    const std::uint64_t bands = with_alpha ? 2 : 1;
    const DynamicImage held(rgba);
    const auto src = held.as_bytes();
    // Both spans are checked against the pixel count before any index is used: a short buffer
    // returns the given mismatch message as an internal error.
    if (!dst || dst->size() < pixels * bands || src.size() < pixels * 4)
        return std::unexpected(VlmError::internal_error(mismatch));
    for (std::uint64_t i = 0; i < pixels; ++i) {
        (*dst)[i * bands] = src[i * 4];
        if (with_alpha) (*dst)[i * bands + 1] = src[i * 4 + 3];
    }
    return out;
}

}  // namespace

std::uint8_t gpu_output_color_type(std::uint8_t target_code) noexcept {
    // Target codes 0..8 map to output color types; code 9 or above gives NO_COLOR_TYPE, which
    // convert_result treats as keeping the source layout.
    static constexpr std::uint8_t TABLE[9] = {0, 1, 2, 3, 3, 2, 2, 3, 3};
    return target_code < 9 ? TABLE[target_code] : NO_COLOR_TYPE;
}

VlmResult<DynamicImage> put_alpha_output(DynamicImage image, std::uint8_t code) {
    raster::dynamic::ImageRgba8 rgba = image.to_rgba8();
    // Source codes 0, 1, 4 and 5 give a two-band LA image built from R and A; any other code keeps
    // all four RGBA bands.
    if (code == 0 || code == 1 || code == 4 || code == 5)
        return take_bands(rgba, true, "GPU putalpha buffer shape mismatch");
    return DynamicImage(std::move(rgba));
}

VlmResult<DynamicImage> gpu_result_as_color_type(DynamicImage image, std::uint8_t color_type) {
    raster::dynamic::ImageRgba8 rgba = image.to_rgba8();
    switch (color_type) {
        case 0: return take_bands(rgba, false, "GPU L output shape mismatch");
        case 1: return take_bands(rgba, true, "GPU LA output shape mismatch");
        case 2: return DynamicImage(DynamicImage(std::move(rgba)).to_rgb8());
        case 3: return DynamicImage(std::move(rgba));
        default: return std::unexpected(VlmError::internal_error("unsupported GPU output color type"));
    }
}

VlmResult<DynamicImage> convert_result(OpSpan ops, DynamicTag source_layout, DynamicImage readback) {
    std::uint8_t put_alpha = NO_PUT_ALPHA, color = NO_COLOR_TYPE;
    // The last deciding op wins: a color-setting op clears put_alpha, a PutAlpha clears color, and
    // kinds not listed leave both as they were.
    for (const PipelineOp& op : ops) {
        switch (op.kind()) {
            case OpKind::Convert:
                put_alpha = NO_PUT_ALPHA;
                color = gpu_output_color_type(static_cast<std::uint8_t>(op.as<PipelineOp::Convert>().mode));
                break;
            case OpKind::Merge:
                put_alpha = NO_PUT_ALPHA;
                color = gpu_output_color_type(static_cast<std::uint8_t>(op.as<PipelineOp::Merge>().mode));
                break;
            case OpKind::Grayscale:
            case OpKind::Constant:
            case OpKind::EffectNoise:
            case OpKind::ExtractBand: put_alpha = NO_PUT_ALPHA, color = 0; break;
            case OpKind::Colorize: put_alpha = NO_PUT_ALPHA, color = 2; break;
            case OpKind::Color3DLut: {
                const PixelMode t = op.as<PipelineOp::Color3DLut>().target_mode;
                put_alpha = NO_PUT_ALPHA;
                // For Color3DLut, an RGB target gives type 2, an RGBA or CMYK target gives type 3,
                // and anything else keeps the source layout.
                color = t == PixelMode::RGB ? 2 : (t == PixelMode::RGBA || t == PixelMode::CMYK) ? 3 : NO_COLOR_TYPE;
                break;
            }
            case OpKind::PutAlpha:
                put_alpha = static_cast<std::uint8_t>(op.as<PipelineOp::PutAlpha>().source_mode);
                color = NO_COLOR_TYPE;
                break;
            case OpKind::PutAlphaData:
                put_alpha = static_cast<std::uint8_t>(op.as<PipelineOp::PutAlphaData>().source_mode);
                color = NO_COLOR_TYPE;
                break;
            default: break;
        }
    }
    // A pending PutAlpha takes precedence; with neither set, preserve_mode maps the RGBA readback
    // back to the source layout.
    if (put_alpha != NO_PUT_ALPHA) return put_alpha_output(std::move(readback), put_alpha);
    if (color == NO_COLOR_TYPE) return image::preserve_mode(source_layout, std::move(readback));
    return gpu_result_as_color_type(std::move(readback), color);
}

}  // namespace vellum::compute::pool_gpu
