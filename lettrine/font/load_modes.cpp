// The load modes: which scaler request each mode makes of the glyph scaler
// (scales, hinter, options) and how the face's kind and hinting programs
// decide between bytecode hinting, automatic hinting and plain scaling.
#include "lettrine/font/font_face.hpp"

#include "lettrine/autohint/style_metrics.hpp"
#include "lettrine/autohint/styles.hpp"
#include "lettrine/scaler/scaler.hpp"
#include "lettrine/tt/hinter.hpp"

#include <cstdlib>

namespace lettrine::font {

namespace {

using error::FontResult;
using scaler::ScaleOptions;
using MetricsHandle = std::shared_ptr<const autohint::types::AfLatinMetrics>;
namespace opt = scaler::option;

// Each option set built in this file ORs in this bit, so an italic face marks every scaler
// request.
std::uint64_t italic_bit(const Font& f) { return f.italic ? opt::kItalic : 0; }

// Plain scaling: hinting on, but neither hinter.
ScaleOptions plain_set(const Font& f) {
    ScaleOptions o;
    o.option = opt::kStemAdjust | italic_bit(f);
    // Only the option word, native and pair are set; context, metrics and render mode stay at
    // their defaults.
    o.native = true;
    o.pair = 0x100;
    return o;
}

ScaleOptions bytecode_set(const Font& f, RenderMode mode, const tt::hinter::exec::ExecContext* context, bool hdmx) {
    ScaleOptions o;
    o.option = opt::kStemAdjust | italic_bit(f);
    o.render_mode = mode;
    o.native = true;
    // The pair value is 0 only for the Mono target; other targets use 0x100 like plain scaling.
    o.pair = mode == RenderMode::Mono ? 0 : 0x100;
    o.context = context;
    // The default loader passes its own hdmx argument through, while the no-autohint loader always
    // passes true.
    o.hdmx = hdmx;
    return o;
}

// The automatic hinter's options for each target.
ScaleOptions autohint_set(const Font& f, RenderMode mode, MetricsHandle metrics) {
    ScaleOptions o;
    // Each target gets its own option word and only Mono also sets the mono field; italic is ORed
    // in after the switch so no case loses it.
    switch (mode) {
    case RenderMode::Gray: o.option = opt::kStemAdjust; break;
    case RenderMode::Mono: o.option = opt::kStemAdjust | opt::kHorzSnap | opt::kVertSnap; o.mono = 1; break;
    case RenderMode::Lcd: o.option = opt::kLight | opt::kHorzSnap; break;
    case RenderMode::LcdV: o.option = opt::kStemAdjust | opt::kVertSnap; break;
    }
    o.option |= italic_bit(f);
    o.render_mode = mode;
    // Every request from autohint_set uses pair 0x101, unlike the 0x100 of light_set and
    // rejected_hinting_set.
    o.pair = 0x101;
    o.metrics = std::move(metrics);
    return o;
}

ScaleOptions light_set(const Font& f, MetricsHandle metrics) {
    ScaleOptions o;
    // Light hinting sets no render mode, so it stays at its default whatever target the caller
    // wanted.
    o.option = opt::kLight | italic_bit(f);
    o.pair = 0x100;
    o.metrics = std::move(metrics);
    return o;
}

// A bytecode result that came out too large is hinted again this way.
ScaleOptions rejected_hinting_set(const Font& f, MetricsHandle metrics) {
    ScaleOptions o;
    o.option = opt::kStemAdjust | italic_bit(f);
    // Unlike plain_set this carries style metrics, which are null for glyph 0 or for glyphs
    // outside the coverage.
    o.native = true;
    o.pair = 0x100;
    o.metrics = std::move(metrics);
    return o;
}

// Dereferences font_data, so every loader here needs the face to have font data; the scaler
// globals are passed without ownership.
scaler::ScalingFace scaling_face(const Font& f) { return {*f.font_data, f.scale, f.scaler_globals.get()}; }

SlotLayout layout_for(bool vertical) { return vertical ? SlotLayout::Vertical : SlotLayout::Horizontal; }

// Scaler errors are passed on unchanged; a successful scale goes to the slot with the given
// layout.
FontResult<LoadedGlyph> scaled(const Font& f, std::uint16_t glyph, const ScaleOptions& o, SlotLayout layout) {
    auto s = scaler::scale_glyph_impl(scaling_face(f), glyph, o);
    if (!s) return std::unexpected(s.error());
    return f.slot_load_from_scaled(glyph, std::move(*s), layout);
}

// The scaler's unhinted call: exact scales, hinting off.
FontResult<LoadedGlyph> unhinted(const Font& f, std::uint16_t glyph, RenderMode mode, SlotLayout layout) {
    ScaleOptions o;
    o.option = opt::kStemAdjust | italic_bit(f);
    o.render_mode = mode;
    // Unlike scaled, this uses exact scales rather than the grid scales the bytecode context is
    // prepared with, and the slot gets only the glyph part of the result.
    auto s = scaler::scale_glyph_impl_with_scale(scaling_face(f), glyph, scaler::ScaleSet::exact(f.scale), o, false);
    if (!s) return std::unexpected(s.error());
    return f.slot_load_from_scaled(glyph, std::move(s->glyph), layout);
}

// The style metrics of a glyph through the face's own coverage (which the
// handle layer may have filled from its property array); none for a glyph
// the coverage does not reach.
MetricsHandle style_metrics(const Font& f, std::uint16_t glyph) {
    // A face without automatic-hinter globals has no style metrics at all.
    if (!f.autohint_globals) return nullptr;
    const auto& globals = *f.autohint_globals;
    // Coverage is filled on demand, so it must be ensured before the coverage pointer is read.
    globals.ensure_coverage();
    const auto& coverage = *globals.coverage;
    // The per-glyph style array bounds the lookup; metrics are built at the face's current x and y
    // scales.
    if (!coverage || glyph >= coverage->style.size()) return nullptr;
    return autohint::metrics::get_metrics_for_style(globals, coverage->style[glyph], f.scale.x_scale,
                                                    f.scale.y_scale);
}

// 256 pixels in 26.6: a bytecode-hinted glyph beyond it is not trusted.
constexpr std::int64_t kHintedLimit = 0x4000;

bool within_hinted_limits(const scaler::ScaledGlyph& s) {
    const OutlineBox& b = s.control_box;
    // Each box edge, the box width and height, the advance and the gap between advance and linear
    // advance must all stay within 0x4000. Differences are formed in 64 bits so opposite-signed
    // edges cannot overflow: x_min -0x3000 and x_max 0x3000 pass singly, but the width 0x6000
    // fails.
    for (const std::int64_t v : {b.x_min, b.y_min, b.x_max, b.y_max}) {
        if (std::llabs(v) > kHintedLimit) return false;
    }
    if (std::int64_t{b.x_max} - b.x_min > kHintedLimit || std::int64_t{b.y_max} - b.y_min > kHintedLimit) return false;
    if (std::llabs(std::int64_t{s.advance}) > kHintedLimit) return false;
    return std::llabs(std::int64_t{s.advance} - s.linear_advance) <= kHintedLimit;
}

bool has_cff_outlines(const Font& f) { return f.font_data->cff || f.font_data->cff2; }

}  // namespace

FontResult<std::shared_ptr<const tt::hinter::exec::ExecContext>> Font::bytecode_context_for_mode_with_pedantic(
    RenderMode mode, bool pedantic) const {
    const tables::FontData& d = *font_data;
    // A face missing fpgm or cvt gets a null context, which counts as success rather than an
    // error.
    if (!d.fpgm || !d.cvt) return nullptr;
    const scaler::ScaleSet scales = scaler::ScaleSet::grid(scale);
    // Pedantic contexts are prepared afresh on each call and never cached; an absent prep program
    // is passed as an empty span.
    if (pedantic) {
        const std::span<const std::uint8_t> prep = d.prep ? std::span<const std::uint8_t>(*d.prep)
                                                          : std::span<const std::uint8_t>();
        auto fresh = tt::hinter::prepare_context(*d.cvt, *d.fpgm, prep, scaler::context_limits(d, scales, mode, true));
        if (!fresh) return std::unexpected(fresh.error());
        return std::make_shared<const tt::hinter::exec::ExecContext>(std::move(*fresh));
    }
    // Other requests share one cached context per mode, indexed by the low two bits of the mode;
    // the slot element is dereferenced to reach the shared context, which lets this const method
    // fill it.
    auto& slot = *bytecode_contexts.slots[static_cast<std::size_t>(mode) & 3];
    if (slot) return slot;
    auto prepared = scaler::prepare_native_bytecode_context(d, scales, mode, *d.cvt, *d.fpgm);
    if (!prepared) return std::unexpected(prepared.error());
    // Only an empty slot is filled, so once stored a context is returned by every later
    // non-pedantic call in that mode.
    if (!slot) slot = std::make_shared<tt::hinter::exec::ExecContext>(std::move(*prepared));
    return slot;
}

FontResult<MetricsHandle> Font::autohint_metrics_for_glyph_checked(std::uint16_t glyph) const {
    MetricsHandle metrics;
    // Glyph 0 takes the fallback style's metrics instead of going through coverage, provided
    // automatic-hinter globals exist.
    if (glyph != 0) metrics = style_metrics(*this, glyph);
    else if (autohint_globals) {
        metrics = autohint::metrics::get_metrics_for_style(*autohint_globals, autohint::styles::kFallbackStyle,
                                                           scale.x_scale, scale.y_scale);
    }
    // The range check follows the lookup, so an index at or past the glyph count is an error
    // whatever metrics were found; an in-range glyph may still yield null metrics, which is
    // success.
    if (glyph >= font_data->maxp.num_glyphs) {
        return std::unexpected(error::FontError(error::FontError::Kind::InvalidArgument,
                                                "autohinter glyph index out of range"));
    }
    return metrics;
}

FontResult<LoadedGlyph> Font::glyph_slot_load_default_with_layout_and_mode_and_hdmx_and_pedantic(
    std::uint16_t glyph, bool vertical, RenderMode mode, bool hdmx, bool pedantic) const {
    // Each loader here first splits off Type 1 faces to their own loaders, and CID Type 1 faces
    // always load as an empty glyph.
    if (kind == FaceKind::Type1) return glyph_slot_load_type1_scaled(glyph, true);
    if (kind == FaceKind::CidType1) return LoadedGlyph::empty();
    const tables::FontData& d = *font_data;
    const SlotLayout layout = layout_for(vertical);
    // Bytecode hinting needs both fpgm and cvt.
    if (d.fpgm && d.cvt) {
        auto context = bytecode_context_for_mode_with_pedantic(mode, pedantic);
        if (!context) return std::unexpected(context.error());
        const ScaleOptions set = bytecode_set(*this, mode, context->get(), hdmx);
        auto hinted = scaler::scale_glyph_impl(scaling_face(*this), glyph, set);
        if (!hinted) return std::unexpected(hinted.error());
        // A hinted result within 256 pixels is kept; a larger one is scaled again with
        // rejected_hinting_set, which gets no metrics for glyph 0.
        if (within_hinted_limits(*hinted)) return slot_load_from_scaled(glyph, std::move(*hinted), layout);
        MetricsHandle metrics = glyph == 0 ? nullptr : style_metrics(*this, glyph);
        return scaled(*this, glyph, rejected_hinting_set(*this, std::move(metrics)), layout);
    }
    bool automatic = false;
    // Without a full bytecode pair, automatic hinting is chosen only for trivial programs: with an
    // fpgm it must be empty and prep absent or under 8 bytes; with no fpgm, prep must be absent or
    // at most 7 bytes, so a 7-byte prep autohints and an 8-byte one does not.
    if (d.fpgm) automatic = d.fpgm->empty() && (!d.prep || d.prep->size() < 8);
    else automatic = !d.prep || d.prep->size() <= 7;
    // A face with no loca entries falls back to plain scaling even when automatic hinting was
    // chosen.
    if (!automatic || d.loca.empty()) return scaled(*this, glyph, plain_set(*this), layout);
    MetricsHandle metrics = glyph == 0 ? nullptr : style_metrics(*this, glyph);
    return scaled(*this, glyph, autohint_set(*this, mode, std::move(metrics)), layout);
}

FontResult<LoadedGlyph> Font::glyph_slot_load_no_autohint_with_layout_and_mode_and_pedantic(std::uint16_t glyph,
                                                                                           bool vertical,
                                                                                           RenderMode mode,
                                                                                           bool pedantic) const {
    if (kind == FaceKind::Type1) return glyph_slot_load_type1_scaled(glyph, true);
    if (kind == FaceKind::CidType1) return LoadedGlyph::empty();
    const SlotLayout layout = layout_for(vertical);
    // CFF and CFF2 outlines are only scaled plainly here, even if the face has bytecode programs.
    if (has_cff_outlines(*this)) return scaled(*this, glyph, plain_set(*this), layout);
    const tables::FontData& d = *font_data;
    if (d.fpgm && d.cvt) {
        auto context = bytecode_context_for_mode_with_pedantic(mode, pedantic);
        if (!context) return std::unexpected(context.error());
        // Unlike the default loader, the bytecode result is not checked against the hinted limits
        // and hdmx is always on.
        return scaled(*this, glyph, bytecode_set(*this, mode, context->get(), true), layout);
    }
    // Without bytecode the glyph is scaled with exact scales and hinting off, keeping the
    // requested render mode.
    return unhinted(*this, glyph, mode, layout);
}

FontResult<LoadedGlyph> Font::glyph_slot_load_force_autohint_with_layout_and_mode(std::uint16_t glyph, bool vertical,
                                                                                 RenderMode mode) const {
    if (kind == FaceKind::Type1) return glyph_slot_load_type1_autohinted(glyph, vertical, mode);
    if (kind == FaceKind::CidType1) return LoadedGlyph::empty();
    // A metrics failure, such as a glyph past the glyph count, stops the load before any scaling.
    auto metrics = autohint_metrics_for_glyph_checked(glyph);
    if (!metrics) return std::unexpected(metrics.error());
    ScaleOptions o = autohint_set(*this, mode, std::move(*metrics));
    // The vertical flag sets both the scaler option and the slot layout.
    if (vertical) o.option |= opt::kVertical;
    return scaled(*this, glyph, o, layout_for(vertical));
}

FontResult<LoadedGlyph> Font::glyph_slot_load_force_autohint_light_with_layout(std::uint16_t glyph,
                                                                              bool vertical) const {
    // Type 1 faces are autohinted for the grey target here.
    if (kind == FaceKind::Type1) return glyph_slot_load_type1_autohinted(glyph, vertical, RenderMode::Gray);
    if (kind == FaceKind::CidType1) return LoadedGlyph::empty();
    auto metrics = autohint_metrics_for_glyph_checked(glyph);
    if (!metrics) return std::unexpected(metrics.error());
    ScaleOptions o = light_set(*this, std::move(*metrics));
    if (vertical) o.option |= opt::kVertical;
    return scaled(*this, glyph, o, layout_for(vertical));
}

FontResult<LoadedGlyph> Font::glyph_slot_load_target_light(std::uint16_t glyph, bool vertical) const {
    if (kind == FaceKind::Type1) return glyph_slot_load_type1_scaled(glyph, true);
    if (kind == FaceKind::CidType1) return LoadedGlyph::empty();
    // CFF outlines keep the requested layout, while the light path below is always horizontal.
    if (has_cff_outlines(*this)) return scaled(*this, glyph, plain_set(*this), layout_for(vertical));
    auto metrics = autohint_metrics_for_glyph_checked(glyph);
    if (!metrics) return std::unexpected(metrics.error());
    // Light hinting lays glyphs out horizontally whatever is asked.
    return scaled(*this, glyph, light_set(*this, std::move(*metrics)), SlotLayout::Horizontal);
}

FontResult<LoadedGlyph> Font::glyph_slot_load_no_hinting(std::uint16_t glyph) const {
    if (kind == FaceKind::Type1) return glyph_slot_load_type1_scaled(glyph, false);
    if (kind == FaceKind::CidType1) return LoadedGlyph::empty();
    // No hinting always scales for the grey target with the Unhinted slot layout; Type 1 faces
    // take the scaled loader with false where the other loaders pass true.
    return unhinted(*this, glyph, RenderMode::Gray, SlotLayout::Unhinted);
}

}  // namespace lettrine::font
