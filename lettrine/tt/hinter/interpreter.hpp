// The instruction loop of ExecContext::run_program and the instructions it
// dispatches. Internal to the hinter: callers use ExecContext.
#pragma once

#include "lettrine/tt/hinter/exec.hpp"

#include <cstdint>

namespace lettrine::tt::hinter::interpreter {

using error::FontError;
using error::FontResult;
using exec::ExecContext;

struct Interpreter {
    ExecContext& c;
    zone::GlyphZone& glyph;
    std::uint64_t backward_jumps = 0;
    std::uint64_t backward_jump_limit = 0;

    Interpreter(ExecContext& context, zone::GlyphZone& glyph_zone);

    FontResult<void> run();

    // Loop and instruction helpers.
    std::span<const std::uint8_t> code() const noexcept { return c.code(c.code_range); }
    zone::GlyphZone* zone(std::uint8_t z) const noexcept { return c.zone_ptr(z); }
    // A pop covered by the arity check.
    std::int32_t take() noexcept;
    // A pop beyond the arity: 0 on an empty stack unless pedantic.
    FontResult<std::int32_t> pop_extra();
    // Counts one more point of a looping instruction against the budget.
    FontResult<void> charge_loop_point(std::int64_t k);
    // Counts bulk work against kWorkBudget.
    FontResult<void> charge_work(std::uint64_t units);
    FontResult<void> execute(std::uint8_t op, std::uint64_t at);
    FontResult<void> push_data(std::uint8_t op);
    FontResult<void> jump(std::int32_t offset, std::uint64_t at);
    // IF with a false condition; ELSE reached after the IF branch ran.
    FontResult<void> skip_to_else_or_eif() { return skip(true); }
    FontResult<void> skip_to_eif() { return skip(false); }
    FontResult<void> skip(bool stop_at_else);
    // FDEF and IDEF: record the body that follows without running it.
    FontResult<void> define_function() { return define(false); }
    FontResult<void> define_instruction() { return define(true); }
    FontResult<void> define(bool instruction);
    FontResult<void> endf();
    FontResult<void> storage_or_cvt(std::uint8_t op);
    FontResult<void> graphics_state(std::uint8_t op, bool& handled);
    FontResult<void> arithmetic(std::uint8_t op, bool& handled);

    // Point instructions (point_instructions.cpp).
    FontResult<void> point_instruction(std::uint8_t op, bool& handled);
    FontResult<void> delta(std::uint8_t op);

    // Point helpers.
    bool in_zone(std::uint8_t z, std::uint64_t i) const noexcept;
    void touch(std::uint8_t z, std::uint64_t i) noexcept;
    void move_along(std::uint8_t z, std::uint64_t i, std::int32_t distance) noexcept;
    std::int32_t project_cur(std::uint8_t za, std::uint64_t a, std::uint8_t zb, std::uint64_t b) const noexcept;
    std::int32_t original_distance(std::uint8_t za, std::uint64_t a, std::uint8_t zb, std::uint64_t b) const noexcept;
};

// A popped point index; negative values stay out of range.
constexpr std::uint64_t point_index(std::int32_t v) noexcept {
    return v < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(v);
}

}  // namespace lettrine::tt::hinter::interpreter
