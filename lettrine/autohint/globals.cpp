#include "lettrine/autohint/globals.hpp"

namespace lettrine::autohint::globals {

FaceGlobals::FaceGlobals(std::shared_ptr<const tables::FontData> face, bool is_italic)
    : coverage(std::make_shared<std::optional<Coverage>>()),
      metrics(std::make_shared<MetricsSlots>()),
      font_data(std::move(face)),
      property_array(std::make_shared<std::optional<std::vector<std::uint16_t>>>()),
      x_height_increase_limit(std::make_shared<std::uint32_t>(0)),
      glyph_count(font_data ? font_data->maxp.num_glyphs : 0),
      italic(is_italic) {}

}  // namespace lettrine::autohint::globals
