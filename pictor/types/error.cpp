/*
 * Builds and prints ImageError records. Each static factory sets kind plus the fields that variant
 * carries and leaves every other field at its default, so the defaulted equality compares like
 * with like. The Malformed, Unsupported, Dimensions and Parameter factories share one private
 * helper, and Unsupported then adds its reason. to_string renders the user-visible text from kind,
 * message and the format's Debug name. debug_string renders the variant name followed by its named
 * fields, wraps optional fields as Some(...) or None, and quotes text fields, using the debug_name
 * overloads for every enumerator.
 */
#include "pictor/types/error.hpp"

#include <string>

namespace pictor::types::error {

// Names come back as static text; a value outside the enumerators, reachable only by casting a raw
// byte, yields "?".
std::string_view debug_name(ResourceLimit r) noexcept {
    switch (r) {
        case ResourceLimit::EncodedBytes: return "EncodedBytes";
        case ResourceLimit::EncodedOutputBytes: return "EncodedOutputBytes";
        case ResourceLimit::EncodeWorkUnits: return "EncodeWorkUnits";
        case ResourceLimit::DecodeWorkUnits: return "DecodeWorkUnits";
        case ResourceLimit::Width: return "Width";
        case ResourceLimit::Height: return "Height";
        case ResourceLimit::Pixels: return "Pixels";
        case ResourceLimit::PrimaryDecodedBytes: return "PrimaryDecodedBytes";
        case ResourceLimit::Frames: return "Frames";
        case ResourceLimit::FrameDecodedBytes: return "FrameDecodedBytes";
        case ResourceLimit::SequenceDecodedBytes: return "SequenceDecodedBytes";
        case ResourceLimit::MetadataBytes: return "MetadataBytes";
        case ResourceLimit::Unlimited: return "Unlimited";
    }
    return "?";
}

std::string_view debug_name(UnsupportedReason r) noexcept {
    switch (r) {
        case UnsupportedReason::TargetUnavailable: return "TargetUnavailable";
        case UnsupportedReason::NotImplemented: return "NotImplemented";
        case UnsupportedReason::PolicyDenied: return "PolicyDenied";
    }
    return "?";
}

std::string_view debug_name(CodecStage s) noexcept {
    switch (s) {
        case CodecStage::Inspection: return "Inspection";
        case CodecStage::StillDecode: return "StillDecode";
        case CodecStage::StillEncode: return "StillEncode";
        case CodecStage::SequenceDecode: return "SequenceDecode";
        case CodecStage::SequenceEncode: return "SequenceEncode";
        case CodecStage::Verification: return "Verification";
    }
    return "?";
}

// Supplies the leading token of debug_string, so the Debug text always starts with the variant
// name.
std::string_view debug_name(ImageError::Kind k) noexcept {
    switch (k) {
        case ImageError::Kind::UnknownFormat: return "UnknownFormat";
        case ImageError::Kind::FeatureDisabled: return "FeatureDisabled";
        case ImageError::Kind::Malformed: return "Malformed";
        case ImageError::Kind::Unsupported: return "Unsupported";
        case ImageError::Kind::Dimensions: return "Dimensions";
        case ImageError::Kind::Parameter: return "Parameter";
        case ImageError::Kind::LimitExceeded: return "LimitExceeded";
        case ImageError::Kind::NeedMoreData: return "NeedMoreData";
        case ImageError::Kind::Cancelled: return "Cancelled";
        case ImageError::Kind::OutputWrite: return "OutputWrite";
    }
    return "?";
}

// A default-constructed ImageError already has kind UnknownFormat and every other field empty or
// zero, so no assignment is needed.
ImageError ImageError::unknown_format() {
    return ImageError{};
}

// Always sets format, which debug_string dereferences without a check for this variant; feature is
// a string_view, so the text it points to must outlive the error.
ImageError ImageError::feature_disabled(ImageFormat format, std::string_view feature) {
    ImageError e;
    e.kind = Kind::FeatureDisabled;
    e.format = format;
    e.feature = feature;
    return e;
}

namespace {

// The variants that carry a message and a location share their construction; Unsupported
// adds its reason afterwards.
ImageError located_message(ImageError::Kind kind, std::optional<ImageFormat> format, std::string message,
                           std::optional<CodecStage> stage, std::optional<std::uint64_t> offset,
                           std::optional<std::string_view> identity) {
    // message is moved in. The fields this helper does not set (reason, feature, operation,
    // resource, maximum, observed, minimum) keep their defaults, which matters because the
    // defaulted operator== compares them too.
    ImageError e;
    e.kind = kind;
    e.format = format;
    e.message = std::move(message);
    e.stage = stage;
    e.offset = offset;
    e.identity = identity;
    return e;
}

}  // namespace

// format is not optional here, so a Malformed error built by this factory always carries one.
ImageError ImageError::malformed(ImageFormat format, std::string message, std::optional<CodecStage> stage,
                                 std::optional<std::uint64_t> offset, std::optional<std::string_view> identity) {
    return located_message(Kind::Malformed, format, std::move(message), stage, offset, identity);
}

ImageError ImageError::unsupported(std::optional<ImageFormat> format, std::string message,
                                   std::optional<CodecStage> stage, std::optional<UnsupportedReason> reason,
                                   std::optional<std::uint64_t> offset, std::optional<std::string_view> identity) {
    // The shared helper leaves reason empty, so it is set only after construction; no other
    // factory sets it.
    ImageError e = located_message(Kind::Unsupported, format, std::move(message), stage, offset, identity);
    e.reason = reason;
    return e;
}

ImageError ImageError::dimensions(std::optional<ImageFormat> format, std::string message,
                                  std::optional<CodecStage> stage, std::optional<std::uint64_t> offset,
                                  std::optional<std::string_view> identity) {
    return located_message(Kind::Dimensions, format, std::move(message), stage, offset, identity);
}

ImageError ImageError::parameter(std::optional<ImageFormat> format, std::string message,
                                 std::optional<CodecStage> stage, std::optional<std::uint64_t> offset,
                                 std::optional<std::string_view> identity) {
    return located_message(Kind::Parameter, format, std::move(message), stage, offset, identity);
}

// Records both the ceiling and the observed amount so the text can show them side by side, e.g.
// maximum 4096 and observed 5000 print as "observed 5000, maximum 4096".
ImageError ImageError::limit_exceeded(std::optional<ImageFormat> format, CodecOperation operation,
                                      ResourceLimit resource, std::uint64_t maximum, std::uint64_t observed) {
    ImageError e;
    e.kind = Kind::LimitExceeded;
    e.format = format;
    e.operation = operation;
    e.resource = resource;
    e.maximum = maximum;
    e.observed = observed;
    return e;
}

// Unlike the other located variants there is no message; to_string builds the text from minimum
// and the format alone.
ImageError ImageError::need_more_data(std::optional<ImageFormat> format, std::optional<CodecStage> stage,
                                      std::optional<std::uint64_t> offset,
                                      std::optional<std::string_view> identity, std::uint64_t minimum) {
    ImageError e;
    e.kind = Kind::NeedMoreData;
    e.format = format;
    e.stage = stage;
    e.offset = offset;
    e.identity = identity;
    e.minimum = minimum;
    return e;
}

// Both parameters default to empty, so cancelled() with no arguments prints as "cancelled
// operation".
ImageError ImageError::cancelled(std::optional<ImageFormat> format, std::optional<CodecStage> stage) {
    ImageError e;
    e.kind = Kind::Cancelled;
    e.format = format;
    e.stage = stage;
    return e;
}

// Carries message and stage but no offset or identity, so has_location is false for it while
// has_message is true.
ImageError ImageError::output_write(std::optional<ImageFormat> format, std::string message,
                                    std::optional<CodecStage> stage) {
    ImageError e;
    e.kind = Kind::OutputWrite;
    e.format = format;
    e.message = std::move(message);
    e.stage = stage;
    return e;
}

// The grouping matches the factories that accept offset and identity; any other kind, including
// OutputWrite and Cancelled, reports false.
bool ImageError::has_location() const noexcept {
    switch (kind) {
        case Kind::Malformed:
        case Kind::Unsupported:
        case Kind::Dimensions:
        case Kind::Parameter:
        case Kind::NeedMoreData: return true;
        default: return false;
    }
}

// NeedMoreData is left out: it carries a location but no message text.
bool ImageError::has_message() const noexcept {
    switch (kind) {
        case Kind::Malformed:
        case Kind::Unsupported:
        case Kind::Dimensions:
        case Kind::Parameter:
        case Kind::OutputWrite: return true;
        default: return false;
    }
}

std::string ImageError::to_string() const {
    // A format is printed by its Debug name in every user-visible text.
    const std::string fmt = format ? std::string(debug_name(*format)) : std::string();
    // fmt is empty when format is absent; each case that can lack a format tests format itself and
    // picks a separate wording rather than printing an empty name.
    std::string out;
    switch (kind) {
        case Kind::UnknownFormat: return "unknown image format";
        case Kind::FeatureDisabled:
            out = "codec feature `";
            out += feature;
            out += "` is disabled for ";
            out += fmt;
            return out;
        case Kind::Malformed: return "malformed " + fmt + " image data: " + message;
        case Kind::Unsupported:
            // Example: format Png and message "interlace" give "unsupported Png: interlace"; with
            // no format, "unsupported: interlace".
            return format ? "unsupported " + fmt + ": " + message : "unsupported: " + message;
        case Kind::Dimensions:
            return format ? "invalid " + fmt + " dimensions: " + message : "invalid image dimensions: " + message;
        case Kind::Parameter:
            return format ? "invalid " + fmt + " parameter: " + message : "invalid image parameter: " + message;
        case Kind::LimitExceeded:
            // The trailing space is added only with a format, so the text begins either with the
            // format name or directly with the operation name, followed by the resource and both
            // numbers.
            if (format) out = fmt + " ";
            out += debug_name(operation);
            out += " exceeded ";
            out += debug_name(resource);
            out += " limit: observed " + std::to_string(observed) + ", maximum " + std::to_string(maximum);
            return out;
        case Kind::NeedMoreData:
            // Example: minimum 16 with format Png gives "need at least 16 bytes of Png input".
            return format ? "need at least " + std::to_string(minimum) + " bytes of " + fmt + " input"
                          : "need at least " + std::to_string(minimum) + " bytes of input";
        case Kind::Cancelled: return format ? "cancelled " + fmt + " operation" : "cancelled operation";
        case Kind::OutputWrite:
            return format ? "failed to write " + fmt + " output: " + message
                          : "failed to write encoded output: " + message;
    }
    // Reached only for a kind outside the enumerators, in which case the result is the empty
    // string.
    return out;
}

namespace {

// Wraps the text in double quotes and prefixes only double quotes and backslashes with a
// backslash, so the input a"b becomes "a\"b"; every other character, control characters included,
// is copied as it is.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Prints an optional as Some(x) with x rendered by show, or as None when empty; e.g. an offset of
// 12 becomes Some(12).
template <class T, class F>
std::string opt(const std::optional<T>& v, F show) {
    return v ? "Some(" + show(*v) + ")" : std::string("None");
}

}  // namespace

// Each lambda adapts one field type to std::string for opt; the non-optional fields (operation,
// resource, maximum, observed, minimum) are printed directly.
std::string ImageError::debug_string() const {
    auto fmt_s = [](ImageFormat f) { return std::string(debug_name(f)); };
    auto stage_s = [](CodecStage s) { return std::string(debug_name(s)); };
    auto num_s = [](std::uint64_t v) { return std::to_string(v); };
    auto id_s = [](std::string_view v) { return quoted(v); };
    auto reason_s = [](UnsupportedReason r) { return std::string(debug_name(r)); };
    std::string out(debug_name(kind));
    switch (kind) {
        case Kind::UnknownFormat: return out;
        case Kind::FeatureDisabled:
            // Dereferences format unconditionally, relying on feature_disabled always setting it.
            return out + " { format: " + fmt_s(*format) + ", feature: " + quoted(feature) + " }";
        case Kind::Malformed:
            // Prints the format without the Some wrapper, e.g. "format: Jpeg", while the other
            // variants print "format: Some(Jpeg)".
            return out + " { format: " + (format ? fmt_s(*format) : "None") + ", message: " + quoted(message) +
                   ", stage: " + opt(stage, stage_s) + ", offset: " + opt(offset, num_s) +
                   ", identity: " + opt(identity, id_s) + " }";
        case Kind::Unsupported:
            return out + " { format: " + opt(format, fmt_s) + ", message: " + quoted(message) +
                   ", stage: " + opt(stage, stage_s) + ", reason: " + opt(reason, reason_s) +
                   ", offset: " + opt(offset, num_s) + ", identity: " + opt(identity, id_s) + " }";
        case Kind::Dimensions:
        // Dimensions and Parameter have the same field layout, so one branch serves both and only
        // the leading variant name tells them apart.
        case Kind::Parameter:
            return out + " { format: " + opt(format, fmt_s) + ", message: " + quoted(message) +
                   ", stage: " + opt(stage, stage_s) + ", offset: " + opt(offset, num_s) +
                   ", identity: " + opt(identity, id_s) + " }";
        case Kind::LimitExceeded:
            return out + " { format: " + opt(format, fmt_s) + ", operation: " + std::string(debug_name(operation)) +
                   ", resource: " + std::string(debug_name(resource)) + ", maximum: " + num_s(maximum) +
                   ", observed: " + num_s(observed) + " }";
        case Kind::NeedMoreData:
            return out + " { format: " + opt(format, fmt_s) + ", stage: " + opt(stage, stage_s) +
                   ", offset: " + opt(offset, num_s) + ", identity: " + opt(identity, id_s) +
                   ", minimum: " + num_s(minimum) + " }";
        case Kind::Cancelled:
            return out + " { format: " + opt(format, fmt_s) + ", stage: " + opt(stage, stage_s) + " }";
        case Kind::OutputWrite:
            return out + " { format: " + opt(format, fmt_s) + ", message: " + quoted(message) +
                   ", stage: " + opt(stage, stage_s) + " }";
    }
    // Reached only for a kind outside the enumerators, returning just the "?" name.
    return out;
}

// Streams the Display text, not the Debug text, so test output shows what users would see.
std::ostream& operator<<(std::ostream& os, const ImageError& e) {
    return os << e.to_string();
}

}  // namespace pictor::types::error
