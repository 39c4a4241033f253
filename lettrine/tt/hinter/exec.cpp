/*
 * Implements context setup, zone and CVT access, function entry and the CVT-program run, plus
 * helpers for ppem ratios, GETINFO and line vectors. Zone 0 is the twilight zone, and any other
 * number reaches the glyph zone that run_program installs. CVT slots hold unstretched values:
 * get_cvt scales them by the projection ratio, while set_cvt and move_cvt divide by it. Definition
 * tables are shared between copies and copied on the first write.
 */
#include "lettrine/tt/hinter/exec.hpp"

#include "lettrine/fixed.hpp"

#include <algorithm>
#include <new>

namespace lettrine::tt::hinter::exec {

namespace {

using Kind = FontError::Kind;

// Negating in unsigned arithmetic keeps INT64_MIN representable.
constexpr std::uint64_t magnitude(std::int64_t v) noexcept {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

using fixed::wrap32;

// |v| << 16 divided by |r| with rounding, the sign of v*r: a value in
// ppem-ratio units back to the CVT's units.
std::int32_t divide_by_ratio(std::int32_t v, std::int32_t r) noexcept {
    // The result is rounded to nearest: v 100 and r 0x8000 give (6553600 + 16384) / 32768 = 200. A
    // zero r saturates to ±0x7FFFFFFF by v's sign, with zero counting as positive.
    const bool negative = (v < 0) != (r < 0);
    if (r == 0) return v < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
    const std::uint64_t ur = magnitude(r);
    const std::uint64_t q = ((magnitude(v) << 16) + ur / 2) / ur;
    return wrap32(negative ? std::uint64_t{0} - q : q);
}

}  // namespace

// Equal or non-positive ppems give 1.0 for both axes. x 10 and y 20 give ((10 << 16) + 10) / 20 =
// 32768, so the result is {0x8000, 0x10000}.
std::pair<std::int32_t, std::int32_t> ppem_ratios(std::int32_t x_ppem, std::int32_t y_ppem) noexcept {
    if (x_ppem == y_ppem || x_ppem <= 0 || y_ppem <= 0) return {0x10000, 0x10000};
    auto ratio = [](std::int64_t smaller, std::int64_t larger) {
        return static_cast<std::int32_t>(((smaller << 16) + larger / 2) / larger);
    };
    if (x_ppem > y_ppem) return {0x10000, ratio(y_ppem, x_ppem)};
    return {ratio(x_ppem, y_ppem), 0x10000};
}

// Bit 0 returns the version, and mono mode answers nothing more. Each other bit sets one result
// bit, two of them only in one render mode: version 40, selector 0x41 and gray mode give 40 |
// 0x2000.
std::uint32_t get_info(std::uint32_t version, std::uint8_t render_mode, std::int32_t selector) noexcept {
    std::uint32_t r = (selector & 0x1) ? version : 0;
    if (render_mode == 1) return r;
    if (selector & 0x40) r |= 0x2000;
    if ((selector & 0x100) && render_mode == 3) r |= 0x8000;
    if (selector & 0x400) r |= 0x20000;
    if (selector & 0x800) r |= 0x40000;
    if ((selector & 0x1000) && render_mode == 0) r |= 0x80000;
    return r;
}

// wrap32 keeps the negation of INT32_MIN in range. A zero vector falls back to the x axis, and the
// normalized components are divided by 4 for the 2.14 result.
gs::Vector line_vector(std::int32_t dx, std::int32_t dy, bool perpendicular) noexcept {
    if (perpendicular) {
        const std::int32_t t = dx;
        dx = wrap32(-std::int64_t{dy});
        dy = t;
    }
    if (dx == 0 && dy == 0) return {0x4000, 0};
    const auto n = fixed::lt_vector_norm_len(dx, dy);
    return {n.nx / 4, n.ny / 4};
}

FontResult<ExecContext> ExecContext::new_with_context_allocation(std::span<const std::int32_t> cvt_values,
                                                                 std::span<const std::uint8_t> font_program_bytes,
                                                                 const ContextLimits& limits) {
    ExecContext c;
    // A failed call-stack reservation is reported as ExecutionContextUnavailable.
    try {
        c.call_stack.reserve(kMaxCallDepth);
    } catch (const std::bad_alloc&) {
        return error::fail(Kind::ExecutionContextUnavailable);
    }
    c.font_program = std::make_shared<const std::vector<std::uint8_t>>(font_program_bytes.begin(),
                                                                       font_program_bytes.end());
    c.stack.reserve(512);
    // Storage keeps at least one slot even when the limit is 0.
    c.storage.assign(std::max<std::uint32_t>(limits.max_storage, 1), 0);
    c.cvt.assign(cvt_values.begin(), cvt_values.end());
    c.function_defs = std::make_shared<const DefinitionTable>();
    c.instruction_defs = std::make_shared<const DefinitionTable>();
    c.glyph_program = std::make_shared<const std::vector<std::uint8_t>>();
    c.cvt_program = std::make_shared<const std::vector<std::uint8_t>>();
    c.twilight = new_twilight_zone(limits.max_twilight_points);
    const std::uint64_t max_stack = limits.max_stack_elements;
    // The stack gets headroom beyond the maxp limit: 200 gives 200 + 128 = 328, and 1000 gives
    // 1000 + 500 = 1500.
    c.stack_limit = max_stack + std::max<std::uint64_t>(max_stack / 2, 128);
    c.glyph_count = limits.num_glyphs;
    // At least 64 function definitions are allowed, whatever the limit says.
    c.max_function_defs = std::max<std::uint64_t>(limits.max_function_defs, 64);
    c.max_instruction_defs = limits.max_instruction_defs;
    c.x_scale = limits.x_scale;
    c.y_scale = limits.y_scale;
    c.scale = limits.scale;
    c.ppem = limits.ppem;
    c.x_ratio = limits.x_ratio;
    c.y_ratio = limits.y_ratio;
    c.point_size = limits.point_size;
    c.interpreter_version = limits.interpreter_version;
    c.render_mode = limits.render_mode;
    c.pedantic = limits.pedantic;
    return c;
}

// Every nonzero zone maps to the glyph zone. That zone is null until run_program sets it, and the
// accessors treat null as out of range.
zone::GlyphZone* ExecContext::zone_ptr(std::uint8_t zone) const noexcept {
    if (zone == 0) return const_cast<zone::GlyphZone*>(&twilight);
    return glyph_zone_;
}

// Any range other than the CVT and font programs reads the glyph program; a missing buffer gives
// an empty span.
std::span<const std::uint8_t> ExecContext::code(std::uint8_t range) const noexcept {
    const std::vector<std::uint8_t>* v = nullptr;
    switch (range) {
        case kCvtProgram: v = cvt_program.get(); break;
        case kFontProgram: v = font_program.get(); break;
        default: v = glyph_program.get(); break;
    }
    if (v == nullptr) return {};
    return *v;
}

DefinitionTable& ExecContext::writable_defs(bool instructions) {
    auto& handle = instructions ? instruction_defs : function_defs;
    // Copy on write: a table shared with another context stays as it is.
    if (!handle || handle.use_count() > 1) {
        handle = handle ? std::make_shared<const DefinitionTable>(*handle) : std::make_shared<const DefinitionTable>();
    }
    // The handle is now the only owner, so writes through this reference reach no other context.
    return const_cast<DefinitionTable&>(*handle);
}

std::pair<std::int32_t, std::int32_t> ExecContext::cur_in(std::uint8_t zone, std::uint64_t i) const noexcept {
    const auto* z = zone_ptr(zone);
    if (z == nullptr || i >= z->cur_x.size()) return {0, 0};
    return {z->cur_x[i], z->cur_y[i]};
}

std::pair<std::int32_t, std::int32_t> ExecContext::org_in(std::uint8_t zone, std::uint64_t i) const noexcept {
    const auto* z = zone_ptr(zone);
    if (z == nullptr || i >= z->org_x.size()) return {0, 0};
    return {z->org_x[i], z->org_y[i]};
}

std::pair<std::int32_t, std::int32_t> ExecContext::orus_in(std::uint8_t zone, std::uint64_t i) const noexcept {
    const auto* z = zone_ptr(zone);
    if (z == nullptr || i >= z->orus_x.size()) return {0, 0};
    return {z->orus_x[i], z->orus_y[i]};
}

void ExecContext::set_org_in(std::uint8_t zone, std::uint64_t i, std::int32_t x, std::int32_t y) noexcept {
    auto* z = zone_ptr(zone);
    if (z == nullptr || i >= z->org_x.size()) return;
    z->org_x[i] = x;
    z->org_y[i] = y;
}

void ExecContext::set_cur_in(std::uint8_t zone, std::uint64_t i, std::int32_t x, std::int32_t y) noexcept {
    auto* z = zone_ptr(zone);
    if (z == nullptr || i >= z->cur_x.size()) return;
    // The twilight zone is exempt from this rule.
    if (zone != 0 && compat_state != 0) {
        // Compatibility mode keeps x (and, once both IUPs ran, y) where the
        // outline had it.
        if (gs.move_vector.x != 0) x = z->cur_x[i];
        if (compat_state == 7 && gs.move_vector.y != 0) y = z->cur_y[i];
    }
    z->cur_x[i] = x;
    z->cur_y[i] = y;
}

// Square pixels give 1.0, and an axis-aligned projection gives its axis's ratio. Otherwise the
// ratios are weighted by the projection components, and the length of that vector is the result.
std::int32_t ExecContext::projection_ratio() const noexcept {
    if (x_ratio == 0x10000 && y_ratio == 0x10000) return 0x10000;
    if (gs.proj_vector.y == 0) return x_ratio;
    if (gs.proj_vector.x == 0) return y_ratio;
    const std::int32_t x = gs::round14(std::int64_t{gs.proj_vector.x} * x_ratio);
    const std::int32_t y = gs::round14(std::int64_t{gs.proj_vector.y} * y_ratio);
    return wrap32(static_cast<std::uint64_t>(fixed::lt_vector_length_long(x, y)));
}

// Out-of-range reads give 0, or fail in pedantic mode. A slot of 200 at ratio 0x8000 reads as 100,
// and set_cvt(100) at that ratio stores 200.
FontResult<std::int32_t> ExecContext::get_cvt(std::int64_t i) const {
    if (i < 0 || static_cast<std::uint64_t>(i) >= cvt.size()) {
        if (pedantic) return error::fail(Kind::InvalidBytecodePointReference);
        return 0;
    }
    return gs::round16(std::int64_t{cvt[static_cast<std::size_t>(i)]} * projection_ratio());
}

FontResult<void> ExecContext::set_cvt(std::int64_t i, std::int32_t v) {
    if (i < 0 || static_cast<std::uint64_t>(i) >= cvt.size()) {
        if (pedantic) return error::fail(Kind::InvalidBytecodePointReference);
        return {};
    }
    cvt[static_cast<std::size_t>(i)] = divide_by_ratio(v, projection_ratio());
    return {};
}

FontResult<void> ExecContext::move_cvt(std::int64_t i, std::int32_t d) {
    if (i < 0 || static_cast<std::uint64_t>(i) >= cvt.size()) {
        if (pedantic) return error::fail(Kind::InvalidBytecodePointReference);
        return {};
    }
    auto& slot = cvt[static_cast<std::size_t>(i)];
    // The delta is converted to stored units first, and the sum wraps to 32 bits.
    slot = wrap32(static_cast<std::uint64_t>(std::int64_t{slot}) +
                  static_cast<std::uint64_t>(std::int64_t{divide_by_ratio(d, projection_ratio())}));
    return {};
}

std::int32_t ExecContext::current_ppem() const noexcept {
    // ppem 20 at ratio 0x8000 gives 10.
    return gs::round16(std::int64_t{ppem} * projection_ratio());
}

// A bad or undefined number, or a full call stack, fails first. A count of zero or less then
// returns without pushing a frame. The frame keeps the return position, the range and the repeat
// count.
FontResult<void> ExecContext::enter_function_call(std::int64_t number, std::int32_t count) {
    auto invalid = [] {
        return std::unexpected(FontError(Kind::InvalidGlyphOutline, "bytecode: invalid function reference"));
    };
    if (number < 0 || number >= 256 || !function_defs) return invalid();
    const FunctionDef& def = (*function_defs)[static_cast<std::size_t>(number)];
    if (!def.defined) return invalid();
    if (call_stack.size() >= kMaxCallDepth) {
        return std::unexpected(FontError(Kind::InvalidGlyphOutline, "bytecode: call stack overflow"));
    }
    if (count <= 0) return {};
    call_stack.push_back({ip, static_cast<std::uint64_t>(number), count, code_range});
    ip = def.start;
    code_range = def.range;
    return {};
}

// Reports false instead of an error for an undefined opcode or a full call stack, leaving the
// opcode to the caller; the frame runs once.
bool ExecContext::call_instruction_def(std::uint8_t opcode) {
    if (!instruction_defs) return false;
    const FunctionDef& def = (*instruction_defs)[opcode];
    if (!def.defined || call_stack.size() >= kMaxCallDepth) return false;
    call_stack.push_back({ip, opcode, 1, code_range});
    ip = def.start;
    code_range = def.range;
    return true;
}

FontResult<void> ExecContext::run_prep(std::span<const std::uint8_t> cvt_program_bytes,
                                       std::span<const std::int32_t> storage_snapshot) {
    // The CVT program starts from the default graphics state, whatever the font program left.
    gs = gs::GraphicsState{};
    // Slots hold font units times 64. Dividing first truncates toward zero, so 130 becomes 2
    // before scaling.
    for (auto& v : cvt) v = gs::round16(std::int64_t{scale} * (v / 64));
    for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = i < storage_snapshot.size() ? storage_snapshot[i] : 0;
    // A fresh twilight zone of the same size drops any points the font program placed.
    twilight = new_twilight_zone(twilight.size());
    stack.clear();
    cvt_program = std::make_shared<const std::vector<std::uint8_t>>(cvt_program_bytes.begin(), cvt_program_bytes.end());
    ip = 0;
    code_range = kCvtProgram;
    program_kind = kCvtProgram;
    // No glyph is loaded, so all three zone pointers start at twilight.
    gs.zp0 = gs.zp1 = gs.zp2 = 0;
    zone::GlyphZone empty;
    auto r = run_program(empty);
    if (!r) return r;
    // After a successful run, the vectors, rounding, loop, reference points and zone pointers are
    // reset for glyph programs. Other settings the CVT program made, such as instruct_control,
    // carry over. A failed run returns before this.
    const gs::GraphicsState defaults;
    gs.proj_vector = defaults.proj_vector;
    gs.dual_vector = defaults.dual_vector;
    gs.freedom_vector = defaults.freedom_vector;
    gs.move_vector = defaults.move_vector;
    gs.round_period = defaults.round_period;
    gs.round_phase = defaults.round_phase;
    gs.round_threshold = defaults.round_threshold;
    gs.loop_count = defaults.loop_count;
    gs.rp0 = gs.rp1 = gs.rp2 = 0;
    gs.zp0 = gs.zp1 = gs.zp2 = 1;
    gs.round_state = defaults.round_state;
    return {};
}

}  // namespace lettrine::tt::hinter::exec
