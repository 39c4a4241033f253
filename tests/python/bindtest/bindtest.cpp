// The test-only extension module _bindtest: callables made with the binding
// layer, for the Python tests of the layer's behaviour.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/host_path.hpp"
#include "vellum-py/image_from_python.hpp"
#include "vellum-py/log_bridge.hpp"
#include "vellum-py/module_exec.hpp"

#include "lettrine/tt/cmap.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace bindtest {

namespace bind = vellum_py::bind;
using vellum::error::VlmError;

// ---- a class named "Image", standing for the module's image class --------

struct Held {
    // The constructor fills mode and value from its optional arguments, and the "mode" and "value"
    // properties read them back.
    std::string mode;
    std::int64_t value = 0;
};

// ---- a thread-bound class holding a Python reference ---------------------

struct Bound {
    // Holds a Python object. traverse reports it to the cycle collector only while it is set, and
    // clear drops it by assigning an empty Ref.
    bind::Ref payload;
    int traverse(visitproc visit, void* arg) const {
        // A nonzero result from visit is passed straight back, which is how the collector's
        // protocol stops a traversal early.
        if (payload) return visit(payload.get(), arg);
        return 0;
    }
    void clear() { payload = bind::Ref(); }
};

// ---- a class without constructor -----------------------------------------

struct Sealed {
    // Its member table has only the "id" property and no constructor, so make_sealed is the one
    // function that produces one.
    int id = 0;
};

}  // namespace bindtest

// Each specialisation gives the Python class name, its module and a native name. The doc string
// opens with a signature line followed by a "--" line, which is CPython's layout for a text
// signature.
template <>
struct vellum_py::bind::ClassDef<bindtest::Held> {
    static constexpr const char* name = "Image";
    static constexpr const char* module = "_bindtest";
    static constexpr const char* native_name = "_bindtest::Held";
    static constexpr const char* doc = "Image(mode='L', value=0)\n--\n\nA stand-in image.";
};
template <>
struct vellum_py::bind::ClassDef<bindtest::Bound> {
    static constexpr const char* name = "Bound";
    static constexpr const char* module = "_bindtest";
    static constexpr const char* native_name = "_bindtest::Bound";
    static constexpr bool thread_bound = true;
};
template <>
struct vellum_py::bind::ClassDef<bindtest::Sealed> {
    static constexpr const char* name = "Sealed";
    static constexpr const char* module = "_bindtest";
    static constexpr const char* native_name = "_bindtest::Sealed";
    static constexpr bool subclassable = false;
};

namespace bindtest {
namespace {

// Counts the hold and read_slowly calls that are inside their sleep at the same moment; holding()
// lets a test read it while other threads are still sleeping.
std::atomic<int> holders{0};

// ---- Image methods -----------------------------------------------------------

Held image_new(std::optional<std::string> mode, std::optional<std::int64_t> value) {
    // A None for either argument falls back to "L" and 0, matching the "mode=None, value=None"
    // signature given in the table below.
    return Held{mode.value_or("L"), value.value_or(0)};
}

std::int64_t image_get(const Held& self) { return self.value; }
std::string image_mode(const Held& self) { return self.mode; }

// Takes Held& rather than const Held&, so it is registered with bind::mutator rather than
// bind::method.
void image_add(Held& self, std::int64_t amount) { self.value += amount; }

// Exclusive borrow; sleeps with the interpreter lock released.
std::int64_t image_hold(Held& self, double seconds) {
    // The counter goes up before the sleep and down after it, both inside the lock-free section,
    // so a positive count means a call is sleeping right now.
    bind::without_gil([&] {
        holders.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        holders.fetch_sub(1);
    });
    return self.value;
}

// Shared borrow; sleeps with the interpreter lock released.
std::int64_t image_read_slowly(const Held& self, double seconds) {
    // Same pattern as image_hold, but it is reached through a const reference and registered as a
    // plain method.
    bind::without_gil([&] {
        holders.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        holders.fetch_sub(1);
    });
    return self.value;
}

// Borrows self exclusively, then converts its argument: a clash comes first.
std::int64_t image_set(Held& self, std::int64_t value) { return std::exchange(self.value, value); }

// A new Image from a class method (always of the module's class).
Held image_make(std::int64_t value) { return Held{"L", value}; }
// Registered as a static method of Image, so it receives no self: twice(21) gives 42.
std::int64_t image_twice(std::int64_t value) { return value * 2; }

// Reads the other image under a shared borrow (typed extractor).
std::int64_t image_plus(const Held& self, bind::Borrowed<Held> other) { return self.value + other->value; }

// Wraps the very object the call was made on, so im.itself() is im holds in Python.
bind::Ref image_self(bind::SharedSelf<Held> self) { return bind::Ref::borrow(self.object); }

std::string image_repr(const Held& self) {
    // For example, Held{"L", 5} prints as "<Image mode=L value=5>".
    return "<Image mode=" + self.mode + " value=" + std::to_string(self.value) + ">";
}

// Const-taking functions are registered as method or property, and Held& takes mutator. image_get
// serves both as the "get" method and as the "value" property.
const bind::AddMembers<Held> image_members{
    bind::constructor<&image_new>("mode=None, value=None"),
    bind::method<&image_get>("get", ""),
    bind::mutator<&image_add>("add", "amount"),
    bind::mutator<&image_hold>("hold", "seconds"),
    bind::method<&image_read_slowly>("read_slowly", "seconds"),
    bind::mutator<&image_set>("set", "value"),
    bind::method<&image_plus>("plus", "other", "Adds the other image's value."),
    bind::method<&image_self>("itself", ""),
    bind::class_method<Held, &image_make>("make", "value"),
    bind::static_method<Held, &image_twice>("twice", "value"),
    bind::property<&image_get>("value"),
    bind::property<&image_mode>("mode"),
    bind::unary_slot<Py_tp_repr, &image_repr>(),
};
const bind::AddClass<Held> image_class{0};

// ---- Bound methods ---------------------------------------------------------------

Bound bound_new(PyObject* payload) { return Bound{bind::Ref::borrow(payload)}; }
// Gives None when the payload has been dropped by clear().
bind::Ref bound_payload(const Bound& self) { return self.payload ? self.payload : bind::Ref::none(); }
// Returns the object itself as its iterator, and its iternext always raises StopIteration, so a
// for loop over a Bound runs zero times.
bind::Ref bound_iter(bind::SharedSelf<Bound> self) { return bind::Ref::borrow(self.object); }
bind::PyResult<bind::Ref> bound_next(Bound&) { return bind::raise(PyExc_StopIteration, "end of sequence"); }

const bind::AddMembers<Bound> bound_members{
    bind::constructor<&bound_new>("payload"),
    bind::method<&bound_payload>("payload", ""),
    bind::unary_slot<Py_tp_iter, &bound_iter>(),
    bind::unary_slot<Py_tp_iternext, &bound_next>(),
};
const bind::AddClass<Bound> bound_class{1};

// ---- Sealed ----------------------------------------------------------------------

int sealed_id(const Sealed& self) { return self.id; }
const bind::AddMembers<Sealed> sealed_members{bind::property<&sealed_id>("id")};
const bind::AddClass<Sealed> sealed_class{2};

// ---- module functions ------------------------------------------------------------

bind::Ref echo(PyObject* a, PyObject* b, PyObject* c) {
    // An omitted c arrives as nullptr and is shown as None. Py_BuildValue's "O" takes new
    // references to the items, and steal adopts the new tuple.
    return bind::Ref::steal(Py_BuildValue("(OOO)", a, b, c == nullptr ? Py_None : c));
}
bind::Ref keywords(PyObject* a, PyObject* k, PyObject* opt) {
    // Per the signature "a, *, k, opt=None", k can only be passed by keyword, and an omitted opt
    // arrives as nullptr.
    return bind::Ref::steal(Py_BuildValue("(OOO)", a, k, opt == nullptr ? Py_None : opt));
}
bool nothing() { return true; }

// Each of these identity functions returns its argument unchanged, so one call runs the binding
// layer's argument conversion and its result conversion for that type.
std::uint8_t to_u8(std::uint8_t v) { return v; }
std::int32_t to_i32(std::int32_t v) { return v; }
std::uint32_t to_u32(std::uint32_t v) { return v; }
std::int64_t to_i64(std::int64_t v) { return v; }
std::uint64_t to_u64(std::uint64_t v) { return v; }
double to_f64(double v) { return v; }
bool to_bool(bool v) { return v; }
std::string to_str(std::string v) { return v; }
// Takes bytes in as a vector of octets and hands them back wrapped as bind::Bytes.
bind::Bytes to_bytes(std::vector<std::uint8_t> v) { return bind::Bytes{std::move(v)}; }
std::tuple<std::uint32_t, std::uint32_t> to_size(std::tuple<std::uint32_t, std::uint32_t> v) { return v; }
std::vector<double> to_floats(std::vector<double> v) { return v; }
std::vector<std::string> to_texts(std::vector<std::string> v) { return v; }
std::optional<std::uint8_t> optional_u8(std::optional<std::uint8_t> v) { return v; }
// bits_per_pixel: left out is no value, an explicit None fails.
std::string omittable(bind::Omittable<std::uint8_t> bits) {
    // omittable(16) gives "16", while a call without the argument gives "absent" even though the
    // signature text shows 8.
    return bits.given() ? std::to_string(*bits.value) : std::string("absent");
}
// Reads the image through a borrow, whereas image_copy below receives a Held by value.
std::int64_t image_value(bind::Borrowed<Held> im) { return im->value; }
std::int64_t image_copy(Held im) { return im.value; }

std::tuple<bool, std::int64_t, std::uint64_t, double, std::string, bind::Bytes, std::vector<int>,
           std::pair<int, std::string>, std::optional<int>, std::monostate>
results() {
    // One value per supported result type; 18446744073709551615 is the largest std::uint64_t.
    return {true, -5, 18446744073709551615ull, 1.5, "t\xc3\xa9xt", bind::Bytes{{0, 255}}, {1, 2}, {3, "x"},
            std::nullopt, {}};
}
// Returns a Held by value, with mode "RGB".
Held new_image(std::int64_t value) { return Held{"RGB", value}; }
Sealed make_sealed(int id) { return Sealed{id}; }

// image_from_python over `_native_image`: the value, or None for no image.
bind::PyResult<std::optional<std::int64_t>> native_value(PyObject* obj) {
    // The outer result being empty means a Python error is already set and is passed on. An empty
    // inner value means no image and becomes None; otherwise the image's value is returned.
    auto held = vellum_py::image_from_python<Held>(obj);
    if (!held) return bind::raised();
    if (!*held) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>((*held)->value);
}

bind::PyResult<std::optional<bind::Bytes>> host_path(PyObject* fp) {
    // Uses the same two-level result as native_value: empty means an error is raised, an empty
    // inner value gives None, and otherwise the path's octets are copied into bytes.
    auto path = vellum_py::host_path_from_python(fp);
    if (!path) return bind::raised();
    if (!*path) return std::optional<bind::Bytes>();
    return std::optional<bind::Bytes>(bind::Bytes{std::vector<std::uint8_t>((*path)->begin(), (*path)->end())});
}

// A C++ exception escaping native code.
bool throw_native(bool allocation) {
    // The allocation flag chooses between std::bad_alloc and std::runtime_error("boom"), so both
    // kinds of escaping exception can be observed from Python.
    if (allocation) throw std::bad_alloc();
    throw std::runtime_error("boom");
}

int hold_count() { return bind::gil_hold_count(); }

int holding() { return holders.load(); }

// One error of each variant: `text` is the payload (the key for
// KeyErrorInt, the errno for Io).
std::expected<bool, VlmError> raise_error(std::uint8_t variant, std::optional<std::string> given) {
    // An omitted text becomes the empty string.
    const std::string text = given.value_or("");
    using Kind = VlmError::Kind;
    // The byte is cast unchecked. Kinds without their own case below carry the text through
    // with_text, and bytes at or past VARIANT_COUNT return true with no error at all.
    const auto kind = static_cast<Kind>(variant);
    switch (kind) {
    case Kind::KeyErrorInt:
        // The text is parsed as a whole number for the key, while the Io case parses it as an
        // errno value.
        return std::unexpected(VlmError::key_error_int(std::stoll(text)));
    case Kind::UnsupportedLibraqm:
        return std::unexpected(VlmError::unsupported_libraqm());
    case Kind::UnicodeEncodeError:
        return std::unexpected(VlmError::unicode_encode_error(
            {"the display text", "latin-1", text, 1, 2, "ordinal not in range(256)"}));
    case Kind::ImageError:
        return std::unexpected(VlmError::image_error(pictor::types::error::ImageError::parameter(std::nullopt, text)));
    case Kind::Io:
        return std::unexpected(VlmError::from_io(vellum::error::IoErrorInfo::from_raw_os_error(std::stoi(text))));
    default:
        if (variant >= VlmError::VARIANT_COUNT) return true;
        return std::unexpected(VlmError::with_text(kind, text));
    }
}

std::string codec_error_text(std::string text) {
    // Gives the display text of the same parameter error that the ImageError case of raise_error
    // builds.
    return pictor::types::error::ImageError::parameter(std::nullopt, text).to_string();
}

// The integer is cast to Level with no range check.
vellum_py::log_bridge::Level level_of(int level) { return static_cast<vellum_py::log_bridge::Level>(level); }

void emit(int level, std::string target, std::string message) {
    // Passes a fixed file name and line along with the message, whereas emit_from_thread passes
    // neither.
    vellum_py::log_bridge::log(level_of(level), target, message, "native.cpp", 7);
}
// Emits from a thread of its own, which does not hold the interpreter lock.
void emit_from_thread(int level, std::string target, std::string message) {
    // If the bridge takes the interpreter lock on the worker, joining while still holding that
    // lock would never return, so the join happens inside without_gil.
    bind::without_gil([&] {
        // The lambda captures the arguments by reference; they stay valid because join runs before
        // the function returns.
        std::thread worker([&] { vellum_py::log_bridge::log(level_of(level), target, message); });
        worker.join();
    });
}
bool log_enabled(int level, std::string target) { return vellum_py::log_bridge::enabled(level_of(level), target); }

// Reads a cmap table with the font engine (whose skipped subtables log
// warnings) and returns the number of charmap entries kept, -1 on failure.
std::int64_t cmap_entries(std::vector<std::uint8_t> table) {
    auto parsed = lettrine::tt::cmap::parse_cmap(table);
    // An empty result from the parser maps to -1, and otherwise the count of kept entries is
    // returned.
    return parsed ? static_cast<std::int64_t>(parsed->entries.size()) : -1;
}

// Each entry pairs a function with its Python name and the text signature used to match arguments,
// plus an optional doc string.
const bind::AddFunctions functions{
    bind::function<&echo>("echo", "a, b, c=None"),
    bind::function<&keywords>("keywords", "a, *, k, opt=None"),
    bind::function<&nothing>("nothing", "", "Takes nothing."),
    bind::function<&to_u8>("to_u8", "value"),
    bind::function<&to_i32>("to_i32", "value"),
    bind::function<&to_u32>("to_u32", "value"),
    bind::function<&to_i64>("to_i64", "value"),
    bind::function<&to_u64>("to_u64", "value"),
    bind::function<&to_f64>("to_f64", "value"),
    bind::function<&to_bool>("to_bool", "value"),
    bind::function<&to_str>("to_str", "value"),
    bind::function<&to_bytes>("to_bytes", "data"),
    bind::function<&to_size>("to_size", "size"),
    bind::function<&to_floats>("to_floats", "values"),
    bind::function<&to_texts>("to_texts", "values"),
    bind::function<&optional_u8>("optional_u8", "value=None"),
    bind::function<&omittable>("omittable", "bits_per_pixel=8"),
    bind::function<&image_value>("image_value", "im"),
    bind::function<&image_copy>("image_copy", "im"),
    bind::function<&results>("results", ""),
    bind::function<&new_image>("new_image", "value"),
    bind::function<&make_sealed>("make_sealed", "id"),
    bind::function<&native_value>("native_value", "obj"),
    bind::function<&host_path>("host_path", "fp"),
    bind::function<&hold_count>("hold_count", ""),
    bind::function<&throw_native>("throw_native", "allocation"),
    bind::function<&holding>("holding", ""),
    bind::function<&raise_error>("raise_error", "variant, text=\"\""),
    bind::function<&codec_error_text>("codec_error_text", "text"),
    bind::function<&emit>("emit", "level, target, message"),
    bind::function<&emit_from_thread>("emit_from_thread", "level, target, message"),
    bind::function<&log_enabled>("log_enabled", "level, target"),
    bind::function<&cmap_entries>("cmap_entries", "table"),
};

// With a Py_mod_exec slot, PyModuleDef_Init only returns the definition; Python then creates the
// module and calls this function on it.
int exec_slot(PyObject* module) { return vellum_py::module_exec(module); }

// The slot array must end with the {0, nullptr} entry.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_slot)},
    {0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_bindtest", "", 0, nullptr, slots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace bindtest

// CPython looks this function up as PyInit_ followed by the module name, so it must stay in step
// with "_bindtest".
PyMODINIT_FUNC PyInit__bindtest() { return PyModuleDef_Init(&bindtest::module_def); }
