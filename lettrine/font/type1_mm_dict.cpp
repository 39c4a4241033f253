// The multiple-master description of a Type 1 font's clear text:
// BlendAxisTypes, BlendDesignPositions, BlendDesignMap and WeightVector.
// A description that is missing a part, or whose master count is not 2 to
// the power of its axis count, leaves the font without one; a malformed or
// inconsistent one fails the opening.
#include "lettrine/font/type1_dict.hpp"

#include "lettrine/font/type1_text.hpp"

#include <cmath>
#include <limits>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

// Limits this reader sets: at most four axes, sixteen masters and twenty design-map points per
// axis. Going past any of them fails the opening rather than leaving the font without a
// description.
constexpr std::size_t kMaxAxes = 4;
constexpr std::size_t kMaxMasters = 16;
constexpr std::size_t kMaxMapPoints = 20;

// Every malformed or inconsistent part is reported as an InvalidFileFormat error carrying the
// given message.
std::unexpected<FontError> mm_error(const char* message) {
    return std::unexpected(FontError(FontError::Kind::InvalidFileFormat, message));
}

using Result = FontResult<std::shared_ptr<const Type1MultipleMaster>>;

// An empty pointer, not an error: the font opens and simply has no multiple-master description.
Result none() { return std::shared_ptr<const Type1MultipleMaster>(); }

// A weight in 16.16: out-of-range values saturate, the negative side at
// -2147483647.
std::int32_t weight_fixed(double v) {
    const double scaled = std::round(v * 65536.0);
    // Infinite results saturate by their sign. A NaN compares false with zero, so it lands on the
    // positive end.
    if (!std::isfinite(scaled)) return scaled < 0 ? -2147483647 : 2147483647;
    if (scaled > 2147483647.0) return 2147483647;
    // Examples: 0.25 gives 16384, and -40000.0 scales to -2621440000, which is below the range and
    // becomes -2147483647.
    if (scaled < -2147483648.0) return -2147483647;
    return static_cast<std::int32_t>(scaled);
}

// Only the first byte is checked. type1_array_elements then checks that the brackets match and
// balance.
bool is_array(std::string_view element) {
    return !element.empty() && (element.front() == '[' || element.front() == '{');
}

bool bad_point_count(const std::vector<MmDesignMapPoint>& map) {
    return map.empty() || map.size() > kMaxMapPoints;
}

}  // namespace

// The parts are read in a fixed order: axes, positions, design map, weights. A part that is absent
// gives no description, but only if every part before it read well. An earlier malformed part
// fails the opening, even when a later part is missing.
Result parse_type1_multiple_master(std::string_view text) {
    // Axes.
    auto axis_value = type1_bracket_value(text, "BlendAxisTypes");
    if (!axis_value) return none();
    auto axis_elements = type1_array_elements(*axis_value);
    if (!axis_elements) return mm_error("Type 1 MM axis array is malformed");
    std::vector<std::string> names;
    // A leading slash is dropped, so "/Weight" and "Weight" give the same name.
    for (auto e : *axis_elements) names.emplace_back(e.starts_with('/') ? e.substr(1) : e);
    if (names.empty() || names.size() > kMaxAxes) return mm_error("Type 1 MM axis count is outside the Lettrine limit");
    for (const auto& n : names) {
        // A lone "/" leaves an empty name, which is refused like a bad count.
        if (n.empty()) return mm_error("Type 1 MM axis count is outside the Lettrine limit");
    }
    const std::size_t axis_count = names.size();

    // Masters.
    auto position_value = type1_bracket_value(text, "BlendDesignPositions");
    if (!position_value) return none();
    auto masters = type1_array_elements(*position_value);
    if (!masters) return mm_error("Type 1 MM design positions are malformed");
    std::vector<std::vector<double>> positions;
    for (auto master : *masters) {
        // Each master's position must itself be a bracketed array; a bare number is malformed.
        auto coords = is_array(master) ? type1_array_elements(master) : std::nullopt;
        if (!coords) return mm_error("Type 1 MM design positions are malformed");
        std::vector<double> reals;
        // Coordinates are read leniently: an element with no numeric prefix counts as 0 rather
        // than failing.
        for (auto c : *coords) reals.push_back(type1_mm_fixed_as_real(c));
        positions.push_back(std::move(reals));
    }
    if (positions.empty()) return mm_error("Type 1 MM design positions are empty");
    for (const auto& p : positions) {
        // Every master must give exactly one coordinate per axis named in BlendAxisTypes.
        if (p.empty() || p.size() > kMaxAxes || p.size() != axis_count) {
            return mm_error("Type 1 MM design-position axis counts disagree");
        }
    }

    // Design maps.
    if (!type1_bracket_value(text, "BlendDesignMap")) return none();
    auto maps = type1_nested_map_array(text, "BlendDesignMap");
    if (!maps) return mm_error("Type 1 MM design map is malformed");
    if (maps->empty() || maps->size() > kMaxAxes) return mm_error("Type 1 MM design map has an invalid point count");
    for (const auto& map : *maps) {
        if (bad_point_count(map)) return mm_error("Type 1 MM design map has an invalid point count");
    }

    // Weights.
    if (!type1_bracket_value(text, "WeightVector")) return none();
    auto weights = type1_mm_number_array(text, "WeightVector");
    if (!weights) return mm_error("Type 1 MM weight vector is malformed");

    const std::size_t master_count = positions.size();
    // These cross-checks come only after all four parts are found. The weight count must equal the
    // master count, and there must be one design map per axis.
    if (master_count > kMaxMasters || weights->size() != master_count || maps->size() != axis_count) {
        return mm_error("Type 1 MM dictionary array lengths disagree");
    }
    // With at most four axes the shift cannot overflow. For example, two axes need exactly four
    // masters; three masters leave the font without a description rather than failing it.
    if (master_count != (std::size_t{1} << axis_count)) return none();

    auto mm = std::make_shared<Type1MultipleMaster>();
    // The maps are moved in order, so axis i takes the i-th design map.
    for (std::size_t i = 0; i < axis_count; ++i) mm->axes.push_back(MmAxis{std::move((*maps)[i])});
    mm->axis_names = std::move(names);
    mm->design_positions = std::move(positions);
    // Each weight becomes 16.16 through weight_fixed, so out-of-range weights saturate instead of
    // failing.
    for (double w : *weights) mm->weight_vector.push_back(weight_fixed(w));
    return std::shared_ptr<const Type1MultipleMaster>(std::move(mm));
}

}  // namespace lettrine::font
