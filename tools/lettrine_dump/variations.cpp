/*
 * Implements the fvar and vary commands over a face's variation tables. fvar_command prints fvar's
 * axes and named instances, any avar segment maps, and the PostScript name found for each
 * instance. vary_command turns a named instance or --coords into design, 2.14 and 16.16 normalized
 * coordinates. For every glyph it then applies the gvar deltas to the points and four phantom
 * points and prints the results with the HVAR advance, and it ends with the MVAR deltas. Missing
 * or bad required tables end a command with status 1, while HVAR, name and vary's avar are skipped
 * quietly when unusable.
 */
#include "variations.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/font/instance_name.hpp"
#include "lettrine/font/var_coords.hpp"
#include "lettrine/tt/avar.hpp"
#include "lettrine/tt/fvar.hpp"
#include "lettrine/tt/glyf.hpp"
#include "lettrine/tt/gvar.hpp"
#include "lettrine/tt/hhea.hpp"
#include "lettrine/tt/hmtx.hpp"
#include "lettrine/tt/hvar.hpp"
#include "lettrine/tt/mvar.hpp"
#include "tools/lettrine_dump/print.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lettrine_dump {

using namespace lettrine;

namespace {

// Wraps a message as an invalid TrueType font error, so these commands report through the shared
// fail: the text goes to stderr and the status is 1.
int fail(const char* message) { return lettrine_dump::fail(error::FontError(error::FontError::Kind::InvalidTrueTypeFont, message)); }

std::string tag_text(std::uint32_t tag) {
    std::string s;
    // Tags print unquoted, most significant byte first, with no special case for zero.
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((tag >> shift) & 0xFF);
    return s;
}

template <class V>
std::string joined(const V& values) {
    std::string s;
    for (const auto& v : values) {
        s += ' ';
        s += std::to_string(v);
    }
    return s;
}

// A missing or unparsable avar yields nullopt, so vary normalizes without it rather than failing.
std::optional<tt::avar::AvarTable> read_avar(const FaceTables& face, std::uint32_t axis_count) {
    auto bytes = face.table(tt::make_tag("avar"));
    if (!bytes) return std::nullopt;
    auto t = tt::avar::parse_avar(*bytes, axis_count);
    if (!t) return std::nullopt;
    return std::move(*t);
}

}  // namespace

int fvar_command(const FaceTables& face) {
    auto bytes = face.table(tt::make_tag("fvar"));
    if (!bytes) return fail("fvar table missing");
    auto fvar = tt::fvar::parse_fvar(*bytes);
    if (!fvar) return fail(fvar.error());
    for (const auto& a : fvar->axes) {
        out("axis " + tag_text(a.tag) + " " + std::to_string(a.min_value) + " " + std::to_string(a.default_value) +
            " " + std::to_string(a.max_value) + " " + std::to_string(a.flags) + " " + std::to_string(a.axis_name_id));
    }
    for (std::size_t i = 0; i < fvar->instances.size(); ++i) {
        const auto& inst = fvar->instances[i];
        // Instances are numbered from 1, the same indexes passed to named_instance_postscript_name
        // below.
        std::string line = "instance " + std::to_string(i + 1) + " " + std::to_string(inst.subfamily_name_id);
        line += ' ';
        // "-" marks an instance record without a PostScript name ID.
        line += inst.postscript_name_id ? std::to_string(*inst.postscript_name_id) : std::string("-");
        line += joined(inst.coordinates);
        out(line);
    }
    if (auto avar_bytes = face.table(tt::make_tag("avar"))) {
        auto avar = tt::avar::parse_avar(*avar_bytes, fvar->axis_count);
        if (!avar) return fail(avar.error());
        for (std::size_t a = 0; a < avar->segment_maps.size(); ++a) {
            std::string line = "avar " + std::to_string(a);
            for (const auto& m : avar->segment_maps[a]) {
                line += ' ';
                line += std::to_string(m.from);
                line += ':';
                line += std::to_string(m.to);
            }
            out(line);
        }
    }
    std::vector<tt::name::NameRecord> records;
    if (auto name_bytes = face.table(tt::make_tag("name"))) {
        // A missing or unreadable name table leaves records empty rather than failing the command.
        if (auto names = tt::name::parse_name(*name_bytes)) records = std::move(names->records);
    }
    for (std::uint32_t i = 1; i <= fvar->instances.size(); ++i) {
        if (auto ps = font::named_instance_postscript_name(records, &*fvar, i)) out("psname " + std::to_string(i) + " " + *ps);
    }
    return 0;
}

int vary_command(const FaceTables& face, const std::optional<std::string>& coords_text,
                 std::optional<std::uint32_t> instance) {
    auto fvar_bytes = face.table(tt::make_tag("fvar"));
    if (!fvar_bytes) return fail("fvar table missing");
    auto fvar = tt::fvar::parse_fvar(*fvar_bytes);
    if (!fvar) return fail(fvar.error());
    const auto avar = read_avar(face, fvar->axis_count);
    const tt::avar::AvarTable* avar_ptr = avar ? &*avar : nullptr;

    std::vector<std::int32_t> design;
    std::vector<std::int16_t> norm;
    // A named instance yields both coordinate sets directly. Otherwise the design coords derived
    // from --coords are normalized, and absent text is parsed as "".
    if (instance) {
        design = font::design_variation_coords_for_named_instance(&*fvar, *instance);
        norm = font::normalized_variation_coords_for_named_instance(&*fvar, avar_ptr, *instance);
    } else {
        auto given = parse_coords(coords_text.value_or(""));
        if (!given) return fail("bad --coords");
        design = font::design_variation_coords_for_design_coords(&*fvar, *given);
        norm = font::normalized_variation_coords_for_design_coords(&*fvar, avar_ptr, design);
    }
    // The 16.16 set is always derived from the design coords and drives gvar, while the 2.14 set
    // feeds HVAR and MVAR.
    const auto fixed = font::normalized_variation_coords_fixed(&*fvar, avar_ptr, design);
    out("design" + joined(design));
    out("norm2.14" + joined(norm));
    out("norm16.16" + joined(fixed));

    auto maxp = face.maxp();
    if (!maxp) return fail(maxp.error());
    auto head = face.table(tt::make_tag("head"));
    auto loca = face.table(tt::make_tag("loca"));
    auto glyf = face.table(tt::make_tag("glyf"));
    auto gvar_bytes = face.table(tt::make_tag("gvar"));
    auto hhea_bytes = face.table(tt::make_tag("hhea"));
    auto hmtx_bytes = face.table(tt::make_tag("hmtx"));
    // A full head table is 54 bytes, and the check also covers the loca format read at offset 50
    // below.
    if (!head || head->size() < 54 || !loca || !glyf || !gvar_bytes || !hhea_bytes || !hmtx_bytes) {
        return fail("head, loca, glyf, gvar, hhea or hmtx table missing");
    }
    auto gvar = tt::gvar::parse_gvar(*gvar_bytes, maxp->num_glyphs);
    if (!gvar) return fail(gvar.error());
    auto hhea = tt::hhea::parse_hhea(*hhea_bytes);
    if (!hhea) return fail(hhea.error());
    auto hmtx = tt::hmtx::parse_hmtx(*hmtx_bytes, hhea->number_of_h_metrics, maxp->num_glyphs);
    if (!hmtx) return fail(hmtx.error());
    std::optional<tt::hvar::HvarTable> hvar;
    if (auto b = face.table(tt::make_tag("HVAR"))) {
        if (auto t = tt::hvar::parse_hvar(*b, fvar->axis_count)) hvar = std::move(*t);
    }
    // A nonzero indexToLocFormat means loca holds 32-bit offsets.
    const bool long_loca = be_reader::BeReader(*head).u16_in(50) != 0;

    std::string text;
    for (std::uint32_t g = 0; g < maxp->num_glyphs; ++g) {
        // The glyph as read, without variations: its points, or for a
        // composite its component offsets.
        auto glyph = tt::glyf::load_glyph_inner(*glyf, *loca, long_loca ? 1 : 0, static_cast<std::uint16_t>(g), *hmtx, {});
        if (!glyph) return fail(glyph.error());
        std::vector<std::int32_t> xs, ys;
        if (glyph->is_composite) {
            for (const auto& c : glyph->components) xs.push_back(c.argument1), ys.push_back(c.argument2);
        } else {
            for (const auto& p : glyph->points) xs.push_back(p.x), ys.push_back(p.y);
        }
        std::uint16_t advance = 0;
        std::int16_t lsb = 0;
        hmtx->metric(g, advance, lsb);
        const std::size_t n = xs.size();
        std::vector<tt::gvar::FixedPoint> base;
        base.reserve(n + 4);
        // Points are scaled to 16.16 to match the fixed deltas: x = 100 becomes 6553600.
        for (std::size_t i = 0; i < n; ++i) base.push_back({xs[i] * 65536, ys[i] * 65536});
        // The phantom points sit at x_min minus the left side bearing, one advance further, and
        // two at the origin. With x_min 50, lsb 30 and advance 500, the first two sit at 20 and
        // 520 units.
        const std::int32_t pp1 = (glyph->base_x_min - lsb) * 65536;
        base.push_back({pp1, 0});
        base.push_back({pp1 + std::int32_t{advance} * 65536, 0});
        base.push_back({0, 0});
        base.push_back({0, 0});
        // The real points and contour ends are handed over for delta inference; composites pass
        // none.
        const tt::gvar::InferenceOutline outline{std::span(base).first(n), glyph->end_points};
        auto deltas = gvar->glyph_deltas_fixed_inner(g, n + 4, fixed, glyph->is_composite ? nullptr : &outline);
        if (!deltas) return fail(deltas.error());
        // An empty result leaves the points unvaried.
        if (*deltas) {
            for (std::size_t i = 0; i < base.size(); ++i) {
                base[i].x += (**deltas)[i].x;
                base[i].y += (**deltas)[i].y;
            }
        }
        text += std::to_string(g) + (glyph->is_composite ? " c " : n == 0 ? " e " : " s ");
        // The HVAR column is in font units: the hmtx advance plus the delta for the 2.14 coords.
        text += hvar ? std::to_string(std::int64_t{advance} + hvar->advance_delta(g, norm)) : std::string("-");
        // The phantom advance is the varied distance between the two horizontal phantom points,
        // still in 16.16. With no deltas and advance 500 it prints 32768000.
        text += " " + std::to_string(std::int64_t{base[n + 1].x} - base[n].x);
        for (std::size_t i = 0; i < n; ++i) text += " " + std::to_string(base[i].x) + " " + std::to_string(base[i].y);
        text += "\n";
    }
    // All glyph lines are written before any MVAR work, so a later MVAR error still leaves them on
    // stdout.
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (auto b = face.table(tt::make_tag("MVAR"))) {
        auto mvar = tt::mvar::parse_mvar(*b, fvar->axis_count);
        if (!mvar) return fail(mvar.error());
        for (const auto& rec : mvar->records) {
            out("mvar " + tag_text(rec.value_tag) + " " + std::to_string(mvar->store.item_delta(rec.outer, rec.inner, norm)));
        }
    }
    return 0;
}

}  // namespace lettrine_dump
