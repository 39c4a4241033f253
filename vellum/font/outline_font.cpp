#include "vellum/font/outline_font.hpp"

#include "lettrine/ffi/error_codes.hpp"

#include <string>

namespace vellum::font::outline_font {

error::VlmError lt_error_to_vlm(std::int32_t code) {
    const auto message = lettrine::ffi::error_message(code);
    return error::VlmError::os_error(message ? std::string(*message) : std::string("unknown lettrine error"));
}

}  // namespace vellum::font::outline_font
