/*
 * Draws a Type 1 charstring as a cubic outline: points tagged on- or off-curve, contour end
 * indices and the advance width. type1_next_element splits the bytes into numbers, one-byte
 * operators and escaped operators. Interpreter::run pushes numbers and runs each operator,
 * clearing the stack after every one. Subroutines are never executed. callsubr only asks
 * Type1SubrScan whether the named subroutine holds hints alone, and flex, seac and any drawing
 * subroutine fail the glyph. type1_hinter_outline then converts the result into the glyph outline
 * the hinter takes, marked cubic.
 */
#include "lettrine/font/type1_charstring.hpp"

#include "lettrine/font/font_face.hpp"
#include "lettrine/font/type1_subr_scan.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace lettrine::font {

using error::FontError;
using error::FontResult;
using Kind = FontError::Kind;

namespace {

std::unexpected<FontError> fail(Kind kind, const char* message) { return std::unexpected(FontError(kind, message)); }

// Stack shortages are reported as a file-format error, while the other refusals are outline
// errors.
std::unexpected<FontError> underflow(const char* message) { return fail(Kind::InvalidFileFormat, message); }

// Coordinates saturate at the i32 range.
std::int32_t add(std::int32_t a, std::int32_t b) noexcept {
    // Summed in 64 bits, then clamped. For example, INT32_MAX + 1 stays INT32_MAX.
    const std::int64_t s = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

using namespace type1_ops;

// One Interpreter per charstring: run moves the outline out when it finishes.
class Interpreter {
public:
    explicit Interpreter(std::span<const Type1Subr> subrs) : subrs_(subrs) {}
    FontResult<Type1GlyphOutline> run(std::span<const std::uint8_t> bytes);

private:
    FontResult<bool> op(std::uint8_t b);
    FontResult<void> escape(std::uint8_t b);
    FontResult<void> callsubr();
    FontResult<void> close_contour();
    void moveto();
    void start_contour();
    void append(std::int32_t x, std::int32_t y, bool on_curve);
    void curve(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by, std::int32_t cx, std::int32_t cy);
    FontResult<void> alternating_curve(bool horizontal_first);
    FontResult<void> callothersubr_checks() const;

    Type1GlyphOutline out_;
    std::vector<std::int32_t> stack_;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    // The point of the last moveto. It becomes a point only when a drawing operator follows, so
    // consecutive movetos leave nothing behind.
    std::int32_t start_x_ = 0;
    std::int32_t start_y_ = 0;
    // contour_open_ marks that a moveto started a contour not yet closed, and closepath clears it
    // so a later endchar does not end the contour twice.
    bool contour_open_ = false;
    bool moveto_pending_ = false;
    // What the operand stack would hold beyond the cleared one, for finding
    // the subroutine a callsubr names: the arguments the last OtherSubr
    // handed back, and the values pop took from them since the last other
    // operator. Nothing is drawn from them.
    std::vector<Type1KnownValue> handed_back_;
    std::vector<Type1KnownValue> popped_;
    Type1SubrScan subrs_;
};

void Interpreter::append(std::int32_t x, std::int32_t y, bool on_curve) {
    out_.points.push_back({x, y, static_cast<std::uint8_t>(on_curve ? 1 : 0)});
    // Tag 1 marks an on-curve point and tag 2 an off-curve cubic control point.
    out_.tags.push_back(on_curve ? 1 : 2);
}

// A drawing operator's first point brings the pending moveto's point with it.
void Interpreter::start_contour() {
    if (!moveto_pending_) return;
    append(start_x_, start_y_, true);
    moveto_pending_ = false;
}

FontResult<void> Interpreter::close_contour() {
    // Nothing closes until a moveto's point has been drawn. The end index is the last point's
    // index over the whole glyph, which must fit the 16-bit contour ends.
    if (!contour_open_ || moveto_pending_ || out_.points.empty()) return {};
    const std::size_t n = out_.points.size();
    if (n > kMaxType1ContourPoints) return fail(Kind::InvalidGlyphOutline, "Type 1 contour endpoint out of range");
    out_.contour_ends.push_back(static_cast<std::uint16_t>(n - 1));
    return {};
}

void Interpreter::moveto() {
    start_x_ = x_;
    start_y_ = y_;
    moveto_pending_ = true;
    contour_open_ = true;
}

void Interpreter::curve(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by, std::int32_t cx,
                        std::int32_t cy) {
    // Each offset is relative to the previous point. For example, from (0,0) with 10,0,20,10,0,30
    // the points are (10,0), (30,10) and (30,40).
    const std::int32_t x1 = add(x_, ax), y1 = add(y_, ay);
    const std::int32_t x2 = add(x1, bx), y2 = add(y1, by);
    x_ = add(x2, cx);
    y_ = add(y2, cy);
    append(x1, y1, false);
    append(x2, y2, false);
    append(x_, y_, true);
}

// hvcurveto and vhcurveto: every group of four has the same orientation;
// 1 to 3 operands left over move the current point by the top one along
// the curve's last direction, and the last point with it.
FontResult<void> Interpreter::alternating_curve(bool horizontal_first) {
    const std::size_t n = stack_.size();
    // A single operand cannot be a curve and fails, while an empty stack draws nothing.
    if (n == 1) return underflow("Type 1 alternating curve stack underflow");
    if (n == 0) return {};
    std::size_t i = 0;
    if (n >= 4) {
        start_contour();
        for (; n - i >= 4; i += 4) {
            const std::int32_t a = stack_[i], b = stack_[i + 1], c = stack_[i + 2], d = stack_[i + 3];
            if (horizontal_first) curve(a, 0, b, c, 0, d);
            else curve(0, a, b, c, d, 0);
        }
    }
    if (i < n) {
        // For example, hvcurveto with 5 operands draws one curve, then adds the fifth to x and
        // moves the curve's end point there.
        if (horizontal_first) x_ = add(x_, stack_.back());
        else y_ = add(y_, stack_.back());
        if (!out_.points.empty()) {
            out_.points.back().x = x_;
            out_.points.back().y = y_;
        }
    }
    return {};
}

FontResult<void> Interpreter::callothersubr_checks() const {
    const std::size_t n = stack_.size();
    // The top two operands are the argument count and the OtherSubr number, and the count must not
    // exceed the operands beneath them.
    if (n < 2) return underflow("Type 1 callothersubr stack underflow");
    const std::int32_t count = stack_[n - 2];
    const std::int32_t procedure = stack_[n - 1];
    if (count < 0) return underflow("Type 1 callothersubr argument count is invalid");
    if (n - 2 < static_cast<std::uint32_t>(count)) return underflow("Type 1 callothersubr arguments are missing");
    // OtherSubr 0 must take 3 arguments and OtherSubr 1 none. Negative numbers fail.
    if (procedure < 0 || (procedure == 0 && count != 3) || (procedure == 1 && count != 0)) {
        return underflow("Type 1 callothersubr procedure is invalid");
    }
    return {};
}

// The subroutine is not run: the glyph is drawn from its own charstring,
// which is whole only when the subroutine draws nothing (the hints it
// holds are not used anyway). Its number is the one operand below the
// call: written there, or handed back by OtherSubr 3 through pop.
FontResult<void> Interpreter::callsubr() {
    // Values popped since the last other operator count as operands ahead of the current stack.
    // Exactly one operand gives a known index, and anything else passes nullopt.
    std::vector<Type1KnownValue> operands = popped_;
    operands.insert(operands.end(), stack_.begin(), stack_.end());
    const Type1KnownValue index = operands.size() == 1 ? operands.back() : std::nullopt;
    switch (subrs_.look_into(index)) {
    case SubrVerdict::HintsOnly:
        return {};
    case SubrVerdict::Draws:
        return fail(Kind::InvalidGlyphOutline, "Type 1 charstring subroutine draws");
    case SubrVerdict::Flex:
        return fail(Kind::InvalidGlyphOutline, "Type 1 charstring flex unsupported");
    case SubrVerdict::Unfollowable:
        break;
    }
    return fail(Kind::InvalidGlyphOutline, "Type 1 charstring subroutine cannot be followed");
}

FontResult<void> Interpreter::escape(std::uint8_t b) {
    const std::size_t n = stack_.size();
    switch (b) {
    case kSbw:
        if (n < 4) return underflow("Type 1 sbw stack underflow");
        // sbw puts the current point at the side bearing and keeps the x advance. The fourth
        // operand, the y advance, is not kept.
        x_ = stack_[0];
        y_ = stack_[1];
        out_.advance = stack_[2];
        return {};
    case kCallothersubr: {
        if (auto ok = callothersubr_checks(); !ok) return ok;
        // Flex builds its curve in the OtherSubrs, out of the points the
        // moves between the calls set: without them the outline would
        // come out with stray contours instead of the curve.
        const std::int32_t procedure = stack_[n - 1];
        if (procedure <= 2) return fail(Kind::InvalidGlyphOutline, "Type 1 charstring flex unsupported");
        handed_back_.clear();
        // OtherSubr 3 called with one argument hands that argument back for a following pop. Other
        // numbers above 2 hand back nothing.
        if (procedure == 3 && stack_[n - 2] == 1) handed_back_.emplace_back(stack_[n - 3]);
        return {};
    }
    case kPop:
        if (handed_back_.empty()) {
            // A pop with nothing handed back yields an unknown value, so a callsubr it feeds
            // cannot name its subroutine.
            popped_.emplace_back(std::nullopt);
        } else {
            popped_.push_back(handed_back_.back());
            handed_back_.pop_back();
        }
        return {};
    case kSeac:
        // The accented glyph is its base and accent glyphs drawn together,
        // and its own charstring usually draws nothing else: run as the
        // operand-clearing operator it would come out empty, an empty glyph
        // passed off as drawn. Refused whatever its operands, since no
        // count of them would make it drawable here.
        return fail(Kind::InvalidGlyphOutline, "Type 1 charstring seac unsupported");
    case kSetcurrentpoint:
        if (n < 2) return underflow("Type 1 setcurrentpoint stack underflow");
        x_ = stack_[n - 2];
        y_ = stack_[n - 1];
        // With a moveto still pending, the contour's start point moves to the new current point
        // too.
        if (moveto_pending_) {
            start_x_ = x_;
            start_y_ = y_;
        }
        return {};
    default:
        return {};  // dotsection, vstem3, hstem3, div: not run
    }
}

// Runs operator `b`; true when the program ends (endchar).
FontResult<bool> Interpreter::op(std::uint8_t b) {
    const std::size_t n = stack_.size();
    switch (b) {
    case kVmoveto:
    case kHmoveto: {
        if (n < 1) return underflow("Type 1 charstring stack underflow");
        if (auto ok = close_contour(); !ok) return std::unexpected(ok.error());
        // The moveto takes its offset from the top operand, and any operands below it are ignored.
        if (b == kVmoveto) y_ = add(y_, stack_.back());
        else x_ = add(x_, stack_.back());
        moveto();
        return false;
    }
    case kRmoveto:
        if (n < 2) return underflow("Type 1 rmoveto stack underflow");
        if (auto ok = close_contour(); !ok) return std::unexpected(ok.error());
        x_ = add(x_, stack_[n - 2]);
        y_ = add(y_, stack_[n - 1]);
        moveto();
        return false;
    case kRlineto:
        // Too few operands draws nothing instead of failing, and an odd last operand is ignored.
        if (n < 2) return false;
        start_contour();
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            x_ = add(x_, stack_[i]);
            y_ = add(y_, stack_[i + 1]);
            append(x_, y_, true);
        }
        return false;
    case kHlineto:
    case kVlineto:
        if (n < 1) return false;
        start_contour();
        // Every operand draws a line along the same axis, one on-curve point each.
        for (std::int32_t step : stack_) {
            if (b == kHlineto) x_ = add(x_, step);
            else y_ = add(y_, step);
            append(x_, y_, true);
        }
        return false;
    case kRrcurveto:
        if (n < 6) return false;
        start_contour();
        // Only whole groups of six are drawn, and leftover operands are ignored.
        for (std::size_t i = 0; i + 6 <= n; i += 6) {
            curve(stack_[i], stack_[i + 1], stack_[i + 2], stack_[i + 3], stack_[i + 4], stack_[i + 5]);
        }
        return false;
    case kVhcurveto:
    case kHvcurveto:
        if (auto ok = alternating_curve(b == kHvcurveto); !ok) return std::unexpected(ok.error());
        return false;
    case kClosepath:
        if (auto ok = close_contour(); !ok) return std::unexpected(ok.error());
        moveto_pending_ = false;
        contour_open_ = false;
        return false;
    case kHsbw:
        if (n < 2) return underflow("Type 1 hsbw stack underflow");
        // hsbw puts the current point at the side bearing x with y 0, and the second operand is
        // the advance.
        x_ = stack_[0];
        y_ = 0;
        out_.advance = stack_[1];
        return false;
    case kEndchar:
        if (auto ok = close_contour(); !ok) return std::unexpected(ok.error());
        return true;
    case kCallsubr:
        if (auto ok = callsubr(); !ok) return std::unexpected(ok.error());
        return false;
    default:
        return false;  // hstem, vstem, return and the undefined bytes
    }
}

FontResult<Type1GlyphOutline> Interpreter::run(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    for (;;) {
        const auto element = type1_next_element(bytes, at);
        if (!element) return std::unexpected(element.error());
        if (element->kind == Type1Element::Kind::End) break;
        if (element->kind == Type1Element::Kind::Number) {
            stack_.push_back(element->value);
            continue;
        }
        FontResult<bool> done = false;
        if (element->kind == Type1Element::Kind::Operator) {
            done = op(element->op);
        } else if (auto ok = escape(element->op); !ok) {
            done = std::unexpected(ok.error());
        }
        if (!done) return std::unexpected(done.error());
        // popped_ survives only across pop escapes, so a run of pops reaches the callsubr that
        // follows it.
        if (element->kind != Type1Element::Kind::Escape || element->op != kPop) popped_.clear();
        // Every operator consumes the whole stack, even one that read only its top values.
        stack_.clear();
        if (*done) return std::move(out_);
    }
    // Bytes that run out without endchar still close the open contour and return the outline.
    if (auto ok = close_contour(); !ok) return std::unexpected(ok.error());
    return std::move(out_);
}

}  // namespace

FontResult<std::uint8_t> type1_next_byte(std::span<const std::uint8_t> bytes, std::size_t& position) {
    // Advances position past the byte it returns, and fails at the end of the bytes.
    if (position >= bytes.size()) return fail(Kind::InvalidGlyphOutline, "Type 1 number truncated");
    return bytes[position++];
}

FontResult<Type1Element> type1_next_element(std::span<const std::uint8_t> bytes, std::size_t& position) {
    using K = Type1Element::Kind;
    using type1_ops::kEscape;
    // Running out of bytes, even right after an escape byte, ends the charstring rather than
    // failing it.
    if (position >= bytes.size()) return Type1Element{K::End};
    const std::uint8_t v = bytes[position++];
    if (v < 32) {
        if (v != kEscape) return Type1Element{K::Operator, 0, v};
        if (position >= bytes.size()) return Type1Element{K::End};
        return Type1Element{K::Escape, 0, bytes[position++]};
    }
    std::int32_t value = 0;
    // 32 to 246 map to -107..107, for example 139 to 0. 247 to 250 with a next byte give
    // 108..1131, for example 247, 0 to 108, and 251 to 254 give -108..-1131.
    if (v <= 246) {
        value = v - 139;
    } else if (v <= 254) {
        auto w = type1_next_byte(bytes, position);
        if (!w) return std::unexpected(w.error());
        value = v <= 250 ? (v - 247) * 256 + *w + 108 : -(v - 251) * 256 - *w - 108;
    } else {
        // A plain 32-bit two's complement integer, not 16.16.
        std::uint32_t u = 0;
        for (int k = 0; k < 4; ++k) {
            auto w = type1_next_byte(bytes, position);
            if (!w) return std::unexpected(w.error());
            u = u << 8 | *w;
        }
        value = static_cast<std::int32_t>(u);
    }
    return Type1Element{K::Number, value, 0};
}

FontResult<Type1GlyphOutline> run_type1_charstring(std::span<const std::uint8_t> charstring,
                                                   std::span<const Type1Subr> subrs) {
    return Interpreter(subrs).run(charstring);
}

FontResult<Type1GlyphOutline> run_type1_glyph_program(const Type1Face& face, std::uint16_t glyph) {
    // A glyph beyond the programs is refused as an invalid argument rather than drawn empty.
    if (glyph >= face.glyph_programs.size()) return fail(Kind::InvalidArgument, "Type 1 glyph index out of range");
    return run_type1_charstring(face.glyph_programs[glyph].charstring, face.subrs);
}

FontResult<Type1GlyphOutline> Font::type1_glyph_program(std::uint16_t glyph) const {
    // A font without a Type 1 face gives the same out-of-range error as a bad glyph index.
    if (!type1) return fail(Kind::InvalidArgument, "Type 1 glyph index out of range");
    return run_type1_glyph_program(*type1, glyph);
}

tt::glyf::GlyphOutline type1_hinter_outline(const Type1GlyphOutline& program) {
    tt::glyf::GlyphOutline out;
    out.end_points = program.contour_ends;
    out.points.reserve(program.points.size());
    for (std::size_t i = 0; i < program.points.size(); ++i) {
        const Type1Point& p = program.points[i];
        out.points.push_back({p.x, p.y, program.tags[i], p.on_curve != 0});
    }
    // The box is fitted to the copied points, and its left and top are kept as the base values.
    tt::glyf::fit_box_to_points(out);
    out.base_x_min = out.x_min;
    out.base_y_max = out.y_max;
    // The contour count is clamped to 16 bits, while the contour ends are copied whole.
    out.contour_count = static_cast<std::uint16_t>(std::min<std::size_t>(program.contour_ends.size(), 0xFFFF));
    out.is_cubic = true;
    return out;
}

}  // namespace lettrine::font
