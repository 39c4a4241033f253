// `ImageDraw.bitmap`: stamps a mask image at once with one ink.
#include <tuple>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/draw/draw_convert.hpp"
#include "vellum-py/draw/py_draw.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/numeric.hpp"

namespace vellum_py {
namespace {

using vellum::draw::DrawColorInput;

// A tuple colour is checked against the drawing's mode before conversion,
// with the messages the one- and two-letter modes give.
bind::PyResult<void> check_sequence_colour(const std::string& mode, const DrawColorInput& colour) {
    // Only a sequence colour is checked here; str, int, float and absent colours pass on to the
    // ink conversion, which words its own errors.
    const auto* seq = std::get_if<DrawColorInput::Sequence>(&colour.value);
    if (seq == nullptr) return {};
    const std::size_t n = seq->values.size();
    // In a one-letter mode a single element always passes and "P" takes any length; "F" and the
    // other modes refuse longer tuples with different messages, e.g. mode "L" with (1, 2) raises
    // "color must be int or single-element tuple".
    if (mode.size() == 1) {
        if (mode == "P" || n == 1) return {};
        if (mode == "F") return bind::raise(PyExc_TypeError, "must be real number, not tuple");
        return bind::raise(PyExc_TypeError, "color must be int or single-element tuple");
    }
    // Two-letter modes take one or two elements; modes of three or more letters are not checked
    // here.
    if (mode.size() == 2 && n != 1 && n != 2)
        return bind::raise(PyExc_TypeError, "color must be int, or tuple of one or two elements");
    return {};
}

bind::PyResult<void> draw_bitmap(PyDraw& self, std::tuple<double, double> xy, bind::Borrowed<PyImage> bitmap,
                                 PyObject* fill) {
    const DrawColorInput colour = draw_color_input_from_python(fill);
    const std::string mode = self.draw.effective_mode();
    // The tuple check runs before the ink is resolved, so its TypeError wins over any error the
    // ink conversion would give.
    if (!check_sequence_colour(mode, colour)) return bind::raised();
    // Coordinates saturate into 32 bits instead of wrapping, e.g. 3e9 becomes 2147483647.
    const auto x = vellum::numeric::saturating_cast<std::int32_t>(std::get<0>(xy));
    const auto y = vellum::numeric::saturating_cast<std::int32_t>(std::get<1>(xy));
    vellum::draw::OptionalInk ink;
    // With no fill the ink stays disengaged and bitmap receives it that way.
    if (!std::holds_alternative<DrawColorInput::Absent>(colour.value)) {
        auto c = self.draw.color_with_input(colour);
        if (!c) return map_error(std::move(c).error()).raise();
        ink = *c;
    }
    auto ok = self.draw.bitmap(x, y, bitmap->image, ink);
    if (!ok) return map_error(std::move(ok).error()).raise();
    return {};
}

const bind::AddMembers<PyDraw> bitmap_members{
    bind::mutator<&draw_bitmap>("bitmap", "xy, bitmap, fill"),
};

}  // namespace
}  // namespace vellum_py
