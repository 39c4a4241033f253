/*
 * Implements the variation calls on a face record. LT_Get_MM_Var reads a Type 1 multiple-master
 * font and writes axis records into a buffer the caller provides. The setters copy the engine
 * face, change the copy, and only on success build a new record from it with rebuild_record, which
 * carries the caller's settings across. The mm helpers supply the arithmetic: a rounded
 * multiply-divide, blend coordinates summed from the default weights, and linear interpolation on
 * each axis's design map.
 */
#include "lettrine/ffi/handles/variations.hpp"

#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/error_codes.hpp"

#include <algorithm>
#include <limits>

namespace lettrine::ffi::handles {

namespace mm {

// The sign comes from all three operands; the magnitude is rounded half away from zero and capped
// at the int64 maximum. For example mul_div(3, 5, 2) = (15 + 1) / 2 = 8, and mul_div(-3, 5, 2) =
// -8.
std::int64_t mul_div(std::int64_t a, std::int64_t b, std::int64_t d) noexcept {
    int sign = 1;
    if (a < 0) sign = -sign;
    if (b < 0) sign = -sign;
    if (d < 0) sign = -sign;
    if (d == 0) return sign * std::int64_t{0x7FFFFFFF};
    // |a·b| needs up to 128 bits for 64-bit operands.
    const auto abs128 = [](std::int64_t v) { return v < 0 ? -static_cast<__int128>(v) : static_cast<__int128>(v); };
    const __int128 q = (abs128(a) * abs128(b) + abs128(d) / 2) / abs128(d);
    const __int128 limit = std::numeric_limits<std::int64_t>::max();
    return sign * static_cast<std::int64_t>(std::min(q, limit));
}

// Design 0 adds nothing. Each other design adds its weight to every axis whose bit is set in the
// design's index. With two axes and weights w0..w3, axis 0 gets w1 + w3 and axis 1 gets w2 + w3.
// Weights past the end of the span count as 0. Axes past the fourth are ignored, and unused
// entries stay 0.
std::array<std::int32_t, 4> blend_coordinates(std::span<const std::int32_t> weights, std::size_t axis_count) noexcept {
    std::array<std::uint32_t, 4> sums{};
    const std::size_t axes = std::min<std::size_t>(axis_count, 4);
    const std::size_t designs = std::size_t{1} << axes;
    for (std::size_t design = 1; design < designs; ++design) {
        const auto w = design < weights.size() ? static_cast<std::uint32_t>(weights[design]) : 0u;
        for (std::size_t k = 0; k < axes; ++k) {
            if ((design >> k) & 1) sums[k] += w;
        }
    }
    std::array<std::int32_t, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<std::int32_t>(sums[k]);
    return out;
}

// An empty map gives 0. A value at or below the first normalized point takes the first design, and
// one above every point keeps the last design. Otherwise the first segment whose upper normalized
// point reaches c is interpolated. For points (0, 100) and (1000, 900) and c = 500 the result is
// 100 + mul_div(500, 800, 1000) = 500, returned as 500 × 65536.
std::int64_t default_design_coordinate(std::span<const font::MmDesignMapPoint> map, std::int32_t c) noexcept {
    if (map.empty()) return 0;
    std::int64_t design = map.back().design;
    if (c <= map.front().normalized) {
        design = map.front().design;
    } else {
        for (std::size_t j = 0; j + 1 < map.size(); ++j) {
            if (c > map[j + 1].normalized) continue;
            design = std::int64_t{map[j].design} +
                     mul_div(std::int64_t{c} - map[j].normalized, std::int64_t{map[j + 1].design} - map[j].design,
                             std::int64_t{map[j + 1].normalized} - map[j].normalized);
            break;
        }
    }
    // Designs outside the 16-bit range saturate rather than being scaled, so the 16.16 result
    // never leaves 32 bits.
    if (design > std::numeric_limits<std::int16_t>::max()) return 0x7FFFFFFF;
    if (design < std::numeric_limits<std::int16_t>::min()) return -std::int64_t{0x80000000};
    return design * 65536;
}

std::uint64_t axis_tag(std::string_view name) noexcept {
    if (name == "Weight") return encoding_tag("wght");
    if (name == "Width") return encoding_tag("wdth");
    if (name == "OpticalSize") return encoding_tag("opsz");
    if (name == "Slant") return encoding_tag("slnt");
    if (name == "Italic") return encoding_tag("ital");
    return std::numeric_limits<std::uint64_t>::max();
}

}  // namespace mm

namespace {

// Replaces `face` with a record built from `engine`, keeping what the
// caller set on the old record: the face transform, the kerning overrides,
// the colour-glyph foreground and the stream's view of the caller's bytes.
void rebuild_record(LT_Face& face, api::Face engine) {
    // The new record is built with the old record's no_sizes and library. The caller-set fields
    // listed above are copied over one by one, because face_to_ffi builds every other field again.
    LT_Face fresh = face_to_ffi(std::move(engine), face.no_sizes, face.library);
    fresh.transform_matrix = face.transform_matrix;
    fresh.transform_delta = face.transform_delta;
    fresh.kerning_overrides = face.kerning_overrides;
    fresh.palette_foreground_set = face.palette_foreground_set;
    fresh.palette_foreground_color = face.palette_foreground_color;
    fresh.autohint_property = face.autohint_property;
    fresh.stream.base = face.stream.base;
    fresh.stream.size = face.stream.size;
    // The old record's size leaves the registry with its size list.
    face = std::move(fresh);
}

}  // namespace

std::int32_t LT_Get_MM_Var(const LT_Face& face, LT_MM_Var& mm_var, std::span<LT_Var_Axis> axes) {
    // Every check comes before any write, so a failure leaves mm_var and axes untouched.
    if (axes.empty() || !face.face_state) return LT_Err_Invalid_Argument;
    const font::Font& font = face.face_state->font();
    if (!font.type1 || !font.type1->multiple_master) return LT_Err_Invalid_Argument;
    const font::Type1MultipleMaster& master = *font.type1->multiple_master;
    const std::size_t count = master.axes.size();
    if (count > face.mm_axis_names.size() || count > axes.size()) return LT_Err_Invalid_Argument;

    const std::array<std::int32_t, 4> blend = mm::blend_coordinates(master.weight_vector, count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::vector<font::MmDesignMapPoint>& map = master.axes[k].design_map;
        LT_Var_Axis& a = axes[k];
        // The name points into the record's mm_axis_names strings. It stays valid only while those
        // strings are neither changed nor destroyed.
        a.name = face.mm_axis_names[k].c_str();
        a.minimum = map.empty() ? 0 : std::int64_t{map.front().design} * 65536;
        // Only the first four axes have a blend coordinate; later axes are looked up with 0.
        a.def = mm::default_design_coordinate(map, k < blend.size() ? blend[k] : 0);
        a.maximum = map.empty() ? 0 : std::int64_t{map.back().design} * 65536;
        a.tag = mm::axis_tag(face.mm_axis_names[k]);
        a.strid = 0xFFFFFFFF;
    }
    // A count too large for 32 bits is reported as 0 rather than truncated.
    const auto narrow = [](std::size_t n) {
        return n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(n) : 0u;
    };
    mm_var.num_axis = narrow(count);
    mm_var.num_designs = narrow(master.design_positions.size());
    mm_var.num_namedstyles = 0;
    mm_var.axis = axes.data();
    mm_var.namedstyle = nullptr;
    return LT_Err_Ok;
}

std::int32_t LT_Set_Named_Instance(LT_Face& face, std::uint32_t instance_index) {
    if (!face.face_state) return LT_Err_Invalid_Argument;
    // Work on a copy: a failure leaves the engine face untouched.
    api::Face engine(*face.face_state);
    font::Font& font = engine.font();
    if (font.type1 && font.type1->multiple_master) {
        // A multiple-master face goes back to its default weight vector, and the explicit
        // coordinates are marked unset; instance_index is not read.
        font.type1_mm_weights = font.type1->multiple_master->weight_vector;
        font.type1_mm_coords_set = false;
    } else {
        const tables::FontData& old = font.data();
        // The instance index goes above bit 16 and the old low 16 bits are kept. For instance 2
        // and an old word of 3 the result is 0x20003.
        const std::uint64_t word = std::uint64_t{instance_index} << 16 | (old.face_word & 0xFFFF);
        auto rebuilt =
            font::Font::truetype_face_with_load_mode_and_design_coords(old.file, word, font.load_mode, nullptr, false,
                                                                       font.char_size);
        if (!rebuilt) return convert::error_to_lt(std::move(rebuilt.error()));
        rebuilt->take_place_of(font);
        font = std::move(*rebuilt);
    }
    engine.render_fonts().clear();
    rebuild_record(face, std::move(engine));
    return LT_Err_Ok;
}

std::int32_t LT_Set_Var_Design_Coordinates(LT_Face& face, std::uint32_t num_coords,
                                           std::span<const std::int64_t> coords) {
    if (!face.face_state) return LT_Err_Invalid_Argument;
    const bool has_variations = (face.face_flags & font::face_flag::kMultipleMasters) != 0;
    std::vector<std::int32_t> values;
    if (num_coords > 0) {
        // With coordinates given, the pointer must be non-null, the face must have variations and
        // the span must hold num_coords values. Each value must then fit in 32 bits. Any failure
        // returns before the engine is touched.
        if (coords.data() == nullptr || !has_variations || coords.size() < num_coords) return LT_Err_Invalid_Argument;
        values.reserve(num_coords);
        for (std::int64_t c : coords.first(num_coords)) {
            if (c < std::numeric_limits<std::int32_t>::min() || c > std::numeric_limits<std::int32_t>::max()) {
                return LT_Err_Invalid_Argument;
            }
            values.push_back(static_cast<std::int32_t>(c));
        }
    } else if (!has_variations) {
        return LT_Err_Ok;
    }
    // The engine face is again a copy; the record is rebuilt only after the engine accepts the
    // coordinates.
    api::Face engine(*face.face_state);
    if (auto ok = engine.set_var_design_coordinates(values); !ok) return convert::error_to_lt(std::move(ok.error()));
    rebuild_record(face, std::move(engine));
    return LT_Err_Ok;
}

}  // namespace lettrine::ffi::handles
