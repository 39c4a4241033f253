// Inks: the packed four-byte colour every drawing call carries, and the
// conversion of a colour argument into one for the mode a drawing draws in.
//
// A packed ink has no mode of its own: byte 0 is the least significant, and
// each pixel layout reads the bytes it needs (grey reads byte 0, grey+alpha
// bytes 0 and 3, RGB bytes 0..2 with byte 3 as the blending alpha, the
// four-byte layouts all four, 16-bit grey byte 0 + 256 * byte 1). An "I" ink
// is the little-endian bytes of a signed 32-bit value; an "F" ink the bits
// of a single-precision value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"

namespace vellum::draw {

using Ink = std::uint32_t;
using OptionalInk = std::optional<Ink>;

// A colour argument as the binding hands it over.
struct DrawColorInput {
    struct Absent {};
    struct Str {
        std::string text;
    };
    struct Int {
        std::int64_t value = 0;
    };
    struct Float {
        double value = 0.0;
    };
    struct Sequence {
        std::vector<std::int64_t> values;
    };
    struct Unsupported {};
    std::variant<Absent, Str, Int, Float, Sequence, Unsupported> value;
};

// The ink of a shape given neither a fill nor an outline; none for the
// modes that draw nothing then.
OptionalInk default_shape_ink(std::string_view mode);
// The ink of text drawn without a colour.
Ink default_text_ink(std::string_view mode);
// A colour argument converted for `mode` (the drawing's effective mode).
error::VlmResult<Ink> color_with_input(std::string_view mode, const DrawColorInput& input);

// The four colour errors, worded as the drawing calls report them.
error::VlmError color_error_int_or_tuple();             // (a)
error::VlmError color_error_single_element();           // (b)
error::VlmError color_error_one_or_two();               // (c)
error::VlmError color_error_one_three_or_four();        // (d)

}  // namespace vellum::draw
