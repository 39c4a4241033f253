/*
 * Converts Python arguments to native values. Each conversion returns a PyResult that, on failure,
 * carries a Python exception already set. Type mismatches use the wording "'X' object cannot be
 * converted to 'Y'". bool accepts only Python bools and numpy boolean scalars. Integers pass
 * through __index__. Byte lists accept bytes, bytearray or any sequence of integers, but refuse
 * str.
 */
#include "vellum-py/bind/convert.hpp"

#include <cstring>

namespace vellum_py::bind {

// For an int given where "str" is wanted, the message reads "'int' object cannot be converted to
// 'str'".
std::unexpected<Raised> conversion_error(PyObject* obj, std::string_view target) {
    std::string msg(1, '\'');
    msg.append(type_name(obj));
    msg.append("' object cannot be converted to '");
    msg.append(target);
    msg.push_back('\'');
    return raise(PyExc_TypeError, msg);
}

namespace {

// numpy's boolean scalar type is named "bool_" (or "bool") in module "numpy".
bool is_numpy_bool(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    Ref name = Ref::steal(PyType_GetName(type));
    Ref module = name ? Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"))
                      : Ref();
    bool match = false;
    if (name && module && PyUnicode_Check(module.get())) {
        match = PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
                (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
                 PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
    }
    // A failed name or module lookup just means no match, so any exception is cleared and the
    // caller goes on to its own error.
    PyErr_Clear();
    return match;
}

}  // namespace

PyResult<bool> FromPy<bool>::convert(PyObject* obj) {
    // Only the two bool singletons pass here, so the ints 0 and 1 are refused.
    if (PyBool_Check(obj)) return obj == Py_True;
    if (is_numpy_bool(obj)) {
        // PyObject_IsTrue gives -1 on error, 0 or 1 otherwise.
        const int truth = PyObject_IsTrue(obj);
        if (truth < 0) return raised();
        return truth != 0;
    }
    return conversion_error(obj, "bool");
}

PyResult<long long> index_to_i64(PyObject* obj) {
    // PyNumber_Index refuses floats and other objects without __index__ with a TypeError.
    Ref index = Ref::steal(PyNumber_Index(obj));
    if (!index) return raised();
    const long long value = PyLong_AsLongLong(index.get());
    // -1 is also a valid value, so only a set exception marks failure; values outside long long
    // raise OverflowError.
    if (value == -1 && PyErr_Occurred()) return raised();
    return value;
}

PyResult<unsigned long long> index_to_u64(PyObject* obj) {
    Ref index = Ref::steal(PyNumber_Index(obj));
    if (!index) return raised();
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    // The all-ones value is the error return, but also a real value, so the exception check
    // decides; negatives raise OverflowError.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return raised();
    return value;
}

std::unexpected<Raised> integer_range_error(const char* what, bool too_large) {
    // integer_range_error("value", true) raises OverflowError "value is greater than maximum".
    return raise(PyExc_OverflowError,
                 std::string(what) + (too_large ? " is greater than maximum" : " is less than minimum"));
}

PyResult<double> FromPy<double>::convert(PyObject* obj) {
    const double value = PyFloat_AsDouble(obj);
    // -1.0 is a valid result, so only a set exception distinguishes failure.
    if (value == -1.0 && PyErr_Occurred()) return raised();
    return value;
}

PyResult<std::string_view> FromPy<std::string_view>::convert(PyObject* obj) {
    // PyUnicode_Check also accepts subclasses of str.
    if (!PyUnicode_Check(obj)) return conversion_error(obj, "str");
    return utf8_view(obj);
}

PyResult<std::string> FromPy<std::string>::convert(PyObject* obj) {
    auto view = FromPy<std::string_view>::convert(obj);
    if (!view) return raised();
    // The copy owns its characters, so it does not depend on obj after return.
    return std::string(*view);
}

PyResult<std::vector<std::uint8_t>> FromPy<std::vector<std::uint8_t>>::convert(PyObject* obj) {
    if (PyBytes_Check(obj)) {
        char* data = nullptr;
        Py_ssize_t len = 0;
        if (PyBytes_AsStringAndSize(obj, &data, &len) < 0) return raised();
        return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data),
                                         reinterpret_cast<const std::uint8_t*>(data) + len);
    }
    if (PyByteArray_Check(obj)) {
        const char* data = PyByteArray_AsString(obj);
        const Py_ssize_t len = PyByteArray_Size(obj);
        if (data == nullptr || len < 0) return raised();
        return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data),
                                         reinterpret_cast<const std::uint8_t*>(data) + len);
    }
    // A str is a sequence, but it is refused before the generic path with a message of its own.
    if (PyUnicode_Check(obj)) {
        return raise(PyExc_TypeError, "'str' object cannot be converted to a byte list");
    }
    if (!PySequence_Check(obj)) return conversion_error(obj, "Sequence");
    const Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) return raised();
    std::vector<std::uint8_t> out;
    reserve_reported_length(out, n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // PySequence_GetItem returns a new reference, which the Ref takes over. The first element
        // that fails conversion ends the loop with its exception.
        Ref item = Ref::steal(PySequence_GetItem(obj, i));
        if (!item) return raised();
        auto value = FromPy<std::uint8_t>::convert(item.get());
        if (!value) return raised();
        out.push_back(*value);
    }
    return out;
}

PyResult<Py_ssize_t> sequence_length(PyObject* obj) {
    if (PyUnicode_Check(obj)) {
        return raise(PyExc_TypeError, "'str' object cannot be converted to a list");
    }
    // Same str refusal as for byte lists; the caller iterates over the returned length.
    if (!PySequence_Check(obj)) return conversion_error(obj, "Sequence");
    const Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) return raised();
    return n;
}

PyResult<void> check_tuple(PyObject* obj, Py_ssize_t length) {
    if (!PyTuple_Check(obj)) return conversion_error(obj, "tuple");
    const Py_ssize_t n = PyTuple_Size(obj);
    if (n != length) {
        // A 3-tuple checked against length 2 gives "expected a tuple of length 2, got a tuple of
        // length 3".
        return raise(PyExc_TypeError, "expected a tuple of length " + std::to_string(length) +
                                          ", got a tuple of length " + std::to_string(n));
    }
    return {};
}

}  // namespace vellum_py::bind
