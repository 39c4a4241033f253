#include <algorithm>
#include <array>

#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/upsample.hpp"
#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"
#include "pictor/overwrite_vector.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

using types::ColorType;
using types::DecodedImage;
using types::ImageMode;

namespace {

DecodedImage make_image(types::PixelBytes pixels, std::uint32_t w, std::uint32_t h, ImageMode mode,
                        ColorType color) {
    DecodedImage image;
    image.pixels = std::move(pixels);
    image.width = w;
    image.height = h;
    image.mode = mode;
    image.color_type = color;
    return image;
}

types::PixelBytes grey(const ComponentPlane& p, std::size_t w, std::size_t h) {
    return upsample::crop_component(p.samples, p.width, w, h);
}

types::PixelBytes colour(const parser::JpegInfo& info, const std::vector<ComponentPlane>& planes, std::size_t w,
                         std::size_t h) {
    // Each component is enlarged by its own factors, row by row straight from its plane (a
    // full-size component is read in place): the two chroma components may be sampled
    // differently, and the first need not be the largest.
    struct Source {
        unsigned f = 1, g = 1;
        std::size_t cw = 0, ch = 0;
        std::vector<std::uint8_t> row;
    };
    std::array<Source, 3> src;
    std::size_t widest = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const auto& comp = info.components[c];
        Source& s = src[c];
        s.f = info.h_max / comp.h;
        s.g = info.v_max / comp.v;
        // The visible area of the component.
        s.cw = (w + s.f - 1) / s.f;
        s.ch = (h + s.g - 1) / s.g;
        if (c > 0 || s.f != 1 || s.g != 1) s.row.resize(s.cw * s.f);
        widest = std::max(widest, s.cw);
    }
    std::vector<std::uint32_t> sums(widest);
    const auto row_of = [&](std::size_t c, std::size_t y) -> std::span<const std::uint8_t> {
        Source& s = src[c];
        if (s.row.empty()) return {planes[c].samples.data() + y * planes[c].width, w};
        upsample::upsample_row(planes[c].samples, planes[c].width, s.cw, s.ch, s.f, s.g, y, s.row.data(),
                               sums.data());
        return {s.row.data(), w};
    };
    const bool rgb = info.stored_rgb;
    types::PixelBytes out;
    overwrite::reset_for_overwrite(out, w * h * 3);  // every row is written below
    for (std::size_t y = 0; y < h; ++y) {
        const std::span<const std::uint8_t> l = row_of(0, y);
        const std::span<const std::uint8_t> b = row_of(1, y);
        const std::span<const std::uint8_t> r = row_of(2, y);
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

types::PixelBytes cmyk(const parser::JpegInfo& info, const std::vector<ComponentPlane>& planes, std::size_t w,
                       std::size_t h) {
    const bool ycck = info.adobe && info.adobe_transform == 2;
    types::PixelBytes out;
    overwrite::reset_for_overwrite(out, w * h * 4);  // every row is written below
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
