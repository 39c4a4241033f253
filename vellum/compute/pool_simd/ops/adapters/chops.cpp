#include "vellum/compute/pool_simd/ops/adapters/chops.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "pictor/cpu_clones.hpp"
#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using OpKind = pipeline::OpKind;
using kernels::ChopsRow;
namespace kf = vellum::ops::kernel_frame;

namespace {

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

const image::Image* other_of(const PipelineOp& op) {
    const image::Image* other = nullptr;
    std::visit(
        [&](const auto& p) {
            if constexpr (requires { p.other; }) other = p.other.get();
        },
        op.payload);
    return other;
}

// The band count both buffers share, when the pair is taken: the second image's
// mode must name bytes of that count too (not "I" or "F" held in four bytes).
std::optional<std::size_t> pair_bands(const DynamicImage& a, const image::Image& other, const DynamicImage& b,
                                      const ModeText& mode) {
    const auto c = native_chops_layout(a.tag(), mode);
    if (!c || !kf::is_8bit(a.tag()) || !kf::is_8bit(b.tag())) return std::nullopt;
    const auto other_mode = other.mode();
    if (!other_mode) return std::nullopt;
    const auto oc = logical_byte_channels(*other_mode);
    if (!oc || *oc != *c) return std::nullopt;
    if (b.channel_count() != *c || a.channel_count() != *c) return std::nullopt;
    if (a.width() != b.width() || a.height() != b.height()) return std::nullopt;
    if (!exact_buffer(a, *c) || !exact_buffer(b, *c)) return std::nullopt;
    return *c;
}

bool scaled_ok(double scale, double offset) { return std::isfinite(scale) && scale != 0.0 && std::isfinite(offset); }

// Runs `row(a, b, out, n)` over every row of a fresh output; the CPU kernel's
// wrapping of the result (mode of the input's layout kept).
template <class Row>
VlmResult<DynamicImage> run(std::string_view key, const DynamicImage& image, const PipelineOp& op, const ModeText& mode,
                            Row row) {
    const image::Image* other_image = other_of(op);
    if (other_image == nullptr) return std::unexpected(refused(key));
    auto other = vellum::ops::chops_kernels::materialize_chops_other(*other_image);
    if (!other) return std::unexpected(std::move(other).error());
    const DynamicImage& b = **other;
    const auto c = pair_bands(image, *other_image, b, mode);
    if (!c) return std::unexpected(refused(key));
    const std::uint32_t w = image.width(), h = image.height();
    const std::size_t stride = std::size_t{w} * *c;
    kf::OverwriteBytes out;
    if (w != 0 && h != 0) {
        auto o = kf::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(*c));
        if (!o) return std::unexpected(std::move(o).error());
        out = std::move(*o);
        const std::uint8_t* pa = image.as_bytes().data();
        const std::uint8_t* pb = b.as_bytes().data();
        kf::for_each_row(std::span<std::uint8_t>(out.data(), out.size()), stride, h, out.size() >= POOL_FROM_BYTES,
                         [&](std::uint32_t y, std::span<std::uint8_t> r) {
                             row(pa + std::size_t{y} * stride, pb + std::size_t{y} * stride, r.data(), r.size());
                         });
    }
    auto img = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), *c, true);
    if (!img) return std::unexpected(refused(key));
    record_pipeline_operation_vector_blocks(
        pictor::numeric::checked_mul((std::uint64_t{stride} + 15) / 16, std::uint64_t{h}).value_or(UINT64_MAX));
    // An image without bytes is given back as it is: a plain copy.
    record_pipeline_operation_path(w == 0 || h == 0 ? "native-copy" : "vector");
    return image::preserve_mode(image.tag(), std::move(*img));
}

VlmResult<DynamicImage> binary(std::string_view key, ChopsRow which, const DynamicImage& image, const PipelineOp& op,
                               const ModeText& mode) {
    const auto fn = kernels::chops_rows().binary[static_cast<std::size_t>(which)];
    return run(key, image, op, mode, fn);
}

// Subtraction modulo 256 in the CPU's own form: a plain byte loop, cloned for
// AVX2, which ran as fast as the CPU's loop where the 128-bit rows ran slower (the
// same bytes: both are a - b mod 256). A 512-bit clone measured slower still.
PICTOR_CLONED(void, subtract_modulo_bytes,
              (const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n), (a, b, out, n)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(a[i] - b[i]);
}

// The rows of saturating Add and Subtract, Multiply and Screen: the CPU's own where
// its clones are wider than the vector layer (measured faster there), else the
// vector rows; the same bytes. A row is (a, b, out, n). On x86-64 below AVX2 the
// CPU's baseline clones of Subtract and Screen are as fast as or faster than the
// 128-bit rows (Screen by 3 to 30 % on rows held in cache), so they run there too;
// the vector Add and Multiply stay, measured faster than those clones.
using PairRow = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t);

template <void (*CpuRow)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t)>
void cpu_pair_row(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
    CpuRow(out, a, b, n);
}

PairRow pair_row(ChopsRow which) {
    namespace ck = vellum::ops::chops_kernels;
#if defined(__x86_64__)
    constexpr bool narrow_cpu_rows_too = true;
#else
    constexpr bool narrow_cpu_rows_too = false;
#endif
    const bool wide = wide_cpu_rows_available();
    switch (which) {
        case ChopsRow::AddSaturating:
            if (wide) return &cpu_pair_row<&ck::row_add_saturating>;
            break;
        case ChopsRow::SubtractSaturating:
            if (wide || narrow_cpu_rows_too) return &cpu_pair_row<&ck::row_subtract_saturating>;
            break;
        case ChopsRow::Multiply:
            if (wide) return &cpu_pair_row<&ck::row_multiply>;
            break;
        case ChopsRow::Screen:
            if (wide || narrow_cpu_rows_too) return &cpu_pair_row<&ck::row_screen>;
            break;
        default: break;
    }
    return kernels::chops_rows().binary[static_cast<std::size_t>(which)];
}

VlmResult<DynamicImage> multiply_or_screen(std::string_view key, ChopsRow which, const DynamicImage& image,
                                           const PipelineOp& op, const ModeText& mode) {
    return run(key, image, op, mode, pair_row(which));
}

// Add and Subtract with a scale or an offset: a sample depends only on a ± b, so
// the CPU's sample function runs once for each of the 511 sums and the rows look
// their results up (f64 lanes would divide for every sample).
class ScaledSums {
public:
    ScaledSums(bool subtract, double scale, double offset) : subtract_(subtract) {
        for (std::int32_t k = 0; k < 511; ++k)
            sums_[static_cast<std::size_t>(k)] =
                vellum::ops::chops_kernels::add_sample(subtract ? k - 255 : k, scale, offset);
    }
    void operator()(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) const {
        if (subtract_)
            for (std::size_t i = 0; i < n; ++i) out[i] = sums_[std::size_t{a[i]} + 255 - b[i]];
        else
            for (std::size_t i = 0; i < n; ++i) out[i] = sums_[std::size_t{a[i]} + b[i]];
    }

private:
    std::array<std::uint8_t, 511> sums_{};
    bool subtract_;
};

template <class Payload>
VlmResult<DynamicImage> scaled(std::string_view key, bool subtract, const DynamicImage& image, const PipelineOp& op,
                               const ModeText& mode) {
    const auto p = kf::expect_op<Payload>(op);
    if (!p) return std::unexpected(p.error());
    const double scale = (*p)->scale, offset = (*p)->offset;
    if (!scaled_ok(scale, offset)) return std::unexpected(refused(key));
    if (scale == 1.0 && offset == 0.0)
        return run(key, image, op, mode, pair_row(subtract ? ChopsRow::SubtractSaturating : ChopsRow::AddSaturating));
    const ScaledSums sums(subtract, scale, offset);
    return run(key, image, op, mode, sums);
}

}  // namespace

bool chops_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    switch (op.kind()) {
        case OpKind::Add: {
            const auto& p = op.as<PipelineOp::Add>();
            if (!scaled_ok(p.scale, p.offset)) return false;
            break;
        }
        case OpKind::Subtract: {
            const auto& p = op.as<PipelineOp::Subtract>();
            if (!scaled_ok(p.scale, p.offset)) return false;
            break;
        }
        case OpKind::AddModulo:
        case OpKind::SubtractModulo:
        case OpKind::Multiply:
        case OpKind::Screen:
        case OpKind::Lighter:
        case OpKind::Darker:
        case OpKind::Difference:
        case OpKind::LogicalAnd:
        case OpKind::LogicalOr:
        case OpKind::LogicalXor:
        case OpKind::Overlay:
        case OpKind::SoftLight:
        case OpKind::HardLight: break;
        default: return false;
    }
    const image::Image* other_image = other_of(op);
    if (other_image == nullptr) return false;
    auto other = vellum::ops::chops_kernels::materialize_chops_other(*other_image);
    return other && pair_bands(image, *other_image, **other, mode).has_value();
}

VlmResult<DynamicImage> simd_add(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return scaled<PipelineOp::Add>("Add", false, image, op, mode);
}
VlmResult<DynamicImage> simd_subtract(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return scaled<PipelineOp::Subtract>("Subtract", true, image, op, mode);
}
VlmResult<DynamicImage> simd_add_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("AddModulo", ChopsRow::AddModulo, image, op, mode);
}
VlmResult<DynamicImage> simd_subtract_modulo(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return run("SubtractModulo", image, op, mode, &subtract_modulo_bytes);
}
VlmResult<DynamicImage> simd_multiply(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return multiply_or_screen("Multiply", ChopsRow::Multiply, image, op, mode);
}
VlmResult<DynamicImage> simd_screen(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return multiply_or_screen("Screen", ChopsRow::Screen, image, op, mode);
}
VlmResult<DynamicImage> simd_lighter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("Lighter", ChopsRow::Lighter, image, op, mode);
}
VlmResult<DynamicImage> simd_darker(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("Darker", ChopsRow::Darker, image, op, mode);
}
VlmResult<DynamicImage> simd_difference(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("Difference", ChopsRow::Difference, image, op, mode);
}
VlmResult<DynamicImage> simd_logical_and(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("LogicalAnd", ChopsRow::And, image, op, mode);
}
VlmResult<DynamicImage> simd_logical_or(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("LogicalOr", ChopsRow::Or, image, op, mode);
}
VlmResult<DynamicImage> simd_logical_xor(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("LogicalXor", ChopsRow::Xor, image, op, mode);
}
VlmResult<DynamicImage> simd_overlay(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("Overlay", ChopsRow::Overlay, image, op, mode);
}
VlmResult<DynamicImage> simd_soft_light(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("SoftLight", ChopsRow::SoftLight, image, op, mode);
}
VlmResult<DynamicImage> simd_hard_light(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return binary("HardLight", ChopsRow::HardLight, image, op, mode);
}

namespace {

struct AffineParams {
    bool subtract;
    double scale, offset;
};

std::optional<AffineParams> affine_params(const PipelineOp& op) {
    if (const auto* a = op.get_if<PipelineOp::Add>()) return AffineParams{false, a->scale, a->offset};
    if (const auto* s = op.get_if<PipelineOp::Subtract>()) return AffineParams{true, s->scale, s->offset};
    return std::nullopt;
}

}  // namespace

bool chops_in_place_offered(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto p = affine_params(op);
    if (!p || !scaled_ok(p->scale, p->offset)) return false;
    const auto c = native_chops_layout(image.tag(), mode);
    if (!c) return false;
    const std::uint64_t row = std::uint64_t{*c} * image.width();
    const bool empty = image.width() == 0 || image.height() == 0;
    if (empty ? !image.as_bytes().empty() : (row < 8 || row > 0xFFFFFFFFull)) return false;
    return chops_admits(op, image, mode);
}

bool simd_chops_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = affine_params(op);
    if (!p || !chops_in_place_offered(op, image, mode)) return false;
    const image::Image* other_image = other_of(op);
    auto other = vellum::ops::chops_kernels::materialize_chops_other(*other_image);
    if (!other) return false;
    const auto c = pair_bands(image, *other_image, **other, mode);
    auto bytes = image.as_bytes_mut();
    if (!c || !bytes) return false;
    const std::uint32_t w = image.width(), h = image.height();
    const std::size_t stride = std::size_t{w} * *c;
    // An intermediate without bytes stays as it is: a plain copy.
    record_pipeline_operation_path(w == 0 || h == 0 ? "native-copy" : "vector");
    if (w == 0 || h == 0) return true;
    const std::uint8_t* pb = (*other)->as_bytes().data();
    // Rows of 16 bytes or more with no scale or offset take the saturating byte
    // rows; the others look up the table of sums (the same bytes for scale 1, offset 0).
    const bool bytewise = p->scale == 1.0 && p->offset == 0.0 && stride >= 16;
    const PairRow sat = pair_row(p->subtract ? ChopsRow::SubtractSaturating : ChopsRow::AddSaturating);
    const ScaledSums sums(p->subtract, p->scale, p->offset);
    kf::for_each_row(*bytes, stride, h, bytes->size() >= POOL_FROM_BYTES, [&](std::uint32_t y, std::span<std::uint8_t> r) {
        const std::uint8_t* b = pb + std::size_t{y} * stride;
        if (bytewise)
            sat(r.data(), b, r.data(), r.size());
        else
            sums(r.data(), b, r.data(), r.size());
    });
    record_pipeline_operation_vector_blocks(
        pictor::numeric::checked_mul((std::uint64_t{stride} + 15) / 16, std::uint64_t{h}).value_or(UINT64_MAX));
    // Which of the two rows ran, for the record: whole rows of saturating bytes
    // leave no tail; the f64 rows count their row bytes past whole 16-byte blocks.
    if (!bytewise) record_pipeline_operation_scalar_tail(std::uint64_t{stride % 16} * h);
    return true;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
