// VlmError (vellum::error): the one error type of the core library.
// Every fallible routine of the image model, the pipeline, the backends and the
// operation front ends returns std::expected<T, VlmError> (alias VlmResult<T>).
//
// A tagged union of 25 variants in a fixed order (the order the binding's error
// map tabulates). Build one with the factory of its variant:
//
//   VlmError::value_error("bad mode")          ValueError("bad mode")
//   VlmError::dimension_error("...")           DimensionError, displays "invalid dimensions: ..."
//   VlmError::image_error(codec_error)         ImageError, the codec library's error inline
//   VlmError::from_io(IoErrorInfo::from_raw_os_error(ENOENT))   Io, a new shared handle
//
// to_string() is the display text (the Python exception's message), debug_string()
// the debug form. Copying is the documented clone: texts and the codec error are
// deep-copied, an Io error shares its handle (one more reference).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "pictor/types/error.hpp"

namespace vellum::error {

// ---------------------------------------------------------------------------
// Operating-system I/O errors, held by the Io variant through a shared handle.

// What kind of I/O failure: decides FileNotFoundError (NotFound) against plain
// OSError in the binding. Named after the standard kinds; derived from errno.
enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    StorageFull,
    FileTooLarge,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    BrokenPipe,
    Other,
    Uncategorized,
};

std::string_view debug_name(IoErrorKind k) noexcept;
// The kind an errno value belongs to (ENOENT -> NotFound, EACCES/EPERM ->
// PermissionDenied, ...; unknown numbers -> Uncategorized).
IoErrorKind io_error_kind_from_errno(int code) noexcept;

// An operating-system I/O error: either an OS error number with the system's
// description of it, or a kind with a message of our own.
class IoErrorInfo {
public:
    // From an errno value; the description is the C library's text for it
    // ("No such file or directory").
    static IoErrorInfo from_raw_os_error(int code);
    // From the calling thread's current errno.
    static IoErrorInfo last_os_error();
    // From a std::error_code: a generic or system category code is an OS error
    // number; any other category keeps its message under the kind Other.
    static IoErrorInfo from_error_code(const std::error_code& ec);
    // A kind with a message of our own (no OS error number).
    static IoErrorInfo custom(IoErrorKind kind, std::string message);

    IoErrorKind kind() const noexcept { return kind_; }
    // The OS error number, when the error came from the OS.
    std::optional<int> raw_os_error() const noexcept { return code_; }
    // The system's description (OS errors) or the message (custom errors).
    const std::string& description() const noexcept { return description_; }
    bool is_not_found() const noexcept { return kind_ == IoErrorKind::NotFound; }

    // Display: OS errors "No such file or directory (os error 2)"; custom errors
    // their message.
    std::string to_string() const;
    // Debug: `Os { code: 2, kind: NotFound, message: "No such file or directory" }`
    // or `Custom { kind: Other, error: "..." }`.
    std::string debug_string() const;

    friend bool operator==(const IoErrorInfo&, const IoErrorInfo&) = default;

private:
    IoErrorInfo(IoErrorKind kind, std::optional<int> code, std::string description)
        : kind_(kind), code_(code), description_(std::move(description)) {}

    IoErrorKind kind_;
    std::optional<int> code_;
    std::string description_;
};

using IoErrorHandle = std::shared_ptr<const IoErrorInfo>;

// ---------------------------------------------------------------------------

// The record of the UnicodeEncodeError variant: the arguments of Python's
// UnicodeEncodeError, plus the display text.
struct UnicodeEncodeErrorInfo {
    std::string message;   // the display text
    std::string encoding;  // the 8-bit encoding that failed, as Python names it
    std::string object;    // the string that was being encoded
    std::size_t start = 0; // index of the first character that could not be encoded
    std::size_t end = 0;   // index one past the last such character
    std::string reason;

    friend bool operator==(const UnicodeEncodeErrorInfo&, const UnicodeEncodeErrorInfo&) = default;
};

// The fixed display text of UnsupportedLibraqm (84 characters, quotes included).
inline constexpr std::string_view UNSUPPORTED_LIBRAQM_TEXT =
    "'setting text direction, language or font features is not supported without libraqm'";

class VlmError {
public:
    // The variants in their declared order.
    enum class Kind : std::uint8_t {
        IOError = 0,
        OsError = 1,
        AssertionError = 2,
        IndexError = 3,
        KeyError = 4,
        KeyErrorInt = 5,
        AttributeError = 6,
        EOFError = 7,
        UnsupportedLibraqm = 8,
        UnidentifiedImageError = 9,
        ValueError = 10,
        OverflowError = 11,
        DecompressionBombError = 12,
        UnicodeEncodeError = 13,
        SyntaxError = 14,
        TypeError = 15,
        ZeroDivisionError = 16,
        SystemError = 17,
        ImageError = 18,
        NotImplementedError = 19,
        UnknownFormat = 20,
        Io = 21,
        PaletteError = 22,
        InternalError = 23,
        DimensionError = 24,
    };
    static constexpr std::size_t VARIANT_COUNT = 25;

    // ---- factories, one per variant, in the declared order ----
    static VlmError io_error(std::string message);  // IOError (not Io)
    static VlmError os_error(std::string message);
    static VlmError assertion_error(std::string message);
    static VlmError index_error(std::string message);
    static VlmError key_error(std::string message);
    static VlmError key_error_int(std::int64_t key);
    static VlmError attribute_error(std::string message);
    static VlmError eof_error(std::string message);
    static VlmError unsupported_libraqm();
    // The name of what was read ("memory" for bytes held in memory).
    static VlmError unidentified_image_error(std::string name);
    static VlmError value_error(std::string message);
    static VlmError overflow_error(std::string message);
    static VlmError decompression_bomb_error(std::string message);
    static VlmError unicode_encode_error(UnicodeEncodeErrorInfo record);
    static VlmError syntax_error(std::string message);
    static VlmError type_error(std::string message);
    static VlmError zero_division_error(std::string message);
    static VlmError system_error(std::string message);
    static VlmError image_error(pictor::types::error::ImageError error);
    static VlmError not_implemented_error(std::string message);
    // The format text that was not recognised.
    static VlmError unknown_format(std::string format);
    // Io over an existing handle (shared with whoever else holds it).
    static VlmError io(IoErrorHandle handle);
    // `from` an OS I/O error: wraps it in a new shared handle.
    static VlmError from_io(IoErrorInfo error);
    static VlmError palette_error(std::string message);
    static VlmError internal_error(std::string message);
    static VlmError dimension_error(std::string message);

    // A variant that carries one message text (every variant except
    // KeyErrorInt, UnsupportedLibraqm, UnicodeEncodeError, ImageError and Io;
    // UnidentifiedImageError's name and UnknownFormat's format text count as
    // texts). Asserts that `kind` is one of them.
    static VlmError with_text(Kind kind, std::string text);
    static bool carries_text(Kind kind) noexcept;

    Kind kind() const noexcept { return kind_; }
    // The variant's name ("ValueError", "Io", ...).
    std::string_view variant_name() const noexcept { return kind_name(kind_); }
    static std::string_view kind_name(Kind kind) noexcept;

    // ---- payloads: each gives nothing for the other variants ----
    // The carried text (without any display prefix) of a text variant.
    const std::string* text() const noexcept { return std::get_if<std::string>(&payload_); }
    std::optional<std::int64_t> key_int() const noexcept;
    const UnicodeEncodeErrorInfo* unicode_encode() const noexcept {
        return std::get_if<UnicodeEncodeErrorInfo>(&payload_);
    }
    const pictor::types::error::ImageError* codec_error() const noexcept {
        return std::get_if<pictor::types::error::ImageError>(&payload_);
    }
    // The shared handle of an Io error (nullptr for other variants).
    const IoErrorHandle* io_handle() const noexcept { return std::get_if<IoErrorHandle>(&payload_); }
    const IoErrorInfo* io_info() const noexcept {
        const auto* h = io_handle();
        return h ? h->get() : nullptr;
    }

    // Display: the text of the Python exception.
    std::string to_string() const;
    // Debug: the variant name, then the payload in parentheses (texts as quoted,
    // escaped literals); UnicodeEncodeError with its six fields by name;
    // UnsupportedLibraqm bare.
    std::string debug_string() const;

    // Deep copy of texts and the codec error; an Io error shares its handle.
    // (The copy constructor does the same.)
    VlmError clone() const { return *this; }

    // Same variant and payload; Io errors are equal when they share one handle.
    friend bool operator==(const VlmError&, const VlmError&) = default;

private:
    using Payload = std::variant<std::monostate, std::string, std::int64_t, UnicodeEncodeErrorInfo,
                                 pictor::types::error::ImageError, IoErrorHandle>;
    // The payload is built in place (no temporary variant).
    template <typename T>
    VlmError(Kind kind, T&& value) : kind_(kind), payload_(std::forward<T>(value)) {}

    Kind kind_;
    Payload payload_;
};

// Streams the display text.
std::ostream& operator<<(std::ostream& os, const VlmError& e);

template <typename T>
using VlmResult = std::expected<T, VlmError>;

// A text as a quoted, escaped literal, as debug_string shows texts:
// `"a\"b\n"`; control characters as \u{..}.
std::string debug_quote(std::string_view s);

}  // namespace vellum::error
