/*
 * Crops, border crops, expands, constant fills and duplicates byte-per-sample images by copying or
 * filling whole rows with memcpy and memset, with no per-sample arithmetic. crop_bytes serves both
 * Crop and CropBorder. native_fill_row paints the borders for Expand and the whole canvas for
 * Constant. Each public adapter first checks that the op holds its own variant, then the layout
 * and the exact buffer length, and refuses with a not-implemented error when they don't fit.
 * Telemetry goes through record_copy, which is called once the result exists, so a failed wrap
 * records nothing.
 */
#include "vellum/compute/pool_simd/ops/adapters/crop_expand.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/luma16.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;
using pictor::numeric::checked_mul;

namespace {

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

bool mode_is(const ModeText& mode, std::string_view name) { return mode && *mode == name; }

// Blocks are ceil(row_bytes / 16) per row and tail bytes are row_bytes mod 16 per row, each
// multiplied by the row count and saturating at UINT64_MAX. For example, rows of 50 bytes over 3
// rows give 4 x 3 = 12 blocks and 2 x 3 = 6 tail bytes.
RowCounts row_counts(std::uint64_t row_bytes, std::uint64_t rows) {
    return {checked_mul((row_bytes + 15) / 16, rows).value_or(UINT64_MAX),
            checked_mul(row_bytes % 16, rows).value_or(UINT64_MAX)};
}

// The block count, the tail count and then the path are recorded. Every adapter here except
// Constant keeps the default "native-copy" path.
void record_copy(const RowCounts& c, std::string_view path = "native-copy") {
    record_pipeline_operation_vector_blocks(c.blocks);
    record_pipeline_operation_scalar_tail(c.tail);
    record_pipeline_operation_path(path);
}

// Rows of `n` bytes from `src` (stride `in_stride`) into `out` (stride n).
void copy_rows(const std::uint8_t* src, std::size_t in_stride, std::uint8_t* out, std::size_t n, std::size_t rows) {
    for (std::size_t y = 0; y < rows; ++y) std::memcpy(out + y * n, src + y * in_stride, n);
}

// The crop of an 8-bit storage of c bytes per pixel; none when the storage has
// no copy layout or the box leaves it.
std::optional<VlmResult<DynamicImage>> crop_bytes(const DynamicImage& image, std::uint32_t l, std::uint32_t t,
                                                  std::uint32_t r, std::uint32_t b, const ModeText& mode,
                                                  bool allow_empty) {
    // The copy layout family gives the bytes per pixel, or none for a layout this path does not
    // copy. In that case the caller decides between falling back and refusing.
    const auto c = layout_channels(LayoutFamily::Copy, variant_of(image), mode);
    const std::uint32_t w = image.width(), h = image.height();
    // Since r <= w and l <= r, the left and top edges are in bounds as well. A reversed or
    // overhanging box yields none rather than an error.
    if (!c || r < l || b < t || r > w || b > h) return std::nullopt;
    const std::size_t ch = *c;
    // The buffer must be exactly width x height x channels bytes. Anything else, such as padding
    // or a short buffer, is left to the caller.
    if (image.as_bytes().size() != std::size_t{w} * h * ch) return std::nullopt;
    const std::uint32_t ow = r - l, oh = b - t;
    // A zero-width or zero-height box is taken only when allow_empty is set (CropBorder). It
    // records zero counts and wraps an empty byte vector.
    if (ow == 0 || oh == 0) {
        if (!allow_empty) return std::nullopt;
        record_copy({});
        return image_utils::raw_bytes_to_image_with_empty(ow, oh, std::vector<std::uint8_t>{}, ch, true);
    }
    const std::size_t n = std::size_t{ow} * ch;
    auto out = raster::samples::for_overwrite<std::uint8_t>(n * oh);
    const std::size_t stride = std::size_t{w} * ch;
    // The first copied byte sits at t x stride + l x ch. For example, w = 10, ch = 3, l = 2 and t
    // = 1 give a stride of 30 and an offset of 36.
    copy_rows(image.as_bytes().data() + std::size_t{t} * stride + std::size_t{l} * ch, stride, out.data(), n, oh);
    record_copy(row_counts(n, oh));
    return image_utils::raw_bytes_to_image_with_empty(ow, oh, std::move(out), ch, false);
}

}  // namespace

std::optional<RowCounts> native_fill_row(std::span<std::uint8_t> row, std::uint32_t pixel,
                                         std::size_t bytes_per_pixel) {
    if (bytes_per_pixel < 1 || bytes_per_pixel > 4) return std::nullopt;
    // The pixel's four bytes are taken low byte first.
    std::uint8_t fill[4] = {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                            static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 24)};
    // A 2-byte pixel is grey and alpha, so its second byte comes from fill byte 3. For example,
    // 0x80000040 fills as the pair 0x40, 0x80.
    if (bytes_per_pixel == 2) fill[1] = fill[3];
    const std::size_t n = row.size();
    // One repeated byte (every 1-byte fill, grey or black pixels): the library's
    // fill, as wide as the processor allows; the counts are those of 16-byte blocks.
    if (std::all_of(fill + 1, fill + bytes_per_pixel, [&](std::uint8_t b) { return b == fill[0]; })) {
        // A memset with zero length on an empty span is skipped.
        if (n != 0) std::memset(row.data(), fill[0], n);
        return RowCounts{(n + 15) / 16, n % 16};
    }
    // A 48-byte pattern holds a whole number of pixels of every size 1 to 4 and
    // starts at a pixel boundary every 16 bytes for the sizes dividing 16; for 3
    // bytes the phase of block k is (16 k) mod 3, taken from the pattern's offset.
    std::uint8_t pattern[48 + 16];
    // The pattern has 16 spare bytes past 48, so a 16-byte copy that starts at offset 32 stays
    // inside it.
    for (std::size_t i = 0; i < sizeof(pattern); ++i) pattern[i] = fill[i % bytes_per_pixel];
    std::size_t i = 0;
    // i is a multiple of 16, so i % 48 cycles through 0, 16 and 32. For 3-byte pixels, block 1
    // starts at pattern[16] = fill[16 mod 3] = fill[1], which is the pixel phase at byte 16 of the
    // row.
    for (; i + 16 <= n; i += 16) std::memcpy(row.data() + i, pattern + i % 48, 16);
    // The final partial block copies the remaining n - i bytes, fewer than 16, from the same
    // phase.
    if (i < n) std::memcpy(row.data() + i, pattern + i % 48, n - i);
    return RowCounts{(n + 15) / 16, n % 16};
}

VlmResult<DynamicImage> simd_crop(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* c = op.get_if<PipelineOp::Crop>();
    if (!c) return std::unexpected(VlmError::value_error("expected Crop op"));
    // Empty boxes are not allowed here. They fall through, and since the 16-bit branch also needs
    // x0 < x1 and y0 < y1, they end up refused.
    if (auto out = crop_bytes(image, c->x0, c->y0, c->x1, c->y1, mode, false)) return std::move(*out);
    // 16-bit grey crops keep their 16-bit storage.
    const std::uint32_t w = image.width(), h = image.height();
    if (has_valid_luma16_copy_bytes(image, mode) && c->x0 < c->x1 && c->y0 < c->y1 && c->x1 <= w && c->y1 <= h) {
        const std::uint32_t ow = c->x1 - c->x0, oh = c->y1 - c->y0;
        const auto bytes = image.as_bytes();
        // The 16-bit copy check has already passed, so a buffer that is not w x h x 2 bytes is
        // reported as an internal error instead of a refusal.
        if (bytes.size() != std::size_t{w} * h * 2)
            return std::unexpected(VlmError::internal_error("SIMD crop buffer shape mismatch"));
        const std::size_t n = std::size_t{ow} * 2, stride = std::size_t{w} * 2;
        auto out = native_luma16_image_from_bytes(ow, oh, "crop", [&](std::uint8_t* to) {
            copy_rows(bytes.data() + std::size_t{c->y0} * stride + std::size_t{c->x0} * 2, stride, to, n, oh);
        });
        // Counts are recorded only when the 16-bit image was built.
        if (out) record_copy(row_counts(n, oh));
        return out;
    }
    return std::unexpected(refused("Crop"));
}

VlmResult<DynamicImage> simd_crop_border(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* c = op.get_if<PipelineOp::CropBorder>();
    if (!c) return std::unexpected(VlmError::value_error("expected CropBorder op"));
    if (!layout_channels(LayoutFamily::Copy, variant_of(image), mode)) return std::unexpected(refused("CropBorder"));
    // A negative border is rejected before it is cast, so it can't wrap to a huge unsigned value.
    if (c->border < 0) return std::unexpected(VlmError::value_error("border must not be negative"));
    const auto k = static_cast<std::uint32_t>(c->border);
    const std::uint32_t w = image.width(), h = image.height();
    // k > w / 2 means w - k < k, so the right edge would fall before the left. For example, w = 5
    // and k = 3 fail, while k = 2 leaves a 1-pixel-wide crop.
    if (k > w / 2) return std::unexpected(VlmError::value_error("Coordinate 'right' is less than 'left'"));
    if (k > h / 2) return std::unexpected(VlmError::value_error("Coordinate 'lower' is less than 'upper'"));
    // allow_empty lets k = w / 2 on an even width succeed with an empty image. For example, w = 4
    // and k = 2 give width 0.
    if (auto out = crop_bytes(image, k, k, w - k, h - k, mode, true)) return std::move(*out);
    // The layout and the box have both been checked, so at this point crop_bytes can fail only on
    // the buffer length.
    return std::unexpected(refused("CropBorder"));
}

VlmResult<DynamicImage> simd_expand(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* e = op.get_if<PipelineOp::Expand>();
    if (!e) return std::unexpected(VlmError::value_error("expected Expand op"));
    // The contract supplies the output width, height and channel count used below.
    const auto contract = native_expand_contract_for_image(image, e->border, mode);
    if (!contract) return std::unexpected(refused("Expand"));
    const std::size_t ch = contract->channels;
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint32_t ow = contract->width, oh = contract->height;
    const auto k = static_cast<std::uint32_t>(e->border);
    // Each stride and the total length are multiplied with checks, so an overflow becomes a value
    // error instead of a wrapped size.
    const auto in_row = checked_mul(std::size_t{w}, ch);
    if (!in_row) return std::unexpected(VlmError::value_error("SIMD expand source stride overflow"));
    const auto out_row = checked_mul(std::size_t{ow}, ch);
    if (!out_row) return std::unexpected(VlmError::value_error("SIMD expand output stride overflow"));
    const auto total = checked_mul(*out_row, std::size_t{oh});
    if (!total) return std::unexpected(VlmError::value_error("SIMD expand output length overflow"));
    // The source must be exactly one row of in_row bytes per image row.
    if (image.as_bytes().size() != *in_row * h) return std::unexpected(refused("Expand"));
    // The canvas limit and its error are the CPU kernel's.
    if (auto ok = vellum::ops::imageops_size::check_canvas(ow, oh); !ok) return std::unexpected(ok.error());
    // The fill pixel as the CPU's canvas takes it: grey and alpha from bytes 0 and
    // 3, a bilevel image's grey as 0 or 255, a palette image's index.
    std::uint32_t pixel = e->fill;
    // For a bilevel image, any nonzero low byte fills with 255.
    if (mode_is(mode, "1")) pixel = (pixel & 0xff) == 0 ? 0 : 0xff;
    auto out = raster::samples::for_overwrite<std::uint8_t>(*total);
    const std::uint8_t* src = image.as_bytes().data();
    for (std::uint32_t y = 0; y < oh; ++y) {
        std::uint8_t* o = out.data() + std::size_t{y} * *out_row;
        // Rows k through k + h - 1 carry image data. Because the arithmetic is unsigned, y - k < h
        // is tested only after y >= k.
        const bool has_image = y >= k && y - k < h;
        // Rows of the image fill only the borders; the others are filled whole.
        const std::size_t left = has_image ? std::size_t{k} * ch : *out_row;
        // An image row fills only its left border, while a border row is filled whole in this
        // single call.
        const auto a = native_fill_row({o, left}, pixel, ch);
        // The right border starts after the left border and the copied row, and it is given the
        // same width as the left border. On a border row it is empty.
        const auto b = native_fill_row({o + left + (has_image ? *in_row : 0), has_image ? left : 0}, pixel, ch);
        // native_fill_row fails only when the pixel size is outside 1 to 4.
        if (!a || !b) return std::unexpected(VlmError::internal_error("SIMD expand fill shape mismatch"));
        if (has_image && *in_row != 0)  // an empty source has no bytes (nor a buffer) to copy
            std::memcpy(o + left, src + std::size_t{y - k} * *in_row, *in_row);
    }
    // Counted as a fill of every result row followed by a copy of every source
    // row (what the borders-only fill above gives byte for byte), or, without a
    // border, as one copy of the whole buffer.
    RowCounts counts = row_counts(*total, 1);
    if (k > 0) {
        // For example, with k = 1, ch = 1 and a 10 x 10 source, 12 output rows of 12 bytes give 12
        // blocks and 144 tail bytes. The 10 source rows of 10 bytes add 10 blocks and 100 tail
        // bytes, for a total of 22 blocks and 244 tail bytes.
        const RowCounts fills = row_counts(*out_row, oh), copies = row_counts(*in_row, h);
        counts = {pictor::numeric::saturating_add(fills.blocks, copies.blocks),
                  pictor::numeric::saturating_add(fills.tail, copies.tail)};
    }
    auto wrapped = image_utils::raw_bytes_to_image_with_empty(ow, oh, std::move(out), ch, false);
    if (!wrapped) return wrapped;
    record_copy(counts);
    return wrapped;
}

VlmResult<DynamicImage> simd_constant(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto* c = op.get_if<PipelineOp::Constant>();
    if (!c) return std::unexpected(VlmError::value_error("expected Constant op"));
    const std::uint32_t w = image.width(), h = image.height();
    // An empty image is refused here instead of being filled.
    if (w == 0 || h == 0) return std::unexpected(refused("Constant"));
    // The pixel count is checked against the global limit before anything is allocated.
    if (auto ok = checked_dims::check_max_pixels(w, h); !ok) return std::unexpected(ok.error());
    const std::size_t n = std::size_t{w} * h;
    auto out = raster::samples::for_overwrite<std::uint8_t>(n);
    // Writing one channel always takes the memset path, using the value's low byte.
    native_fill_row({out.data(), n}, c->value, 1);
    auto wrapped = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), 1, false);
    if (!wrapped) return wrapped;
    // Unlike the copies, this fill records its counts under the "vector" path.
    record_copy({(n + 15) / 16, n % 16}, "vector");
    return wrapped;
}

VlmResult<DynamicImage> simd_duplicate(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    if (!op.get_if<PipelineOp::Duplicate>()) return std::unexpected(VlmError::value_error("expected Duplicate op"));
    const auto c = layout_channels(LayoutFamily::Copy, variant_of(image), mode);
    const std::uint32_t w = image.width(), h = image.height();
    if (!c || w == 0 || h == 0) return std::unexpected(refused("Duplicate"));
    // The length is computed in 64 bits with a checked multiply by the channel count before it is
    // compared with the buffer size.
    const auto n = checked_mul(std::uint64_t{w} * h, std::uint64_t{*c});
    if (!n) return std::unexpected(VlmError::value_error("SIMD duplicate image length overflow"));
    if (image.as_bytes().size() != *n) return std::unexpected(refused("Duplicate"));
    // The counts describe a copy of the whole buffer, and the result itself is the image's clone.
    record_copy({(*n + 15) / 16, *n % 16});
    return image.clone();
}

}  // namespace vellum::compute::pool_simd::ops::adapters
