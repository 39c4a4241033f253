/*
 * Keeps texts alive for the process, builds heap type objects from the collected members, and
 * words the RuntimeErrors for thread-bound values. keep_text hands out pointers that stay valid.
 * build_type copies the method, property and slot tables into arrays that are never freed, because
 * the type points into them. The two unsendable helpers raise on use, or report on drop, from a
 * thread that is not the creator's.
 */
#include "vellum-py/bind/class.hpp"

#include <deque>
#include <mutex>

namespace vellum_py::bind {

// A deque's push_back never moves elements already stored, so every pointer returned earlier stays
// valid; the mutex serialises concurrent callers.
const char* keep_text(std::string text) {
    static std::mutex lock;
    static std::deque<std::string> texts;
    std::lock_guard<std::mutex> hold(lock);
    texts.push_back(std::move(text));
    return texts.back().c_str();
}

namespace detail {

PyTypeObject* build_type(const char* qualified_name, int basicsize, unsigned long flags,
                         ClassMembers& members, const char* doc) {
    // The tables must outlive the type: they are kept for the process.
    std::vector<PyType_Slot> slots = members.slots;
    if (!members.methods.empty()) {
        // The one extra value-initialised entry is the zeroed terminator that ends the table.
        auto* methods = new PyMethodDef[members.methods.size() + 1]();
        std::copy(members.methods.begin(), members.methods.end(), methods);
        slots.push_back({Py_tp_methods, methods});
    }
    if (!members.properties.empty()) {
        auto* properties = new PyGetSetDef[members.properties.size() + 1]();
        std::copy(members.properties.begin(), members.properties.end(), properties);
        slots.push_back({Py_tp_getset, properties});
    }
    if (doc != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(doc)});
    // The zero slot ends the list, as PyType_FromSpec requires.
    slots.push_back({0, nullptr});
    auto* kept_slots = new PyType_Slot[slots.size()];
    std::copy(slots.begin(), slots.end(), kept_slots);
    auto* spec = new PyType_Spec{qualified_name, basicsize, 0, static_cast<unsigned int>(flags), kept_slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
}

std::unexpected<Raised> unsendable_error(const char* native_name) {
    return raise(PyExc_RuntimeError, std::string(native_name) + " is unsendable, but sent to another thread");
}

void report_unsendable_drop(const char* native_name) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Called from dealloc, which cannot raise: the exception already set is saved, the new one is
    // printed and cleared by PyErr_WriteUnraisable, and the saved one is put back.
    PyErr_Fetch(&type, &value, &traceback);
    (void)raise(PyExc_RuntimeError,
                std::string(native_name) + " is unsendable, but is being dropped on another thread");
    PyErr_WriteUnraisable(nullptr);
    PyErr_Restore(type, value, traceback);
}

}  // namespace detail
}  // namespace vellum_py::bind
