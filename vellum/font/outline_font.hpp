// The text layer's outline fonts. So far: the one door through which a
// font-engine failure becomes a core error.
#pragma once

#include "vellum/error.hpp"

#include <cstdint>

namespace vellum::font::outline_font {

// An OsError carrying the engine's message for a handle error code, or
// "unknown lettrine error" for a code without one. Always an error: the
// caller returns it as the failure of the operation that got the code.
error::VlmError lt_error_to_vlm(std::int32_t code);

}  // namespace vellum::font::outline_font
