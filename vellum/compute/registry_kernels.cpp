// The kernels the registry attaches when it is built. Each operation family keeps
// its list of bindings in `vellum/ops/<family>_register.{hpp,cpp}` and adds it here
// as it lands; keys without an adapter are refused by their backend, so a pipeline
// using them fails with a clear error (CPU) or falls back to the CPU with the reason
// recorded (SIMD).
#include <vector>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blend.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blur.hpp"
#include "vellum/compute/pool_simd/ops/adapters/chops.hpp"
#include "vellum/compute/pool_simd/ops/adapters/color3dlut.hpp"
#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/composite.hpp"
#include "vellum/compute/pool_simd/ops/adapters/contrast.hpp"
#include "vellum/compute/pool_simd/ops/adapters/convolve.hpp"
#include "vellum/compute/pool_simd/ops/adapters/crop_expand.hpp"
#include "vellum/compute/pool_simd/ops/adapters/draw.hpp"
#include "vellum/compute/pool_simd/ops/adapters/extract_band.hpp"
#include "vellum/compute/pool_simd/ops/adapters/geometry.hpp"
#include "vellum/compute/pool_simd/ops/adapters/merge.hpp"
#include "vellum/compute/pool_simd/ops/adapters/noise.hpp"
#include "vellum/compute/pool_simd/ops/adapters/offset.hpp"
#include "vellum/compute/pool_simd/ops/adapters/palette_remap.hpp"
#include "vellum/compute/pool_simd/ops/adapters/paste.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/adapters/rank.hpp"
#include "vellum/compute/pool_simd/ops/adapters/sharpness.hpp"
#include "vellum/compute/pool_simd/ops/adapters/put_pixels.hpp"
#include "vellum/compute/pool_simd/ops/adapters/reduce.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/rotate.hpp"
#include "vellum/compute/pool_simd/ops/adapters/spread.hpp"
#include "vellum/compute/pool_simd/ops/adapters/transform.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/draw/draw_register.hpp"
#include "vellum/ops/chops_register.hpp"
#include "vellum/ops/combine_register.hpp"
#include "vellum/ops/enhance_register.hpp"
#include "vellum/ops/filter_register.hpp"
#include "vellum/ops/geometry_register.hpp"
#include "vellum/ops/imageops_geometry_register.hpp"
#include "vellum/ops/imageops_register.hpp"
#include "vellum/ops/paste_register.hpp"
#include "vellum/ops/pixel_ops_register.hpp"
#include "vellum/ops/resize_register.hpp"

namespace vellum::compute::registry {

// Joins every operation family's CPU binding list into one vector and returns a span over it. The
// entries keep the order of the families in the braced list below, geometry first and draw last.
// Nothing here removes a key that two families both bind, so such a key would appear once for each
// family.
std::span<const AdapterBinding> builtin_cpu_adapters() {
    // Because of `constinit`, the cell must be set up by constant initialization. It therefore
    // exists before any dynamic initializer runs, even one that calls this function early. The
    // vector itself is not built here but by the lambda handed to `get`.
    static constinit pictor::fork_safe::OnceValue<std::vector<AdapterBinding>> cell;
    // The span returned at the end points into whatever this reference names. That span stays
    // valid only as long as the storage behind the static cell, not just for the length of this
    // call.
    const std::vector<AdapterBinding>& all = cell.get([] {
        // Starts empty and grows one family at a time. No size is reserved up front, so appending
        // a family may reallocate the vector.
        std::vector<AdapterBinding> v;
        // A braced list used in a range-for becomes a `std::initializer_list`. Every family
        // function must therefore return the same type, or the code does not compile. Each `list`
        // is a copy of that returned value, and its bindings are appended to the end of `v`.
        for (auto list :
             {ops::geometry_register::geometry_cpu_adapters(), ops::resize_register::resize_cpu_adapters(),
              ops::pixel_ops_register::pixel_ops_cpu_adapters(), ops::filter_register::filter_cpu_adapters(),
              ops::enhance_register::enhance_cpu_adapters(), ops::imageops_register::imageops_cpu_adapters(),
              ops::imageops_geometry_register::imageops_geometry_cpu_adapters(),
              ops::paste_register::paste_cpu_adapters(), ops::chops_register::chops_cpu_adapters(),
              ops::combine_register::combine_cpu_adapters(),
              draw::draw_register::draw_cpu_adapters()})
            v.insert(v.end(), list.begin(), list.end());
        // The finished vector is handed back to `get`, which holds it in the cell.
        return v;
    });
    // The span takes the vector's current data pointer and size. Nothing in this function changes
    // the vector afterwards.
    return all;
}

// Lists the SIMD kernels by key in one fixed table. Any key left out has no SIMD adapter. When the
// binding's key is a `RegistryKey`, each string literal below passes through its `consteval`
// constructor. A misspelt key then stops the build instead of failing at run time.
std::span<const AdapterBinding> builtin_simd_adapters() {
    namespace simd = pool_simd::ops::adapters;
    // `static const` builds the table once and keeps it for the rest of the program. This is what
    // lets the span returned below outlive each call. Several operations share one adapter family,
    // such as the draw shapes or the chops modes, but each key names its own function.
    static const AdapterBinding all[] = {
        {"Invert", &simd::simd_invert},       {"InvertChops", &simd::simd_invert_chops},
        {"Solarize", &simd::simd_solarize},   {"Posterize", &simd::simd_posterize},
        {"Eval", &simd::simd_eval},
        {"Crop", &simd::simd_crop},           {"CropBorder", &simd::simd_crop_border},
        {"Expand", &simd::simd_expand},       {"Constant", &simd::simd_constant},
        {"Duplicate", &simd::simd_duplicate},
        {"Resize", &simd::simd_resize},       {"Scale", &simd::simd_scale},
        {"Contain", &simd::simd_contain},     {"Cover", &simd::simd_cover},
        {"Reduce", &simd::simd_reduce},       {"Thumbnail", &simd::simd_thumbnail},
        {"Fit", &simd::simd_fit},             {"Pad", &simd::simd_pad},
        {"Convert", &simd::simd_convert},     {"Brightness", &simd::simd_brightness},
        {"Autocontrast", &simd::simd_autocontrast}, {"Grayscale", &simd::simd_grayscale},
        {"Colorize", &simd::simd_colorize},   {"RemapPalette", &simd::simd_remap_palette},
        {"Contrast", &simd::simd_contrast},   {"ColorSaturation", &simd::simd_color_saturation},
        {"Color3DLut", &simd::simd_color3dlut},
        {"Transpose", &simd::simd_transpose}, {"Flip", &simd::simd_flip},
        {"Mirror", &simd::simd_mirror},
        {"Rotate", &simd::simd_rotate},
        {"Offset", &simd::simd_offset},
        {"EffectSpread", &simd::simd_effect_spread},
        {"Transform", &simd::simd_transform},
        {"Filter3x3", &simd::simd_filter3x3}, {"Filter5x5", &simd::simd_filter5x5},
        {"BoxBlur", &simd::simd_box_blur},
        {"GaussianBlur", &simd::simd_gaussian_blur},
        {"Equalize", &simd::simd_equalize},
        {"EffectNoise", &simd::simd_effect_noise},
        {"Add", &simd::simd_add},             {"Subtract", &simd::simd_subtract},
        {"AddModulo", &simd::simd_add_modulo}, {"SubtractModulo", &simd::simd_subtract_modulo},
        {"Multiply", &simd::simd_multiply},   {"Screen", &simd::simd_screen},
        {"Lighter", &simd::simd_lighter},     {"Darker", &simd::simd_darker},
        {"Difference", &simd::simd_difference}, {"LogicalAnd", &simd::simd_logical_and},
        {"LogicalOr", &simd::simd_logical_or}, {"LogicalXor", &simd::simd_logical_xor},
        {"Overlay", &simd::simd_overlay},     {"SoftLight", &simd::simd_soft_light},
        {"HardLight", &simd::simd_hard_light},
        {"BlendModule", &simd::simd_blend},
        {"ExtractBand", &simd::simd_extract_band},
        {"Merge", &simd::simd_merge},
        {"MedianFilter", &simd::simd_median_filter}, {"MinFilter", &simd::simd_min_filter},
        {"MaxFilter", &simd::simd_max_filter}, {"RankFilter", &simd::simd_rank_filter},
        {"Sharpness", &simd::simd_sharpness},
        {"PutPixel", &simd::simd_put_pixel},
        {"DrawLine", &simd::simd_draw_line},  {"DrawPolygon", &simd::simd_draw_polygon},
        {"DrawRectangle", &simd::simd_draw_rectangle}, {"DrawRoundedRect", &simd::simd_draw_rounded_rect},
        {"DrawEllipse", &simd::simd_draw_ellipse}, {"DrawCircle", &simd::simd_draw_circle},
        {"DrawArc", &simd::simd_draw_arc},    {"DrawChord", &simd::simd_draw_chord},
        {"DrawPieslice", &simd::simd_draw_pieslice}, {"DrawPoint", &simd::simd_draw_point},
        {"CompositeModule", &simd::simd_composite},
        {"AlphaComposite", &simd::simd_alpha_composite},
        {"Paste", &simd::simd_paste},
        {"PutAlpha", &simd::simd_put_alpha},
        {"PutAlphaData", &simd::simd_put_alpha_data},
        {"PutData", &simd::simd_put_data},
    };
    // The array turns into a span covering all of its entries. Callers see the table in the order
    // it is written here.
    return all;
}

// Passes on the draw family's batch executor unchanged and returns a new value on each call. The
// registry gets it through this function, just as it gets the kernel lists above.
DrawBatchExecutor builtin_draw_batch_executor() { return draw::draw_register::draw_batch_executor(); }

}  // namespace vellum::compute::registry
