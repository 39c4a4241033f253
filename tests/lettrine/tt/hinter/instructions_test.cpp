// The instruction loop: stack, arithmetic, storage, flow, definitions and
// calls, the limits (budget, backward jumps, stack) and the errors, each
// shown by hand-assembled programs.
#include "bytecode_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lettrine_test::bytecode;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine::tt::hinter::exec::kCvtProgram;
using lettrine::tt::hinter::exec::kFontProgram;
using Stack = std::vector<std::int32_t>;

// Turns a result into "ok" or into the error's display text, so a failing EXPECT_TRUE names what
// went wrong.
std::string describe(const lettrine::error::FontResult<void>& r) { return r ? "ok" : r.error().display(); }

// Values are in 26.6 fixed point, 64 per pixel. DIV 1/2 is (1 * 64) / 2 = 32. MUL 96 * 96 is 96 *
// 96 / 64 = 144, that is 1.5 px squared = 2.25 px. -1/3 gives -64/3 = -21.3, truncated toward zero
// to -21. ROUND0 of 95 (about 1.48 px) goes to 64 under the default round state. ODD and EVEN test
// the rounded value: 64 is one pixel, so it is odd.
TEST(BytecodeInstructions, StackAndArithmeticPrograms) {
    // Each case is a label for messages, the assembled program bytes and the whole stack expected
    // afterwards, bottom first.
    struct Case {
        const char* name;
        Asm program;
        Stack want;
    };
    // JROT's offset counts from the JROT byte, so 3 skips the two-byte PUSHB 5 and lands on the
    // push of 6. MPS gives 16 * 64 because the fixture context's size is 16. NPUSHW takes 2 words:
    // 0xFFFE sign-extends to -2 and 0x0007 is 7.
    const Case cases[] = {
        {"DIV 1/2 is a half pixel", Asm().push({1, 2}).op(op::DIV), {32}},
        {"DIV keeps the sign, truncating", Asm().push({-1, 3}).op(op::DIV), {-21}},
        {"MUL rounds 26.6", Asm().push({96, 96}).op(op::MUL), {144}},
        {"MUL of negatives", Asm().push({-96, 96}).op(op::MUL), {-144}},
        {"ADD and SUB", Asm().push({5, 7}).op(op::ADD).push({20}).op(op::SUB), {-8}},
        {"lenient ADD on one value", Asm().push({7}).op(op::ADD), {0}},
        {"CINDEX copies the k-th", Asm().push({10, 20, 30, 2}).op(op::CINDEX), {10, 20, 30, 20}},
        {"CINDEX 0 pushes 0", Asm().push({5, 0}).op(op::CINDEX), {5, 0}},
        {"CINDEX past the depth pushes 0", Asm().push({5, 9}).op(op::CINDEX), {5, 0}},
        {"MINDEX moves the k-th to the top", Asm().push({10, 20, 30, 3}).op(op::MINDEX), {20, 30, 10}},
        {"MINDEX past the depth consumes k only", Asm().push({10, 20, 9}).op(op::MINDEX), {10, 20}},
        {"ROLL", Asm().push({1, 2, 3}).op(op::ROLL), {2, 3, 1}},
        {"SWAP DEPTH", Asm().push({1, 2}).op(op::SWAP).op(op::DEPTH), {2, 1, 2}},
        {"DUP POP CLEAR", Asm().push({1, 2}).op(op::DUP).op(op::POP).op(op::CLEAR).push({4}), {4}},
        {"comparisons", Asm().push({1, 2}).op(op::LT).push({3, 3}).op(op::EQ), {1, 1}},
        {"logic", Asm().push({1, 0}).op(op::AND).op(op::NOT), {1}},
        {"ABS NEG", Asm().push({-5}).op(op::ABS).op(op::NEG), {-5}},
        {"FLOOR CEILING", Asm().push({100}).op(op::FLOOR).push({65}).op(op::CEILING), {64, 128}},
        {"ROUND by the round state, NROUND unchanged", Asm().push({95}).op(op::ROUND0).push({95}).op(op::NROUND0),
         {64, 95}},
        {"ODD EVEN", Asm().push({64}).op(op::ODD).push({64}).op(op::EVEN), {1, 0}},
        {"MAX MIN", Asm().push({-3, 4}).op(op::MAX).push({-3, 4}).op(op::MIN), {4, -3}},
        {"storage", Asm().push({3, 77}).op(op::WS).push({3}).op(op::RS), {77}},
        {"storage out of range reads 0", Asm().push({99}).op(op::RS).push({-1}).op(op::RS), {0, 0}},
        {"IF true branch", Asm().push({1}).op(op::IF).push({10}).op(op::ELSE).push({20}).op(op::EIF), {10}},
        {"IF false branch skips a nested IF",
         Asm().push({0}).op(op::IF).push({1}).op(op::IF).push({9}).op(op::EIF).op(op::ELSE).push({20}).op(op::EIF),
         {20}},
        {"JROT jumps over a push", Asm().push({3, 1}).op(op::JROT).push({5}).push({6}), {6}},
        {"JROF does not jump on true", Asm().push({3, 1}).op(op::JROF).push({5}), {5}},
        {"a jump past the end ends the run", Asm().push({50}).op(op::JMPR).push({1}), {}},
        {"MPS", Asm().op(op::MPS), {16 * 64}},
        {"partial NPUSHW sign-extends", Asm().ops({op::NPUSHW, 2, 0xFF, 0xFE, 0x00, 0x07}), {-2, 7}},
    };
    // The cases run one by one and share nothing; a failure in one still lets the rest report.
    for (const Case& k : cases) {
        // A fresh context per case, so stack, storage and graphics state from one program cannot
        // leak into the next.
        auto c = make_context();
        auto r = run(c, k.program.code);
        // EXPECT rather than ASSERT, so a failed run still has its stack compared and the loop
        // goes on.
        EXPECT_TRUE(r) << k.name << ": " << describe(r);
        EXPECT_EQ(c.stack, k.want) << k.name;
    }
}

TEST(BytecodeInstructions, ErrorsAndTheirModes) {
    struct Case {
        const char* name;
        Asm program;
        bool pedantic;
        Kind want;
    };
    // 0xB1 is PUSHB with two data bytes, so one byte of data runs past the end. A false IF with no
    // EIF scans to the end of the code and overflows the range. JMPR 0 re-runs itself, and the
    // second pass finds the stack empty.
    const Case cases[] = {
        {"DIV by zero, lenient", Asm().push({1, 0}).op(op::DIV), false, Kind::BytecodeDivisionByZero},
        {"DIV by zero, pedantic", Asm().push({1, 0}).op(op::DIV), true, Kind::BytecodeDivisionByZero},
        {"ADD on one value, pedantic", Asm().push({7}).op(op::ADD), true, Kind::BytecodeTooFewArguments},
        {"DEBUG", Asm().op(op::DEBUG), false, Kind::BytecodeDebugOpcode},
        {"ENDF without a call", Asm().op(op::ENDF), false, Kind::BytecodeEndfOutsideExecution},
        {"undefined opcode", Asm().op(0x28), false, Kind::InvalidBytecodeOpcode},
        {"undefined opcode 0xA0", Asm().op(0xA0), false, Kind::InvalidBytecodeOpcode},
        {"FDEF in a glyph program", Asm().push({0}).op(op::FDEF).op(op::ENDF), false,
         Kind::DefinitionInGlyphBytecode},
        {"IDEF in a glyph program", Asm().push({0x8F}).op(op::IDEF).op(op::ENDF), false,
         Kind::DefinitionInGlyphBytecode},
        {"push data past the end", Asm().ops({0xB1, 5}), false, Kind::BytecodeCodeRangeOverflow},
        {"NPUSHB without its count", Asm().op(op::NPUSHB), false, Kind::BytecodeCodeRangeOverflow},
        {"IF false without EIF", Asm().push({0}).op(op::IF).push({1}), false, Kind::BytecodeCodeRangeOverflow},
        {"jump before the start", Asm().push({-10}).op(op::JMPR), false, Kind::BytecodeBadArgument},
        {"jump 0 on an empty stack", Asm().push({0}).op(op::JMPR), false, Kind::BytecodeBadArgument},
        {"RS out of range, pedantic", Asm().push({99}).op(op::RS), true, Kind::InvalidBytecodePointReference},
        {"WS negative index, pedantic", Asm().push({-1, 3}).op(op::WS), true, Kind::InvalidBytecodePointReference},
        {"RCVT out of range, pedantic", Asm().push({0}).op(op::RCVT), true, Kind::InvalidBytecodePointReference},
        {"INSTCTRL bad value, pedantic", Asm().push({5, 3}).op(op::INSTCTRL), true,
         Kind::InvalidBytecodePointReference},
        {"INSTCTRL selector 1 in a glyph, pedantic", Asm().push({1, 1}).op(op::INSTCTRL), true,
         Kind::InvalidBytecodePointReference},
    };
    // Every case must fail, and with the exact kind listed.
    for (const Case& k : cases) {
        auto c = make_context();
        // Pedantic is set on the context before the run, per case.
        c.pedantic = k.pedantic;
        auto r = run(c, k.program.code);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error().kind(), k.want) << k.name << ": " << r.error().display();
    }
    // Values pushed before the code ran out stay pushed.
    auto c = make_context();
    // 0xB2 wants three data bytes but only two follow. The run fails, yet 5 and 6 are already on
    // the stack.
    ASSERT_FALSE(run(c, {0xB2, 5, 6}));
    EXPECT_EQ(c.stack, (Stack{5, 6}));
    // The same bad indices are ignored when lenient.
    auto l = make_context();
    // The same negative WS index and the same INSTCTRL value 5 that fail pedantically pass here
    // and leave no error.
    EXPECT_TRUE(run(l, Asm().push({-1, 3}).op(op::WS).push({5, 3}).op(op::INSTCTRL).code));
}

// A million one-byte RTG instructions run exactly to the limit. One more fails with
// ExecutionTooLong, and the count stays at 1,000,000, so the refused instruction is not counted.
TEST(BytecodeInstructions, InstructionBudgetIsExactlyOneMillion) {
    std::vector<std::uint8_t> program(1'000'000, op::RTG);
    auto c = make_context();
    ASSERT_TRUE(run(c, program));
    EXPECT_EQ(c.instructions_executed(), 1'000'000u);
    program.push_back(op::RTG);
    auto d = make_context();
    auto r = run(d, program);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::BytecodeExecutionTooLong);
    EXPECT_EQ(d.instructions_executed(), 1'000'000u);
}

// The backward-jump limit depends on the zone's point count and the CVT length, which is why this
// test passes a 100-entry CVT and a six-point zone.
TEST(BytecodeInstructions, BackwardJumpLimitFromZoneAndCvt) {
    // 6 points + 4 phantom points = 10, CVT of 100: max(100, 50) + max(10, 50) = 150.
    auto c = make_context(small_limits(), std::vector<std::int32_t>(100, 0));
    auto z = zone_of({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    // PUSHW takes 3 bytes and JMPR sits at offset 3, so -3 lands on offset 0. Each pass runs two
    // instructions. Passes 1 to 150 jump, and the 151st JMPR is refused but still counted: 2 * 151
    // = 302.
    const std::vector<std::uint8_t> loop{0xB8, 0xFF, 0xFD, op::JMPR};  // PUSHW -3; JMPR back to the push
    auto r = run(c, z, loop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::BytecodeExecutionTooLong);
    EXPECT_EQ(c.instructions_executed(), 2u * 151);  // 150 jumps pass, the 151st fails
    // JMPR -1 lands on the byte before it: RTHG runs again, then the second
    // JMPR finds the stack empty (offset 0 on an empty stack).
    auto j = make_context();
    // Bytes 0 to 2 are PUSHW -1, 3 is RTHG and 4 is JMPR. The count is PUSHW, RTHG, JMPR, RTHG,
    // then the failing JMPR: five in all.
    auto jr = run(j, {0xB8, 0xFF, 0xFF, op::RTHG, op::JMPR});
    ASSERT_FALSE(jr);
    EXPECT_EQ(jr.error().kind(), Kind::BytecodeBadArgument);
    EXPECT_EQ(j.instructions_executed(), 5u);
    // A face of one glyph caps the limit at 100.
    auto l = small_limits();
    // With one glyph the same loop is allowed only 100 backward jumps, so it fails on the 101st:
    // 202 instructions.
    l.num_glyphs = 1;
    auto d = make_context(l, std::vector<std::int32_t>(100, 0));
    ASSERT_FALSE(run(d, z, loop));
    EXPECT_EQ(d.instructions_executed(), 2u * 101);
}

// The loop count is huge and the stack is empty, so the run can only end by using up the budget.
// The test checks that popping absent points still costs instructions.
TEST(BytecodeInstructions, SloopOverAnEmptyStackEndsAfterBoundedWork) {
    // SLOOP 0x7FFFFFFF built from small pushes, then SHP with nothing to pop:
    // every point popped as 0 counts against the budget.
    Asm a;
    // MUL divides by 64: 2^14 * 2^14 / 2^6 = 2^22, then 2^22 * 2^13 / 2^6 = 2^29.
    a.push({0x4000, 0x4000}).op(op::MUL).push({0x2000}).op(op::MUL);  // 2^29
    // Doubling twice gives 2^30, then 2^31, which wraps to the lowest int32. Subtracting 1 wraps
    // again to 0x7FFFFFFF, the value that loop_count is later checked against.
    a.op(op::DUP).op(op::ADD).op(op::DUP).op(op::ADD).push({1}).op(op::SUB).op(op::SLOOP);
    a.op(op::SHP0);
    auto c = make_context();
    auto z = zone_of({{0, 0}, {64, 0}});
    auto r = run(c, z, a.code);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::BytecodeExecutionTooLong);
    EXPECT_EQ(c.instructions_executed(), 1'000'000u);
    // The SHP stopped by the budget never reaches the step that resets the loop count to 1.
    EXPECT_EQ(c.gs.loop_count, 0x7FFFFFFF);  // the failing SHP did not finish

    // The same with ALIGNRP, IP, SHPIX and FLIPPT.
    for (std::uint8_t looping : {op::ALIGNRP, op::IP, op::FLIPPT}) {
        // Copies the SLOOP setup and swaps only the final looping opcode.
        Asm b = a;
        b.code.back() = looping;
        auto d = make_context();
        auto zz = zone_of({{0, 0}, {64, 0}});
        auto e = run(d, zz, b.code);
        ASSERT_FALSE(e) << int(looping);
        EXPECT_EQ(e.error().kind(), Kind::BytecodeExecutionTooLong);
    }
    // Replacing SHP with CLEAR lets the program push SHPIX's distance. SHPIX pops the 64 and then
    // loops over points from an empty stack.
    Asm s = a;
    s.code.back() = op::CLEAR;
    s.push({64}).op(op::SHPIX);
    auto d = make_context();
    auto zz = zone_of({{0, 0}, {64, 0}});
    EXPECT_EQ(run(d, zz, s.code).error().kind(), Kind::BytecodeExecutionTooLong);
}

// Each case keeps the instruction count low but makes every instruction do a lot of work. The run
// must stop on the work budget, well before the instruction budget.
TEST(BytecodeInstructions, BulkWorkPerInstructionIsBounded) {
    using lettrine::tt::hinter::exec::kWorkBudget;
    // IUP over 20000 points, called 10000 times by one LOOPCALL.
    {
        auto c = make_context();
        // Function 0 is defined in the font program, since definitions are refused in a glyph
        // program.
        ASSERT_TRUE(run(c, Asm().push({0}).op(op::FDEF).op(op::IUP_X).op(op::ENDF).code, kFontProgram));
        GlyphZone z = GlyphZone::zeroed(20004);
        // A single contour of 20000 points; the zone's 20004 points also cover the phantoms.
        z.contour_ends = {19999};
        z.contour_count = 1;
        // LOOPCALL pops function 0, then the count 10000, so IUP would walk 20000 points 10000
        // times.
        auto r = run(c, z, Asm().push({10000, 0}).op(op::LOOPCALL).code);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::BytecodeExecutionTooLong);
        // The work count may pass the budget by at most one IUP over the whole zone, 20004 points,
        // before the run stops.
        EXPECT_LE(c.work_done(), kWorkBudget + 20004);
        // Fewer than 20000 instructions ran, so the work budget, not the instruction count, ended
        // the run.
        EXPECT_LT(c.instructions_executed(), 20000u);
    }
    // MINDEX from the bottom of a deep stack, again and again.
    {
        auto l = small_limits();
        l.max_stack_elements = 60000;
        auto c = make_context(l);
        // DEPTH pushes the stack size d, and MINDEX d pulls the bottom value to the top, moving
        // every element on each call.
        ASSERT_TRUE(run(c, Asm().push({0}).op(op::FDEF).op(op::DEPTH).op(op::MINDEX).op(op::ENDF).code, kFontProgram));
        Asm a;
        for (int i = 0; i < 236; ++i) {
            a.ops({op::NPUSHB, 255});
            a.code.insert(a.code.end(), 255, 1);
        }
        a.push({30000, 0}).op(op::LOOPCALL);
        auto r = run(c, a.code);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::BytecodeExecutionTooLong);
        EXPECT_LT(c.instructions_executed(), 10000u);
    }
    // A false IF skipping a long body, over and over.
    {
        // Each call evaluates a false IF and must skip 60000 bytes to reach the EIF. The skipped
        // bytes cost work even though they do not run.
        auto c = make_context();
        Asm f;
        f.push({0}).op(op::FDEF).push({0}).op(op::IF);
        f.code.insert(f.code.end(), 60000, op::RTG);
        f.op(op::EIF).op(op::ENDF);
        ASSERT_TRUE(run(c, f.code, kFontProgram));
        auto r = run(c, Asm().push({20000, 0}).op(op::LOOPCALL).code);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::BytecodeExecutionTooLong);
        EXPECT_LT(c.instructions_executed(), 10000u);
    }
}

// SLOOP -1 must make each looping instruction process no point at all, rather than treat the count
// as a large unsigned number.
TEST(BytecodeInstructions, NegativeLoopCountProcessesNoPoint) {
    for (std::uint8_t looping : {op::SHP0, op::ALIGNRP, op::SHPIX, op::IP, op::FLIPPT}) {
        auto c = make_context();
        auto z = zone_of({{0, 0}, {64, 0}, {128, 0}});
        z.cur_x[0] = 32;  // rp0..rp2 = 0 is displaced, so a processed point would move
        Asm a;
        // The three 1s would be point numbers. A negative loop leaves them all on the stack, and
        // the loop count is still reset to 1 afterwards.
        a.push({1, 1, 1, -1}).op(op::SLOOP);
        // SHPIX pops its distance before the points, so the expected stack is again {1, 1, 1}.
        if (looping == op::SHPIX) a.push({64});
        a.op(looping);
        ASSERT_TRUE(run(c, z, a.code)) << int(looping);
        EXPECT_EQ(c.stack, (Stack{1, 1, 1})) << int(looping);
        EXPECT_EQ(c.gs.loop_count, 1) << int(looping);
        // Point 1 keeps its x and has no touch flag, so no point was processed.
        EXPECT_EQ(z.cur_x[1], 64);
        EXPECT_EQ(z.flags[1], 0);
    }
}

TEST(BytecodeInstructions, FunctionDefinitionsAndCalls) {
    auto c = make_context();
    // fpgm: f1 adds one to the top; IDEF 0x8F pushes 42; f2 calls itself.
    Asm fpgm;
    fpgm.push({1}).op(op::FDEF).push({1}).op(op::ADD).op(op::ENDF);
    fpgm.push({0x8F}).op(op::IDEF).push({42}).op(op::ENDF);
    // Function 2 calls itself with no way out; it is used below to overflow the call stack.
    fpgm.push({2}).op(op::FDEF).push({2}).op(op::CALL).op(op::ENDF);
    ASSERT_TRUE(run(c, fpgm.code, kFontProgram));
    // Two functions and one instruction definition are recorded.
    EXPECT_EQ(c.function_def_count, 2u);
    EXPECT_EQ(c.instruction_def_count, 1u);
    EXPECT_TRUE(c.stack.empty());  // bodies are not run when defined

    // LOOPCALL pops the function, then the count; an IDEF'd opcode runs its body.
    auto g = c;
    // Stack 0, 5, 1: LOOPCALL pops function 1 and count 5 and adds one five times, turning 0 into
    // 5. Opcode 0x8F then pushes 42, and a count of 0 calls nothing: {5, 42}.
    ASSERT_TRUE(run(g, Asm().push({0, 5, 1}).op(op::LOOPCALL).op(0x8F).push({0, 1}).op(op::LOOPCALL).code));
    EXPECT_EQ(g.stack, (Stack{5, 42}));
    EXPECT_TRUE(g.call_stack.empty());

    struct Case {
        const char* name;
        Asm program;
        const char* message;
    };
    // These errors come back as InvalidGlyphOutline with a message, so the whole error is
    // compared, not just its kind.
    const Case cases[] = {
        {"undefined function", Asm().push({7}).op(op::CALL), "bytecode: invalid function reference"},
        {"negative function", Asm().push({-1}).op(op::CALL), "bytecode: invalid function reference"},
        {"function 256", Asm().push({256}).op(op::CALL), "bytecode: invalid function reference"},
        {"endless recursion", Asm().push({2}).op(op::CALL), "bytecode: call stack overflow"},
    };
    for (const Case& k : cases) {
        // Each case runs on its own copy of the context holding the font program's definitions.
        auto h = c;
        auto r = run(h, k.program.code);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error(), FontError(Kind::InvalidGlyphOutline, k.message)) << k.name;
    }
}

TEST(BytecodeInstructions, DefinitionCountsAndScanErrors) {
    // Redefining a function counts once; the 65th distinct one of 64 fails.
    auto c = make_context();
    // FDEF 5 twice replaces the body but uses one slot.
    ASSERT_TRUE(run(c, Asm().push({5}).op(op::FDEF).op(op::ENDF).push({5}).op(op::FDEF).op(op::ENDF).code,
                    kFontProgram));
    EXPECT_EQ(c.function_def_count, 1u);
    Asm many;
    // 65 distinct functions, numbers 0 to 64, against a limit of 64 definitions.
    for (int f = 0; f < 65; ++f) many.push({f}).op(op::FDEF).op(op::ENDF);
    auto d = make_context();
    auto r = run(d, many.code, kFontProgram);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FontError(Kind::InvalidGlyphOutline, "bytecode: too many function definitions"));
    // The refused 65th definition is not counted.
    EXPECT_EQ(d.function_def_count, 64u);

    struct Case {
        const char* name;
        Asm program;
        std::uint32_t max_idefs;
        FontError want;
    };
    // Some cases compare a kind with no message, such as FDEF 256 and push data past the end. An
    // ENDF byte that is a PUSHB's data is skipped while scanning for the body's end.
    const Case cases[] = {
        {"IDEF 300", Asm().push({300}).op(op::IDEF).op(op::ENDF), 8,
         FontError(Kind::InvalidGlyphOutline, "bytecode: too many instruction definitions")},
        {"IDEF -1 with room", Asm().push({-1}).op(op::IDEF).op(op::ENDF), 8,
         FontError(Kind::InvalidGlyphOutline, "bytecode: IDEF opcode out of range")},
        {"IDEF -1 without room", Asm().push({-1}).op(op::IDEF).op(op::ENDF), 0,
         FontError(Kind::InvalidGlyphOutline, "bytecode: too many instruction definitions")},
        {"IDEF without room", Asm().push({0x90}).op(op::IDEF).op(op::ENDF), 0,
         FontError(Kind::InvalidGlyphOutline, "bytecode: too many instruction definitions")},
        {"FDEF 256", Asm().push({256}).op(op::FDEF).op(op::ENDF), 8, FontError(Kind::BytecodeCodeRangeOverflow)},
        {"unterminated FDEF", Asm().push({1}).op(op::FDEF).push({1, 2}), 8,
         FontError(Kind::InvalidGlyphOutline, "bytecode: unterminated FDEF")},
        {"unterminated IDEF", Asm().push({0x90}).op(op::IDEF), 8,
         FontError(Kind::InvalidGlyphOutline, "bytecode: unterminated IDEF")},
        {"nested FDEF", Asm().push({1, 2}).op(op::FDEF).op(op::FDEF).op(op::ENDF).op(op::ENDF), 8,
         FontError(Kind::InvalidGlyphOutline, "bytecode: nested FDEF/IDEF")},
        // An ENDF byte inside push data does not end the body.
        {"push data is stepped over", Asm().push({1}).op(op::FDEF).ops({0xB0, op::ENDF}), 8,
         FontError(Kind::InvalidGlyphOutline, "bytecode: unterminated FDEF")},
        {"push data past the end while scanning", Asm().push({1}).op(op::FDEF).ops({0xB1, 1}), 8,
         FontError(Kind::BytecodeCodeRangeOverflow)},
    };
    for (const Case& k : cases) {
        auto l = small_limits();
        // Room for instruction definitions is set per case, since the expected error depends on
        // it.
        l.max_instruction_defs = k.max_idefs;
        auto e = make_context(l);
        auto res = run(e, k.program.code, kFontProgram);
        ASSERT_FALSE(res) << k.name;
        EXPECT_EQ(res.error(), k.want) << k.name << ": " << res.error().display();
    }
}

TEST(BytecodeInstructions, VectorsFromLinesAndComponents) {
    struct Case {
        const char* name;
        Asm program;
        Stack want;
    };
    const Case cases[] = {
        {"SPVTL along the diagonal", Asm().push({0, 1}).op(op::SPVTL0).op(op::GPV), {0x2D41, 0x2D41}},
        {"SPVTL perpendicular", Asm().push({0, 1}).op(op::SPVTL0 | 1).op(op::GPV), {-0x2D41, 0x2D41}},
        {"SFVTL leaves the projection", Asm().push({0, 1}).op(op::SFVTL0).op(op::GFV).op(op::GPV),
         {0x2D41, 0x2D41, 0x4000, 0}},
        {"SFVTPV copies the projection", Asm().op(op::SVTCA_Y).op(op::SFVTCA_X).op(op::SFVTPV).op(op::GFV), {0, 0x4000}},
        {"SPVFS of (0, 0) keeps the vector", Asm().op(op::SPVTCA_Y).push({0, 0}).op(op::SPVFS).op(op::GPV), {0, 0x4000}},
        {"SPVFS normalises", Asm().push({0, 0x1000}).op(op::SPVFS).op(op::GPV), {0, 0x4000}},
        {"SDPVTL sets only the dual vector", Asm().push({0, 1}).op(op::SDPVTL0).op(op::GPV).push({1}).op(op::GC1),
         {0x4000, 0, 91}},
        {"a line of two equal points is the x axis", Asm().op(op::SPVTCA_Y).push({0, 0}).op(op::SPVTL0).op(op::GPV),
         {0x4000, 0}},
    };
    for (const Case& k : cases) {
        auto c = make_context();
        // Two points, (0, 0) and (64, 64), the ends of the lines that the SPVTL-style cases name.
        auto z = zone_of({{0, 0}, {64, 64}});
        auto r = run(c, z, k.program.code);
        EXPECT_TRUE(r) << k.name << ": " << describe(r);
        EXPECT_EQ(c.stack, k.want) << k.name;
    }
}

// 0x20 is recorded as defined, yet DUP still runs its built-in form: the stack becomes 5, 5, and
// 99 is never pushed.
TEST(BytecodeInstructions, IdefCannotOverrideADefinedInstruction) {
    auto c = make_context();
    ASSERT_TRUE(run(c, Asm().push({0x20}).op(op::IDEF).push({99}).op(op::ENDF).code, kFontProgram));
    EXPECT_TRUE((*c.instruction_defs)[0x20].defined);
    ASSERT_TRUE(run(c, Asm().push({5}).op(op::DUP).code));
    EXPECT_EQ(c.stack, (Stack{5, 5}));
}

TEST(BytecodeInstructions, InstctrlScanControlAndZonePointers) {
    // In the CVT program INSTCTRL sets the control bits.
    auto c = make_context();
    // INSTCTRL pops the selector 3 first, then the value 4.
    ASSERT_TRUE(run(c, Asm().push({4, 3}).op(op::INSTCTRL).code, kCvtProgram));
    EXPECT_EQ(c.gs.instruct_control, 4);
    ASSERT_TRUE(run(c, Asm().push({0, 3}).op(op::INSTCTRL).code, kCvtProgram));
    EXPECT_EQ(c.gs.instruct_control, 0);
    // In a glyph program selector 3 switches compatibility mode.
    auto g = make_context();
    // A nonzero start shows the glyph-program INSTCTRL overwrites compat_state: value 4 gives 0,
    // value 0 gives 4.
    g.compat_state = 7;
    ASSERT_TRUE(run(g, Asm().push({4, 3}).op(op::INSTCTRL).code));
    EXPECT_EQ(g.compat_state, 0);
    ASSERT_TRUE(run(g, Asm().push({0, 3}).op(op::INSTCTRL).code));
    EXPECT_EQ(g.compat_state, 4);
    // In the font program it is refused when pedantic.
    auto f = make_context();
    f.pedantic = true;
    EXPECT_EQ(run(f, Asm().push({4, 3}).op(op::INSTCTRL).code, kFontProgram).error().kind(),
              Kind::InvalidBytecodePointReference);

    // Each case gives a SCANCTRL argument, the drop-out control before it and the expected value
    // after.
    struct Scan {
        std::int32_t value;
        std::uint8_t before, want;
    };
    // ppem is 16.
    for (const Scan s : {Scan{0xFF, 0, 1}, Scan{0x100, 1, 0}, Scan{0x110, 0, 1}, Scan{0x10F, 0, 0},
                         Scan{0x80F, 1, 0}, Scan{0x810, 1, 1}}) {
        auto k = make_context();
        k.gs.scan_control = s.before;
        ASSERT_TRUE(run(k, Asm().push({s.value}).op(op::SCANCTRL).code));
        EXPECT_EQ(k.gs.scan_control, s.want) << std::hex << s.value;
    }
    auto t = make_context();
    // After SCANTYPE 0x105 and then -1, the scan type is 5, so the -1 did not replace it.
    ASSERT_TRUE(run(t, Asm().push({0x105}).op(op::SCANTYPE).push({-1}).op(op::SCANTYPE).code));
    EXPECT_EQ(t.gs.scan_type, 5);

    auto z = make_context();
    // SZP0 pops the 2 on top, SZP1 the 3 and SZP2 the 0. Only the last is zone 0 or 1; the
    // assertions give what each pointer holds afterwards.
    ASSERT_TRUE(run(z, Asm().push({0, 3, 2}).op(op::SZP0).op(op::SZP1).op(op::SZP2).code));
    EXPECT_EQ(z.gs.zp0, 0);
    EXPECT_EQ(z.gs.zp1, 1);
    EXPECT_EQ(z.gs.zp2, 0);
}

}  // namespace
