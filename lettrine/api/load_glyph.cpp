// The one entry of a glyph load: the flags made consistent with the active
// size, the glyphs that need no outline (sbix glyphs without an image, SVG
// documents, embedded bitmaps), then one load mode, the face transform and
// the rendering into the slot.
#include "lettrine/api/face.hpp"
#include "lettrine/api/load_steps.hpp"

#include "lettrine/api/render_transform.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/render.hpp"
#include "lettrine/scaler/face_metrics.hpp"

namespace lettrine::api {

namespace {

using error::FontError;
using error::FontResult;
using font::CoreLoadFlags;
using font::RenderMode;
namespace lf = font::load_flag;

// Every bit above COLOR.
constexpr std::uint32_t kAboveColor = ~((lf::kColor << 1) - 1);

// A zero pixel size or NO_RECURSE forces NO_SCALE. NO_SCALE then strips RENDER and every bit above
// COLOR, and adds NO_HINTING and NO_BITMAP. For example, RENDER with x_ppem 0 becomes NO_SCALE,
// NO_HINTING and NO_BITMAP. BITMAP_METRICS_ONLY also strips RENDER and the higher bits.
CoreLoadFlags normalised(CoreLoadFlags f, const font::SizeMetrics& size) {
    if (size.x_ppem == 0 || size.y_ppem == 0 || f.has(lf::kNoRecurse)) f.bits |= lf::kNoScale;
    if (f.has(lf::kNoScale)) {
        f.bits &= ~(lf::kRender | kAboveColor);
        f.bits |= lf::kNoHinting | lf::kNoBitmap;
    }
    if (f.has(lf::kBitmapMetricsOnly)) f.bits &= ~(lf::kRender | kAboveColor);
    return f;
}

std::unexpected<FontError> invalid_argument(const char* message) {
    return std::unexpected(FontError(FontError::Kind::InvalidArgument, message));
}

// A horizontal layout keeps only the x advance, and a vertical layout keeps only the y advance.
void set_advance(GlyphSlot& slot, bool vertical) {
    slot.advance_x = vertical ? 0 : slot.metrics.hori_advance;
    slot.advance_y = vertical ? slot.metrics.vert_advance : 0;
}

void transform_if_enabled(GlyphSlot& slot, const GlyphTransform& t) {
    // Only the value 1 enables the transform; any other nonzero value leaves the slot as it is.
    if (t.enabled == 1) slot.apply_transform(t.xx, t.xy, t.yx, t.yy, t.dx, t.dy);
}

// A Bitmap slot without a bitmap for an sbix glyph that has no image.
GlyphSlot sbix_metrics_slot(const tt::sbit::SbitGlyph& g, bool vertical, std::uint16_t index) {
    GlyphSlot slot;
    slot.metrics = g.metrics;
    // The glyph has no image, so its image size is reported as zero.
    slot.metrics.width = slot.metrics.height = 0;
    set_advance(slot, vertical);
    slot.glyph_index = index;
    slot.format = GlyphFormat::Bitmap;
    return slot;
}

// The document span points into the face's shared file bytes. The vertical advance comes from vmtx
// when the font has that table, and otherwise from the line height in font units, scaled by
// y_scale.
GlyphSlot svg_slot(const font::Font& font, const tt::svg::SvgDocument& doc, bool vertical, std::uint16_t index) {
    const tables::FontData& d = font.data();
    GlyphSlot slot;
    SvgGlyphDocument svg;
    svg.file = d.file;
    svg.document = doc.bytes;
    svg.size = font.size_metrics;
    svg.units_per_em = d.head.units_per_em;
    svg.first_glyph = doc.start_glyph;
    svg.last_glyph = doc.end_glyph;
    slot.svg = std::move(svg);
    slot.metrics.hori_advance = font.glyph_index_hori_advance_26dot6(index);
    std::int32_t vertical_units = 0;
    if (d.vmtx) vertical_units = scaler::vmtx_metric(*d.vmtx, index).advance;
    else vertical_units = scaler::line_height_units(d);
    slot.metrics.vert_advance = fixed::mul_fix(vertical_units, font.scale.y_scale);
    set_advance(slot, vertical);
    slot.glyph_index = index;
    slot.format = GlyphFormat::Svg;
    return slot;
}

// The load mode the flags ask for.
FontResult<font::LoadedGlyph> dispatch(const font::Font& font, std::uint16_t glyph, CoreLoadFlags f) {
    // The checks run in priority order. NO_HINTING beats everything, forced autohinting yields to
    // NO_AUTOHINT, a light target comes next, and then NO_AUTOHINT. The default mode uses hdmx
    // unless NO_HDMX is set.
    const bool vertical = f.has(lf::kVerticalLayout);
    const RenderMode mode = f.hint_mode();
    if (f.has(lf::kNoHinting)) return font.glyph_slot_load_no_hinting(glyph);
    if (f.has(lf::kForceAutohint) && !f.has(lf::kNoAutohint)) {
        if (f.has(lf::kTargetLight)) return font.glyph_slot_load_force_autohint_light_with_layout(glyph, vertical);
        return font.glyph_slot_load_force_autohint_with_layout_and_mode(glyph, vertical, mode);
    }
    if (f.has(lf::kTargetLight) && !f.has(lf::kNoAutohint)) return font.glyph_slot_load_target_light(glyph, vertical);
    if (f.has(lf::kNoAutohint)) {
        return font.glyph_slot_load_no_autohint_with_layout_and_mode_and_pedantic(glyph, vertical, mode,
                                                                                 f.has(lf::kPedantic));
    }
    return font.glyph_slot_load_default_with_layout_and_mode_and_hdmx_and_pedantic(
        glyph, vertical, mode, !f.has(lf::kNoHdmx), f.has(lf::kPedantic));
}

// The loaded glyph, or the slot an embedded bitmap makes (which is
// returned as it is: no transform, no rendering).
struct Loaded {
    std::optional<font::LoadedGlyph> glyph;
    std::optional<GlyphSlot> bitmap_slot;
};

// The NO_SCALE branch never looks for embedded bitmaps, which agrees with the NO_BITMAP that
// normalised adds.
FontResult<Loaded> load(const font::Font& font, std::uint16_t glyph, CoreLoadFlags f) {
    const bool scalable = (font.face_flags() & font::face_flag::kScalable) != 0;
    auto as_loaded = [](FontResult<font::LoadedGlyph> r) -> FontResult<Loaded> {
        if (!r) return std::unexpected(r.error());
        return Loaded{std::move(*r), std::nullopt};
    };
    if (f.has(lf::kNoScale)) {
        if (f.has(lf::kSbitsOnly)) return invalid_argument("embedded bitmap strike not selected");
        if (f.has(lf::kNoRecurse)) return as_loaded(detail::load_without_recursion(font, glyph));
        return as_loaded(font.glyph_slot_load_no_scale_with_layout(glyph, f.has(lf::kVerticalLayout)));
    }
    // A face without the scalable flag tries bitmaps even when NO_BITMAP is set.
    const bool try_bitmap = !f.has(lf::kNoBitmap) || !scalable;
    if (f.has(lf::kNoBitmap) && f.has(lf::kSbitsOnly) && scalable) {
        return invalid_argument("embedded bitmap strike not selected");
    }
    if (try_bitmap) {
        auto sbit = font.load_sbit_only_glyph(glyph);
        if (sbit) {
            auto slot = detail::embedded_bitmap_slot(std::move(*sbit), f, glyph);
            if (!slot) return std::unexpected(slot.error());
            return Loaded{std::nullopt, std::move(*slot)};
        }
        // When no embedded bitmap is found, the error from that lookup is dropped and the outline
        // load follows, unless SBITS_ONLY demands a bitmap.
        if (f.has(lf::kSbitsOnly)) return invalid_argument("embedded bitmap image not available");
    }
    return as_loaded(dispatch(font, glyph, f));
}

}  // namespace

// The order is fixed. First the sbix size check, then glyphs without an image, then SVG documents,
// then an embedded bitmap or an outline. Transforming and rendering come last and apply only to
// outlines.
FontResult<GlyphSlot> Face::load_glyph_from_font(const font::Font& font, std::uint32_t glyph_word, CoreLoadFlags flags,
                                                 GlyphTransform& transform, const BitmapWindow* window) {
    const auto glyph = static_cast<std::uint16_t>(glyph_word & 0xFFFF);
    const font::SizeMetrics& size = font.size_metrics;
    const CoreLoadFlags f = normalised(flags, size);
    const tables::FontData& d = font.data();
    const bool vertical = f.has(lf::kVerticalLayout);

    // A non-scalable sbix face needs a square active size that matches a strike: x_ppem 20 against
    // strikes of 16 and 32 fails.
    if (d.sbix && !d.sbix->strikes.empty() && !(font.face_flags() & font::face_flag::kScalable)) {
        bool found = false;
        for (const auto& s : d.sbix->strikes) found = found || s.ppem == size.x_ppem;
        if (size.x_ppem != size.y_ppem || !found) return error::fail(FontError::Kind::InvalidPixelSize);
    }
    // Clearing the flag tells the caller that no transform was applied.
    if (f.has(lf::kNoRecurse)) transform.enabled = 0;

    if (auto missing = font.sbix_missing_bitmap_glyph(glyph, size.y_ppem)) {
        GlyphSlot slot = sbix_metrics_slot(*missing, vertical, glyph);
        transform_if_enabled(slot, transform);
        return slot;
    }
    // An SVG document is used only with COLOR; a glyph that no document covers falls through to
    // the ordinary load.
    if (f.has(lf::kColor) && d.svg) {
        if (const tt::svg::SvgDocument* doc = d.svg->find(glyph)) {
            GlyphSlot slot = svg_slot(font, *doc, vertical, glyph);
            transform_if_enabled(slot, transform);
            return slot;
        }
    }

    auto loaded = load(font, glyph, f);
    if (!loaded) return std::unexpected(loaded.error());
    // An embedded bitmap slot is returned as it is, without the transform and without rendering.
    if (loaded->bitmap_slot) return std::move(*loaded->bitmap_slot);

    GlyphSlot slot = detail::slot_from_loaded(std::move(*loaded->glyph), vertical, glyph);
    std::optional<font::LoadedOutline> to_render;
    // The render outline is moved out of the slot, so apply_transform leaves it alone and it is
    // transformed separately just below.
    if (f.has(lf::kRender)) {
        to_render = std::move(slot.render_outline);
        slot.render_outline.reset();
    }
    if (transform.enabled == 1) {
        slot.apply_transform(transform.xx, transform.xy, transform.yx, transform.yy, transform.dx, transform.dy);
        if (to_render) {
            transform_loaded_outline_for_render(*to_render, transform.xx, transform.xy, transform.yx, transform.yy,
                                                transform.dx, transform.dy);
        }
    }
    if (to_render) {
        grays::RasterScratch local;
        // The font's shared raster scratch is used when it has one, and a local one otherwise.
        grays::RasterScratch& scratch = font.raster_scratch ? *font.raster_scratch : local;
        // The placement is read before the outline is moved into the renderer.
        const std::int32_t left = to_render->left, bottom = to_render->bottom, top = to_render->top;
        const auto mode = static_cast<std::uint8_t>(f.render_mode());
        if (window) {
            auto part = render::render_loaded_outline_window(std::move(*to_render), left, bottom, top, mode,
                                                             std::pair{size.x_ppem, size.y_ppem}, scratch, *window);
            if (!part) return std::unexpected(part.error());
            slot.set_rendered_part(std::move(*part));
            return slot;
        }
        auto bitmap = render::render_loaded_outline(std::move(*to_render), left, bottom, top, mode,
                                                    std::pair{size.x_ppem, size.y_ppem}, scratch);
        if (!bitmap) return std::unexpected(bitmap.error());
        slot.set_rendered_bitmap(std::move(*bitmap));
    }
    return slot;
}

// A composite glyph gives a Composite slot, and any other loaded glyph an Outline slot.
GlyphSlot detail::slot_from_loaded(font::LoadedGlyph loaded, bool vertical, std::uint16_t glyph_index) {
    GlyphSlot slot;
    slot.subglyphs = std::move(loaded.subglyphs);
    slot.outline = std::move(loaded.outline);
    slot.render_outline = std::move(loaded.render_outline);
    slot.metrics = loaded.metrics;
    slot.control_box = loaded.control_box;
    slot.exact_box = loaded.exact_box;
    set_advance(slot, vertical);
    slot.glyph_index = glyph_index;
    slot.format = loaded.composite ? GlyphFormat::Composite : GlyphFormat::Outline;
    return slot;
}

}  // namespace lettrine::api
