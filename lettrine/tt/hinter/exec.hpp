// The bytecode execution context: the state the font program, the CVT
// program and each glyph program run against, its helpers (point and CVT
// access, definitions, calls, skipping, GETINFO) and the instruction loop.
//
// A prepared context is cloned once per glyph. What a glyph program cannot
// change (the font and CVT programs, the function and instruction
// definitions) is held through shared handles, so a clone copies only the
// stack, storage, CVT, twilight zone and graphics state.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/hinter/gs.hpp"
#include "lettrine/tt/hinter/zone.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lettrine::tt::hinter::interpreter {
struct Interpreter;
}

namespace lettrine::tt::hinter::exec {

using error::FontError;
using error::FontResult;

// Code ranges and program kinds share one numbering.
inline constexpr std::uint8_t kCvtProgram = 0;
inline constexpr std::uint8_t kFontProgram = 1;
inline constexpr std::uint8_t kGlyphProgram = 2;

// Every executed opcode counts, and so does every point a looping
// instruction processes beyond its first.
inline constexpr std::uint64_t kInstructionBudget = 1'000'000;
inline constexpr std::size_t kMaxCallDepth = 10;

// Bulk work that one instruction does over many points, stack slots or code
// bytes (IUP, SHZ, SHC, MINDEX, DELTA pairs, IF/ELSE and FDEF scanning) is
// counted separately: a million such instructions over a large glyph, a deep
// stack or a long program would otherwise run for minutes. Real programs stay
// orders of magnitude below this.
inline constexpr std::uint64_t kWorkBudget = 100'000'000;

struct FunctionDef {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint16_t number = 0;
    std::uint8_t range = 0;
    bool defined = false;
    friend bool operator==(const FunctionDef&, const FunctionDef&) = default;
};
using DefinitionTable = std::array<FunctionDef, 256>;

struct CallFrame {
    std::uint64_t return_ip = 0;
    std::uint64_t number = 0;
    std::int32_t count = 1;
    std::uint8_t return_range = 0;
};

// What a context is sized and scaled by: the maxp limits, the active size,
// the GETINFO version, the render mode (0 gray, 1 mono, 2 LCD, 3 LCD_V) and
// the pedantic flag.
struct ContextLimits {
    std::uint32_t max_storage = 0;
    std::uint32_t max_function_defs = 0;
    std::uint32_t max_instruction_defs = 0;
    std::uint32_t max_stack_elements = 0;
    std::uint32_t num_glyphs = 0;
    std::uint32_t max_twilight_points = 0;
    std::int32_t x_scale = 0x10000;
    std::int32_t y_scale = 0x10000;
    std::int32_t scale = 0x10000;
    std::int32_t ppem = 0;
    std::int32_t x_ratio = 0x10000;
    std::int32_t y_ratio = 0x10000;
    std::int32_t point_size = 0;
    std::uint32_t interpreter_version = 40;
    std::uint8_t render_mode = 0;
    bool pedantic = false;
};

// The per-axis ratios of two ppems: 0x10000 for the larger axis, the
// rounded quotient for the other.
std::pair<std::int32_t, std::int32_t> ppem_ratios(std::int32_t x_ppem, std::int32_t y_ppem) noexcept;

// GETINFO's answer for a selector.
std::uint32_t get_info(std::uint32_t version, std::uint8_t render_mode, std::int32_t selector) noexcept;

// The 2.14 unit vector of (dx, dy), or of its perpendicular (-dy, dx).
gs::Vector line_vector(std::int32_t dx, std::int32_t dy, bool perpendicular) noexcept;

class ExecContext {
public:
    // Shared, read-only once set up; copy-on-write while the font and CVT
    // programs define functions.
    std::shared_ptr<const std::vector<std::uint8_t>> font_program;
    std::vector<std::int32_t> stack;
    std::vector<std::int32_t> storage;
    std::vector<std::int32_t> cvt;
    std::shared_ptr<const DefinitionTable> function_defs;
    std::shared_ptr<const DefinitionTable> instruction_defs;
    std::vector<CallFrame> call_stack;
    std::shared_ptr<const std::vector<std::uint8_t>> glyph_program;
    std::shared_ptr<const std::vector<std::uint8_t>> cvt_program;
    zone::GlyphZone twilight;
    gs::GraphicsState gs;
    std::uint64_t stack_limit = 0;
    std::uint64_t glyph_count = 0;
    std::uint64_t max_function_defs = 0;
    std::uint64_t function_def_count = 0;
    std::uint64_t max_instruction_defs = 0;
    std::uint64_t instruction_def_count = 0;
    std::uint64_t ip = 0;
    std::int32_t x_scale = 0x10000;
    std::int32_t y_scale = 0x10000;
    std::int32_t scale = 0x10000;
    std::int32_t ppem = 0;
    std::int32_t x_ratio = 0x10000;
    std::int32_t y_ratio = 0x10000;
    std::int32_t point_size = 0;
    std::uint32_t interpreter_version = 40;
    bool is_composite = false;
    bool pedantic = false;
    std::uint8_t render_mode = 0;
    std::uint8_t code_range = kCvtProgram;
    std::uint8_t program_kind = kCvtProgram;
    std::uint8_t compat_state = 0;

    static FontResult<ExecContext> new_with_context_allocation(std::span<const std::int32_t> cvt_values,
                                                               std::span<const std::uint8_t> font_program_bytes,
                                                               const ContextLimits& limits);
    static zone::GlyphZone new_twilight_zone(std::size_t points) { return zone::GlyphZone::zeroed(points); }

    // Runs the current code range from `ip` to its end against `glyph_zone`
    // (zone 1). Every change stays in the context.
    FontResult<void> run_program(zone::GlyphZone& glyph_zone);

    // The CVT program, from the storage snapshot the font program left
    // (prepare_context is the only caller).
    FontResult<void> run_prep(std::span<const std::uint8_t> cvt_program_bytes,
                              std::span<const std::int32_t> storage_snapshot);

    // Opcodes (and loop points) the last run_program call executed.
    std::uint64_t instructions_executed() const noexcept { return executed_; }
    // Bulk work units the last run_program call spent (see kWorkBudget).
    std::uint64_t work_done() const noexcept { return work_; }

    // Point access by zone number (0 twilight, 1 the glyph zone of the
    // running program); out-of-range reads give (0, 0), writes are ignored.
    std::pair<std::int32_t, std::int32_t> cur_in(std::uint8_t zone, std::uint64_t i) const noexcept;
    std::pair<std::int32_t, std::int32_t> org_in(std::uint8_t zone, std::uint64_t i) const noexcept;
    std::pair<std::int32_t, std::int32_t> orus_in(std::uint8_t zone, std::uint64_t i) const noexcept;
    void set_org_in(std::uint8_t zone, std::uint64_t i, std::int32_t x, std::int32_t y) noexcept;
    // Writes a current position under the compatibility rule.
    void set_cur_in(std::uint8_t zone, std::uint64_t i, std::int32_t x, std::int32_t y) noexcept;

    // CVT access through the projection ratio.
    std::int32_t projection_ratio() const noexcept;
    FontResult<std::int32_t> get_cvt(std::int64_t i) const;
    FontResult<void> set_cvt(std::int64_t i, std::int32_t v);
    FontResult<void> move_cvt(std::int64_t i, std::int32_t d);
    std::int32_t current_ppem() const noexcept;

    FontResult<void> enter_function_call(std::int64_t number, std::int32_t count);
    bool call_instruction_def(std::uint8_t opcode);

    // The glyph zone the running program sees (never null while it runs).
    zone::GlyphZone* glyph_zone_ptr() const noexcept { return glyph_zone_; }

private:
    friend struct interpreter::Interpreter;

    zone::GlyphZone* zone_ptr(std::uint8_t zone) const noexcept;
    std::span<const std::uint8_t> code(std::uint8_t range) const noexcept;
    DefinitionTable& writable_defs(bool instructions);

    zone::GlyphZone* glyph_zone_ = nullptr;
    std::uint64_t executed_ = 0;
    std::uint64_t work_ = 0;
};

}  // namespace lettrine::tt::hinter::exec
