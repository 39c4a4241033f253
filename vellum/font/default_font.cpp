#include "vellum/font/default_font.hpp"

namespace vellum::font::default_font {

std::shared_ptr<const std::vector<std::uint8_t>> shared_bytes() {
    // Made once and never freed, so a font may outlive any caller.
    static const auto* held = new std::shared_ptr<const std::vector<std::uint8_t>>(
        std::make_shared<const std::vector<std::uint8_t>>(bytes().begin(), bytes().end()));
    return *held;
}

}  // namespace vellum::font::default_font
