// The transform method of `Image`: the data and fill colour arguments are
// classified with the interpreter lock held; the filter, fill and method checks
// and the appended operation run without it.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/geometry_methods.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/transform_front.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vellum_py {
namespace {

namespace tf = vellum::ops::transform_front;
using vellum::image::Image;

// Flat numbers, (box, quad) tuples, nested number sequences, a dict, a str,
// another object (its type's name), or none; the first that fits.
tf::TransformData transform_data_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return {};
    if (!PyUnicode_Check(obj)) {
        if (auto flat = try_convert<std::vector<double>>(obj)) return {std::move(*flat)};
        using Pair = std::pair<std::vector<double>, std::vector<double>>;
        if (auto pairs = try_convert<std::vector<Pair>>(obj)) {
            std::vector<tf::MeshPair> mesh;
            mesh.reserve(pairs->size());
            for (auto& [box, quad] : *pairs) mesh.push_back({std::move(box), std::move(quad)});
            return {std::move(mesh)};
        }
        if (auto raw = try_convert<std::vector<tf::RawMeshElement>>(obj)) return {std::move(*raw)};
    }
    if (PyDict_Check(obj)) return {tf::TransformData::Dict{}};
    if (PyUnicode_Check(obj)) return {tf::TransformData::Str{}};
    return {vellum::ops::geometry_front::TypeName{bind::type_name(obj)}};
}

// An integer, a float, a str, a sequence of integers, a sequence of numbers,
// invalid, or none; the first that fits.
tf::FillColorInput fill_from_python(PyObject* obj) {
    if (obj == nullptr || obj == Py_None) return {};
    if (auto n = try_convert<std::int64_t>(obj)) return {*n};
    if (auto f = try_convert<double>(obj)) return {*f};
    if (PyUnicode_Check(obj)) {
        if (auto text = try_convert<std::string>(obj)) return {std::move(*text)};
        return {tf::FillColorInput::Invalid{}};
    }
    if (auto ints = try_convert<std::vector<std::int64_t>>(obj)) return {std::move(*ints)};
    if (auto floats = try_convert<std::vector<double>>(obj)) return {tf::FillColorInput::FloatSequence{std::move(*floats)}};
    return {tf::FillColorInput::Invalid{}};
}

bind::PyResult<PyImage> image_transform(const PyImage& self, std::tuple<std::uint32_t, std::uint32_t> size,
                                        std::int32_t method, PyObject* data, std::optional<std::int32_t> resample,
                                        std::optional<std::int32_t> fill, PyObject* fillcolor) {
    (void)fill;  // only checked as an integer by its conversion
    const tf::TransformData d = transform_data_from_python(data);
    const tf::FillColorInput fc = fill_from_python(fillcolor);
    const auto [w, h] = size;
    auto out = bind::without_gil([&] { return tf::transform(self.image, w, h, method, d, resample.value_or(0), fc); });
    if (!out) return map_error(std::move(out).error()).raise();
    return PyImage(std::move(*out));
}

const bind::AddMembers<PyImage> transform_members{
    bind::method<&image_transform>("transform", "size, method, data=None, resample=0, fill=1, fillcolor=None",
                                   "A new image of `size` sampled through an affine (0), extent (1), "
                                   "perspective (2), quad (3) or mesh (4) map."),
};

}  // namespace
}  // namespace vellum_py
