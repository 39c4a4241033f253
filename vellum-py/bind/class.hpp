// Python classes holding a native value.
//
// A class is declared by specialising ClassDef<T> for its native type T:
//
//     template <> struct bind::ClassDef<PyThing> {
//         static constexpr const char* name = "Thing";            // Python name
//         static constexpr const char* module = "vellum._core";   // __module__
//         static constexpr const char* native_name = "_core::PyThing";
//         static constexpr bool thread_bound = false;   // optional, default false
//         static constexpr bool subclassable = true;    // optional, default true
//         static constexpr const char* doc = nullptr;   // optional class docstring
//     };
//
// Its members are added by AddMembers<T> objects at namespace scope (several
// files may each add some); the type object is built from them on first use
// and kept for the life of the process. Each object is the interpreter's
// header, a borrow flag, the creating thread and the native value.
//
// A native type with `int traverse(visitproc, void*) const` and
// `void clear()` holds Python references: its class takes part in the
// cycle collector.
#pragma once

#include "vellum-py/bind/borrow.hpp"
#include "vellum-py/bind/convert.hpp"

#include <new>
#include <string>
#include <thread>
#include <vector>

namespace vellum_py::bind {

template <class T>
struct ClassDef;

template <class T>
concept Registered = requires {
    { ClassDef<T>::name } -> std::convertible_to<const char*>;
    { ClassDef<T>::module } -> std::convertible_to<const char*>;
    { ClassDef<T>::native_name } -> std::convertible_to<const char*>;
};

template <class T>
concept Traversable = requires(const T& value, T& mut, visitproc visit, void* arg) {
    { value.traverse(visit, arg) } -> std::same_as<int>;
    mut.clear();
};

template <Registered T>
constexpr bool is_thread_bound() {
    if constexpr (requires { ClassDef<T>::thread_bound; }) {
        return ClassDef<T>::thread_bound;
    } else {
        return false;
    }
}

template <Registered T>
constexpr bool is_subclassable() {
    if constexpr (requires { ClassDef<T>::subclassable; }) {
        return ClassDef<T>::subclassable;
    } else {
        return true;
    }
}

template <Registered T>
constexpr const char* class_doc() {
    if constexpr (requires { ClassDef<T>::doc; }) {
        return ClassDef<T>::doc;
    } else {
        return nullptr;
    }
}

template <class T>
struct Cell {
    PyObject header;
    BorrowFlag borrow;
    std::thread::id owner;
    bool alive;
    alignas(T) unsigned char storage[sizeof(T)];

    T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

template <class T>
Cell<T>* cell_of(PyObject* obj) noexcept {
    return reinterpret_cast<Cell<T>*>(obj);
}

// One entry of a class: a method, a property or a type slot.
struct Member {
    enum class Kind { Method, Property, Slot } kind;
    PyMethodDef method{};
    PyGetSetDef property{};
    PyType_Slot slot{};
};

// Keeps a text for the life of the process (docstrings, names).
const char* keep_text(std::string text);

namespace detail {
struct ClassMembers {
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> properties;
    std::vector<PyType_Slot> slots;
    bool has_new = false;
    bool built = false;
};
template <class T>
ClassMembers& class_members() {
    static ClassMembers members;
    return members;
}

// Builds a heap type from the collected members; null with an exception set
// on failure.
PyTypeObject* build_type(const char* qualified_name, int basicsize, unsigned long flags,
                         ClassMembers& members, const char* doc);

// "X is unsendable, but sent to another thread".
std::unexpected<Raised> unsendable_error(const char* native_name);
void report_unsendable_drop(const char* native_name);
}  // namespace detail

// Adds members to the class of T; used at namespace scope, before the type
// object is first built.
template <Registered T>
struct AddMembers {
    AddMembers(std::initializer_list<Member> members) {
        detail::ClassMembers& m = detail::class_members<T>();
        assert(!m.built && "members added after the type object was built");
        for (const Member& member : members) {
            switch (member.kind) {
            case Member::Kind::Method:
                m.methods.push_back(member.method);
                break;
            case Member::Kind::Property:
                m.properties.push_back(member.property);
                break;
            case Member::Kind::Slot:
                if (member.slot.slot == Py_tp_new) m.has_new = true;
                m.slots.push_back(member.slot);
                break;
            }
        }
    }
};

namespace detail {
template <class T>
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    if constexpr (Traversable<T>) PyObject_GC_UnTrack(self);
    Cell<T>* cell = cell_of<T>(self);
    if (cell->alive) {
        if (is_thread_bound<T>() && cell->owner != std::this_thread::get_id()) {
            // The value may only be touched on its own thread: leak it.
            report_unsendable_drop(ClassDef<T>::native_name);
        } else {
            cell->value().~T();
        }
        cell->alive = false;
    }
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

template <class T>
int traverse(PyObject* self, visitproc visit, void* arg) {
    Cell<T>* cell = cell_of<T>(self);
    // A value held by an object of another thread is not visited.
    if (!cell->alive) return 0;
    if (is_thread_bound<T>() && cell->owner != std::this_thread::get_id()) return 0;
    // A value in use by a call that released the interpreter lock is left
    // alone; its references are then simply not reported.
    if (cell->borrow.load() == -1) return 0;
    return cell->value().traverse(visit, arg);
}

template <class T>
int clear(PyObject* self) {
    Cell<T>* cell = cell_of<T>(self);
    if (!cell->alive) return 0;
    if (is_thread_bound<T>() && cell->owner != std::this_thread::get_id()) return 0;
    if (cell->borrow.load() != 0) return 0;
    cell->value().clear();
    return 0;
}
}  // namespace detail

// The type object of T's class, built on first use.
template <Registered T>
PyResult<PyTypeObject*> type_object() {
    static PyTypeObject* type = nullptr;
    if (type == nullptr) {
        detail::ClassMembers& members = detail::class_members<T>();
        if (!members.built) {
            members.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&detail::dealloc<T>)});
            if constexpr (Traversable<T>) {
                members.slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(&detail::traverse<T>)});
                members.slots.push_back({Py_tp_clear, reinterpret_cast<void*>(&detail::clear<T>)});
            }
            members.built = true;
        }
        unsigned long flags = Py_TPFLAGS_DEFAULT;
        if (is_subclassable<T>()) flags |= Py_TPFLAGS_BASETYPE;
        if (Traversable<T>) flags |= Py_TPFLAGS_HAVE_GC;
        if (!members.has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
        type = detail::build_type(keep_text(std::string(ClassDef<T>::module) + "." + ClassDef<T>::name),
                                  static_cast<int>(sizeof(Cell<T>)), flags, members, class_doc<T>());
        if (type == nullptr) return raised();
    }
    return type;
}

template <Registered T>
PyResult<bool> is_instance(PyObject* obj) {
    auto type = type_object<T>();
    if (!type) return raised();
    return PyObject_TypeCheck(obj, *type) != 0;
}

// A new object of `type` (T's class or a subclass of it; T's class when
// null) holding `value`.
template <Registered T>
PyResult<Ref> new_object(T value, PyTypeObject* type = nullptr) {
    if (type == nullptr) {
        auto own = type_object<T>();
        if (!own) return raised();
        type = *own;
    }
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* obj = alloc(type, 0);
    if (obj == nullptr) return raised();
    Cell<T>* cell = cell_of<T>(obj);
    new (&cell->borrow) BorrowFlag();
    new (&cell->owner) std::thread::id(std::this_thread::get_id());
    new (cell->storage) T(std::move(value));
    cell->alive = true;
    return Ref::steal(obj);
}

// Refuses a thread-bound object used from a thread other than its creator's.
template <Registered T>
PyResult<void> check_thread(PyObject* self) {
    if constexpr (is_thread_bound<T>()) {
        if (cell_of<T>(self)->owner != std::this_thread::get_id()) {
            return detail::unsendable_error(ClassDef<T>::native_name);
        }
    }
    (void)self;
    return {};
}

// The native value of `self` (an object of T's class) under a borrow.
template <Registered T>
PyResult<BorrowGuard> borrow_self(PyObject* self, BorrowKind kind) {
    Cell<T>* cell = cell_of<T>(self);
    if (!cell->alive) {
        return raise(PyExc_TypeError, std::string(ClassDef<T>::name) + " object is not initialized");
    }
    return BorrowGuard::take(cell->borrow, kind);
}

// `self` of a method: the object and its native value under a borrow of
// kind K (a method taking `const T&` borrows shared, `T&` exclusive; these
// forms give the object too).
template <class T, BorrowKind K>
struct SelfRef {
    using Value = std::conditional_t<K == BorrowKind::Shared, const T, T>;
    PyObject* object;
    Value& value;
};
template <class T>
using SharedSelf = SelfRef<T, BorrowKind::Shared>;
template <class T>
using ExclusiveSelf = SelfRef<T, BorrowKind::Exclusive>;

// An argument that must be an object of T's class (or a subclass), whose
// value is read under a shared borrow held for the rest of the call.
template <Registered T>
class Borrowed {
public:
    const T& operator*() const noexcept { return cell_of<T>(object_.get())->value(); }
    const T* operator->() const noexcept { return &**this; }
    PyObject* object() const noexcept { return object_.get(); }

    static PyResult<Borrowed> from(PyObject* obj) {
        auto ok = is_instance<T>(obj);
        if (!ok) return raised();
        if (!*ok) return conversion_error(obj, ClassDef<T>::name);
        auto guard = borrow_self<T>(obj, BorrowKind::Shared);
        if (!guard) return raised();
        return Borrowed(Ref::borrow(obj), std::move(*guard));
    }

private:
    Borrowed(Ref object, BorrowGuard guard) : object_(std::move(object)), guard_(std::move(guard)) {}
    Ref object_;
    BorrowGuard guard_;
};

template <Registered T>
struct FromPy<Borrowed<T>> {
    static PyResult<Borrowed<T>> convert(PyObject* obj) { return Borrowed<T>::from(obj); }
};

// A parameter declared with the native type itself receives a copy, taken
// under a shared borrow released at once.
template <Registered T>
    requires std::copy_constructible<T>
struct FromPy<T> {
    static PyResult<T> convert(PyObject* obj) {
        auto held = Borrowed<T>::from(obj);
        if (!held) return raised();
        return T(**held);
    }
};

// A native value returned by a callable becomes a new object of its class.
template <Registered T>
struct ToPy<T> {
    static PyResult<Ref> convert(T value) { return new_object<T>(std::move(value)); }
};

}  // namespace vellum_py::bind
