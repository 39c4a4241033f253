// Pixel reads and writes.
#include "vellum/image/pixel_access.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/open_source.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/pixel_ops.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::image {
namespace {

using pipeline::PipelineOp;
using raster::dynamic::ImageLuma16;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

// ---- copy-on-write pixel storage -------------------------------------------------------
//
// Pixels are shared, immutable buffers. An eager write first gives the image a copy
// of its own, made here as a writable object and marked by this deleter; a later
// write finds the mark and, while no other image shares the buffer, writes it in
// place instead of copying again.
struct WritablePixelsDeleter {
    // A plain delete; only the deleter's type matters, as the mark that exclusive_pixels looks
    // for.
    void operator()(DynamicImage* p) const { delete p; }
};

DynamicImage& exclusive_pixels(Image::Materialized& m) {
    // All three must hold. A buffer that came from elsewhere, such as a decoder, lacks the mark
    // even when this image is its only owner, so the first write still copies it once.
    if (m.pixels && m.pixels.use_count() == 1 && std::get_deleter<WritablePixelsDeleter>(m.pixels) != nullptr) {
        // Created writable by the branch below and held by this image alone.
        return const_cast<DynamicImage&>(*m.pixels);
    }
    // A missing buffer becomes a default DynamicImage; from here on this image owns a marked,
    // writable copy.
    auto* copy = new DynamicImage(m.pixels ? m.pixels->clone() : DynamicImage());
    m.pixels = Pixels(copy, WritablePixelsDeleter{});
    return *copy;
}

// ---- small helpers -------------------------------------------------------------------

VlmError index_out_of_range() { return VlmError::index_error("image index out of range"); }
VlmError too_many_entries() { return VlmError::type_error("too many data entries"); }
VlmError unsupported_putdata_mode(std::string_view mode) {
    return VlmError::value_error("unsupported putdata mode: " + std::string(mode));
}

// Computed in 64 bits: two 32-bit sides of 65536 already give 2^32, which would wrap in 32-bit
// arithmetic.
std::uint64_t pixel_count(const Size& s) { return std::uint64_t{s.first} * s.second; }

// offset + scale * v (one multiplication, then one addition) as a byte: NaN gives
// 255, values from 255 up give 255, values down to 0 give 0, others truncate.
std::uint8_t clamp_scaled(double v, double scale, double offset) {
    // Scale first, then offset. For example, with scale 2 and offset 10: v = 100 gives 210, v =
    // 200 gives 255, v = -10 gives 0, and a sum of 12.7 truncates to 12.
    const double product = scale * v;
    const double s = offset + product;
    if (std::isnan(s) || s >= 255.0) return 255;
    if (s <= 0.0) return 0;
    return static_cast<std::uint8_t>(s);
}

// Clamps before narrowing, so 300 becomes 255 and -5 becomes 0 instead of wrapping.
std::uint8_t clamp_int(__int128 v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A double rounded to the nearest float; values beyond the float range become the
// largest float or infinity as IEEE rounding gives (a plain conversion would be
// undefined there).
float to_f32(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    // NaN and every in-range value convert directly; only magnitudes above the largest float need
    // the explicit handling below.
    if (std::isnan(d) || std::fabs(d) <= max) return static_cast<float>(d);
    // Half a unit in the last place above the largest float rounds to infinity.
    constexpr double overflow_at = max + 0x1p103;
    const float mag = std::fabs(d) >= overflow_at ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
    return d < 0 ? -mag : mag;
}

void push_u32(Bytes& out, std::uint32_t u) {
    // Little-endian, lowest byte first.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
}

// The storage layout a direct write of the pixel mode needs, and the name its
// mismatch error carries.
struct LayoutGroup {
    DynamicTag tag;
    std::string_view name;
};

LayoutGroup layout_group(PixelMode m) {
    switch (m) {
        case PixelMode::L:
        case PixelMode::P:
        // Modes are grouped by storage: "1", "P" and "L" share 8-bit luma; "LA" and "PA" share
        // luma-alpha; the three-channel modes share RGB; anything else expects RGBA.
        case PixelMode::One: return {DynamicTag::ImageLuma8, "L"};
        case PixelMode::LA:
        case PixelMode::PA: return {DynamicTag::ImageLumaA8, "LA"};
        case PixelMode::RGB:
        case PixelMode::YCbCr:
        case PixelMode::HSV: return {DynamicTag::ImageRgb8, "RGB"};
        default: return {DynamicTag::ImageRgba8, "RGBA"};
    }
}

// Materialised bytes of a conversion, exactly width x height pixels long.
template <typename B>
Bytes raw_bytes(B buf) {
    const std::size_t n = buf.len();
    // n is read before into_raw consumes the buffer; the resize then trims or pads the raw vector
    // to that length.
    Bytes out = std::move(buf).into_raw();
    out.resize(n);
    return out;
}

// The palette test of single-pixel writes: palette indices, a "P" image, or a source
// whose header says "P".
bool holds_palette_indices(const Image& img) {
    // Only "P" counts as palette here: a Materialized or Pipeline image with explicit mode "PA"
    // takes the plain write path.
    if (img.holds<Image::Indexed>()) return true;
    if (const auto* s = img.get_if<Image::Source>()) return s->info && s->info->mode == ImageMode::P8;
    const auto em = img.explicit_mode();
    return (img.holds<Image::Materialized>() || img.holds<Image::Pipeline>()) && em && *em == "P";
}

VlmResult<Size> checked_position(const Image& image, std::uint32_t x, std::uint32_t y) {
    const auto size = image.size();
    if (!size) return std::unexpected(size.error());
    if (x >= size->first || y >= size->second) return std::unexpected(index_out_of_range());
    // Operation coordinates are signed 32-bit; no image with a pixel there exists
    // within the pixel limits, but a header can claim one.
    if (x > INT32_MAX || y > INT32_MAX) return std::unexpected(index_out_of_range());
    return *size;
}

PipelineOp::PutPixel put_pixel_op(std::uint8_t flag, std::uint32_t x, std::uint32_t y, std::uint8_t c0,
                                  std::uint8_t c1, std::uint8_t c2, std::uint8_t c3) {
    PipelineOp::PutPixel op;
    op.flag = flag;
    op.x = static_cast<std::int32_t>(x);
    op.y = static_cast<std::int32_t>(y);
    // Packed little-endian: c0 in the low byte, c3 in the high byte.
    op.value = std::uint32_t{c0} | std::uint32_t{c1} << 8 | std::uint32_t{c2} << 16 | std::uint32_t{c3} << 24;
    return op;
}

// A write on an image whose pixels are already computed goes straight into its
// buffer (copied first when anything else shares it, so earlier copies keep their
// pixels), instead of queueing one more operation: a loop of writes then costs
// O(1) each and holds one image. Only where the result is exactly the queued
// write's: 8-bit storage in the layout the image reports, and no palette that the
// queued write would drop. The image loses its format, as a queued write's would.
bool write_materialized_in_place(Image& image, const PipelineOp::PutPixel& op) {
    auto* m = image.get_if_mut<Image::Materialized>();
    // Only 8-bit storage is written in place; 16-bit and float buffers always queue the operation.
    if (m == nullptr || !m->pixels || m->pixels->bytes_per_sample() != 1) return false;
    // The image must report the layout its storage actually has; otherwise the in-place bytes
    // would not match what a queued write produces.
    if (m->codec_mode != layout_codec_mode(m->pixels->tag())) return false;
    const bool palette_route = m->explicit_mode && (*m->explicit_mode == "P" || *m->explicit_mode == "PA");
    // Outside the "P"/"PA" route, a palette would be dropped by the queued write, so an in-place
    // write would keep something the queued one loses; such images take the queue.
    if (!palette_route && (m->palette || m->palette_alpha)) return false;
    // An out-of-range position is left for the queued operation to handle.
    if (op.x < 0 || op.y < 0 || static_cast<std::uint32_t>(op.x) >= m->pixels->width() ||
        static_cast<std::uint32_t>(op.y) >= m->pixels->height())
        return false;
    // exclusive_pixels runs before the record write, so a refused write can still leave the image
    // holding its own copy before falling back to the queue.
    if (!ops::pixel_ops::put_pixel_record_in_place(exclusive_pixels(*m), op)) return false;
    m->format.reset();
    return true;
}

}  // namespace

// The 16-bit luma mode names; every other mode name returns false.
bool is_l16_mode(std::string_view m) noexcept { return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N"; }

// ---- reads ------------------------------------------------------------------------------

VlmResult<Bytes> getdata(const Image& image, std::optional<std::int32_t> band) {
    const PixelsResult px = image.materialized_shared();
    if (!px) return std::unexpected(px.error());
    const DynamicImage& img = **px;
    const std::string mode = image.mode_from_materialized(img.tag());
    const std::size_t n = std::size_t{img.width()} * img.height();

    if (band) {
        // The band is checked against the mode's band count, not the storage's channel count.
        if (*band < 0 || static_cast<std::uint32_t>(*band) >= vellum_band_count(mode))
            return std::unexpected(VlmError::value_error("band index out of range"));
        const auto b = static_cast<std::size_t>(*band);
        Bytes out(n);
        // For "LAB", band 0 is returned as stored, and bands 1 and 2 are shifted by 128 with
        // wrap-around: a stored 200 becomes 72, and a stored 100 becomes 228.
        if (mode == "LAB") {
            const ImageRgb8 rgb = img.to_rgb8();
            const std::uint8_t* s = rgb.as_raw().data();
            const std::uint8_t shift = b == 0 ? 0 : 128;
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(s[3 * i + b] - shift);
            return out;
        }
        const DynamicTag tag = img.tag();
        // A direct read is possible only when storage is 8-bit and the band exists in it. Any
        // other storage, including 16-bit luma, is first converted to RGBA8 and band b read from
        // that.
        const bool direct = (tag == DynamicTag::ImageLuma8 && b < 1) || (tag == DynamicTag::ImageLumaA8 && b < 2) ||
                            (tag == DynamicTag::ImageRgb8 && b < 3) || (tag == DynamicTag::ImageRgba8 && b < 4);
        if (direct) {
            const std::uint8_t* s = img.as_bytes().data();
            const std::size_t stride = img.channel_count();
            for (std::size_t i = 0; i < n; ++i) out[i] = s[i * stride + b];
        } else {
            const ImageRgba8 rgba = img.to_rgba8();
            const std::uint8_t* s = rgba.as_raw().data();
            for (std::size_t i = 0; i < n; ++i) out[i] = s[4 * i + b];
        }
        return out;
    }

    if (mode == "LAB") {
        Bytes out = raw_bytes(img.to_rgb8());
        // Same shift as the single-band case, applied to the second and third bytes of each pixel.
        for (std::size_t i = 0; i < n; ++i) {
            out[3 * i + 1] = static_cast<std::uint8_t>(out[3 * i + 1] - 128);
            out[3 * i + 2] = static_cast<std::uint8_t>(out[3 * i + 2] - 128);
        }
        return out;
    }
    switch (img.tag()) {
        // Wider storage is narrowed to 8 bits in the same channel layout; every other tag,
        // including 8-bit RGB, is read through to_rgb8.
        case DynamicTag::ImageLuma8:
        case DynamicTag::ImageLuma16: return raw_bytes(img.to_luma8());
        case DynamicTag::ImageLumaA8:
        case DynamicTag::ImageLumaA16: return raw_bytes(img.to_luma_alpha8());
        case DynamicTag::ImageRgba8:
        case DynamicTag::ImageRgba16:
        case DynamicTag::ImageRgba32F: return raw_bytes(img.to_rgba8());
        default: return raw_bytes(img.to_rgb8());
    }
}

// ---- whole-image writes -----------------------------------------------------------------

VlmResult<PutdataValueKind> putdata_value_kind(const Image& image) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    const std::string& m = *mode;
    // The flag says whether integers are packed colours; the count is the channels per pixel.
    if (m == "1" || m == "F" || m == "I" || m == "L" || m == "P" || is_l16_mode(m)) return PutdataValueKind{false, 1};
    if (m == "LA" || m == "PA") return PutdataValueKind{true, 2};
    if (m == "RGB" || m == "YCbCr" || m == "HSV") return PutdataValueKind{true, 3};
    if (m == "RGBA" || m == "RGBa" || m == "RGBX" || m == "CMYK") return PutdataValueKind{true, 4};
    return std::unexpected(unsupported_putdata_mode(m));
}

VlmResult<void> putdata_input(Image& image, const PutdataInput& input, double scale, double offset) {
    std::vector<PutdataValue> values;
    if (const auto* f = std::get_if<PutdataInput::Floats>(&input.value)) {
        values.reserve(f->values.size());
        // Floats are always scalars, so for multi-channel modes they reach the "color must be int
        // or tuple" error in putdata_bytes.
        for (double v : f->values) values.push_back(PutdataValue::scalar(v));
    } else {
        const auto& ints = std::get<PutdataInput::Integers>(input.value).values;
        const auto kind = putdata_value_kind(image);
        if (!kind) return std::unexpected(kind.error());
        values.reserve(ints.size());
        for (std::int64_t v : ints)
            values.push_back(kind->tuple ? PutdataValue::packed(v) : PutdataValue::scalar(static_cast<double>(v)));
    }
    return putdata_values(image, values, scale, offset);
}

VlmResult<void> putdata_values(Image& image, std::span<const PutdataValue> values, double scale, double offset) {
    const auto size = image.size();
    if (!size) return std::unexpected(size.error());
    // Fewer values than pixels are accepted; only an excess is refused, before any conversion.
    if (values.size() > pixel_count(*size)) return std::unexpected(too_many_entries());
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    if (is_l16_mode(*mode)) {
        // Pixel by pixel; the first failure stops, earlier pixels stay written. The
        // storage is copied at most once (see exclusive_pixels).
        for (std::size_t i = 0; i < values.size(); ++i) {
            // 16-bit modes have no byte path here, so each value goes through putdata_value_at
            // separately.
            if (auto r = putdata_value_at(image, i, values[i], scale, offset); !r) return r;
        }
        return {};
    }
    const PixelMode pm = pipeline::from_name(*mode);
    if (pm == PixelMode::Other) return std::unexpected(unsupported_putdata_mode(*mode));
    // Every other mode is converted in full first, so a bad value fails before anything is queued.
    const auto bytes = putdata_bytes(pm, values, scale, offset);
    if (!bytes) return std::unexpected(bytes.error());
    return putdata(image, *bytes);
}

VlmResult<Bytes> putdata_bytes(PixelMode mode, std::span<const PutdataValue> values, double scale, double offset) {
    if (mode == PixelMode::Other) return std::unexpected(VlmError::internal_error("putdata without a pixel mode"));
    Bytes out;
    out.reserve(values.size() * pipeline::bytes_per_pixel(mode));
    const bool two = mode == PixelMode::LA || mode == PixelMode::PA;
    const bool three = mode == PixelMode::RGB || mode == PixelMode::YCbCr || mode == PixelMode::HSV;
    const bool four = mode == PixelMode::RGBA || mode == PixelMode::CMYK;
    for (const PutdataValue& value : values) {
        if (const auto* s = std::get_if<PutdataValue::Scalar>(&value.value)) {
            if (mode == PixelMode::L || mode == PixelMode::P || mode == PixelMode::One) {
                // Modes "1", "L" and "P" take one clamped byte per value.
                out.push_back(clamp_scaled(s->value, scale, offset));
            } else if (mode == PixelMode::I) {
                const double product = scale * s->value;
                // The scaled value saturates into int32 and is stored as its 4 little-endian
                // bytes; -1 becomes FF FF FF FF.
                push_u32(out, static_cast<std::uint32_t>(numeric::saturating_cast<std::int32_t>(offset + product)));
            } else if (mode == PixelMode::F) {
                const double product = scale * s->value;
                // The scaled value is rounded to float and stored as its IEEE bit pattern,
                // little-endian.
                push_u32(out, std::bit_cast<std::uint32_t>(to_f32(offset + product)));
            } else {
                return std::unexpected(VlmError::type_error("color must be int or tuple"));
            }
        } else if (const auto* p = std::get_if<PutdataValue::Packed>(&value.value)) {
            // Packed integers are read little-endian. Two-channel modes take byte 0 as the value
            // and byte 3 as alpha, so 0xFF000080 gives 0x80, 0xFF.
            const auto u = static_cast<std::uint64_t>(p->value);
            auto byte = [u](int k) { return static_cast<std::uint8_t>(u >> (8 * k)); };
            if (two) {
                out.push_back(byte(0));
                out.push_back(byte(3));
            } else if (three) {
                for (int k = 0; k < 3; ++k) out.push_back(byte(k));
            } else if (four) {
                for (int k = 0; k < 4; ++k) out.push_back(byte(k));
            } else {
                return std::unexpected(VlmError::type_error("sequence must be flattened"));
            }
        } else {
            const auto& t = std::get<PutdataValue::Tuple>(value.value).values;
            if (two) {
                if (t.size() != 2)
                    return std::unexpected(VlmError::type_error("color must be int, or tuple of one or two elements"));
                // Tuple components are clamped independently to 0..255.
                out.push_back(clamp_int(t[0]));
                out.push_back(clamp_int(t[1]));
            } else if (three || four) {
                if (t.size() != 3 && t.size() != 4)
                    return std::unexpected(
                        VlmError::type_error("color must be int, or tuple of one, three or four elements"));
                for (int k = 0; k < 3; ++k) out.push_back(clamp_int(t[k]));
                // A 3-tuple gets opaque alpha in four-channel modes; a 4-tuple's last element is
                // dropped in three-channel modes.
                if (four) out.push_back(t.size() == 4 ? clamp_int(t[3]) : 255);
            } else {
                return std::unexpected(VlmError::type_error("sequence must be flattened"));
            }
        }
    }
    return out;
}

VlmResult<void> putdata(Image& image, std::span<const std::uint8_t> bytes) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    const PixelMode pm = pipeline::from_name(*mode);
    if (pm == PixelMode::Other) return std::unexpected(unsupported_putdata_mode(*mode));
    PipelineOp::PutData op;
    op.source_mode = pm;
    // The bytes are copied into shared storage owned by the operation, then the image is replaced
    // by one with the write queued.
    op.data = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    image = image.push_op(std::move(op));
    return {};
}

// ---- eager writes --------------------------------------------------------------------------

VlmResult<void> putdata_value_at(Image& image, std::uint64_t index, const PutdataValue& value, double scale,
                                 double offset) {
    const auto size = image.size();
    if (!size) return std::unexpected(size.error());
    // The index counts pixels, so it is bounded by width times height.
    if (index >= pixel_count(*size)) return std::unexpected(too_many_entries());
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());

    if (is_l16_mode(*mode)) {
        const auto* s = std::get_if<PutdataValue::Scalar>(&value.value);
        if (s == nullptr) return std::unexpected(VlmError::type_error("sequence must be flattened"));
        const double product = scale * s->value;
        const std::uint32_t wide = numeric::saturating_cast<std::uint32_t>(offset + product);
        // Values above 65535 become 65535; the sample is computed before loading, so a bad value
        // fails without materialising the image.
        const auto sample = static_cast<std::uint16_t>(wide > 65535 ? 65535 : wide);
        // Loading first turns a lazy image into one with storage; exclusive_pixels then makes that
        // storage writable.
        if (auto r = load(image); !r) return r;
        auto* m = image.get_if_mut<Image::Materialized>();
        if (m == nullptr)
            return std::unexpected(VlmError::internal_error("putdata I;16 did not materialize writable storage"));
        auto* buf = exclusive_pixels(*m).get_if<ImageLuma16>();
        if (buf == nullptr) return std::unexpected(VlmError::internal_error("putdata I;16 storage mismatch"));
        if (index >= buf->len()) return std::unexpected(VlmError::internal_error("putdata I;16 offset out of bounds"));
        buf->inner_pixels_mut()[index] = sample;
        return {};
    }

    const PixelMode pm = pipeline::from_name(*mode);
    if (pm == PixelMode::Other) return std::unexpected(unsupported_putdata_mode(*mode));
    const auto bytes = putdata_bytes(pm, std::span<const PutdataValue>(&value, 1), scale, offset);
    if (!bytes) return std::unexpected(bytes.error());
    // Byte range of the pixel. For example, index 10 in RGB (3 bytes per pixel) covers bytes 30 to
    // 32, so end is 33; either step may overflow and is checked.
    const auto start = numeric::checked_mul<std::uint64_t>(index, pipeline::bytes_per_pixel(pm));
    const auto end = start ? numeric::checked_add<std::uint64_t>(*start, bytes->size()) : std::nullopt;
    if (!end) return std::unexpected(VlmError::dimension_error("putdata byte offset overflow"));

    if (auto r = load(image); !r) return r;
    if (auto* m = image.get_if_mut<Image::Materialized>()) {
        const LayoutGroup group = layout_group(pm);
        // The storage layout must be the mode's layout group, or the byte offset computed above
        // would point at a different pixel.
        if (!m->pixels || m->pixels->tag() != group.tag)
            return std::unexpected(VlmError::internal_error("putdata " + std::string(group.name) + " storage mismatch"));
        const auto storage = exclusive_pixels(*m).as_bytes_mut();
        if (!storage || storage->size() < *end)
            return std::unexpected(VlmError::internal_error("putdata storage offset out of bounds"));
        std::memcpy(storage->data() + *start, bytes->data(), bytes->size());
        return {};
    }
    // An Indexed image in "P" takes the index byte directly into its index buffer.
    if (auto* ix = image.get_if_mut<Image::Indexed>(); ix != nullptr && pm == PixelMode::P) {
        const auto idx = ix->indices.inner_pixels_mut();
        if (index >= idx.size())
            return std::unexpected(VlmError::internal_error("putdata storage offset out of bounds"));
        idx[index] = (*bytes)[0];
        // A fresh result cell drops any cached result, so the change is seen.
        ix->result = new_result_cell();  // the next read sees the change
        return {};
    }
    return std::unexpected(VlmError::internal_error("putdata did not materialize writable storage"));
}

VlmResult<bool> putdata_bytes_fast_path(Image& image, std::span<const std::uint8_t> bytes, std::uint64_t item_count,
                                        double scale, double offset) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());

    // Modes "1", "L" and "P" take the general path with one scalar per item; items past the end of
    // `bytes` are written as 0.
    if (*mode == "1" || *mode == "L" || *mode == "P") {
        // More items than pixels fails in putdata_values; refuse before building a
        // list sized by the caller's count.
        const auto size = image.size();
        if (!size) return std::unexpected(size.error());
        if (item_count > pixel_count(*size)) return std::unexpected(too_many_entries());
        std::vector<PutdataValue> values;
        values.reserve(item_count);
        for (std::uint64_t i = 0; i < item_count; ++i)
            values.push_back(PutdataValue::scalar(i < bytes.size() ? bytes[i] : 0.0));
        if (auto r = putdata_values(image, values, scale, offset); !r) return std::unexpected(r.error());
        return true;
    }
    // false means this path does not handle the mode, and the caller must take another.
    if (!is_l16_mode(*mode)) return false;

    const auto size = image.size();
    if (!size) return std::unexpected(size.error());
    const auto [w, h] = *size;
    if (bytes.size() > pixel_count(*size)) return std::unexpected(too_many_entries());
    const auto dims = checked_dims::CheckedDims::new_(w, h, 1);
    if (!dims) return std::unexpected(dims.error());

    // Each input row fills the first half of a row of 16-bit samples' bytes.
    const std::uint64_t scratch_len = 2 * dims->pixels;
    Bytes scratch(scratch_len, 0);
    compute::record_pipeline_allocation(scratch_len);
    const bool identity = scale == 1.0 && offset == 0.0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Input byte i goes to column i % w in a row 2w bytes wide, so only the first half of each
        // row is filled. For example, w = 4 puts byte 5 at 1 + 8 = 9.
        const std::size_t at = (i % w) + 2 * std::size_t{w} * (i / w);
        // Non-identity values go through clamp_scaled, so each byte still ends up in 0..255.
        scratch[at] = identity ? bytes[i] : clamp_scaled(bytes[i], scale, offset);
    }

    if (auto r = load(image); !r) return std::unexpected(r.error());
    auto* m = image.get_if_mut<Image::Materialized>();
    if (m == nullptr) return std::unexpected(VlmError::internal_error("putdata I;16 did not materialize writable storage"));
    auto* buf = exclusive_pixels(*m).get_if<ImageLuma16>();
    if (buf == nullptr) return std::unexpected(VlmError::internal_error("putdata I;16 storage mismatch"));
    // Only "I;16B" pairs bytes high-first; the other 16-bit names are read low byte first.
    const bool big_endian = *mode == "I;16B";
    const std::span<std::uint16_t> samples = buf->inner_pixels_mut();
    // Bounded by both the checked pixel count and the real buffer length.
    const std::size_t count = std::min<std::size_t>(dims->pixels, samples.size());
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t lo = scratch[2 * k], hi = scratch[2 * k + 1];
        // Sample k is built from scratch bytes 2k and 2k+1. With w = 4, row 0's input bytes 0..3
        // fill samples 0 and 1, and samples 2 and 3 stay 0.
        samples[k] = big_endian ? static_cast<std::uint16_t>(lo << 8 | hi) : static_cast<std::uint16_t>(hi << 8 | lo);
    }
    return true;
}

// ---- single pixels ----------------------------------------------------------------------------

VlmResult<void> putpixel(Image& image, std::uint32_t x, std::uint32_t y, std::uint8_t c0, std::uint8_t c1,
                         std::uint8_t c2, std::uint8_t c3) {
    if (auto pos = checked_position(image, x, y); !pos) return std::unexpected(pos.error());
    if (!holds_palette_indices(image)) {
        const auto op = put_pixel_op(0, x, y, c0, c1, c2, c3);
        // When an in-place write is not possible, the write is queued as an operation instead.
        if (!write_materialized_in_place(image, op)) image = image.push_op(op);
        return {};
    }

    // The palette holds RGB only, so any colour that is not fully opaque is refused for palette
    // images.
    if (c3 != 255) return std::unexpected(VlmError::value_error("cannot add non-opaque RGBA color to RGB palette"));
    Bytes palette = image.extract_palette().value_or(Bytes{});
    const std::size_t entries = palette.size() / 3;
    std::optional<std::size_t> index;
    // The first palette entry with exactly this colour is reused.
    for (std::size_t i = 0; i < entries; ++i) {
        if (palette[3 * i] == c0 && palette[3 * i + 1] == c1 && palette[3 * i + 2] == c2) {
            index = i;
            break;
        }
    }
    bool changed = false;
    // While the palette has fewer than 256 entries, the colour is appended. For example, 10
    // entries give the new index 10.
    if (!index && palette.size() < 768) {
        // Whole entries only: a trailing partial entry is replaced by the new one.
        palette.resize(entries * 3);
        palette.insert(palette.end(), {c0, c1, c2});
        index = entries;
        changed = true;
    } else if (!index) {
        // With a full palette, the colour replaces an index no pixel uses, found by scanning the
        // image's own index bytes.
        const auto mode = image.mode();
        if (!mode) return std::unexpected(mode.error());
        const auto used_bytes = image.tobytes_formatted(*mode);
        if (!used_bytes) return std::unexpected(used_bytes.error());
        std::array<bool, 256> used{};
        for (std::uint8_t b : *used_bytes) used[b] = true;
        const std::optional<Bytes> alpha = image.palette_alpha();
        // If the only alpha entry makes index 0 fully transparent, index 0 is never reused.
        const std::size_t lowest = (alpha && alpha->size() == 1 && (*alpha)[0] == 0) ? 1 : 0;
        // The scan runs from 255 down to `lowest`, so the highest unused index is taken.
        for (std::size_t i = 256; i-- > lowest;) {
            if (!used[i]) {
                index = i;
                break;
            }
        }
        if (!index) return std::unexpected(VlmError::value_error("cannot allocate more than 256 colors"));
        // The palette is at least 768 bytes here, so all three writes stay inside it.
        palette[3 * *index] = c0;
        palette[3 * *index + 1] = c1;
        palette[3 * *index + 2] = c2;
        changed = true;
    }
    const auto v = static_cast<std::uint8_t>(*index);
    // A flag-1 write carries the palette index in all three colour channels.
    Image out = image.push_op(put_pixel_op(1, x, y, v, v, v, 255));
    if (changed) {
        // The changed palette is attached to the new pipeline; it is set only when push_op returns
        // a Pipeline.
        if (auto* p = out.get_if_mut<Image::Pipeline>()) p->palette = std::move(palette);
    }
    image = std::move(out);
    return {};
}

VlmResult<void> putpixel_mode(Image& image, std::uint32_t x, std::uint32_t y, std::uint8_t v, std::string_view mode) {
    if (mode == "P") {
        if (auto pos = checked_position(image, x, y); !pos) return std::unexpected(pos.error());
        // In "P", v is written as an index directly, with no palette lookup.
        image = image.push_op(put_pixel_op(1, x, y, v, v, v, 255));
        return {};
    }
    if (is_l16_mode(mode)) return putpixel_l16(image, x, y, v);
    // LA and PA write (v, 0, 0, 0); RGB, HSV and YCbCr write (v, 0, 0, 255); RGBA, RGBX and CMYK
    // write (v, 0, 0, 0); any other mode writes grey (v, v, v, 255).
    if (mode == "LA" || mode == "PA") return putpixel(image, x, y, v, 0, 0, 0);
    if (mode == "RGB" || mode == "HSV" || mode == "YCbCr") return putpixel(image, x, y, v, 0, 0, 255);
    if (mode == "RGBA" || mode == "RGBX" || mode == "CMYK") return putpixel(image, x, y, v, 0, 0, 0);
    return putpixel(image, x, y, v, v, v, 255);
}

VlmResult<void> putpixel_mode_scalar(Image& image, std::uint32_t x, std::uint32_t y, std::string_view mode,
                                     double v) {
    if (mode == "I" || mode == "F") {
        const auto pos = checked_position(image, x, y);
        if (!pos) return std::unexpected(pos.error());
        // Row-major pixel index, taken by "I" and "F" through the eager path with no scaling.
        const std::uint64_t index = std::uint64_t{y} * pos->first + x;
        return putdata_value_at(image, index, PutdataValue::scalar(v), 1.0, 0.0);
    }
    // Every other mode takes a byte: the value saturates into uint32 and is then capped, so 300.7
    // becomes 255.
    const std::uint32_t wide = numeric::saturating_cast<std::uint32_t>(v);
    return putpixel_mode(image, x, y, static_cast<std::uint8_t>(wide > 255 ? 255 : wide), mode);
}

VlmResult<void> putpixel_l16(Image& image, std::uint32_t x, std::uint32_t y, std::uint16_t sample) {
    const auto size = image.size();
    if (!size) return std::unexpected(size.error());
    // Only the size test is made here; there is no 32-bit check, because the sample is written
    // straight into storage and no operation is queued.
    if (x >= size->first || y >= size->second) return std::unexpected(index_out_of_range());
    if (auto r = load(image); !r) return r;
    auto* m = image.get_if_mut<Image::Materialized>();
    if (m == nullptr)
        return std::unexpected(VlmError::internal_error("putpixel I;16 did not materialize writable storage"));
    auto* buf = exclusive_pixels(*m).get_if<ImageLuma16>();
    if (buf == nullptr) return std::unexpected(VlmError::internal_error("putpixel I;16 storage mismatch"));
    // Row-major index of the 16-bit sample, in 64 bits.
    const std::uint64_t index = std::uint64_t{size->first} * y + x;
    if (index >= buf->len()) return std::unexpected(VlmError::internal_error("putpixel I;16 offset out of bounds"));
    buf->inner_pixels_mut()[index] = sample;
    return {};
}

}  // namespace vellum::image
