/*
 * Reads a font's CPAL and COLR tables into the shared colour-table values a face record holds.
 * Each table is loaded and parsed on its own, and a table that is missing or fails to parse leaves
 * its fields null.
 */
#include "lettrine/ffi/handles/face.hpp"

#include "lettrine/tt.hpp"

namespace lettrine::ffi::handles {

ColourTables colour_tables(const font::Font& font) {
    ColourTables out;
    if (auto cpal_bytes = font.load_sfnt_table(tt::make_tag("CPAL"))) {
        if (auto table = tt::cpal::parse_cpal(*cpal_bytes)) {
            auto state = std::make_shared<CpalState>();
            for (const auto& palette : table->palettes) {
                std::vector<LT_Color> colours;
                colours.reserve(palette.size());
                // Engine colours are reordered into blue, green, red, alpha, the field order of
                // LT_Color.
                for (const auto& c : palette) colours.push_back({c.blue, c.green, c.red, c.alpha});
                state->palettes.push_back(std::move(colours));
            }
            state->palette_types = std::move(table->palette_types);
            state->palette_labels = std::move(table->palette_labels);
            state->palette_entry_labels = std::move(table->palette_entry_labels);
            // The palette in use starts as a copy of palette 0; with no palettes it stays empty.
            if (!state->palettes.empty()) state->current_palette = state->palettes.front();
            out.cpal = std::move(state);
        }
    }
    if (auto colr_bytes = font.load_sfnt_table(tt::make_tag("COLR"))) {
        // v0 and v1 are parsed from the same bytes, and either can succeed without the other.
        if (auto v0 = tt::colr::parse_colr_v0(*colr_bytes)) {
            out.colr_v0 = std::make_shared<const tt::colr::ColrV0>(std::move(*v0));
        }
        const tables::FontData& fd = font.data();
        // COLR v1 parsing needs the variation axis count, which comes from fvar, or 0 for a face
        // without fvar.
        const auto axes = fd.fvar ? static_cast<std::uint16_t>(fd.fvar->axes.size()) : std::uint16_t{0};
        if (auto v1 = tt::colr::parse_colr_v1(*colr_bytes, axes)) {
            out.colr_v1 = std::make_shared<const tt::colr::ColrV1>(std::move(*v1));
        }
    }
    return out;
}

}  // namespace lettrine::ffi::handles
