// Hand assembly of bytecode programs and small contexts to run them on.
#pragma once

#include "lettrine/tt/hinter/exec.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace lettrine_test::bytecode {

using lettrine::tt::hinter::exec::ContextLimits;
using lettrine::tt::hinter::exec::ExecContext;
using lettrine::tt::hinter::zone::GlyphZone;

// Opcodes used by the tests, by name.
namespace op {
// Each constant is the opcode byte the interpreter decodes. Names ending in 0 or 1 fix the
// instruction's flag bit, while MDRP and MIRP are base bytes whose low five bits hold the
// instruction's flags.
inline constexpr std::uint8_t SVTCA_Y = 0x00, SVTCA_X = 0x01, SPVTCA_Y = 0x02, SPVTCA_X = 0x03, SFVTCA_Y = 0x04,
                              SFVTCA_X = 0x05, SPVTL0 = 0x06, SFVTL0 = 0x08, SPVFS = 0x0A, SFVFS = 0x0B, GPV = 0x0C,
                              GFV = 0x0D, SFVTPV = 0x0E, ISECT = 0x0F, SRP0 = 0x10, SRP1 = 0x11, SRP2 = 0x12, SZP0 = 0x13, SZP1 = 0x14,
                              SZP2 = 0x15, SZPS = 0x16, SLOOP = 0x17, RTG = 0x18, RTHG = 0x19, SMD = 0x1A, ELSE = 0x1B,
                              JMPR = 0x1C, SCVTCI = 0x1D, SSWCI = 0x1E, SSW = 0x1F, DUP = 0x20, POP = 0x21,
                              CLEAR = 0x22, SWAP = 0x23, DEPTH = 0x24, CINDEX = 0x25, MINDEX = 0x26, ALIGNPTS = 0x27,
                              UTP = 0x29, LOOPCALL = 0x2A, CALL = 0x2B, FDEF = 0x2C, ENDF = 0x2D, MDAP0 = 0x2E,
                              MDAP1 = 0x2F, IUP_Y = 0x30, IUP_X = 0x31, SHP0 = 0x32, SHP1 = 0x33, SHC0 = 0x34,
                              SHZ0 = 0x36, SHPIX = 0x38, IP = 0x39, MSIRP0 = 0x3A, ALIGNRP = 0x3C, RTDG = 0x3D,
                              MIAP0 = 0x3E, MIAP1 = 0x3F, NPUSHB = 0x40, NPUSHW = 0x41, WS = 0x42, RS = 0x43,
                              WCVTP = 0x44, RCVT = 0x45, GC0 = 0x46, GC1 = 0x47, SCFS = 0x48, MD0 = 0x49, MD1 = 0x4A,
                              MPPEM = 0x4B, MPS = 0x4C, FLIPON = 0x4D, FLIPOFF = 0x4E, DEBUG = 0x4F, LT = 0x50,
                              EQ = 0x54, ODD = 0x56, EVEN = 0x57, IF = 0x58, EIF = 0x59, AND = 0x5A, NOT = 0x5C,
                              DELTAP1 = 0x5D, SDB = 0x5E, SDS = 0x5F, ADD = 0x60, SUB = 0x61, DIV = 0x62, MUL = 0x63,
                              ABS = 0x64, NEG = 0x65, FLOOR = 0x66, CEILING = 0x67, ROUND0 = 0x68, NROUND0 = 0x6C,
                              WCVTF = 0x70, DELTAP2 = 0x71, DELTAC1 = 0x73, SROUND = 0x76, S45ROUND = 0x77,
                              JROT = 0x78, JROF = 0x79, ROFF = 0x7A, RUTG = 0x7C, RDTG = 0x7D, FLIPPT = 0x80,
                              SCANCTRL = 0x85, SDPVTL0 = 0x86, GETINFO = 0x88, IDEF = 0x89, ROLL = 0x8A, MAX = 0x8B,
                              MIN = 0x8C, SCANTYPE = 0x8D, INSTCTRL = 0x8E, MDRP = 0xC0, MIRP = 0xE0;
}  // namespace op

// A program under assembly: push() picks the shortest push form.
struct Asm {
    // Raw bytes in emission order; run() copies them into a shared program.
    std::vector<std::uint8_t> code;

    // Appends one opcode and returns the assembler so calls chain, as in Asm().op(a).op(b).code.
    Asm& op(std::uint8_t o) {
        code.push_back(o);
        return *this;
    }
    // Appends bytes verbatim, so inline operands after an opcode can be written by hand.
    Asm& ops(std::initializer_list<std::uint8_t> os) {
        code.insert(code.end(), os);
        return *this;
    }
    // Emits one push instruction for the whole list. The byte form is used only when every value
    // lies in 0..255; otherwise every value goes as a word, so one negative or large value widens
    // them all. Up to eight values use PUSHB/PUSHW opcodes whose low three bits hold the count
    // minus one; more use NPUSHB/NPUSHW followed by a count byte. Example: push({1, 300}) emits
    // 0xB9, 0x00 0x01, 0x01 0x2C.
    Asm& push(std::initializer_list<std::int32_t> values) {
        bool bytes = true;
        for (auto v : values) bytes = bytes && v >= 0 && v <= 255;
        const std::size_t n = values.size();
        // An empty list emits nothing, not a zero-length push.
        if (n == 0) return *this;
        if (n <= 8) {
            code.push_back(static_cast<std::uint8_t>((bytes ? 0xB0 : 0xB8) + n - 1));
        } else {
            code.push_back(bytes ? 0x40 : 0x41);
            code.push_back(static_cast<std::uint8_t>(n));
        }
        for (auto v : values) {
            // Words go high byte first, and only the low 16 bits of each value are written, so -1
            // becomes 0xFF 0xFF.
            if (!bytes) code.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
            code.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        return *this;
    }
};

// Limits of a small face: 16 ppem, unit scales, a roomy stack.
inline ContextLimits small_limits() {
    ContextLimits l;
    l.max_storage = 16;
    l.max_function_defs = 64;
    l.max_instruction_defs = 8;
    l.max_stack_elements = 64;
    l.num_glyphs = 10;
    l.max_twilight_points = 4;
    // 0x10000 is 1.0 in 16.16, so font units and pixels coincide. point_size is 16 pixels in 26.6.
    l.x_scale = l.y_scale = l.scale = 0x10000;
    l.ppem = 16;
    l.point_size = 16 * 64;
    return l;
}

// Each call builds a fresh context with its own allocation, because default arguments are
// evaluated per call. The context is moved out of the holder that new_with_context_allocation
// returns.
inline ExecContext make_context(const ContextLimits& limits = small_limits(), std::vector<std::int32_t> cvt = {}) {
    auto c = ExecContext::new_with_context_allocation(cvt, {}, limits);
    return std::move(*c);
}

// A glyph zone of the given current points (original and unscaled alike),
// one contour through all of them, plus four phantom points at 0.
inline GlyphZone zone_of(std::initializer_list<std::pair<std::int32_t, std::int32_t>> pts) {
    // Four extra slots hold the phantom points, which zeroed() leaves at zero.
    GlyphZone z = GlyphZone::zeroed(pts.size() + 4);
    std::size_t i = 0;
    for (auto [x, y] : pts) {
        z.cur_x[i] = z.org_x[i] = z.orus_x[i] = x;
        z.cur_y[i] = z.org_y[i] = z.orus_y[i] = y;
        ++i;
    }
    // With no points the contour fields stay as zeroed() set them.
    if (pts.size() > 0) {
        z.contour_ends = {static_cast<std::uint16_t>(pts.size() - 1)};
        z.contour_count = 1;
    }
    return z;
}

// Runs `code` as a glyph program (or the given program kind) on `c`.
inline lettrine::error::FontResult<void> run(ExecContext& c, GlyphZone& z, const std::vector<std::uint8_t>& code,
                                             std::uint8_t kind = lettrine::tt::hinter::exec::kGlyphProgram) {
    // The program is copied into shared ownership and installed in the slot matching kind,
    // replacing whatever that slot held.
    auto program = std::make_shared<const std::vector<std::uint8_t>>(code);
    if (kind == lettrine::tt::hinter::exec::kFontProgram) c.font_program = program;
    else if (kind == lettrine::tt::hinter::exec::kCvtProgram) c.cvt_program = program;
    else c.glyph_program = program;
    // Execution starts at the program's first byte. code_range and program_kind both follow kind
    // so the interpreter reads from the slot just filled.
    c.ip = 0;
    c.code_range = kind;
    c.program_kind = kind;
    return c.run_program(z);
}

inline lettrine::error::FontResult<void> run(ExecContext& c, const std::vector<std::uint8_t>& code,
                                             std::uint8_t kind = lettrine::tt::hinter::exec::kGlyphProgram) {
    // This zone has only the four phantom points, which suits programs that touch no glyph points.
    GlyphZone z = zone_of({});
    return run(c, z, code, kind);
}

}  // namespace lettrine_test::bytecode
