/*
 * Moves single pixels and written values between the raster core and Python. `read_pixel` fetches
 * one pixel of a `DynamicImage` and picks its shape from the mode string: a 64-bit integer, a
 * double, or a tuple of up to four bytes. `pixel_to_python` then turns that `PixelValue` into a
 * Python int, float or tuple. For writes, `classify_color` sorts the colour of a single-pixel
 * write into kinds, and `putdata_item` converts one item of a whole-image write. `bulk_input`
 * reads an exact list or tuple of plain ints and floats in one pass, and returns nothing for any
 * other input.
 */
#include "vellum-py/image/pixel_convert.hpp"

#include "vellum-py/bind/convert.hpp"
#include "vellum/image/pixel_access.hpp"

#include <cstring>
#include <utility>

namespace vellum_py::pixel {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::PutdataInput;
using vellum::image::PutdataValue;
using vellum::image::PutdataValueKind;
using vellum::raster::dynamic::DynamicImage;

// ---- reading one pixel -------------------------------------------------------

namespace {

// Appends the given channels in order and counts them. The callers pass two, three or four
// channels.
ByteTuple bytes_of(std::initializer_list<std::uint8_t> channels) {
    ByteTuple t;
    for (std::uint8_t c : channels) t.channels[t.count++] = c;
    return t;
}

// The four bytes of scalar pixel i of "I" or "F" storage.
VlmResult<std::array<std::uint8_t, 4>> scalar_bytes(const DynamicImage& pixels, std::uint64_t i) {
    // 4 * i + 4 must fit 64 bits; the storage must hold that many bytes.
    if (i > (UINT64_MAX - 4) / 4) return std::unexpected(VlmError::internal_error("scalar pixel offset overflow"));
    // For i = 10 the pixel occupies bytes 40 to 43, so `end` is 44 and the copy starts at 40.
    const std::uint64_t end = 4 * i + 4;
    const auto bytes = pixels.as_bytes();
    if (bytes.size() < end) return std::unexpected(VlmError::internal_error("scalar pixel index out of bounds"));
    std::array<std::uint8_t, 4> out{};
    std::memcpy(out.data(), bytes.data() + (end - 4), 4);
    return out;
}

}  // namespace

VlmResult<PixelValue> read_pixel(const DynamicImage& pixels, std::string_view mode, std::uint32_t x,
                                 std::uint32_t y) {
    const std::uint32_t width = pixels.width();
    if (x >= width || y >= pixels.height()) {
        return std::unexpected(VlmError::index_error("image index out of range"));
    }
    // The index is row-major and computed in 64 bits, so `y * width` cannot wrap. For example,
    // width 1000, x = 5 and y = 3 give 3005.
    const std::uint64_t index = std::uint64_t{y} * width + x;

    // "I" reads the four bytes as a native-order int32, and "F" as a native-order float widened to
    // double. Using `memcpy` means the bytes need no alignment.
    if (mode == "I" || mode == "F") {
        auto raw = scalar_bytes(pixels, index);
        if (!raw) return std::unexpected(std::move(raw).error());
        if (mode == "I") {
            std::int32_t v = 0;
            std::memcpy(&v, raw->data(), 4);
            return PixelValue(std::int64_t{v});
        }
        float f = 0.0f;
        std::memcpy(&f, raw->data(), 4);
        return PixelValue(static_cast<double>(f));
    }
    if (vellum::image::is_l16_mode(mode)) {
        // 16-bit grey storage is read in place; any other layout is converted
        // first (the conversion works on whole images).
        using vellum::raster::dynamic::ImageLuma16;
        std::optional<ImageLuma16> converted;
        const ImageLuma16* grey = pixels.get_if<ImageLuma16>();
        // `converted` owns the converted image, so `grey` stays valid until the function returns.
        if (grey == nullptr) grey = &converted.emplace(pixels.to_luma16());
        const auto samples = grey->inner_pixels();
        if (index >= samples.size()) {
            return std::unexpected(VlmError::internal_error("I;16 pixel index out of bounds"));
        }
        return PixelValue(std::int64_t{samples[index]});
    }

    // All four channels are read for every mode, and each mode then keeps only the ones it needs.
    const auto p = pixels.get_pixel(x, y);
    const std::uint8_t c0 = p[0], c1 = p[1], c2 = p[2], c3 = p[3];
    if (mode == "1" || mode == "L" || mode == "P") return PixelValue(std::int64_t{c0});
    if (mode == "LA" || mode == "La" || mode == "PA") return PixelValue(bytes_of({c0, c3}));
    if (mode == "LAB") {
        // a and b are stored offset by 128; the difference wraps modulo 256.
        return PixelValue(bytes_of({c0, static_cast<std::uint8_t>(c1 - 128), static_cast<std::uint8_t>(c2 - 128)}));
    }
    if (mode == "RGBA" || mode == "RGBa" || mode == "RGBX" || mode == "CMYK") {
        return PixelValue(bytes_of({c0, c1, c2, c3}));
    }
    // Any mode not named above gives its first three channels.
    return PixelValue(bytes_of({c0, c1, c2}));
}

// Integers and doubles convert directly. A byte tuple becomes a Python tuple of ints, one per
// counted channel.
bind::PyResult<bind::Ref> pixel_to_python(const PixelValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return bind::to_python(*i);
    if (const auto* f = std::get_if<double>(&value)) return bind::to_python(*f);
    const auto& t = std::get<ByteTuple>(value);
    auto tuple = bind::checked(PyTuple_New(t.count));
    if (!tuple) return bind::raised();
    for (std::uint8_t k = 0; k < t.count; ++k) {
        auto item = bind::to_python(t.channels[k]);
        if (!item) return bind::raised();
        // `PyTuple_SetItem` takes over the item's reference, which is why the item is released
        // rather than kept.
        PyTuple_SetItem(tuple->get(), k, item->release());
    }
    return tuple;
}

// ---- the colour of a single-pixel write ----------------------------------------

ColorArg classify_color(PyObject* obj) {
    // The checks run in a fixed order: an integer through the index protocol, then a non-string
    // sequence of ints, then a non-string sequence of floats, then anything convertible to float,
    // and finally `ColorOther`. Strings are kept out of the sequence branch because a Python str
    // is itself a sequence. Each failed attempt clears its Python error, so the next attempt
    // starts clean.
    if (auto v = bind::index_to_i64(obj)) return ColorInt{*v};
    PyErr_Clear();
    if (!PyUnicode_Check(obj) && PySequence_Check(obj)) {
        if (auto ints = bind::FromPy<std::vector<std::int64_t>>::convert(obj)) return ColorInts{std::move(*ints)};
        PyErr_Clear();
        if (auto floats = bind::FromPy<std::vector<double>>::convert(obj)) return ColorFloats{std::move(*floats)};
        PyErr_Clear();
    }
    if (auto f = bind::FromPy<double>::convert(obj)) return ColorFloat{*f};
    PyErr_Clear();
    return ColorOther{};
}

// ---- items of a whole-image write ------------------------------------------------

namespace {

// A one-element tuple must hold an int, and is then packed like a bare int. The error for a
// non-int differs for two-channel kinds. Longer tuples keep every element as a 128-bit value: the
// first is read as int64 and the rest as int32, and any conversion failure passes on the Python
// error.
bind::PyResult<PutdataValue> tuple_item(PyObject* item, PutdataValueKind kind) {
    const Py_ssize_t n = PyTuple_Size(item);
    if (n < 0) return bind::raised();
    if (n == 1) {
        PyObject* only = PyTuple_GetItem(item, 0);
        if (only == nullptr) return bind::raised();
        if (!PyLong_Check(only)) {
            if (kind.channels == 2) {
                return bind::raise(PyExc_SystemError, "new style getargs format but argument is not a tuple");
            }
            return bind::raise(PyExc_TypeError, "color must be int, or tuple of one, three or four elements");
        }
        auto v = bind::index_to_i64(only);
        if (!v) return bind::raised();
        return PutdataValue::packed(*v);
    }
    std::vector<__int128> values;
    values.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* element = PyTuple_GetItem(item, k);
        if (element == nullptr) return bind::raised();
        if (k == 0) {
            auto v = bind::FromPy<std::int64_t>::convert(element);
            if (!v) return bind::raised();
            values.push_back(*v);
        } else {
            auto v = bind::FromPy<std::int32_t>::convert(element);
            if (!v) return bind::raised();
            values.push_back(*v);
        }
    }
    return PutdataValue::tuple(std::move(values));
}

}  // namespace

bind::PyResult<PutdataValue> putdata_item(PyObject* item, PutdataValueKind kind) {
    // For tuple kinds, an int is packed, a float becomes a scalar, a tuple goes to `tuple_item`,
    // and anything else is a TypeError.
    if (kind.tuple) {
        if (PyLong_Check(item)) {
            auto v = bind::index_to_i64(item);
            if (!v) return bind::raised();
            return PutdataValue::packed(*v);
        }
        if (PyFloat_Check(item)) {
            const double v = PyFloat_AsDouble(item);
            if (v == -1.0 && PyErr_Occurred()) return bind::raised();
            return PutdataValue::scalar(v);
        }
        if (PyTuple_Check(item)) return tuple_item(item, kind);
        return bind::raise(PyExc_TypeError, "color must be int or tuple");
    }
    // For scalar kinds, any sequence becomes an empty tuple value, and other items are converted
    // to floats.
    if (PySequence_Check(item)) return PutdataValue::tuple({});
    const double v = PyFloat_AsDouble(item);
    if (v == -1.0 && PyErr_Occurred()) {
        // A value with no float conversion is written as -1.0.
        PyErr_Clear();
        return PutdataValue::scalar(-1.0);
    }
    return PutdataValue::scalar(v);
}

// Accepts only an exact list or an exact tuple. Values stay integers while every item is an exact
// int that fits in 64 bits. An exact float, or a larger int, switches the whole result to doubles,
// but only for scalar kinds. For example, [1, 2, 2.5] gives 1.0, 2.0 and 2.5. Any other item type,
// or a float or oversized int for a tuple kind, returns nothing.
std::optional<PutdataInput> bulk_input(PyObject* seq, PutdataValueKind kind) {
    const bool is_list = PyList_CheckExact(seq);
    if (!is_list && !PyTuple_CheckExact(seq)) return std::nullopt;
    const Py_ssize_t n = is_list ? PyList_Size(seq) : PyTuple_Size(seq);
    // A negative size means the size lookup raised an error. That error is cleared, and nothing is
    // returned.
    if (n < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    // Exact ints and floats convert without running Python code, so the list
    // cannot change while it is read; the items are borrowed.
    std::vector<std::int64_t> ints;
    std::vector<double> floats;
    bool as_floats = false;
    ints.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = is_list ? PyList_GetItem(seq, i) : PyTuple_GetItem(seq, i);
        if (item == nullptr) {
            PyErr_Clear();
            return std::nullopt;
        }
        if (PyLong_CheckExact(item)) {
            // Once the result is in doubles, ints skip this branch and are converted by
            // `PyFloat_AsDouble` below.
            if (!as_floats) {
                int overflow = 0;
                const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
                if (overflow == 0) {
                    if (v == -1 && PyErr_Occurred()) {
                        PyErr_Clear();
                        return std::nullopt;
                    }
                    ints.push_back(v);
                    continue;
                }
                // Beyond 64 bits: only a scalar image can still take the whole list,
                // as numbers.
                if (kind.tuple) return std::nullopt;
            }
        } else if (!(PyFloat_CheckExact(item) && !kind.tuple)) {
            return std::nullopt;
        }
        if (!as_floats) {
            // The integers so far become numbers, exactly as the core turns
            // integers into numbers for a scalar image.
            as_floats = true;
            floats.reserve(static_cast<std::size_t>(n));
            for (std::int64_t v : ints) floats.push_back(static_cast<double>(v));
            // Swapping with an empty vector frees the integer buffer, which is no longer needed.
            std::vector<std::int64_t>().swap(ints);
        }
        const double v = PyFloat_AsDouble(item);
        if (v == -1.0 && PyErr_Occurred()) {
            // An integer too large for a float.
            PyErr_Clear();
            return std::nullopt;
        }
        floats.push_back(v);
    }
    if (as_floats) return PutdataInput{PutdataInput::Floats{std::move(floats)}};
    return PutdataInput{PutdataInput::Integers{std::move(ints)}};
}

}  // namespace vellum_py::pixel
