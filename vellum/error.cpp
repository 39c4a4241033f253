/*
 * Implements the error types declared in error.hpp. IoErrorInfo turns errno values and
 * std::error_code into a kind, an optional OS number and a description. VlmError's factories pair
 * each Kind with the one payload type that to_string and debug_string later read back. Debug forms
 * quote texts through debug_quote, which decodes UTF-8 and escapes quotes, backslashes and control
 * characters. Both name tables are indexed by enum value, so their order must follow the enums'
 * declared order.
 */
#include "vellum/error.hpp"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vellum::error {

// ---------------------------------------------------------------------------
// IoErrorInfo

std::string_view debug_name(IoErrorKind k) noexcept {
    // Indexed by the IoErrorKind value, so the entries follow the enum's declared order (21 names
    // for 21 enumerators), and a new kind needs its name at the same position.
    static constexpr std::array<std::string_view, 21> names = {
        "NotFound",     "PermissionDenied", "AlreadyExists", "WouldBlock",        "NotADirectory",
        "IsADirectory", "DirectoryNotEmpty", "ReadOnlyFilesystem", "StorageFull", "FileTooLarge",
        "InvalidInput", "InvalidData",      "TimedOut",      "WriteZero",         "Interrupted",
        "Unsupported",  "UnexpectedEof",    "OutOfMemory",   "BrokenPipe",        "Other",
        "Uncategorized",
    };
    const auto i = static_cast<std::size_t>(k);
    // A value cast into the enum beyond the table prints as Uncategorized instead of reading past
    // the array.
    return i < names.size() ? names[i] : std::string_view("Uncategorized");
}

IoErrorKind io_error_kind_from_errno(int code) noexcept {
    switch (code) {
        case ENOENT: return IoErrorKind::NotFound;
        case EACCES:
        case EPERM: return IoErrorKind::PermissionDenied;
        case EEXIST: return IoErrorKind::AlreadyExists;
        case EAGAIN: return IoErrorKind::WouldBlock;
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two numbers differ, because two case labels with the same value
        // would not compile.
        case EWOULDBLOCK: return IoErrorKind::WouldBlock;
#endif
        case ENOTDIR: return IoErrorKind::NotADirectory;
        case EISDIR: return IoErrorKind::IsADirectory;
        case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
        case EROFS: return IoErrorKind::ReadOnlyFilesystem;
        case ENOSPC: return IoErrorKind::StorageFull;
        case EFBIG: return IoErrorKind::FileTooLarge;
        case EINVAL: return IoErrorKind::InvalidInput;
        case ETIMEDOUT: return IoErrorKind::TimedOut;
        case EINTR: return IoErrorKind::Interrupted;
        case ENOSYS: return IoErrorKind::Unsupported;
        case ENOMEM: return IoErrorKind::OutOfMemory;
        case EPIPE: return IoErrorKind::BrokenPipe;
        // Any errno not listed, including 0, maps to Uncategorized, and this switch never produces
        // InvalidData, WriteZero, UnexpectedEof or Other.
        default: return IoErrorKind::Uncategorized;
    }
}

namespace {

// The C library's description of an errno value, thread-safely. Handles both
// the GNU (char*) and the XSI (int) forms of strerror_r.
[[maybe_unused]] const char* strerror_result(const char* r, const char*) { return r; }
// The XSI form returns 0 on success with the text in buf, and any nonzero result yields nullptr so
// that os_description uses its own fallback text.
[[maybe_unused]] const char* strerror_result(int r, const char* buf) {
    return r == 0 ? buf : nullptr;
}

std::string os_description(int code) {
    char buf[256];
    buf[0] = '\0';
    // Overload resolution on strerror_r's return type picks the matching strerror_result, so this
    // line builds against either form, and the GNU form may return a string other than buf.
    const char* s = strerror_result(strerror_r(code, buf, sizeof buf), buf);
    // A missing or empty description becomes, for code 9999, "Unknown error 9999".
    if (s == nullptr || *s == '\0') return "Unknown error " + std::to_string(code);
    return s;
}

}  // namespace

IoErrorInfo IoErrorInfo::from_raw_os_error(int code) {
    return IoErrorInfo(io_error_kind_from_errno(code), code, os_description(code));
}

// Reads errno when called, so it must come before any other call that could overwrite errno.
IoErrorInfo IoErrorInfo::last_os_error() { return from_raw_os_error(errno); }

IoErrorInfo IoErrorInfo::from_error_code(const std::error_code& ec) {
    // Only these two categories carry errno-style numbers, so their values go through the same
    // errno mapping and description.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return from_raw_os_error(ec.value());
    }
    // Any other category keeps its message text, but it gets no OS number and the kind Other.
    return custom(IoErrorKind::Other, ec.message());
}

IoErrorInfo IoErrorInfo::custom(IoErrorKind kind, std::string message) {
    return IoErrorInfo(kind, std::nullopt, std::move(message));
}

std::string IoErrorInfo::to_string() const {
    // For code 2 with the description "No such file or directory", this gives "No such file or
    // directory (os error 2)".
    if (code_) return description_ + " (os error " + std::to_string(*code_) + ")";
    return description_;
}

std::string IoErrorInfo::debug_string() const {
    if (code_) {
        return "Os { code: " + std::to_string(*code_) + ", kind: " + std::string(debug_name(kind_)) +
               ", message: " + debug_quote(description_) + " }";
    }
    return "Custom { kind: " + std::string(debug_name(kind_)) + ", error: " + debug_quote(description_) + " }";
}

// ---------------------------------------------------------------------------
// debug_quote

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or
// returns -1 (and advances one byte) for a byte that starts no valid sequence.
long decode_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // An ASCII byte is its own code point and takes one byte.
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    long cp = 0;
    // The lead byte's high bits give the sequence length and its low bits start the code point:
    // 110xxxxx means two bytes, 1110xxxx three and 11110xxx four.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        // A continuation byte, or any byte from 0xF8 up, cannot start a sequence.
        ++i;
        return -1;
    }
    if (i + len > s.size()) {
        // A sequence cut off by the end of the string is rejected one byte at a time, so each of
        // its bytes is later shown on its own.
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only one byte is consumed here, so the byte that broke the sequence is decoded again
            // as a possible start of the next one.
            ++i;
            return -1;
        }
        // Each continuation byte adds six bits: for C3 A9, cp starts as 0x03 and becomes (0x03 <<
        // 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

void append_unicode_escape(std::string& out, unsigned long cp) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\\u{%lx}", cp);
    out += buf;
}

}  // namespace

std::string debug_quote(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        const long cp = decode_utf8(s, i);
        // On -1 the decoder has advanced exactly one byte, so s[start] is the byte that failed.
        if (cp < 0) {
            // Not UTF-8 (texts are meant to be): show the byte's value.
            char buf[8];
            // Two lowercase hex digits, so byte 0xFF becomes \xff.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[start]));
            out += buf;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
                    append_unicode_escape(out, static_cast<unsigned long>(cp));
                } else {
                    // Printable characters are copied as their original bytes, from start to where
                    // the decoder stopped, so multi-byte characters pass through unchanged.
                    out.append(s.substr(start, i - start));
                }
        }
    }
    out += '"';
    return out;
}

// ---------------------------------------------------------------------------
// VlmError

namespace {
// Indexed by Kind's value, so the names must follow the enum's declared order, and the array is
// sized by VARIANT_COUNT.
constexpr std::array<std::string_view, VlmError::VARIANT_COUNT> KIND_NAMES = {
    "IOError",        "OsError",       "AssertionError",         "IndexError",         "KeyError",
    "KeyErrorInt",    "AttributeError", "EOFError",              "UnsupportedLibraqm", "UnidentifiedImageError",
    "ValueError",     "OverflowError", "DecompressionBombError", "UnicodeEncodeError", "SyntaxError",
    "TypeError",      "ZeroDivisionError", "SystemError",        "ImageError",         "NotImplementedError",
    "UnknownFormat",  "Io",            "PaletteError",           "InternalError",      "DimensionError",
};
}  // namespace

std::string_view VlmError::kind_name(Kind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    return i < KIND_NAMES.size() ? KIND_NAMES[i] : std::string_view("?");
}

bool VlmError::carries_text(Kind kind) noexcept {
    switch (kind) {
        case Kind::KeyErrorInt:
        case Kind::UnsupportedLibraqm:
        case Kind::UnicodeEncodeError:
        case Kind::ImageError:
        case Kind::Io: return false;
        // Each listed kind holds a non-text payload, every other kind below VARIANT_COUNT holds a
        // text, and values cast beyond the enum give false.
        default: return static_cast<std::size_t>(kind) < VARIANT_COUNT;
    }
}

VlmError VlmError::with_text(Kind kind, std::string text) {
    // The precondition is checked only when NDEBUG is not defined, and the accessors used by
    // to_string and debug_string assume each kind holds its own payload type.
    assert(carries_text(kind));
    return VlmError(kind, std::move(text));
}

VlmError VlmError::io_error(std::string m) { return VlmError(Kind::IOError, std::move(m)); }
VlmError VlmError::os_error(std::string m) { return VlmError(Kind::OsError, std::move(m)); }
VlmError VlmError::assertion_error(std::string m) { return VlmError(Kind::AssertionError, std::move(m)); }
VlmError VlmError::index_error(std::string m) { return VlmError(Kind::IndexError, std::move(m)); }
VlmError VlmError::key_error(std::string m) { return VlmError(Kind::KeyError, std::move(m)); }
VlmError VlmError::key_error_int(std::int64_t key) { return VlmError(Kind::KeyErrorInt, key); }
VlmError VlmError::attribute_error(std::string m) { return VlmError(Kind::AttributeError, std::move(m)); }
VlmError VlmError::eof_error(std::string m) { return VlmError(Kind::EOFError, std::move(m)); }
VlmError VlmError::unsupported_libraqm() { return VlmError(Kind::UnsupportedLibraqm, std::monostate{}); }
VlmError VlmError::unidentified_image_error(std::string name) {
    return VlmError(Kind::UnidentifiedImageError, std::move(name));
}
VlmError VlmError::value_error(std::string m) { return VlmError(Kind::ValueError, std::move(m)); }
VlmError VlmError::overflow_error(std::string m) { return VlmError(Kind::OverflowError, std::move(m)); }
VlmError VlmError::decompression_bomb_error(std::string m) {
    return VlmError(Kind::DecompressionBombError, std::move(m));
}
VlmError VlmError::unicode_encode_error(UnicodeEncodeErrorInfo r) {
    return VlmError(Kind::UnicodeEncodeError, std::move(r));
}
VlmError VlmError::syntax_error(std::string m) { return VlmError(Kind::SyntaxError, std::move(m)); }
VlmError VlmError::type_error(std::string m) { return VlmError(Kind::TypeError, std::move(m)); }
VlmError VlmError::zero_division_error(std::string m) { return VlmError(Kind::ZeroDivisionError, std::move(m)); }
VlmError VlmError::system_error(std::string m) { return VlmError(Kind::SystemError, std::move(m)); }
VlmError VlmError::image_error(pictor::types::error::ImageError e) {
    return VlmError(Kind::ImageError, std::move(e));
}
VlmError VlmError::not_implemented_error(std::string m) {
    return VlmError(Kind::NotImplementedError, std::move(m));
}
VlmError VlmError::unknown_format(std::string format) { return VlmError(Kind::UnknownFormat, std::move(format)); }
VlmError VlmError::io(IoErrorHandle handle) {
    // A non-null handle is required because io_info is dereferenced without a check when the error
    // is displayed.
    assert(handle != nullptr);
    return VlmError(Kind::Io, std::move(handle));
}
VlmError VlmError::from_io(IoErrorInfo error) {
    // Each call makes a fresh handle, so two errors built from equal IoErrorInfo values compare
    // unequal, because the defaulted equality compares the shared_ptrs.
    return VlmError(Kind::Io, IoErrorHandle(std::make_shared<const IoErrorInfo>(std::move(error))));
}
VlmError VlmError::palette_error(std::string m) { return VlmError(Kind::PaletteError, std::move(m)); }
VlmError VlmError::internal_error(std::string m) { return VlmError(Kind::InternalError, std::move(m)); }
VlmError VlmError::dimension_error(std::string m) { return VlmError(Kind::DimensionError, std::move(m)); }

std::optional<std::int64_t> VlmError::key_int() const noexcept {
    // Only KeyErrorInt stores an int64_t, so every other variant yields nullopt.
    if (const auto* v = std::get_if<std::int64_t>(&payload_)) return *v;
    return std::nullopt;
}

std::string VlmError::to_string() const {
    switch (kind_) {
        // Each dereference in this switch relies on the factory having stored the payload type
        // that belongs to that kind.
        case Kind::AssertionError: return "assertion failed: " + *text();
        // KeyErrorInt displays just the number, so key 42 gives "42".
        case Kind::KeyErrorInt: return std::to_string(*key_int());
        case Kind::UnsupportedLibraqm: return std::string(UNSUPPORTED_LIBRAQM_TEXT);
        case Kind::UnidentifiedImageError: return "cannot identify image file '" + *text() + "'";
        case Kind::UnicodeEncodeError: return unicode_encode()->message;
        case Kind::ImageError: return "image processing error: " + codec_error()->to_string();
        case Kind::UnknownFormat: return "unknown format: " + *text();
        case Kind::Io: return "IO error: " + io_info()->to_string();
        case Kind::PaletteError: return "palette error: " + *text();
        case Kind::InternalError: return "internal error: " + *text();
        case Kind::DimensionError: return "invalid dimensions: " + *text();
        // The remaining text variants, such as IOError and ValueError, display their text with no
        // prefix.
        default: return *text();
    }
}

std::string VlmError::debug_string() const {
    // Every debug form starts with the variant name, as in ValueError("bad mode").
    std::string out(variant_name());
    switch (kind_) {
        case Kind::KeyErrorInt: return out + "(" + std::to_string(*key_int()) + ")";
        case Kind::UnsupportedLibraqm: return out;
        case Kind::UnicodeEncodeError: {
            const auto& r = *unicode_encode();
            return out + " { message: " + debug_quote(r.message) + ", encoding: " + debug_quote(r.encoding) +
                   ", object: " + debug_quote(r.object) + ", start: " + std::to_string(r.start) +
                   ", end: " + std::to_string(r.end) + ", reason: " + debug_quote(r.reason) + " }";
        }
        case Kind::ImageError: return out + "(" + codec_error()->debug_string() + ")";
        case Kind::Io: return out + "(" + io_info()->debug_string() + ")";
        // Text variants pass their text through debug_quote, so quotes and control characters
        // appear escaped.
        default: return out + "(" + debug_quote(*text()) + ")";
    }
}

// Streams the display text, not the debug form.
std::ostream& operator<<(std::ostream& os, const VlmError& e) { return os << e.to_string(); }

}  // namespace vellum::error
