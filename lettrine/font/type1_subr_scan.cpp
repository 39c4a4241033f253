#include "lettrine/font/type1_subr_scan.hpp"

#include "lettrine/font/type1_charstring.hpp"

namespace lettrine::font {

namespace {

using Element = Type1Element::Kind;
using namespace type1_ops;

bool draws(std::uint8_t op) {
    switch (op) {
    case kVmoveto: case kRlineto: case kHlineto: case kVlineto: case kRrcurveto: case kClosepath: case kHsbw:
    case kEndchar: case kRmoveto: case kHmoveto: case kVhcurveto: case kHvcurveto:
        return true;
    default:
        return false;
    }
}

// One subroutine being looked through: where it stands, its operands, and
// what a pop would take (the arguments an OtherSubr handed back).
struct Frame {
    std::size_t position = 0;  // in the subroutine list
    std::size_t at = 0;        // the next byte
    std::vector<Type1KnownValue> operands;
    std::vector<Type1KnownValue> handed_back;
};

Type1KnownValue take(std::vector<Type1KnownValue>& values) {
    if (values.empty()) return std::nullopt;
    const Type1KnownValue v = values.back();
    values.pop_back();
    return v;
}

}  // namespace

SubrVerdict Type1SubrScan::look_into(Type1KnownValue index) {
    // The subroutine a number names, by its position in the list.
    const auto position_of = [this](Type1KnownValue i) -> std::optional<std::size_t> {
        if (!i) return std::nullopt;
        const Type1Subr* subr = find_type1_subr(subrs_, *i);
        if (subr == nullptr) return std::nullopt;
        return static_cast<std::size_t>(subr - subrs_.data());
    };
    const auto first = position_of(index);
    if (!first) return SubrVerdict::Unfollowable;
    if (hints_only_.empty()) hints_only_.assign(subrs_.size(), false);
    if (hints_only_[*first]) return SubrVerdict::HintsOnly;

    // Calls are followed on an explicit stack of at most kMaxType1SubrDepth
    // frames, so the font decides nothing about this code's own depth.
    std::vector<Frame> frames;
    frames.reserve(kMaxType1SubrDepth);
    frames.push_back({*first, 0, {}, {}});
    while (!frames.empty()) {
        Frame& f = frames.back();
        const std::span<const std::uint8_t> bytes = subrs_[f.position].charstring;
        auto element = type1_next_element(bytes, f.at);
        if (!element) return SubrVerdict::Unfollowable;
        auto& stack = f.operands;
        const std::size_t n = stack.size();
        const bool finished =
            element->kind == Element::End || (element->kind == Element::Operator && element->op == kReturn);
        if (finished) {
            // Operands left behind would reach the caller's next operator.
            if (n != 0) return SubrVerdict::Unfollowable;
            hints_only_[f.position] = true;
            frames.pop_back();
            continue;
        }
        if (element->kind == Element::Number) {
            if (n == kMaxType1SubrOperands) return SubrVerdict::Unfollowable;
            stack.emplace_back(element->value);
            continue;
        }
        if (element->kind == Element::Operator) {
            const std::uint8_t op = element->op;
            if (draws(op)) return SubrVerdict::Draws;
            if (op == kHstem || op == kVstem) {
                stack.clear();
                continue;
            }
            if (op != kCallsubr || n != 1) return SubrVerdict::Unfollowable;
            const auto callee = position_of(stack.back());
            if (!callee) return SubrVerdict::Unfollowable;
            stack.clear();
            f.handed_back.clear();
            if (hints_only_[*callee]) continue;
            if (frames.size() == kMaxType1SubrDepth) return SubrVerdict::Unfollowable;
            frames.push_back({*callee, 0, {}, {}});
            continue;
        }
        switch (element->op) {
        case kDotsection:
        case kVstem3:
        case kHstem3:
            stack.clear();
            break;
        case kSeac:
        case kSbw:
            return SubrVerdict::Draws;
        case kSetcurrentpoint:
            return SubrVerdict::Flex;
        case kDiv:
            take(stack);
            take(stack);
            stack.emplace_back(std::nullopt);
            break;
        case kPop:
            if (n == kMaxType1SubrOperands) return SubrVerdict::Unfollowable;
            stack.push_back(take(f.handed_back));
            break;
        case kCallothersubr: {
            if (n < 2 || !stack[n - 1] || !stack[n - 2]) return SubrVerdict::Unfollowable;
            const std::int32_t other = *stack[n - 1];
            const std::int32_t count = *stack[n - 2];
            // The flex subroutines take their points from the caller.
            if (other >= 0 && other <= 2) return SubrVerdict::Flex;
            if (other < 0 || count < 0 || static_cast<std::uint32_t>(count) > n - 2) {
                return SubrVerdict::Unfollowable;
            }
            const std::size_t args = n - 2 - static_cast<std::size_t>(count);
            // OtherSubr 3 hands its one argument back for the pop that
            // follows; what the others give back is not known.
            f.handed_back.clear();
            if (other == 3 && count == 1) f.handed_back.push_back(stack[args]);
            stack.resize(args);
            break;
        }
        default:
            return SubrVerdict::Unfollowable;
        }
    }
    return SubrVerdict::HintsOnly;
}

}  // namespace lettrine::font
