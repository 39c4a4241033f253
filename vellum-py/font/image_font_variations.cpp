// The ImageFont methods that read and set a font's variations: the axes of
// a variable or multiple-master font, its named instances' names, and
// switching to a named instance or to explicit axis values. The two
// generations of names (get_variation_axes / getvaraxes, ...) differ in
// details callers rely on: decoded against raw name bytes, de-duplicated
// against complete instance lists.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/font/image_font_args.hpp"
#include "vellum-py/font/py_image_font.hpp"
#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/variations.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/utf8.hpp"
#include "vellum/font/outline_font/variations.hpp"

#include <algorithm>
#include <limits>

namespace vellum_py::image_font {
namespace {

namespace of = vellum::font::outline_font;
namespace lt = lettrine::ffi::handles;
using NameList = std::vector<std::vector<std::uint8_t>>;

// Turns a core result into a binding result: an error is mapped to a Python exception and raised,
// and a value is moved out.
template <class T>
bind::PyResult<T> core(vellum::error::VlmResult<T> result) {
    if (!result) return map_error(std::move(result.error())).raise();
    return std::move(*result);
}

// Maps a font-engine status code through lt_error_to_vlm to the matching Python exception.
std::unexpected<bind::Raised> raise_code(std::int32_t code) { return map_error(of::lt_error_to_vlm(code)).raise(); }

std::string lossy(const std::vector<std::uint8_t>& bytes) { return lettrine::utf8::decode_lossy(bytes); }

// Messages put together by appending (g++ 12 misreads `"x" + string` as
// an overlapping copy).
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

// The list of {"minimum", "default", "maximum", "name"} dicts, keys in
// that order.
bind::PyResult<bind::Ref> axes_to_python(const std::vector<of::VariationAxis>& axes) {
    // Each failed Python allocation or insertion returns at once. The exception is already set,
    // and the partly built list is released by its Ref.
    auto list = bind::checked(PyList_New(0));
    if (!list) return bind::raised();
    for (const of::VariationAxis& axis : axes) {
        auto dict = bind::checked(PyDict_New());
        if (!dict) return bind::raised();
        // The three numbers go in before "name", so the dict keys keep the order minimum, default,
        // maximum, name.
        const std::pair<const char*, std::int32_t> numbers[] = {
            {"minimum", axis.minimum}, {"default", axis.default_value}, {"maximum", axis.maximum}};
        for (const auto& [key, value] : numbers) {
            auto v = bind::checked(PyLong_FromLong(value));
            if (!v || PyDict_SetItemString(dict->get(), key, v->get()) != 0) return bind::raised();
        }
        // The axis name goes to Python as bytes, not str, so undecoded name bytes reach the caller
        // unchanged.
        auto name = bind::checked(PyBytes_FromStringAndSize(axis.name.data(), Py_ssize_t(axis.name.size())));
        if (!name || PyDict_SetItemString(dict->get(), "name", name->get()) != 0) return bind::raised();
        if (PyList_Append(list->get(), dict->get()) != 0) return bind::raised();
    }
    return list;
}

std::vector<bind::Bytes> to_bytes_list(NameList names) {
    std::vector<bind::Bytes> out;
    out.reserve(names.size());
    for (auto& n : names) out.push_back(bind::Bytes{std::move(n)});
    return out;
}

// The fvar axes with whole design values and names from `name_of`.
template <class NameOf>
std::vector<of::VariationAxis> fvar_axes(const of::VariationTables& tables, NameOf&& name_of) {
    std::vector<of::VariationAxis> axes;
    axes.reserve(tables.fvar.axes.size());
    for (const auto& a : tables.fvar.axes) {
        // A missing name record gives an empty name, not an error.
        auto name = name_of(tables.name.records, a.axis_name_id);
        // The fvar values are 16.16 fixed point. Dividing by 65536 keeps the whole part, so
        // 6553600 gives 100.
        axes.push_back({name ? std::string(name->begin(), name->end()) : std::string(), a.min_value / 65536,
                        a.default_value / 65536, a.max_value / 65536});
    }
    return axes;
}

// Successful switches change the face in place; the font's copies follow.
void after_switch(PyFont& self) { of::refresh_engine_metadata(self.font); }

// Tests only the multiple-masters face flag, which covers both Type 1 multiple-master fonts and
// fvar variable fonts.
bool has_variations(const PyFont& self) {
    return (self.font.face.face_flags & lettrine::font::face_flag::kMultipleMasters) != 0;
}

bind::PyResult<bind::Ref> get_variation_axes(const PyFont& self) {
    // When type1_mm_axis_count reports a Type 1 multiple-master font, this method raises
    // KeyError('name'). getvaraxes reads such fonts through type1_mm_axes instead.
    if (of::type1_mm_axis_count(self.font).first) return bind::raise(PyExc_KeyError, "name");
    auto tables = core(of::variation_tables(self.font));
    if (!tables) return bind::raised();
    return axes_to_python(fvar_axes(*tables, [](auto records, std::uint16_t id) {
        auto text = of::name_bytes(records, id);
        // Every zero byte is removed from the name, so bytes 00 77 00 67 00 68 00 74 become
        // "wght".
        if (text) std::erase(*text, std::uint8_t{0});
        return text;
    }));
}

bind::PyResult<bind::Ref> getvaraxes(const PyFont& self) {
    auto mm = core(of::type1_mm_axes(self.font));
    if (!mm) return bind::raised();
    // A multiple-master font's own axes are returned as they are. Only fonts without them fall
    // through to the fvar table.
    if (*mm) return axes_to_python(**mm);
    auto tables = core(of::variation_tables(self.font));
    if (!tables) return bind::raised();
    return axes_to_python(fvar_axes(*tables, [](auto records, std::uint16_t id) {
        // Here the name bytes are kept raw, zero bytes included, unlike in get_variation_axes.
        return of::raw_name_bytes(records, id);
    }));
}

bind::PyResult<std::vector<bind::Bytes>> get_variation_names(const PyFont& self) {
    auto names = core(of::get_variation_names(self.font));
    if (!names) return bind::raised();
    return to_bytes_list(std::move(*names));
}

bind::PyResult<std::vector<bind::Bytes>> getvarnames(const PyFont& self) {
    auto mm = core(of::type1_mm_axes(self.font));
    if (!mm) return bind::raised();
    // A Type 1 multiple-master font has no named instances to list, so it yields an empty list.
    if (*mm) return std::vector<bind::Bytes>();
    auto tables = core(of::variation_tables(self.font));
    if (!tables) return bind::raised();
    NameList names;
    // One entry is added per fvar instance, in table order and with repeats kept, so list position
    // i stands for instance i + 1. A missing subfamily name becomes empty bytes.
    for (const auto& instance : tables->fvar.instances) {
        names.push_back(of::raw_name_bytes(tables->name.records, instance.subfamily_name_id)
                            .value_or(std::vector<std::uint8_t>()));
    }
    return to_bytes_list(std::move(names));
}

bind::PyResult<std::monostate> set_variation_by_name(PyFont& self, PyObject* name) {
    std::vector<std::uint8_t> wanted;
    // bytes are compared as they are and str as its UTF-8 bytes. Any other type gets the
    // AttributeError that calling .encode on it would give.
    if (PyBytes_Check(name)) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(name, &data, &size) != 0) return bind::raised();
        wanted.assign(data, data + size);
    } else if (PyUnicode_Check(name)) {
        auto text = bind::utf8_view(name);
        if (!text) return bind::raised();
        wanted.assign(text->begin(), text->end());
    } else {
        return bind::raise(PyExc_AttributeError,
                           joined({"'", bind::type_name(name), "' object has no attribute 'encode'"}));
    }
    // The instance is found among all of them, repeats included, so a name
    // after a repeated one still reaches its own instance.
    auto names = core(of::variation_instance_names(self.font));
    if (!names) return bind::raised();
    const auto found = std::find(names->begin(), names->end(), wanted);
    if (found == names->end()) return bind::raise(PyExc_ValueError, joined({"b'", lossy(wanted), "' is not in list"}));
    // Named instances are numbered from 1, so a match at position 2 selects instance 3.
    const auto instance = static_cast<std::uint32_t>(found - names->begin()) + 1;
    // Picking the instance that is already selected returns at once, without calling the engine or
    // refreshing the metadata.
    if (self.font.selected_named_instance == instance) return std::monostate{};
    if (const std::int32_t code = lt::LT_Set_Named_Instance(self.font.face, instance); code != 0) {
        return raise_code(code);
    }
    // The engine metadata is refreshed before the selection and style are recorded. A failed
    // switch returns earlier, so the recorded state still names the previous instance.
    after_switch(self);
    self.font.selected_named_instance = instance;
    // The style becomes the matched name decoded lossily, so bytes that are not valid UTF-8 cannot
    // make this fail.
    self.font.style = lossy(*found);
    return std::monostate{};
}

bind::PyResult<std::monostate> setvarname(PyFont& self, std::int64_t instance_index) {
    // Negative values and values above the 32-bit range raise the engine's invalid-argument error
    // before the index is narrowed.
    if (instance_index < 0 || instance_index > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
        return raise_code(lettrine::ffi::LT_Err_Invalid_Argument);
    }
    const auto index = static_cast<std::uint32_t>(instance_index);
    // For Type 1 multiple-master fonts the index goes straight to the engine, without a range
    // check against names, and the style is left as it was.
    if (of::type1_mm_axis_count(self.font).first) {
        if (const std::int32_t code = lt::LT_Set_Named_Instance(self.font.face, index); code != 0) {
            return raise_code(code);
        }
        after_switch(self);
        self.font.selected_named_instance.reset();
        return std::monostate{};
    }
    NameList names;
    // Index 0 asks for the default instance. It skips the name lookup, and so the index - 1
    // underflow, and leaves the style unchanged.
    if (index != 0) {
        auto all = core(of::variation_instance_names(self.font));
        if (!all) return bind::raised();
        // Rejects indexes past the last instance before the face is touched. With 3 instances,
        // index 4 gives 3 >= 3 and is refused.
        if (index - 1 >= all->size()) return raise_code(lettrine::ffi::LT_Err_Invalid_Argument);
        names = std::move(*all);
    }
    if (const std::int32_t code = lt::LT_Set_Named_Instance(self.font.face, index); code != 0) {
        return raise_code(code);
    }
    after_switch(self);
    self.font.selected_named_instance.reset();
    if (index != 0) {
        const auto& chosen = names[index - 1];
        // An instance without a subfamily name clears the style instead of setting it to an empty
        // string.
        if (chosen.empty()) {
            self.font.style.reset();
        } else {
            self.font.style = lossy(chosen);
        }
    }
    return std::monostate{};
}

// Each value is narrowed to float. A failure from the core setter raises and leaves
// selected_named_instance as it was, while success clears it because the axes no longer match a
// named instance.
bind::PyResult<std::monostate> set_axes(PyFont& self, const std::vector<double>& axes) {
    std::vector<float> values;
    values.reserve(axes.size());
    for (double v : axes) values.push_back(narrow_to_f32(v));
    if (auto ok = of::set_variation_by_axes(self.font, values); !ok) return map_error(std::move(ok.error())).raise();
    self.font.selected_named_instance.reset();
    return std::monostate{};
}

bind::PyResult<std::monostate> set_variation_by_axes(PyFont& self, PyObject* axes) {
    // Only a real list is accepted. A tuple or other sequence gets a TypeError.
    if (!PyList_Check(axes)) return bind::raise(PyExc_TypeError, "argument must be a list");
    std::vector<double> values;
    // The list may change while its items convert: re-read its length.
    for (Py_ssize_t i = 0; i < PyList_Size(axes); ++i) {
        // The item is held by its own reference while it converts, since the conversion can run
        // Python code that changes the list.
        bind::Ref item = bind::Ref::borrow(PyList_GetItem(axes, i));
        const double v = PyFloat_AsDouble(item.get());
        // -1.0 is also a valid value, so only a pending exception marks a failure. That exception
        // is replaced by the same TypeError that a non-list gets.
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return bind::raise(PyExc_TypeError, "argument must be a list");
        }
        values.push_back(v);
    }
    return set_axes(self, values);
}

// Here the binding converts the argument to a vector of doubles before the call, so any sequence
// it accepts will do, not only a list.
bind::PyResult<std::monostate> setvaraxes(PyFont& self, std::vector<double> axes) { return set_axes(self, axes); }

// Methods that change the face take a non-const PyFont and are registered as mutators. Read-only
// ones are registered as plain methods.
const bind::AddMembers<PyFont> image_font_variation_members{
    bind::method<&has_variations>("has_variations", ""),
    bind::method<&get_variation_axes>("get_variation_axes", ""),
    bind::method<&getvaraxes>("getvaraxes", ""),
    bind::method<&get_variation_names>("get_variation_names", ""),
    bind::method<&getvarnames>("getvarnames", ""),
    bind::mutator<&set_variation_by_name>("set_variation_by_name", "name"),
    bind::mutator<&setvarname>("setvarname", "instance_index"),
    bind::mutator<&set_variation_by_axes>("set_variation_by_axes", "axes"),
    bind::mutator<&setvaraxes>("setvaraxes", "axes"),
};

}  // namespace
}  // namespace vellum_py::image_font
