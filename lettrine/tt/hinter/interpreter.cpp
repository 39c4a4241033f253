/*
 * Runs one font bytecode program over an ExecContext. run fetches each opcode from the current
 * code range, charges the instruction budget, and pads or rejects a short stack using the arity
 * table. It then hands the opcode to execute, which tries the graphics-state, arithmetic and point
 * groups in turn before flow control, storage, definitions and calls. The state shared with other
 * code sits in the context c: stack, ip, code_range, call stack, definition tables, and the
 * executed_ and work_ counters, which run_program zeroes before each run. Backward jumps are
 * capped per Interpreter by a limit derived from the glyph's point count and the CVT size.
 */
#include "lettrine/tt/hinter/interpreter.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/tt/hinter/arity.hpp"

#include <algorithm>
#include <limits>

namespace lettrine::tt::hinter::interpreter {

namespace {

using Kind = FontError::Kind;
using exec::kCvtProgram;
using exec::kFontProgram;
using exec::kGlyphProgram;

using fixed::wrap32;

// Failures that carry a message are reported with kind InvalidGlyphOutline; the other failures go
// through error::fail with their own kind.
std::unexpected<FontError> outline_error(const char* message) {
    return std::unexpected(FontError(Kind::InvalidGlyphOutline, message));
}

// The offset after the instruction at `at`, push data included.
FontResult<std::uint64_t> step_over(std::span<const std::uint8_t> code, std::uint64_t at) {
    // Expects at to index a byte of code. NPUSHB and NPUSHW read a count byte, while the PUSHB and
    // PUSHW ranges hold the count minus one in their low three bits. For example, 0xB9 at offset
    // 10 carries 4 data bytes and yields 15.
    const std::uint8_t op = code[at];
    std::uint64_t next = at + 1;
    std::uint64_t data = 0;
    if (op == 0x40 || op == 0x41) {
        if (next >= code.size()) return error::fail(Kind::BytecodeCodeRangeOverflow);
        data = std::uint64_t{code[next]} * (op == 0x41 ? 2 : 1);
        ++next;
    } else if (op >= 0xB0 && op <= 0xB7) {
        data = op - 0xB0u + 1;
    } else if (op >= 0xB8 && op <= 0xBF) {
        data = 2 * (op - 0xB8u + 1);
    }
    // next never exceeds code.size() here, so the subtraction cannot wrap; push data that runs
    // past the end is an error, not a shortened step.
    if (data > code.size() - next) return error::fail(Kind::BytecodeCodeRangeOverflow);
    return next + data;
}

}  // namespace

// The cap grows with the point count and the CVT size: 20 points and 300 CVT entries give
// max(200,50) + max(30,50) = 250. With no points it is 300 plus 22 per CVT entry.
Interpreter::Interpreter(ExecContext& context, zone::GlyphZone& glyph_zone) : c(context), glyph(glyph_zone) {
    const std::uint64_t n = glyph_zone.size();
    const std::uint64_t cvt = c.cvt.size();
    std::uint64_t limit = 0;
    if (n > 0) limit = std::max<std::uint64_t>(10 * n, 50) + std::max<std::uint64_t>(cvt / 10, 50);
    else limit = 300 + 22 * cvt;
    // The cap is also held to 100 per glyph; if the checked product has no value, only limit
    // applies.
    const auto per_glyph = fixed::checked_size_mul(100, c.glyph_count);
    backward_jump_limit = std::min(per_glyph.value_or(std::numeric_limits<std::uint64_t>::max()), limit);
}

// Requires a non-empty stack; run's arity check provides this for the values each opcode declares.
std::int32_t Interpreter::take() noexcept {
    const std::int32_t v = c.stack.back();
    c.stack.pop_back();
    return v;
}

// For values beyond an opcode's declared arity, which the arity check does not cover: an empty
// stack is an error only in pedantic mode, and otherwise reads as 0.
FontResult<std::int32_t> Interpreter::pop_extra() {
    if (c.stack.empty()) {
        if (c.pedantic) return error::fail(Kind::BytecodeTooFewArguments);
        return 0;
    }
    return take();
}

// k is the zero-based index of a point within a loop; each later point costs one unit of the same
// instruction budget that run charges.
FontResult<void> Interpreter::charge_loop_point(std::int64_t k) {
    if (k == 0) return {};  // the opcode itself paid for its first point
    if (c.executed_ >= exec::kInstructionBudget) return error::fail(Kind::BytecodeExecutionTooLong);
    ++c.executed_;
    return {};
}

// The counter rises before the test, so once the budget is passed every later call fails as well.
FontResult<void> Interpreter::charge_work(std::uint64_t units) {
    c.work_ += units;
    if (c.work_ > exec::kWorkBudget) return error::fail(Kind::BytecodeExecutionTooLong);
    return {};
}

FontResult<void> Interpreter::run() {
    for (;;) {
        // code() is fetched again on each pass because calls and returns switch code_range.
        // Reaching or jumping past the end of the current range ends the run successfully.
        const auto program = code();
        if (c.ip >= program.size()) return {};
        // An opcode starts only while executed_ is below the budget; loop points charged through
        // charge_loop_point draw on the same count.
        if (c.executed_ >= exec::kInstructionBudget) return error::fail(Kind::BytecodeExecutionTooLong);
        ++c.executed_;
        const std::uint64_t at = c.ip;
        const std::uint8_t op = program[at];
        // ip moves past the opcode before execution, so handlers read inline data at c.ip, while
        // jumps measure from at.
        ++c.ip;
        const std::uint8_t need = arity::kArity[op];
        if (c.stack.size() < need) {
            if (c.pedantic) return error::fail(Kind::BytecodeTooFewArguments);
            // Outside pedantic mode, a short stack is replaced whole by need zeros and its old
            // contents are dropped, so an opcode needing two values on a one-entry stack sees 0
            // and 0.
            c.stack.assign(need, 0);
        }
        if (auto r = execute(op, at); !r) return r;
        // Overflow is checked only after the opcode has pushed, so a handler may exceed
        // stack_limit before the error is returned.
        if (c.stack.size() > c.stack_limit) return error::fail(Kind::BytecodeStackOverflow);
    }
}

// The caller has already moved ip past the opcode. Words are big-endian and sign-extended, so
// bytes 0xFF 0xFE push -2; single bytes push 0 to 255.
FontResult<void> Interpreter::push_data(std::uint8_t op) {
    const auto program = code();
    std::uint64_t count = 0;
    bool words = false;
    if (op == 0x40 || op == 0x41) {
        if (c.ip >= program.size()) return error::fail(Kind::BytecodeCodeRangeOverflow);
        count = program[c.ip++];
        words = op == 0x41;
    } else if (op >= 0xB8) {
        count = op - 0xB8u + 1;
        words = true;
    } else {
        count = op - 0xB0u + 1;
    }
    // Each value is bounds-checked as it is read, so the values before a truncation are already on
    // the stack when the error comes back.
    for (std::uint64_t k = 0; k < count; ++k) {
        if (words) {
            if (program.size() - c.ip < 2) return error::fail(Kind::BytecodeCodeRangeOverflow);
            const auto w = static_cast<std::int16_t>((program[c.ip] << 8) | program[c.ip + 1]);
            c.ip += 2;
            c.stack.push_back(w);
        } else {
            if (c.ip >= program.size()) return error::fail(Kind::BytecodeCodeRangeOverflow);
            c.stack.push_back(program[c.ip++]);
        }
    }
    return {};
}

// offset is relative to at, the jump opcode's own offset, not to ip, and a zero offset on an empty
// stack is refused. A target past the end is accepted, and run stops on its next pass.
FontResult<void> Interpreter::jump(std::int32_t offset, std::uint64_t at) {
    if (offset == 0 && c.stack.empty()) return error::fail(Kind::BytecodeBadArgument);
    const std::int64_t target = static_cast<std::int64_t>(at) + offset;
    if (target < 0) return error::fail(Kind::BytecodeBadArgument);
    if (offset < 0) {
        // Only negative offsets count toward backward_jump_limit, and the count persists for the
        // life of this Interpreter.
        ++backward_jumps;
        if (backward_jumps > backward_jump_limit) return error::fail(Kind::BytecodeExecutionTooLong);
    }
    c.ip = static_cast<std::uint64_t>(target);
    return {};
}

// Scans without executing, starting at ip, with depth 1 standing for the IF being skipped;
// step_over keeps push data equal to 0x58 or 0x59 from being read as IF or EIF. On a match, ip
// lands just after the EIF, or after the ELSE when stop_at_else is set. Each scanned instruction
// costs one work unit, and reaching the end unmatched is an error.
FontResult<void> Interpreter::skip(bool stop_at_else) {
    const auto program = code();
    std::uint32_t depth = 1;
    std::uint64_t at = c.ip;
    while (at < program.size()) {
        if (auto w = charge_work(1); !w) return w;
        const std::uint8_t op = program[at];
        auto next = step_over(program, at);
        if (!next) return std::unexpected(next.error());
        if (op == 0x58) {
            ++depth;
        } else if (op == 0x59) {
            if (depth == 1) {
                c.ip = *next;
                return {};
            }
            --depth;
        } else if (op == 0x1B && stop_at_else && depth == 1) {
            c.ip = *next;
            return {};
        }
        at = *next;
    }
    return error::fail(Kind::BytecodeCodeRangeOverflow);
}

// Shared by FDEF and IDEF: records the body's bounds in the definition table and leaves ip after
// ENDF, so the body is not run now.
FontResult<void> Interpreter::define(bool instruction) {
    // The arity check guarantees one value.
    const std::int32_t value = take();
    std::uint16_t number = 0;
    if (!instruction) {
        // The cast turns a negative number into a large one; for example, -1 becomes 65535 and
        // fails the 256 check.
        number = static_cast<std::uint16_t>(value);
        if (c.program_kind == kGlyphProgram) return error::fail(Kind::DefinitionInGlyphBytecode);
        if (number >= 256) return error::fail(Kind::BytecodeCodeRangeOverflow);
        // The limit counts only new slots, so redefining a function that is already defined never
        // hits it.
        if (!(*c.function_defs)[number].defined) {
            if (c.function_def_count >= c.max_function_defs) {
                return outline_error("bytecode: too many function definitions");
            }
        }
    } else {
        if (c.program_kind == kGlyphProgram) return error::fail(Kind::DefinitionInGlyphBytecode);
        // A negative IDEF opcode is always refused; only the message depends on whether the
        // definition count is already at its limit.
        if (value < 0) {
            if (c.instruction_def_count >= c.max_instruction_defs) {
                return outline_error("bytecode: too many instruction definitions");
            }
            return outline_error("bytecode: IDEF opcode out of range");
        }
        if (value > 255) return outline_error("bytecode: too many instruction definitions");
        number = static_cast<std::uint16_t>(value);
        if (!(*c.instruction_defs)[number].defined && c.instruction_def_count >= c.max_instruction_defs) {
            return outline_error("bytecode: too many instruction definitions");
        }
    }
    // Find the body's end without running it.
    const std::uint8_t range = c.code_range == kCvtProgram ? kCvtProgram : kFontProgram;
    const auto program = c.code(range);
    const std::uint64_t start = c.ip;
    std::uint64_t at = start;
    while (at < program.size()) {
        if (auto w = charge_work(1); !w) return w;
        const std::uint8_t op = program[at];
        // Any FDEF or IDEF opcode byte inside the body is an error; step_over below keeps push
        // data from matching.
        if (op == 0x2C || op == 0x89) return outline_error("bytecode: nested FDEF/IDEF");
        if (op == 0x2D) {
            auto& table = c.writable_defs(instruction);
            auto& slot = table[number];
            if (!slot.defined) {
                if (instruction) ++c.instruction_def_count;
                else ++c.function_def_count;
            }
            // start is the first body byte and the second field is the offset of ENDF itself. A
            // redefinition overwrites the slot, and the count rises only for a first definition.
            slot = {start, at, number, c.code_range, true};
            c.ip = at + 1;
            return {};
        }
        auto next = step_over(program, at);
        if (!next) return std::unexpected(next.error());
        at = *next;
    }
    return outline_error(instruction ? "bytecode: unterminated IDEF" : "bytecode: unterminated FDEF");
}

// Ends one pass of a function body. frame.count holds the passes left: a count of 3 restarts the
// body at 3 and 2 and returns at 1, running it three times. The function is looked up again by
// number on each pass and must still be defined.
FontResult<void> Interpreter::endf() {
    if (c.call_stack.empty()) return error::fail(Kind::BytecodeEndfOutsideExecution);
    auto& frame = c.call_stack.back();
    if (frame.count < 2) {
        c.ip = frame.return_ip;
        c.code_range = frame.return_range;
        c.call_stack.pop_back();
        return {};
    }
    --frame.count;
    const auto& def = (*c.function_defs)[static_cast<std::size_t>(frame.number & 0xFF)];
    if (!def.defined) return outline_error("bytecode: missing function definition");
    c.ip = def.start;
    c.code_range = def.range;
    return {};
}

FontResult<void> Interpreter::storage_or_cvt(std::uint8_t op) {
    // An out-of-range index is an error only in pedantic mode; otherwise -1 marks it, so WS drops
    // the write and RS pushes 0.
    auto storage_index = [&](std::int32_t i) -> FontResult<std::int64_t> {
        if (i < 0 || static_cast<std::uint64_t>(i) >= c.storage.size()) {
            if (c.pedantic) return error::fail(Kind::InvalidBytecodePointReference);
            return -1;
        }
        return i;
    };
    switch (op) {
        case 0x42: {  // WS
            // The value is on top and the index below it, so the pop order matters here and in
            // WCVTP and WCVTF.
            const std::int32_t value = take();
            auto i = storage_index(take());
            if (!i) return std::unexpected(i.error());
            if (*i >= 0) c.storage[static_cast<std::size_t>(*i)] = value;
            return {};
        }
        case 0x43: {  // RS
            auto i = storage_index(take());
            if (!i) return std::unexpected(i.error());
            c.stack.push_back(*i >= 0 ? c.storage[static_cast<std::size_t>(*i)] : 0);
            return {};
        }
        case 0x44: {  // WCVTP
            const std::int32_t value = take();
            return c.set_cvt(take(), value);
        }
        case 0x70: {  // WCVTF: font units, stored without the ratio
            const std::int32_t value = take();
            const std::int32_t i = take();
            if (i < 0 || static_cast<std::uint64_t>(i) >= c.cvt.size()) {
                if (c.pedantic) return error::fail(Kind::InvalidBytecodePointReference);
                return {};
            }
            // The value is multiplied by c.scale, and round16 drops 16 fraction bits with
            // rounding, as for SSW below.
            c.cvt[static_cast<std::size_t>(i)] = gs::round16(std::int64_t{c.scale} * value);
            return {};
        }
        default: {  // 0x45 RCVT
            auto v = c.get_cvt(take());
            if (!v) return std::unexpected(v.error());
            c.stack.push_back(*v);
            return {};
        }
    }
}

// Sets handled to false only for opcodes outside this group, which execute then passes on; a
// failure returns with handled still true.
FontResult<void> Interpreter::graphics_state(std::uint8_t op, bool& handled) {
    auto& g = c.gs;
    handled = true;
    switch (op) {
        case 0x00:
        case 0x01: {  // SVTCA
            // 0x01 selects the x axis and 0x00 the y axis. The move vector is set directly to
            // 0x10000, the value compute_move_vector gives for equal vectors (fp 16384, then
            // 0x4000<<2).
            const gs::Vector axis = op == 0x01 ? gs::Vector{0x4000, 0} : gs::Vector{0, 0x4000};
            g.proj_vector = g.dual_vector = g.freedom_vector = axis;
            g.move_vector = op == 0x01 ? gs::Vector{0x10000, 0} : gs::Vector{0, 0x10000};
            return {};
        }
        case 0x02: g.set_proj_to_y(); return {};
        case 0x03: g.set_proj_to_x(); return {};
        case 0x04: g.set_free_to_y(); return {};
        case 0x05: g.set_free_to_x(); return {};
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09: {  // SPVTL, SFVTL
            // The second point is popped first. It is read in zp1 and the first point in zp2, and
            // the opcode's low bit goes to line_vector.
            const std::uint64_t p2 = point_index(take());
            const std::uint64_t p1 = point_index(take());
            const auto [x2, y2] = c.cur_in(g.zp1, p2);
            const auto [x1, y1] = c.cur_in(g.zp2, p1);
            const auto v = exec::line_vector(wrap32(std::int64_t{x2} - x1), wrap32(std::int64_t{y2} - y1), op & 1);
            // 0x06 and 0x07 set projection and dual together; 0x08 and 0x09 set freedom.
            if (op <= 0x07) g.proj_vector = g.dual_vector = v;
            else g.freedom_vector = v;
            g.compute_move_vector();
            return {};
        }
        case 0x0A:
        case 0x0B: {  // SPVFS, SFVFS
            // y is on top and x below, each cut to 16 bits. A zero vector leaves the target
            // unchanged, yet SPVFS still copies the projection into the dual vector and the move
            // vector is recomputed.
            const auto y = static_cast<std::int16_t>(take());
            const auto x = static_cast<std::int16_t>(take());
            gs::Vector& target = op == 0x0A ? g.proj_vector : g.freedom_vector;
            if (x != 0 || y != 0) {
                const auto n = fixed::lt_vector_norm_len(x, y);
                // The normalized components are quartered before they are stored.
                target = {n.nx / 4, n.ny / 4};
            }
            if (op == 0x0A) g.dual_vector = g.proj_vector;
            g.compute_move_vector();
            return {};
        }
        case 0x0C:
        case 0x0D: {  // GPV, GFV
            const gs::Vector& v = op == 0x0C ? g.proj_vector : g.freedom_vector;
            c.stack.push_back(v.x);
            c.stack.push_back(v.y);
            return {};
        }
        case 0x0E:  // SFVTPV
            g.freedom_vector = g.proj_vector;
            g.compute_move_vector();
            return {};
        case 0x86:
        case 0x87: {  // SDPVTL: the dual vector from original glyph-zone positions
            const std::uint64_t p2 = point_index(take());
            const std::uint64_t p1 = point_index(take());
            // Reads original positions in zone 1 whatever the zone pointers hold.
            const auto [x2, y2] = c.org_in(1, p2);
            const auto [x1, y1] = c.org_in(1, p1);
            g.dual_vector = exec::line_vector(wrap32(std::int64_t{x2} - x1), wrap32(std::int64_t{y2} - y1), op & 1);
            g.compute_move_vector();
            return {};
        }
        case 0x10: g.rp0 = static_cast<std::uint32_t>(take()); return {};
        case 0x11: g.rp1 = static_cast<std::uint32_t>(take()); return {};
        case 0x12: g.rp2 = static_cast<std::uint32_t>(take()); return {};
        // Only the low bit is kept, so 2 selects zone 0 and 3 selects zone 1.
        case 0x13: g.zp0 = static_cast<std::uint8_t>(take() & 1); return {};
        case 0x14: g.zp1 = static_cast<std::uint8_t>(take() & 1); return {};
        case 0x15: g.zp2 = static_cast<std::uint8_t>(take() & 1); return {};
        case 0x16: g.zp0 = g.zp1 = g.zp2 = static_cast<std::uint8_t>(take() & 1); return {};
        case 0x17: g.loop_count = take(); return {};
        case 0x1A: g.min_distance = take(); return {};
        case 0x1D: g.control_value_cutin = take(); return {};
        case 0x1E: g.single_width_cutin = take(); return {};
        // Like WCVTF, the value is scaled by c.scale and rounded from 16 fraction bits.
        case 0x1F: g.single_width_value = gs::round16(std::int64_t{c.scale} * take()); return {};
        case 0x5E: g.delta_base = take(); return {};
        case 0x5F: g.delta_shift = take(); return {};
        case 0x18: g.round_state = gs::kRoundGrid; return {};
        case 0x19: g.round_state = gs::kRoundHalfGrid; return {};
        case 0x3D: g.round_state = gs::kRoundDoubleGrid; return {};
        case 0x7D: g.round_state = gs::kRoundDownToGrid; return {};
        case 0x7C: g.round_state = gs::kRoundUpToGrid; return {};
        case 0x7A: g.round_state = gs::kRoundOff; return {};
        case 0x76:
            // The parameters are derived first, then the state is set that makes round use them.
            g.set_super_round(0x4000, take());
            g.round_state = gs::kRoundSuper;
            return {};
        case 0x77:
            g.set_super_round(0x2d41, take());
            g.round_state = gs::kRoundSuper45;
            return {};
        case 0x4D: g.auto_flip = 1; return {};
        case 0x4E: g.auto_flip = 0; return {};
        case 0x7E:
        // Both opcodes pop their argument and change nothing.
        case 0x7F: take(); return {};
        case 0x85: {  // SCANCTRL
            const std::int32_t v = take();
            // The low byte is a ppem threshold. 0xFF sets scan_control and 0 clears it; bit 8 sets
            // it when ppem is at most the threshold, bit 11 clears it when ppem exceeds it, and
            // otherwise it is kept. For example, 0x10A at ppem 9 gives 1.
            const std::int32_t t = v & 0xFF;
            if (t == 0xFF) g.scan_control = 1;
            else if (t == 0) g.scan_control = 0;
            else if ((v & 0x100) && c.ppem <= t) g.scan_control = 1;
            else if ((v & 0x800) && c.ppem > t) g.scan_control = 0;
            return {};
        }
        case 0x8D: {  // SCANTYPE
            const std::int32_t v = take();
            // A negative value leaves the scan type unchanged.
            if (v >= 0) g.scan_type = static_cast<std::uint8_t>(v & 0xFF);
            return {};
        }
        case 0x8E: {  // INSTCTRL
            const std::int32_t s = take();
            const std::int32_t v = take();
            // s selects bit 1 to 3, and v must be 0 or exactly that bit: s 2 with v 2 is valid, s
            // 2 with v 1 is not.
            const bool valid = s >= 1 && s <= 3 && (v == 0 || v == (1 << (s - 1)));
            auto refuse = [&]() -> FontResult<void> {
                if (c.pedantic) return error::fail(Kind::InvalidBytecodePointReference);
                return {};
            };
            if (!valid) return refuse();
            const auto mask = static_cast<std::uint8_t>(1 << (s - 1));
            // The CVT program sets or clears the chosen bit. A glyph program may use only selector
            // 3, which sets compat_state to 4 when v is 0 and to 0 otherwise. Every other case is
            // refused, which is an error only in pedantic mode.
            if (c.program_kind == kCvtProgram) {
                g.instruct_control = static_cast<std::uint8_t>((g.instruct_control & ~mask) | v);
                return {};
            }
            if (c.program_kind == kGlyphProgram && s == 3) {
                c.compat_state = v == 0 ? 4 : 0;
                return {};
            }
            return refuse();
        }
        default:
            handled = false;
            return {};
    }
}

FontResult<void> Interpreter::arithmetic(std::uint8_t op, bool& handled) {
    handled = true;
    auto& s = c.stack;
    // binary pops b first and then a, so a is the deeper value, and it compares or computes in 64
    // bits before pushing.
    auto binary = [&](auto f) {
        const std::int32_t b = take();
        const std::int32_t a = take();
        s.push_back(f(std::int64_t{a}, std::int64_t{b}));
    };
    switch (op) {
        // DUP, SWAP and ROLL index the stack directly, relying on run's arity check to supply
        // enough entries.
        case 0x20: s.push_back(s.back()); return {};
        case 0x21: take(); return {};
        case 0x22: s.clear(); return {};
        case 0x23: std::swap(s[s.size() - 1], s[s.size() - 2]); return {};
        case 0x24: s.push_back(wrap32(static_cast<std::int64_t>(s.size()))); return {};
        case 0x25: {  // CINDEX
            const std::int32_t k = take();
            // k counts from the top after k itself is popped, with 1 meaning the top value; an
            // index outside the stack pushes 0.
            if (k >= 1 && static_cast<std::uint64_t>(k) <= s.size()) s.push_back(s[s.size() - static_cast<std::size_t>(k)]);
            else s.push_back(0);
            return {};
        }
        case 0x26: {  // MINDEX
            const std::int32_t k = take();
            if (k >= 1 && static_cast<std::uint64_t>(k) <= s.size()) {
                // Charges k work units for the elements the erase shifts; an out-of-range k leaves
                // the stack as it was, apart from the popped k.
                if (auto w = charge_work(static_cast<std::uint64_t>(k)); !w) return w;
                const std::size_t at = s.size() - static_cast<std::size_t>(k);
                const std::int32_t v = s[at];
                s.erase(s.begin() + static_cast<std::ptrdiff_t>(at));
                s.push_back(v);
            }
            return {};
        }
        case 0x8A: {  // ROLL: a b c -> b c a
            const std::size_t n = s.size();
            // Rotates the top three left, so the third value from the top becomes the top.
            std::rotate(s.begin() + static_cast<std::ptrdiff_t>(n - 3), s.begin() + static_cast<std::ptrdiff_t>(n - 2),
                        s.end());
            return {};
        }
        case 0x50: binary([](std::int64_t a, std::int64_t b) { return a < b ? 1 : 0; }); return {};
        case 0x51: binary([](std::int64_t a, std::int64_t b) { return a <= b ? 1 : 0; }); return {};
        case 0x52: binary([](std::int64_t a, std::int64_t b) { return a > b ? 1 : 0; }); return {};
        case 0x53: binary([](std::int64_t a, std::int64_t b) { return a >= b ? 1 : 0; }); return {};
        case 0x54: binary([](std::int64_t a, std::int64_t b) { return a == b ? 1 : 0; }); return {};
        case 0x55: binary([](std::int64_t a, std::int64_t b) { return a != b ? 1 : 0; }); return {};
        case 0x56:
        case 0x57: {  // ODD, EVEN
            const std::int32_t r = c.gs.round(take());
            // Bit 6 of the rounded value is the parity of its whole-pixel count: 96 rounds to grid
            // as 128, which is two pixels, so ODD pushes 0 and EVEN pushes 1.
            const std::int32_t odd = (r >> 6) & 1;
            s.push_back(op == 0x56 ? odd : 1 - odd);
            return {};
        }
        case 0x5A: binary([](std::int64_t a, std::int64_t b) { return (a != 0 && b != 0) ? 1 : 0; }); return {};
        case 0x5B: binary([](std::int64_t a, std::int64_t b) { return (a != 0 || b != 0) ? 1 : 0; }); return {};
        case 0x5C: s.push_back(take() == 0 ? 1 : 0); return {};
        case 0x60: binary([](std::int64_t a, std::int64_t b) { return wrap32(a + b); }); return {};
        case 0x61: binary([](std::int64_t a, std::int64_t b) { return wrap32(a - b); }); return {};
        case 0x62: {  // DIV in 26.6, truncated
            const std::int32_t b = take();
            const std::int32_t a = take();
            if (b == 0) return error::fail(Kind::BytecodeDivisionByZero);
            const std::uint64_t ua = a < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{a}) : std::uint64_t(a);
            const std::uint64_t ub = b < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{b}) : std::uint64_t(b);
            // Divides magnitudes and truncates toward zero: 64 divided by 128 gives 4096/128 = 32,
            // which is 0.5. |a|*64 stays far inside 64 bits.
            const std::uint64_t q = (ua * 64) / ub;
            s.push_back(wrap32(static_cast<std::int64_t>(((a < 0) != (b < 0)) ? std::uint64_t{0} - q : q)));
            return {};
        }
        case 0x63: {
            const std::int32_t b = take();
            const std::int32_t a = take();
            s.push_back(gs::mul26(a, b));
            return {};
        }
        case 0x64: {
            const std::int64_t v = take();
            // Widening keeps the negation of INT32_MIN defined before wrap32 cuts the result back
            // to 32 bits.
            s.push_back(wrap32(v < 0 ? -v : v));
            return {};
        }
        case 0x65: s.push_back(wrap32(-std::int64_t{take()})); return {};
        case 0x66: s.push_back(fixed::pix_floor(take())); return {};
        case 0x67: s.push_back(fixed::pix_ceil(take())); return {};
        case 0x68:
        case 0x69:
        case 0x6A:
        // All four opcodes round the same way, using only the current round state.
        case 0x6B: s.push_back(c.gs.round(take())); return {};
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F: return {};  // NROUND: the value stays where it is
        case 0x8B: binary([](std::int64_t a, std::int64_t b) { return wrap32(std::max(a, b)); }); return {};
        case 0x8C: binary([](std::int64_t a, std::int64_t b) { return wrap32(std::min(a, b)); }); return {};
        case 0x4B: s.push_back(c.current_ppem()); return {};
        case 0x4C: s.push_back(c.point_size); return {};
        case 0x88:
            s.push_back(static_cast<std::int32_t>(exec::get_info(c.interpreter_version, c.render_mode, take())));
            return {};
        default:
            handled = false;
            return {};
    }
}

FontResult<void> Interpreter::execute(std::uint8_t op, std::uint64_t at) {
    // Push opcodes go straight to push_data. Otherwise each group is tried in order, and the first
    // that handles the opcode, or fails, decides the result.
    if (op >= 0xB0 && op <= 0xBF) return push_data(op);
    bool handled = false;
    if (auto r = graphics_state(op, handled); !r || handled) return r;
    if (auto r = arithmetic(op, handled); !r || handled) return r;
    if (auto r = point_instruction(op, handled); !r || handled) return r;
    switch (op) {
        case 0x40:
        case 0x41: return push_data(op);
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x70: return storage_or_cvt(op);
        case 0x4F: return error::fail(Kind::BytecodeDebugOpcode);
        case 0x58:  // IF
            // A false condition skips to the matching ELSE or EIF; a true one falls into the IF
            // branch.
            if (take() == 0) return skip_to_else_or_eif();
            return {};
        case 0x1B: return skip_to_eif();  // ELSE: the IF branch ran
        case 0x59: return {};           // EIF
        // The offset popped here is measured from at, the offset of this opcode.
        case 0x1C: return jump(take(), at);
        case 0x78:
        case 0x79: {  // JROT, JROF
            const std::int32_t e = take();
            const std::int32_t offset = take();
            // The condition is on top and the offset below it; JROT jumps on nonzero and JROF on
            // zero.
            if ((e != 0) == (op == 0x78)) return jump(offset, at);
            return {};
        }
        case 0x2C: return define_function();
        case 0x89: return define_instruction();
        case 0x2B: return c.enter_function_call(take(), 1);
        case 0x2A: {
            const std::int32_t f = take();
            // LOOPCALL pops the function number first and the repeat count below it; CALL above
            // passes a count of 1.
            const std::int32_t count = take();
            return c.enter_function_call(f, count);
        }
        case 0x2D: return endf();
        default:
            // The opcodes without a meaning of their own may be defined by IDEF.
            if (c.call_instruction_def(op)) return {};
            return error::fail(Kind::InvalidBytecodeOpcode);
    }
}

}  // namespace lettrine::tt::hinter::interpreter

namespace lettrine::tt::hinter::exec {

FontResult<void> ExecContext::run_program(zone::GlyphZone& zone) {
    // executed_ and work_ are reset and a fresh Interpreter is built for each program run, so
    // every budget, including backward jumps, applies to a single run.
    glyph_zone_ = &zone;
    executed_ = 0;
    work_ = 0;
    interpreter::Interpreter interp(*this, zone);
    auto r = interp.run();
    // The zone belongs to the caller: a context handed on must not point at it.
    glyph_zone_ = nullptr;
    return r;
}

}  // namespace lettrine::tt::hinter::exec
