#include "vellum/ops/crop_front.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/pixel_check.hpp"
#include "vellum/ops/paste_region.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::crop_front {

namespace {

using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma8;

constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();

VlmError bomb_error(unsigned __int128 pixels) {
    // The product of two 64-bit sides may need more than 64 bits.
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(pixels % 10)));
        pixels /= 10;
    } while (pixels != 0);
    return VlmError::decompression_bomb_error("Image size (" + digits + " pixels) exceeds limit of " +
                                              std::to_string(CROP_PIXEL_LIMIT) +
                                              " pixels, could be decompression bomb DOS attack.");
}

VlmResult<std::int32_t> narrow_i32(std::int64_t v) {
    if (v > I32_MAX) return std::unexpected(VlmError::overflow_error("signed integer is greater than maximum"));
    if (v < I32_MIN) return std::unexpected(VlmError::overflow_error("signed integer is less than minimum"));
    return static_cast<std::int32_t>(v);
}

// What a crop's canvas carries besides its samples: the mode where the layout does
// not name it, and a palette image's palette and palette alpha. Both canvases, the
// one a box reaching past the image is drawn on and the one a box missing it gives,
// carry what a Crop operation on the source keeps, so a crop of a crop is one crop.
struct CanvasLabel {
    std::optional<std::string> explicit_mode;
    std::optional<image::Bytes> palette;
    std::optional<image::Bytes> palette_alpha;
};

// The canvas of a box that misses `image` (or has a side of 0): its mode stored as
// Image::new_ stores it, "P" too (it picks the index state), and the modes the
// constructors do not know ("LAB", "La") as well; the palette of a palette image
// as Image::push_op carries it (the file's own palette, not the decoder's padding).
CanvasLabel blank_label(const Image& image, const std::string& mode) {
    CanvasLabel label;
    const auto raw = image::modes::lookup_raw_mode(mode);
    if (!raw || raw->name_stored || raw->storage == image::modes::Storage::Indexed) label.explicit_mode = mode;
    if (image.is_palette_route()) {
        label.palette = image.extract_palette();
        label.palette_alpha = image.palette_alpha();
    }
    return label;
}

// Zero samples of `layout`. The size has passed the bomb check, so it is far below
// the buffer limit; the limit is checked all the same before anything is allocated.
VlmResult<DynamicImage> zero_canvas(DynamicTag layout, std::uint32_t width, std::uint32_t height) {
    if (width != 0 && height != 0) {
        auto dims = checked_dims::CheckedDims::new_(width, height, 1);
        if (!dims) return std::unexpected(std::move(dims).error());
    }
    DynamicImage canvas = DynamicImage::zeroed(layout, width, height);
    compute::record_pipeline_allocation(canvas.as_bytes().size());
    return canvas;
}

// The canvas as an image: a "P" canvas holds its indices, any other its pixels.
Image labelled_canvas(DynamicImage canvas, CanvasLabel label) {
    if (label.explicit_mode == "P" && canvas.holds<ImageLuma8>()) {
        Image::Indexed idx;
        idx.indices = std::move(*canvas.get_if<ImageLuma8>());
        idx.palette = std::move(label.palette);
        idx.palette_alpha = std::move(label.palette_alpha);
        return Image(std::move(idx));
    }
    Image out = Image::from_dynamic(std::move(canvas), std::move(label.explicit_mode));
    if (auto* m = out.get_if_mut<Image::Materialized>()) {
        m->palette = std::move(label.palette);
        m->palette_alpha = std::move(label.palette_alpha);
    }
    return out;
}

// `part` (already cut to the inside of the box) placed at (ox, oy) on a zeroed
// canvas of its own layout, keeping the mode and palette of `part`. The canvas
// is composed at once from the part's pixels (only boxes reaching past the
// image come here); working in the part's own layout keeps 16-bit and float
// samples exact.
VlmResult<Image> place_on_canvas(const Image& part, std::uint32_t width, std::uint32_t height, std::uint32_t ox,
                                 std::uint32_t oy) {
    auto pixels = part.materialized_shared();
    if (!pixels) return std::unexpected(std::move(pixels).error());
    const DynamicImage& src = **pixels;
    auto canvas = zero_canvas(src.tag(), width, height);
    if (!canvas) return std::unexpected(std::move(canvas).error());
    canvas->visit([&](auto& out) {
        // The canvas has the part's layout, so the part holds a buffer of this type.
        const auto& buf = *src.get_if<std::remove_cvref_t<decltype(out)>>();
        paste_region::copy_clipped(buf, out, paste_region::clip(width, height, buf.width(), buf.height(), ox, oy));
    });
    return labelled_canvas(std::move(*canvas), {part.explicit_mode(), part.palette(), part.palette_alpha()});
}

}  // namespace

VlmResult<std::int64_t> vellum_round(double x) {
    if (std::isnan(x)) return std::unexpected(VlmError::value_error("cannot convert float NaN to integer"));
    if (std::isinf(x)) return std::unexpected(VlmError::overflow_error("cannot convert float infinity to integer"));
    // 2^63 is exact in a double; anything at or beyond it does not fit i64.
    constexpr double two63 = 9223372036854775808.0;
    if (x < -two63 || x >= two63) {
        return std::unexpected(VlmError::overflow_error("Python int too large to convert to C long"));
    }
    const double f = std::floor(x);
    const double d = x - f;
    double r = f;
    if (d > 0.5) {
        r = f + 1.0;
    } else if (d == 0.5) {
        r = std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
    }
    // f + 1 can reach 2^63 only for x just below it, where d is 0.
    if (r >= two63) return std::unexpected(VlmError::overflow_error("Python int too large to convert to C long"));
    return static_cast<std::int64_t>(r);
}

VlmResult<void> check_crop_extent(std::int64_t width, std::int64_t height) {
    const unsigned __int128 w = static_cast<std::uint64_t>(width < 1 ? 1 : width);
    const unsigned __int128 h = static_cast<std::uint64_t>(height < 1 ? 1 : height);
    const unsigned __int128 pixels = w * h;
    if (pixels > CROP_PIXEL_LIMIT) return std::unexpected(bomb_error(pixels));
    return {};
}

VlmResult<Image> crop(const Image& image, std::optional<Box32> box) {
    if (!box) return image.copy();
    const auto [l, u, r, b] = *box;
    if (r < l) return std::unexpected(VlmError::value_error("Coordinate 'right' is less than 'left'"));
    if (b < u) return std::unexpected(VlmError::value_error("Coordinate 'lower' is less than 'upper'"));
    return crop_signed(image, Box64{l, u, r, b});
}

VlmResult<Image> crop_signed(const Image& image, Box64 box) {
    const auto [l, u, r, b] = box;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (__builtin_sub_overflow(r, l, &width)) return std::unexpected(VlmError::overflow_error("crop width overflow"));
    if (__builtin_sub_overflow(b, u, &height)) {
        return std::unexpected(VlmError::overflow_error("crop height overflow"));
    }
    if (auto ok = check_crop_extent(width, height); !ok) return std::unexpected(std::move(ok).error());
    for (std::int64_t v : {l, u, r, b}) {
        if (auto n = narrow_i32(v); !n) return std::unexpected(std::move(n).error());
    }
    if (width < 0 || width > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(VlmError::overflow_error("crop width exceeds u32"));
    }
    if (height < 0 || height > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(VlmError::overflow_error("crop height exceeds u32"));
    }
    const auto w32 = static_cast<std::uint32_t>(width);
    const auto h32 = static_cast<std::uint32_t>(height);
    if (w32 == 0 || h32 == 0) return crop_canvas(image, w32, h32);

    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    const std::int64_t W = size->first;
    const std::int64_t H = size->second;
    const std::int64_t x0 = std::max<std::int64_t>(l, 0);
    const std::int64_t x1 = std::min<std::int64_t>(r, W);
    const std::int64_t y0 = std::max<std::int64_t>(u, 0);
    const std::int64_t y1 = std::min<std::int64_t>(b, H);
    if (x1 <= x0 || y1 <= y0) return crop_canvas(image, w32, h32);

    // Every value here lies within [l, r] or [u, b], so it fits 32 bits.
    auto cropped = crop_box(image, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                            static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1));
    if (!cropped) return cropped;
    if (l >= 0 && u >= 0 && r <= W && b <= H) return cropped;

    std::int64_t ox = 0;
    std::int64_t oy = 0;
    const bool bad = __builtin_sub_overflow(x0, l, &ox) || __builtin_sub_overflow(y0, u, &oy) || ox > I32_MAX ||
                     oy > I32_MAX || ox < 0 || oy < 0;
    if (bad) return std::unexpected(VlmError::value_error("crop offset overflow"));
    return place_on_canvas(*cropped, w32, h32, static_cast<std::uint32_t>(ox), static_cast<std::uint32_t>(oy));
}

VlmResult<Image> crop_box(const Image& image, std::int32_t left, std::int32_t upper, std::int32_t right,
                          std::int32_t lower) {
    auto branch = image::materialized_branch(image);
    if (!branch) return branch;
    pipeline::PipelineOp::Crop op;
    op.x0 = static_cast<std::uint32_t>(left);
    op.y0 = static_cast<std::uint32_t>(upper);
    op.x1 = static_cast<std::uint32_t>(right);
    op.y1 = static_cast<std::uint32_t>(lower);
    return branch->push_op(op);
}

VlmResult<Image> crop_canvas(const Image& image, std::uint32_t width, std::uint32_t height) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // The layout the mode is held in: for every mode but "LA", "RGB" and "RGBA" the
    // only one, and for those three all samples read the same at zero.
    const auto layout = image::fresh_layout(*mode);
    if (!layout) return std::unexpected(VlmError::value_error("unrecognized image mode"));
    auto canvas = zero_canvas(*layout, width, height);
    if (!canvas) return std::unexpected(std::move(canvas).error());
    return labelled_canvas(std::move(*canvas), blank_label(image, *mode));
}

VlmResult<Image> crop_float(const Image& image, std::optional<BoxF> box) {
    if (!box) return crop(image, std::nullopt);
    const auto [l, u, r, b] = *box;
    if (l > r) return std::unexpected(VlmError::value_error("Coordinate 'right' is less than 'left'"));
    if (u > b) return std::unexpected(VlmError::value_error("Coordinate 'lower' is less than 'upper'"));
    Box64 rounded{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto v = vellum_round((*box)[i]);
        if (!v) return std::unexpected(std::move(v).error());
        rounded[i] = *v;
    }
    bool fits = true;
    for (std::int64_t v : rounded) fits = fits && v >= I32_MIN && v <= I32_MAX;
    if (fits) {
        return crop(image, Box32{static_cast<std::int32_t>(rounded[0]), static_cast<std::int32_t>(rounded[1]),
                                 static_cast<std::int32_t>(rounded[2]), static_cast<std::int32_t>(rounded[3])});
    }
    return crop_signed(image, rounded);
}

}  // namespace vellum::ops::crop_front
