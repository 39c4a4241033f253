// The 'COLR' table: colour glyphs as layers of palette-coloured glyphs
// (version 0) or as a graph of paints (version 1). Reading never fails a
// face: a malformed table is absent, and inside a version-1 paint graph a
// malformed paint becomes an Unsupported node (or a partial one that keeps
// what could be read) while its siblings are kept.
//
// Version-1 paints may be reached through several parents (layers shared in
// the layer list); each is parsed once per nesting depth and shared, and at
// most kMaxColrNodes nodes are built, so a hostile table costs time linear
// in its size. Layer and composite nesting is limited to 32 levels, any
// nesting to kMaxColrNesting, so no recursion runs deeper than that, and
// at most kMaxColrLayerRefs layer references are kept.
#pragma once

#include "lettrine/tt/varstore.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::colr {

struct ColrV0Layer {
    std::uint32_t glyph_id = 0;
    std::uint32_t palette_index = 0;
    friend bool operator==(const ColrV0Layer&, const ColrV0Layer&) = default;
};

using ColrV0 = std::map<std::uint32_t, std::vector<ColrV0Layer>>;

// Base records may all name the same layers, so a table of a few hundred
// kilobytes could ask for billions of layer copies; past this many layers in
// all the table is refused as malformed.
inline constexpr std::size_t kMaxColrV0Layers = std::size_t{1} << 20;

// Absent unless the table is a well-formed version 0 (within the limit).
std::optional<ColrV0> parse_colr_v0(std::span<const std::uint8_t> table);

struct ColrClipRecord {
    bool variable = false;  // a format-2 box
    std::uint32_t var_index_base = 0;
    std::uint16_t start_glyph_id = 0;
    std::uint16_t end_glyph_id = 0;
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    bool truncated = false;  // format 2 whose variation index runs past the table
    friend bool operator==(const ColrClipRecord&, const ColrClipRecord&) = default;
};

struct ColrColorStop {
    bool variable = false;
    std::uint32_t var_index_base = 0;
    std::int64_t stop_offset = 0;  // 16.16
    std::uint16_t palette_index = 0;
    std::uint16_t alpha = 0;  // F2DOT14 bits as stored
    friend bool operator==(const ColrColorStop&, const ColrColorStop&) = default;
};

struct ColrColorLine {
    std::vector<ColrColorStop> stops;
    std::uint8_t extend = 0;  // 0 pad, 1 repeat, 2 reflect
    bool variable = false;
    friend bool operator==(const ColrColorLine&, const ColrColorLine&) = default;
};

enum class PaintKind : std::uint8_t {
    Unsupported,
    CompositeSourceOnly,
    PartialTransform,
    PartialGradient,
    PartialSkew,
    ColrLayers,
    Solid,
    Glyph,
    ColrGlyph,
    LinearGradient,
    RadialGradient,
    SweepGradient,
    Transform,
    Translate,
    Scale,
    Rotate,
    Skew,
    Composite,
};

// One node of the paint graph; which fields mean something depends on the
// kind. `values` hold 16.16 numbers (F2DOT14 × 4, FWORD << 16, Fixed):
//   LinearGradient x0 y0 x1 y1 x2 y2;  RadialGradient x0 y0 r0 x1 y1 r1
//   (a negative radius is stored as 0x7FFFFFFF);  SweepGradient cx cy start
//   end;  Transform xx yx xy yy dx dy;  Translate dx dy;  Scale sx sy cx cy;
//   Rotate angle cx cy;  Skew x-angle y-angle cx cy (no center: 0, 0).
// `children`: the child (Glyph, transforms, partial transform or skew, the
// source of CompositeSourceOnly), the layers (ColrLayers), or source then
// backdrop (Composite).
struct ColrV1Paint {
    PaintKind kind = PaintKind::Unsupported;
    std::uint8_t format = 0;  // 255 for a base glyph whose paint could not be read
    std::vector<std::shared_ptr<const ColrV1Paint>> children;
    std::optional<ColrColorLine> color_line;
    std::array<std::int64_t, 6> values{};
    std::uint16_t glyph_id = 0;
    std::uint16_t palette_index = 0;
    std::uint16_t alpha = 0;
    std::uint8_t composite_mode = 0;
    bool variable = false;  // LinearGradient of format 5
    std::uint32_t var_index_base = 0;
};

struct ColrV1 {
    std::vector<ColrClipRecord> clips;
    std::optional<varstore::ItemVariationStore> variation_store;  // kept, never applied
    std::map<std::uint32_t, std::shared_ptr<const ColrV1Paint>> paints;
};

inline constexpr int kMaxColrDepth = 32;
inline constexpr int kMaxColrNesting = 256;
inline constexpr std::size_t kMaxColrNodes = 100000;
// Layer references in all (each ColrLayers node may list 255 shared
// layers); past it a layer list is Unsupported.
inline constexpr std::size_t kMaxColrLayerRefs = 1000000;

// Absent unless the table is a well-formed version 1. `axis_count` is the
// font's number of variation axes, for the variation store.
std::optional<ColrV1> parse_colr_v1(std::span<const std::uint8_t> table, std::uint16_t axis_count);

// The colour line at `pos`; absent for a bad extend or stops past the end.
std::optional<ColrColorLine> parse_colorline(std::span<const std::uint8_t> table, std::uint64_t pos, bool variable);

// The clip records of the clip list at `offset` (empty for 0); absent for
// a malformed list or box.
std::optional<std::vector<ColrClipRecord>> parse_clip_boxes(std::span<const std::uint8_t> table, std::uint64_t offset);

}  // namespace lettrine::tt::colr
