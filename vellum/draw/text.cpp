// Text drawn onto the drawing's image (Draw::text_with_options_inner and
// Draw::multiline_text_with_options): the text mask is rendered at once
// and composed with the ink into the image by the drawing's mode.
//
// The mask becomes a composition buffer of four bytes a pixel: (red,
// green, blue, coverage), the mask's own colours for a colour mask, the
// ink's for a grey or monochrome one. Only pixels of the mask's rectangle
// with coverage above 0 change. Every byte mix is
// floor(((255 - c) x d + c x s + 127) / 255).
//
// Cost: the image is converted once into the layout the mode draws in and
// stored as the drawing's text canvas; while the image still holds exactly
// that canvas (no shape queued since, no copy handed out), later text is
// composed into it in place, so a text call costs O(mask), not O(image).
#include "vellum/draw/draw.hpp"

#include "vellum/draw/own_layout_stamp.hpp"
#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/glyph_run.hpp"
#include "vellum/font/outline_font/measure.hpp"
#include "vellum/font/outline_font/text_mask.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace vellum::draw {

using error::VlmError;
using error::VlmResult;
using image::Image;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgba8;

namespace {

std::uint8_t mix(std::uint32_t d, std::uint32_t s, std::uint32_t c) {
    return static_cast<std::uint8_t>(((255u - c) * d + c * s + 127u) / 255u);
}

// The mask as (red, green, blue, coverage) per pixel, placed at (x, y).
// The mask placed on the image: a colour mask keeps its four bytes a pixel
// (coverage last), any other is its coverage alone, one byte a pixel.
struct Composition {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t channels = 1;
    std::vector<std::uint8_t> px;
};

Composition composition(const font::outline_font::TextMask& mask, bool colour, std::int32_t x,
                        std::int32_t y) {
    Composition c;
    c.x = x;
    c.y = y;
    c.width = static_cast<std::uint32_t>(mask.width);
    c.height = static_cast<std::uint32_t>(mask.height);
    c.channels = colour ? 4 : 1;
    const std::size_t n = std::size_t{c.width} * c.height * c.channels;
    c.px.assign(mask.buffer.begin(), mask.buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, mask.buffer.size())));
    c.px.resize(n, 0);
    return c;
}

// Calls f(pixel index in the W x H image, composition pixel, its coverage)
// for every covered composition pixel that lands inside the image.
template <class F>
void for_each_covered(const Composition& c, std::uint32_t W, std::uint32_t H, F&& f) {
    const std::int64_t x0 = std::max<std::int64_t>(0, c.x), y0 = std::max<std::int64_t>(0, c.y);
    const std::int64_t x1 = std::min<std::int64_t>(W, std::int64_t{c.x} + c.width);
    const std::int64_t y1 = std::min<std::int64_t>(H, std::int64_t{c.y} + c.height);
    const std::size_t ch = c.channels;
    for (std::int64_t ty = y0; ty < y1; ++ty) {
        const std::uint8_t* row = &c.px[static_cast<std::size_t>(ty - c.y) * c.width * ch];
        for (std::int64_t tx = x0; tx < x1; ++tx) {
            const std::uint8_t* s = row + static_cast<std::size_t>(tx - c.x) * ch;
            const std::uint8_t cov = s[ch - 1];
            if (cov == 0) continue;
            f(static_cast<std::size_t>(ty) * W + static_cast<std::size_t>(tx), s, cov);
        }
    }
}

enum class Target { Rgba, Own, L, One, Word, P, LA, Cmyk };

Target target_of(const std::string& mode) {
    if (mode == "RGB" || mode == "RGBA") return Target::Rgba;
    if (mode == "L") return Target::L;
    if (mode == "1") return Target::One;
    if (mode == "I" || mode == "F") return Target::Word;
    if (mode == "P") return Target::P;
    if (mode == "LA") return Target::LA;
    if (mode == "CMYK") return Target::Cmyk;
    return Target::Own;
}

// The drawing's own text canvas when the image holds it and nothing else
// does, in the layout wanted; otherwise null.
DynamicImage* own_canvas(Draw& d, DynamicTag tag) {
    const auto* m = d.image.get_if<Image::Materialized>();
    if (!d.text_canvas || m == nullptr || m->pixels.get() != d.text_canvas.get()) return nullptr;
    if (d.text_canvas.use_count() != 2 || d.text_canvas->tag() != tag) return nullptr;
    return d.text_canvas.get();
}

// Stores `pixels` as the image (with `mode` when the layout alone does not
// say it) and keeps them as the text canvas.
void install(Draw& d, DynamicImage pixels, std::optional<std::string> mode) {
    auto owned = std::make_shared<DynamicImage>(std::move(pixels));
    Image::Materialized m;
    m.explicit_mode = std::move(mode);
    m.codec_mode = image::layout_codec_mode(owned->tag());
    m.pixels = owned;
    d.image = Image(std::move(m));
    d.text_canvas = std::move(owned);
}

// The pixels to compose into: the canvas in place, or a converted copy of
// the image that `fresh` receives (installed by the caller afterwards).
template <class Buffer, class Convert>
VlmResult<Buffer*> working_buffer(Draw& d, DynamicTag tag, std::optional<DynamicImage>& fresh, Convert&& convert) {
    if (DynamicImage* own = own_canvas(d, tag)) return own->template get_if<Buffer>();
    auto pixels = image::materialize_shared_checked(d.image);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    fresh.emplace(convert(**pixels));
    return fresh->template get_if<Buffer>();
}

// "RGB" and "RGBA", through 8-bit RGBA. `blend`: an "RGBA" drawing on an
// "RGB" image; `colour`: the composition carries its own colours.
VlmResult<void> compose_rgba(Draw& d, const std::string& mode, const Composition& c, Ink ink, bool blend,
                             bool colour) {
    std::optional<DynamicImage> fresh;
    auto buffer = working_buffer<ImageRgba8>(d, DynamicTag::ImageRgba8, fresh,
                                             [](const DynamicImage& p) { return DynamicImage(p.to_rgba8()); });
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    ImageRgba8& rgba = **buffer;
    const std::uint32_t W = rgba.width(), H = rgba.height();
    if (W == 0 || H == 0) return {};
    std::uint8_t* q = rgba.inner_pixels_mut().data();
    const bool rgba_mode = mode == "RGBA";
    const std::uint8_t i[4] = {std::uint8_t(ink), std::uint8_t(ink >> 8), std::uint8_t(ink >> 16),
                               std::uint8_t(ink >> 24)};
    // An "RGBA" drawing replaces the colour under its text and blends only
    // the alpha; stored drawings rely on it.
    const bool replace = rgba_mode && !blend && !colour;
    for_each_covered(c, W, H, [&](std::size_t p, const std::uint8_t* s, std::uint32_t cov) {
        std::uint8_t* t = q + p * 4;
        t[3] = rgba_mode && !blend ? mix(t[3], i[3], cov) : 255;
        const std::uint8_t* src = colour ? s : i;
        for (int k = 0; k < 3; ++k) t[k] = replace ? i[k] : mix(t[k], src[k], cov);
    });
    if (!fresh) return {};
    // As Draw::set_image: a "CMYK", "F" or "I" image keeps its mode, any
    // other reports its storage.
    std::optional<std::string> keep;
    if (d.image_mode && (*d.image_mode == "CMYK" || *d.image_mode == "F" || *d.image_mode == "I")) keep = d.image_mode;
    install(d, std::move(*fresh), std::move(keep));
    return {};
}

// The modes without a rule of their own ("PA", "RGBX", "RGBa", "HSV",
// "YCbCr", the "I;16" family): the text is stamped into the storage the
// image already has, by the rule bitmap stamping follows, so the image keeps
// its mode and layout (own_layout_stamp.hpp).
VlmResult<void> compose_own_layout(Draw& d, const Composition& c, Ink ink) {
    const auto walk = [&](std::uint32_t W, std::uint32_t H, const auto& write) {
        for_each_covered(c, W, H, [&](std::size_t p, const std::uint8_t*, std::uint8_t cov) { write(p, cov); });
    };
    if (d.text_canvas && stamps_own_layout(d.text_canvas->tag())) {
        if (DynamicImage* own = own_canvas(d, d.text_canvas->tag())) {
            stamp_own_layout(*own, ink, walk);
            return {};
        }
    }
    auto own_mode = d.image.mode();
    if (!own_mode) return std::unexpected(std::move(own_mode.error()));
    std::optional<std::string> label;
    if (const auto raw = image::modes::lookup_raw_mode(*own_mode); raw && raw->name_stored) label = *own_mode;
    auto pixels = image::materialize_shared_checked(d.image);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    DynamicImage fresh = (*pixels)->clone();
    if (!stamps_own_layout(fresh.tag())) {
        // Wider samples under one of these modes: drawn as 8-bit RGBA,
        // which then names its own mode.
        fresh = DynamicImage(fresh.to_rgba8());
        label.reset();
    }
    stamp_own_layout(fresh, ink, walk);
    install(d, std::move(fresh), std::move(label));
    return {};
}

// "L" and "1": one grey byte a pixel.
VlmResult<void> compose_grey(Draw& d, const std::string& mode, const Composition& c, Ink ink) {
    std::optional<DynamicImage> fresh;
    auto buffer = working_buffer<ImageLuma8>(d, DynamicTag::ImageLuma8, fresh,
                                             [](const DynamicImage& p) { return DynamicImage(p.to_luma8()); });
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    ImageLuma8& grey = **buffer;
    std::uint8_t* q = grey.inner_pixels_mut().data();
    const auto i0 = std::uint8_t(ink);
    const std::uint8_t one = i0 != 0 ? 255 : 0;
    if (mode == "L") {
        for_each_covered(c, grey.width(), grey.height(),
                         [&](std::size_t p, const std::uint8_t*, std::uint8_t cov) { q[p] = mix(q[p], i0, cov); });
    } else {
        const std::uint8_t value = mode == "1" ? one : i0;
        for_each_covered(c, grey.width(), grey.height(), [&](std::size_t p, const std::uint8_t*, std::uint8_t) { q[p] = value; });
    }
    if (fresh) install(d, std::move(*fresh), mode == "L" ? std::nullopt : std::optional<std::string>(mode));
    return {};
}

// "P" with a palette: covered pixels take the ink's index; the palette, its
// alpha, the source format, the header and EXIF stay.
VlmResult<void> compose_indexed(Draw& d, const Composition& c, Ink ink) {
    auto pixels = image::materialize_shared_checked(d.image);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    Image::Indexed s;
    s.indices = (*pixels)->to_luma8();
    std::uint8_t* q = s.indices.inner_pixels_mut().data();
    for_each_covered(c, s.indices.width(), s.indices.height(),
                     [&](std::size_t p, const std::uint8_t*, std::uint8_t) { q[p] = std::uint8_t(ink); });
    s.palette = d.image.palette();
    s.palette_alpha = d.image.palette_alpha();
    s.exif = d.image.exif_metadata();
    s.info = d.image.image_info();
    s.format = d.image.source_format();
    d.image = Image(std::move(s));
    d.text_canvas.reset();
    return {};
}

VlmResult<void> compose_la(Draw& d, const Composition& c, Ink ink) {
    std::optional<DynamicImage> fresh;
    auto buffer = working_buffer<ImageLumaA8>(d, DynamicTag::ImageLumaA8, fresh,
                                              [](const DynamicImage& p) { return DynamicImage(p.to_luma_alpha8()); });
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    ImageLumaA8& la = **buffer;
    std::uint8_t* q = la.inner_pixels_mut().data();
    const std::uint32_t i0 = std::uint8_t(ink), i3 = std::uint8_t(ink >> 24);
    for_each_covered(c, la.width(), la.height(), [&](std::size_t p, const std::uint8_t*, std::uint32_t cov) {
        std::uint8_t* t = q + p * 2;
        // Under a transparent pixel the grey takes the ink outright.
        const std::uint32_t keep = t[1] != 0 ? 255u - cov : 0u;
        const std::uint32_t take = t[1] != 0 ? cov : 255u;
        t[0] = static_cast<std::uint8_t>((keep * t[0] + i0 * take + 127u) / 255u);
        t[1] = mix(t[1], i3, cov);
    });
    if (fresh) install(d, std::move(*fresh), std::string("LA"));
    return {};
}

// "I", "F" (the ink's four bytes are the value) and "CMYK" (mixed per
// channel): four bytes a pixel.
VlmResult<void> compose_words(Draw& d, const std::string& mode, const Composition& c, Ink ink) {
    std::optional<DynamicImage> fresh;
    auto buffer = working_buffer<ImageRgba8>(d, DynamicTag::ImageRgba8, fresh,
                                             [](const DynamicImage& p) { return DynamicImage(p.to_rgba8()); });
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    ImageRgba8& words = **buffer;
    std::uint8_t* q = words.inner_pixels_mut().data();
    std::uint8_t i[4] = {std::uint8_t(ink), std::uint8_t(ink >> 8), std::uint8_t(ink >> 16), std::uint8_t(ink >> 24)};
    const bool cmyk = mode == "CMYK";
    // A grey ink given as (g, g, g, 255) is ink on the first plate only.
    if (cmyk && i[0] == i[1] && i[1] == i[2] && i[3] == 255) i[1] = i[2] = i[3] = 0;
    for_each_covered(c, words.width(), words.height(), [&](std::size_t p, const std::uint8_t*, std::uint32_t cov) {
        std::uint8_t* t = q + p * 4;
        for (int k = 0; k < 4; ++k) t[k] = !cmyk || cov == 255 ? i[k] : mix(t[k], i[k], cov);
    });
    if (fresh) install(d, std::move(*fresh), mode);
    return {};
}

}  // namespace

VlmResult<void> Draw::text_with_options_inner(std::int32_t x, std::int32_t y, std::string_view text,
                                              const font::OutlineFont& font, Ink ink,
                                              const font::ImageFontTextOptions& options) {
    if (auto ok = validate_text_options(options.embedded_color); !ok) return ok;
    const std::string mode = effective_mode();
    font::ImageFontTextOptions o = options.clone();
    // Text on these images is not anti-aliased.
    if ((mode == "1" || mode == "I" || mode == "P" || mode == "F") && !o.mode) o.mode = "1";
    if (o.stroke_width != 0.0f) o.stroke_filled = true;
    const bool colour = o.uses_color_mask();
    // Colour fonts draw their foreground layers in the ink's colour, opaque.
    if (colour && !o.ink) o.ink = std::int64_t{ink & 0xFFFFFFu};
    // Only the part of the mask that lands on the image is rendered: text
    // off the image is laid out (its failures are the same) but costs no
    // glyph pasting, stroking or composition.
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size.error()));
    const font::outline_font::MaskWindow window{-std::int64_t{x}, -std::int64_t{y}, std::int64_t{size->first} - x,
                                                std::int64_t{size->second} - y};
    auto r = font::outline_font::getmask2_in_window(font, text, o, window);
    if (!r) return std::unexpected(std::move(r.error()));
    if (r->mask.width <= 0 || r->mask.height <= 0) return {};
    const Composition c = composition(r->mask, colour, numeric::saturating_add<std::int32_t>(x, r->x),
                                      numeric::saturating_add<std::int32_t>(y, r->y));
    switch (target_of(mode)) {
    case Target::Rgba: return compose_rgba(*this, mode, c, ink, blend(), colour);
    case Target::Own: return compose_own_layout(*this, c, ink);
    case Target::L:
    case Target::One: return compose_grey(*this, mode, c, ink);
    // With or without a palette, a "P" image stays an indexed one: other
    // drawing calls keep it so, and what follows (a conversion, an
    // equalisation) reads it through its palette.
    case Target::P: return compose_indexed(*this, c, ink);
    case Target::LA: return compose_la(*this, c, ink);
    case Target::Word:
    case Target::Cmyk: return compose_words(*this, mode, c, ink);
    }
    return {};
}

VlmResult<void> Draw::multiline_text_with_options(std::string_view text, const font::OutlineFont& font, Ink ink,
                                                  const font::ImageFontTextOptions& options, double x, double y,
                                                  double spacing) {
    const std::int32_t left = numeric::saturating_cast<std::int32_t>(std::trunc(x));
    // Every line, empty or not, moves down by the same step (the height of
    // "A" without the anchor, plus the spacing) as the multiline box
    // measures it: the drawn text and its measured box agree, and an
    // anchor moves the whole block, never the lines onto each other.
    auto line_height = font::outline_font::multiline_line_height(font, options);
    if (!line_height) return std::unexpected(std::move(line_height.error()));
    const double step = double(*line_height) + spacing;
    double pen = y;
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = text.find('\n', from);
        const std::string_view line = text.substr(from, nl == std::string_view::npos ? text.size() - from : nl - from);
        if (!line.empty()) {
            auto ok = text_with_options_inner(left, numeric::saturating_cast<std::int32_t>(std::trunc(pen)), line,
                                              font, ink, options);
            if (!ok) return ok;
        }
        if (nl == std::string_view::npos) return {};
        pen += step;
        from = nl + 1;
    }
}

}  // namespace vellum::draw
