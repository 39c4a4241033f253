// The 256-bit forms of the 2 x 2 boxes (reduce_rows_avx2.hpp) against the rows
// the baseline level runs, byte for byte: every output count up to 67 (each tail
// of the steps) and counts of several runs of steps, rows starting off alignment,
// with and without the next rows to fetch; premultiplied boxes under random,
// opaque, transparent and mixed alpha (opaque stretches beside translucent ones,
// one translucent pixel in an opaque stretch, where the opaque steps are taken);
// "F" and "I" words with NaN payloads, infinities, signed zeros and the 32-bit
// extremes. Every form must also leave the bytes after its outputs alone.
// Skipped on processors without x86-64-v3 and in builds without clones.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/reduce_rows.hpp"
#include "vellum/ops/resize/reduce_rows_avx2.hpp"
#include "vellum/ops/resize/reduce_word_rows.hpp"

namespace reduce_rows_avx2_test {

#if PICTOR_HAS_CLONES

namespace ra = vellum::ops::resize::reduce_rows_avx2;
namespace rr = vellum::ops::resize::reduce_rows;
namespace rw = vellum::ops::resize::reduce_word_rows;
using pictor::cpu::Level;

bool runs_v3() {
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
    return pictor::cpu::at_least(Level::X86_64_V3);
}

// `body()` with the cloned kernels capped at the baseline level.
template <typename F>
void at_baseline(F&& body) {
    pictor::cpu::cap_level_for_tests(Level::Baseline);
    body();
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}

// Output counts: every tail up to 67, and counts of one to several runs of eight
// 32-byte steps with and without tails.
std::vector<std::size_t> output_counts() {
    std::vector<std::size_t> n;
    for (std::size_t i = 1; i <= 67; ++i) n.push_back(i);
    for (std::size_t i : {95, 96, 97, 127, 128, 129, 200, 255, 256, 257, 513}) n.push_back(i);
    return n;
}

// Four source rows of `len` bytes, `offset` bytes into their block: two to reduce
// and the two after them.
struct Rows {
    std::vector<std::uint8_t> block;
    std::size_t len, offset;
    Rows(std::size_t len_, std::size_t offset_) : block(4 * len_ + offset_ + 1), len(len_), offset(offset_) {}
    std::uint8_t* row(std::size_t r) { return block.data() + offset + r * len; }
};

constexpr std::size_t CANARY = 64;
constexpr std::uint8_t MARK = 0xA5;

// An output block of `len` bytes followed by CANARY marked bytes.
std::vector<std::uint8_t> out_block(std::size_t len) { return std::vector<std::uint8_t>(len + CANARY, MARK); }

::testing::AssertionResult marks_kept(const std::vector<std::uint8_t>& out, std::size_t len) {
    for (std::size_t i = len; i < out.size(); ++i)
        if (out[i] != MARK) return ::testing::AssertionFailure() << "byte " << i - len << " after the outputs written";
    return ::testing::AssertionSuccess();
}

TEST(ReduceRowsAvx2, PlainBoxesMatchTheBaselineRows) {
    if (!runs_v3()) GTEST_SKIP() << "no x86-64-v3";
    std::mt19937 rng(31);
    for (std::size_t ch = 1; ch <= 4; ++ch)
        for (std::size_t n : output_counts())
            for (std::size_t offset : {0, 1, 3}) {
                Rows rows(2 * n * ch, offset);
                for (auto& b : rows.block) b = static_cast<std::uint8_t>(rng());
                const bool ahead = (n + offset) % 2 == 0;
                std::vector<std::uint8_t> want = out_block(n * ch), got = out_block(n * ch);
                rr::halve_portable(ch, rows.row(0), rows.row(1), want.data(), n);
                ra::halve(ch, rows.row(0), rows.row(1), got.data(), n, ahead ? rows.row(2) : nullptr,
                          ahead ? rows.row(3) : nullptr);
                ASSERT_EQ(got, want) << ch << " channels, " << n << " outputs, offset " << offset;
                ASSERT_TRUE(marks_kept(got, n * ch)) << ch << " channels, " << n << " outputs";
            }
}

enum class Alpha { Random, Opaque, Clear, OpaqueButOne, Stretches };

// The alpha bytes of two rows of `pixels` pixels each (row 1 after row 0).
void set_alpha(std::vector<std::uint8_t>& px, std::size_t ch, std::size_t pixels, Alpha kind, std::mt19937& rng) {
    for (std::size_t i = 0; i < 2 * pixels; ++i) {
        std::uint8_t& a = px[i * ch + ch - 1];
        const unsigned pick = rng() % 3;
        const std::uint8_t random = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<std::uint8_t>(rng());
        switch (kind) {
            case Alpha::Random: a = random; break;
            case Alpha::Opaque: a = 255; break;
            case Alpha::Clear: a = 0; break;
            // One pixel short of opaque, at a place that moves with the count (in
            // the second row where it is odd).
            case Alpha::OpaqueButOne: a = i == (pixels / 2 % 2) * pixels + 5 * pixels / 7 ? 254 : 255; break;
            // Opaque and translucent stretches in turn, each one and a half runs
            // of steps long (a run is 512 source bytes of a row), so that some runs
            // are all opaque and others mixed.
            case Alpha::Stretches: a = (i % pixels) / (768 / ch) % 2 == 0 ? 255 : random; break;
        }
    }
}

TEST(ReduceRowsAvx2, PremultipliedBoxesMatchTheBaselineRows) {
    if (!runs_v3()) GTEST_SKIP() << "no x86-64-v3";
    std::mt19937 rng(32);
    for (std::size_t ch : {std::size_t{2}, std::size_t{4}})
        for (Alpha kind : {Alpha::Random, Alpha::Opaque, Alpha::Clear, Alpha::OpaqueButOne, Alpha::Stretches})
            for (std::size_t n : output_counts())
                for (std::size_t offset : {0, 1}) {
                    Rows rows(2 * n * ch, offset);
                    for (auto& b : rows.block) b = static_cast<std::uint8_t>(rng());
                    std::vector<std::uint8_t> two(rows.row(0), rows.row(2));
                    set_alpha(two, ch, 2 * n, kind, rng);
                    std::memcpy(rows.row(0), two.data(), two.size());
                    std::vector<std::uint8_t> want = out_block(n * ch), got = out_block(n * ch);
                    std::vector<std::uint8_t> scratch(4 * n * ch);
                    at_baseline([&] { rr::halve_alpha(ch, rows.row(0), rows.row(1), want.data(), n, scratch.data()); });
                    const bool ahead = n % 2 == 0;
                    ra::halve_alpha(ch, rows.row(0), rows.row(1), got.data(), n, ahead ? rows.row(2) : nullptr,
                                    ahead ? rows.row(3) : nullptr);
                    ASSERT_EQ(got, want) << ch << " channels, alpha kind " << static_cast<int>(kind) << ", " << n
                                         << " outputs, offset " << offset;
                    ASSERT_TRUE(marks_kept(got, n * ch)) << ch << " channels, " << n << " outputs";
                }
}

// Words of each kind: ordinary values, then a share of the specials.
std::uint32_t word(std::mt19937& rng, bool integer, unsigned special_percent) {
    static constexpr std::uint32_t floats[] = {0x80000000u, 0x00000001u, 0x80000001u, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                               0x7FC00000u, 0x7FC12345u, 0x7F800001u, 0xFFC00077u, 0x7FA00ABCu,
                                               0x7F800000u, 0xFF800000u, 0x00400000u, 0u};
    static constexpr std::uint32_t ints[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x40000000u, 0xC0000000u,
                                             1u,          2u,          0xFFFFFFFEu, 0u};
    if (rng() % 100 < special_percent)
        return integer ? ints[rng() % std::size(ints)] : floats[rng() % std::size(floats)];
    if (integer) return static_cast<std::uint32_t>(rng());
    return std::bit_cast<std::uint32_t>(std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng));
}

TEST(ReduceRowsAvx2, WordBoxesMatchTheBaselineRows) {
    if (!runs_v3()) GTEST_SKIP() << "no x86-64-v3";
    std::mt19937 rng(33);
    for (bool integer : {false, true})
        for (unsigned special : {0u, 3u, 40u})
            for (std::size_t n : output_counts()) {
                Rows rows(8 * n, 4 * (n % 2));
                for (std::size_t i = 0; i < 4 * 2 * n; ++i) {
                    const std::uint32_t w = word(rng, integer, special);
                    std::memcpy(rows.row(0) + 4 * i, &w, 4);
                }
                std::vector<std::uint8_t> want = out_block(4 * n), got = out_block(4 * n);
                at_baseline([&] { rw::halve_words(integer, rows.row(0), rows.row(1), want.data(), n); });
                const bool ahead = n % 3 != 0;
                ra::halve_words(integer, rows.row(0), rows.row(1), got.data(), n, ahead ? rows.row(2) : nullptr,
                                ahead ? rows.row(3) : nullptr);
                ASSERT_EQ(got, want) << (integer ? "I, " : "F, ") << special << "% specials, " << n << " outputs";
                ASSERT_TRUE(marks_kept(got, 4 * n)) << n << " outputs";
            }
}

#endif

}  // namespace reduce_rows_avx2_test
