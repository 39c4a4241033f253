// The call frame shared by every Python-visible callable, and the builders
// that turn a native function into a module function, a method, a class or
// static method, a read-only property, a constructor or a type slot.
//
// A native function states its parameters by their C++ types; the frame
//   1. refuses a call on a thread-bound object from another thread,
//   2. matches the call's arguments to the signature text (Python's own
//      TypeError wording for missing, surplus, repeated or unknown ones),
//   3. borrows `self`: shared for readers (`method`, `property`: self is
//      `const T&` / SharedSelf<T>), exclusive for mutators (`mutator`: self
//      is `T&` / ExclusiveSelf<T>); the registration checks that the two agree,
//   4. converts each argument with FromPy (a failure keeps its exception and
//      gains the note "while processing '<name>'"),
//   5. calls the function, which may release the interpreter lock around
//      its core work with without_gil,
//   6. converts the result with ToPy (std::expected results raise their
//      error through ErrorTraits<E>), then releases the borrow.
//
// Example (a module function and two methods of a class of PyThing):
//
//     VlmResult<bind::Bytes> align_row_to_32(std::vector<std::uint8_t> data, std::uint32_t width,
//                                            bind::Omittable<std::uint8_t> bits_per_pixel);
//     static const bind::AddFunctions functions{
//         bind::function<&align_row_to_32>("align_row_to_32", "data, width, bits_per_pixel=8",
//                                          "Align each scanline to a 4-byte boundary."),
//     };
//
//     std::string thing_mode(const PyThing& self);                  // shared borrow
//     VlmResult<PyThing> thing_resize(const PyThing& self, std::tuple<std::uint32_t, std::uint32_t> size,
//                                     std::optional<std::int64_t> resample);
//     VlmResult<void> thing_fill(PyThing& self, std::uint8_t value);   // exclusive borrow
//     static const bind::AddMembers<PyThing> members{
//         bind::property<&thing_mode>("mode"),
//         bind::method<&thing_resize>("resize", "size, resample=None"),
//         bind::mutator<&thing_fill>("fill", "value"),
//     };
//
// A parameter with a default in the signature text must have a type that
// stands for "left out": std::optional<T> (None counts as left out),
// Omittable<T> (None is converted as T) or PyObject* (null when left out).
// One native function is registered once (its signature is kept per
// function); write a thin wrapper to expose it under a second name.
#pragma once

#include "vellum-py/bind/args.hpp"
#include "vellum-py/bind/class.hpp"
#include "vellum-py/bind/convert.hpp"

#include <array>
#include <span>

namespace vellum_py::bind {

// Raises an error value returned by a native function. Specialise for each
// error type (the image core's error has its own in error_map.hpp).
template <class E>
struct ErrorTraits;
template <>
struct ErrorTraits<Raised> {
    static void raise(Raised) {}
};

namespace detail {

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <class Tuple>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
    using type = std::tuple<Rest...>;
};

template <class R>
struct IsExpected : std::false_type {};
template <class V, class E>
struct IsExpected<std::expected<V, E>> : std::true_type {};

template <class E>
void raise_error(E&& error) {
    ErrorTraits<std::remove_cvref_t<E>>::raise(std::forward<E>(error));
    assert(PyErr_Occurred());
}

struct HoldCount {
    HoldCount() noexcept { ++gil_hold_count(); }
    ~HoldCount() { --gil_hold_count(); }
    HoldCount(const HoldCount&) = delete;
    HoldCount& operator=(const HoldCount&) = delete;
};

// The result of a native call as a new reference, or null with an exception.
struct Finish {
    template <class R>
    PyObject* operator()(R&& result) const {
        using V = std::remove_cvref_t<R>;
        if constexpr (IsExpected<V>::value) {
            if (!result.has_value()) {
                raise_error(std::move(result).error());
                return nullptr;
            }
            if constexpr (std::is_void_v<typename V::value_type>) {
                return Ref::none().release();
            } else {
                return (*this)(std::move(*result));
            }
        } else {
            auto obj = to_python(std::forward<R>(result));
            return obj ? obj->release() : nullptr;
        }
    }
};

// A constructor's result: a new object of the class called.
template <class T>
struct FinishNew {
    PyTypeObject* type;
    template <class R>
    PyObject* operator()(R&& result) const {
        using V = std::remove_cvref_t<R>;
        if constexpr (IsExpected<V>::value) {
            if (!result.has_value()) {
                raise_error(std::move(result).error());
                return nullptr;
            }
            return (*this)(std::move(*result));
        } else {
            auto obj = new_object<T>(std::forward<R>(result), type);
            return obj ? obj->release() : nullptr;
        }
    }
};

template <class A>
bool convert_one(const Signature& sig, std::size_t index, PyObject* obj, std::optional<A>& out) {
    auto value = extract_argument<A>(obj);
    if (!value) {
        add_note_to_current("while processing '" + sig.params[index].name + "'");
        return false;
    }
    out.emplace(std::move(*value));
    return true;
}

template <auto F, class ArgsTuple>
struct Call;
template <auto F, class... A>
struct Call<F, std::tuple<A...>> {
    template <class Finisher, class... Prefix>
    static PyObject* run(const Signature& sig, std::span<PyObject*> slots, const Finisher& finish,
                         Prefix&&... prefix) {
        return run_impl(sig, slots, finish, std::index_sequence_for<A...>{}, std::forward<Prefix>(prefix)...);
    }

    template <class Finisher, std::size_t... I, class... Prefix>
    static PyObject* run_impl(const Signature& sig, [[maybe_unused]] std::span<PyObject*> slots,
                              const Finisher& finish, std::index_sequence<I...>, Prefix&&... prefix) {
        std::tuple<std::optional<std::remove_cvref_t<A>>...> store;
        if (!(convert_one<std::remove_cvref_t<A>>(sig, I, slots[I], std::get<I>(store)) && ...)) {
            return nullptr;
        }
        using R = decltype(F(std::forward<Prefix>(prefix)..., std::move(*std::get<I>(store))...));
        if constexpr (std::is_void_v<R>) {
            F(std::forward<Prefix>(prefix)..., std::move(*std::get<I>(store))...);
            return finish(std::monostate{});
        } else {
            return finish(F(std::forward<Prefix>(prefix)..., std::move(*std::get<I>(store))...));
        }
    }
};

// What a method's first parameter asks of `self`.
template <class P>
struct SelfTraits;
template <class T>
struct SelfTraits<const T&> {
    using Class = T;
    static constexpr BorrowKind kind = BorrowKind::Shared;
    static const T& make(PyObject* self) { return cell_of<T>(self)->value(); }
};
template <class T>
struct SelfTraits<T&> {
    using Class = T;
    static constexpr BorrowKind kind = BorrowKind::Exclusive;
    static T& make(PyObject* self) { return cell_of<T>(self)->value(); }
};
template <class T, BorrowKind K>
struct SelfTraits<SelfRef<T, K>> {
    using Class = T;
    static constexpr BorrowKind kind = K;
    static SelfRef<T, K> make(PyObject* self) { return SelfRef<T, K>{self, cell_of<T>(self)->value()}; }
};

// A C++ exception escaping native code (an allocation failure, a bug) must
// not unwind through the interpreter: it becomes MemoryError or SystemError.
PyObject* raise_cpp_exception() noexcept;

template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return raise_cpp_exception();
    }
}

template <auto F>
struct SignatureOf {
    static inline const Signature* sig = nullptr;
};

template <class ArgsTuple>
struct DefaultsAllowed;
template <class... A>
struct DefaultsAllowed<std::tuple<A...>> {
    static constexpr std::array<bool, sizeof...(A)> value{AbsentValue<std::remove_cvref_t<A>>::allowed...};
};

// Parses and keeps the signature of F; returns its docstring.
template <auto F, class ArgsTuple>
const char* register_signature(std::string qualname, const char* name, const char* params, CallKind kind,
                               const char* doc) {
    assert(SignatureOf<F>::sig == nullptr && "a native function is registered once");
    auto* sig = new Signature(parse_signature(std::move(qualname), name, params, kind));
    constexpr auto allowed = DefaultsAllowed<ArgsTuple>::value;
    assert(sig->params.size() == allowed.size() && "signature text and native parameters differ");
    for (std::size_t i = 0; i < allowed.size() && i < sig->params.size(); ++i) {
        assert((!sig->params[i].has_default || allowed[i]) &&
               "a parameter with a default needs an optional type");
    }
    SignatureOf<F>::sig = sig;
    std::string text = sig->text_signature + "\n--\n\n";
    if (doc != nullptr) text += doc;
    return keep_text(std::move(text));
}

template <auto F>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    HoldCount hold;
    return guarded([&]() -> PyObject* {
        using Tr = FnTraits<decltype(F)>;
        const Signature& sig = *SignatureOf<F>::sig;
        std::array<PyObject*, Tr::arity> slots{};
        if (!match_arguments(sig, args, nargs, kwnames, slots)) return nullptr;
        return Call<F, typename Tr::Args>::run(sig, slots, Finish{});
    });
}

template <auto F>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    HoldCount hold;
    using Tr = FnTraits<decltype(F)>;
    using S = SelfTraits<std::tuple_element_t<0, typename Tr::Args>>;
    using T = typename S::Class;
    if (!check_thread<T>(self)) return nullptr;
    return guarded([&]() -> PyObject* {
        const Signature& sig = *SignatureOf<F>::sig;
        std::array<PyObject*, Tr::arity - 1> slots{};
        if (!match_arguments(sig, args, nargs, kwnames, slots)) return nullptr;
        auto guard = borrow_self<T>(self, S::kind);
        if (!guard) return nullptr;
        return Call<F, typename DropFirst<typename Tr::Args>::type>::run(sig, slots, Finish{}, S::make(self));
    });
}

template <auto F>
PyObject* property_entry(PyObject* self, void*) {
    HoldCount hold;
    using Tr = FnTraits<decltype(F)>;
    static_assert(Tr::arity == 1, "a property getter takes self only");
    using S = SelfTraits<std::tuple_element_t<0, typename Tr::Args>>;
    using T = typename S::Class;
    if (!check_thread<T>(self)) return nullptr;
    return guarded([&]() -> PyObject* {
        auto guard = borrow_self<T>(self, S::kind);
        if (!guard) return nullptr;
        return Finish{}(F(S::make(self)));
    });
}

template <auto F>
PyObject* unary_entry(PyObject* self) {
    return property_entry<F>(self, nullptr);
}

template <class T, auto F>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    HoldCount hold;
    return guarded([&]() -> PyObject* {
        using Tr = FnTraits<decltype(F)>;
        const Signature& sig = *SignatureOf<F>::sig;
        std::array<PyObject*, Tr::arity> slots{};
        if (!match_arguments(sig, args, kwargs, slots)) return nullptr;
        return Call<F, typename Tr::Args>::run(sig, slots, FinishNew<T>{type});
    });
}

template <class R>
struct Constructed {
    using type = R;
};
template <class V, class E>
struct Constructed<std::expected<V, E>> {
    using type = V;
};

template <auto F>
PyCFunction fastcall_pointer(PyObject* (*entry)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace detail

// A module function; add it with AddFunctions (module.hpp).
template <auto F>
PyMethodDef function(const char* name, const char* params, const char* doc = nullptr) {
    using Tr = detail::FnTraits<decltype(F)>;
    const char* text = detail::register_signature<F, typename Tr::Args>(name, name, params, CallKind::Function, doc);
    return PyMethodDef{name, detail::fastcall_pointer<F>(&detail::function_entry<F>), METH_FASTCALL | METH_KEYWORDS,
                       text};
}

namespace detail {

template <auto F>
using MethodSelf = SelfTraits<std::tuple_element_t<0, typename FnTraits<decltype(F)>::Args>>;

template <auto F>
Member method_member(const char* name, const char* params, const char* doc) {
    using Tr = detail::FnTraits<decltype(F)>;
    using T = typename detail::SelfTraits<std::tuple_element_t<0, typename Tr::Args>>::Class;
    const char* text = detail::register_signature<F, typename detail::DropFirst<typename Tr::Args>::type>(
        std::string(ClassDef<T>::name) + "." + name, name, params, CallKind::Method, doc);
    Member m{Member::Kind::Method};
    m.method = PyMethodDef{name, detail::fastcall_pointer<F>(&detail::method_entry<F>),
                           METH_FASTCALL | METH_KEYWORDS, text};
    return m;
}

}  // namespace detail

// A method that only reads its object (to return a value, bytes, a new
// object, or to write a file): F's first parameter is `const T&` or
// SharedSelf<T>, so any number of threads may run readers of one object at
// once. Only mutators (below) exclude each other and the readers.
template <auto F>
Member method(const char* name, const char* params, const char* doc = nullptr) {
    static_assert(detail::MethodSelf<F>::kind == BorrowKind::Shared,
                  "a method whose self is `T&` changes its object: register it with bind::mutator");
    return detail::method_member<F>(name, params, doc);
}

// A method that changes its object in place (or its state, such as the
// current frame): F's first parameter is `T&` or ExclusiveSelf<T>, and a
// call fails with RuntimeError while any other call holds the object.
template <auto F>
Member mutator(const char* name, const char* params, const char* doc = nullptr) {
    static_assert(detail::MethodSelf<F>::kind == BorrowKind::Exclusive,
                  "a mutator takes `T&` or ExclusiveSelf<T>; a reader is registered with bind::method");
    return detail::method_member<F>(name, params, doc);
}

// A class method of T's class; F takes the arguments only (the class it is
// called on is not passed).
template <Registered T, auto F>
Member class_method(const char* name, const char* params, const char* doc = nullptr) {
    using Tr = detail::FnTraits<decltype(F)>;
    const char* text = detail::register_signature<F, typename Tr::Args>(
        std::string(ClassDef<T>::name) + "." + name, name, params, CallKind::ClassMethod, doc);
    Member m{Member::Kind::Method};
    m.method = PyMethodDef{name, detail::fastcall_pointer<F>(&detail::function_entry<F>),
                           METH_FASTCALL | METH_KEYWORDS | METH_CLASS, text};
    return m;
}

// A static method of T's class.
template <Registered T, auto F>
Member static_method(const char* name, const char* params, const char* doc = nullptr) {
    using Tr = detail::FnTraits<decltype(F)>;
    const char* text = detail::register_signature<F, typename Tr::Args>(
        std::string(ClassDef<T>::name) + "." + name, name, params, CallKind::StaticMethod, doc);
    Member m{Member::Kind::Method};
    m.method = PyMethodDef{name, detail::fastcall_pointer<F>(&detail::function_entry<F>),
                           METH_FASTCALL | METH_KEYWORDS | METH_STATIC, text};
    return m;
}

// A read-only property without docstring; F takes self only, as `const T&`
// or SharedSelf<T>.
template <auto F>
Member property(const char* name) {
    static_assert(detail::MethodSelf<F>::kind == BorrowKind::Shared, "a property getter reads its object only");
    Member m{Member::Kind::Property};
    m.property = PyGetSetDef{name, &detail::property_entry<F>, nullptr, nullptr, nullptr};
    return m;
}

// The constructor (__new__): F takes the arguments and returns the native
// value (or std::expected of it); the object is of the class called.
template <auto F>
Member constructor(const char* params) {
    using Tr = detail::FnTraits<decltype(F)>;
    using T = typename detail::Constructed<typename Tr::Ret>::type;
    static_assert(Registered<T>, "a constructor returns the native value of a registered class");
    detail::register_signature<F, typename Tr::Args>(std::string(ClassDef<T>::name) + ".__new__", "__new__",
                                                     params, CallKind::Constructor, nullptr);
    Member m{Member::Kind::Slot};
    m.slot = PyType_Slot{Py_tp_new, reinterpret_cast<void*>(&detail::constructor_entry<T, F>)};
    return m;
}

// A slot of the form PyObject*(PyObject* self): Py_tp_repr, Py_tp_str,
// Py_tp_iter, Py_tp_iternext. F takes self only.
template <int Slot, auto F>
Member unary_slot() {
    static_assert(Slot == Py_tp_repr || Slot == Py_tp_str || Slot == Py_tp_iter || Slot == Py_tp_iternext);
    Member m{Member::Kind::Slot};
    m.slot = PyType_Slot{Slot, reinterpret_cast<void*>(&detail::unary_entry<F>)};
    return m;
}

// Any other type slot, written by hand (it must follow the frame itself).
inline Member raw_slot(int slot, void* function) {
    Member m{Member::Kind::Slot};
    m.slot = PyType_Slot{slot, function};
    return m;
}

}  // namespace vellum_py::bind
