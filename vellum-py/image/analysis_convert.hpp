// Python forms of the measuring results shared by the analysis methods of `Image`
// and the module's statistics function, and the mask argument of those methods.
#pragma once

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image/stats.hpp"

#include <optional>
#include <string>
#include <variant>

namespace vellum_py {

// A dict with the keys "count", "sum", "sum2", "mean", "median", "rms", "var",
// "stddev", "extrema" in this order, each value by its tag.
bind::PyResult<bind::Ref> stat_result_to_python(const vellum::image::StatResult& stats);

// A mask argument: none, a copy of the native image of an image object, or the name
// of the object's type when it carries no usable image.
using MaskArgument = std::variant<std::monostate, vellum::image::Image, std::string>;

// For histogram and entropy: None, a missing argument and any false object are no
// mask (the truth test comes first and its error is raised).
bind::PyResult<MaskArgument> image_analysis_mask_from_python(PyObject* obj);
// For statistics: only None and a missing argument are no mask.
bind::PyResult<MaskArgument> imageops_mask_from_python(PyObject* obj);

// The mask image, none, or AttributeError "'{type}' object has no attribute 'load'".
bind::PyResult<std::optional<vellum::image::Image>> mask_image_or_raise(MaskArgument mask);

}  // namespace vellum_py
