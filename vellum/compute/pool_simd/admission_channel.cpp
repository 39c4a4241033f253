// Admission of the channel operations, compositing, merge and pixel access keys:
// see admission.hpp.
#include <cmath>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_subject.hpp"

namespace vellum::compute::pool_simd {

using detail::Subject;
using detail::volume;
using pipeline::ConvertMode;
using pipeline::OpKind;
using pipeline::PixelMode;

namespace {

// Compares the other image's reported size with w x h; an image whose size is unavailable never
// matches.
bool same_size(const image::Image& other, std::uint32_t w, std::uint32_t h) {
    const auto size = other.size();
    return size && *size == image::Size{w, h};
}

// Admits a chops operand only when the subject has a Chops layout, the other image is present with
// a known mode, that mode's logical byte channel count equals the subject's, and both are the same
// size.
bool chops_operands_ok(const Subject& s, const image::Image* other) {
    const auto c = s.layout(LayoutFamily::Chops);
    if (!c || other == nullptr) return false;
    const auto m = other->mode();
    if (!m) return false;
    const auto oc = logical_byte_channels(*m);
    return oc && *oc == *c && same_size(*other, s.w, s.h);
}

// Empty: no bytes; otherwise c x w within 32 bits and at least 8: the row kernel
// of the scaled add and subtract needs 8 bytes a row, shorter rows stay on the CPU.
bool row_condition(const Subject& s, std::uint32_t c) {
    if (s.empty()) return s.no_bytes();
    // The product is taken in 64 bits so a wide row cannot wrap; for example c = 4 and w = 2 gives
    // 8 and is admitted, while c = 1 and w = 7 gives 7 and is refused.
    const std::uint64_t row = std::uint64_t{c} * s.w;
    return row >= 8 && row <= 0xFFFFFFFFull;
}

// Requires a finite factor and a present other image, then the same channel count on both sides,
// equal sizes, exact storage, and a volume that is either zero or at least 8.
bool module_blend_ok(const Subject& s, const image::Image* other, double factor) {
    if (!std::isfinite(factor) || other == nullptr) return false;
    Channels c;
    if (s.mode) {
        c = native_module_blend_mode_channels(*s.mode);
        // The mode's channel count must agree with the storage variant, so a three-channel mode
        // needs variant 2.
        if (!c || s.variant != *c - 1) return false;
    } else {
        // With no mode text, variants 0 to 3 are taken as 1 to 4 channels; any higher variant is
        // refused.
        if (s.variant > 3) return false;
        c = s.variant + 1u;
    }
    const auto m = other->mode();
    if (!m) return false;
    const auto oc = native_module_blend_mode_channels(*m);
    if (!oc || *oc != *c || !same_size(*other, s.w, s.h) || !s.exact(*c)) return false;
    const auto n = volume(s.w, s.h, *c);
    return n && (*n == 0 || *n >= 8);
}

// The other image need not match the subject's size, but its mode must equal the paste layout's
// mode exactly; only the mask must be the subject's size.
bool composite_ok(const Subject& s, const image::Image* other, const image::Image* mask, bool mask_alpha) {
    const auto layout = native_paste_layout(s.variant, s.mode);
    if (!layout || other == nullptr || mask == nullptr) return false;
    const auto osize = other->size();
    const auto omode = other->mode();
    if (!osize || !omode || *omode != layout->mode) return false;
    const auto mmode = mask->mode();
    if (!mmode || !native_paste_mask_layout(*mmode, mask_alpha) || !same_size(*mask, s.w, s.h)) return false;
    // The overlap of the other image and the subject must be non-empty in both directions; a 0 x 5
    // other over a 10 x 10 subject gives min(0, 10) = 0 and is refused.
    return std::min(osize->first, s.w) != 0 && std::min(osize->second, s.h) != 0;
}

bool alpha_composite_ok(const Subject& s, const image::Image* other) {
    // Only variant 1, named LA, and variant 3, named RGBA, take part; the subject's mode text,
    // when present, and the other image's mode must carry that same name.
    std::string_view name;
    if (s.variant == 1)
        name = "LA";
    else if (s.variant == 3)
        name = "RGBA";
    else
        return false;
    if (s.mode && *s.mode != name) return false;
    const std::uint64_t px = s.pixels();
    // The pixel count must fit in 32 bits and be either zero or at least 8.
    if (px > 0xFFFFFFFFull || (px != 0 && px < 8) || other == nullptr) return false;
    const auto m = other->mode();
    return m && *m == name && same_size(*other, s.w, s.h);
}

// Bands of a merge target, "1" counting one.
std::optional<std::uint64_t> merge_band_count(ConvertMode t) {
    switch (t) {
        case ConvertMode::L:
        case ConvertMode::One: return 1;
        case ConvertMode::LA: return 2;
        case ConvertMode::RGB: return 3;
        case ConvertMode::RGBA:
        case ConvertMode::CMYK: return 4;
        // Any other target has no band count, so merge_ok refuses it.
        default: return std::nullopt;
    }
}

bool band_contract(ConvertMode target, const std::vector<pipeline::ImageRef>& bands, const ModeText& m) {
    // A subject with no mode text counts as grey; a palette subject is only accepted for targets
    // other than L and "1".
    const bool grey = !m || *m == "L";
    const bool palette = mode_is(m, "P") && target != ConvertMode::L && target != ConvertMode::One;
    if (!grey && !palette) return false;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        // Every band must be present with a known mode; an empty band list passes the loop
        // unchanged.
        if (!bands[i]) return false;
        const auto bm = bands[i]->mode();
        if (!bm) return false;
        // For a palette subject only the first band must be "P" and the rest "L"; a merge to RGB
        // with bands P, L, L passes.
        const std::string_view want = (palette && i == 0) ? "P" : "L";
        if (*bm != want) return false;
    }
    return true;
}

std::optional<MergeContract> merge_ok(const Subject& s, const PipelineOp::Merge& mg) {
    const std::string_view req = mg.mode_name;
    // The name list leaves out "1", so a request named "1" is refused here even though
    // merge_band_count accepts that target.
    if (req != "L" && req != "LA" && req != "RGB" && req != "RGBA" && req != "CMYK") return std::nullopt;
    const auto count = merge_band_count(mg.mode);
    const std::uint64_t have = mg.bands ? mg.bands->size() : 0;
    if (!count || *count != have || s.variant != 0) return std::nullopt;
    if (!band_contract(mg.mode, *mg.bands, s.mode)) return std::nullopt;
    if (!volume(s.w, s.h, have) || !s.elements(s.pixels())) return std::nullopt;
    // Dereferencing each band is only reached after band_contract has refused null entries.
    for (const auto& b : *mg.bands)
        if (!same_size(*b, s.w, s.h)) return std::nullopt;
    // The contract carries the band count and the subject's pixel count.
    return MergeContract{have, s.pixels()};
}

// An absent mode text gives absent_ok; a present one must equal one of the names exactly.
bool in(const ModeText& m, std::initializer_list<std::string_view> names, bool absent_ok) {
    if (!m) return absent_ok;
    for (auto n : names)
        if (*m == n) return true;
    return false;
}

// The walk's put-alpha table: codes L and P (and LA and PA) share a row.
std::optional<PutAlphaShape> shape_put_alpha(std::uint8_t kind, PixelMode p, const ModeText& m) {
    switch (p) {
        case PixelMode::L:
        case PixelMode::P:
            // Unlike put_alpha_shape, this table accepts codes P and PA with no mode text, and
            // accepts "L" under the P code.
            if (kind == 0 && in(m, {"L", "P", "PA"}, true)) return PutAlphaShape{1, 2, 8, false};
            return std::nullopt;
        case PixelMode::LA:
        case PixelMode::PA:
            if (kind == 1 && in(m, {"LA", "PA"}, true)) return PutAlphaShape{2, 2, 8, false};
            return std::nullopt;
        case PixelMode::RGB:
            if (kind == 2 && in(m, {"RGB"}, true)) return PutAlphaShape{3, 4, 4, false};
            return std::nullopt;
        case PixelMode::RGBA:
            if (kind == 3 && in(m, {"RGBA", "RGBX"}, true)) return PutAlphaShape{4, 4, 4, false};
            return std::nullopt;
        case PixelMode::CMYK:
            if (kind == 3 && in(m, {"CMYK"}, true)) return PutAlphaShape{4, 4, 4, true};
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::optional<PutAlphaShape> put_alpha_for(const Subject& s, PixelMode p) {
    // When s.walk() is true the looser walk table is used; otherwise the stricter table in
    // put_alpha_shape.
    return s.walk() ? shape_put_alpha(s.variant, p, s.mode) : put_alpha_shape(s.variant, p, s.mode);
}

bool put_alpha_ok(const Subject& s, PixelMode p) {
    const auto shape = put_alpha_for(s, p);
    // A matching shape also needs the subject to reach that shape's min_pixels.
    return shape && s.pixels() >= shape->min_pixels;
}

bool put_data_ok(const Subject& s, PixelMode code) {
    const auto layout = native_put_data_layout(s.variant, code, s.mode);
    // When s.walk() is true a layout is enough; a concrete image must also pass
    // native_paste_actual_layout for that layout.
    return layout && (s.walk() || native_paste_actual_layout(*s.image, *layout));
}

bool paste_ok(const Subject& s, const PipelineOp::Paste& p) {
    // Any nonzero flag selects alpha pasting.
    const bool alpha = p.flag != 0;
    const NativePastePlan plan =
        s.walk() ? native_paste_plan_for_shape({s.w, s.h, s.variant}, p.source.get(), p.x, p.y, p.width, p.height,
                                               p.mask.get(), alpha, s.mode)
                 : native_paste_plan_for_image(*s.image, p.source.get(), p.x, p.y, p.width, p.height, p.mask.get(),
                                               alpha, s.mode);
    // Any plan kind except Refused admits; a refused plan still admits when the RGBA-onto-RGB case
    // applies.
    if (plan.kind != PastePlanKind::Refused) return true;
    return native_paste_rgba_to_rgb_supported(s.variant, p.source.get(), p.width, p.height, p.mask != nullptr,
                                              s.mode);
}

bool extract_band_ok(const Subject& s, std::uint8_t band) {
    const auto c = s.layout(LayoutFamily::Chops);
    // The band index must be below the Chops channel count, so band 3 on a three-channel subject
    // is refused.
    if (!c || band >= *c) return false;
    // When s.walk() is true only a non-empty subject is needed; a concrete image also needs a
    // 32-bit extent, a nonzero volume and exact storage.
    if (s.walk()) return !s.empty();
    const auto n = volume(s.w, s.h, *c);
    return extent_32(s.w, s.h, *c) && n && *n != 0 && s.exact(*c);
}

}  // namespace

// Each of these entry points builds a Subject from the image and mode text and applies the same
// check used by the pipeline rules, so both paths admit the same cases.
bool simd_chops_operands_supported(const DynamicImage& image, const image::Image* other, const ModeText& mode) {
    return chops_operands_ok(Subject::of(image, mode), other);
}

bool simd_alpha_composite_operands_supported(const DynamicImage& image, const image::Image* other,
                                             const ModeText& mode) {
    return alpha_composite_ok(Subject::of(image, mode), other);
}

bool simd_module_blend_supported(const DynamicImage& image, const image::Image* other, const ModeText& mode,
                                 double factor) {
    return module_blend_ok(Subject::of(image, mode), other, factor);
}

NativePastePlan native_composite_plan_for_image(const DynamicImage& image, const image::Image* other,
                                                const image::Image* mask, bool mask_alpha, const ModeText& mode) {
    const Subject s = Subject::of(image, mode);
    // Returns a default-constructed plan whenever composite_ok refuses.
    if (!composite_ok(s, other, mask, mask_alpha)) return {};
    // These dereferences only run after composite_ok has confirmed each optional holds a value.
    const auto layout = *native_paste_layout(s.variant, mode);
    const auto ml = *native_paste_mask_layout(*mask->mode(), mask_alpha);
    const auto osize = *other->size();
    NativePastePlan plan;
    plan.kind = PastePlanKind::Masked;
    plan.mask_channels = ml.channels;
    plan.mask_byte = ml.mask_byte;
    plan.layout = layout;
    // The region starts at the origin and covers the overlap; a 5 x 20 other over a 10 x 10
    // subject gives 5 x 10.
    plan.region = NativePasteRegion{true, 0, 0, 0, 0, std::min(osize.first, s.w), std::min(osize.second, s.h)};
    plan.source_width = s.w;
    plan.source_height = s.h;
    return plan;
}

std::optional<MergeContract> native_merge_contract_for_image(const DynamicImage& image,
                                                             const PipelineOp::Merge& merge, const ModeText& mode) {
    return merge_ok(Subject::of(image, mode), merge);
}

bool native_merge_band_contract(ConvertMode target, const std::vector<pipeline::ImageRef>& bands,
                                const ModeText& mode) {
    return band_contract(target, bands, mode);
}

std::optional<NativePasteLayout> native_put_data_layout(std::uint8_t variant, PixelMode code,
                                                        const ModeText& mode) noexcept {
    // The layout is looked up from the mode text first; only when that fails is the pixel code's
    // own mode name used in its place.
    auto layout = native_paste_layout(variant, mode);
    if (!layout) {
        const std::string_view name = pipeline::pixel_mode_name(code);
        // A code with no name gives no layout.
        if (name.empty()) return std::nullopt;
        layout = native_paste_layout(variant, std::string(name));
    }
    // The layout must also have the same bytes per pixel as the pixel code.
    if (!layout || layout->bytes_per_pixel != pipeline::bytes_per_pixel(code)) return std::nullopt;
    return layout;
}

// Each code must match its own storage variant; P and PA, unlike the others, refuse an absent mode
// text.
std::optional<PutAlphaShape> put_alpha_shape(std::uint8_t variant, PixelMode p, const ModeText& m) noexcept {
    switch (p) {
        case PixelMode::L:
            if (variant == 0 && in(m, {"L"}, true)) return PutAlphaShape{1, 2, 8, false};
            return std::nullopt;
        case PixelMode::LA:
            if (variant == 1 && in(m, {"LA"}, true)) return PutAlphaShape{2, 2, 8, false};
            return std::nullopt;
        case PixelMode::RGB:
            if (variant == 2 && in(m, {"RGB"}, true)) return PutAlphaShape{3, 4, 4, false};
            return std::nullopt;
        case PixelMode::RGBA:
            if (variant == 3 && in(m, {"RGBA", "RGBX"}, true)) return PutAlphaShape{4, 4, 4, false};
            return std::nullopt;
        case PixelMode::P:
            if (variant == 0 && in(m, {"P", "PA"}, false)) return PutAlphaShape{1, 2, 8, false};
            return std::nullopt;
        case PixelMode::PA:
            if (variant == 1 && in(m, {"PA"}, false)) return PutAlphaShape{2, 2, 8, false};
            return std::nullopt;
        case PixelMode::CMYK:
            if (variant == 3 && in(m, {"CMYK"}, true)) return PutAlphaShape{4, 4, 4, true};
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::optional<PutAlphaShape> put_alpha_data_shape(const DynamicImage& image, const pipeline::AlphaBand* alpha,
                                                  PixelMode code, const ModeText& mode) noexcept {
    // The alpha band must be present and exactly the image's width and height before the shape
    // table is consulted.
    if (alpha == nullptr || alpha->width() != image.width() || alpha->height() != image.height()) return std::nullopt;
    return put_alpha_shape(variant_of(image), code, mode);
}

bool native_paste_rgba_to_rgb_supported(std::uint8_t variant, const image::Image* source, std::int32_t source_width,
                                        std::int32_t source_height, bool has_mask, const ModeText& mode) {
    // Only variant 2 with mode text absent or RGB, no mask, non-negative sizes and a present
    // source qualify; negatives are refused here, so the casts below only see non-negative values.
    if (source_width < 0 || source_height < 0 || variant != 2 || (mode && *mode != "RGB") || has_mask ||
        source == nullptr)
        return false;
    const auto m = source->mode();
    // The source must be RGBA and exactly source_width x source_height.
    return m && *m == "RGBA" &&
           same_size(*source, static_cast<std::uint32_t>(source_width), static_cast<std::uint32_t>(source_height));
}

namespace detail {

bool channel_rule(const Subject& s, const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Add:
        case OpKind::Subtract: {
            // Scale, offset and other image are read from whichever of Add or Subtract the payload
            // holds.
            const auto& a = op.kind() == OpKind::Add ? op.as<PipelineOp::Add>().scale : op.as<PipelineOp::Subtract>().scale;
            const double offset =
                op.kind() == OpKind::Add ? op.as<PipelineOp::Add>().offset : op.as<PipelineOp::Subtract>().offset;
            const auto& other = op.kind() == OpKind::Add ? op.as<PipelineOp::Add>().other
                                                         : op.as<PipelineOp::Subtract>().other;
            // A zero or non-finite scale, or a non-finite offset, is refused before any layout
            // work.
            if (!std::isfinite(a) || a == 0.0 || !std::isfinite(offset)) return false;
            if (!chops_operands_ok(s, other.get())) return false;
            // c holds a value here because chops_operands_ok only returned true with a Chops
            // layout.
            const auto c = s.layout(LayoutFamily::Chops);
            // Scale 1 with offset 0 is a plain add or subtract and needs only s.buffer; any other
            // scale or offset goes through row_condition for the scaled row kernel.
            if (a == 1.0 && offset == 0.0) return s.buffer(*c);
            return row_condition(s, *c);
        }
        case OpKind::Multiply:
        case OpKind::Screen:
        case OpKind::Overlay:
        case OpKind::HardLight:
        case OpKind::Darker:
        case OpKind::Lighter:
        case OpKind::Difference:
        case OpKind::SoftLight:
        case OpKind::AddModulo:
        case OpKind::SubtractModulo:
        case OpKind::LogicalAnd:
        case OpKind::LogicalOr:
        case OpKind::LogicalXor: {
            const image::Image* other = nullptr;
            // Takes the other image from any payload alternative that has an other member; an
            // alternative without one leaves it null, which chops_operands_ok refuses.
            std::visit(
                [&](const auto& p) {
                    if constexpr (requires { p.other; }) other = p.other.get();
                },
                op.payload);
            const auto c = s.layout(LayoutFamily::Chops);
            // c is tested before s.buffer(*c) dereferences it.
            return c && s.buffer(*c) && chops_operands_ok(s, other);
        }
        case OpKind::BlendModule: {
            const auto& b = op.as<PipelineOp::BlendModule>();
            return module_blend_ok(s, b.other.get(), b.alpha);
        }
        case OpKind::CompositeModule: {
            const auto& c = op.as<PipelineOp::CompositeModule>();
            // When s.walk() is true the composite checks run alone; a concrete image builds the
            // full plan. Bit 0 of option selects mask alpha.
            if (s.walk()) return composite_ok(s, c.other.get(), c.mask.get(), (c.option & 1) != 0);
            return native_composite_plan_for_image(*s.image, c.other.get(), c.mask.get(), (c.option & 1) != 0,
                                                   s.mode)
                       .kind != PastePlanKind::Refused;
        }
        case OpKind::AlphaComposite: {
            const auto& a = op.as<PipelineOp::AlphaComposite>();
            // Only compositing with all four offsets zero is admitted.
            if (a.dest_x != 0 || a.dest_y != 0 || a.source_x != 0 || a.source_y != 0) return false;
            return alpha_composite_ok(s, a.other.get());
        }
        case OpKind::Paste: return paste_ok(s, op.as<PipelineOp::Paste>());
        case OpKind::Merge: return merge_ok(s, op.as<PipelineOp::Merge>()).has_value();
        case OpKind::PutPixel: {
            const auto& p = op.as<PipelineOp::PutPixel>();
            // Casting to unsigned turns a negative coordinate into a large value, so it fails the
            // bounds test too.
            return s.layout(LayoutFamily::Draw) && static_cast<std::uint32_t>(p.x) < s.w &&
                   static_cast<std::uint32_t>(p.y) < s.h;
        }
        case OpKind::PutData: return put_data_ok(s, op.as<PipelineOp::PutData>().source_mode);
        case OpKind::PutAlpha: return put_alpha_ok(s, op.as<PipelineOp::PutAlpha>().source_mode);
        case OpKind::PutAlphaData: {
            const auto& p = op.as<PipelineOp::PutAlphaData>();
            // The alpha band must be present and the subject's size before the put-alpha table is
            // checked.
            if (!p.alpha || p.alpha->width() != s.w || p.alpha->height() != s.h) return false;
            return put_alpha_ok(s, p.source_mode);
        }
        case OpKind::ExtractBand: return extract_band_ok(s, op.as<PipelineOp::ExtractBand>().band);
        default: return false;
    }
}

}  // namespace detail

}  // namespace vellum::compute::pool_simd
