// Making images from nothing: `Image()`, `Image.new` (a Python colour turned
// into the fill word the core reads by mode), `Image.frombytes` and
// `Image.effect_noise_from_size`.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/color.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Image;
using Size = std::tuple<std::uint32_t, std::uint32_t>;

// `Image()` with no arguments is a 1×1 "RGB" image of fill word 0.
VlmResult<PyImage> image_init() {
    auto image = Image::new_("RGB", 1, 1, 0);
    if (!image) return std::unexpected(std::move(image).error());
    return PyImage(std::move(*image));
}

// Every reading of a non-text colour; each is tried on its own and fails
// quietly when it does not apply.
struct ColorReadings {
    std::optional<std::uint8_t> byte;                     // an integer 0..255
    std::optional<std::array<std::uint8_t, 2>> pair;      // (l, a)
    std::optional<std::array<std::uint8_t, 3>> triple;    // (r, g, b)
    std::optional<std::array<std::uint8_t, 4>> quad;      // (r, g, b, a)
    // Used for "I" and the "I;16" family, where values go beyond a byte.
    std::optional<std::int32_t> int32;
    // Used for "F"; filled by to_f32 from the double reading.
    std::optional<float> float32;
};

// Converts through FromPy and clears any exception on failure, so one colour can be tried against
// every reading.
template <class T>
std::optional<T> quietly(PyObject* obj) {
    auto value = bind::FromPy<T>::convert(obj);
    if (!value) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::move(*value);
}

// Only a tuple of exactly N items counts, not a list; an item that does not convert to a uint8
// rejects the whole tuple.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> tuple_reading(PyObject* obj) {
    if (!PyTuple_Check(obj) || PyTuple_Size(obj) != static_cast<Py_ssize_t>(N)) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto item = quietly<std::uint8_t>(PyTuple_GetItem(obj, static_cast<Py_ssize_t>(i)));
        if (!item) return std::nullopt;
        out[i] = *item;
    }
    return out;
}

// A 64-bit float as a 32-bit one; beyond the 32-bit range it becomes an
// infinity, as rounding to the nearest representable value does.
float to_f32(double value) {
    // This is the midpoint between the largest float and 2^128. Round-to-nearest (ties to even)
    // sends it and everything above to infinity. Converting such a double with static_cast would
    // be undefined, so those values are handled here explicitly.
    constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
    if (std::isfinite(value) && std::fabs(value) >= kRoundsToInfinity) {
        const float inf = std::numeric_limits<float>::infinity();
        return value < 0 ? -inf : inf;
    }
    return static_cast<float>(value);
}

ColorReadings read_color(PyObject* obj) {
    ColorReadings r;
    // A one-element tuple stands for its item, as the single-band modes'
    // message promises; a tuple inside it is not unpacked further.
    if (PyTuple_Check(obj) && PyTuple_Size(obj) == 1 && !PyTuple_Check(PyTuple_GetItem(obj, 0))) {
        obj = PyTuple_GetItem(obj, 0);
    }
    // Every reading is taken up front and fill_word picks one by mode: 7 fills byte, int32 and
    // float32; (1, 2, 3) fills only triple.
    r.byte = quietly<std::uint8_t>(obj);
    r.triple = tuple_reading<3>(obj);
    r.quad = tuple_reading<4>(obj);
    r.pair = tuple_reading<2>(obj);
    r.int32 = quietly<std::int32_t>(obj);
    if (auto d = quietly<double>(obj)) r.float32 = to_f32(*d);
    return r;
}

constexpr std::uint32_t pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return vellum::color::pack_rgba(b0, b1, b2, b3);
}

bool is_i16_mode(std::string_view mode) {
    return mode == "I;16" || mode == "I;16L" || mode == "I;16B" || mode == "I;16N";
}

// The fill word of a colour that is not a text (none counts as 0).
VlmResult<std::uint32_t> fill_word(std::string_view mode, const ColorReadings& r) {
    if (mode == "I" && r.int32) return static_cast<std::uint32_t>(*r.int32);
    if (mode == "F" && r.float32) return std::bit_cast<std::uint32_t>(*r.float32);
    if (is_i16_mode(mode) && r.int32) return static_cast<std::uint32_t>(*r.int32) & 0xFFFFu;
    if (r.byte) return std::uint32_t{*r.byte};
    if (r.pair) {
        if (mode == "P") return std::unexpected(VlmError::type_error("color must be int or single-element tuple"));
        const auto [l, a] = *r.pair;
        return pack(l, l, l, a);
    }
    if (r.triple) {
        if (mode == "1" || mode == "I" || mode == "L" || is_i16_mode(mode)) {
            return std::unexpected(VlmError::type_error("color must be int or single-element tuple"));
        }
        if (mode == "F") return std::unexpected(VlmError::type_error("must be real number, not tuple"));
        // A "P" triple is resolved by image_new itself, so the word here is unused.
        if (mode == "P") return 0u;
        const auto [red, green, blue] = *r.triple;
        return pack(red, green, blue, 255);
    }
    if (r.quad) {
        const auto [red, green, blue, alpha] = *r.quad;
        return pack(red, green, blue, alpha);
    }
    // A colour matching no reading, such as the list [1, 2, 3], fills with 0.
    return 0u;
}

VlmResult<PyImage> wrap(VlmResult<Image> image) {
    if (!image) return std::unexpected(std::move(image).error());
    return PyImage(std::move(*image));
}

bind::PyResult<PyImage> raise_vlm(VlmError error) { return map_error(std::move(error)).raise(); }

bind::PyResult<PyImage> raise_or_wrap(VlmResult<Image> image) {
    if (!image) return raise_vlm(std::move(image).error());
    return PyImage(std::move(*image));
}

// A str colour goes straight through parse_color_str; other colours go through read_color and
// fill_word. "P" then takes its own branches below.
bind::PyResult<PyImage> image_new(std::string mode, Size size, std::optional<bind::Ref> color) {
    const auto [width, height] = size;
    std::uint32_t fill = 0;
    ColorReadings readings;
    if (color && PyUnicode_Check(color->get())) {
        auto text = bind::utf8_view(color->get());
        if (!text) return bind::raised();
        auto parsed = vellum::color::parse_color_str(*text);
        if (!parsed) return raise_vlm(std::move(parsed).error());
        fill = *parsed;
    } else if (color) {
        readings = read_color(color->get());
        auto word = fill_word(mode, readings);
        if (!word) return raise_vlm(std::move(word).error());
        fill = *word;
    }
    if (mode == "P") {
        // No colour, or an int such as 5, makes a palette-index image of that index (0 when
        // absent).
        if (!color || readings.byte) {
            return raise_or_wrap(Image::new_palette_index(width, height, readings.byte.value_or(0)));
        }
        // (0, 0, 0, 128) is rejected; (0, 0, 0, 255) is packed with alpha 255 below.
        if (readings.quad && (*readings.quad)[3] < 255) {
            return raise_vlm(VlmError::value_error("cannot add non-opaque RGBA color to RGB palette"));
        }
        if (readings.quad) {
            const auto& q = *readings.quad;
            return raise_or_wrap(Image::new_("P", width, height, pack(q[0], q[1], q[2], 255)));
        }
        if (readings.triple) {
            const auto& t = *readings.triple;
            return raise_or_wrap(Image::new_("P", width, height, pack(t[0], t[1], t[2], 255)));
        }
    }
    // Every other mode, plus "P" with a text colour or a pair, uses the fill word computed above.
    return raise_or_wrap(Image::new_(mode, width, height, fill));
}

VlmResult<PyImage> image_frombytes(std::string mode, Size size, std::vector<std::uint8_t> data,
                                   bind::Omittable<std::string> decoder_name) {
    // Only "raw" is accepted; any other name yields an I/O error inside the lock-free part.
    const std::string decoder = decoder_name.value.value_or("raw");
    const auto [width, height] = size;
    return bind::without_gil([&]() -> VlmResult<PyImage> {
        if (decoder != "raw") return std::unexpected(VlmError::io_error("decoder " + decoder + " not available"));
        return wrap(Image::frombytes(mode, width, height, data));
    });
}

// An "L" image of zeros with one pending noise operation: the noise is made
// when the pixels are needed.
VlmResult<PyImage> image_effect_noise_from_size(Size size, double sigma) {
    const auto [width, height] = size;
    auto base = Image::new_("L", width, height, pack(0, 0, 0, 255));
    if (!base) return std::unexpected(std::move(base).error());
    // The base stays zero-filled; the returned image carries the noise operation with the given
    // sigma.
    return PyImage(base->push_op(vellum::pipeline::PipelineOp::EffectNoise{sigma}));
}

const bind::AddMembers<PyImage> construct_members{
    bind::constructor<&image_init>(""),
    bind::class_method<PyImage, &image_new>("new", "mode, size, color=None"),
    bind::static_method<PyImage, &image_frombytes>("frombytes", "mode, size, data, decoder_name='raw'"),
    bind::static_method<PyImage, &image_effect_noise_from_size>("effect_noise_from_size", "size, sigma"),
};

}  // namespace
}  // namespace vellum_py
