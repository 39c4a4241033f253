/*
 * Implements CodecError, a tagged error whose kind decides which fields hold meaning, along with
 * the helpers codecs call while parsing. Factories build each kind, and at() wraps an error with a
 * byte offset and identity to form an At chain. innermost, context, debug_string, terminalize and
 * into_image_error_with_mode all walk that chain without recursion to reach the one non-At error
 * at its bottom. into_image_error_with_mode and from_image_error convert to and from the public
 * ImageError, and the location comes only from the outermost At. need_slice and check_cancelled
 * are the per-step guards, and the latter spends one unit of a token's budget on each call.
 */
#include "pictor/codecs/error.hpp"

#include <limits>
#include <vector>

#include "pictor/numeric.hpp"

namespace pictor::codecs::error {

// Gives the enumerator spelling used by debug_string. The switch has no default, so the trailing
// "?" covers a value outside the enumeration.
std::string_view debug_name(CodecError::Kind k) noexcept {
    switch (k) {
        case CodecError::Kind::Malformed: return "Malformed";
        case CodecError::Kind::NeedMore: return "NeedMore";
        case CodecError::Kind::Unsupported: return "Unsupported";
        case CodecError::Kind::NotImplemented: return "NotImplemented";
        case CodecError::Kind::TargetUnavailable: return "TargetUnavailable";
        case CodecError::Kind::Dimensions: return "Dimensions";
        case CodecError::Kind::Parameter: return "Parameter";
        case CodecError::Kind::LimitExceeded: return "LimitExceeded";
        case CodecError::Kind::WorkBudgetExceeded: return "WorkBudgetExceeded";
        case CodecError::Kind::Cancelled: return "Cancelled";
        case CodecError::Kind::OutputWrite: return "OutputWrite";
        case CodecError::Kind::At: return "At";
    }
    return "?";
}

// Same mapping for diagnostic kinds, also falling back to "?" for a value outside the enumeration.
std::string_view debug_name(DiagnosticKind k) noexcept {
    switch (k) {
        case DiagnosticKind::Anomaly: return "Anomaly";
        case DiagnosticKind::DroppedMetadata: return "DroppedMetadata";
        case DiagnosticKind::TrailingInput: return "TrailingInput";
    }
    return "?";
}

namespace {
// True for the kinds whose message_ context may rewrite. OutputWrite stores a message but is
// excluded, so context leaves it unchanged, as it does LimitExceeded, WorkBudgetExceeded and
// Cancelled.
bool carries_message(CodecError::Kind k) {
    switch (k) {
        case CodecError::Kind::Malformed:
        case CodecError::Kind::NeedMore:
        case CodecError::Kind::Unsupported:
        case CodecError::Kind::NotImplemented:
        case CodecError::Kind::TargetUnavailable:
        case CodecError::Kind::Dimensions:
        case CodecError::Kind::Parameter: return true;
        default: return false;
    }
}
}  // namespace

// One factory per plain message kind. Only kind_ and the moved-in message are set, and every other
// field keeps its default, so operator== treats two such errors as equal exactly when kind and
// message match.
#define PICTOR_MSG_FACTORY(name, K)                        \
    CodecError CodecError::name(std::string message) {     \
        CodecError e;                                      \
        e.kind_ = Kind::K;                                 \
        e.message_ = std::move(message);                   \
        return e;                                          \
    }
PICTOR_MSG_FACTORY(malformed, Malformed)
PICTOR_MSG_FACTORY(unsupported, Unsupported)
PICTOR_MSG_FACTORY(not_implemented, NotImplemented)
PICTOR_MSG_FACTORY(target_unavailable, TargetUnavailable)
PICTOR_MSG_FACTORY(dimensions, Dimensions)
PICTOR_MSG_FACTORY(parameter, Parameter)
PICTOR_MSG_FACTORY(output_write, OutputWrite)
#undef PICTOR_MSG_FACTORY

CodecError CodecError::need_more(std::string message, std::uint64_t minimum) {
    // minimum is stored as given. need_slice passes the end offset it could not reach, so a range
    // 8..40 over a 32-byte buffer records minimum 40.
    CodecError e;
    e.kind_ = Kind::NeedMore;
    e.message_ = std::move(message);
    e.minimum_ = minimum;
    return e;
}

// The ImageError is owned through a unique_ptr and deep-copied by the copy constructor.
// into_image_error_with_mode hands back a copy of it as is.
CodecError CodecError::limit_exceeded(ImageError error) {
    CodecError e;
    e.kind_ = Kind::LimitExceeded;
    e.image_error_ = std::make_unique<ImageError>(std::move(error));
    return e;
}

// observed is the amount that tripped the limit. check_cancelled passes used + 1, which is the
// unit it refused to spend.
CodecError CodecError::work_budget_exceeded(std::uint64_t maximum, std::uint64_t observed, ResourceLimit resource) {
    CodecError e;
    e.kind_ = Kind::WorkBudgetExceeded;
    e.maximum_ = maximum;
    e.observed_ = observed;
    e.resource_ = resource;
    return e;
}

CodecError CodecError::cancelled() {
    CodecError e;
    e.kind_ = Kind::Cancelled;
    return e;
}

// identity_ is a string_view, so the text it views must outlive the error and every copy of it.
// Nesting at() calls builds a chain whose outermost link is the one added last.
CodecError CodecError::at(CodecError error, std::uint64_t offset, std::string_view identity) {
    CodecError e;
    e.kind_ = Kind::At;
    e.inner_ = std::make_unique<CodecError>(std::move(error));
    e.offset_ = offset;
    e.identity_ = identity;
    return e;
}

// Both owned pointers are deep-copied, so a copy shares no heap state with its source; copying an
// At chain recurses once per level.
CodecError::CodecError(const CodecError& o)
    : kind_(o.kind_),
      message_(o.message_),
      minimum_(o.minimum_),
      maximum_(o.maximum_),
      observed_(o.observed_),
      resource_(o.resource_),
      offset_(o.offset_),
      identity_(o.identity_),
      inner_(o.inner_ ? std::make_unique<CodecError>(*o.inner_) : nullptr),
      image_error_(o.image_error_ ? std::make_unique<ImageError>(*o.image_error_) : nullptr) {}

// Copying into a temporary before moving it in leaves *this untouched if copying the chain throws.
CodecError& CodecError::operator=(const CodecError& o) {
    if (this != &o) {
        CodecError copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// Every At made by at() owns a non-null inner_, so the loop stops at the first non-At error.
const CodecError& CodecError::innermost() const noexcept {
    const CodecError* e = this;
    while (e->kind_ == Kind::At) e = e->inner_.get();
    return *e;
}

// Compares every field, including the offset and identity text. Nested At and LimitExceeded
// payloads compare by value, so two chains are equal only when every level matches.
bool operator==(const CodecError& a, const CodecError& b) {
    if (a.kind_ != b.kind_ || a.message_ != b.message_ || a.minimum_ != b.minimum_ || a.maximum_ != b.maximum_ ||
        a.observed_ != b.observed_ || a.resource_ != b.resource_ || a.offset_ != b.offset_ ||
        a.identity_ != b.identity_) {
        return false;
    }
    if (static_cast<bool>(a.inner_) != static_cast<bool>(b.inner_)) return false;
    if (a.inner_ && !(*a.inner_ == *b.inner_)) return false;
    if (static_cast<bool>(a.image_error_) != static_cast<bool>(b.image_error_)) return false;
    if (a.image_error_ && !(*a.image_error_ == *b.image_error_)) return false;
    return true;
}

// Copies the whole chain and then runs the rvalue overload on the copy, leaving the original
// unchanged.
CodecError CodecError::context(std::string_view identity) const& {
    return CodecError(*this).context(identity);
}

CodecError CodecError::context(std::string_view identity) && {
    // Walk down the At chain iteratively; the depth of nested At wrappers is set by code,
    // but there is no reason to recurse.
    CodecError* e = this;
    while (e->kind_ == Kind::At) e = e->inner_.get();
    // Only the innermost message changes, and the At wrappers keep their offsets and identities.
    // context("ihdr") on Malformed("bad width") gives "ihdr: bad width", and a further
    // context("png") gives "png: ihdr: bad width".
    if (carries_message(e->kind_)) {
        std::string m;
        m.reserve(identity.size() + 2 + e->message_.size());
        m.append(identity);
        m.append(": ");
        m.append(e->message_);
        e->message_ = std::move(m);
    }
    // The rewritten error is moved out, so the rvalue it was called on is left moved-from.
    return std::move(*this);
}

ImageError CodecError::into_image_error_with_mode(ImageFormat format, CodecStage stage) const {
    // The outermost At decides offset and identity.
    const CodecError* e = this;
    std::optional<std::uint64_t> offset;
    std::optional<std::string_view> identity;
    // Inner At links are skipped without reading their offsets. at(at(x, 5, "a"), 20, "b")
    // therefore converts with offset 20 and identity "b".
    if (e->kind_ == Kind::At) {
        offset = e->offset_;
        identity = e->identity_;
        while (e->kind_ == Kind::At) e = e->inner_.get();
    }
    ImageError out;
    switch (e->kind_) {
        case Kind::Malformed:
        // The public error has no separate kind for this, so NeedMore becomes Malformed and its
        // minimum is dropped.
        case Kind::NeedMore: out = ImageError::malformed(format, e->message_, stage); break;
        case Kind::Unsupported: out = ImageError::unsupported(format, e->message_, stage); break;
        case Kind::NotImplemented:
            out = ImageError::unsupported(format, e->message_, stage, UnsupportedReason::NotImplemented);
            break;
        case Kind::TargetUnavailable:
            out = ImageError::unsupported(format, e->message_, stage, UnsupportedReason::TargetUnavailable);
            break;
        case Kind::Dimensions: out = ImageError::dimensions(format, e->message_, stage); break;
        case Kind::Parameter: out = ImageError::parameter(format, e->message_, stage); break;
        // The stored ImageError is returned unchanged, keeping its own format and stage instead of
        // the arguments.
        case Kind::LimitExceeded: out = *e->image_error_; break;
        case Kind::WorkBudgetExceeded: {
            // No budget exists during inspection or verification, so what those two stages
            // map to is never seen; Inspection keeps its own name, Verification falls to decode.
            CodecOperation op = CodecOperation::StillDecode;
            switch (stage) {
                case CodecStage::StillEncode: op = CodecOperation::StillEncode; break;
                case CodecStage::SequenceDecode: op = CodecOperation::SequenceDecode; break;
                case CodecStage::SequenceEncode: op = CodecOperation::SequenceEncode; break;
                case CodecStage::Inspection: op = CodecOperation::Inspection; break;
                default: break;
            }
            out = ImageError::limit_exceeded(format, op, e->resource_, e->maximum_, e->observed_);
            break;
        }
        case Kind::Cancelled: out = ImageError::cancelled(format, stage); break;
        case Kind::OutputWrite: out = ImageError::output_write(format, e->message_, stage); break;
        case Kind::At: break;  // unreachable: the chain was unwrapped above
    }
    // The location is attached only when the converted error reports has_location. An At wrapped
    // around any other kind loses its offset and identity.
    if (offset && out.has_location()) {
        out.offset = offset;
        out.identity = identity;
    }
    return out;
}

// Reverse mapping. The unsupported reason selects one of three CodecError kinds, and LimitExceeded
// keeps the whole ImageError. NeedMoreData gets a fixed message because only its minimum carries
// over.
CodecError CodecError::from_image_error(const ImageError& e) {
    using K = ImageError::Kind;
    switch (e.kind) {
        case K::Malformed: return malformed(e.message);
        case K::Unsupported:
            if (e.reason == UnsupportedReason::TargetUnavailable) return target_unavailable(e.message);
            if (e.reason == UnsupportedReason::NotImplemented) return not_implemented(e.message);
            return unsupported(e.message);
        case K::Dimensions: return dimensions(e.message);
        case K::Parameter: return parameter(e.message);
        case K::LimitExceeded: return limit_exceeded(e);
        case K::NeedMoreData: return need_more("incremental input required", e.minimum);
        case K::Cancelled: return cancelled();
        case K::OutputWrite: return output_write(e.message);
        // These kinds have no CodecError counterpart, so their full to_string text becomes an
        // Unsupported message. The final return treats an out-of-range kind the same way.
        case K::UnknownFormat:
        case K::FeatureDisabled: return unsupported(e.to_string());
    }
    return unsupported(e.to_string());
}

namespace {
// Escapes only double quotes and backslashes, so a"b becomes "a\"b"; other control characters are
// copied raw.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}
}  // namespace

std::string CodecError::debug_string() const {
    // Built outermost-first without recursion: collect the At prefix, then the core.
    std::string prefix, suffix;
    const CodecError* e = this;
    // Each At appends its opener to prefix and prepends its closer to suffix, so closers come out
    // innermost-first. Two levels give At { error: At { error: core, offset: 5, ... }, offset: 20,
    // ... }.
    while (e->kind_ == Kind::At) {
        prefix += "At { error: ";
        suffix = ", offset: " + std::to_string(e->offset_) + ", identity: " + quoted(e->identity_) + " }" + suffix;
        e = e->inner_.get();
    }
    std::string core(debug_name(e->kind_));
    switch (e->kind_) {
        case Kind::NeedMore:
            core.append(" { message: ").append(quoted(e->message_));
            core.append(", minimum: ").append(std::to_string(e->minimum_)).append(" }");
            break;
        case Kind::WorkBudgetExceeded:
            core.append(" { maximum: ").append(std::to_string(e->maximum_));
            core.append(", observed: ").append(std::to_string(e->observed_));
            core.append(", resource: ").append(debug_name(e->resource_)).append(" }");
            break;
        // LimitExceeded defers to ImageError::debug_string, and Cancelled prints its name alone.
        case Kind::LimitExceeded: core.append("(").append(e->image_error_->debug_string()).append(")"); break;
        case Kind::Cancelled: break;
        default: core.append("(").append(quoted(e->message_)).append(")"); break;
    }
    return prefix + core + suffix;
}

std::ostream& operator<<(std::ostream& os, const CodecError& e) {
    return os << e.debug_string();
}

CodecError terminalize(CodecError error) {
    // Find the innermost error through any At wrappers; only its kind changes.
    std::vector<std::pair<std::uint64_t, std::string_view>> wrappers;
    const CodecError* cur = &error;
    while (cur->kind() == CodecError::Kind::At) {
        wrappers.emplace_back(cur->offset(), cur->identity());
        cur = &cur->inner();
    }
    // Any error whose innermost kind is not NeedMore, wrapped or not, comes back unchanged.
    if (cur->kind() != CodecError::Kind::NeedMore) return error;
    CodecError out = CodecError::malformed(cur->message());
    for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) out = CodecError::at(std::move(out), it->first, it->second);
    return out;
}

std::expected<std::span<const std::uint8_t>, CodecError> need_slice(std::span<const std::uint8_t> data,
                                                                     std::uint64_t start, std::uint64_t end,
                                                                     std::string_view message) {
    // An inverted range such as start 40, end 10 cannot be cured by more input, so it is
    // Malformed.
    if (end < start) return std::unexpected(CodecError::malformed(std::string(message)));
    // Past the end is NeedMore with minimum end. Once end <= data.size() and start <= end hold,
    // both size_t casts below are in range.
    if (end > data.size()) return std::unexpected(CodecError::need_more(std::string(message), end));
    return data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The token is taken as a const pointer, yet its state is changed through state(), so repeated
// calls advance the same counters.
std::expected<void, CodecError> check_cancelled(const pictor::WorkBudgetToken* token) {
    if (token == nullptr) return {};
    auto& s = token->state();
    // A cancelled flag set earlier, by a hook or otherwise, fails every later call before any
    // budget is spent.
    if (s.cancelled) return std::unexpected(CodecError::cancelled());
    // Each call against a limited resource spends one unit. With maximum 100 and used already 100,
    // the call fails, reports observed 101 and leaves used at 100.
    if (s.budget.resource != ResourceLimit::Unlimited) {
        if (s.budget.used >= s.budget.maximum) {
            return std::unexpected(CodecError::work_budget_exceeded(
                s.budget.maximum, numeric::saturating_add<std::uint64_t>(s.budget.used, 1), s.budget.resource));
        }
        ++s.budget.used;
    }
    // tick counts each call that gets past the budget check, saturating rather than wrapping, and
    // is passed to the hook. A hook that returns true latches cancelled, so later calls fail at
    // the first check.
    s.tick = numeric::saturating_add<std::uint64_t>(s.tick, 1);
    if (s.hook && s.hook(s.tick)) {
        s.cancelled = true;
        return std::unexpected(CodecError::cancelled());
    }
    return {};
}

}  // namespace pictor::codecs::error
