// CodecError, the codecs' internal error, with the conversions to and from the public
// ImageError, context rewriting, the error helpers every codec uses, DecodeDiagnostic,
// and check_cancelled.
//
// Typical use inside a codec:
//     using namespace pictor::codecs::error;
//     if (n < 8) return std::unexpected(CodecError::need_more("truncated PNG signature", 8));
//     if (auto r = check_cancelled(token); !r) return std::unexpected(r.error());
//     PICTOR_TRY(check_cancelled(token));                   // same, for void results
//     PICTOR_TRY_ASSIGN(auto slice, need_slice(data, a, b, "ICO entry payload is out of bounds"));
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pictor/capabilities.hpp"
#include "pictor/types/error.hpp"
#include "pictor/types/image_format.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::error {

using pictor::capabilities::CodecOperation;
using pictor::types::ImageFormat;
using pictor::types::error::CodecStage;
using pictor::types::error::ImageError;
using pictor::types::error::ResourceLimit;
using pictor::types::error::UnsupportedReason;

class CodecError {
public:
    // Variants, in their fixed order.
    enum class Kind : std::uint8_t {
        Malformed = 0,
        NeedMore = 1,
        Unsupported = 2,
        NotImplemented = 3,
        TargetUnavailable = 4,
        Dimensions = 5,
        Parameter = 6,
        LimitExceeded = 7,
        WorkBudgetExceeded = 8,
        Cancelled = 9,
        OutputWrite = 10,
        At = 11,
    };

    // ---- factories ----
    static CodecError malformed(std::string message);
    static CodecError need_more(std::string message, std::uint64_t minimum);
    static CodecError unsupported(std::string message);
    static CodecError not_implemented(std::string message);
    static CodecError target_unavailable(std::string message);
    static CodecError dimensions(std::string message);
    static CodecError parameter(std::string message);
    static CodecError limit_exceeded(ImageError error);
    static CodecError work_budget_exceeded(std::uint64_t maximum, std::uint64_t observed, ResourceLimit resource);
    static CodecError cancelled();
    static CodecError output_write(std::string message);
    // At: `error` wrapped with the byte offset and the static identity of the structure.
    static CodecError at(CodecError error, std::uint64_t offset, std::string_view identity);

    CodecError(const CodecError& other);
    CodecError(CodecError&&) noexcept = default;
    CodecError& operator=(const CodecError& other);
    CodecError& operator=(CodecError&&) noexcept = default;
    ~CodecError() = default;

    // ---- access ----
    Kind kind() const noexcept { return kind_; }
    // Message of the message-carrying variants (empty otherwise; for At: the At's own, empty).
    const std::string& message() const noexcept { return message_; }
    std::uint64_t minimum() const noexcept { return minimum_; }    // NeedMore
    std::uint64_t maximum() const noexcept { return maximum_; }    // WorkBudgetExceeded
    std::uint64_t observed() const noexcept { return observed_; }  // WorkBudgetExceeded
    ResourceLimit resource() const noexcept { return resource_; }  // WorkBudgetExceeded
    std::uint64_t offset() const noexcept { return offset_; }      // At
    std::string_view identity() const noexcept { return identity_; }  // At
    const CodecError& inner() const noexcept { return *inner_; }   // At only
    const ImageError& image_error() const noexcept { return *image_error_; }  // LimitExceeded only
    bool is_at() const noexcept { return kind_ == Kind::At; }
    // The innermost non-At error.
    const CodecError& innermost() const noexcept;

    // context: prefixes the message with "identity: " (through At wrappers);
    // LimitExceeded, WorkBudgetExceeded, Cancelled, OutputWrite unchanged.
    CodecError context(std::string_view identity) const&;
    CodecError context(std::string_view identity) &&;

    // Conversion to the public error.
    ImageError into_image_error_with_mode(ImageFormat format, CodecStage stage) const;

    // Conversion from the public error (format, stage, offset, identity dropped).
    static CodecError from_image_error(const ImageError& error);

    // Debug text: variant name and fields.
    std::string debug_string() const;

    friend bool operator==(const CodecError& a, const CodecError& b);

private:
    CodecError() = default;

    Kind kind_ = Kind::Malformed;
    std::string message_;
    std::uint64_t minimum_ = 0;
    std::uint64_t maximum_ = 0;
    std::uint64_t observed_ = 0;
    ResourceLimit resource_ = ResourceLimit::Unlimited;
    std::uint64_t offset_ = 0;
    std::string_view identity_;
    std::unique_ptr<CodecError> inner_;         // At
    std::unique_ptr<ImageError> image_error_;   // LimitExceeded
};

std::string_view debug_name(CodecError::Kind k) noexcept;
std::ostream& operator<<(std::ostream& os, const CodecError& e);  // Debug text

template <class T>
using CodecResult = std::expected<T, CodecError>;

// NeedMore -> Malformed with the same message (minimum dropped); through At, keeping the At.
CodecError terminalize(CodecError error);

// Bytes start..end of data; Malformed(message) if end < start; NeedMore(message, end) if
// end > data.size().
std::expected<std::span<const std::uint8_t>, CodecError> need_slice(std::span<const std::uint8_t> data,
                                                                     std::uint64_t start, std::uint64_t end,
                                                                     std::string_view message);

// OptionCodecExt::malformed: the optional's value or Malformed(message).
struct OptionCodecExt {
    template <class T>
    static std::expected<T, CodecError> malformed(std::optional<T> value, std::string_view message) {
        if (value) return std::move(*value);
        return std::unexpected(CodecError::malformed(std::string(message)));
    }
    // The fixed-message forms the codecs use.
    template <class T>
    static std::expected<T, CodecError> malformed_no_gif_frame(std::optional<T> value) {
        return malformed(std::move(value), "GIF contains no image frame");
    }
    template <class T>
    static std::expected<T, CodecError> malformed_tiff_tile_size(std::optional<T> value) {
        return malformed(std::move(value), "TIFF tile byte size overflows");
    }
};

// check_cancelled: one unit of work on the token (nullptr: success).
std::expected<void, CodecError> check_cancelled(const pictor::WorkBudgetToken* token);
inline std::expected<void, CodecError> check_cancelled(const std::optional<pictor::WorkBudgetToken>& token) {
    return check_cancelled(token ? &*token : nullptr);
}

// ---- DecodeDiagnostic ----
enum class DiagnosticKind : std::uint8_t {
    Anomaly = 0,
    DroppedMetadata = 1,
    TrailingInput = 2,
};
std::string_view debug_name(DiagnosticKind k) noexcept;

struct DecodeDiagnostic {
    std::optional<std::uint64_t> offset;
    std::string_view identity;  // static snake_case text, e.g. "trailing_input"
    DiagnosticKind kind = DiagnosticKind::Anomaly;
    std::optional<CodecStage> stage;  // decoders leave it absent
    ImageFormat format = ImageFormat::Jpeg;
    friend bool operator==(const DecodeDiagnostic&, const DecodeDiagnostic&) = default;
};

}  // namespace pictor::codecs::error

// Early-return helpers for std::expected<_, CodecError> / <_, ImageError> chains.
#define PICTOR_CONCAT_INNER_(a, b) a##b
#define PICTOR_CONCAT_(a, b) PICTOR_CONCAT_INNER_(a, b)
// PICTOR_TRY(expr): evaluates an expected; on error returns std::unexpected(error).
#define PICTOR_TRY(expr)                                                              \
    do {                                                                              \
        auto&& pictor_try_r_ = (expr);                                                \
        if (!pictor_try_r_) return std::unexpected(std::move(pictor_try_r_).error()); \
    } while (0)
// PICTOR_TRY_ASSIGN(decl, expr): `decl = *expr` or returns std::unexpected(error).
#define PICTOR_TRY_ASSIGN(decl, expr) PICTOR_TRY_ASSIGN_IMPL_(PICTOR_CONCAT_(pictor_try_v_, __LINE__), decl, expr)
#define PICTOR_TRY_ASSIGN_IMPL_(tmp, decl, expr)                          \
    auto tmp = (expr);                                                    \
    if (!tmp) return std::unexpected(std::move(tmp).error());             \
    decl = std::move(*tmp)
