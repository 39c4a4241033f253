// Pixel values between Python and the image core: one pixel read out of
// materialised storage as the value Python sees for its mode, the forms a
// colour argument of a single-pixel write can take, and the items of a
// whole-image write turned into the core's put-data values.
#pragma once

#include "vellum-py/bind/convert.hpp"
#include "vellum/error.hpp"
#include "vellum/image/pixel_access.hpp"
#include "vellum/raster/dynamic.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace vellum_py::pixel {

// ---- reading one pixel -------------------------------------------------------

// Two, three or four 8-bit channels.
struct ByteTuple {
    std::array<std::uint8_t, 4> channels{};
    std::uint8_t count = 0;
    friend bool operator==(const ByteTuple&, const ByteTuple&) = default;
};

// What Python receives for one pixel: an int (an 8-bit value, a signed
// 32-bit "I" sample or a 16-bit sample), a float ("F") or a tuple of bytes.
using PixelValue = std::variant<std::int64_t, double, ByteTuple>;

// Pixel (x, y) of materialised storage that carries `mode`. IndexError
// "image index out of range" outside the storage; InternalError "scalar
// pixel offset overflow", "scalar pixel index out of bounds" or "I;16 pixel
// index out of bounds" when the storage is too short for the pixel. Touches
// no Python object.
vellum::error::VlmResult<PixelValue> read_pixel(const vellum::raster::dynamic::DynamicImage& pixels,
                                                std::string_view mode, std::uint32_t x, std::uint32_t y);

// A new int, float or tuple of ints.
bind::PyResult<bind::Ref> pixel_to_python(const PixelValue& value);

// ---- the colour of a single-pixel write ----------------------------------------

// The forms tried in order: an integer fitting signed 64 bits, a sequence
// (not a str) of such integers, a sequence of floats, one float; anything
// else is kept as Other.
struct ColorInt {
    std::int64_t value = 0;
};
struct ColorInts {
    std::vector<std::int64_t> values;
};
struct ColorFloats {
    std::vector<double> values;
};
struct ColorFloat {
    double value = 0.0;
};
struct ColorOther {};
using ColorArg = std::variant<ColorInt, ColorInts, ColorFloats, ColorFloat, ColorOther>;

// Classifies `obj`; the conversion errors of the forms that did not fit are
// dropped. Python code of the object (its __index__, __float__, __len__,
// __getitem__) may run.
ColorArg classify_color(PyObject* obj);

// ---- items of a whole-image write ------------------------------------------------

// One item of a write into an image of `kind`, as the core value to write at
// one pixel. Tuple-kind images take an int (packed channels), a float, or a
// tuple of integers (a one-element tuple holds the packed int); scalar-kind
// images take anything with a float conversion (-1.0 when that fails), and a
// sequence item becomes an empty tuple value that the core refuses. Raises
// SystemError / TypeError / OverflowError as the item's shape requires.
bind::PyResult<vellum::image::PutdataValue> putdata_item(PyObject* item, vellum::image::PutdataValueKind kind);

// The whole of an exact list or exact tuple converted in one pass when every
// item is exactly an int (tuple-kind images) or exactly an int or a float
// (scalar-kind images) and fits the target: signed 64-bit integers, or, for
// scalar-kind images holding a float or an integer beyond 64 bits, 64-bit
// floats. Nothing when the sequence must be written item by item. No Python
// code runs and no exception is left set.
std::optional<vellum::image::PutdataInput> bulk_input(PyObject* seq, vellum::image::PutdataValueKind kind);

}  // namespace vellum_py::pixel

// A pixel value is returned to Python as an int, a float or a tuple of ints.
template <>
struct vellum_py::bind::ToPy<vellum_py::pixel::PixelValue> {
    static PyResult<Ref> convert(const vellum_py::pixel::PixelValue& value) {
        return vellum_py::pixel::pixel_to_python(value);
    }
};
