#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "pictor/fork_safe.hpp"
#include "pictor/numeric.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_simd/ops/adapters/hsv_form_proof.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows_avx512.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/ops/convert_rows.hpp"
#include "vellum/ops/enhance_kernels.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using OpKind = pipeline::OpKind;
using pipeline::ConvertMode;
using kernels::ColourPlan;
using kernels::ColourTarget;

namespace {

namespace kf = vellum::ops::kernel_frame;

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

bool mode_is(const ModeText& mode, std::string_view name) { return mode && *mode == name; }

DynamicTag tag_of(std::size_t channels) {
    switch (channels) {
        case 1: return DynamicTag::ImageLuma8;
        case 2: return DynamicTag::ImageLumaA8;
        case 3: return DynamicTag::ImageRgb8;
        default: return DynamicTag::ImageRgba8;
    }
}

std::optional<ColourTarget> colour_target(ConvertMode t) {
    switch (t) {
        case ConvertMode::L: return ColourTarget::L;
        case ConvertMode::LA: return ColourTarget::LA;
        case ConvertMode::RGB: return ColourTarget::RGB;
        case ConvertMode::RGBA: return ColourTarget::RGBA;
        case ConvertMode::CMYK: return ColourTarget::CMYK;
        case ConvertMode::YCbCr: return ColourTarget::YCbCr;
        case ConvertMode::I: return ColourTarget::I;
        case ConvertMode::F: return ColourTarget::F;
        default: return std::nullopt;  // "HSV", "P", "1": not made here
    }
}

// The plan of a conversion of this storage, or none when the colour rows do not
// make it (or the YCbCr tables have no integer form on this build).
std::optional<ColourPlan> convert_plan(const DynamicImage& image, ConvertMode target, const ModeText& mode) {
    const auto t = colour_target(target);
    const auto src = native_byte_layout(image.tag(), mode);
    if (!t || !src) return std::nullopt;
    ColourPlan plan;
    plan.target = *t;
    plan.source = *src;
    plan.padding_alpha = mode_is(mode, "RGBX");
    if (*t == ColourTarget::YCbCr && *src >= 3) {
        const auto& forms = vellum::ops::convert_rows::ycbcr_forms();
        if (!forms) return std::nullopt;
        for (std::size_t k = 0; k < 8; ++k) {
            plan.mul[k] = (*forms)[k].mul;
            plan.add[k] = (*forms)[k].add;
        }
        // The 16-bit forms of the process's tables, found and checked once.
        static constinit pictor::fork_safe::OnceValue<kernels::ColourPlan> cell;
        const kernels::ColourPlan& narrow = cell.get([&] {
            kernels::ColourPlan n = plan;
            kernels::fit_ycbcr_narrow(n);
            kernels::fit_ycbcr_offsets(n);
            return n;
        });
        plan.narrow = narrow.narrow;
        plan.whole = narrow.whole;
        plan.frac = narrow.frac;
        plan.low = narrow.low;
        plan.bias = narrow.bias;
        plan.offsets = narrow.offsets;
        plan.slope = narrow.slope;
        plan.shift = narrow.shift;
        plan.scale = narrow.scale;
        plan.base = narrow.base;
        plan.ones = narrow.ones;
    }
    return plan;
}

// A 16-bit grey storage of an "I;16" family mode into an 8-bit target: samples
// clipped to 255 first, and "CMYK" from the RGB form (as the CPU, which does not
// count this storage as grey).
std::optional<ColourPlan> luma16_plan(const DynamicImage& image, ConvertMode target, const ModeText& mode) {
    if (!native_convert_luma16_supported(image, target, mode)) return std::nullopt;
    const auto t = colour_target(target);
    if (!t || image.as_bytes().size() != std::uint64_t{image.width()} * image.height() * 2) return std::nullopt;
    ColourPlan plan;
    plan.target = *t;
    plan.source = 1;
    plan.grey_as_rgb = true;
    return plan;
}

// w x h x channels bytes exactly, w and h non-zero.
bool exact_bytes(const DynamicImage& image, std::size_t channels) {
    const auto total = pictor::numeric::checked_mul(std::uint64_t{image.width()} * image.height(),
                                                    std::uint64_t{channels});
    return image.width() != 0 && image.height() != 0 && total && *total == image.as_bytes().size();
}

std::uint64_t group_count(std::uint32_t width, std::uint32_t height) {
    return pictor::numeric::checked_mul((std::uint64_t{width} + 15) / 16, std::uint64_t{height}).value_or(UINT64_MAX);
}

// The blocks a conversion of n pixels counts, by the block its kind works in:
// 4 pixels for "CMYK"; 8 for "HSV", "YCbCr", "I", "F" and the luma of a colour
// source; a byte shuffle of as many whole pixels as 16 bytes hold of the wider of
// the source and the target for the other layout changes. Tails are zero-padded
// blocks, so nothing is counted as tail.
std::uint64_t convert_vector_blocks(std::uint64_t n, ConvertMode target, std::size_t source_channels,
                                    std::size_t target_channels) {
    const auto blocks_of = [n](std::uint64_t per_block) { return n / per_block + (n % per_block != 0); };
    switch (target) {
        case ConvertMode::CMYK: return blocks_of(4);
        case ConvertMode::HSV:
        case ConvertMode::YCbCr:
        case ConvertMode::I:
        case ConvertMode::F: return blocks_of(8);
        default: break;
    }
    const bool luma_target = target == ConvertMode::L || target == ConvertMode::LA;
    if (source_channels >= 3 && luma_target) return blocks_of(8);
    return blocks_of(16 / std::max<std::size_t>({source_channels, target_channels, 1}));
}

// A new image of `out_channels` bytes per pixel whose rows `row(in row, out row,
// width)` writes in full; rows on the pool for large outputs. Allocation errors
// (the checked-dimension limit included) are passed on.
// What an operation records of its pass: blocks and path; by default one block
// per 16 pixels of a row, path "vector".
struct PassRecord {
    std::optional<std::uint64_t> blocks;
    std::string_view path = "vector";
};

// Row by row, or with `across_rows` in runs of up to 65,536 pixels that pass row
// ends (the rows are packed), for kernels that map each pixel on its own: fewer
// calls, and no short loop end at every row.
template <class Row>
VlmResult<DynamicImage> row_mapped(const DynamicImage& image, std::size_t in_channels, std::size_t out_channels,
                                   Row row, PassRecord rec = {}, bool across_rows = false) {
    const std::uint32_t w = image.width(), h = image.height();
    auto out = kf::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(out_channels));
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* in = image.as_bytes().data();
    const std::size_t in_row = std::size_t{w} * in_channels, out_row = std::size_t{w} * out_channels;
    if (across_rows) {
        constexpr std::size_t RUN = std::size_t{1} << 16;
        const std::size_t n = std::size_t{w} * h;
        std::uint8_t* o = out->data();
        kf::for_each_range((n + RUN - 1) / RUN, out->size() >= POOL_FROM_BYTES, [&](std::size_t a, std::size_t b) {
            for (std::size_t k = a; k < b; ++k) {
                const std::size_t first = k * RUN, count = std::min(RUN, n - first);
                row(in + first * in_channels, o + first * out_channels, count);
            }
        });
    } else {
        kf::for_each_row(
            std::span<std::uint8_t>(out->data(), out->size()), out_row, h, out->size() >= POOL_FROM_BYTES,
            [&](std::uint32_t y, std::span<std::uint8_t> r) { row(in + std::size_t{y} * in_row, r.data(), w); });
    }
    auto wrapped = kf::wrap_output(tag_of(out_channels), w, h, std::move(*out), out_channels);
    if (!wrapped) return std::unexpected(std::move(wrapped).error());
    if (rec.path == "native-copy") record_pipeline_operation_path(rec.path);
    record_pipeline_operation_vector_blocks(rec.blocks ? *rec.blocks : group_count(w, h));
    record_pipeline_operation_scalar_tail(0);
    if (rec.path != "native-copy") record_pipeline_operation_path(rec.path);
    return std::move(*wrapped);
}

// The CPU's row kernel from 3- or 4-byte colour pixels into the target's word,
// for the targets of one word a pixel.
using WordRows = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);
WordRows colour_word_rows(ColourTarget target) {
    switch (target) {
        case ColourTarget::CMYK: return vellum::ops::convert_rows::cmyk_rows;
        case ColourTarget::I: return vellum::ops::convert_rows::i_rows;
        case ColourTarget::F: return vellum::ops::convert_rows::f_rows;
        default: return nullptr;
    }
}

// Grey bytes (the first byte of each pixel of 1 or 2) as little-endian f32 words:
// the "F" form of a grey pixel, whose 299 + 587 + 114 thousandths are the byte
// itself. A plain widening the compiler runs in lanes as wide as the level's.
PICTOR_CLONED_WIDE(void, grey_float_rows,
                   (const std::uint8_t* __restrict s, std::size_t stride, std::uint8_t* __restrict d, std::size_t n),
                   (s, stride, d, n)) {
    if (stride == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            const float f = s[i];
            std::memcpy(d + 4 * i, &f, 4);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const float f = s[2 * i];
            std::memcpy(d + 4 * i, &f, 4);
        }
    }
}

VlmResult<DynamicImage> run_plan(const DynamicImage& image, const ColourPlan& plan, PassRecord rec = {}) {
    const auto& rows = kernels::colour_rows();
    return row_mapped(
        image, plan.source, kernels::colour_target_channels(plan.target),
        [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) { rows.convert(i, o, n, plan); }, rec);
}

// Brightness bands for the storage: alpha (grey + alpha, RGBA but not CMYK) kept.
std::vector<std::uint8_t> brightness_bands(std::size_t channels, const ModeText& mode, double factor) {
    const auto t = brightness_table(factor);
    std::vector<std::uint8_t> bands(channels * 256);
    const bool alpha = (channels == 2 || channels == 4) && !mode_is(mode, "CMYK");
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t v = 0; v < 256; ++v)
            bands[256 * c + v] = alpha && c + 1 == channels ? static_cast<std::uint8_t>(v) : t[v];
    return bands;
}

}  // namespace

std::array<std::uint8_t, 256> brightness_table(double factor) {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t v = 0; v < 256; ++v) t[v] = vellum::ops::enhance_kernels::clamp_trunc(double(v) * factor);
    return t;
}

// The image's bytes mapped through `bands` (channels x 256) into a new buffer in
// one pass (the point kernel); a copy rewritten in place where that kernel does
// not take the layout, or to report why the output could not be allocated.
VlmResult<DynamicImage> native_table_image(const DynamicImage& image, const ModeText& mode, std::size_t channels,
                                           std::span<const std::uint8_t> bands, std::string_view key) {
    if (native_point_channels(image.tag(), mode) == channels)
        if (auto direct = native_point_lut(image, mode, bands)) return std::move(*direct);
    auto out = kf::copy_output(image);
    if (!out) return std::unexpected(std::move(out).error());
    const LutOutcome run = native_lut_apply(*out, image.width(), image.height(), channels, bands);
    if (!run.ran) return std::unexpected(refused(key));
    auto wrapped = kf::wrap_output(image.tag(), image.width(), image.height(), std::move(*out), channels);
    if (!wrapped) return std::unexpected(std::move(wrapped).error());
    record_pipeline_operation_vector_blocks(run.vector_blocks);
    record_pipeline_operation_scalar_tail(run.scalar_tail);
    record_pipeline_operation_path("vector");
    return std::move(*wrapped);
}

bool colour_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    switch (op.kind()) {
        case OpKind::Convert: {
            const auto& c = op.as<PipelineOp::Convert>();
            if (c.matrix) return false;
            if (luma16_plan(image, c.mode, mode)) return true;
            if (c.mode == ConvertMode::HSV) {
                const auto src = native_byte_layout(image.tag(), mode);
                return src && exact_bytes(image, *src) && image.width() != 0 && image.height() != 0;
            }
            const auto plan = convert_plan(image, c.mode, mode);
            return plan && exact_bytes(image, plan->source);
        }
        case OpKind::Brightness: {
            const auto ch = native_brightness_layout(image.tag(), mode);
            return ch && exact_bytes(image, *ch);
        }
        case OpKind::Autocontrast: {
            const auto ch = native_autocontrast_layout(image.tag(), mode);
            return ch && (image.width() == 0 || image.height() == 0 || exact_bytes(image, *ch));
        }
        case OpKind::Equalize: {
            const auto ch = native_autocontrast_layout(image.tag(), mode);
            return ch && (image.width() == 0 || image.height() == 0 || exact_bytes(image, *ch));
        }
        case OpKind::Grayscale: {
            const auto ch = native_grayscale_layout(image.tag(), mode);
            return ch && exact_bytes(image, *ch);
        }
        case OpKind::Colorize:
            return image.tag() == DynamicTag::ImageLuma8 && (!mode || *mode == "L") && exact_bytes(image, 1);
        case OpKind::ColorSaturation: {
            // "CMYK" (its grey from the RGB colour) stays on the CPU.
            const auto layout = native_enhance_layout(image.tag(), mode);
            return layout && !mode_is(mode, "CMYK") && std::isfinite(op.as<PipelineOp::ColorSaturation>().factor) &&
                   exact_bytes(image, layout->channels) && image.as_bytes().size() >= 8;
        }
        default: return false;
    }
}

bool native_brightness_transform_in_place(DynamicImage& image, const ModeText& mode, double factor) {
    const auto ch = native_brightness_layout(image.tag(), mode);
    if (!ch || !exact_bytes(image, *ch)) return false;
    if (factor == 1.0) {
        record_pipeline_operation_path("native-copy");
        return true;
    }
    auto bytes = image.as_bytes_mut();
    if (!bytes) return false;
    const auto bands = brightness_bands(*ch, mode, factor);
    const LutOutcome run = native_lut_apply(*bytes, image.width(), image.height(), *ch, bands);
    if (!run.ran) return false;
    record_pipeline_operation_vector_blocks(run.vector_blocks);
    record_pipeline_operation_scalar_tail(run.scalar_tail);
    record_pipeline_operation_path("vector");
    return true;
}

VlmResult<DynamicImage> simd_convert(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto c = kf::expect_op<PipelineOp::Convert>(op);
    if (!c) return std::unexpected(std::move(c).error());
    if (!colour_admits(op, image, mode)) return std::unexpected(refused("Convert"));
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    if (const auto plan = luma16_plan(image, (*c)->mode, mode)) {
        const auto& rows = kernels::colour_rows();
        // 16-bit grey is narrowed 8 samples a block whatever the target.
        const PassRecord narrowed{(pixels + 7) / 8};
        return row_mapped(
            image, 2, kernels::colour_target_channels(plan->target),
            [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
                std::vector<std::uint8_t> grey(n);
                rows.clip16(i, grey.data(), n);
                rows.convert(grey.data(), o, n, *plan);
            },
            narrowed);
    }
    if ((*c)->mode == ConvertMode::HSV) {
        const std::size_t src = *native_byte_layout(image.tag(), mode);
        const PassRecord rec{convert_vector_blocks(pixels, ConvertMode::HSV, src, 3)};
        if (src >= 3 && avx512_vbmi_rows_available())
            if (const auto& hue_mask = vellum::ops::convert_rows::hsv_hue_mask())
                return row_mapped(
                    image, src, 3,
                    [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
                        kernels::hsv_rows_avx512(i, src, o, n, hue_mask->data());
                    },
                    rec);
        if (src >= 3 && wide_cpu_rows_available())
            return row_mapped(
                image, src, 3,
                [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
                    vellum::ops::convert_rows::hsv_rows(i, src, o, n);
                },
                rec);
        const auto& rows = kernels::hsv_rows();
        const kernels::HsvForm* form = hsv_form();
        return row_mapped(
            image, src, 3,
            [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) { rows.convert_form(i, src, o, n, form); },
            rec);
    }
    const ColourPlan plan = *convert_plan(image, (*c)->mode, mode);
    const PassRecord rec{
        convert_vector_blocks(pixels, (*c)->mode, plan.source, kernels::colour_target_channels(plan.target))};
    if (plan.target == ColourTarget::YCbCr && plan.source >= 3 && avx512_vbmi_rows_available()) {
        // The forms with one rounded multiply-high where the tables have them, else
        // the CPU's 16-bit forms; found and checked once.
        static constinit pictor::fork_safe::OnceValue<std::optional<std::array<kernels::RoundedForm, 8>>> cell;
        const auto& rounded = cell.get([] { return kernels::fit_ycbcr_rounded(vellum::ops::convert::ycbcr_tables()); });
        if (rounded)
            return row_mapped(
                image, plan.source, 3,
                [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
                    kernels::ycbcr_rounded_rows_avx512(i, plan.source, o, n, rounded->data());
                },
                rec);
        if (const auto& narrow = vellum::ops::convert_rows::ycbcr_narrow_forms())
            return row_mapped(
                image, plan.source, 3,
                [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
                    kernels::ycbcr_rows_avx512(i, plan.source, o, n, narrow->data());
                },
                rec);
    }
    if (plan.target == ColourTarget::YCbCr && plan.source >= 3 && wide_cpu_rows_available())
        return row_mapped(
            image, plan.source, 3,
            [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
                vellum::ops::convert_rows::ycbcr_rows(i, plan.source, o, n);
            },
            rec);
    if (plan.target == ColourTarget::F && plan.source <= 2)
        return row_mapped(
            image, plan.source, 4,
            [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) { grey_float_rows(i, plan.source, o, n); }, rec,
            true);
    // A colour source into a word a pixel ("CMYK", "I", "F"): the CPU's rows build
    // each word in lanes as wide as the processor's (its baseline clone too),
    // which the 128-bit plane shuffles do not beat at any level (measured slower,
    // up to four times for "F").
    if (const auto word_rows = colour_word_rows(plan.target); word_rows && plan.source >= 3)
        return row_mapped(
            image, plan.source, 4,
            [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) { word_rows(i, plan.source, o, n); }, rec, true);
    return run_plan(image, plan, rec);
}

VlmResult<DynamicImage> simd_brightness(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto b = kf::expect_op<PipelineOp::Brightness>(op);
    if (!b) return std::unexpected(std::move(b).error());
    if (!colour_admits(op, image, mode)) return std::unexpected(refused("Brightness"));
    if ((*b)->factor == 1.0) {
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    const std::size_t ch = *native_brightness_layout(image.tag(), mode);
    const auto bands = brightness_bands(ch, mode, (*b)->factor);
    return native_table_image(image, mode, ch, bands, "Brightness");
}

VlmResult<DynamicImage> simd_autocontrast(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto a = kf::expect_op<PipelineOp::Autocontrast>(op);
    if (!a) return std::unexpected(std::move(a).error());
    if (!colour_admits(op, image, mode)) return std::unexpected(refused("Autocontrast"));
    if (image.width() == 0 || image.height() == 0) {
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    auto lut = vellum::ops::imageops_kernels::autocontrast_lut(image, (*a)->mask, (*a)->cutoff);
    if (!lut) return std::unexpected(std::move(lut).error());
    return native_table_image(image, mode, *native_autocontrast_layout(image.tag(), mode), *lut, "Autocontrast");
}

VlmResult<DynamicImage> simd_equalize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto e = kf::expect_op<PipelineOp::Equalize>(op);
    if (!e) return std::unexpected(std::move(e).error());
    if (!colour_admits(op, image, mode)) return std::unexpected(refused("Equalize"));
    if (image.width() == 0 || image.height() == 0) {
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    if (auto n = vellum::checked_dims::check_max_pixels(image.width(), image.height()); !n)
        return std::unexpected(std::move(n).error());
    auto lut = vellum::ops::imageops_kernels::equalize_lut(image, (*e)->mask);
    if (!lut) return std::unexpected(std::move(lut).error());
    return native_table_image(image, mode, *native_autocontrast_layout(image.tag(), mode), *lut, "Equalize");
}

VlmResult<DynamicImage> simd_grayscale(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    if (auto g = kf::expect_op<PipelineOp::Grayscale>(op); !g) return std::unexpected(std::move(g).error());
    if (!colour_admits(op, image, mode)) return std::unexpected(refused("Grayscale"));
    ColourPlan plan;
    plan.target = ColourTarget::L;
    plan.source = *native_grayscale_layout(image.tag(), mode);
    // The image taken as one run of pixels: grey is copied 16 bytes a block (a
    // plain copy), the other layouts reduced 8 pixels a block; nothing ran for
    // an empty image.
    const std::uint64_t n = std::uint64_t{image.width()} * image.height();
    const std::uint64_t per_block = plan.source == 1 ? 16 : 8;
    PassRecord rec{(n + per_block - 1) / per_block, n == 0 ? "scalar-control" : plan.source == 1 ? "native-copy" : "vector"};
    return run_plan(image, plan, rec);
}

VlmResult<DynamicImage> simd_color_saturation(const DynamicImage& image, const PipelineOp& op,
                                              const ModeText& mode) {
    auto s = kf::expect_op<PipelineOp::ColorSaturation>(op);
    if (!s) return std::unexpected(std::move(s).error());
    if (!colour_admits(op, image, mode)) return std::unexpected(refused("ColorSaturation"));
    const std::size_t ch = native_enhance_layout(image.tag(), mode)->channels;
    const double f = (*s)->factor;
    const auto& rows = kernels::colour_rows();
    return row_mapped(image, ch, ch,
                      [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) { rows.saturate(i, o, n, ch, f); });
}

VlmResult<DynamicImage> simd_colorize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto p = kf::expect_op<PipelineOp::Colorize>(op);
    if (!p) return std::unexpected(std::move(p).error());
    if (!colour_admits(op, image, mode)) return std::unexpected(refused("Colorize"));
    const auto& c = **p;
    const auto lut =
        vellum::ops::imageops_kernels::colorize_lut(c.black, c.white, c.mid, c.black_point, c.mid_point, c.white_point);
    // Sixteen grey bytes a block looked up in the three tables and interleaved
    // as four groups of four pixels, every group counted, over the image taken
    // as one run of pixels.
    const std::uint64_t n = std::uint64_t{image.width()} * image.height();
    const PassRecord rec{4 * ((n + 15) / 16)};
    if (avx512_vbmi_rows_available()) {
        const auto plan = kernels::plan_byte_tables(3, lut.data());
        return row_mapped(
            image, 1, 3,
            [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) { kernels::expand3_row_avx512(i, o, n, plan); },
            rec);
    }
    const auto& rows = kernels::colour_rows();
    return row_mapped(
        image, 1, 3, [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) { rows.expand3(i, o, n, lut.data()); },
        rec);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
