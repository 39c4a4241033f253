/*
 * Turns paste and alpha-composite requests into operations appended to the destination's pipeline,
 * so no pixels are touched here. paste_impl checks the sizes of the source and mask against the
 * box and prepares the source. An image source is brought to the destination mode by
 * prepare_image. A colour source becomes a fill value from PasteSource::solid_color, then a solid
 * image clipped to the destination, with the mask cropped to match; the result is recorded as a
 * PipelineOp::Paste. alpha_composite_public crops the overlay and the covered background,
 * composites the two through alpha_composite and pastes the result back through paste_impl.
 */
#include "vellum/ops/paste.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "vellum/image/transparency.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/convert_front.hpp"
#include "vellum/ops/crop_front.hpp"
#include "vellum/ops/paste_region.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::paste {

namespace {

using pipeline::PipelineOp;

// Error texts shared by solid_color and invalid_component_error, so a bad colour gets the same
// message for a mode whichever function rejects it.
constexpr const char* kSingle = "color must be int or single-element tuple";             // A
constexpr const char* kReal = "must be real number, not tuple";                          // B
constexpr const char* kOneTwo = "color must be int, or tuple of one or two elements";    // C
constexpr const char* kOneThreeFour = "color must be int, or tuple of one, three or four elements";  // D
constexpr const char* kImOrColor = "im must be Image or color";

std::unexpected<VlmError> type_error(const char* text) { return std::unexpected(VlmError::type_error(text)); }
std::unexpected<VlmError> mismatch() { return std::unexpected(VlmError::value_error("images do not match")); }

// Mode groups that solid_color and invalid_component_error both dispatch on; a mode in none of
// them is rejected by solid_color.
bool is_l16(std::string_view m) { return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N"; }
bool one_band_8(std::string_view m) { return m == "1" || m == "L" || m == "P"; }
bool grey_alpha(std::string_view m) { return m == "LA" || m == "PA"; }
bool three_band(std::string_view m) { return m == "RGB" || m == "YCbCr" || m == "HSV"; }
bool four_band(std::string_view m) { return m == "RGBA" || m == "RGBa" || m == "RGBX" || m == "CMYK"; }

using numeric::clamp_byte;
// Byte k of the two's-complement bits, counting from the low end: byte_of(0x01020304, 1) is 0x03,
// and byte_of(-1, 3) is 0xFF.
std::uint8_t byte_of(std::int64_t v, int k) {
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) >> (8 * k)) & 0xFF);
}
// Channel k goes to byte k, matching Packed: pack(1, 2, 3, 4) is 0x04030201.
std::uint32_t pack(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16 | std::uint32_t{d} << 24;
}

// The solid-colour source image of w x h for the destination mode.
VlmResult<Image> solid_image(const SolidColor& color, std::string_view mode, std::uint32_t w, std::uint32_t h) {
    // A "P" destination takes the low byte as a palette index. A "PA" destination gets an "LA"
    // source that carries the same packed value.
    if (const auto* p = std::get_if<Packed>(&color)) {
        if (mode == "P") return Image::new_palette_index(w, h, static_cast<std::uint8_t>(p->value & 0xFF));
        if (mode == "PA") return Image::new_("LA", w, h, p->value);
        return Image::new_(mode, w, h, p->value);
    }
    // The bits of the i32 or f32 are passed unchanged as the 32-bit fill, so Int32{-1} fills with
    // 0xFFFFFFFF.
    if (const auto* i = std::get_if<Int32>(&color)) return Image::new_("I", w, h, std::bit_cast<std::uint32_t>(i->value));
    if (const auto* f = std::get_if<Float32>(&color)) {
        return Image::new_("F", w, h, std::bit_cast<std::uint32_t>(f->value));
    }
    // Gray16 is the only alternative left, used for the 16-bit grey modes.
    return Image::new_(mode, w, h, std::get<Gray16>(color).value);
}

// The source image in a mode the kernel pastes into `mode`.
VlmResult<Image> prepare_image(Image source, std::string_view mode) {
    // Equal modes need no work. A "P" source pasted into "PA" gets alpha 255 added in place. An
    // "RGB" destination takes "RGBA", "RGBa" and "LA" sources as they are, leaving them for the
    // kernel's RGBA path. Every other source is converted to the destination mode with no extra
    // options.
    auto smode = source.mode();
    if (!smode) return std::unexpected(std::move(smode).error());
    if (*smode == mode) return source;
    if (mode == "PA" && *smode == "P") {
        if (auto ok = image::putalpha(source, 255); !ok) return std::unexpected(std::move(ok).error());
        return source;
    }
    if (mode == "RGB" && (*smode == "RGBA" || *smode == "RGBa" || *smode == "LA")) return source;
    return convert_front::convert(source, mode, std::nullopt, std::nullopt);
}

// The positive width of a box side, or an error when the difference overflows or is below 1. (5,
// 5) gives 0 and fails; (INT32_MIN, INT32_MAX) overflows. The message is empty because paste_impl
// only tests whether the call succeeded.
VlmResult<std::int32_t> extent(std::int32_t from, std::int32_t to) {
    std::int32_t n = 0;
    if (__builtin_sub_overflow(to, from, &n) || n < 1) return std::unexpected(VlmError::value_error(""));
    return n;
}

}  // namespace

PasteSource PasteSource::image(Image im) {
    PasteSource s;
    s.tag_ = Tag::Image;
    s.image_ = std::move(im);
    return s;
}
PasteSource PasteSource::byte(std::uint8_t b) {
    PasteSource s;
    s.tag_ = Tag::Byte;
    s.ints_[0] = b;
    return s;
}
PasteSource PasteSource::integer(std::int64_t v) {
    PasteSource s;
    s.tag_ = Tag::Int;
    s.ints_[0] = v;
    return s;
}
PasteSource PasteSource::real(double v) {
    PasteSource s;
    s.tag_ = Tag::Float;
    s.real_ = v;
    return s;
}
PasteSource PasteSource::components(std::span<const std::int64_t> values) {
    PasteSource s;
    // The length is clamped into 2..4 for the tag, so zero or one value still tags as a
    // two-component colour.
    const std::size_t n = std::clamp<std::size_t>(values.size(), 2, 4);
    const bool bytes = std::all_of(values.begin(), values.end(),
                                   [](std::int64_t v) { return static_cast<std::uint64_t>(v) < 256; });
    const auto base = static_cast<std::uint8_t>(bytes ? Tag::Bytes2 : Tag::Ints2);
    // Relies on Bytes2..Bytes4 and Ints2..Ints4 being consecutive in Tag: {10, 300, 5} is not all
    // bytes, so it gives Ints2 + 1 = Ints3.
    s.tag_ = static_cast<Tag>(base + (n - 2));
    // Values past the fourth are dropped, while the tag stays at four components.
    std::copy_n(values.begin(), std::min(values.size(), std::size_t{4}), s.ints_.begin());
    return s;
}

VlmResult<SolidColor> PasteSource::solid_color(std::string_view mode) const {
    const bool known = one_band_8(mode) || mode == "I" || mode == "F" || grey_alpha(mode) || three_band(mode) ||
                       four_band(mode) || is_l16(mode);
    // The mode is checked before the tag, so an image source with an unknown mode gets this
    // ValueError rather than the TypeError below.
    if (!known) {
        return std::unexpected(VlmError::value_error("unsupported paste destination mode " + std::string(mode)));
    }
    const auto& c = ints_;
    std::size_t count = 0;  // components of a tuple colour
    // count stays 0 for the scalar, float and image tags, so the tuple branches below never match
    // them.
    switch (tag_) {
        case Tag::Bytes2: case Tag::Ints2: count = 2; break;
        case Tag::Bytes3: case Tag::Ints3: count = 3; break;
        case Tag::Bytes4: case Tag::Ints4: count = 4; break;
        default: break;
    }
    const bool is_byte = tag_ == Tag::Byte;
    const bool is_int = tag_ == Tag::Int;
    if (tag_ == Tag::Image) return type_error(kImOrColor);

    if (one_band_8(mode)) {
        // "1", "L" and "P" take any integer through clamp_byte; floats and tuples are rejected.
        if (is_byte || is_int) return Packed{clamp_byte(c[0])};
        return type_error(kSingle);
    }
    if (mode == "I") {
        if (is_byte) return Int32{static_cast<std::int32_t>(c[0])};
        if (is_int) {
            // An integer outside the i32 range gets the "Image or color" TypeError, not an
            // overflow error.
            if (c[0] < std::numeric_limits<std::int32_t>::min() || c[0] > std::numeric_limits<std::int32_t>::max()) {
                return type_error(kImOrColor);
            }
            return Int32{static_cast<std::int32_t>(c[0])};
        }
        return type_error(kSingle);
    }
    if (mode == "F") {
        // Large integers round to the nearest float: 16777217 becomes 16777216.
        if (is_byte || is_int) return Float32{static_cast<float>(c[0])};
        // The nearest f32; values beyond its range become infinities.
        if (tag_ == Tag::Float) return Float32{static_cast<float>(real_)};
        return type_error(kReal);
    }
    if (is_l16(mode)) {
        // Only a byte is accepted, widened by 257 so that 255 becomes 65535 and 128 becomes 32896.
        // paste_scalar_source always yields a byte for these modes.
        if (is_byte) return Gray16{static_cast<std::uint16_t>(c[0] * 257)};
        return type_error(kSingle);
    }
    if (grey_alpha(mode)) {
        const std::uint8_t b = byte_of(c[0], 0);
        // A byte gives grey b with alpha byte 0. A wide integer keeps its low byte as grey and its
        // byte 3 as alpha, so 0x7F000010 gives grey 0x10 with alpha 0x7F.
        if (is_byte) return Packed{pack(b, b, b, 0)};
        if (is_int) return Packed{pack(b, b, b, byte_of(c[0], 3))};
        if (count == 2) {
            const std::uint8_t g = clamp_byte(c[0]);
            return Packed{pack(g, g, g, clamp_byte(c[1]))};
        }
        return type_error(kOneTwo);
    }
    // Only the three- and four-band modes reach this point.
    const bool four = four_band(mode);
    // A byte sets only the first channel: 200 becomes (200, 0, 0, 0).
    if (is_byte) return Packed{pack(static_cast<std::uint8_t>(c[0]), 0, 0, 0)};
    // The integer's bytes 0..2 become the first three channels, so 0x11223344 gives 0x44, 0x33,
    // 0x22. Byte 3 is copied only into four-band modes.
    if (is_int) return Packed{pack(byte_of(c[0], 0), byte_of(c[0], 1), byte_of(c[0], 2), four ? byte_of(c[0], 3) : 0)};
    // A 3-tuple gets 255 in byte 3 for four-band modes; a 4-tuple pasted into a three-band mode
    // loses its last component.
    if (count == 3) return Packed{pack(clamp_byte(c[0]), clamp_byte(c[1]), clamp_byte(c[2]), four ? 255 : 0)};
    if (count == 4)
        return Packed{pack(clamp_byte(c[0]), clamp_byte(c[1]), clamp_byte(c[2]), four ? clamp_byte(c[3]) : 0)};
    return type_error(kOneThreeFour);
}

VlmResult<std::uint8_t> byte_color(std::uint64_t v) {
    if (v < 256) return static_cast<std::uint8_t>(v);
    return type_error(kImOrColor);
}

PasteSource paste_scalar_source(std::int64_t v, std::string_view mode) {
    // For the 16-bit grey modes every integer is reduced to its low byte: 300 (0x12C) becomes 44.
    // Elsewhere only values 0..255 become bytes, and -1 stays a wide integer.
    if (is_l16(mode) || static_cast<std::uint64_t>(v) < 256) return PasteSource::byte(byte_of(v, 0));
    return PasteSource::integer(v);
}

VlmError invalid_component_error(std::string_view mode) {
    // Gives the same TypeError that solid_color returns for a tuple that mode does not accept.
    if (one_band_8(mode) || mode == "I" || is_l16(mode)) return VlmError::type_error(kSingle);
    if (mode == "F") return VlmError::type_error(kReal);
    if (grey_alpha(mode)) return VlmError::type_error(kOneTwo);
    return VlmError::type_error(kOneThreeFour);
}

VlmResult<std::int32_t> coordinate(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::unexpected(coordinate_overflow());
    if (v < std::numeric_limits<std::int32_t>::min()) {
        return std::unexpected(VlmError::overflow_error("signed integer is less than minimum"));
    }
    return static_cast<std::int32_t>(v);
}

VlmError coordinate_overflow() { return VlmError::overflow_error("signed integer is greater than maximum"); }

// dest is reassigned only at the final push_op, so every earlier return leaves it unchanged.
VlmResult<void> paste_impl(Image& dest, PasteSource source, PasteBox box, const std::optional<Image>& mask) {
    auto mode = dest.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    const bool is_image = source.is_image();
    std::uint64_t sw = 0, sh = 0, mw = 0, mh = 0;
    if (is_image) {
        auto s = source.image_value()->size();
        if (!s) return std::unexpected(std::move(s).error());
        sw = s->first;
        sh = s->second;
    }
    if (mask) {
        auto s = mask->size();
        if (!s) return std::unexpected(std::move(s).error());
        mw = s->first;
        mh = s->second;
    }

    std::int64_t x = 0, y = 0;
    std::uint64_t w = 0, h = 0;
    if (const auto* r = std::get_if<Region>(&box)) {
        auto rw = extent(r->left, r->right);
        // An empty or inverted region is a size mismatch for an image source, but for a colour the
        // call succeeds and pastes nothing.
        if (!rw) return is_image ? VlmResult<void>(mismatch()) : VlmResult<void>();
        auto rh = extent(r->upper, r->lower);
        if (!rh) return is_image ? VlmResult<void>(mismatch()) : VlmResult<void>();
        w = static_cast<std::uint64_t>(*rw);
        h = static_cast<std::uint64_t>(*rh);
        x = r->left;
        y = r->upper;
    } else {
        const auto& o = std::get<Offset>(box);
        if (!is_image && !mask) {
            return std::unexpected(VlmError::value_error("cannot determine region size; use 4-item box"));
        }
        // With a 2-item box the region's size is the source image's size, or failing that the
        // mask's.
        w = is_image ? sw : mw;
        h = is_image ? sh : mh;
        x = o.x;
        y = o.y;
    }
    // Sizes are compared before any conversion. With a 2-item box this test cannot fail for the
    // image or mask that supplied the size.
    if (is_image && (sw != w || sh != h)) return mismatch();
    if (mask && (mw != w || mh != h)) return mismatch();

    bool uses_alpha = false;
    if (mask) {
        auto mm = mask->mode();
        if (!mm) return std::unexpected(std::move(mm).error());
        // "LA", "RGBA" and "RGBa" masks weigh by their alpha (flag 1), "1" and "L" masks by their
        // grey; the kernel's mask_weights reads them the same way.
        if (*mm == "LA" || *mm == "RGBA" || *mm == "RGBa") {
            uses_alpha = true;
        } else if (*mm != "1" && *mm != "L") {
            return std::unexpected(VlmError::value_error("bad transparency mask"));
        }
    }

    // A working copy, so cropping it for a clipped colour leaves the caller's mask alone.
    std::optional<Image> the_mask = mask;
    std::optional<Image> prepared;
    if (is_image) {
        // source was taken by value, so its image can be moved out.
        auto p = prepare_image(std::move(*source.image_value()), *mode);
        if (!p) return std::unexpected(std::move(p).error());
        prepared = std::move(*p);
    } else {
        auto color = source.solid_color(*mode);
        if (!color) return std::unexpected(std::move(color).error());
        // Only the part of the region that lands inside the destination is built:
        // a huge region costs no more than the destination itself.
        auto dsize = dest.size();
        if (!dsize) return std::unexpected(std::move(dsize).error());
        // Widths are capped to fit u32. Example: a destination of 100x100 and region (-10, 0, 50,
        // 20) give w = 60 and x = -10; the visible part starts 10 columns into the region, so cw
        // is 50 and dx0 is 0.
        const auto c = paste_region::clip(dsize->first, dsize->second, static_cast<std::uint32_t>(std::min<std::uint64_t>(w, UINT32_MAX)),
                                          static_cast<std::uint32_t>(std::min<std::uint64_t>(h, UINT32_MAX)), x, y);
        // A colour region wholly outside the destination appends no operation.
        if (c.cw == 0 || c.ch == 0) return {};
        // The mask is cut to the same clipped window as the solid image, so the two stay the same
        // size and the mask's pixels stay aligned with the region.
        if (the_mask && (c.sx0 != 0 || c.sy0 != 0 || c.cw != w || c.ch != h)) {
            auto part = crop_front::crop_box(*the_mask, static_cast<std::int32_t>(c.sx0), static_cast<std::int32_t>(c.sy0),
                                             static_cast<std::int32_t>(c.sx0 + c.cw), static_cast<std::int32_t>(c.sy0 + c.ch));
            if (!part) return std::unexpected(std::move(part).error());
            the_mask = std::move(*part);
        }
        auto solid = solid_image(*color, *mode, c.cw, c.ch);
        if (!solid) return std::unexpected(std::move(solid).error());
        prepared = std::move(*solid);
        // The box now describes the clipped solid image in destination coordinates.
        x = c.dx0;
        y = c.dy0;
        w = c.cw;
        h = c.ch;
    }
    constexpr std::uint64_t I32_MAX = std::numeric_limits<std::int32_t>::max();
    // An image source larger than the i32 range of the operation fields is reported as a mismatch.
    if (w > I32_MAX || h > I32_MAX) return mismatch();

    PipelineOp::Paste op;
    op.flag = uses_alpha ? 1 : 0;
    op.x = static_cast<std::int32_t>(x);
    op.y = static_cast<std::int32_t>(y);
    op.width = static_cast<std::int32_t>(w);
    op.height = static_cast<std::int32_t>(h);
    // The operation holds its own shared clone of the mask and the prepared source.
    if (the_mask) op.mask = std::make_shared<const Image>(the_mask->clone());
    op.source = std::make_shared<const Image>(std::move(*prepared));
    dest = dest.push_op(std::move(op));
    return {};
}

VlmResult<void> alpha_composite(Image& background, const Image& overlay) {
    auto bm = background.mode();
    if (!bm) return std::unexpected(std::move(bm).error());
    // Only "LA" and "RGBA" backgrounds are accepted, and the overlay must have the same mode and
    // size.
    if (*bm != "LA" && *bm != "RGBA") return std::unexpected(VlmError::value_error("image has wrong mode"));
    auto om = overlay.mode();
    if (!om) return std::unexpected(std::move(om).error());
    if (*om != *bm) return mismatch();
    auto bs = background.size();
    if (!bs) return std::unexpected(std::move(bs).error());
    auto os = overlay.size();
    if (!os) return std::unexpected(std::move(os).error());
    if (*bs != *os) return mismatch();
    PipelineOp::AlphaComposite op;
    op.other = std::make_shared<const Image>(overlay.clone());
    background = background.push_op(std::move(op));
    return {};
}

VlmResult<void> alpha_composite_public(Image& image, const Image& overlay, const CoordArg& dest,
                                       const CoordArg& source) {
    // Checks run in this order: source form and length, destination form and length, then source
    // signs; the first failure is reported.
    if (!source.is_sequence) return std::unexpected(VlmError::value_error("Source must be a list or tuple"));
    if (source.values.size() != 2 && source.values.size() != 4) {
        return std::unexpected(VlmError::value_error("Source must be a sequence of length 2 or 4"));
    }
    if (!dest.is_sequence) return std::unexpected(VlmError::value_error("Destination must be a list or tuple"));
    if (dest.values.size() != 2) {
        return std::unexpected(VlmError::value_error("Destination must be a sequence of length 2"));
    }
    for (std::int64_t v : source.values) {
        if (v < 0) return std::unexpected(VlmError::value_error("Source must be non-negative"));
    }
    auto osize = overlay.size();
    if (!osize) return std::unexpected(std::move(osize).error());
    const std::int64_t ow = osize->first, oh = osize->second;
    const std::int64_t l = source.values[0], u = source.values[1];
    // A 2-item source means the rest of the overlay: (10, 20) on a 100x80 overlay becomes the box
    // (10, 20, 100, 80).
    const std::int64_t r = source.values.size() == 4 ? source.values[2] : ow;
    const std::int64_t lo = source.values.size() == 4 ? source.values[3] : oh;
    if (r < l) return std::unexpected(VlmError::value_error("Coordinate 'right' is less than 'left'"));
    if (lo < u) return std::unexpected(VlmError::value_error("Coordinate 'lower' is less than 'upper'"));
    // Neither difference overflows: all four are non-negative.
    if (auto ok = crop_front::check_crop_extent(r - l, lo - u); !ok) return std::unexpected(std::move(ok).error());
    constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();
    // Each coordinate must fit in i32 before it is narrowed into Box32.
    if (l > I32_MAX || u > I32_MAX || r > I32_MAX || lo > I32_MAX) return std::unexpected(coordinate_overflow());

    Image part = overlay.clone();
    // A box covering the whole overlay uses the clone and skips the crop.
    if (!(l == 0 && u == 0 && r == ow && lo == oh)) {
        auto c = crop_front::crop(overlay, crop_front::Box32{static_cast<std::int32_t>(l), static_cast<std::int32_t>(u),
                                                             static_cast<std::int32_t>(r), static_cast<std::int32_t>(lo)});
        if (!c) return std::unexpected(std::move(c).error());
        part = std::move(*c);
    }
    auto dx = coordinate(dest.values[0]);
    if (!dx) return std::unexpected(std::move(dx).error());
    auto dy = coordinate(dest.values[1]);
    if (!dy) return std::unexpected(std::move(dy).error());
    auto psize = part.size();
    if (!psize) return std::unexpected(std::move(psize).error());
    if (psize->first > I32_MAX || psize->second > I32_MAX) return std::unexpected(coordinate_overflow());
    const auto cw = static_cast<std::int32_t>(psize->first);
    const auto ch = static_cast<std::int32_t>(psize->second);
    std::int32_t right = 0, lower = 0;
    // right and lower are the destination corner plus the part's size. A sum past INT32_MAX is an
    // OverflowError even though the result would be clipped.
    if (__builtin_add_overflow(*dx, cw, &right) || __builtin_add_overflow(*dy, ch, &lower)) {
        return std::unexpected(coordinate_overflow());
    }
    // An empty part changes nothing; this test comes after the overflow checks, so those can still
    // fail for it.
    if (cw == 0 || ch == 0) return {};
    auto isize = image.size();
    if (!isize) return std::unexpected(std::move(isize).error());
    if (isize->first > I32_MAX || isize->second > I32_MAX) return std::unexpected(coordinate_overflow());

    Image background = image.clone();
    // The background is cut to the same size as the part at the destination, which gives
    // alpha_composite the equal sizes it requires; a mode difference still fails there as a
    // mismatch.
    if (!(*dx == 0 && *dy == 0 && right == static_cast<std::int64_t>(isize->first) &&
          lower == static_cast<std::int64_t>(isize->second))) {
        auto c = crop_front::crop(image, crop_front::Box32{*dx, *dy, right, lower});
        if (!c) return std::unexpected(std::move(c).error());
        background = std::move(*c);
    }
    // The composite works on a copy, and the result is pasted back through the region. Only that
    // area of image changes, and image is reassigned only if every step succeeds.
    Image composed = background.copy();
    if (auto ok = alpha_composite(composed, part); !ok) return ok;
    return paste_impl(image, PasteSource::image(std::move(composed)), Region{*dx, *dy, right, lower}, std::nullopt);
}

}  // namespace vellum::ops::paste
