// Where the time of an "F" halving goes: the one-row-at-a-time halving rows
// (float_runs::halving_rows, the bilinear window of 4 taps) over a 4000 x 3000
// picture of floats, against the memory's pace on the same core.
//
//   bench_halving_rows_bench [REPEATS]
//
// Prints, best of REPEATS (default 7), in ms for the whole picture and ns per block
// of four outputs:
//   - "from memory": the rows down the picture, as the resize runs them;
//   - "in the cache": as many rows, their source lines taken from the first 16
//     lines again and again (so they stay in the second-level cache);
//   - "memory pace": a plain read of the same source lines, two at a time, and a
//     write of the same outputs (the least any halving of the picture can take);
//   - "block instructions alone" (x86-64 with AVX2 and FMA): the vector
//     instructions one block of the x86-64-v3 rows runs, with no dependency between
//     them, as many times as there are blocks: the floor of the rows' arithmetic.
// Run on one pinned core (taskset) beside bench/cpu_levels_bench.py, which times
// the whole resize against its peer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/float_runs.hpp"

namespace {

namespace float_runs = vellum::ops::resize::float_runs;

constexpr std::size_t W = 4000, H = 3000, TAPS = 4;
constexpr std::size_t OUT_W = W / 2 - 2;  // the outputs whose windows lie inside the line
constexpr std::size_t ROWS = H / 2 - 2;
constexpr std::size_t BLOCKS = ROWS * (OUT_W / 4);

// The rows over ROWS output rows; line_of(r) is the first of row r's two new lines.
template <class LineOf>
void halving_picture(const std::vector<float>& pic, std::vector<float>& ring, std::vector<float>& out,
                     LineOf line_of) {
    const double w[TAPS] = {0.125, 0.375, 0.375, 0.125};
    float* older[2] = {ring.data(), ring.data() + W};
    for (std::size_t r = 0; r < ROWS; ++r) {
        const std::size_t y = line_of(r);
        const auto* a = reinterpret_cast<const std::uint8_t*>(pic.data() + y * W + 1);
        const std::uint8_t* const src[2] = {a, a + 4 * W};
        const std::uint8_t* const next[2] = {a + 8 * W, a + 12 * W};
        float_runs::halving_rows(TAPS, w, w, src, older, reinterpret_cast<std::uint8_t*>(out.data() + r * OUT_W),
                                 OUT_W, r + 1 < ROWS ? next : nullptr);
    }
}

// Reads the lines two at a time and writes as many words as the outputs: the
// memory traffic of the halving with next to no arithmetic (eight words of the
// result from sixteen of each line, by OR). The OR of every word is kept so the
// reads stay.
using Words8 = std::uint32_t __attribute__((vector_size(32)));

std::uint32_t memory_pace(const std::vector<float>& pic, std::vector<float>& out) {
    Words8 seen = {};
    for (std::size_t r = 0; r < ROWS; ++r) {
        const auto* a = reinterpret_cast<const std::uint8_t*>(pic.data() + (2 * r + 2) * W);
        const std::uint8_t* b = a + 4 * W;
        auto* o = reinterpret_cast<std::uint8_t*>(out.data() + r * OUT_W);
        for (std::size_t j = 0; j + 8 <= OUT_W; j += 8) {
            Words8 w[4];
            std::memcpy(&w[0], a + 8 * j, 32);
            std::memcpy(&w[1], a + 8 * j + 32, 32);
            std::memcpy(&w[2], b + 8 * j, 32);
            std::memcpy(&w[3], b + 8 * j + 32, 32);
            const Words8 v = w[0] | w[1] | w[2] | w[3];
            std::memcpy(o + 4 * j, &v, 32);
            seen |= v;
        }
    }
    std::uint32_t all = 0;
    for (int i = 0; i < 8; ++i) all |= seen[i];
    return all;
}

#if defined(__x86_64__) && defined(__GNUC__)
// One block of the x86-64-v3 rows for 4 taps: 12 widenings of four floats from
// memory, 8 even/odd lane exchanges, 12 fused multiply-adds, 3 roundings to float,
// 1 exchange putting the outputs in order, 2 loads and 4 stores (the copies that
// start the sums take no unit). No result is read by a later block, so only the
// processor's units bound the loop.
__attribute__((noinline)) void block_instructions(const float* in, float* outw, std::size_t blocks) {
    for (std::size_t k = 0; k < blocks; ++k)
        asm volatile(
            "vmovupd (%0), %%ymm14\n\t"
            "vmovupd 32(%0), %%ymm15\n\t"
            "vcvtps2pd (%0), %%ymm12\n\t"
            "vcvtps2pd 16(%0), %%ymm13\n\t"
            "vcvtps2pd 8(%0), %%ymm12\n\t"
            "vcvtps2pd 24(%0), %%ymm13\n\t"
            "vcvtps2pd 32(%0), %%ymm12\n\t"
            "vcvtps2pd 48(%0), %%ymm13\n\t"
            "vcvtps2pd 40(%0), %%ymm12\n\t"
            "vcvtps2pd 56(%0), %%ymm13\n\t"
            "vcvtps2pd 64(%0), %%ymm12\n\t"
            "vcvtps2pd 80(%0), %%ymm13\n\t"
            "vcvtps2pd 96(%0), %%ymm12\n\t"
            "vcvtps2pd 112(%0), %%ymm13\n\t"
            "vunpcklpd %%ymm14, %%ymm15, %%ymm12\n\t"
            "vunpckhpd %%ymm14, %%ymm15, %%ymm13\n\t"
            "vunpcklpd %%ymm15, %%ymm14, %%ymm12\n\t"
            "vunpckhpd %%ymm15, %%ymm14, %%ymm13\n\t"
            "vunpcklpd %%ymm14, %%ymm15, %%ymm12\n\t"
            "vunpckhpd %%ymm14, %%ymm15, %%ymm13\n\t"
            "vunpcklpd %%ymm15, %%ymm14, %%ymm12\n\t"
            "vunpckhpd %%ymm15, %%ymm14, %%ymm13\n\t"
            "vmovapd %%ymm15, %%ymm0\n\t"
            "vmovapd %%ymm15, %%ymm1\n\t"
            "vmovapd %%ymm15, %%ymm2\n\t"
            "vmovapd %%ymm15, %%ymm3\n\t"
            "vmovapd %%ymm15, %%ymm4\n\t"
            "vmovapd %%ymm15, %%ymm5\n\t"
            "vmovapd %%ymm15, %%ymm6\n\t"
            "vmovapd %%ymm15, %%ymm7\n\t"
            "vmovapd %%ymm15, %%ymm8\n\t"
            "vmovapd %%ymm15, %%ymm9\n\t"
            "vmovapd %%ymm15, %%ymm10\n\t"
            "vmovapd %%ymm15, %%ymm11\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm0\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm1\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm2\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm3\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm4\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm5\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm6\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm7\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm8\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm9\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm10\n\t"
            "vfmadd231pd %%ymm14, %%ymm15, %%ymm11\n\t"
            "vcvtpd2ps %%ymm14, %%xmm12\n\t"
            "vcvtpd2ps %%ymm15, %%xmm13\n\t"
            "vcvtpd2ps %%ymm14, %%xmm12\n\t"
            "vshufps $0xd8, %%xmm15, %%xmm15, %%xmm13\n\t"
            "vmovups %%xmm14, (%1)\n\t"
            "vmovups %%xmm14, 16(%1)\n\t"
            "vmovups %%xmm14, 32(%1)\n\t"
            "vmovups %%xmm14, 48(%1)\n\t"
            :
            : "r"(in), "r"(outw)
            : "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
              "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!float_runs::has_halving_rows(TAPS)) {
        std::printf("no halving rows on this processor (level %s)\n",
                    pictor::cpu::level_name(pictor::cpu::level()));
        return 0;
    }
    std::vector<float> pic(W * H);
    std::uint32_t noise = 1;
    for (float& v : pic) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<float>(noise >> 24) * 1.5f - 90.0f;
    }
    std::vector<float> ring(2 * W, 0.0f), out(ROWS * OUT_W);
    const double ms_per_block = 1e6 / static_cast<double>(BLOCKS);
    const auto report = [&](const char* what, double s) {
        std::printf("%-26s %8.2f ms %8.2f ns a block\n", what, 1e3 * s, s * ms_per_block * 1e3);
    };
    std::printf("halving rows, %zu taps, %zu x %zu floats to %zu x %zu, level %s, best of %d\n", TAPS, W, H, OUT_W,
                ROWS, pictor::cpu::level_name(pictor::cpu::level()), repeats);
    report("from memory", bench::best_seconds(repeats, [&] {
               halving_picture(pic, ring, out, [](std::size_t r) { return 2 * r + 2; });
           }));
    report("in the cache", bench::best_seconds(repeats, [&] {
               halving_picture(pic, ring, out, [](std::size_t r) { return 2 * (r % 6) + 2; });
           }));
    std::uint32_t seen = 0;
    report("memory pace", bench::best_seconds(repeats, [&] { seen |= memory_pace(pic, out); }));
#if defined(__x86_64__) && defined(__GNUC__)
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) {
        std::vector<float> scratch(64, 1.0f);
        report("block instructions alone",
               bench::best_seconds(repeats, [&] { block_instructions(scratch.data(), scratch.data() + 32, BLOCKS); }));
    }
#endif
    std::printf("(check %u)\n", static_cast<unsigned>(seen & 1));
    return 0;
}
