// The filter methods of `Image`: filters given as objects or by name, the mode
// precondition, user kernels, blurs, rank filters, 3D colour tables, and the two
// filters computed on the spot (mode filter, unsharp mask); and the module
// function kernel_validate_coefficients. Arguments are converted and the binding's
// own range tests run with the interpreter lock held; the core work runs without
// it, except in `filter` and `validate_filter`, which keep it (`filter` calls back
// into Python).
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/geometry_methods.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/ops/filter.hpp"
#include "vellum/ops/local_filters.hpp"
#include "vellum/ops/param_filters.hpp"

namespace vellum_py {

namespace flt = vellum::ops::filter;
namespace pf = vellum::ops::param_filters;
namespace lf = vellum::ops::local_filters;
using vellum::error::VlmResult;
using vellum::image::Image;

// The radius argument of gaussian_blur and box_blur: none gives (2, 2), a number r
// gives (r, r), a sequence of exactly two numbers gives them in order.
bind::PyResult<std::pair<double, double>> blur_radius_pair_from_python(PyObject* obj) {
    // A number is tried before a sequence, so 3 or 3.5 gives the pair (3, 3) or (3.5, 3.5); a
    // sequence is tried only when that conversion fails.
    if (obj == nullptr || obj == Py_None) return std::pair{2.0, 2.0};
    if (auto r = try_convert<double>(obj)) return std::pair{*r, *r};
    auto seq = try_convert<std::vector<double>>(obj);
    if (!seq) return bind::raise(PyExc_TypeError, "radius must be a number or a sequence of two numbers");
    // A sequence of the wrong length, such as [1, 2, 3], is refused with a TypeError that names
    // its length, here 3.
    if (seq->size() != 2)
        return bind::raise(PyExc_TypeError, "argument 1 must be sequence of length 2, not " + std::to_string(seq->size()));
    return std::pair{(*seq)[0], (*seq)[1]};
}

namespace {

// Turns a core result into a new Image or raises the mapped Python exception. Each method below
// calls it on the value without_gil returns, outside the lambda, so core errors become Python
// exceptions in this one place.
bind::PyResult<PyImage> result_image(VlmResult<Image> image) {
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

// 2^32, the first value a std::uint32_t cannot hold; the size and rank checks test against it
// before they narrow.
constexpr std::int64_t U32_LIMIT = 4294967296;

// The size of the rank filters and the mode filter: None is 3; negative sizes
// and sizes of 2^32 or more are refused here.
bind::PyResult<std::uint32_t> filter_size(std::optional<std::int64_t> size, bool allow_negative) {
    // For example, None gives 3, 5 gives 5, and 4294967296 raises OverflowError. With
    // allow_negative false, -1 raises ValueError.
    const std::int64_t s = size.value_or(3);
    if (s < 0 && !allow_negative) return bind::raise(PyExc_ValueError, "bad kernel size");
    if (s >= U32_LIMIT) return bind::raise(PyExc_OverflowError, "Python int too large to convert to C ssize_t");
    // A negative size gets here only when allow_negative is true, and it is passed on as 0.
    return static_cast<std::uint32_t>(s < 0 ? 0 : s);
}

// Shared by median_filter, max_filter and min_filter. These pass rank 0; only image_rank_filter
// supplies a rank of its own.
bind::PyResult<PyImage> rank_method(const PyImage& self, std::optional<std::int64_t> size, pf::RankKind kind) {
    auto s = filter_size(size, false);
    if (!s) return bind::raised();
    // The size is checked while the lock is still held, so a bad size raises before any core work
    // starts.
    return result_image(bind::without_gil([&] { return pf::rank_filter(self.image, kind, *s, 0); }));
}

bind::PyResult<PyImage> image_median_filter(const PyImage& self, std::optional<std::int64_t> size) {
    return rank_method(self, size, pf::RankKind::Median);
}
bind::PyResult<PyImage> image_max_filter(const PyImage& self, std::optional<std::int64_t> size) {
    return rank_method(self, size, pf::RankKind::Max);
}
bind::PyResult<PyImage> image_min_filter(const PyImage& self, std::optional<std::int64_t> size) {
    return rank_method(self, size, pf::RankKind::Min);
}

bind::PyResult<PyImage> image_rank_filter(const PyImage& self, std::optional<std::int64_t> size,
                                          std::optional<std::int64_t> rank) {
    auto s = filter_size(size, false);
    if (!s) return bind::raised();
    // A missing rank is 0. The two range tests mirror filter_size, so the cast below never
    // truncates: -1 raises ValueError and 2^32 raises OverflowError.
    const std::int64_t r = rank.value_or(0);
    if (r < 0) return bind::raise(PyExc_ValueError, "bad rank value");
    if (r >= U32_LIMIT) return bind::raise(PyExc_OverflowError, "Python int too large to convert to C ssize_t");
    return result_image(bind::without_gil(
        [&] { return pf::rank_filter(self.image, pf::RankKind::Rank, *s, static_cast<std::uint32_t>(r)); }));
}

bind::PyResult<PyImage> image_gaussian_blur(const PyImage& self, PyObject* radius) {
    auto r = blur_radius_pair_from_python(radius);
    if (!r) return bind::raised();
    return result_image(bind::without_gil([&] { return pf::gaussian_blur(self.image, r->first, r->second); }));
}

bind::PyResult<PyImage> image_box_blur(const PyImage& self, PyObject* radius) {
    auto r = blur_radius_pair_from_python(radius);
    if (!r) return bind::raised();
    return result_image(bind::without_gil([&] { return pf::box_blur(self.image, r->first, r->second); }));
}

bind::PyResult<PyImage> image_kernel_filter(const PyImage& self, std::optional<std::vector<double>> kernel,
                                            std::optional<double> scale, double offset,
                                            std::tuple<std::uint32_t, std::uint32_t> size) {
    // Nothing about the kernel, scale or size is checked here; all of it goes to the core call,
    // which runs without the lock.
    const auto [w, h] = size;
    return result_image(
        bind::without_gil([&] { return pf::kernel_filter(self.image, kernel, scale, offset, w, h); }));
}

// A module function, not a method. It runs with the lock held; success is an empty std::monostate,
// and a core error is handed back unmapped.
VlmResult<std::monostate> kernel_validate_coefficients(std::optional<std::vector<double>> kernel,
                                                       std::tuple<std::uint32_t, std::uint32_t> size) {
    const auto [w, h] = size;
    auto ok = pf::kernel_validate_coefficients(kernel, w, h);
    if (!ok) return std::unexpected(std::move(ok).error());
    return std::monostate{};
}

bind::PyResult<PyImage> image_color3dlut(const PyImage& self, std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> size,
                                         std::vector<double> table, std::optional<std::uint32_t> channels,
                                         std::optional<std::string> target_mode) {
    // The grid takes the size tuple's three entries in order.
    const pf::LutSize grid{std::get<0>(size), std::get<1>(size), std::get<2>(size)};
    // When channels is left out, 3 channels are assumed, both for preparing the table and for the
    // mapping.
    const std::uint32_t ch = channels.value_or(3);
    // The table is prepared while the lock is held, so a malformed table raises before the lock is
    // released. The prepared table is then moved into the core call.
    auto prepared = pf::color3dlut_prepare_table(pf::LutTable{std::move(table), std::nullopt}, grid, ch);
    if (!prepared) return map_error(std::move(prepared).error()).raise();
    return result_image(bind::without_gil(
        [&] { return pf::color3dlut(self.image, grid, std::move(*prepared), ch, target_mode); }));
}

// Keeps the lock and does no conversion: the mode check runs on the name exactly as given.
VlmResult<std::monostate> image_validate_filter(const PyImage& self, std::string filter_name) {
    auto ok = flt::validate_filter(self.image, filter_name);
    if (!ok) return std::unexpected(std::move(ok).error());
    return std::monostate{};
}

// Unlike image_filter, this method makes no call back into Python, so the whole filter runs
// without the lock.
bind::PyResult<PyImage> image_filter_name(const PyImage& self, std::string filter_type) {
    return result_image(bind::without_gil([&] { return flt::filter(self.image, filter_type); }));
}

// The filter-object protocol: a class is instantiated first; the name is the
// object's str `name` attribute, else its type's name; `_apply` is called with a
// new Image holding a copy of this image and must return an Image.
bind::PyResult<PyImage> image_filter(const PyImage& self, PyObject* filter_type) {
    // The Ref holds the argument itself unless the argument is callable. Any callable, not only a
    // class, is then called with no arguments, and its result takes the argument's place.
    bind::Ref filter_object = bind::Ref::borrow(filter_type);
    if (PyCallable_Check(filter_type)) {
        auto made = bind::checked(PyObject_CallNoArgs(filter_type));
        if (!made) return bind::raised();
        filter_object = std::move(*made);
    }
    // The type's name is taken first, so it stands whenever `name` is missing, is not a str, or
    // cannot be read as UTF-8.
    std::string name = bind::type_name(filter_object.get());
    if (PyObject* attr = PyObject_GetAttrString(filter_object.get(), "name")) {
        if (PyUnicode_Check(attr)) {
            if (auto text = bind::utf8_view(attr)) name = std::string(*text);
        }
        Py_DECREF(attr);
    }
    // This also clears an error left by utf8_view, so a `name` that cannot be encoded falls back
    // to the type's name rather than raising.
    PyErr_Clear();  // a missing or failing `name` leaves the type's name
    // Validation comes before `_apply` is looked up, so a mode that cannot take the filter raises
    // the mapped error even for an object that has no `_apply`.
    auto ok = flt::validate_filter(self.image, name);
    if (!ok) return map_error(std::move(ok).error()).raise();

    // steal takes over the new reference that the lookup returns; a null Ref means the lookup
    // failed with an exception set.
    bind::Ref apply = bind::Ref::steal(PyObject_GetAttrString(filter_object.get(), "_apply"));
    if (!apply) {
        // Only a missing attribute becomes the TypeError below; any other exception raised by the
        // lookup propagates unchanged.
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return bind::raise(PyExc_TypeError, "filter argument should be ImageFilter.Filter instance or class");
        }
        return bind::raised();
    }
    // `_apply` receives a new Image holding a clone, so whatever it does to its argument leaves
    // this image's pixels as they were.
    auto copy = bind::new_object<PyImage>(PyImage(self.image.clone()));
    if (!copy) return bind::raised();
    auto returned = bind::checked(PyObject_CallFunctionObjArgs(apply.get(), copy->get(), nullptr));
    if (!returned) return bind::raised();
    // The conversion raises when `_apply` returns something other than an Image. The result is
    // cloned again, so the returned Image shares nothing with the object the Python code got back.
    auto image = bind::FromPy<PyImage>::convert(returned->get());
    if (!image) return bind::raised();
    return PyImage(image->image.clone());
}

// Unlike the rank filters, a negative size is not refused here. Only the upper bound is tested,
// and the size goes to the core as a signed 64-bit value.
bind::PyResult<PyImage> image_mode_filter(const PyImage& self, std::optional<std::int64_t> size) {
    const std::int64_t s = size.value_or(3);
    if (s >= U32_LIMIT) return bind::raise(PyExc_OverflowError, "Python int too large to convert to C ssize_t");
    return result_image(bind::without_gil([&] { return lf::mode_filter(self.image, s); }));
}

bind::PyResult<PyImage> image_unsharp_mask(const PyImage& self, std::optional<double> radius,
                                           std::optional<std::int32_t> percent,
                                           std::optional<std::uint8_t> threshold) {
    // Defaults: radius 2.0, percent 150, threshold 3. The radius is narrowed to float for the core
    // call.
    const float r = static_cast<float>(radius.value_or(2.0));
    const std::int32_t p = percent.value_or(150);
    const std::uint8_t t = threshold.value_or(3);
    return result_image(bind::without_gil([&] { return lf::unsharp_mask(self.image, r, p, t); }));
}

// A namespace-scope object built during static initialization, which registers each method with
// its Python name, its argument text and its docstring.
const bind::AddMembers<PyImage> filter_members{
    bind::method<&image_filter>("filter", "filter_type",
                                "A copy filtered by a filter object (or class) through its `_apply` method."),
    bind::method<&image_filter_name>("filter_name", "filter_type", "A copy filtered by a built-in kernel named here."),
    bind::method<&image_validate_filter>("validate_filter", "filter_name",
                                         "Raises if this image's mode cannot take the filter so named."),
    bind::method<&image_kernel_filter>("kernel_filter", "kernel, scale, offset, size",
                                       "A copy convolved with a 3x3 or 5x5 kernel."),
    bind::method<&image_gaussian_blur>("gaussian_blur", "radius=None", "A copy with an approximate Gaussian blur."),
    bind::method<&image_box_blur>("box_blur", "radius=None", "A copy blurred by a box of the given radius."),
    bind::method<&image_median_filter>("median_filter", "size", "A copy with each sample the median of its window."),
    bind::method<&image_max_filter>("max_filter", "size", "A copy with each sample the largest of its window."),
    bind::method<&image_min_filter>("min_filter", "size", "A copy with each sample the smallest of its window."),
    bind::method<&image_rank_filter>("rank_filter", "size, rank",
                                     "A copy with each sample the one of the given rank in its window."),
    bind::method<&image_color3dlut>("color3dlut", "size, table, channels, target_mode",
                                    "A copy mapped through a 3D colour lookup table."),
    bind::method<&image_mode_filter>("mode_filter", "size", "A copy with each sample the most common of its window."),
    bind::method<&image_unsharp_mask>("unsharp_mask", "radius, percent, threshold",
                                      "A copy sharpened against its Gaussian blur."),
};

// Registers kernel_validate_coefficients as a module-level function rather than as an Image
// method.
const bind::AddFunctions filter_functions{
    bind::function<&kernel_validate_coefficients>("kernel_validate_coefficients", "kernel, size",
                                                  "Raises unless the kernel has width x height coefficients."),
};

}  // namespace
}  // namespace vellum_py
