/*
 * Maps an image's storage tag and optional mode string to the small integer code shaders branch
 * on, packs the fixed-size parameter block, reads binding declarations out of WGSL source, and
 * holds the static table of shipped shaders. scan_bindings feeds binding_kinds: the scan's count
 * and its two read_write flags pick one of a fixed set of buffer layouts, the same shapes the
 * table rows use. None of the functions keep state. The table is a function-local constexpr array
 * with static storage, handed out as a span.
 */
#include "vellum/compute/gpu/shader_interface.hpp"

#include <algorithm>
#include <charconv>

namespace vellum::compute::gpu {

using raster::dynamic::DynamicTag;

// The mode string wins whenever it is one of the listed names; an absent or unlisted mode falls
// through to the storage tag. For example, "RGBX" on any storage gives 6, while "L" is not listed,
// so ImageLuma8 storage gives 0 through the switch.
std::uint32_t execution_mode_code(DynamicTag storage, const std::optional<std::string>& mode) {
    // Comparisons are exact and case-sensitive, so "cmyk" is not CMYK and falls back to the
    // storage tag.
    if (mode) {
        const std::string& m = *mode;
        if (m == "1" || m == "P") return 0;
        if (m == "PA") return 1;
        if (m == "HSV" || m == "YCbCr") return 2;
        if (m == "CMYK") return 4;
        if (m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N") return 5;
        if (m == "RGBX") return 6;
        if (m == "I") return 7;
        if (m == "F") return 8;
    }
    // Fallback by storage alone: ImageLumaA8 gives 1 and ImageRgb8 gives 2. Every tag not named
    // here, including any added later to DynamicTag, gives 3, so the function returns a code for
    // every input.
    switch (storage) {
        case DynamicTag::ImageLuma8: return 0;
        case DynamicTag::ImageLumaA8: return 1;
        case DynamicTag::ImageRgb8: return 2;
        case DynamicTag::ImageLuma16: return 5;
        default: return 3;
    }
}

// The block is value-initialised, so every word not written here stays zero. The header fills
// words 0..3 and the operation's words start at 4. The output size goes directly after the copied
// words rather than in fixed slots. With three op words, they land in 4..6, out_w in 7, out_h in
// 8, and words 9..63 remain zero.
ParamBlock make_param_block(const ParamsHeader& header, std::span<const std::uint32_t> op_words, std::uint32_t out_w,
                            std::uint32_t out_h) {
    ParamBlock b;
    b.words[0] = header.width;
    b.words[1] = header.height;
    b.words[2] = header.mode;
    b.words[3] = header.pad;
    // Callers pass at most the 58 words a block has room for (the longest
    // operation list is 25 filter weights and two more words).
    const std::size_t n = std::min(op_words.size(), PARAM_BLOCK_WORDS - 6);
    // The clamp to 64 - 6 = 58 keeps the last write at index 5 + n <= 63. With n = 58, out_h lands
    // in word 63. Any op words past 58 are dropped.
    std::copy_n(op_words.begin(), n, b.words.begin() + 4);
    // Placed after the copied words, so a shader reading the output size must know its own op-word
    // count.
    b.words[4 + n] = out_w;
    b.words[5 + n] = out_h;
    return b;
}

namespace {

// Only spaces and tabs are stripped. Lines already have '\n' and a trailing '\r' removed, and any
// other character left here makes read_index fail.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// An unsigned 32-bit decimal with an optional leading '+', nothing else.
std::optional<std::uint32_t> read_index(std::string_view s) {
    // Only one '+' is accepted. "++3" and "-3" are rejected by the next check, and so is a lone
    // "+", which is empty once the prefix is removed.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    std::uint32_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed and fit in 32 bits. "12a" fails because p stops before the
    // end, and "4294967296" fails with result_out_of_range.
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// Works on plain text line by line and takes only the first "@binding(" on each line. The text up
// to the next ')' is trimmed and parsed, and lines whose index does not parse, such as
// "@binding(N)", are skipped. Any line containing the pattern counts, wherever it sits in the
// source.
BindingScan scan_bindings(std::string_view source) {
    std::vector<std::string_view> lines;
    // The <= bound makes the text after the last '\n' its own line, even when it is empty. An
    // empty source yields one empty line. start = end + 1 then passes size(), which ends the loop.
    for (std::size_t start = 0; start <= source.size();) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    std::optional<std::uint32_t> highest;
    for (std::string_view line : lines) {
        const std::size_t at = line.find("@binding(");
        if (at == std::string_view::npos) continue;
        // 9 is the length of "@binding(".
        const std::string_view rest = line.substr(at + 9);
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos) continue;
        // Keeps the maximum over all lines, so order and repeated indices do not matter. Bindings
        // 0, 2, 2 give highest 2.
        if (auto v = read_index(trim(rest.substr(0, close)))) highest = highest ? std::max(*highest, *v) : *v;
    }
    BindingScan s;
    // With no parsable index, count stays 0 and both flags stay false, so binding_kinds returns an
    // empty layout.
    if (!highest) return s;
    // count is highest + 1; the UINT32_MAX case saturates instead of wrapping to 0.
    s.count = *highest == UINT32_MAX ? UINT32_MAX : *highest + 1;
    // Only for a four-binding shader (highest 3). The first line containing the exact text
    // "@binding(1)" decides, and "read_write" anywhere on that line sets the flag. Unlike the
    // trimmed parse, "@binding( 1 )" does not match here.
    if (*highest == 3) {
        for (std::string_view line : lines) {
            if (line.find("@binding(1)") != std::string_view::npos) {
                s.binding1_read_write = line.find("read_write") != std::string_view::npos;
                break;
            }
        }
    }
    // Only for a two-binding shader (highest 1). There is no break: any line with the exact
    // "@binding(0)" and "var<storage, read_write>" sets the flag, and nothing clears it. Spacing
    // inside the var<> text must match exactly.
    if (*highest == 1) {
        for (std::string_view line : lines) {
            if (line.find("@binding(0)") != std::string_view::npos &&
                line.find("var<storage, read_write>") != std::string_view::npos)
                s.binding0_read_write = true;
        }
    }
    return s;
}

// Picks the layout from count alone and consults the flags only for counts 4 and 2. Count 4 with
// binding 1 read_write gives the input/output/params/table order of the table rows, and without it
// the image/mask/histogram/params order. Count 2 gives {Storage, Uniform} when binding 0 is
// read_write, else {ReadOnlyStorage, Storage}. Counts 0, 1 and 6 or more give an empty vector.
std::vector<BindingKind> binding_kinds(const BindingScan& s) {
    using enum BindingKind;
    switch (s.count) {
        case 5: return {ReadOnlyStorage, ReadOnlyStorage, ReadOnlyStorage, Storage, Uniform};
        case 4:
            if (s.binding1_read_write) return {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage};
            return {ReadOnlyStorage, ReadOnlyStorage, Storage, Uniform};
        case 3: return {ReadOnlyStorage, Storage, Uniform};
        case 2:
            if (s.binding0_read_write) return {Storage, Uniform};
            return {ReadOnlyStorage, Storage};
        default: return {};
    }
}

// Each row gives the file, key, binding names in index order, kinds, and count. Slots past count
// in the five-element arrays are value-initialised, so only the first count entries carry meaning.
// Every row here has count 3 or 4, with kinds matching a binding_kinds shape for that count.
std::span<const ShaderInterface> shader_interfaces() {
    using enum BindingKind;
    static constexpr ShaderInterface TABLE[] = {
        {"duplicate.wgsl", "Duplicate", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"invert.wgsl", "Invert", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"invert_chops.wgsl", "InvertChops", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"posterize.wgsl", "Posterize", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"solarize.wgsl", "Solarize", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"grayscale.wgsl", "Grayscale", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"brightness.wgsl", "Brightness", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"color_saturation.wgsl", "ColorSaturation", {"input", "output", "params"},
         {ReadOnlyStorage, Storage, Uniform}, 3},
        {"remap_palette.wgsl", "RemapPalette", {"input", "output", "params", "table"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"eval.wgsl", "Eval", {"input", "output", "params", "table"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"contrast.wgsl", "Contrast", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"colorize.wgsl", "Colorize", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"color_3dlut.wgsl", "Color3DLut", {"input", "output", "params", "table"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"convert.wgsl", "Convert", {"input", "output", "params", "table"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"add.wgsl", "Add", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"subtract.wgsl", "Subtract", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"multiply.wgsl", "Multiply", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"screen.wgsl", "Screen", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"multiply_screen.wgsl", "__internal_multiply_screen", {"input", "output", "params", "other"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"darker.wgsl", "Darker", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"lighter.wgsl", "Lighter", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"difference.wgsl", "Difference", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"overlay.wgsl", "Overlay", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"hard_light.wgsl", "HardLight", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"soft_light.wgsl", "SoftLight", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"add_modulo.wgsl", "AddModulo", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"subtract_modulo.wgsl", "SubtractModulo", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"logical_and.wgsl", "LogicalAnd", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"logical_or.wgsl", "LogicalOr", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"logical_xor.wgsl", "LogicalXor", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"blend_module.wgsl", "BlendModule", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"alpha_composite.wgsl", "AlphaComposite", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"paste.wgsl", "Paste", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"extract_band.wgsl", "ExtractBand", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"put_alpha.wgsl", "PutAlpha", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"put_alpha_data.wgsl", "PutAlphaData", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"put_data.wgsl", "PutData", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"merge.wgsl", "Merge", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"put_pixel.wgsl", "PutPixel", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"effect_spread.wgsl", "EffectSpread", {"input", "output", "params", "mapping"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"effect_noise.wgsl", "EffectNoise", {"input", "output", "params", "noise"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"draw.wgsl", "DrawLine", {"input", "output", "params", "drawn"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"composite_module.wgsl", "CompositeModule", {"input", "output", "params", "other"}, {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"autocontrast.wgsl", "Autocontrast", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"equalize.wgsl", "Equalize", {"input", "output", "params", "table"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"histogram_clear.wgsl", "__internal_histogram_clear", {"image", "histogram", "params"},
         {ReadOnlyStorage, Storage, Uniform}, 3},
        {"autocontrast_histogram.wgsl", "__internal_autocontrast_histogram", {"image", "mask", "histogram", "params"},
         {ReadOnlyStorage, ReadOnlyStorage, Storage, Uniform}, 4},
        {"equalize_histogram.wgsl", "__internal_equalize_histogram", {"image", "mask", "histogram", "params"},
         {ReadOnlyStorage, ReadOnlyStorage, Storage, Uniform}, 4},
        {"autocontrast_cutoff.wgsl", "__internal_autocontrast_lut", {"histogram", "lut", "params", "exact"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"equalize_cdf.wgsl", "__internal_equalize_lut", {"histogram", "lut", "params"},
         {ReadOnlyStorage, Storage, Uniform}, 3},
        {"point_op.wgsl", "__internal_histogram_remap", {"input", "output", "params", "lut"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"self_check.wgsl", "__internal_self_check", {"input", "output", "params"},
         {ReadOnlyStorage, Storage, Uniform}, 3},
        {"transpose.wgsl", "Transpose", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"crop.wgsl", "Crop", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"crop_border.wgsl", "CropBorder", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"expand.wgsl", "Expand", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"flip.wgsl", "Flip", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"mirror.wgsl", "Mirror", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"offset.wgsl", "Offset", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"constant.wgsl", "Constant", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"rotate.wgsl", "Rotate", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"filter_3x3.wgsl", "Filter3x3", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"filter_5x5.wgsl", "Filter5x5", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"median_filter.wgsl", "MedianFilter", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"rank_filter.wgsl", "RankFilter", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"max_filter.wgsl", "MaxFilter", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"min_filter.wgsl", "MinFilter", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"sharpness.wgsl", "Sharpness", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"box_blur.wgsl", "BoxBlur", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"gaussian_blur.wgsl", "GaussianBlur", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"transform.wgsl", "Transform", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"transform_geometry.wgsl", "__internal_transform_geometry", {"input", "output", "params", "table"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"box_blur_h.wgsl", "__internal_blur_h", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"box_blur_v.wgsl", "__internal_blur_v", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"resize_convolution_h.wgsl", "__internal_resize_h", {"input", "output", "params", "coeffs"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"resize_convolution_v.wgsl", "__internal_resize_v", {"input", "output", "params", "coeffs"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"resize_typed_h.wgsl", "__internal_resize_typed_h", {"input", "output", "params", "coeffs"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"resize_typed_v.wgsl", "__internal_resize_typed_v", {"input", "output", "params", "coeffs"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"resize_typed_tile.wgsl", "__internal_resize_typed_tile", {"input", "output", "params", "coeffs"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"resize_nearest.wgsl", "Resize", {"input", "output", "params", "index"},
         {ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}, 4},
        {"reduce.wgsl", "Reduce", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"pad.wgsl", "Pad", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"thumbnail.wgsl", "Thumbnail", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"contain.wgsl", "Contain", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"cover.wgsl", "Cover", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"scale.wgsl", "Scale", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
        {"fit.wgsl", "Fit", {"input", "output", "params"}, {ReadOnlyStorage, Storage, Uniform}, 3},
    };
    // The span views the static constexpr array, so it never dangles and its size is the number of
    // rows.
    return TABLE;
}

}  // namespace vellum::compute::gpu
