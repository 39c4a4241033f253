// The conversion layout of the executor: see layouts.hpp (the table itself is in
// admission_layouts.cpp).
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

NativeConvertLayout native_convert_layout(DynamicTag v, pipeline::ConvertMode t, const ModeText& m) {
    using pipeline::ConvertMode;
    NativeConvertLayout out;
    const auto target = convert_target_channels(t);
    if (!target) return out;  // "P" and "1": no vector conversion
    out.target_channels = *target;
    const auto source = native_byte_layout(v, m);
    if (!source) return out;
    out.source_channels = *source;
    out.grey_source = *source < 3;
    out.rgbx_source = mode_is(m, "RGBX");
    out.luma_target = t == ConvertMode::L || t == ConvertMode::LA;
    out.cmyk_target = t == ConvertMode::CMYK;
    out.hsv_target = t == ConvertMode::HSV;
    out.ycbcr_target = t == ConvertMode::YCbCr;
    out.i_target = t == ConvertMode::I;
    out.f_target = t == ConvertMode::F ? 1 : 0;
    return out;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
