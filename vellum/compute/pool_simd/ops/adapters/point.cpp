/*
 * Implements the vector backend's point operations (invert, solarize, posterize and per-band table
 * lookup) with the CPU kernel's bytes. The public `simd_*` adapters unpack the operation and call
 * the `native_*` helpers, which turn any refusal into `refused`'s error. Each helper checks the
 * layout through the classifiers, allocates an uninitialised output through `mapped` and runs a
 * row kernel over it through `for_rows`, which hands rows to the pool from POOL_FROM_BYTES on. It
 * then records blocks and path. `lut_rows` picks the AVX-512 byte permutes, the CPU's wide table
 * rows or the 128-bit slices by processor level. The in-place variants pass the same bytes as
 * input and output, which works because each row reads and writes only itself.
 */
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows_avx512.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/point_eval.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;
using OpKind = pipeline::OpKind;

namespace {

// ceil(row / 16) x height, the largest count when the product overflows.
std::uint64_t row_blocks(std::uint64_t row, std::uint64_t height) {
    // (row + 15) / 16 is the ceiling: a 100-byte row is 7 blocks, and 10 such rows are 70.
    // checked_mul yields nothing on overflow, so the count saturates instead of wrapping.
    return pictor::numeric::checked_mul((row + 15) / 16, height).value_or(UINT64_MAX);
}

// Runs `f(in row, out row, n)` over each row of `out` (`in` laid out alike, or
// the same bytes), on the pool for large buffers.
template <class F>
void for_rows(const std::uint8_t* in, std::span<std::uint8_t> out, std::size_t row, std::uint32_t height, F&& f) {
    // Row y of `in` is found with the same stride as row y of `out`, so both buffers must share
    // width and channel count; the pool is used only when the output reaches POOL_FROM_BYTES.
    vellum::ops::kernel_frame::for_each_row(out, row, height, out.size() >= POOL_FROM_BYTES,
                                            [&](std::uint32_t y, std::span<std::uint8_t> r) {
                                                f(in + std::size_t{y} * row, r.data(), r.size());
                                            });
}

// A new storage of the image's layout whose bytes `fill(in, out)` writes in full,
// or none when it cannot be allocated (the CPU then reports the reason).
template <class F>
std::optional<DynamicImage> mapped(const DynamicImage& image, std::size_t channels, F&& fill) {
    namespace kf = vellum::ops::kernel_frame;
    // The allocation is not initialised, which is why `fill` must write every byte; a failed
    // allocation or wrap yields nothing rather than an error.
    auto out = kf::alloc_output_for_overwrite(image.width(), image.height(), static_cast<std::uint8_t>(channels));
    if (!out) return std::nullopt;
    fill(image.as_bytes().data(), std::span<std::uint8_t>(out->data(), out->size()));
    auto wrapped = kf::wrap_output(image.tag(), image.width(), image.height(), std::move(*out), channels);
    if (!wrapped) return std::nullopt;
    return std::move(*wrapped);
}

// Checks one 256-entry band for table[i] == i at every index; an empty span counts as the
// identity.
bool identity_table(std::span<const std::uint8_t> table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] != static_cast<std::uint8_t>(i)) return false;
    return true;
}

// 1 when every band of `table` equals the first (the bytes then need no channel
// bookkeeping), else the band count.
std::size_t distinct_bands(std::span<const std::uint8_t> table, std::size_t channels) {
    // Each band c is compared with band 0 only; with one channel the loop never runs and 1 is
    // returned. For example, "RGB" with three equal bands gives 1, and one differing band gives 3.
    for (std::size_t c = 1; c < channels; ++c)
        if (!std::equal(table.begin(), table.begin() + 256, table.begin() + static_cast<std::ptrdiff_t>(256 * c)))
            return channels;
    return 1;
}

// `table` through every row of `out` (rows of `row` bytes, whole pixels).
void lut_rows(const std::uint8_t* in, std::span<std::uint8_t> out, std::size_t row, std::uint32_t height,
              std::size_t channels, std::span<const std::uint8_t> table) {
    // Byte permutes over whole 512-bit registers map 64 bytes in a few
    // instructions, faster than both forms below for every band count; equal
    // bands share a lookup and identity bands (a kept alpha) need none.
    if (avx512_vbmi_rows_available()) {
        // The permute plan is built once per call and shared by every row and every pool work
        // item.
        const auto plan = kernels::plan_byte_tables(channels, table.data());
        for_rows(in, out, row, height, [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
            kernels::lut_row_avx512(i, o, n, plan);
        });
        return;
    }
    // The CPU's table rows are the faster ones for pixels of three or four bytes
    // where its clones are wider; for one or two bytes the vector slices are.
    if (channels >= 3 && wide_cpu_rows_available()) {
        for_rows(in, out, row, height, [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
            // n is a row's byte count and rows hold whole pixels, so n / channels is the exact
            // pixel count.
            vellum::ops::point_eval::map_pixels(i, o, n / channels, channels, table.data());
        });
        return;
    }
    // Computed once, so that when all bands are equal the row kernel looks up a single band for
    // every byte.
    const std::size_t bands = distinct_bands(table, channels);
    const auto& rows = kernels::point_rows();
    for_rows(in, out, row, height, [&](const std::uint8_t* i, std::uint8_t* o, std::size_t n) {
        rows.lut(i, o, n, bands, table.data());
    });
}

// The byte complement of every row: the vector rows, or the CPU's where wider.
using InvertRow = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
// Chosen once per call, so every row of an image goes through the same complement routine.
InvertRow invert_row() noexcept {
    return wide_cpu_rows_available() ? &vellum::ops::imageops_kernels::complement : kernels::point_rows().invert;
}

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

// Invert and InvertChops share this path; any refusal by native_invert becomes the not-implemented
// error named after `key`.
VlmResult<DynamicImage> invert_adapter(std::string_view key, const DynamicImage& image, const ModeText& mode) {
    auto out = native_invert(image, mode);
    if (!out) return std::unexpected(refused(key));
    return std::move(*out);
}

// Solarize and Posterize: one byte rule over the whole buffer as one run.
template <class Row>
std::optional<DynamicImage> tone_kernel(const DynamicImage& image, const ModeText& mode, Row row) {
    // The tone rule does not depend on position, so the whole buffer goes to `row` as one run of
    // o.size() bytes. exact_buffer guarantees that the input holds that many bytes.
    const auto ch = native_tone_rows(image, mode);
    if (!ch || !exact_buffer(image, *ch)) return std::nullopt;
    auto out = mapped(image, *ch, [&](const std::uint8_t* in, std::span<std::uint8_t> o) { row(in, o.data(), o.size()); });
    if (!out) return std::nullopt;
    // The buffer is counted as one run, so 1000 bytes record 63 blocks whatever the row width.
    record_pipeline_operation_vector_blocks((image.as_bytes().size() + 15) / 16);
    record_pipeline_operation_path("vector");
    return out;
}

}  // namespace

bool point_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    switch (op.kind()) {
        case OpKind::Invert:
        // Invert admission depends only on the storage tag and tracked mode, not on the size:
        // empty images are accepted and copied by native_invert.
        case OpKind::InvertChops: return native_invert_layout(image.tag(), mode).has_value();
        case OpKind::Solarize:
        case OpKind::Posterize:
            return native_tone_layout(image.tag(), mode).has_value() && image.width() != 0 && image.height() != 0;
        case OpKind::Eval: {
            const auto ch = native_point_channels(image.tag(), mode);
            // A missing table is an empty span, so its size 0 never matches; "RGB" needs exactly
            // 768 bytes.
            return ch && eval_table(op.as<PipelineOp::Eval>()).size() == *ch * 256;
        }
        default: return false;
    }
}

std::optional<std::size_t> native_tone_rows(const DynamicImage& image, const ModeText& mode) noexcept {
    const auto ch = native_tone_layout(image.tag(), mode);
    // extent_32 bounds width × height and width × height × channels to 32 bits; empty images are
    // refused here, unlike in invert.
    if (!ch || image.width() == 0 || image.height() == 0 || !extent_32(image.width(), image.height(), *ch))
        return std::nullopt;
    return ch;
}

std::span<const std::uint8_t> eval_table(const PipelineOp::Eval& e) noexcept {
    return e.table ? std::span<const std::uint8_t>(*e.table) : std::span<const std::uint8_t>();
}

std::optional<DynamicImage> native_invert(const DynamicImage& image, const ModeText& mode) {
    const auto ch = native_invert_layout(image.tag(), mode);
    if (!ch) return std::nullopt;
    // An image with no pixels is returned as a clone. The path is recorded only when its buffer is
    // really empty.
    if (image.width() == 0 || image.height() == 0) {
        if (image.as_bytes().empty()) record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    // For example, a width of 10 in a three-byte layout gives a 30-byte row; the buffer must be
    // exactly row × height bytes or the call is refused.
    const std::size_t row = std::size_t{image.width()} * *ch;
    if (image.as_bytes().size() != row * image.height()) return std::nullopt;
    const InvertRow invert = invert_row();
    auto out = mapped(image, *ch, [&](const std::uint8_t* in, std::span<std::uint8_t> o) {
        for_rows(in, o, row, image.height(), invert);
    });
    if (!out) return std::nullopt;
    record_pipeline_operation_vector_blocks(row_blocks(row, image.height()));
    record_pipeline_operation_path("vector");
    return out;
}

// Writes into the caller's buffer, so a storage that cannot be borrowed mutably refuses with
// nothing written; an empty buffer is a no-op recorded as "native-copy".
bool native_invert_in_place(DynamicImage& image, const ModeText& mode) {
    const auto ch = native_invert_layout(image.tag(), mode);
    if (!ch) return false;
    auto bytes = image.as_bytes_mut();
    if (!bytes) return false;
    if (bytes->empty()) {
        record_pipeline_operation_path("native-copy");
        return true;
    }
    const std::size_t row = std::size_t{image.width()} * *ch;
    // The row stride comes from the width and the layout's channels, and `for_rows` reads and
    // writes the same bytes row by row.
    record_pipeline_operation_vector_blocks(row_blocks(row, image.height()));
    for_rows(bytes->data(), *bytes, row, image.height(), invert_row());
    record_pipeline_operation_path("vector");
    return true;
}

LutOutcome native_lut_apply(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                            std::size_t channels, std::span<const std::uint8_t> table) {
    // A refusal returns the default outcome with `ran` false and zero counts. Channels must be 1
    // to 4, the table exactly channels × 256 bytes, and the width non-zero.
    if (channels < 1 || channels > 4 || table.size() != channels * 256 || width == 0) return {};
    const auto row = pictor::numeric::checked_mul(std::size_t{width}, channels);
    const auto total = row ? pictor::numeric::checked_mul(*row, std::size_t{height}) : std::nullopt;
    // Both products are overflow-checked and must match the buffer exactly. For example, width 5
    // with four channels gives 20-byte rows; 3 rows need 60 bytes and record 2 × 3 = 6 blocks.
    if (!total || *total != bytes.size()) return {};
    lut_rows(bytes.data(), bytes, *row, height, channels, table);
    return {true, row_blocks(*row, height), 0};
}

std::optional<DynamicImage> native_point_lut(const DynamicImage& image, const ModeText& mode,
                                             std::span<const std::uint8_t> table) {
    const auto ch = native_point_channels(image.tag(), mode);
    if (!ch || table.size() != *ch * 256) return std::nullopt;
    if (!exact_buffer(image, *ch)) return std::nullopt;
    bool identity = true;
    // The && stops checking bands after the first one that is not the identity.
    for (std::size_t c = 0; c < *ch; ++c) identity = identity && identity_table(table.subspan(256 * c, 256));
    // The identity test comes before the size checks, so an identity table copies even an empty
    // image and records "native-copy".
    if (identity) {
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    if (image.width() == 0) return std::nullopt;  // a table that is not the identity on no columns
    // No rows means a clone with no path or blocks recorded.
    if (image.height() == 0) return image.clone();  // no rows: nothing to map
    const std::size_t row = std::size_t{image.width()} * *ch;
    auto out = mapped(image, *ch, [&](const std::uint8_t* in, std::span<std::uint8_t> o) {
        lut_rows(in, o, row, image.height(), *ch, table);
    });
    if (!out) return std::nullopt;
    record_pipeline_operation_vector_blocks(row_blocks(row, image.height()));
    record_pipeline_operation_scalar_tail(0);
    record_pipeline_operation_path("vector");
    return out;
}

VlmResult<DynamicImage> simd_invert(const DynamicImage& image, const PipelineOp&, const ModeText& mode) {
    return invert_adapter("Invert", image, mode);
}

VlmResult<DynamicImage> simd_invert_chops(const DynamicImage& image, const PipelineOp&, const ModeText& mode) {
    return invert_adapter("InvertChops", image, mode);
}

VlmResult<DynamicImage> simd_solarize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto s = vellum::ops::kernel_frame::expect_op<PipelineOp::Solarize>(op);
    if (!s) return std::unexpected(std::move(s).error());
    // A failed unpack is forwarded as its own error; the threshold is read once for every row.
    const std::uint8_t t = (*s)->threshold;
    auto out = tone_kernel(image, mode, [&](const std::uint8_t* in, std::uint8_t* o, std::size_t n) {
        kernels::point_rows().solarize(in, o, n, t);
    });
    if (!out) return std::unexpected(refused("Solarize"));
    return std::move(*out);
}

VlmResult<DynamicImage> simd_posterize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto s = vellum::ops::kernel_frame::expect_op<PipelineOp::Posterize>(op);
    if (!s) return std::unexpected(std::move(s).error());
    const std::uint8_t bits = (*s)->bits;
    // Bits above 8 are a value error, checked before any layout test.
    if (bits > 8) return std::unexpected(VlmError::value_error("posterize bits must be at most 8"));
    // The operation's own table holds the kept bits as its entry for 255.
    const std::uint8_t keep = vellum::ops::imageops_kernels::posterize_table(bits)[255];
    auto out = tone_kernel(image, mode, [&](const std::uint8_t* in, std::uint8_t* o, std::size_t n) {
        kernels::point_rows().mask(in, o, n, keep);
    });
    // Posterize reports its own refusal message rather than the shared `refused` text.
    if (!out)
        return std::unexpected(VlmError::not_implemented_error("SIMD posterize requires a validated native L or RGB byte image"));
    return std::move(*out);
}

VlmResult<DynamicImage> simd_eval(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto e = vellum::ops::kernel_frame::expect_op<PipelineOp::Eval>(op);
    if (!e) return std::unexpected(std::move(e).error());
    // An Eval with no table passes an empty span, which native_point_lut refuses on its size
    // check.
    auto out = native_point_lut(image, mode, eval_table(**e));
    if (!out) return std::unexpected(refused("Eval"));
    return std::move(*out);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
