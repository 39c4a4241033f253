// The codec library's public error, ImageError, and its small enumerations.
//
// ImageError is a flat record: `kind` says which variant it is, and only the fields the
// variant has are meaningful; the others stay at their defaults.
// Build errors with the static factories (ImageError::malformed(...), ...), print the
// user-visible text with to_string() (Display) and the developer text with
// debug_string() (Debug).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pictor/capabilities.hpp"
#include "pictor/types/image_format.hpp"

namespace pictor::types::error {

using pictor::capabilities::CodecOperation;
using pictor::types::ImageFormat;

// One byte; Debug names are the variant names. The work-budget token uses the extra
// value Unlimited (12), which never shows in an error.
enum class ResourceLimit : std::uint8_t {
    EncodedBytes = 0,
    EncodedOutputBytes = 1,
    EncodeWorkUnits = 2,
    DecodeWorkUnits = 3,
    Width = 4,
    Height = 5,
    Pixels = 6,
    PrimaryDecodedBytes = 7,
    Frames = 8,
    FrameDecodedBytes = 9,
    SequenceDecodedBytes = 10,
    MetadataBytes = 11,
    Unlimited = 12,
};

enum class UnsupportedReason : std::uint8_t {
    TargetUnavailable = 0,
    NotImplemented = 1,
    PolicyDenied = 2,
};

// The operation stage an error or diagnostic belongs to. Also reachable as
// pictor::codecs::error::CodecStage.
enum class CodecStage : std::uint8_t {
    Inspection = 0,
    StillDecode = 1,
    StillEncode = 2,
    SequenceDecode = 3,
    SequenceEncode = 4,
    Verification = 5,
};

std::string_view debug_name(ResourceLimit r) noexcept;
std::string_view debug_name(UnsupportedReason r) noexcept;
std::string_view debug_name(CodecStage s) noexcept;

class ImageError {
public:
    // Variants, in their fixed order.
    enum class Kind : std::uint8_t {
        UnknownFormat = 0,
        FeatureDisabled = 1,
        Malformed = 2,
        Unsupported = 3,
        Dimensions = 4,
        Parameter = 5,
        LimitExceeded = 6,
        NeedMoreData = 7,
        Cancelled = 8,
        OutputWrite = 9,
    };

    Kind kind = Kind::UnknownFormat;
    // FeatureDisabled and Malformed always carry a format; the other variants may not.
    std::optional<ImageFormat> format;
    std::string_view feature;                 // FeatureDisabled (static text)
    std::string message;                      // Malformed, Unsupported, Dimensions, Parameter, OutputWrite
    std::optional<CodecStage> stage;          // Malformed, Unsupported, Dimensions, Parameter, NeedMoreData, Cancelled, OutputWrite
    std::optional<UnsupportedReason> reason;  // Unsupported
    std::optional<std::uint64_t> offset;      // Malformed, Unsupported, Dimensions, Parameter, NeedMoreData
    std::optional<std::string_view> identity; // same as offset (static snake_case text)
    CodecOperation operation = CodecOperation::Detection;  // LimitExceeded
    ResourceLimit resource = ResourceLimit::EncodedBytes;  // LimitExceeded
    std::uint64_t maximum = 0;                              // LimitExceeded
    std::uint64_t observed = 0;                             // LimitExceeded
    std::uint64_t minimum = 0;                              // NeedMoreData

    // ---- factories, one per variant, fields in their fixed order ----
    static ImageError unknown_format();
    static ImageError feature_disabled(ImageFormat format, std::string_view feature);
    static ImageError malformed(ImageFormat format, std::string message,
                                std::optional<CodecStage> stage = std::nullopt,
                                std::optional<std::uint64_t> offset = std::nullopt,
                                std::optional<std::string_view> identity = std::nullopt);
    static ImageError unsupported(std::optional<ImageFormat> format, std::string message,
                                  std::optional<CodecStage> stage = std::nullopt,
                                  std::optional<UnsupportedReason> reason = std::nullopt,
                                  std::optional<std::uint64_t> offset = std::nullopt,
                                  std::optional<std::string_view> identity = std::nullopt);
    static ImageError dimensions(std::optional<ImageFormat> format, std::string message,
                                 std::optional<CodecStage> stage = std::nullopt,
                                 std::optional<std::uint64_t> offset = std::nullopt,
                                 std::optional<std::string_view> identity = std::nullopt);
    static ImageError parameter(std::optional<ImageFormat> format, std::string message,
                                std::optional<CodecStage> stage = std::nullopt,
                                std::optional<std::uint64_t> offset = std::nullopt,
                                std::optional<std::string_view> identity = std::nullopt);
    static ImageError limit_exceeded(std::optional<ImageFormat> format, CodecOperation operation,
                                     ResourceLimit resource, std::uint64_t maximum,
                                     std::uint64_t observed);
    static ImageError need_more_data(std::optional<ImageFormat> format, std::optional<CodecStage> stage,
                                     std::optional<std::uint64_t> offset,
                                     std::optional<std::string_view> identity, std::uint64_t minimum);
    static ImageError cancelled(std::optional<ImageFormat> format = std::nullopt,
                                std::optional<CodecStage> stage = std::nullopt);
    static ImageError output_write(std::optional<ImageFormat> format, std::string message,
                                   std::optional<CodecStage> stage = std::nullopt);

    // True for the variants that carry offset and identity (Malformed, Unsupported,
    // Dimensions, Parameter, NeedMoreData).
    bool has_location() const noexcept;
    // True for the variants that carry a message text.
    bool has_message() const noexcept;

    // Display: the text users see.
    std::string to_string() const;
    // Debug: variant name and named fields in braces.
    std::string debug_string() const;

    friend bool operator==(const ImageError&, const ImageError&) = default;
};

std::string_view debug_name(ImageError::Kind k) noexcept;

// Streams the Display text (handy in test failure output).
std::ostream& operator<<(std::ostream& os, const ImageError& e);

}  // namespace pictor::types::error

namespace pictor::types {
using error::CodecStage;
using error::ImageError;
using error::ResourceLimit;
using error::UnsupportedReason;
}  // namespace pictor::types
