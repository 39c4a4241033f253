// The pixel operation kernels: see pixel_ops.hpp.
#include "vellum/ops/pixel_ops.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vellum/color/formulas.hpp"

namespace vellum::ops::pixel_ops {

using error::VlmError;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

namespace {

// Both put-pixel paths build the out-of-range error here, so a record write and a direct write
// give the same IndexError text.
VlmError index_out_of_range() { return VlmError::index_error("image index out of range"); }

// The source start of a wrapped shift: output index i reads input index (i + s) mod n,
// with s in [0, n). The remainder is taken in 64 bits with the offset's sign.
std::uint64_t wrap_start(std::int32_t offset, std::uint32_t n) {
    // The remainder keeps the offset's sign and lies in (-n, n), and working in 64 bits lets
    // INT32_MIN be negated. For n = 10, offset 3 gives d = 3 and start 7, so output 0 reads input
    // 7, a move right by 3. Offset -3 gives start 3, offset 13 gives 7 again, and offset 10 gives
    // 0.
    const std::int64_t d = std::int64_t{offset} % std::int64_t{n};
    return static_cast<std::uint64_t>(d > 0 ? std::int64_t{n} - d : -d);
}

// Bytes per pixel of a put-data layout. A layout the front ends refuse counts one
// byte per pixel, so the write still stays inside the converted buffer.
std::uint64_t put_data_pixel_bytes(PixelMode layout) {
    const std::uint32_t n = pipeline::bytes_per_pixel(layout);
    return n == 0 ? 1 : n;
}

// Builds the alpha result for every pixel from `alpha_at(i)` (pixel index i).
template <typename AlphaAt>
DynamicImage with_alpha(const DynamicImage& image, PixelMode layout, AlphaAt alpha_at) {
    const std::uint32_t w = image.width(), h = image.height();
    const std::size_t n = std::size_t{w} * h;

    // Interleaves one grey byte and one alpha byte per pixel. `grey` must hold at least w x h
    // bytes, which the 8-bit grey planes passed below do.
    const auto grey_alpha = [&](std::span<const std::uint8_t> grey) {
        ImageLumaA8 out(w, h);
        auto* d = out.inner_pixels_mut().data();
        for (std::size_t i = 0; i < n; ++i) {
            d[2 * i] = grey[i];
            d[2 * i + 1] = alpha_at(i);
        }
        return DynamicImage(std::move(out));
    };
    // Copies three colour bytes per pixel and appends the alpha byte, into a fresh RGBA buffer of
    // the input's size.
    const auto rgb_alpha = [&](const ImageRgb8& rgb) {
        ImageRgba8 out(w, h);
        const auto* s = rgb.as_raw().data();
        auto* d = out.inner_pixels_mut().data();
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(d + 4 * i, s + 3 * i, 3);
            d[4 * i + 3] = alpha_at(i);
        }
        return DynamicImage(std::move(out));
    };

    // The layout decides before the storage tag does. CMYK goes through the colour formula, and P
    // or PA keep their index bytes as the grey band whatever tag the storage carries.
    if (layout == PixelMode::CMYK) return rgb_alpha(color::cmyk_to_rgb(image));
    if (layout == PixelMode::P || layout == PixelMode::PA) {
        const ImageLuma8 index = image.to_luma8();
        return grey_alpha(index.as_raw());
    }
    // 8-bit grey storage is used as it stands, with no conversion copy.
    if (const auto* l = image.get_if<ImageLuma8>()) return grey_alpha(l->as_raw());
    if (image.holds<ImageLumaA8>()) {
        // The old alpha is dropped; the grey byte stays.
        const ImageLuma8 grey = image.to_luma8();
        return grey_alpha(grey.as_raw());
    }
    // Every remaining layout, 16-bit and float storage included, goes through its 8-bit RGB form,
    // so the result is always 8-bit.
    return rgb_alpha(image.to_rgb8());
}

}  // namespace

// Only the input's width and height are used, so any layout gives an 8-bit grey plane of one
// value.
DynamicImage constant_image(const DynamicImage& image, std::uint8_t value) {
    return DynamicImage(ImageLuma8::from_pixel(image.width(), image.height(), {{value}}));
}

DynamicImage offset_image(const DynamicImage& image, std::int32_t xoffset, std::int32_t yoffset) {
    const std::uint32_t w = image.width(), h = image.height();
    // The early return for an empty image also keeps wrap_start from taking a remainder by zero.
    if (w == 0 || h == 0) return image.clone();
    const std::uint64_t sx = wrap_start(xoffset, w);
    const std::uint64_t sy = wrap_start(yoffset, h);
    return image.visit([&](const auto& b) -> DynamicImage {
        using B = std::remove_cvref_t<decltype(b)>;
        // Whole pixels move, for every layout: samples are never split, so 16-bit and
        // float data keep their values.
        const std::size_t px = B::CHANNEL_COUNT;
        const std::size_t row = std::size_t{w} * px;
        B out(w, h);
        const auto* s = b.as_raw().data();
        auto* d = out.inner_pixels_mut().data();
        // For w = 5 and sx = 2, the first copy fills output columns 0 to 2 from input columns 2 to
        // 4, and the second fills columns 3 and 4 from input columns 0 and 1. With sx = 0 the
        // second copy is empty.
        const std::size_t head = (w - sx) * px;  // output columns [0, w - sx) read [sx, w)
        for (std::uint64_t y = 0; y < h; ++y) {
            // Rows wrap as the columns do. Since sy < h, y + sy stays below 2h and one remainder
            // brings it into range.
            const std::uint64_t src_y = (y + sy) % h;
            const auto* srow = s + src_y * row;
            auto* drow = d + y * row;
            std::copy(srow + sx * px, srow + row, drow);
            std::copy(srow, srow + sx * px, drow + head);
        }
        return DynamicImage(std::move(out));
    });
}

VlmResult<void> put_pixel_in_place(DynamicImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t colour) {
    const auto refused = [] {
        return std::unexpected(VlmError::not_implemented_error("putpixel not supported for this image type"));
    };
    // The sample-width check comes before the position check, so a 16-bit image with a bad
    // position reports NotImplementedError rather than IndexError.
    if (image.bytes_per_sample() != 1) return refused();
    // The front ends check the position against the image's size; the pipeline's
    // pixels are checked again so that no record can write outside them.
    if (x >= image.width() || y >= image.height()) return std::unexpected(index_out_of_range());
    const auto bytes = image.as_bytes_mut();  // present for every 8-bit layout
    if (!bytes) return refused();

    const std::size_t channels = image.channel_count();
    // Colour 0x80FF0010 gives r = 0x10, g = 0x00, b = 0xFF and a = 0x80.
    const std::uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF, a = colour >> 24;
    // Pixels are packed row after row with `channels` bytes each. The offset is computed in
    // size_t, so large images do not wrap at 32 bits.
    std::uint8_t* p = bytes->data() + (std::size_t{y} * image.width() + x) * channels;
    switch (channels) {
        case 1: p[0] = r; break;
        // A two-channel pixel takes R as grey and the top byte as alpha, and G and B go unused.
        case 2: p[0] = r, p[1] = a; break;
        case 3: p[0] = r, p[1] = g, p[2] = b; break;
        // Four channels take every byte of the colour.
        default: p[0] = r, p[1] = g, p[2] = b, p[3] = a; break;
    }
    return {};
}

VlmResult<DynamicImage> op_put_pixel(const DynamicImage& image, std::uint32_t x, std::uint32_t y,
                                     std::uint32_t colour) {
    // Both checks run before the clone as well, so a refused write costs no copy of the image.
    if (image.bytes_per_sample() != 1)
        return std::unexpected(VlmError::not_implemented_error("putpixel not supported for this image type"));
    if (x >= image.width() || y >= image.height()) return std::unexpected(index_out_of_range());
    DynamicImage out = image.clone();
    if (auto written = put_pixel_in_place(out, x, y, colour); !written) return std::unexpected(written.error());
    return out;
}

VlmResult<void> put_pixel_record_in_place(DynamicImage& image, const PipelineOp::PutPixel& op) {
    // Record coordinates are signed; a negative one lies outside every image.
    const auto coord = [](std::int32_t v) { return v < 0 ? UINT32_MAX : static_cast<std::uint32_t>(v); };
    return put_pixel_in_place(image, coord(op.x), coord(op.y), op.value);
}

DynamicImage put_data(const DynamicImage& image, PixelMode layout, std::span<const std::uint8_t> data) {
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    // limit caps the write at the layout's own bytes per pixel, and dst.size() caps it at the
    // converted buffer.
    const std::uint64_t limit = pixels * put_data_pixel_bytes(layout);
    const auto write = [&](auto buffer) -> DynamicImage {
        auto dst = buffer.inner_pixels_mut();
        // For a 2 x 2 "RGB" image, 20 bytes of data copy 12 bytes. 5 bytes copy 5 and leave the
        // other 7 as converted, and an empty span copies nothing.
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>({data.size(), limit, dst.size()}));
        std::copy_n(data.begin(), count, dst.begin());
        return DynamicImage(std::move(buffer));
    };
    switch (layout) {
        case PixelMode::L:
        case PixelMode::P:
        case PixelMode::One: return write(image.to_luma8());
        case PixelMode::RGB:
        case PixelMode::YCbCr:
        case PixelMode::HSV: return write(image.to_rgb8());
        case PixelMode::LA:
        case PixelMode::PA: return write(image.to_luma_alpha8());
        // Any layout not listed, including one the front ends refuse, is written into an RGBA
        // conversion.
        default: return write(image.to_rgba8());
    }
}

DynamicImage put_alpha(const DynamicImage& image, PixelMode layout, std::uint8_t alpha) {
    return with_alpha(image, layout, [alpha](std::size_t) { return alpha; });
}

VlmResult<DynamicImage> put_alpha_data(const DynamicImage& image, PixelMode layout,
                                       const pipeline::AlphaBand& alpha) {
    // The front end makes the plane from an alpha image of the same size; a plane of
    // another size would be read past its end, so it is refused.
    if (alpha.dimensions() != image.dimensions())
        return std::unexpected(VlmError::value_error("images do not match"));
    // The pointer is read only after the size check, so with equal sizes every index i that
    // with_alpha passes is below w x h.
    const auto* a = alpha.as_raw().data();
    return with_alpha(image, layout, [a](std::size_t i) { return a[i]; });
}

DynamicImage extract_band(const DynamicImage& image, std::uint8_t band) {
    const std::uint32_t w = image.width(), h = image.height();
    const std::size_t n = std::size_t{w} * h;
    // Reads byte `which` of each pixel, stepping `step` bytes a pixel, into a fresh grey plane.
    const auto take = [&](const std::uint8_t* s, std::size_t step, std::size_t which) {
        ImageLuma8 out(w, h);
        auto* d = out.inner_pixels_mut().data();
        for (std::size_t i = 0; i < n; ++i) d[i] = s[i * step + which];
        return DynamicImage(std::move(out));
    };
    // For grey+alpha storage any band other than 0 selects the alpha.
    if (const auto* la = image.get_if<ImageLumaA8>()) return take(la->as_raw().data(), 2, band == 0 ? 0 : 1);
    // Larger indices clamp to 3, so band 7 of an RGB image gives the alpha of its RGBA form.
    const std::size_t which = std::min<std::size_t>(band, 3);
    // RGBA storage is read directly, and any other storage is converted first.
    if (const auto* rgba = image.get_if<ImageRgba8>()) return take(rgba->as_raw().data(), 4, which);
    const ImageRgba8 rgba = image.to_rgba8();
    return take(rgba.as_raw().data(), 4, which);
}

// ---- adapters -------------------------------------------------------------------------------

VlmResult<DynamicImage> cpu_constant(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    // expect_op gives an error for a record of another kind, and each adapter passes it back
    // unchanged.
    const auto p = kernel_frame::expect_op<PipelineOp::Constant>(op);
    if (!p) return std::unexpected(p.error());
    return constant_image(image, (*p)->value);
}

VlmResult<DynamicImage> cpu_offset(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::Offset>(op);
    if (!p) return std::unexpected(p.error());
    return offset_image(image, (*p)->x_offset, (*p)->y_offset);
}

VlmResult<DynamicImage> cpu_duplicate(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::Duplicate>(op);
    if (!p) return std::unexpected(p.error());
    // Duplicate checks only the record's kind, and the result is a full copy.
    return image.clone();
}

VlmResult<DynamicImage> cpu_put_pixel(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::PutPixel>(op);
    if (!p) return std::unexpected(p.error());
    // The write lands on a private clone, so the input image is never changed.
    DynamicImage out = image.clone();
    if (auto written = put_pixel_record_in_place(out, **p); !written) return std::unexpected(written.error());
    return out;
}

VlmResult<DynamicImage> cpu_put_data(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::PutData>(op);
    if (!p) return std::unexpected(p.error());
    // A record with no data buffer becomes an empty span, so the result is only the layout
    // conversion.
    const std::span<const std::uint8_t> data =
        (*p)->data ? std::span<const std::uint8_t>(*(*p)->data) : std::span<const std::uint8_t>();
    return put_data(image, (*p)->source_mode, data);
}

VlmResult<DynamicImage> cpu_put_alpha(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::PutAlpha>(op);
    if (!p) return std::unexpected(p.error());
    return put_alpha(image, (*p)->source_mode, (*p)->alpha);
}

VlmResult<DynamicImage> cpu_put_alpha_data(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::PutAlphaData>(op);
    if (!p) return std::unexpected(p.error());
    // A missing plane reports the same ValueError as a plane of the wrong size.
    if (!(*p)->alpha) return std::unexpected(VlmError::value_error("images do not match"));
    return put_alpha_data(image, (*p)->source_mode, *(*p)->alpha);
}

VlmResult<DynamicImage> cpu_extract_band(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::ExtractBand>(op);
    if (!p) return std::unexpected(p.error());
    return extract_band(image, (*p)->band);
}

}  // namespace vellum::ops::pixel_ops
