/*
 * Computes the queued channel operations on materialized pixels. Each two-image cpu_* entry checks
 * the operation's payload, materializes the second image the payload holds, and builds a
 * per-sample functor: a 511-entry table for Add and Subtract, fixed integer formulas for the other
 * arithmetic and the logical operations, or a light-blend table read at a·256 + b.
 * channel_op_binary then narrows both operands to 8 bits, allocates the common-area output and
 * fills it row by row. A functor's row serves equal band counts, where the busiest operations
 * reach the cloned whole-row loops, and its sample serves mixed counts. InvertChops uses only the
 * input and complements each sample at its own width.
 */
#include "vellum/ops/chops_kernels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>
#include <cmath>
#include <string>
#include <utility>

#include "pictor/cpu_clones.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/light_blend_tables.hpp"

namespace vellum::ops::chops_kernels {

namespace {

using image::Image;
using kernel_frame::Bytes;
using kernel_frame::VlmError;
using raster::dynamic::DynamicTag;

}  // namespace

// ---------------------------------------------------------------------------------------
// Whole-row loops of the busiest operations, compiled for wider vectors where the
// processor has them. Integer lanes give exactly the scalar formulas.

PICTOR_CLONED(void, row_add_saturating,
              (std::uint8_t * out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n), (out, a, b, n)) {
    for (std::size_t i = 0; i < n; ++i) {
        // The sum is taken in unsigned, so it can reach 510 before clipping: 200 + 100 = 300 gives
        // 255.
        const unsigned s = unsigned{a[i]} + b[i];
        out[i] = static_cast<std::uint8_t>(s > 255 ? 255 : s);
    }
}

PICTOR_CLONED(void, row_subtract_saturating,
              (std::uint8_t * out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n), (out, a, b, n)) {
    // Clipped at 0 rather than wrapping: 50 - 80 gives 0.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(a[i] > b[i] ? a[i] - b[i] : 0);
}

PICTOR_CLONED(void, row_multiply, (std::uint8_t * out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n),
              (out, a, b, n)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = multiply_sample(a[i], b[i]);
}

PICTOR_CLONED(void, row_screen, (std::uint8_t * out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n),
              (out, a, b, n)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = screen_sample(a[i], b[i]);
}

namespace {

// ---------------------------------------------------------------------------------------
// The per-sample operations. Each has sample(a, b) and row(out, a, b, n); the frame
// calls row on contiguous runs of equal band counts and sample otherwise.

template <class Derived>
struct PerSample {
    // CRTP: the derived type only defines sample, and this scalar loop calls it per byte.
    void row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) const {
        const auto& self = static_cast<const Derived&>(*this);
        for (std::size_t i = 0; i < n; ++i) out[i] = self.sample(a[i], b[i]);
    }
};

// Add and Subtract: the result depends only on a ± b, so the f64 steps are done once
// for each of the 511 possible values.
struct ScaledTable {
    // For Add the index is a + b (0 to 510); for Subtract it is a - b + 255 (also 0 to 510), so
    // one 511-entry array serves both. E.g. Subtract with a = 10, b = 250 reads entry 15, which
    // holds add_sample(-240, ...).
    std::array<std::uint8_t, 511> table{};
    bool subtract = false;
    bool plain = false;  // scale 1 and offset 0: a saturating add or subtract, same bytes
    std::uint8_t sample(std::uint8_t a, std::uint8_t b) const noexcept {
        return subtract ? table[std::size_t{a} + 255 - b] : table[std::size_t{a} + b];
    }
    void row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) const {
        // The table is still built when plain holds, because sample uses it when band counts
        // differ.
        if (plain) return subtract ? row_subtract_saturating(out, a, b, n) : row_add_saturating(out, a, b, n);
        for (std::size_t i = 0; i < n; ++i) out[i] = sample(a[i], b[i]);
    }
};

ScaledTable scaled_table(bool subtract, double scale, double offset) {
    ScaledTable t;
    t.subtract = subtract;
    t.plain = scale == 1.0 && offset == 0.0;
    // For Subtract, entry k stands for the difference k - 255: k = 0 is -255 and k = 510 is 255.
    for (std::int32_t k = 0; k < 511; ++k) t.table[static_cast<std::size_t>(k)] = add_sample(subtract ? k - 255 : k, scale, offset);
    return t;
}

// Multiply and Screen define row themselves so that equal band counts reach the cloned loops
// instead of PerSample's loop.
struct Multiply {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return multiply_sample(a, b); }
    static void row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
        row_multiply(out, a, b, n);
    }
};
struct Screen {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return screen_sample(a, b); }
    static void row(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
        row_screen(out, a, b, n);
    }
};
struct Darker : PerSample<Darker> {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return std::min(a, b); }
};
struct Lighter : PerSample<Lighter> {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return std::max(a, b); }
};
struct Difference : PerSample<Difference> {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept {
        return static_cast<std::uint8_t>(a > b ? a - b : b - a);
    }
};
struct AddModulo : PerSample<AddModulo> {
    // The sum wraps at 256: 200 + 100 gives 44. SubtractModulo wraps the same way: 10 - 20 gives
    // 246.
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return static_cast<std::uint8_t>(a + b); }
};
struct SubtractModulo : PerSample<SubtractModulo> {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return static_cast<std::uint8_t>(a - b); }
};
struct LogicalAnd : PerSample<LogicalAnd> {
    // Bitwise on whole bytes; the kernel does not itself restrict the operands to mode "1".
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return a & b; }
};
struct LogicalOr : PerSample<LogicalOr> {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return a | b; }
};
struct LogicalXor : PerSample<LogicalXor> {
    static std::uint8_t sample(std::uint8_t a, std::uint8_t b) noexcept { return a ^ b; }
};
struct TableLookup : PerSample<TableLookup> {
    // The table is referenced, not copied, so it must outlive the functor; the entries pass the
    // static light_blend_tables objects.
    const light_blend_tables::LightTable* table;
    explicit TableLookup(const light_blend_tables::LightTable& t) : table(&t) {}
    // Row a, column b of a 256-wide table: a = 2, b = 3 reads entry 515.
    std::uint8_t sample(std::uint8_t a, std::uint8_t b) const noexcept { return (*table)[std::size_t{a} * 256 + b]; }
};

// ---------------------------------------------------------------------------------------
// The two-image frame.

template <class Op>
VlmResult<DynamicImage> channel_op_binary(const DynamicImage& input, const DynamicImage& second, const Op& op,
                                          std::string_view kernel) {
    // Storage that narrow_to_8bit can fill for a 16-bit or float operand; a and b may then refer
    // into it, so it is declared first and lives until the function ends.
    std::optional<DynamicImage> held_a, held_b;
    const DynamicImage& a = kernel_frame::narrow_to_8bit(input, held_a);
    const DynamicImage& b = kernel_frame::narrow_to_8bit(second, held_b);
    const std::size_t ca = a.channel_count(), cb = b.channel_count();
    // Common area: a 100x50 RGB input with an 80x60 L second image gives an 80x50 result with one
    // band.
    const std::size_t c = std::min(ca, cb);
    const std::uint32_t w = std::min(a.width(), b.width());
    const std::uint32_t h = std::min(a.height(), b.height());

    kernel_frame::OverwriteBytes out;
    // A zero-area result allocates nothing; the empty buffer is accepted by
    // raw_bytes_to_image_with_empty below.
    if (w != 0 && h != 0) {
        auto o = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(c));
        if (!o) return std::unexpected(std::move(o).error());
        out = std::move(*o);
    }
    const auto sa = a.as_bytes();
    const auto sb = b.as_bytes();
    // Strides use each image's full width and band count, so the columns and bands outside the
    // common area are stepped over.
    const std::size_t stride_a = std::size_t{a.width()} * ca, stride_b = std::size_t{b.width()} * cb;
    // The product is taken in 64 bits so that w·h cannot overflow 32 bits before the comparison.
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(out, std::size_t{w} * c, h, parallel, [&](std::uint32_t y, std::span<std::uint8_t> row) {
        const std::uint8_t* pa = sa.data() + y * stride_a;
        const std::uint8_t* pb = sb.data() + y * stride_b;
        // With equal band counts, the first w·c bytes of each input row line up with the output
        // row, so one contiguous run does the whole row.
        if (ca == cb) return op.row(row.data(), pa, pb, row.size());
        // Band counts differ only when a second image's own pipeline changed it:
        // pixel by pixel, the common bands of each.
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t k = 0; k < c; ++k) row[x * c + k] = op.sample(pa[x * ca + k], pb[x * cb + k]);
    });
    auto img = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), c, true);
    // A failed build is reported as a buffer error naming this kernel, not with the builder's own
    // error.
    if (!img) return std::unexpected(kernel_frame::buffer_error(kernel));
    // The result takes its mode from the narrowed input a.
    return image::preserve_mode(a.tag(), std::move(*img));
}

template <class Payload, class MakeOp>
VlmResult<DynamicImage> two_image(const DynamicImage& image, const PipelineOp& op, std::string_view kernel,
                                  MakeOp&& make) {
    // The payload type is checked first; an operation without a second image gives wrong_op named
    // after the payload's kind. The second image is materialized on every call.
    const auto p = kernel_frame::expect_op<Payload>(op);
    if (!p) return std::unexpected(p.error());
    if (!(*p)->other) return std::unexpected(kernel_frame::wrong_op(pipeline::variant_key(Payload::kind)));
    auto other = materialize_chops_other(*(*p)->other);
    if (!other) return std::unexpected(std::move(other).error());
    return channel_op_binary(image, **other, make(**p), kernel);
}

template <class Payload, class Op>
VlmResult<DynamicImage> simple(const DynamicImage& image, const PipelineOp& op) {
    // The stateless functors ignore the payload; only Add and Subtract read values from it.
    return two_image<Payload>(image, op, "channel_op_binary", [](const Payload&) { return Op{}; });
}

template <class Payload>
VlmResult<DynamicImage> lookup(const DynamicImage& image, const PipelineOp& op,
                               const light_blend_tables::LightTable& table) {
    return two_image<Payload>(image, op, "channel_op_binary_lut",
                              [&](const Payload&) { return TableLookup(table); });
}

}  // namespace

VlmResult<std::shared_ptr<const DynamicImage>> materialize_operand(const Image& other) {
    const auto* pl = other.get_if<Image::Pipeline>();
    // Expansion applies to indexed storage and to a pipeline whose explicit mode is "P"; other
    // images come from the shared checked materialization.
    const bool expands = other.holds<Image::Indexed>() || (pl && pl->explicit_mode && *pl->explicit_mode == "P");
    if (!expands) return image::materialize_shared_checked(other);
    auto px = image::materialize_for_ops(other);
    if (!px) return std::unexpected(std::move(px).error());
    return std::make_shared<const DynamicImage>(std::move(*px));
}

VlmResult<std::shared_ptr<const DynamicImage>> materialize_chops_other(const Image& other) {
    auto mode = other.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // "P" and "PA" second images stay as indices (with alpha for "PA") and are not expanded
    // through their palette, so both operands are combined index against index.
    if (*mode == "P" || *mode == "PA") return image::materialize_shared_checked(other);
    return materialize_operand(other);
}

std::uint8_t add_sample(std::int32_t sum, double scale, double offset) noexcept {
    // E.g. sum 300, scale 2, offset 10 gives 10 + 150 = 160; Subtract's sum -255 with scale 1 and
    // offset 0 clips to 0.
    return numeric::saturating_cast<std::uint8_t>(offset + static_cast<double>(sum) / scale);
}

VlmResult<DynamicImage> invert_chops(const DynamicImage& image) {
    // Expected bytes, computed in 64 bits including the sample width, are checked against the
    // buffer before any sample is read.
    const std::uint64_t need = std::uint64_t{image.width()} * image.height() * image.channel_count() *
                               image.bytes_per_sample();
    if (image.as_bytes().size() < need) {
        // The message names the layout by band count: three bands give "invert RGB buffer shape
        // mismatch".
        static constexpr std::array<const char*, 4> NAMES = {"L", "LA", "RGB", "RGBA"};
        return std::unexpected(VlmError::internal_error(std::string("invert ") + NAMES[image.channel_count() - 1] +
                                                        " buffer shape mismatch"));
    }
    // 8-bit layouts are written into a fresh buffer in one pass (no copy first).
    if (kernel_frame::is_8bit(image.tag())) {
        const std::size_t n = static_cast<std::size_t>(need);
        kernel_frame::OverwriteBytes out;
        // A zero-size image allocates nothing and gives an empty result.
        if (n != 0) {
            auto o = kernel_frame::alloc_output_for_overwrite(image.width(), image.height(), image.channel_count());
            if (!o) return std::unexpected(std::move(o).error());
            out = std::move(*o);
        }
        const std::uint8_t* in = image.as_bytes().data();
        // Complementing a byte gives 255 - v: 60 becomes 195.
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~in[i]);
        auto img = image_utils::raw_bytes_to_image_with_empty(image.width(), image.height(), std::move(out),
                                                              image.channel_count(), true);
        if (!img) return std::unexpected(std::move(img).error());
        return std::move(*img);
    }
    // Wider samples complemented at their own width: 65535 - v, and all 32 bits of a
    // float sample (as the four bytes of an "I" or "F" value are).
    DynamicImage out = image.clone();
    // The clone is complemented in place for each sample type: a 16-bit 1000 becomes 64535.
    out.visit([](auto& buffer) {
        using S = typename std::remove_cvref_t<decltype(buffer)>::Subpixel;
        for (S& v : buffer.inner_pixels_mut()) {
            if constexpr (std::is_floating_point_v<S>)
                v = std::bit_cast<S>(~std::bit_cast<std::uint32_t>(v));
            else
                v = static_cast<S>(~v);
        }
    });
    return out;
}

VlmResult<DynamicImage> cpu_add(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    // The table is rebuilt on each call from the payload's scale and offset; the mode text is not
    // used by any kernel here.
    return two_image<PipelineOp::Add>(image, op, "channel_op_binary", [](const PipelineOp::Add& p) {
        return scaled_table(false, p.scale, p.offset);
    });
}
VlmResult<DynamicImage> cpu_subtract(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return two_image<PipelineOp::Subtract>(image, op, "channel_op_binary", [](const PipelineOp::Subtract& p) {
        return scaled_table(true, p.scale, p.offset);
    });
}
VlmResult<DynamicImage> cpu_multiply(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::Multiply, Multiply>(image, op);
}
VlmResult<DynamicImage> cpu_screen(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::Screen, Screen>(image, op);
}
VlmResult<DynamicImage> cpu_darker(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::Darker, Darker>(image, op);
}
VlmResult<DynamicImage> cpu_lighter(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::Lighter, Lighter>(image, op);
}
VlmResult<DynamicImage> cpu_difference(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::Difference, Difference>(image, op);
}
VlmResult<DynamicImage> cpu_overlay(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    // The light blends report buffer errors under the name "channel_op_binary_lut".
    return lookup<PipelineOp::Overlay>(image, op, light_blend_tables::OVERLAY_LUT);
}
VlmResult<DynamicImage> cpu_hard_light(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return lookup<PipelineOp::HardLight>(image, op, light_blend_tables::HARD_LIGHT_LUT);
}
VlmResult<DynamicImage> cpu_soft_light(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return lookup<PipelineOp::SoftLight>(image, op, light_blend_tables::SOFT_LIGHT_LUT);
}
VlmResult<DynamicImage> cpu_add_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::AddModulo, AddModulo>(image, op);
}
VlmResult<DynamicImage> cpu_subtract_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::SubtractModulo, SubtractModulo>(image, op);
}
VlmResult<DynamicImage> cpu_logical_and(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::LogicalAnd, LogicalAnd>(image, op);
}
VlmResult<DynamicImage> cpu_logical_or(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::LogicalOr, LogicalOr>(image, op);
}
VlmResult<DynamicImage> cpu_logical_xor(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    return simple<PipelineOp::LogicalXor, LogicalXor>(image, op);
}
VlmResult<DynamicImage> cpu_invert_chops(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    // Only the payload type is checked; InvertChops carries no values, and the input alone is
    // inverted.
    const auto p = kernel_frame::expect_op<PipelineOp::InvertChops>(op);
    if (!p) return std::unexpected(p.error());
    return invert_chops(image);
}

}  // namespace vellum::ops::chops_kernels
