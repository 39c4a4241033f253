// The paste plan: see admission_paste.hpp.
#include "vellum/compute/pool_simd/admission_paste.hpp"

#include "vellum/ops/paste_region.hpp"

namespace vellum::compute::pool_simd {

namespace {

// The static text equal to `m` among `names`, so a layout never points into a
// caller's string.
template <std::size_t N>
std::optional<std::string_view> one_of(const ModeText& m, const std::string_view (&names)[N]) noexcept {
    // Returns the table's own static view, not *m, so the layout's mode outlives the caller's
    // string.
    for (std::string_view n : names)
        if (m && *m == n) return n;
    return std::nullopt;
}

// The third argument of pick is bytes per pixel. An absent mode takes the variant's own name; a
// present mode must be one of the listed names for that variant.
std::optional<NativePasteLayout> layout_of(std::uint8_t variant, const ModeText& m) noexcept {
    static constexpr std::string_view L8[] = {"1", "L", "P"};
    static constexpr std::string_view LA8[] = {"LA", "PA"};
    static constexpr std::string_view RGB8[] = {"RGB", "HSV", "YCbCr"};
    static constexpr std::string_view RGBA8[] = {"RGBA", "CMYK", "RGBa", "RGBX", "F", "I"};
    auto pick = [&](std::string_view own, auto& names, std::uint32_t z) -> std::optional<NativePasteLayout> {
        // Example: variant 2 with no mode gives {"RGB", 3}. Under "HSV" it gives {"HSV", 3}, and
        // under "RGBA" it is refused.
        if (!m) return NativePasteLayout{own, z};
        if (const auto n = one_of(m, names)) return NativePasteLayout{*n, z};
        return std::nullopt;
    };
    switch (variant) {
        case 0: return pick("L", L8, 1);
        case 1: return pick("LA", LA8, 2);
        case 2: return pick("RGB", RGB8, 3);
        case 3: return pick("RGBA", RGBA8, 4);
        // The 16-bit grey variant is not in this table; plan_layout adds it for the plan builders
        // only.
        default: return std::nullopt;
    }
}

// The destination layout of the plan builders: the 8-bit table plus 16-bit grey.
std::optional<NativePasteLayout> plan_layout(std::uint8_t variant, const ModeText& m) noexcept {
    // Any "I;16"-family mode, or no mode, is normalised to the single name "I;16". Source checks
    // and native_paste_actual_layout test for that name.
    if (variant == 4 && absent_or_luma16_family(m)) return NativePasteLayout{"I;16", 2};
    return layout_of(variant, m);
}

// Masks are refused on every other layout, for example "1", "P", "PA", "HSV", "YCbCr", "RGBa",
// "RGBX", "I" and "F".
bool mask_allowed(std::string_view layout) noexcept {
    return layout == "L" || layout == "LA" || layout == "RGB" || layout == "RGBA" || layout == "CMYK" ||
           layout == "I;16";
}

}  // namespace

std::optional<NativePasteLayout> native_paste_layout(std::uint8_t variant, const ModeText& mode) noexcept {
    return layout_of(variant, mode);
}

std::optional<NativePasteLayout> native_paste_shape_layout(std::uint8_t kind, const ModeText& mode) noexcept {
    // layout_of covers only 0 to 3, so kinds 4 and 5 are refused.
    return layout_of(kind, mode);
}

std::optional<NativePasteMaskLayout> native_paste_mask_layout(std::string_view m, bool mask_alpha) noexcept {
    // The mask's byte per pixel and which byte is read: "L" or "1" without alpha uses byte 0 of 1,
    // "LA" with alpha uses byte 1 of 2, and "RGBA" or "RGBa" with alpha uses byte 3 of 4.
    if (!mask_alpha && (m == "L" || m == "1")) return NativePasteMaskLayout{1, 0};
    if (mask_alpha && m == "LA") return NativePasteMaskLayout{2, 1};
    if (mask_alpha && (m == "RGBA" || m == "RGBa")) return NativePasteMaskLayout{4, 3};
    return std::nullopt;
}

NativePasteRegion native_paste_region(std::uint32_t dw, std::uint32_t dh, std::uint32_t sw, std::uint32_t sh,
                                      std::int32_t x, std::int32_t y) noexcept {
    // The CPU paste clips with the same function, so both place the same pixels.
    const auto c = vellum::ops::paste_region::clip(dw, dh, sw, sh, x, y);
    // An empty intersection returns a default-constructed region instead of one with the first
    // field set to true.
    if (c.cw == 0 || c.ch == 0) return {};
    return NativePasteRegion{true, c.sx0, c.sy0, c.dx0, c.dy0, c.cw, c.ch};
}

NativePastePlan native_paste_plan_from_layout(std::uint32_t dw, std::uint32_t dh, const NativePasteLayout& layout,
                                              const image::Image* source, std::int32_t x, std::int32_t y,
                                              std::int32_t source_width, std::int32_t source_height,
                                              const image::Image* mask, bool mask_alpha) {
    // Every refusal returns this default plan.
    NativePastePlan refused;
    // Negative sizes are refused before the cast to unsigned, which would otherwise wrap them to
    // huge values.
    if (source_width < 0 || source_height < 0 || source == nullptr) return refused;
    const auto sw = static_cast<std::uint32_t>(source_width), sh = static_cast<std::uint32_t>(source_height);
    const auto smode = source->mode();
    if (!smode) return refused;
    // An "I;16" destination accepts any source of that family; every other layout needs the exact
    // same mode text.
    const bool same = layout.mode == "I;16" ? is_luma16_family(*smode) : *smode == layout.mode;
    if (!same) return refused;
    const auto ssize = source->size();
    // The source's real size must equal the size the caller declares; a missing size refuses the
    // plan.
    if (!ssize || *ssize != image::Size{sw, sh}) return refused;
    NativePastePlan plan;
    plan.kind = PastePlanKind::NoMask;
    if (mask != nullptr) {
        // A mask is checked in this order: the destination layout allows masks, the mask has a
        // mode, that mode has a mask layout, and its size equals the source's.
        if (!mask_allowed(layout.mode)) return refused;
        const auto mmode = mask->mode();
        if (!mmode) return refused;
        const auto ml = native_paste_mask_layout(*mmode, mask_alpha);
        if (!ml) return refused;
        const auto msize = mask->size();
        if (!msize || *msize != image::Size{sw, sh}) return refused;
        plan.kind = PastePlanKind::Masked;
        plan.mask_channels = ml->channels;
        plan.mask_byte = ml->mask_byte;
    }
    plan.layout = layout;
    // The region is filled even when empty, so a plan can be admitted yet cover no pixels.
    plan.region = native_paste_region(dw, dh, sw, sh, x, y);
    plan.source_width = sw;
    plan.source_height = sh;
    return plan;
}

NativePastePlan native_paste_plan_for_image(const DynamicImage& dest, const image::Image* source, std::int32_t x,
                                            std::int32_t y, std::int32_t source_width, std::int32_t source_height,
                                            const image::Image* mask, bool mask_alpha, const ModeText& mode) {
    const auto layout = plan_layout(variant_of(dest), mode);
    if (!layout) return {};
    return native_paste_plan_from_layout(dest.width(), dest.height(), *layout, source, x, y, source_width,
                                         source_height, mask, mask_alpha);
}

NativePastePlan native_paste_plan_for_shape(const NativeShape& shape, const image::Image* source, std::int32_t x,
                                            std::int32_t y, std::int32_t source_width, std::int32_t source_height,
                                            const image::Image* mask, bool mask_alpha, const ModeText& mode) {
    const auto layout = plan_layout(shape.kind, mode);
    if (!layout) return {};
    return native_paste_plan_from_layout(shape.width, shape.height, *layout, source, x, y, source_width,
                                         source_height, mask, mask_alpha);
}

bool native_paste_actual_layout(const DynamicImage& image, const NativePasteLayout& layout) noexcept {
    using raster::dynamic::DynamicTag;
    const std::string_view t = layout.mode;
    bool holds = false;
    // "I;16" must sit on 16-bit grey storage, and a four-character name must sit on RGBA8. Other
    // names are looked up again as a mode, so "LA" holds on variant 1 and "F" on variant 3.
    if (t == "I;16")
        holds = image.tag() == DynamicTag::ImageLuma16;
    else if (t.size() == 4)
        holds = image.tag() == DynamicTag::ImageRgba8 && (t == "RGBA" || t == "CMYK" || t == "RGBa" || t == "RGBX");
    else
        holds = native_paste_layout(variant_of(image), std::string(t)).has_value();
    if (!holds) return false;
    const std::uint64_t px = std::uint64_t{image.width()} * image.height();
    // After the first bound, px is below 2^32 and bytes per pixel is at most 4, so the product
    // cannot wrap in 64 bits.
    if (px > 0xFFFFFFFFull || px * layout.bytes_per_pixel > 0xFFFFFFFFull) return false;
    // The byte length must match exactly; a 10 x 10 "RGB" storage, for example, must hold 300
    // bytes.
    return image.as_bytes().size() == px * layout.bytes_per_pixel;
}

}  // namespace vellum::compute::pool_simd
