// The compositing methods of `Image`: paste (an image or a colour, optionally
// through a mask), alpha_composite (in place, a part of an overlay at a position)
// and putalpha_input (a constant alpha or an "L"/"1" alpha image). Arguments are
// classified with the interpreter lock held; the checks and the core work run
// without it. Each changes the object's image by appending operations.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/analysis_convert.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/color.hpp"
#include "vellum/image/transparency.hpp"
#include "vellum/ops/paste.hpp"
#include "vellum/ops/putalpha_image.hpp"

namespace vellum_py {
namespace {

namespace pst = vellum::ops::paste;
using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Image;

// Maps a core error to its Python exception and raises it; the returned unexpected value lets a
// PyResult function pass it straight back to the binding.
std::unexpected<bind::Raised> raise_core(VlmError error) { return map_error(std::move(error)).raise(); }

// For errors whose Python type is chosen here rather than by map_error: sets the exception and
// returns the raised marker.
std::unexpected<bind::Raised> raise_text(PyObject* type, const std::string& text) {
    PyErr_SetString(type, text.c_str());
    return bind::raised();
}

// Reads `__name__` of the object's type (for 1.5, "float") for error messages; a missing or
// non-text name leaves the exception set and is reported as raised.
bind::PyResult<std::string> type_name(PyObject* obj) {
    bind::Ref name = bind::Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__name__"));
    if (!name) return bind::raised();
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), &len);
    if (text == nullptr) return bind::raised();
    return std::string(text, static_cast<std::size_t>(len));
}

// A Python int that fits i64 (no exception left set when it does not).
std::optional<std::int64_t> as_i64(PyObject* obj) {
    // Rejecting non-ints before converting means no TypeError is ever set for them; bool passes,
    // being an int subclass.
    if (!PyLong_Check(obj)) return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    // For 2**63 the call sets overflow to 1 and returns -1; the error is cleared so the caller can
    // fall through to its next reading.
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

// The integers of a sequence (not a str), or nothing when it is not a sequence
// or an item is not an integer of 64 bits.
std::optional<std::vector<std::int64_t>> int_sequence(PyObject* obj, bool list_or_tuple_only) {
    // Coordinates accept only lists and tuples; other callers take any sequence but a str, whose
    // characters are never examined one by one.
    if (list_or_tuple_only ? !(PyList_Check(obj) || PyTuple_Check(obj))
                           : (!PySequence_Check(obj) || PyUnicode_Check(obj))) {
        return std::nullopt;
    }
    // A sequence without a usable length reports -1 with an exception, which is cleared: any
    // failure here means "not an int sequence", never a Python error.
    const Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    std::vector<std::int64_t> out;
    bind::reserve_reported_length(out, n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        bind::Ref item = bind::Ref::steal(PySequence_GetItem(obj, i));
        if (!item) {
            PyErr_Clear();
            return std::nullopt;
        }
        auto v = as_i64(item.get());
        // One unusable item rejects the whole sequence, e.g. (1, 2.5); as_i64 has already cleared
        // any exception.
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// The UTF-8 text of a str source, kept so the colour can be parsed without the interpreter lock.
struct ColorText {
    std::string text;
};
// A source no reading accepts; build_source turns it into the invalid-component error.
struct Invalid {};
using SourceArg = std::variant<Image, std::int64_t, double, std::vector<std::int64_t>, ColorText, Invalid>;

// Tried in a fixed order: image, 64-bit int, float, int sequence, str, else Invalid. 7 gives an
// int, 0.5 a double, (255, 0, 0) a vector, "red" a ColorText, None Invalid. The int test must
// precede PyFloat_AsDouble, which would also accept an int.
bind::PyResult<SourceArg> classify_source(PyObject* obj) {
    auto image = image_from_python(obj);
    // The outer result fails only with an exception set; an empty inner value just means the
    // object is not an image.
    if (!image) return bind::raised();
    if (*image) return SourceArg(std::move(**image));
    if (auto v = as_i64(obj)) return SourceArg(*v);
    // str, list and tuple skip the float attempt, so no conversion error is raised and cleared for
    // them.
    if (!PyUnicode_Check(obj) && !PyList_Check(obj) && !PyTuple_Check(obj)) {
        const double f = PyFloat_AsDouble(obj);
        // -1.0 is itself a valid float, so only a set exception marks failure.
        if (!(f == -1.0 && PyErr_Occurred())) return SourceArg(f);
        PyErr_Clear();
    }
    if (auto seq = int_sequence(obj, false)) return SourceArg(std::move(*seq));
    if (PyUnicode_Check(obj)) {
        Py_ssize_t len = 0;
        const char* text = PyUnicode_AsUTF8AndSize(obj, &len);
        if (text == nullptr) return bind::raised();
        return SourceArg(ColorText{std::string(text, static_cast<std::size_t>(len))});
    }
    return SourceArg(Invalid{});
}

// The second paste argument: NoBox for absent or None, an Image when it is used as the mask,
// BoxInts for an int sequence, BoxOther otherwise.
struct NoBox {};
struct BoxInts {
    std::vector<std::int64_t> values;
};
struct BoxOther {
    std::string type;
    // Absent when the object has no length; chooses between the two TypeError messages in
    // image_paste.
    std::optional<Py_ssize_t> length;
};
using BoxArg = std::variant<NoBox, Image, BoxInts, BoxOther>;

// Traces: (1, 2, 3) gives BoxInts of three and later "length 4, not 3"; "ab" gives BoxOther("str",
// 2); 5 gives BoxOther("int") and "has no len()"; [1, 2.5] gives BoxOther("list", 2).
bind::PyResult<BoxArg> classify_box(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return BoxArg(NoBox{});
    auto image = image_from_python(obj);
    if (!image) return bind::raised();
    if (*image) return BoxArg(std::move(**image));
    if (auto seq = int_sequence(obj, false)) return BoxArg(BoxInts{std::move(*seq)});
    auto name = type_name(obj);
    if (!name) return bind::raised();
    BoxOther other{std::move(*name), std::nullopt};
    // The length is read only for the message, so its failure is cleared rather than raised.
    const Py_ssize_t n = PyObject_Length(obj);
    if (n >= 0) {
        other.length = n;
    } else {
        PyErr_Clear();
    }
    return BoxArg(std::move(other));
}

// The colour of a colour text for the mode, as a paste source.
VlmResult<pst::PasteSource> text_source(const std::string& text, const std::string& mode) {
    auto rgba = vellum::color::parse_color_str_unclamped(text);
    if (!rgba) return std::unexpected(std::move(rgba).error());
    auto color = vellum::color::getcolor(rgba->r, rgba->g, rgba->b, rgba->a, mode);
    if (!color) return std::unexpected(std::move(color).error());
    std::vector<std::int64_t> bytes;
    for (std::size_t i = 0; i < color->size(); ++i) {
        auto b = pst::byte_color(static_cast<std::uint64_t>(static_cast<std::int64_t>(color->values[i])));
        if (!b) return std::unexpected(std::move(b).error());
        bytes.push_back(*b);
    }
    // A mode with one band yields one value, pasted as a plain byte; more bands become a component
    // source.
    if (bytes.size() == 1) return pst::PasteSource::byte(static_cast<std::uint8_t>(bytes[0]));
    return pst::PasteSource::components(bytes);
}

// Runs without the lock because the source depends on the image's mode. An int goes through
// paste_scalar_source. A one-item sequence is read as its item, so [7] equals 7. Two to four items
// become components. An empty sequence, five or more items, or Invalid gives the invalid-component
// error.
VlmResult<pst::PasteSource> build_source(SourceArg arg, const std::string& mode) {
    if (auto* im = std::get_if<Image>(&arg)) return pst::PasteSource::image(std::move(*im));
    if (auto* v = std::get_if<std::int64_t>(&arg)) return pst::paste_scalar_source(*v, mode);
    if (auto* f = std::get_if<double>(&arg)) return pst::PasteSource::real(*f);
    if (auto* seq = std::get_if<std::vector<std::int64_t>>(&arg)) {
        if (seq->size() == 1) return pst::paste_scalar_source((*seq)[0], mode);
        if (seq->size() >= 2 && seq->size() <= 4) return pst::PasteSource::components(*seq);
        return std::unexpected(pst::invalid_component_error(mode));
    }
    if (auto* t = std::get_if<ColorText>(&arg)) return text_source(t->text, mode);
    return std::unexpected(pst::invalid_component_error(mode));
}

// Python arguments are classified while the lock is held; all checks and the paste run inside
// without_gil.
bind::PyResult<void> image_paste(PyImage& self, PyObject* im, PyObject* box_coords, PyObject* mask) {
    auto source_arg = classify_source(im);
    if (!source_arg) return bind::raised();
    auto box_arg = classify_box(box_coords);
    if (!box_arg) return bind::raised();
    auto mask_arg = imageops_mask_from_python(mask);
    if (!mask_arg) return bind::raised();

    // Errors raised with a Python type of their own (not a core error).
    std::optional<std::pair<PyObject*, std::string>> own_error;
    // An own error makes the lambda return success, so `done` stays valid and the error is raised
    // after the lock is back, since a Python exception cannot be set without it.
    auto done = bind::without_gil([&]() -> VlmResult<void> {
        auto mode = self.image.mode();
        if (!mode) return std::unexpected(std::move(mode).error());
        auto source = build_source(std::move(*source_arg), *mode);
        if (!source) return std::unexpected(std::move(source).error());
        std::optional<Image> the_mask;
        if (auto* im2 = std::get_if<Image>(&*box_arg)) {
            // An image in the box position is itself the mask, so a separate mask (anything but
            // monostate) is contradictory.
            if (!std::holds_alternative<std::monostate>(*mask_arg)) {
                return std::unexpected(
                    VlmError::value_error("If using second argument as mask, third argument must be None"));
            }
            the_mask = std::move(*im2);
        } else if (auto* name = std::get_if<std::string>(&*mask_arg)) {
            own_error.emplace(PyExc_AttributeError, "'" + *name + "' object has no attribute 'load'");
            return {};
        } else if (auto* m = std::get_if<Image>(&*mask_arg)) {
            the_mask = std::move(*m);
        }
        // (0, 0) remains for no box, an image used as mask, and a two-int box under a colour
        // source with no mask.
        pst::PasteBox box = pst::Offset{0, 0};
        if (auto* ints = std::get_if<BoxInts>(&*box_arg)) {
            const auto& v = ints->values;
            if (v.size() == 2) {
                // Two ints are an offset only when pasting an image or through a mask; otherwise a
                // colour fill ignores them and keeps (0, 0).
                if (source->is_image() || the_mask) {
                    auto x = pst::coordinate(v[0]);
                    if (!x) return std::unexpected(std::move(x).error());
                    auto y = pst::coordinate(v[1]);
                    if (!y) return std::unexpected(std::move(y).error());
                    box = pst::Offset{*x, *y};
                }
            } else if (v.size() == 4) {
                // Each of the four values must pass pst::coordinate; the first to fail ends the
                // paste with its error.
                std::int32_t c[4] = {};
                for (std::size_t i = 0; i < 4; ++i) {
                    auto n = pst::coordinate(v[i]);
                    if (!n) return std::unexpected(std::move(n).error());
                    c[i] = *n;
                }
                box = pst::Region{c[0], c[1], c[2], c[3]};
            } else {
                // Lengths other than 2 and 4, including 0, name the count, e.g. "not 3".
                own_error.emplace(PyExc_TypeError,
                                  "argument 2 must be sequence of length 4, not " + std::to_string(v.size()));
                return {};
            }
        } else if (auto* other = std::get_if<BoxOther>(&*box_arg)) {
            if (other->length) {
                own_error.emplace(PyExc_TypeError,
                                  "argument 2 must be sequence of length 4, not " + std::to_string(*other->length));
            } else {
                own_error.emplace(PyExc_TypeError, "object of type '" + other->type + "' has no len()");
            }
            return {};
        }
        // Reached only when no own error was recorded; the mask, if any, is moved in.
        return pst::paste_impl(self.image, std::move(*source), box, the_mask);
    });
    // A core error is checked first, so it wins over an own error.
    if (!done) return raise_core(std::move(done).error());
    if (own_error) return raise_text(own_error->first, own_error->second);
    return {};
}

// Absent or None gives the default CoordArg. A non-list/tuple or any non-int item gives {false,
// {}}. The length and range checks are left to alpha_composite_public.
pst::CoordArg coord_arg(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return pst::CoordArg{};
    auto seq = int_sequence(obj, true);
    if (!seq) return pst::CoordArg{false, {}};
    return pst::CoordArg{true, std::move(*seq)};
}

// Both coordinate arguments are read with the lock; only the composite runs without it.
bind::PyResult<void> image_alpha_composite(PyImage& self, PyImage im, PyObject* dest, PyObject* source) {
    const pst::CoordArg d = coord_arg(dest);
    const pst::CoordArg s = coord_arg(source);
    auto done = bind::without_gil([&] { return pst::alpha_composite_public(self.image, im.image, d, s); });
    if (!done) return raise_core(std::move(done).error());
    return {};
}

// An image alpha goes to putalpha_image. An int becomes a constant. Anything else, e.g. 2.0,
// raises "'float' object cannot be interpreted as an integer".
bind::PyResult<void> image_putalpha_input(PyImage& self, PyObject* alpha) {
    auto image = image_from_python(alpha);
    if (!image) return bind::raised();
    std::optional<std::int64_t> value;
    int overflow = 0;
    if (!*image) {
        if (!PyLong_Check(alpha)) {
            auto name = type_name(alpha);
            if (!name) return bind::raised();
            return raise_text(PyExc_TypeError, "'" + *name + "' object cannot be interpreted as an integer");
        }
        // Overflow saturates rather than failing: 2**70 becomes 255 and -2**70 becomes 0.
        const long long v = PyLong_AsLongLongAndOverflow(alpha, &overflow);
        if (v == -1 && PyErr_Occurred()) return bind::raised();
        value = overflow > 0 ? 255 : overflow < 0 ? 0 : v;
    }
    auto done = bind::without_gil([&]() -> VlmResult<void> {
        if (value) {
            // Clamped into a byte: 300 gives 255, -5 gives 0, 128 stays 128.
            const auto a = static_cast<std::uint8_t>(*value < 0 ? 0 : *value > 255 ? 255 : *value);
            return vellum::image::putalpha(self.image, a);
        }
        // Reached only when the argument was an image, so the inner optional holds a value here.
        return vellum::ops::putalpha_image::putalpha_image(self.image, **image);
    });
    if (!done) return raise_core(std::move(done).error());
    return {};
}

const bind::AddMembers<PyImage> composite_members{
    bind::mutator<&image_paste>("paste", "im, box_coords=None, mask=None",
                               "Pastes an image or a colour into a region, optionally through a mask."),
    bind::mutator<&image_alpha_composite>("alpha_composite", "im, dest=None, source=None",
                                         "Lays a part of an overlay over this image at a position, in place."),
    bind::mutator<&image_putalpha_input>("putalpha_input", "alpha",
                                        "Sets the alpha band from a constant or an \"L\"/\"1\" image."),
};

}  // namespace
}  // namespace vellum_py
