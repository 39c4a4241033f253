/*
 * Parses COLR tables: version 0 into per-glyph lists of (glyph, palette index) layers, and version
 * 1 into a graph of paint nodes per base glyph, with color lines, clip boxes and an optional item
 * variation store. PaintParser reads each paint by its format byte, follows 24-bit child offsets
 * and layer-list indices, and memoizes results by position and depth, so a shared subgraph is
 * built once per depth. It caps depth, node count, nesting and layer references; a paint it cannot
 * read becomes an Unsupported or Partial node instead of failing the table. Angle, scale and
 * coordinate fields are scaled to 16.16 fixed point.
 */
#include "lettrine/tt/colr.hpp"

#include "lettrine/be_reader.hpp"

#include <utility>

namespace lettrine::tt::colr {

namespace {

using be_reader::BeReader;
using PaintRef = std::shared_ptr<const ColrV1Paint>;

// Converts a 2.14 fixed value to 16.16 by multiplying by 2^16 / 2^14 = 4: 0x4000, which is 1.0,
// becomes 65536.
std::int64_t f2dot14(std::int16_t v) { return std::int64_t{v} * 4; }
// Converts a whole-unit 16-bit value to 16.16: -3 becomes -196608.
std::int64_t fword(std::int16_t v) { return std::int64_t{v} * 65536; }

// A leaf node recording only the format it could not read; parse_colr_v1 uses format 255 for a
// base glyph whose root paint is null.
PaintRef unsupported(std::uint8_t format) {
    auto p = std::make_shared<ColrV1Paint>();
    p->kind = PaintKind::Unsupported;
    p->format = format;
    return p;
}

class PaintParser {
public:
    // table is the whole COLR table, layer_list the layer list's offset (0 when absent) and layers
    // the absolute positions of its paints.
    PaintParser(std::span<const std::uint8_t> table, std::uint64_t layer_list, std::vector<std::uint64_t> layers)
        : r_(table), layer_list_(layer_list), layers_(std::move(layers)) {}

    // The paint at `pos`, or null when the depth is exceeded or pos lies
    // outside the table: the one failure a caller sees.
    PaintRef paint(std::uint64_t pos, int depth) {
        // These returns are not memoized; a position reached at too great a depth yields null to
        // its caller.
        if (depth > kMaxColrDepth || pos >= r_.size()) return nullptr;
        // Depth is part of the key because the same position can succeed at a shallow depth and
        // hit the depth limit deeper down.
        const auto key = std::pair{pos, depth};
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;
        PaintRef result;
        // Once the caps are reached, each new key yields an Unsupported node instead of a parse;
        // pos is inside the table, so its format byte can be read.
        if (nodes_ >= kMaxColrNodes || nesting_ >= kMaxColrNesting) {
            result = unsupported(*r_.u8(pos));
        } else {
            // nodes_ only grows, limiting builds over the parser's life, which spans every base
            // glyph; nesting_ is undone after build, so it counts only the builds currently open.
            ++nodes_;
            ++nesting_;
            result = build(pos, depth);
            --nesting_;
        }
        memo_.emplace(key, result);
        return result;
    }

private:
    // The position of the child at the 24-bit offset at pos + field, when
    // the offset is not 0 and lands inside the table.
    std::optional<std::uint64_t> child_start(std::uint64_t pos, std::uint64_t field) const {
        // The offset is relative to the paint's own start; 0 marks an absent child.
        const auto offset = r_.u24(pos + field);
        if (!offset || *offset == 0 || pos + *offset >= r_.size()) return std::nullopt;
        return pos + *offset;
    }
    // field defaults to 1, the offset right after the format byte in single-child paints; the
    // child is read at the same depth.
    PaintRef child(std::uint64_t pos, int depth, std::uint64_t field = 1) {
        const auto at = child_start(pos, field);
        return at ? paint(*at, depth) : nullptr;
    }
    // A gradient's color line offset is also at 1.
    std::optional<ColrColorLine> line(std::uint64_t pos, bool variable) const {
        const auto at = child_start(pos, 1);
        if (!at) return std::nullopt;
        return parse_colorline(r_.bytes(), *at, variable);
    }
    // Signed 16-bit values at the given offsets from pos, or none if any is missing.
    template <std::size_t N>
    std::optional<std::array<std::int16_t, N>> shorts(std::uint64_t pos, const std::array<std::uint64_t, N>& at) const {
        // All-or-nothing: one missing value discards the others.
        std::array<std::int16_t, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            const auto v = r_.i16(pos + at[i]);
            if (!v) return std::nullopt;
            out[i] = *v;
        }
        return out;
    }

    PaintRef build(std::uint64_t pos, int depth);
    PaintRef gradient(std::uint64_t pos, std::uint8_t format);

    BeReader r_;
    std::uint64_t layer_list_;
    std::vector<std::uint64_t> layers_;
    std::map<std::pair<std::uint64_t, int>, PaintRef> memo_;
    std::size_t nodes_ = 0;
    std::size_t layer_refs_ = 0;
    int nesting_ = 0;
};

PaintRef PaintParser::gradient(std::uint64_t pos, std::uint8_t format) {
    // Formats: 4 linear, 5 variable linear, 6 radial, 8 sweep.
    const bool variable = format == 5;
    auto cl = line(pos, variable);
    // Without a readable color line the node is Unsupported; with one, a later missing field
    // yields PartialGradient that keeps the line.
    if (!cl) return unsupported(format);
    auto p = std::make_shared<ColrV1Paint>();
    p->format = format;
    p->color_line = std::move(cl);
    const auto partial = [&] {
        p->kind = PaintKind::PartialGradient;
        return p;
    };
    if (format == 8) {
        // Sweep: center x and y as FWORDs at 4 and 6, start and end angles as 2.14 at 8 and 10.
        const auto v = shorts<4>(pos, {4, 6, 8, 10});
        if (!v) return partial();
        p->kind = PaintKind::SweepGradient;
        p->values = {fword((*v)[0]), fword((*v)[1]), f2dot14((*v)[2]), f2dot14((*v)[3]), 0, 0};
        return p;
    }
    // Linear and radial gradients both have six 16-bit values at 4 through 14, all converted as
    // FWORDs.
    const auto v = shorts<6>(pos, {4, 6, 8, 10, 12, 14});
    if (!v) return partial();
    for (std::size_t i = 0; i < 6; ++i) p->values[i] = fword((*v)[i]);
    if (format == 6) {
        p->kind = PaintKind::RadialGradient;
        // Indices 2 and 5 are the two radii; a negative radius is stored as 0x7FFFFFFF.
        for (std::size_t i : {2u, 5u}) {
            if (p->values[i] < 0) p->values[i] = 0x7FFFFFFF;
        }
        return p;
    }
    p->kind = PaintKind::LinearGradient;
    p->variable = variable;
    if (variable) {
        // The variable form's 32-bit variation index base follows the six values, at 16.
        const auto base = r_.u32(pos + 16);
        if (!base) return partial();
        p->var_index_base = *base;
    }
    return p;
}

PaintRef PaintParser::build(std::uint64_t pos, int depth) {
    // pos is inside the table, as paint checked, so the format byte is present.
    const std::uint8_t format = *r_.u8(pos);
    // The variable forms are the odd formats from 3 on; 5 is read, and 11
    // (a COLR glyph) has no variable form.
    if (format == 0 || format > 32 || (format % 2 == 1 && format >= 3 && format != 5 && format != 11)) {
        // So 3, 7 and 9 end here, while 1, 5, 11 and the even formats up to 32 go on to the
        // switch.
        return unsupported(format);
    }
    auto p = std::make_shared<ColrV1Paint>();
    p->format = format;
    // Reads the child at offset 1 and sets kind only on success; a null return lets each case turn
    // a missing child into Unsupported.
    const auto with_child = [&](PaintKind kind) -> PaintRef {
        auto c = child(pos, depth);
        if (!c) return nullptr;
        p->kind = kind;
        p->children.push_back(std::move(c));
        return p;
    };
    switch (format) {
    case 1: {
        // ColrLayers: an 8-bit count at 1 and a 32-bit first index at 2 into the layer list.
        const auto count = r_.u8(pos + 1);
        const auto first = r_.u32(pos + 2);
        // The indices must lie in the layer list: first 3 with count 2 needs at least 5 layers.
        if (layer_list_ == 0 || !count || !first || std::uint64_t{*first} + *count > layers_.size()) {
            return unsupported(format);
        }
        // The layer reference cap is cumulative across every ColrLayers node this parser reads,
        // and is charged before the layers are parsed.
        if (layer_refs_ + *count > kMaxColrLayerRefs) return unsupported(format);
        layer_refs_ += *count;
        p->kind = PaintKind::ColrLayers;
        for (std::uint64_t i = 0; i < *count; ++i) {
            // Layers are read one level deeper; one failed layer makes the whole node Unsupported.
            auto layer = paint(layers_[*first + i], depth + 1);
            if (!layer) return unsupported(format);
            p->children.push_back(std::move(layer));
        }
        return p;
    }
    case 2: {
        // Solid: a 16-bit palette index at 1 and a raw 16-bit alpha at 3.
        const auto index = r_.u16(pos + 1);
        const auto alpha = r_.u16(pos + 3);
        if (!index || !alpha) return unsupported(format);
        p->kind = PaintKind::Solid;
        p->palette_index = *index;
        p->alpha = *alpha;
        return p;
    }
    case 4:
    case 5:
    case 6:
    case 8:
        return gradient(pos, format);
    case 10: {
        // Glyph: child paint offset at 1, glyph id at 4.
        const auto glyph = r_.u16(pos + 4);
        if (!glyph || !with_child(PaintKind::Glyph)) return unsupported(format);
        p->glyph_id = *glyph;
        return p;
    }
    case 11: {
        // ColrGlyph names a glyph by id and has no child here.
        const auto glyph = r_.u16(pos + 1);
        if (!glyph) return unsupported(format);
        p->kind = PaintKind::ColrGlyph;
        p->glyph_id = *glyph;
        return p;
    }
    case 12: {
        // Transform: the 24-bit offset at 4 points at six 32-bit values; covers ensures all 24
        // bytes exist before they are read, and each is kept as a signed value without scaling.
        const auto at = child_start(pos, 4);
        if (!at || !r_.covers(*at, 24) || !with_child(PaintKind::Transform)) return unsupported(format);
        for (std::uint64_t i = 0; i < 6; ++i) p->values[i] = static_cast<std::int32_t>(*r_.u32(*at + 4 * i));
        return p;
    }
    case 14: {
        // Translate: a missing dx or dy leaves a PartialTransform that still holds its child.
        if (!with_child(PaintKind::Translate)) return unsupported(format);
        const auto v = shorts<2>(pos, {4, 6});
        if (!v) {
            p->kind = PaintKind::PartialTransform;
            return p;
        }
        p->values[0] = fword((*v)[0]);
        p->values[1] = fword((*v)[1]);
        return p;
    }
    case 16:
    case 18:
    case 20:
    case 22: {
        // 16 scales x and y, 18 does so about a center, 20 scales uniformly, 22 uniformly about a
        // center.
        const bool uniform = format >= 20;
        const bool centered = format == 18 || format == 22;
        std::array<std::int16_t, 4> v{};
        // n is 2, 4, 1 or 3 values for formats 16, 18, 20 and 22, all read before the child, so a
        // short node costs no child parse.
        const std::uint64_t n = (uniform ? 1 : 2) + (centered ? 2 : 0);
        for (std::uint64_t i = 0; i < n; ++i) {
            const auto x = r_.i16(pos + 4 + 2 * i);
            if (!x) return unsupported(format);
            v[i] = *x;
        }
        if (!with_child(PaintKind::Scale)) return unsupported(format);
        // c is the index of the center's x after the scale values; for 22 with values {s, cx, cy},
        // c is 1 and the node gets {4s, 4s, 65536cx, 65536cy}.
        const std::size_t c = uniform ? 1 : 2;
        p->values[0] = f2dot14(v[0]);
        p->values[1] = f2dot14(uniform ? v[0] : v[1]);
        if (centered) {
            p->values[2] = fword(v[c]);
            p->values[3] = fword(v[c + 1]);
        }
        return p;
    }
    case 24:
    case 26: {
        // Rotate: angle as 2.14 at 4; format 26 adds a center at 6 and 8.
        if (!with_child(PaintKind::Rotate)) return unsupported(format);
        const auto angle = r_.i16(pos + 4);
        if (!angle) return unsupported(format);
        p->values[0] = f2dot14(*angle);
        // A missing center x makes the node Unsupported, while a missing center y leaves a
        // PartialTransform with the angle set.
        if (format == 26) {
            const auto cx = r_.i16(pos + 6);
            if (!cx) return unsupported(format);
            const auto cy = r_.i16(pos + 8);
            if (!cy) {
                p->kind = PaintKind::PartialTransform;
                return p;
            }
            p->values[1] = fword(*cx);
            p->values[2] = fword(*cy);
        }
        return p;
    }
    case 28:
    case 30: {
        if (!with_child(PaintKind::Skew)) return unsupported(format);
        const auto angles = shorts<2>(pos, {4, 6});
        // Format 28 has no center fields, so it uses a center of zeros.
        const auto center = format == 30 ? shorts<2>(pos, {8, 10}) : std::optional(std::array<std::int16_t, 2>{});
        // Missing angles or center keep the child and set PartialSkew with values left unset.
        if (!angles || !center) {
            p->kind = PaintKind::PartialSkew;
            return p;
        }
        p->values = {f2dot14((*angles)[0]), f2dot14((*angles)[1]), fword((*center)[0]), fword((*center)[1]), 0, 0};
        return p;
    }
    case 32: {
        // Composite: source paint offset at 1, an 8-bit mode at 4 and a backdrop offset at 5, both
        // children read one level deeper.
        auto source = child(pos, depth + 1);
        const auto mode = r_.u8(pos + 4);
        if (!source || !mode) return unsupported(format);
        p->composite_mode = *mode;
        p->children.push_back(std::move(source));
        const auto backdrop_at = child_start(pos, 5);
        // An absent or out-of-range backdrop keeps the source alone; a backdrop that fails to
        // parse makes the node Unsupported.
        if (!backdrop_at) {
            p->kind = PaintKind::CompositeSourceOnly;
            return p;
        }
        auto backdrop = paint(*backdrop_at, depth + 1);
        if (!backdrop) return unsupported(format);
        p->kind = PaintKind::Composite;
        p->children.push_back(std::move(backdrop));
        return p;
    }
    default:
        return unsupported(format);
    }
}

// A layer list is a 32-bit count and that many 32-bit offsets from the list's start, turned into
// absolute positions; offset 0 gives an empty list, a truncated list gives nothing.
std::optional<std::vector<std::uint64_t>> layer_positions(const BeReader& r, std::uint64_t offset) {
    std::vector<std::uint64_t> out;
    if (offset == 0) return out;
    const auto count = r.u32(offset);
    if (!count || !r.covers(offset + 4, 4 * std::uint64_t{*count})) return std::nullopt;
    out.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) out.push_back(offset + *r.u32(offset + 4 + 4 * i));
    return out;
}

}  // namespace

std::optional<ColrV0> parse_colr_v0(std::span<const std::uint8_t> table) {
    const BeReader r(table);
    // Only version 0 is accepted.
    if (r.u16(0) != std::optional<std::uint16_t>(0)) return std::nullopt;
    const auto base_count = r.u16(2);
    const auto base_at = r.u32(4);
    const auto layers_at = r.u32(8);
    const auto layer_count = r.u16(12);
    // Header: base record count at 2, base and layer record offsets at 4 and 8, layer record count
    // at 12.
    if (!base_count || !base_at || !layers_at || !layer_count) return std::nullopt;
    if (!r.covers(*base_at, 6 * std::uint64_t{*base_count}) || !r.covers(*layers_at, 4 * std::uint64_t{*layer_count})) {
        return std::nullopt;
    }
    ColrV0 out;
    std::size_t total = 0;
    // Base records are 6 bytes: glyph, first layer index and layer count, all 16-bit.
    for (std::uint64_t i = 0; i < *base_count; ++i) {
        const std::uint64_t at = *base_at + 6 * i;
        const std::uint16_t glyph = *r.u16(at);
        const std::uint64_t first = *r.u16(at + 2);
        const std::uint64_t count = *r.u16(at + 4);
        // A record's layers must lie in the layer array: first 10 with count 3 needs 13 records.
        if (*layer_count < first + count) return std::nullopt;
        total += count;
        // The cap is on layers summed over all base glyphs, so many records reusing one large
        // layer run still trip it.
        if (total > kMaxColrV0Layers) return std::nullopt;
        std::vector<ColrV0Layer> layers;
        layers.reserve(count);
        for (std::uint64_t j = first; j < first + count; ++j) {
            // Layer records are 4 bytes: glyph id and palette index.
            layers.push_back({*r.u16(*layers_at + 4 * j), *r.u16(*layers_at + 4 * j + 2)});
        }
        // A repeated base glyph replaces its earlier layers.
        out.insert_or_assign(glyph, std::move(layers));
    }
    return out;
}

// A color line is an 8-bit extend mode no greater than 2, a 16-bit stop count, then stops of 6
// bytes, or 10 when variable.
std::optional<ColrColorLine> parse_colorline(std::span<const std::uint8_t> table, std::uint64_t pos, bool variable) {
    const BeReader r(table);
    const auto extend = r.u8(pos);
    const auto count = r.u16(pos + 1);
    if (!extend || *extend > 2 || !count) return std::nullopt;
    const std::uint64_t size = variable ? 10 : 6;
    if (!r.covers(pos + 3, size * *count)) return std::nullopt;
    ColrColorLine out;
    out.extend = *extend;
    out.variable = variable;
    out.stops.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t at = pos + 3 + size * i;
        ColrColorStop s;
        s.variable = variable;
        // Each stop holds a 2.14 offset, palette index and alpha, then for variable lines a 32-bit
        // variation index base.
        s.stop_offset = f2dot14(*r.i16(at));
        s.palette_index = *r.u16(at + 2);
        s.alpha = *r.u16(at + 4);
        if (variable) s.var_index_base = *r.u32(at + 6);
        out.stops.push_back(s);
    }
    return out;
}

// Clip list offset 0 means no clips and gives an empty list.
std::optional<std::vector<ColrClipRecord>> parse_clip_boxes(std::span<const std::uint8_t> table, std::uint64_t offset) {
    const BeReader r(table);
    std::vector<ColrClipRecord> out;
    if (offset == 0) return out;
    const auto format = r.u8(offset);
    const auto count = r.u32(offset + 1);
    // Only clip list format 1 is read; records are 7 bytes: start and end glyph ids and a 24-bit
    // box offset from the clip list's start.
    if (format != std::optional<std::uint8_t>(1) || !count || !r.covers(offset + 5, 7 * std::uint64_t{*count})) {
        return std::nullopt;
    }
    out.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t at = offset + 5 + 7 * i;
        ColrClipRecord c;
        c.start_glyph_id = *r.u16(at);
        c.end_glyph_id = *r.u16(at + 2);
        const std::uint64_t box = offset + *r.u24(at + 4);
        const auto box_format = r.u8(box);
        // A box is a format byte and four signed 16-bit bounds, 9 bytes, all required; a bad box
        // rejects the whole list.
        if (!box_format || (*box_format != 1 && *box_format != 2) || !r.covers(box, 9)) return std::nullopt;
        c.x_min = *r.i16(box + 1);
        c.y_min = *r.i16(box + 3);
        c.x_max = *r.i16(box + 5);
        c.y_max = *r.i16(box + 7);
        // Format 2 adds a 32-bit variation index base; when it is missing, the record is flagged
        // truncated instead of rejected.
        if (*box_format == 2) {
            c.variable = true;
            if (const auto base = r.u32(box + 9)) {
                c.var_index_base = *base;
            } else {
                c.truncated = true;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::optional<ColrV1> parse_colr_v1(std::span<const std::uint8_t> table, std::uint16_t axis_count) {
    const BeReader r(table);
    // Version 1 with at least 26 bytes, so the three list offsets at 14, 18 and 22 can be
    // dereferenced directly.
    if (r.u16(0) != std::optional<std::uint16_t>(1) || table.size() < 26) return std::nullopt;
    const std::uint64_t base_list = *r.u32(14);
    const std::uint64_t layer_list = *r.u32(18);
    const std::uint64_t clip_list = *r.u32(22);
    // The base glyph list is required; a zero layer or clip offset just means none.
    if (base_list == 0) return std::nullopt;

    ColrV1 out;
    // The variation store offset at 30 is optional; a store that fails to parse is skipped and the
    // table still returns.
    if (const auto store_at = r.u32(30); store_at && *store_at != 0) {
        if (auto store = varstore::ItemVariationStore::parse(table, *store_at, axis_count)) {
            out.variation_store = std::move(*store);
        }
    }
    auto layers = layer_positions(r, layer_list);
    // A malformed layer list rejects the whole table.
    if (!layers) return std::nullopt;

    const auto count = r.u32(base_list);
    // Base glyph paint records are 6 bytes: glyph id and a 32-bit paint offset from the base
    // list's start.
    if (!count || !r.covers(base_list + 4, 6 * std::uint64_t{*count})) return std::nullopt;
    // One parser serves every base glyph, so its memo and caps are shared across them.
    PaintParser parser(table, layer_list, std::move(*layers));
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t at = base_list + 4 + 6 * i;
        const std::uint16_t glyph = *r.u16(at);
        PaintRef root = parser.paint(base_list + *r.u32(at + 2), 0);
        // A null root, from an offset outside the table, is stored as Unsupported with format 255;
        // a repeated glyph keeps its last paint.
        out.paints.insert_or_assign(glyph, root ? std::move(root) : unsupported(255));
    }
    auto clips = parse_clip_boxes(table, clip_list);
    // A malformed clip list rejects the whole table even after the paints are read.
    if (!clips) return std::nullopt;
    out.clips = std::move(*clips);
    return out;
}

}  // namespace lettrine::tt::colr
