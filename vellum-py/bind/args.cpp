/*
 * Binds Python call arguments to a declared parameter list. parse_signature splits text such as
 * "a, b=1, *, c" into Params, marking defaults and keyword-only entries. It also builds a text
 * signature with $self or $cls for methods. The vectorcall form of match_arguments fills one
 * borrowed slot per parameter, raising TypeError for unknown, duplicate, excess or missing
 * arguments; the tuple and dict form first flattens its input into that layout.
 */
#include "vellum-py/bind/args.hpp"

#include <algorithm>

namespace vellum_py::bind {

namespace {

// Strips only spaces, not tabs or newlines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Splits at top-level commas (outside brackets and quotes).
std::vector<std::string_view> split_params(std::string_view text) {
    std::vector<std::string_view> items;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    // Inside quotes only a backslash, which skips the next character, or the closing quote
    // matters, so commas and brackets there never split. depth counts brackets of any kind without
    // pairing them.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    const std::string_view last = trim(text.substr(start));
    // Empty text gives no items, but an empty tail after a comma is kept: "a," gives "a" and "".
    if (!last.empty() || !items.empty()) items.push_back(last);
    return items;
}

std::string join_names(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // Two names read 'a' and 'b'; three or more read 'a', 'b', and 'c'.
            if (names.size() == 2) {
                out += " and ";
            } else if (i + 1 == names.size()) {
                out += ", and ";
            } else {
                out += ", ";
            }
        }
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

std::unexpected<Raised> type_error(std::string msg) { return raise(PyExc_TypeError, msg); }

std::unexpected<Raised> too_many_positional(const Signature& sig, std::size_t given,
                                            std::size_t kwonly_given) {
    // For a method with params "a, b=1", argcount is 3 and defcount is 1, giving "takes from 2 to
    // 3 positional arguments". Four positional arguments passed then show as "5 were given".
    const std::size_t self = sig.counts_self() ? 1 : 0;
    const std::size_t argcount = sig.positional_count() + self;
    std::size_t defcount = 0;
    for (const Param& p : sig.params) {
        if (!p.keyword_only && p.has_default) ++defcount;
    }
    std::string count_text;
    bool plural;
    if (defcount > 0) {
        count_text = "from " + std::to_string(argcount - defcount) + " to " + std::to_string(argcount);
        plural = true;
    } else {
        count_text = std::to_string(argcount);
        plural = argcount != 1;
    }
    std::string kwonly_text;
    // Keyword-only arguments passed alongside the excess are mentioned, as in "but 3 positional
    // arguments (and 1 keyword-only argument) were given".
    if (kwonly_given > 0) {
        kwonly_text = std::string(" positional argument") + (given + self != 1 ? "s" : "") + " (and " +
                      std::to_string(kwonly_given) + " keyword-only argument" +
                      (kwonly_given != 1 ? "s" : "") + ")";
    }
    const std::size_t shown = given + self;
    return type_error(sig.qualname + "() takes " + count_text + " positional argument" +
                      (plural ? "s" : "") + " but " + std::to_string(shown) + kwonly_text + " " +
                      (shown == 1 && kwonly_given == 0 ? "was" : "were") + " given");
}

std::unexpected<Raised> missing(const Signature& sig, const std::vector<std::string_view>& names,
                                const char* what) {
    return type_error(sig.qualname + "() missing " + std::to_string(names.size()) + " required " + what +
                      " argument" + (names.size() != 1 ? "s" : "") + ": " + join_names(names));
}

// Index of the parameter named by the str `key`, or params.size().
PyResult<std::size_t> find_param(const Signature& sig, PyObject* key) {
    if (!PyUnicode_Check(key)) {
        return type_error(sig.qualname + "() keywords must be strings");
    }
    Py_ssize_t len = 0;
    // data points into the str object's cached UTF-8 buffer, so the view below is only valid while
    // key lives.
    const char* data = PyUnicode_AsUTF8AndSize(key, &len);
    if (data == nullptr) {
        // A keyword that cannot be encoded (a lone surrogate) names no parameter.
        PyErr_Clear();
        return sig.params.size();
    }
    const std::string_view name(data, static_cast<std::size_t>(len));
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
        if (sig.params[i].name == name) return i;
    }
    return sig.params.size();
}

}  // namespace

// Counts non-keyword-only params, which parse_signature always places before any keyword-only
// ones.
std::size_t Signature::positional_count() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(params.begin(), params.end(), [](const Param& p) { return !p.keyword_only; }));
}

Signature parse_signature(std::string qualname, std::string_view name, std::string_view params,
                          CallKind kind) {
    Signature sig;
    sig.qualname = std::move(qualname);
    sig.kind = kind;
    std::string text(name);
    text += '(';
    bool first = true;
    // $self or $cls appears only in the text signature, never in params.
    if (kind == CallKind::Method) {
        text += "$self";
        first = false;
    } else if (kind == CallKind::ClassMethod) {
        text += "$cls";
        first = false;
    }
    bool keyword_only = false;
    for (std::string_view item : split_params(params)) {
        assert(!item.empty() && "empty parameter in a signature");
        if (!first) text += ", ";
        first = false;
        text += item;
        // A bare "*" only switches the following params to keyword-only; it is written to the text
        // but makes no Param.
        if (item == "*") {
            keyword_only = true;
            continue;
        }
        assert(item.front() != '*' && item != "/" && "only plain and keyword-only parameters");
        Param p;
        // Everything before '=' is the name, so "size = 10" gives "size" with a default. The
        // default's text survives only in text_signature.
        const std::size_t eq = item.find('=');
        p.name = std::string(trim(item.substr(0, eq)));
        p.has_default = eq != std::string_view::npos;
        p.keyword_only = keyword_only;
        sig.params.push_back(std::move(p));
    }
    text += ')';
    sig.text_signature = std::move(text);
    return sig;
}

PyResult<void> match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames, std::span<PyObject*> out) {
    assert(out.size() == sig.params.size());
    // Null marks an unfilled slot, which the duplicate and missing checks rely on.
    std::fill(out.begin(), out.end(), nullptr);
    const std::size_t positional = sig.positional_count();
    const std::size_t given = static_cast<std::size_t>(nargs);
    // Excess positionals are not stored; they are reported only after the keywords, so an unknown
    // keyword is reported first.
    const std::size_t assigned = std::min(given, positional);
    // Positional parameters come first in `params`.
    for (std::size_t i = 0; i < assigned; ++i) out[i] = args[i];

    const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GetItem(kwnames, k);
        if (key == nullptr) return raised();
        auto index = find_param(sig, key);
        if (!index) return raised();
        if (*index == sig.params.size()) {
            // "?" stands in if the key has no UTF-8 form, and any error from that attempt is
            // cleared.
            const std::string key_text = std::string(utf8_view(key).value_or("?"));
            PyErr_Clear();
            return type_error(sig.qualname + "() got an unexpected keyword argument '" + key_text + "'");
        }
        if (out[*index] != nullptr) {
            return type_error(sig.qualname + "() got multiple values for argument '" +
                              sig.params[*index].name + "'");
        }
        // In the vectorcall layout, keyword values follow the nargs positional values, in kwnames
        // order.
        out[*index] = args[nargs + k];
    }

    if (given > positional) {
        std::size_t kwonly_given = 0;
        for (std::size_t i = positional; i < out.size(); ++i) {
            if (out[i] != nullptr) ++kwonly_given;
        }
        return too_many_positional(sig, given, kwonly_given);
    }

    std::vector<std::string_view> absent;
    for (std::size_t i = 0; i < positional; ++i) {
        if (out[i] == nullptr && !sig.params[i].has_default) absent.push_back(sig.params[i].name);
    }
    // Missing positional arguments are reported before missing keyword-only ones, so an error
    // names only one group.
    if (!absent.empty()) return missing(sig, absent, "positional");
    for (std::size_t i = positional; i < out.size(); ++i) {
        if (out[i] == nullptr && !sig.params[i].has_default) absent.push_back(sig.params[i].name);
    }
    if (!absent.empty()) return missing(sig, absent, "keyword-only");
    return {};
}

PyResult<void> match_arguments(const Signature& sig, PyObject* args, PyObject* kwargs,
                               std::span<PyObject*> out) {
    std::vector<PyObject*> flat;
    const Py_ssize_t nargs = args == nullptr ? 0 : PyTuple_Size(args);
    if (nargs < 0) return raised();
    for (Py_ssize_t i = 0; i < nargs; ++i) flat.push_back(PyTuple_GetItem(args, i));
    Ref kwnames;
    if (kwargs != nullptr && PyDict_Size(kwargs) > 0) {
        // Keyword names go into a new tuple and their values after the positionals, giving the
        // vectorcall layout.
        auto names = checked(PyTuple_New(PyDict_Size(kwargs)));
        if (!names) return raised();
        kwnames = std::move(*names);
        Py_ssize_t pos = 0;
        Py_ssize_t index = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // PyTuple_SetItem steals a reference, so the borrowed key is increfed first; values
            // stay borrowed, kept alive by the dict.
            Py_INCREF(key);
            PyTuple_SetItem(kwnames.get(), index++, key);
            flat.push_back(value);
        }
    }
    return match_arguments(sig, flat.data(), nargs, kwnames.get(), out);
}

}  // namespace vellum_py::bind
