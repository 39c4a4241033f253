// Reading the native image carried by an image object of the outside Python
// layer, in its attribute `_native_image`.
#pragma once

#include "vellum-py/bind/class.hpp"

#include <optional>

namespace vellum_py {

inline constexpr const char* kNativeImageAttribute = "_native_image";

// A copy of the native value held by `obj._native_image` when that attribute
// holds an object of Held's class (or a subclass); no value when the
// attribute cannot be read or holds anything else (the read error is
// dropped). The value is copied under a shared borrow held only for the
// copy; an object exclusively borrowed at that moment raises RuntimeError
// "Already mutably borrowed".
template <bind::Registered Held>
bind::PyResult<std::optional<Held>> image_from_python(PyObject* obj) {
    bind::Ref attribute = bind::Ref::steal(PyObject_GetAttrString(obj, kNativeImageAttribute));
    if (!attribute) {
        PyErr_Clear();
        return std::optional<Held>();
    }
    auto is_image = bind::is_instance<Held>(attribute.get());
    if (!is_image) return bind::raised();
    if (!*is_image) return std::optional<Held>();
    auto guard = bind::borrow_self<Held>(attribute.get(), bind::BorrowKind::Shared);
    if (!guard) return bind::raised();
    return std::optional<Held>(Held(bind::cell_of<Held>(attribute.get())->value()));
}

}  // namespace vellum_py
