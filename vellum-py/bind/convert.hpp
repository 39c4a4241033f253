// Converters between Python objects and native values.
//
// FromPy<T>::convert(obj) turns a present argument into T (obj is never
// null); ToPy<T>::convert(value) builds a new Python object. Absence (a
// parameter with a default that the call left out) is handled by
// extract_argument: only std::optional<T>, Omittable<T> and PyObject* may
// stand for a parameter with a default.
//
// Failures raise the converter's own exception: TypeError for a wrong type
// or a tuple of the wrong length, OverflowError for an integer outside the
// target range, the interpreter's own errors of its number protocols.
#pragma once

#include "vellum-py/bind/python.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vellum_py::bind {

template <class T>
struct FromPy;
template <class T>
struct ToPy;

// TypeError "'<type>' object cannot be converted to '<target>'".
std::unexpected<Raised> conversion_error(PyObject* obj, std::string_view target);

// ---- from Python ----------------------------------------------------------

// A Python bool (or a numpy boolean scalar); an int is refused.
template <>
struct FromPy<bool> {
    static PyResult<bool> convert(PyObject* obj);
};

PyResult<long long> index_to_i64(PyObject* obj);
PyResult<unsigned long long> index_to_u64(PyObject* obj);
std::unexpected<Raised> integer_range_error(const char* what, bool too_large);

template <class T>
constexpr const char* integer_description() {
    if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "signed byte integer";
        else if constexpr (sizeof(T) == 2) return "signed short integer";
        else return "signed integer";
    } else {
        if constexpr (sizeof(T) == 1) return "unsigned byte integer";
        else if constexpr (sizeof(T) == 2) return "unsigned short integer";
        else return "unsigned integer";
    }
}

// Integers: an int or an object with __index__ (a float is refused by the
// interpreter's own TypeError); out of range is an OverflowError.
template <std::integral T>
    requires(!std::same_as<T, bool>)
struct FromPy<T> {
    static PyResult<T> convert(PyObject* obj) {
        if constexpr (std::is_signed_v<T>) {
            auto wide = index_to_i64(obj);
            if (!wide) return raised();
            if constexpr (sizeof(T) < sizeof(long long)) {
                if (*wide > std::numeric_limits<T>::max()) {
                    return integer_range_error(integer_description<T>(), true);
                }
                if (*wide < std::numeric_limits<T>::min()) {
                    return integer_range_error(integer_description<T>(), false);
                }
            }
            return static_cast<T>(*wide);
        } else {
            auto wide = index_to_u64(obj);
            if (!wide) return raised();
            if constexpr (sizeof(T) < sizeof(unsigned long long)) {
                if (*wide > std::numeric_limits<T>::max()) {
                    return integer_range_error(integer_description<T>(), true);
                }
            }
            return static_cast<T>(*wide);
        }
    }
};

// Python's float conversion: a float, an int, or an object with __float__
// or __index__.
template <>
struct FromPy<double> {
    static PyResult<double> convert(PyObject* obj);
};

// Text parameters accept a str (or subclass) only.
template <>
struct FromPy<std::string> {
    static PyResult<std::string> convert(PyObject* obj);
};
// A view of the str's UTF-8 text, valid while the argument object lives
// (for the whole call); for parameters and tuple items only.
template <>
struct FromPy<std::string_view> {
    static PyResult<std::string_view> convert(PyObject* obj);
};

// A byte list: bytes and bytearray are copied; any other sequence is read
// item by item, each an integer 0..255; a str is refused.
template <>
struct FromPy<std::vector<std::uint8_t>> {
    static PyResult<std::vector<std::uint8_t>> convert(PyObject* obj);
};

// Makes room for the number of items a sequence reports, as the
// interpreter's own tuple() does. The report comes from the caller's object
// and may be anything up to PY_SSIZE_T_MAX: a length no vector can hold is
// an allocation failure (std::bad_alloc, MemoryError through the frame)
// like any other, never a length_error. A request beyond the 128 TiB of a
// process's address space can never be met, so it fails without asking the
// allocator (some allocators abort on such a request instead of failing).
inline constexpr std::size_t max_reservable_bytes = std::size_t{1} << 47;
template <class T>
void reserve_reported_length(std::vector<T>& out, Py_ssize_t n) {
    if (n < 0 || static_cast<std::size_t>(n) > max_reservable_bytes / sizeof(T)) throw std::bad_alloc();
    out.reserve(static_cast<std::size_t>(n));
}

// A list from any sequence except a str, item by item.
PyResult<Py_ssize_t> sequence_length(PyObject* obj);
template <class T>
struct FromPy<std::vector<T>> {
    // Items are fetched as new references and released at once: a view
    // into one would dangle.
    static_assert(!std::same_as<T, std::string_view>, "use std::string for items");
    static PyResult<std::vector<T>> convert(PyObject* obj) {
        auto n = sequence_length(obj);
        if (!n) return raised();
        std::vector<T> out;
        reserve_reported_length(out, *n);
        for (Py_ssize_t i = 0; i < *n; ++i) {
            Ref item = Ref::steal(PySequence_GetItem(obj, i));
            if (!item) return raised();
            auto value = FromPy<T>::convert(item.get());
            if (!value) return raised();
            out.push_back(std::move(*value));
        }
        return out;
    }
};

// A fixed-length tuple: a tuple (or subclass) of exactly that length only.
PyResult<void> check_tuple(PyObject* obj, Py_ssize_t length);
template <class... Ts>
struct FromPy<std::tuple<Ts...>> {
    static PyResult<std::tuple<Ts...>> convert(PyObject* obj) {
        if (!check_tuple(obj, sizeof...(Ts))) return raised();
        return convert_items(obj, std::index_sequence_for<Ts...>{});
    }

private:
    template <std::size_t... I>
    static PyResult<std::tuple<Ts...>> convert_items(PyObject* obj, std::index_sequence<I...>) {
        std::tuple<std::optional<Ts>...> parts;
        const bool ok = (convert_item<I>(obj, std::get<I>(parts)) && ...);
        if (!ok) return raised();
        return std::tuple<Ts...>(std::move(*std::get<I>(parts))...);
    }
    template <std::size_t I, class U>
    static bool convert_item(PyObject* obj, std::optional<U>& slot) {
        PyObject* item = PyTuple_GetItem(obj, static_cast<Py_ssize_t>(I));
        if (item == nullptr) return false;
        auto value = FromPy<U>::convert(item);
        if (!value) return false;
        slot.emplace(std::move(*value));
        return true;
    }
};
template <class A, class B>
struct FromPy<std::pair<A, B>> {
    static PyResult<std::pair<A, B>> convert(PyObject* obj) {
        auto t = FromPy<std::tuple<A, B>>::convert(obj);
        if (!t) return raised();
        return std::pair<A, B>(std::move(std::get<0>(*t)), std::move(std::get<1>(*t)));
    }
};

// None (or a left-out argument) is no value; anything else converts as T.
template <class T>
struct FromPy<std::optional<T>> {
    static PyResult<std::optional<T>> convert(PyObject* obj) {
        PyResult<std::optional<T>> result(std::in_place);
        if (obj == Py_None) return result;
        auto value = FromPy<T>::convert(obj);
        if (!value) return raised();
        result->emplace(std::move(*value));
        return result;
    }
};

// Only a left-out argument is no value; an explicit None converts as T (and
// fails unless T accepts it).
template <class T>
struct Omittable {
    std::optional<T> value;
    bool given() const noexcept { return value.has_value(); }
};

// The object itself, borrowed for the call (null when left out).
template <>
struct FromPy<PyObject*> {
    static PyResult<PyObject*> convert(PyObject* obj) { return obj; }
};
// The object itself, with a reference of its own.
template <>
struct FromPy<Ref> {
    static PyResult<Ref> convert(PyObject* obj) { return Ref::borrow(obj); }
};

template <class T>
struct FromPy<Omittable<T>> {
    static PyResult<Omittable<T>> convert(PyObject* obj) {
        auto value = FromPy<T>::convert(obj);
        if (!value) return raised();
        return Omittable<T>{std::optional<T>(std::move(*value))};
    }
};

template <class T>
struct AbsentValue {
    static constexpr bool allowed = false;
};
template <class T>
struct AbsentValue<std::optional<T>> {
    static constexpr bool allowed = true;
};
template <class T>
struct AbsentValue<Omittable<T>> {
    static constexpr bool allowed = true;
};
template <>
struct AbsentValue<PyObject*> {
    static constexpr bool allowed = true;
};

// Converts one matched argument; `obj` is null when the call left it out.
template <class T>
PyResult<T> extract_argument(PyObject* obj) {
    if constexpr (std::same_as<T, PyObject*>) {
        return obj;
    } else if constexpr (AbsentValue<T>::allowed) {
        if (obj == nullptr) return T{};
        return FromPy<T>::convert(obj);
    } else {
        assert(obj != nullptr && "a parameter with a default needs an optional type");
        return FromPy<T>::convert(obj);
    }
}

// ---- to Python ------------------------------------------------------------

// Bytes to hand out as a Python bytes object (a std::vector<uint8_t> result
// becomes a list of int).
struct Bytes {
    std::vector<std::uint8_t> data;
};

template <>
struct ToPy<Ref> {
    static PyResult<Ref> convert(Ref value) {
        assert(value);
        return value;
    }
};
template <>
struct ToPy<std::monostate> {
    static PyResult<Ref> convert(std::monostate) { return Ref::none(); }
};
template <>
struct ToPy<bool> {
    static PyResult<Ref> convert(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
};
template <std::integral T>
    requires(!std::same_as<T, bool>)
struct ToPy<T> {
    static PyResult<Ref> convert(T value) {
        if constexpr (std::is_signed_v<T>) {
            return checked(PyLong_FromLongLong(static_cast<long long>(value)));
        } else {
            return checked(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
        }
    }
};
template <std::floating_point T>
struct ToPy<T> {
    static PyResult<Ref> convert(T value) { return checked(PyFloat_FromDouble(static_cast<double>(value))); }
};
template <>
struct ToPy<std::string> {
    static PyResult<Ref> convert(const std::string& value) { return make_str(value); }
};
template <>
struct ToPy<std::string_view> {
    static PyResult<Ref> convert(std::string_view value) { return make_str(value); }
};
template <>
struct ToPy<Bytes> {
    static PyResult<Ref> convert(const Bytes& value) {
        return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(value.data.data()),
                                                 static_cast<Py_ssize_t>(value.data.size())));
    }
};
template <class T>
struct ToPy<std::optional<T>> {
    static PyResult<Ref> convert(std::optional<T> value) {
        if (!value) return Ref::none();
        return ToPy<T>::convert(std::move(*value));
    }
};
template <class T>
struct ToPy<std::vector<T>> {
    static PyResult<Ref> convert(std::vector<T> values) {
        auto list = checked(PyList_New(static_cast<Py_ssize_t>(values.size())));
        if (!list) return raised();
        for (std::size_t i = 0; i < values.size(); ++i) {
            auto item = ToPy<T>::convert(std::move(values[i]));
            if (!item) return raised();
            PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), item->release());
        }
        return list;
    }
};
template <class... Ts>
struct ToPy<std::tuple<Ts...>> {
    static PyResult<Ref> convert(std::tuple<Ts...> values) {
        auto tuple = checked(PyTuple_New(sizeof...(Ts)));
        if (!tuple) return raised();
        const bool ok = std::apply(
            [&](auto&... items) {
                Py_ssize_t index = 0;
                return (set_item(tuple->get(), index++, std::move(items)) && ...);
            },
            values);
        if (!ok) return raised();
        return tuple;
    }

private:
    template <class U>
    static bool set_item(PyObject* tuple, Py_ssize_t index, U value) {
        auto item = ToPy<U>::convert(std::move(value));
        if (!item) return false;
        PyTuple_SetItem(tuple, index, item->release());
        return true;
    }
};
template <class A, class B>
struct ToPy<std::pair<A, B>> {
    static PyResult<Ref> convert(std::pair<A, B> value) {
        return ToPy<std::tuple<A, B>>::convert(std::tuple<A, B>(std::move(value.first), std::move(value.second)));
    }
};

template <class T>
PyResult<Ref> to_python(T&& value) {
    return ToPy<std::remove_cvref_t<T>>::convert(std::forward<T>(value));
}

}  // namespace vellum_py::bind
