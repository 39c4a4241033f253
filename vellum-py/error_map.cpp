/*
 * Turns the core's VlmError into a PendingException and raises it as a Python exception. map_error
 * chooses the Python type through exception_type and the argument form from the error kind: an
 * integer for KeyErrorInt, the five-part record for UnicodeEncodeError, and text for every other
 * kind. DecompressionBombError has no built-in type, so map_error only sets a flag and raise()
 * looks up the module's type at raise time. raise() builds the argument tuple, calls the type to
 * make the instance, and sets that instance as the current exception. Every path of raise()
 * returns bind::raised(), so when a step fails, that step's own Python error is the one left
 * pending.
 */
#include "vellum-py/error_map.hpp"

#include "vellum-py/decompression_bomb.hpp"

namespace vellum_py {

using vellum::error::VlmError;
using Kind = VlmError::Kind;

namespace {

// Core texts are UTF-8; a stray invalid sequence is replaced rather than
// turning the error into a decoding failure.
PyObject* text_object(const std::string& text) {
    // The result is a new reference, or null with a Python error set; every caller checks it
    // before use.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// The returned type objects are borrowed, and several kinds share one Python type. Only
// DecompressionBombError yields null here, because its type belongs to the module and raise()
// resolves it.
PyObject* exception_type(Kind kind) {
    switch (kind) {
    case Kind::IOError:
    case Kind::OsError:
    case Kind::ImageError:
        return PyExc_OSError;
    case Kind::AssertionError:
        return PyExc_AssertionError;
    case Kind::IndexError:
        return PyExc_IndexError;
    case Kind::KeyError:
    case Kind::KeyErrorInt:
    // KeyError's str() shows a lone string argument in quotes, so map_error raises
    // UnsupportedLibraqm with its display text after strip_quotes.
    case Kind::UnsupportedLibraqm:
        return PyExc_KeyError;
    case Kind::AttributeError:
        return PyExc_AttributeError;
    case Kind::EOFError:
        return PyExc_EOFError;
    case Kind::UnidentifiedImageError:
    case Kind::ValueError:
    case Kind::UnknownFormat:
    case Kind::PaletteError:
    case Kind::DimensionError:
        return PyExc_ValueError;
    case Kind::OverflowError:
        return PyExc_OverflowError;
    case Kind::DecompressionBombError:
        // map_error sets decompression_bomb for this kind, and raise() replaces the null type.
        return nullptr;
    case Kind::UnicodeEncodeError:
        return PyExc_UnicodeEncodeError;
    case Kind::SyntaxError:
        return PyExc_SyntaxError;
    case Kind::TypeError:
        return PyExc_TypeError;
    case Kind::ZeroDivisionError:
        return PyExc_ZeroDivisionError;
    case Kind::SystemError:
        return PyExc_SystemError;
    case Kind::NotImplementedError:
        return PyExc_NotImplementedError;
    case Kind::Io:
        // map_error narrows this to FileNotFoundError when the Io info reports not-found.
        return PyExc_OSError;
    case Kind::InternalError:
        return PyExc_Exception;
    }
    // Every enumerator returns inside the switch, so this is reached only for a value outside the
    // enum; release builds then fall back to Exception.
    assert(false && "unknown error variant");
    return PyExc_Exception;
}

// UnsupportedLibraqm's display text without its enclosing single quotes.
std::string strip_quotes(std::string text) {
    // The size check stops a lone "'" from counting as both quotes. "'raqm'" becomes "raqm", while
    // "'" and "raqm" stay as they are.
    if (!text.empty() && text.front() == '\'' && text.size() > 1 && text.back() == '\'') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

}  // namespace

PendingException map_error(VlmError error) {
    PendingException out;
    // The type is set first for every kind; only the Io case below may replace it.
    out.type = exception_type(error.kind());
    out.decompression_bomb = error.kind() == Kind::DecompressionBombError;
    switch (error.kind()) {
    case Kind::KeyErrorInt:
        // A KeyErrorInt without a stored integer is raised as KeyError(0).
        out.args = error.key_int().value_or(0);
        break;
    case Kind::UnsupportedLibraqm:
        out.args = strip_quotes(error.to_string());
        break;
    case Kind::UnicodeEncodeError:
        // Dereferenced without a check: for this kind the error must carry its encode record.
        out.args = *error.unicode_encode();
        break;
    case Kind::ImageError:
        // Likewise, an ImageError must carry its codec error.
        out.args = error.codec_error()->to_string();
        break;
    case Kind::Io: {
        const vellum::error::IoErrorInfo* info = error.io_info();
        if (info != nullptr && info->is_not_found()) out.type = PyExc_FileNotFoundError;
        // With no Io info the exception is a plain OSError with an empty message.
        out.args = info != nullptr ? info->to_string() : std::string();
        break;
    }
    default:
        // Every other variant carries its text, raised without the display
        // prefix.
        assert(error.text() != nullptr);
        // In release builds a missing text falls back to the full display text, prefix included.
        out.args = error.text() != nullptr ? *error.text() : error.to_string();
        break;
    }
    return out;
}

std::unexpected<bind::Raised> PendingException::raise() const {
    PyObject* exc_type = type;
    if (decompression_bomb) {
        auto bomb = decompression_bomb_error_type();
        // A failed lookup leaves its own exception set, and that exception is the one reported.
        if (!bomb) return bind::raised();
        exc_type = *bomb;
    }
    bind::Ref arguments;
    if (const auto* text = std::get_if<std::string>(&args)) {
        arguments = bind::Ref::steal(PyTuple_New(1));
        PyObject* item = text_object(*text);
        if (!arguments || item == nullptr) {
            Py_XDECREF(item);
            return bind::raised();
        }
        // PyTuple_SetItem takes over the reference to item, so item is not released after this
        // call.
        PyTuple_SetItem(arguments.get(), 0, item);
    } else if (const auto* key = std::get_if<std::int64_t>(&args)) {
        // "(L)" builds a one-item tuple holding the key as a long long.
        arguments = bind::Ref::steal(Py_BuildValue("(L)", static_cast<long long>(*key)));
    } else {
        const auto& record = std::get<vellum::error::UnicodeEncodeErrorInfo>(args);
        bind::Ref encoding = bind::Ref::steal(text_object(record.encoding));
        bind::Ref object = bind::Ref::steal(text_object(record.object));
        bind::Ref reason = bind::Ref::steal(text_object(record.reason));
        if (!encoding || !object || !reason) return bind::raised();
        // "O" adds its own reference, so the three Refs still release theirs. start and end go in
        // as unsigned long long through "K".
        arguments = bind::Ref::steal(Py_BuildValue("(OOKKO)", encoding.get(), object.get(),
                                                   static_cast<unsigned long long>(record.start),
                                                   static_cast<unsigned long long>(record.end), reason.get()));
    }
    if (!arguments) return bind::raised();
    // The instance is built by calling the type with the tuple, so constructors that check their
    // arguments, such as UnicodeEncodeError's five, run here. PyErr_SetObject then sets this
    // instance as the current exception.
    bind::Ref instance = bind::Ref::steal(PyObject_Call(exc_type, arguments.get(), nullptr));
    if (!instance) return bind::raised();
    PyErr_SetObject(exc_type, instance.get());
    return bind::raised();
}

}  // namespace vellum_py
