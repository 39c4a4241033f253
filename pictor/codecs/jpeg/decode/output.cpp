#include <algorithm>

#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/upsample.hpp"
#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

using types::ColorType;
using types::DecodedImage;
using types::ImageMode;

namespace {

DecodedImage make_image(std::vector<std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, ImageMode mode,
                        ColorType color) {
    DecodedImage image;
    image.pixels = std::move(pixels);
    image.width = w;
    image.height = h;
    image.mode = mode;
    image.color_type = color;
    return image;
}

std::vector<std::uint8_t> grey(const ComponentPlane& p, std::size_t w, std::size_t h) {
    return upsample::crop_component(p.samples, p.width, w, h);
}

std::vector<std::uint8_t> colour(const parser::JpegInfo& info, const std::vector<ComponentPlane>& planes,
                                 std::size_t w, std::size_t h) {
    const auto& c1 = info.components[1];
    const unsigned f = info.h_max / c1.h, g = info.v_max / c1.v;
    // The visible chroma area, enlarged row by row straight from the planes.
    const std::size_t cw = (w + f - 1) / f, ch = (h + g - 1) / g;
    std::vector<std::uint8_t> cb(cw * f), cr(cw * f);
    std::vector<std::uint32_t> sums(cw);
    const bool rgb = info.adobe && info.adobe_transform == 0;
    std::vector<std::uint8_t> out(w * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        upsample::upsample_row(planes[1].samples, planes[1].width, cw, ch, f, g, y, cb.data(), sums.data());
        upsample::upsample_row(planes[2].samples, planes[2].width, cw, ch, f, g, y, cr.data(), sums.data());
        const std::span<const std::uint8_t> l(planes[0].samples.data() + y * planes[0].width, w);
        const std::span<const std::uint8_t> b(cb.data(), w);
        const std::span<const std::uint8_t> r(cr.data(), w);
        const std::span<std::uint8_t> row(out.data() + y * w * 3, w * 3);
        if (rgb) {
            for (std::size_t x = 0; x < w; ++x) {
                row[3 * x] = l[x];
                row[3 * x + 1] = b[x];
                row[3 * x + 2] = r[x];
            }
        } else {
            kernels::ycc_to_rgb_batch(l, b, r, row);
        }
    }
    return out;
}

std::vector<std::uint8_t> cmyk(const parser::JpegInfo& info, const std::vector<ComponentPlane>& planes, std::size_t w,
                               std::size_t h) {
    const bool ycck = info.adobe && info.adobe_transform == 2;
    std::vector<std::uint8_t> out(w * h * 4);
    std::array<std::vector<std::uint8_t>, 4> rows;
    for (auto& r : rows) r.resize(w);
    std::vector<std::uint8_t> rgb(ycck ? w * 3 : 0);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t c = 0; c < 4; ++c) {
            // Nearest-sample enlargement of subsampled components.
            const std::size_t rh = info.h_max / info.components[c].h, rv = info.v_max / info.components[c].v;
            const std::uint8_t* src = planes[c].samples.data() + (y / rv) * planes[c].width;
            for (std::size_t x = 0; x < w; ++x) rows[c][x] = src[x / rh];
        }
        if (ycck) {
            // The encoder took YCbCr of 255 - s for each stored sample s of the first three
            // planes, so the conversion gives back 255 - s; the planes get s again before the
            // inversion below, which then yields the converted values themselves.
            kernels::ycc_to_rgb_batch(rows[0], rows[1], rows[2], rgb);
            for (std::size_t x = 0; x < w; ++x) {
                for (std::size_t c = 0; c < 3; ++c) rows[c][x] = static_cast<std::uint8_t>(255 - rgb[3 * x + c]);
            }
        }
        std::uint8_t* o = out.data() + y * w * 4;
        for (std::size_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 4; ++c) o[4 * x + c] = static_cast<std::uint8_t>(255 - rows[c][x]);
        }
    }
    return out;
}

}  // namespace

DecodedImage assemble_output(const parser::JpegInfo& info, const std::vector<ComponentPlane>& planes) {
    const std::size_t w = info.width, h = info.height;
    switch (info.component_count) {
        case 1: return make_image(grey(planes[0], w, h), info.width, info.height, ImageMode::L8, ColorType::L8);
        case 3:
            return make_image(colour(info, planes, w, h), info.width, info.height, ImageMode::Rgb8, ColorType::Rgb8);
        default:
            return make_image(cmyk(info, planes, w, h), info.width, info.height, ImageMode::Cmyk8, ColorType::Cmyk8);
    }
}

}  // namespace pictor::codecs::jpeg::decode::implementation
