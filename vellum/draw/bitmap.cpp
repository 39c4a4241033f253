// Bitmap stamping (Draw::bitmap): see draw.hpp. The drawing's image is
// materialised and converted once into an 8-bit working buffer chosen by the
// effective mode, the mask is read once, and each covered pixel is written
// at most once.
#include <functional>

#include "vellum/draw/canvas.hpp"
#include "vellum/draw/draw.hpp"
#include "vellum/draw/own_layout_stamp.hpp"
#include "vellum/image/cells.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/pixel_access.hpp"

namespace vellum::draw {

using error::VlmError;
using error::VlmResult;
using image::Image;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgba8;

namespace {

enum class MaskKind { One, L, Rgba, RgbaPremultiplied };

// B(d, s) with mask value m.
std::uint8_t stamp(std::uint8_t d, std::uint8_t s, std::uint32_t m) { return m == 255 ? s : mix_byte(d, s, m); }

// The rules on one pixel of `n` bytes (ink bytes chosen by the caller):
// single channel / four channels mix every byte; alpha-aware pixels with
// alpha 0 take the ink's colour and alpha B(0, ink alpha).
void apply(std::uint8_t* px, const std::uint8_t* ink, std::size_t n, bool alpha_aware, std::uint32_t m) {
    if (alpha_aware && px[n - 1] == 0) {
        for (std::size_t k = 0; k + 1 < n; ++k) px[k] = ink[k];
        px[n - 1] = stamp(0, ink[n - 1], m);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) px[k] = stamp(px[k], ink[k], m);
}

struct Mask {
    MaskKind kind;
    std::uint32_t width, height;
    std::vector<std::uint8_t> data;
    std::uint32_t value(std::size_t p) const {
        switch (kind) {
            case MaskKind::One: return data[p] != 0 ? 255 : 0;
            case MaskKind::L: return data[p];
            case MaskKind::Rgba: return data[4 * p + 3];
            case MaskKind::RgbaPremultiplied: return 255;
        }
        return 0;
    }
};

// Every mask pixel in row order; those that land on the W x H buffer with a
// non-zero value are handed to `write(buffer index, m)`.
void for_each_stamp(const Mask& mask, std::int32_t x, std::int32_t y, std::uint32_t W, std::uint32_t H,
                    const std::function<void(std::size_t, std::uint32_t)>& write) {
    for (std::uint32_t j = 0; j < mask.height; ++j) {
        const std::int64_t ty = std::int64_t{y} + j;
        const bool row_on = ty >= 0 && ty < H;
        for (std::uint32_t i = 0; i < mask.width; ++i) {
            const std::uint32_t m = mask.value(std::size_t{j} * mask.width + i);
            const std::int64_t tx = std::int64_t{x} + i;
            if (m == 0 || !row_on || tx < 0 || tx >= W) continue;
            write(static_cast<std::size_t>(ty) * W + static_cast<std::size_t>(tx), m);
        }
    }
}

// The other modes ("PA", "RGBX", "RGBa", "HSV", "YCbCr", the "I;16" family)
// are stamped in the storage the image already has, which keeps the mode it
// has (`label`, its stored mode name), so the result's mode and the layout
// of its pixels still agree also when the drawing's mode is not the
// image's (own_layout_stamp.hpp).
Image stamp_in_own_layout(raster::dynamic::DynamicImage pixels, const Mask& mask, std::int32_t x, std::int32_t y,
                          Ink ink, std::optional<std::string> label) {
    if (!stamps_own_layout(pixels.tag())) {
        // A storage of wider samples under one of these modes: stamped as
        // 8-bit RGBA, which then speaks for itself rather than carrying a
        // mode its layout does not hold.
        pixels = raster::dynamic::DynamicImage(pixels.to_rgba8());
        label.reset();
    }
    stamp_own_layout(pixels, ink, [&](std::uint32_t W, std::uint32_t H, const auto& write) {
        for_each_stamp(mask, x, y, W, H, write);
    });
    return Image::from_dynamic(std::move(pixels), std::move(label));
}

}  // namespace

VlmResult<void> Draw::bitmap(std::int32_t x, std::int32_t y, const Image& mask_image, OptionalInk ink_opt) {
    auto mask_mode = mask_image.mode();
    if (!mask_mode) return std::unexpected(std::move(mask_mode).error());
    Mask mask{};
    if (*mask_mode == "1") mask.kind = MaskKind::One;
    else if (*mask_mode == "L") mask.kind = MaskKind::L;
    else if (*mask_mode == "RGBA") mask.kind = MaskKind::Rgba;
    else if (*mask_mode == "RGBa") mask.kind = MaskKind::RgbaPremultiplied;
    else return std::unexpected(VlmError::value_error("bad transparency mask"));
    auto size = mask_image.size();
    if (!size) return std::unexpected(std::move(size).error());
    mask.width = size->first;
    mask.height = size->second;
    auto data = image::getdata(mask_image, std::nullopt);
    if (!data) return std::unexpected(std::move(data).error());
    mask.data = std::move(*data);
    const std::size_t per_pixel = mask.kind == MaskKind::Rgba ? 4 : 1;
    if (mask.kind != MaskKind::RgbaPremultiplied &&
        mask.data.size() / per_pixel < std::size_t{mask.width} * mask.height)
        return std::unexpected(VlmError::internal_error("mask data shorter than its size"));

    const std::string mode = effective_mode();
    std::optional<image::Bytes> palette, palette_alpha;
    std::optional<pictor::types::ImageFormat> format;
    std::optional<pictor::types::ImageInfo> info;
    bool indexed = false;
    if (mode == "P") {
        // Stamped indices stay an indexed image, also under an empty palette (a new
        // "P" image has one): as plain grey bytes named "P" they would leave later
        // operations without the palette state they read.
        indexed = true;
        palette = image.palette().value_or(image::Bytes{});
        palette_alpha = image.palette_alpha();
        format = image.source_format();
        info = image.image_info();
    }
    // The name the image's own mode keeps beside its storage, if any.
    auto own_mode = image.mode();
    if (!own_mode) return std::unexpected(std::move(own_mode).error());
    const auto own_raw = image::modes::lookup_raw_mode(*own_mode);
    std::optional<std::string> own_label;
    if (own_raw && own_raw->name_stored) own_label = *own_mode;
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    const std::uint32_t W = pixels->width(), H = pixels->height();
    const Ink ink = ink_opt.value_or(0xFFFFFFFFu);
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(ink), static_cast<std::uint8_t>(ink >> 8),
                               static_cast<std::uint8_t>(ink >> 16), static_cast<std::uint8_t>(ink >> 24)};

    if (mode == "1" || mode == "L" || mode == "P") {
        ImageLuma8 grey = pixels->to_luma8();
        std::uint8_t* g = grey.inner_pixels_mut().data();
        for_each_stamp(mask, x, y, W, H, [&](std::size_t p, std::uint32_t m) { apply(g + p, b, 1, false, m); });
        if (indexed) {
            Image::Indexed s;
            s.indices = std::move(grey);
            s.palette = std::move(palette);
            s.palette_alpha = std::move(palette_alpha);
            s.exif = image.exif_metadata();
            s.info = std::move(info);
            s.format = format;
            image = Image(std::move(s));
        } else {
            image = Image::from_dynamic(raster::dynamic::DynamicImage(std::move(grey)),
                                        mode == "L" ? std::nullopt : std::optional<std::string>(mode));
        }
        return {};
    }
    if (mode == "LA") {
        ImageLumaA8 la = pixels->to_luma_alpha8();
        std::uint8_t* g = la.inner_pixels_mut().data();
        const std::uint8_t pair[2] = {b[0], b[3]};
        for_each_stamp(mask, x, y, W, H, [&](std::size_t p, std::uint32_t m) { apply(g + 2 * p, pair, 2, true, m); });
        image = Image::from_dynamic(raster::dynamic::DynamicImage(std::move(la)), std::string("LA"));
        return {};
    }
    const bool alpha_aware = mode == "RGB" || mode == "RGBA";
    if (alpha_aware || mode == "CMYK" || mode == "I" || mode == "F") {
        ImageRgba8 rgba = pixels->to_rgba8();
        std::uint8_t* q = rgba.inner_pixels_mut().data();
        for_each_stamp(mask, x, y, W, H,
                       [&](std::size_t p, std::uint32_t m) { apply(q + 4 * p, b, 4, alpha_aware, m); });
        if (alpha_aware) set_image(std::move(rgba));
        else image = Image::from_dynamic(raster::dynamic::DynamicImage(std::move(rgba)), mode);
        return {};
    }
    image = stamp_in_own_layout(std::move(*pixels), mask, x, y, ink, std::move(own_label));
    return {};
}

}  // namespace vellum::draw
