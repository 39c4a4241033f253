// Module functions for the outside layer's statistics, EXIF object and byte
// helpers: stat_from_histogram, exif_compat_fields, imaging_core_to_bytes and
// align_row_to_32. They keep the interpreter lock: the work is small.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/analysis_convert.hpp"
#include "vellum/image/stats.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;

bind::PyResult<bind::Ref> stat_from_histogram(std::vector<double> data) {
    return stat_result_to_python(vellum::image::stat_from_histogram(data));
}

bind::PyResult<bind::Ref> exif_compat_fields(std::optional<std::vector<std::uint8_t>> raw, bool loaded_exif) {
    bind::Ref dict = bind::Ref::steal(PyDict_New());
    if (!dict) return bind::raised();
    auto set = [&](const char* key, bind::PyResult<bind::Ref> value) {
        return value && PyDict_SetItemString(dict.get(), key, value->get()) == 0;
    };
    // _loaded_exif holds the raw bytes only when loaded_exif is true and raw was given. Otherwise
    // it is None.
    bind::PyResult<bind::Ref> loaded = (loaded_exif && raw) ? bind::ToPy<bind::Bytes>::convert(bind::Bytes{*raw})
                                                              : bind::PyResult<bind::Ref>(bind::Ref::none());
    if (!set("_loaded_exif", std::move(loaded)) || !set("_loaded", bind::ToPy<bool>::convert(true)))
        return bind::raised();
    // Missing or empty data yields a dict with only _loaded_exif and _loaded.
    if (!raw || raw->empty()) return dict;
    std::span<const std::uint8_t> data(*raw);
    static constexpr std::uint8_t EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};
    // A leading "Exif\0\0" marker is skipped, so head and endian describe the TIFF header that
    // follows.
    if (data.size() >= 6 && std::equal(EXIF_HEADER, EXIF_HEADER + 6, data.begin())) data = data.subspan(6);
    const auto head = data.first(std::min<std::size_t>(8, data.size()));
    if (!set("fp", bind::Ref::none()) ||
        !set("head", bind::ToPy<bind::Bytes>::convert(bind::Bytes{{head.begin(), head.end()}})))
        return bind::raised();
    // The TIFF magic 42 in either byte order marks a header. "II" gives "<", and any other first
    // pair gives ">".
    if (data.size() >= 4 && ((data[2] == 0x2A && data[3] == 0) || (data[2] == 0 && data[3] == 0x2A))) {
        const bool little = data[0] == 'I' && data[1] == 'I';
        if (!set("endian", bind::ToPy<std::string>::convert(little ? "<" : ">"))) return bind::raised();
    }
    // bigtiff is set only when loaded_exif is false.
    if (!loaded_exif && !set("bigtiff", bind::ToPy<bool>::convert(false))) return bind::raised();
    return dict;
}

bind::PyResult<bind::Bytes> imaging_core_to_bytes(PyObject* values) {
    // Integers are tried first. The float attempt only chooses which TypeError message to give,
    // and a float list is never converted to bytes.
    auto ints = bind::FromPy<std::vector<std::int64_t>>::convert(values);
    if (!ints) {
        PyErr_Clear();
        auto floats = bind::FromPy<std::vector<double>>::convert(values);
        const bool numbers = floats.has_value();
        if (!numbers) PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, numbers ? "'float' object cannot be interpreted as an integer"
                                                 : "'tuple' object cannot be interpreted as an integer");
        return bind::raised();
    }
    bind::Bytes out;
    out.data.reserve(ints->size());
    for (std::int64_t v : *ints) {
        // Each value must fit in a byte. 256 or -1 raises ValueError and returns no partial
        // result.
        if (v < 0 || v > 255) {
            PyErr_SetString(PyExc_ValueError, "bytes must be in range(0, 256)");
            return bind::raised();
        }
        out.data.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

VlmResult<bind::Bytes> align_row_to_32(std::vector<std::uint8_t> data, std::uint32_t width,
                                       bind::Omittable<std::uint8_t> bits_per_pixel) {
    // Row bytes are rounded up from bits. Width 5 at 1 bit per pixel gives (5 + 7) / 8 = 1 byte,
    // and with bits_per_pixel omitted each pixel takes one byte.
    const std::uint64_t row = bits_per_pixel.given()
                                  ? (std::uint64_t{width} * *bits_per_pixel.value + 7) / 8
                                  : std::uint64_t{width};
    // Rows that are already multiples of four bytes, and zero-length rows, come back unchanged.
    if (row == 0 || row % 4 == 0) return bind::Bytes{std::move(data)};
    if (data.empty()) return bind::Bytes{};
    if (data.size() < row) return std::unexpected(VlmError::value_error("align_row_to_32: data shorter than one row"));
    // Whole rows are counted and each is padded up to four bytes. With a 3-byte row and 10 bytes,
    // rows = 3, padded = 4, and the tenth byte is not copied.
    const std::uint64_t rows = data.size() / row, padded = row + (4 - row % 4);
    bind::Bytes out;
    out.data.assign(static_cast<std::size_t>(rows * padded), 0);
    for (std::uint64_t y = 0; y < rows; ++y)
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    out.data.begin() + static_cast<std::ptrdiff_t>(y * padded));
    return out;
}

const bind::AddFunctions analysis_functions{
    bind::function<&stat_from_histogram>("stat_from_histogram", "data"),
    bind::function<&exif_compat_fields>("exif_compat_fields", "raw, loaded_exif"),
    bind::function<&imaging_core_to_bytes>("imaging_core_to_bytes", "values"),
    bind::function<&align_row_to_32>(
        "align_row_to_32", "data, width, bits_per_pixel=8",
        "Align each scanline to a 4-byte boundary (Qt/BMP compatibility).\n"
        "Each row of width x bits_per_pixel bits is padded with zero bytes to a multiple of four bytes."),
};

}  // namespace
}  // namespace vellum_py
