// Type 2 charstrings: the path operators, global subroutines, endchar and
// the arithmetic escapes add, eq, random and mul. Hints, local subroutines,
// the four less common curve shorthands and CFF2 blending are refused.
#include "lettrine/fixed.hpp"
#include "lettrine/tt/cff.hpp"

#include <algorithm>
#include <string>

namespace lettrine::tt::cff {

using error::FontError;
using error::FontResult;
using Kind = FontError::Kind;

namespace {

// At most 48 operands are held; the check runs before a number's bytes are read.
constexpr std::size_t kMaxOperands = 48;
constexpr std::size_t kMaxCallDepth = 10;
// append refuses a point once 65536 are held, so every point index fits the uint16 contour ends.
constexpr std::size_t kMaxPoints = 65536;


using fixed::wrap_add;

}  // namespace

// Only views are kept: the charstring, the subroutines and the random state must outlive decode().
Type2Decoder::Type2Decoder(std::span<const std::uint8_t> charstring,
                           std::span<const std::vector<std::uint8_t>> global_subrs, RandomState& random)
    : bytes_(charstring), gsubrs_(global_subrs), random_(random) {}

// fixed_ and tags_ grow together; tag 1 marks an on-curve point and tag 2 a cubic control point.
FontResult<void> Type2Decoder::append(std::int32_t x, std::int32_t y, std::uint8_t tag) {
    if (fixed_.size() >= kMaxPoints) return fail(Kind::InvalidGlyphOutline, "CFF: too many points");
    fixed_.emplace_back(x, y);
    tags_.push_back(tag);
    return {};
}

// A line or curve with no contour open, before any moveto or after a close, starts one at the
// current point; first_ records that start for close_contour.
FontResult<void> Type2Decoder::open_if_needed() {
    if (open_) return {};
    open_ = true;
    first_ = fixed_.size();
    return append(x_, y_, 1);
}

FontResult<void> Type2Decoder::line_to(std::int32_t dx, std::int32_t dy) {
    if (auto ok = open_if_needed(); !ok) return ok;
    x_ = wrap_add(x_, dx);
    y_ = wrap_add(y_, dy);
    return append(x_, y_, 1);
}

// Each delta is relative to the point before it: from (0,0), deltas (10,0), (5,5), (0,10) give
// controls (10,0) and (15,5) and end (15,15).
FontResult<void> Type2Decoder::curve_to(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by,
                                        std::int32_t cx, std::int32_t cy) {
    if (auto ok = open_if_needed(); !ok) return ok;
    const std::int32_t x1 = wrap_add(x_, ax), y1 = wrap_add(y_, ay);
    const std::int32_t x2 = wrap_add(x1, bx), y2 = wrap_add(y1, by);
    x_ = wrap_add(x2, cx);
    y_ = wrap_add(y2, cy);
    if (auto ok = append(x1, y1, 2); !ok) return ok;
    if (auto ok = append(x2, y2, 2); !ok) return ok;
    return append(x_, y_, 1);
}

FontResult<void> Type2Decoder::close_contour() {
    if (!open_) return {};
    open_ = false;
    auto integer = [&](std::size_t i) { return std::pair(fixed_[i].first >> 16, fixed_[i].second >> 16); };
    // The contour closes implicitly, so a last point on the first point's integer position is
    // dropped; >>16 floors, so 100.75 and 100.25 both compare as 100.
    if (fixed_.size() > first_ + 1 && integer(fixed_.size() - 1) == integer(first_)) {
        fixed_.pop_back();
        tags_.pop_back();
    }
    // A contour left with only its start point, such as a moveto straight after another, is
    // removed and records no end.
    if (fixed_.size() == first_ + 1) {
        fixed_.pop_back();
        tags_.pop_back();
        return {};
    }
    if (fixed_.size() - 1 > 65535) return fail(Kind::InvalidGlyphOutline, "CFF: too many points");
    ends_.push_back(static_cast<std::uint16_t>(fixed_.size() - 1));
    return {};
}

// Operands alternate axes: hlineto 10 20 30 moves +10 in x, +20 in y, then +30 in x.
FontResult<void> Type2Decoder::hv_line(bool horizontal) {
    for (const auto& o : stack_) {
        auto ok = horizontal ? line_to(o.fixed(), 0) : line_to(0, o.fixed());
        if (!ok) return ok;
        horizontal = !horizontal;
    }
    return {};
}

FontResult<void> Type2Decoder::alternating_curve(bool horizontal) {
    std::size_t n = stack_.size();
    if (n == 1) return fail(Kind::InvalidFileFormat, "CFF: hvcurveto/vhcurveto argument count");
    if (n == 2 || n == 3) return {};
    // A count of 4k+2 or 4k+3 loses its last two operands: 6 leaves one four-operand curve, 7
    // leaves five.
    if (n % 4 == 2 || n % 4 == 3) n -= 2;
    std::size_t i = 0;
    while (n - i >= 4) {
        // With exactly five left, the fifth is the final delta on the axis that would otherwise
        // stay flat; hvcurveto 10 5 5 10 from (0,0) ends at (15,15).
        const bool last_five = n - i == 5;
        auto d = [&](std::size_t k) { return stack_[i + k].fixed(); };
        const std::int32_t d5 = last_five ? d(4) : 0;
        auto ok = horizontal ? curve_to(d(0), 0, d(1), d(2), d5, d(3)) : curve_to(0, d(0), d(1), d(2), d(3), d5);
        if (!ok) return ok;
        i += last_five ? 5 : 4;
        horizontal = !horizontal;
    }
    return {};
}

FontResult<void> Type2Decoder::moveto(std::size_t wanted, const char* message, int kind) {
    // Before the width is seen, one extra leading operand is taken as the width and dropped:
    // hmoveto 500 30 moves 30 in x.
    if (!width_set_ && stack_.size() > wanted) stack_.erase(stack_.begin());
    width_set_ = true;
    if (stack_.size() != wanted) return fail(Kind::InvalidGlyphOutline, message);
    // The previous contour closes first, so its last point is judged against its own start.
    if (auto ok = close_contour(); !ok) return ok;
    // kind 0: rmoveto (dx dy), 1: hmoveto (dx), 2: vmoveto (dy).
    const std::int32_t dx = kind == 2 ? 0 : stack_[0].fixed();
    const std::int32_t dy = kind == 0 ? stack_[1].fixed() : kind == 2 ? stack_[0].fixed() : 0;
    x_ = wrap_add(x_, dx);
    y_ = wrap_add(y_, dy);
    // The start point is appended at once, so a moveto followed by another leaves a lone point
    // that close_contour removes.
    open_ = true;
    first_ = fixed_.size();
    return append(x_, y_, 1);
}

glyf::GlyphOutline Type2Decoder::finish() const {
    glyf::GlyphOutline out;
    if (fixed_.empty()) return out;
    out.points.reserve(fixed_.size());
    for (std::size_t i = 0; i < fixed_.size(); ++i) {
        // >>16 floors, so -0.5 becomes -1; fixed_points keeps the 16.16 values.
        out.points.push_back({fixed_[i].first >> 16, fixed_[i].second >> 16, tags_[i], tags_[i] == 1});
    }
    glyf::fit_box_to_points(out);
    out.base_x_min = out.x_min;
    out.base_y_max = out.y_max;
    out.end_points = ends_;
    out.fixed_points = fixed_;
    out.contour_count = static_cast<std::uint16_t>(ends_.size());
    out.is_cubic = true;
    return out;
}

// The escaped operator `op`; true when the stack is to be emptied.
FontResult<bool> Type2Decoder::escaped(std::uint8_t op) {
    // Arithmetic results stay as operands, so these cases return false; any other escaped operator
    // is skipped with its operands cleared.
    const std::size_t n = stack_.size();
    switch (op) {
        case 10: {  // add
            if (n < 2) return error::fail(Kind::CffTooFewArguments);
            const Operand a = stack_[n - 2], b = stack_[n - 1];
            stack_.resize(n - 2);
            // Mixed operands are added as 16.16 and give a fixed result: 3 + 0.5 is 196608 + 32768
            // = 229376, that is 3.5.
            if (a.is_fixed || b.is_fixed) stack_.push_back({wrap_add(a.fixed(), b.fixed()), true});
            else stack_.push_back({wrap_add(a.value, b.value), false});
            return false;
        }
        case 15: {  // eq
            if (n < 2) return error::fail(Kind::CffTooFewArguments);
            // Compared as 16.16, so integer 1 equals fixed 1.0.
            const bool equal = stack_[n - 2].fixed() == stack_[n - 1].fixed();
            stack_.resize(n - 2);
            stack_.push_back({equal ? 1 : 0, false});
            return false;
        }
        case 23: {  // random: (0, 1] from a xorshift state shared by the table's glyphs
            std::uint32_t s = random_.value;
            // The low 16 bits plus one, read as 16.16, lie in 1/65536 through 1.0; the xorshift
            // step is stored back so later calls, in this glyph or another, continue from it.
            stack_.push_back({static_cast<std::int32_t>((s & 0xFFFF) + 1), true});
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            random_.value = s;
            return false;
        }
        case 24: {  // mul
            if (n < 2) return error::fail(Kind::CffTooFewArguments);
            const std::int32_t product = fixed::mul_fix(stack_[n - 2].fixed(), stack_[n - 1].fixed());
            stack_.resize(n - 2);
            stack_.push_back({product, true});
            return false;
        }
        default:
            return true;
    }
}

FontResult<glyf::GlyphOutline> Type2Decoder::decode() {
    // Counts operators and implicit returns, not numbers, across the charstring and every
    // subroutine it calls.
    std::uint32_t budget = kCharstringOperatorBudget;
    auto spend = [&]() -> FontResult<void> {
        if (budget == 0) return fail(Kind::InvalidGlyphOutline, "CFF: charstring operator budget exceeded");
        --budget;
        return {};
    };
    for (;;) {
        if (pos_ >= bytes_.size()) {
            // Running off the charstring's end without endchar still returns the outline; running
            // off a subroutine's end acts as return.
            if (calls_.empty()) return finish();
            if (auto ok = spend(); !ok) return std::unexpected(ok.error());
            bytes_ = calls_.back().bytes;
            pos_ = calls_.back().position;
            calls_.pop_back();
            continue;
        }
        const std::uint8_t b = bytes_[pos_];
        // Bytes past the end read as 0, so a truncated number is completed with zeros.
        auto next = [&]() -> std::uint8_t { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; };
        if (b >= 32 || b == 28) {
            if (stack_.size() >= kMaxOperands) return error::fail(Kind::CffOperandStackOverflow);
            ++pos_;
            // 28 is a big-endian int16: 28 0xFF 0x38 pushes -200.
            if (b == 28) {
                const std::uint8_t hi = next(), lo = next();
                stack_.push_back({static_cast<std::int16_t>(hi << 8 | lo), false});
            } else if (b == 255) {
                std::uint32_t v = 0;
                for (int k = 0; k < 4; ++k) v = v << 8 | next();
                stack_.push_back({static_cast<std::int32_t>(v), true});
            } else if (b <= 246) {
                stack_.push_back({b - 139, false});
            } else if (b <= 250) {
                stack_.push_back({(b - 247) * 256 + next() + 108, false});
            } else {
                stack_.push_back({-(b - 251) * 256 - next() - 108, false});
            }
            continue;
        }
        ++pos_;
        if (auto ok = spend(); !ok) return std::unexpected(ok.error());
        FontResult<void> step{};
        bool clear = true;
        switch (b) {
            case 21: step = moveto(2, "CFF: rmoveto argument count", 0); break;
            case 22: step = moveto(1, "CFF: hmoveto argument count", 1); break;
            case 4: step = moveto(1, "CFF: vmoveto argument count", 2); break;
            case 5:
                // An odd count fails the glyph; each pair is one line.
                if (stack_.size() % 2 != 0) return fail(Kind::InvalidGlyphOutline, "CFF: rlineto argument count");
                for (std::size_t i = 0; i + 1 < stack_.size() && step; i += 2) {
                    step = line_to(stack_[i].fixed(), stack_[i + 1].fixed());
                }
                break;
            case 6:
            case 7:
                // After hlineto or vlineto no moveto drops a leading operand as a width.
                width_set_ = true;
                step = hv_line(b == 6);
                break;
            case 8:
                // Each six operands draw one curve; up to five leftover operands are ignored.
                for (std::size_t i = 0; i + 6 <= stack_.size() && step; i += 6) {
                    step = curve_to(stack_[i].fixed(), stack_[i + 1].fixed(), stack_[i + 2].fixed(),
                                    stack_[i + 3].fixed(), stack_[i + 4].fixed(), stack_[i + 5].fixed());
                }
                break;
            case 30:
            case 31: step = alternating_curve(b == 31); break;
            case 29: {
                if (stack_.empty()) return error::fail(Kind::CffTooFewArguments);
                const Operand o = stack_.back();
                stack_.pop_back();
                if (o.is_fixed) return fail(Kind::InvalidFileFormat, "CFF: global subroutine operand is not an integer");
                const std::size_t count = gsubrs_.size();
                // With 5 subroutines the bias is 107, so operand -107 calls index 0 and -100 gives
                // 7, which is out of range.
                const std::int64_t bias = count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
                const std::int64_t index = std::int64_t{o.value} + bias;
                if (index < 0 || static_cast<std::uint64_t>(index) >= count) {
                    return fail(Kind::InvalidFileFormat, "CFF: global subroutine index out of range");
                }
                if (calls_.size() >= kMaxCallDepth) {
                    return fail(Kind::InvalidFileFormat, "CFF: global subroutine recursion limit");
                }
                calls_.push_back({bytes_, pos_});
                bytes_ = gsubrs_[static_cast<std::size_t>(index)];
                pos_ = 0;
                // The stack is kept, so the remaining operands are the subroutine's inputs.
                clear = false;
                break;
            }
            case 11:
                if (calls_.empty()) return fail(Kind::InvalidFileFormat, "CFF: return outside global subroutine");
                bytes_ = calls_.back().bytes;
                pos_ = calls_.back().position;
                calls_.pop_back();
                clear = false;
                break;
            case 14: {
                // A lone operand before any width is the width; bytes after endchar, and the rest
                // of any calling charstrings, are never read.
                if (!width_set_ && stack_.size() == 1) stack_.clear();
                width_set_ = true;
                if (auto ok = close_contour(); !ok) return std::unexpected(ok.error());
                return finish();
            }
            case 12: {
                // An escape byte at the very end is a no-op that clears the stack; the next pass
                // then returns or finishes.
                if (pos_ >= bytes_.size()) {
                    pos_ = bytes_.size();
                    break;
                }
                auto r = escaped(bytes_[pos_++]);
                if (!r) return std::unexpected(r.error());
                clear = *r;
                break;
            }
            default:
                // Any other operator, such as a hint or a local subroutine call, fails the whole
                // glyph.
                return fail(Kind::InvalidGlyphOutline, "CFF: Type2 op " + std::to_string(b) + " unsupported");
        }
        if (!step) return std::unexpected(step.error());
        if (clear) stack_.clear();
    }
}

FontResult<glyf::GlyphOutline> CffTable::load_glyph(std::uint16_t glyph) const {
    if (glyph >= charstrings.size()) return fail(Kind::InvalidArgument, "CFF: glyph index out of range");
    // The random state behind the shared pointer persists across glyphs and across copies of the
    // table.
    return Type2Decoder(charstrings[glyph], global_subrs, *random).decode();
}

FontResult<glyf::GlyphOutline> Cff2Table::load_glyph(std::uint16_t glyph) const {
    // With no global subroutines passed, every callgsubr in a CFF2 charstring fails as out of
    // range.
    if (glyph >= charstrings.size()) return fail(Kind::InvalidArgument, "CFF2: glyph index out of range");
    // CFF2 charstrings have no endchar; one is added so that the last
    // contour closes.
    std::vector<std::uint8_t> copy = charstrings[glyph];
    copy.push_back(14);
    return Type2Decoder(copy, {}, *random).decode();
}

}  // namespace lettrine::tt::cff
