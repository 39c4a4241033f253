#include "vellum/font/default_font.hpp"

#include "pictor/fork_safe.hpp"

namespace vellum::font::default_font {

std::shared_ptr<const std::vector<std::uint8_t>> shared_bytes() {
    // Made once and never freed, so a font may outlive any caller.
    static constinit pictor::fork_safe::OnceValue<std::shared_ptr<const std::vector<std::uint8_t>>> held;
    return held.get([] { return std::make_shared<const std::vector<std::uint8_t>>(bytes().begin(), bytes().end()); });
}

}  // namespace vellum::font::default_font
