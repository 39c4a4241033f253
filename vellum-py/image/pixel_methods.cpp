// Methods of `Image` that read and write single pixels and write whole
// sequences of pixel values, in every mode.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/pixel_convert.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image/pixel_access.hpp"
#include "vellum/numeric.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::PutdataValue;
using vellum::image::PutdataValueKind;
using XY = std::tuple<std::uint32_t, std::uint32_t>;

// ---- getpixel_formatted ----------------------------------------------------------

VlmResult<pixel::PixelValue> image_getpixel_formatted(const PyImage& self, XY xy) {
    // The read runs with the interpreter lock released, which is possible because read_pixel
    // touches no Python object. The mode is derived from the materialised storage's own tag rather
    // than asked of the image separately, so the mode used to interpret the bytes is the mode of
    // the storage actually read. A materialisation error is passed on unchanged.
    return bind::without_gil([&]() -> VlmResult<pixel::PixelValue> {
        auto pixels = self.image.materialized_shared();
        if (!pixels) return std::unexpected(std::move(pixels).error());
        const auto& storage = **pixels;
        const std::string mode = self.image.mode_from_materialized(storage.tag());
        return pixel::read_pixel(storage, mode, std::get<0>(xy), std::get<1>(xy));
    });
}

// ---- putpixel_mode ----------------------------------------------------------------

using vellum::numeric::clamp_byte;
// These wrap rather than clamp: low_byte keeps the low 8 bits, so -1 becomes 255 and 300 becomes
// 44; low_u16 keeps the low 16 bits, so 65537 becomes 1.
std::uint8_t low_byte(std::int64_t v) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) & 0xFF); }
std::uint16_t low_u16(std::int64_t v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF); }

// Every colour-shape error a single-pixel write reports is a TypeError, whatever the mode.
VlmError color_error(const char* text) { return VlmError::type_error(text); }
constexpr const char* kSingleElement = "color must be int or single-element tuple";
constexpr const char* kIntOrTuple = "color must be int or tuple";
constexpr const char* kOneThreeFour = "color must be int, or tuple of one, three or four elements";

// A bare int is routed by mode. "1", "L" and "P" clamp it to a byte. "I" and "F" get it as a
// double, so integers beyond 2^53 lose precision. The 16-bit modes keep its low 16 bits. Any other
// mode gets its low byte through putpixel_mode with the mode name.
VlmResult<void> put_int(vellum::image::Image& image, std::uint32_t x, std::uint32_t y, const std::string& mode,
                        std::int64_t v) {
    if (mode == "1" || mode == "L" || mode == "P") return vellum::image::putpixel_mode(image, x, y, clamp_byte(v), mode);
    if (mode == "I" || mode == "F") {
        return vellum::image::putpixel_mode_scalar(image, x, y, mode, static_cast<double>(v));
    }
    if (vellum::image::is_l16_mode(mode)) return vellum::image::putpixel_l16(image, x, y, low_u16(v));
    return vellum::image::putpixel_mode(image, x, y, low_byte(v), mode);
}

// The tuple's length picks the channel layout. With one element, byte modes are clamped here,
// while a bare int in a multi-letter byte mode keeps its low byte in put_int, so `v` and `(v,)`
// can store different values.
VlmResult<void> put_ints(vellum::image::Image& image, std::uint32_t x, std::uint32_t y, const std::string& mode,
                         const std::vector<std::int64_t>& c) {
    switch (c.size()) {
    case 1:
        if (vellum::image::is_l16_mode(mode)) return vellum::image::putpixel_l16(image, x, y, low_u16(c[0]));
        if (mode == "I" || mode == "F") {
            return vellum::image::putpixel_mode_scalar(image, x, y, mode, static_cast<double>(c[0]));
        }
        return vellum::image::putpixel_mode(image, x, y, clamp_byte(c[0]), mode);
    // Two channels: the first value goes to the first channel and the second to the fourth, with
    // the middle two set to 0.
    case 2: return vellum::image::putpixel(image, x, y, clamp_byte(c[0]), 0, 0, clamp_byte(c[1]));
    case 3:
        // Three channels: the fourth channel is written as 255.
        return vellum::image::putpixel(image, x, y, clamp_byte(c[0]), clamp_byte(c[1]), clamp_byte(c[2]), 255);
    case 4:
        return vellum::image::putpixel(image, x, y, clamp_byte(c[0]), clamp_byte(c[1]), clamp_byte(c[2]),
                                       clamp_byte(c[3]));
    // An empty tuple or one with more than four elements.
    default: return std::unexpected(color_error(kOneThreeFour));
    }
}

// The colour is classified before the mode is read, so the object's Python conversion code has
// finished before the image is consulted. The forms are then checked in order: int, float, integer
// sequence, float sequence. A float is accepted only in mode "F", so 1.5 in "I" is refused. A
// float sequence is accepted only as a single element in "F"; for example, (1.5,) is written and
// (1.5, 2.0) falls through to the error.
VlmResult<void> image_putpixel_mode(PyImage& self, XY xy, PyObject* value) {
    const pixel::ColorArg color = pixel::classify_color(value);
    const auto mode_result = self.image.mode();
    if (!mode_result) return std::unexpected(mode_result.error());
    const std::string& mode = *mode_result;
    // Only the wording of the refusal depends on this: one-letter modes are told to use an int or
    // a single-element tuple.
    const bool one_letter = mode.size() == 1;
    const auto [x, y] = xy;
    auto& image = self.image;

    if (const auto* i = std::get_if<pixel::ColorInt>(&color)) return put_int(image, x, y, mode, i->value);
    if (const auto* f = std::get_if<pixel::ColorFloat>(&color)) {
        if (mode == "F") return vellum::image::putpixel_mode_scalar(image, x, y, mode, f->value);
        return std::unexpected(color_error(one_letter ? kSingleElement : kIntOrTuple));
    }
    if (const auto* ints = std::get_if<pixel::ColorInts>(&color)) return put_ints(image, x, y, mode, ints->values);
    if (const auto* floats = std::get_if<pixel::ColorFloats>(&color)) {
        if (floats->values.size() == 1 && mode == "F") {
            return vellum::image::putpixel_mode_scalar(image, x, y, mode, floats->values[0]);
        }
    }
    // Reached for ColorOther and for float sequences that were not taken above.
    return std::unexpected(color_error(one_letter ? kSingleElement : kOneThreeFour));
}

// ---- putdata_formatted --------------------------------------------------------------
//
// The image is borrowed only for each step that touches it (shared to read
// the size and value kind, exclusive for each write), so Python code run by
// an item's conversion or by the iterator may read the image in between.

std::unexpected<bind::Raised> raise_core(VlmError error) { return map_error(std::move(error)).raise(); }

// This takes no borrow itself; every caller holds a shared or exclusive guard from borrow_self
// before it reaches the image.
vellum::image::Image& native_image(PyObject* self) { return bind::cell_of<PyImage>(self)->value().image; }

// Runs `write` on the image under an exclusive borrow; its error is raised.
template <class F>
bind::PyResult<void> with_exclusive(PyObject* self, F&& write) {
    // The guard is released before the core error is turned into a Python exception, so the image
    // is not held while that exception is built. A failed borrow has already set its exception.
    auto guard = bind::borrow_self<PyImage>(self, bind::BorrowKind::Exclusive);
    if (!guard) return bind::raised();
    VlmResult<void> done = std::forward<F>(write)(native_image(self));
    guard->reset();
    if (!done) return raise_core(std::move(done).error());
    return {};
}

// The item is converted before the exclusive borrow is taken, because its conversion may run
// Python code that reads the image. A conversion error returns before anything is written at
// `index`.
bind::PyResult<void> write_item(PyObject* self, std::uint64_t index, PyObject* item, PutdataValueKind kind,
                                double scale, double offset) {
    auto value = pixel::putdata_item(item, kind);
    if (!value) return bind::raised();
    return with_exclusive(self, [&](vellum::image::Image& image) {
        return vellum::image::putdata_value_at(image, index, *value, scale, offset);
    });
}

enum class SequenceRoad { NotApplicable, Done };

bind::PyResult<SequenceRoad> putdata_exact_sequence(PyObject* self, PyObject* data, Py_ssize_t n,
                                                     PutdataValueKind kind, double scale, double offset) {
    // Only an exact list or tuple takes this path; subclasses and other sequences go through the
    // iterator. `n` is the length measured up front, so a list that shrinks during a conversion
    // makes PySequence_GetItem raise IndexError, which is passed on.
    if (!PyList_CheckExact(data) && !PyTuple_CheckExact(data)) return SequenceRoad::NotApplicable;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // By index each time: an item's conversion may change the list.
        bind::Ref item = bind::Ref::steal(PySequence_GetItem(data, i));
        if (!item) return bind::raised();
        if (!write_item(self, static_cast<std::uint64_t>(i), item.get(), kind, scale, offset)) return bind::raised();
    }
    return SequenceRoad::Done;
}

std::unexpected<bind::Raised> not_a_sequence() {
    return bind::raise(PyExc_TypeError, "argument must be a sequence");
}

// Iteration runs to completion before the first write, so a failing iterator leaves the image
// untouched. Any error from creating or advancing the iterator is replaced by "argument must be a
// sequence". An iterator with fewer than `n` items writes only those items.
bind::PyResult<void> putdata_generic_sequence(PyObject* self, PyObject* data, Py_ssize_t n, PutdataValueKind kind,
                                              double scale, double offset) {
    bind::Ref iterator = bind::Ref::steal(PyObject_GetIter(data));
    if (!iterator) {
        PyErr_Clear();
        return not_a_sequence();
    }
    // At most n items are taken: the rest would be dropped unread, and an
    // iterator that never ends must not run the process out of memory.
    std::vector<bind::Ref> items;
    while (static_cast<Py_ssize_t>(items.size()) < n) {
        bind::Ref item = bind::Ref::steal(PyIter_Next(iterator.get()));
        if (!item) {
            if (PyErr_Occurred()) {
                PyErr_Clear();
                return not_a_sequence();
            }
            break;
        }
        items.push_back(std::move(item));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!write_item(self, i, items[i].get(), kind, scale, offset)) return bind::raised();
    }
    return {};
}

// `keep_alive` holds a reference to `self` across every step that can run Python code. The entry
// count is checked against width times height in 64 bits before any data path is chosen: a 10×10
// image takes up to 100 entries, and 101 raises TypeError. The value kind is read under a shared
// borrow that is released before any write.
bind::PyResult<void> putdata_formatted(PyObject* self, PyObject* data, double scale, double offset) {
    const bind::Ref keep_alive = bind::Ref::borrow(self);
    if (!PySequence_Check(data)) return not_a_sequence();
    const Py_ssize_t n = PySequence_Size(data);
    if (n < 0) {
        PyErr_Clear();
        return not_a_sequence();
    }

    PutdataValueKind kind;
    {
        auto guard = bind::borrow_self<PyImage>(self, bind::BorrowKind::Shared);
        if (!guard) return bind::raised();
        const auto& image = native_image(self);
        const auto size = image.size();
        if (!size) return raise_core(size.error());
        if (std::uint64_t{size->first} * size->second < static_cast<std::uint64_t>(n)) {
            return bind::raise(PyExc_TypeError, "too many data entries");
        }
        auto k = vellum::image::putdata_value_kind(image);
        if (!k) return raise_core(std::move(k).error());
        kind = *k;
    }

    // PyBytes_Check also accepts bytes subclasses. If the fast path declines (handled stays
    // false), bulk_input is not tried; a bytes object is neither an exact list nor a tuple, so it
    // goes on to the iterator path, where each element is an int.
    if (PyBytes_Check(data)) {
        char* raw = nullptr;
        Py_ssize_t len = 0;
        if (PyBytes_AsStringAndSize(data, &raw, &len) < 0) return bind::raised();
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw),
                                                  static_cast<std::size_t>(len));
        bool handled = false;
        auto done = with_exclusive(self, [&](vellum::image::Image& image) -> VlmResult<void> {
            auto r = vellum::image::putdata_bytes_fast_path(image, bytes, static_cast<std::uint64_t>(n), scale,
                                                            offset);
            if (!r) return std::unexpected(std::move(r).error());
            handled = *r;
            return {};
        });
        if (!done) return bind::raised();
        if (handled) return {};
    } else if (auto input = pixel::bulk_input(data, kind)) {
        return with_exclusive(self, [&](vellum::image::Image& image) {
            return vellum::image::putdata_input(image, *input, scale, offset);
        });
    }

    auto road = putdata_exact_sequence(self, data, n, kind, scale, offset);
    if (!road) return bind::raised();
    if (*road == SequenceRoad::Done) return {};
    return putdata_generic_sequence(self, data, n, kind, scale, offset);
}

// The method's own frame: the same steps as every method, except that the
// borrows are taken by putdata_formatted step by step.
const bind::Signature& putdata_signature() {
    // The signature is parsed once and shared by argument matching, the notes naming a parameter,
    // and the method's docstring.
    static const bind::Signature sig = bind::parse_signature(
        "Image.putdata_formatted", "putdata_formatted", "data, scale=1.0, offset=0.0", bind::CallKind::Method);
    return sig;
}

// A missing slot yields the default. On a conversion error, a note naming the parameter is added
// to the raised exception: index 1 is "scale" and index 2 is "offset", following the order of
// "data, scale=1.0, offset=0.0".
bind::PyResult<double> float_argument(std::size_t index, PyObject* obj, double absent) {
    if (obj == nullptr) return absent;
    auto value = bind::FromPy<double>::convert(obj);
    if (!value) {
        bind::add_note_to_current("while processing '" + putdata_signature().params[index].name + "'");
        return bind::raised();
    }
    return *value;
}

// The thread check comes before anything else. Both scale and offset are converted before `data`
// is looked at, so a bad offset raises before any pixel is written.
PyObject* putdata_formatted_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    bind::detail::HoldCount hold;
    if (!bind::check_thread<PyImage>(self)) return nullptr;
    return bind::detail::guarded([&]() -> PyObject* {
        const bind::Signature& sig = putdata_signature();
        std::array<PyObject*, 3> slots{};
        if (!bind::match_arguments(sig, args, nargs, kwnames, slots)) return nullptr;
        const auto scale = float_argument(1, slots[1], 1.0);
        if (!scale) return nullptr;
        const auto offset = float_argument(2, slots[2], 0.0);
        if (!offset) return nullptr;
        if (!putdata_formatted(self, slots[0], *scale, *offset)) return nullptr;
        return bind::Ref::none().release();
    });
}

// The member is built by hand with METH_FASTCALL | METH_KEYWORDS. The entry point is cast through
// a plain function pointer to PyCFunction. The docstring starts with the text signature followed
// by "\n--\n\n", the separator from which Python takes __text_signature__.
bind::Member putdata_member() {
    const bind::Signature& sig = putdata_signature();
    bind::Member m{bind::Member::Kind::Method};
    m.method = PyMethodDef{
        "putdata_formatted",
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&putdata_formatted_entry)),
        METH_FASTCALL | METH_KEYWORDS,
        bind::keep_text(sig.text_signature +
                        "\n--\n\nWrite a sequence of pixel values from the first pixel on, row by row.")};
    return m;
}

// getpixel_formatted is registered as a method and putpixel_mode as a mutator. putdata_formatted
// is registered as a plain member because it takes its own borrows.
const bind::AddMembers<PyImage> pixel_members{
    bind::method<&image_getpixel_formatted>("getpixel_formatted", "xy"),
    bind::mutator<&image_putpixel_mode>("putpixel_mode", "xy, value"),
    putdata_member(),
};

}  // namespace
}  // namespace vellum_py
