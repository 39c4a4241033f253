// The shaders' software binary64 library on the real device against its host twin
// (word for word) and the host's IEEE arithmetic: ordered additions of exact
// products, fused and separate, the binary64 rounding of a product and the single
// rounding to f32, over 10^5 random operand sets. Fails, not skips, without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "tests/vellum/compute/gpu/gpu_test_helpers.hpp"
#include "vellum/compute/pool_gpu/proofs/binary64_words.hpp"

namespace {

using vellum::compute::pool_gpu::GpuInner;
using vellum::compute::pool_gpu::GpuPool;
namespace gpu = vellum::compute::gpu;
namespace b64 = vellum::compute::pool_gpu::b64;

// A missing device is recorded with ADD_FAILURE, not skipped, and nullptr is returned so each
// caller's ASSERT_NE stops the test.
const GpuInner* typed_device() {
    gpu::set_package_dir(VELLUM_WGPU_PACKAGE_DIR);
    auto g = GpuPool::ensure_init();
    if (!g) ADD_FAILURE() << "no GPU device: " << (g.error().text() ? *g.error().text() : "");
    return g ? *g : nullptr;
}

constexpr std::uint32_t IN_WORDS = 6, OUT_WORDS = 5;

// The case as both sides evaluate it: words {acc lo, acc hi, f32 sample, weight lo,
// weight hi, separate} -> {result lo, result hi, result as f32, product lo, product hi}.
std::array<std::uint32_t, OUT_WORDS> host_case(const std::uint32_t* in) {
    const b64::B64 st = b64::from_bits(in[0], in[1]);
    const b64::B64 wt = b64::from_bits(in[3], in[4]);
    const std::uint32_t s = in[2];
    // The f32 sample becomes an integer significand times a power of two. 1.0f (0x3f800000) has
    // field 127, giving sig 2^23 and sexp -23, so 2^23 * 2^-23 = 1. A subnormal has no hidden bit
    // and exponent -149.
    const std::uint32_t field = (s >> 23) & 0xff;
    const std::uint32_t sig = field == 0 ? (s & 0x7fffff) : ((s & 0x7fffff) | 0x800000);
    const std::int32_t sexp = field == 0 ? -149 : static_cast<std::int32_t>(field) - 150;
    // A zero sample or zero weight significand gives a zero product without calling the multiply.
    const b64::U128 p = (sig == 0 || (wt.lo | wt.hi) == 0) ? b64::U128{} : b64::mul_sig_mant(sig, wt.lo, wt.hi);
    const std::int32_t e = sexp + wt.exp;
    const std::uint32_t neg = (s >> 31) ^ wt.neg;
    // in[5] chooses separate over fused addition.
    const b64::B64 r = b64::add_product(st, p, e, neg, in[5] != 0);
    std::uint32_t f;
    // Infinities keep their sign, and every non-finite result that is not infinite becomes the one
    // quiet NaN 0x7fc00000.
    if (r.kind == b64::FINITE) f = b64::to_f32({r.lo, r.hi, 0, 0}, r.neg, r.exp);
    else if (r.kind == b64::INF) f = (r.neg << 31) | 0x7f800000u;
    else f = 0x7fc00000u;
    const auto rb = b64::to_bits(r);
    // Rounding the product alone checks the library's product rounding apart from the addition.
    const auto pb = b64::to_bits(b64::round(p, e, neg));
    return {rb[0], rb[1], f, pb[0], pb[1]};
}

// The entry repeats host_case step for step over the same 6 input and 5 output words, so the
// results can be compared word for word.
constexpr const char* ENTRY = R"(
struct Params { width: u32, height: u32, mode: u32, _pad: u32, }
@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) { return; }
    let i = gid.x;
    let st = b64_from_bits(input[6u * i], input[6u * i + 1u]);
    let wt = b64_from_bits(input[6u * i + 3u], input[6u * i + 4u]);
    let s = input[6u * i + 2u];
    let field = (s >> 23u) & 0xffu;
    var sig = (s & 0x7fffffu) | 0x800000u;
    var sexp = i32(field) - 150;
    if (field == 0u) {
        sig = s & 0x7fffffu;
        sexp = -149;
    }
    var p = vec4<u32>(0u);
    if (sig != 0u && (wt.lo | wt.hi) != 0u) {
        p = b64_mul_sig_mant(sig, wt.lo, wt.hi);
    }
    let e = sexp + wt.exp;
    let neg = (s >> 31u) ^ wt.neg;
    let r = b64_add_product(st, p, e, neg, input[6u * i + 5u] != 0u);
    var f = 0x7fc00000u;
    if (r.kind == B64_FINITE) {
        f = b64_to_f32(b64_mag(r), r.neg, r.exp);
    } else if (r.kind == B64_INF) {
        f = (r.neg << 31u) | 0x7f800000u;
    }
    let rb = b64_to_bits(r);
    let pb = b64_to_bits(b64_round(p, e, neg));
    output[5u * i] = rb.x;
    output[5u * i + 1u] = rb.y;
    output[5u * i + 2u] = f;
    output[5u * i + 3u] = pb.x;
    output[5u * i + 4u] = pb.y;
}
)";

TEST(GpuTypedBinary64, LibraryMatchesItsHostTwinAndIeeeArithmetic) {
    const GpuInner* g = typed_device();
    ASSERT_NE(g, nullptr);
    // The library source is read from the source tree and the test entry is appended to it. An
    // empty read means the file was not found.
    std::ifstream file(std::string(VELLUM_SOURCE_DIR) + "/vellum/compute/shaders/lib/binary64.wgsl");
    std::stringstream lib;
    lib << file.rdbuf();
    ASSERT_FALSE(lib.str().empty());
    auto pipeline = g->resolve_pipeline("__test_binary64", "binary64_test.wgsl", lib.str() + ENTRY);
    ASSERT_TRUE(pipeline) << *pipeline.error().text();

    std::mt19937_64 rng(8086);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    // The low word is stored first, matching from_bits(lo, hi).
    auto dwords = [](double d, std::uint32_t* out) {
        const auto b = std::bit_cast<std::uint64_t>(d);
        out[0] = static_cast<std::uint32_t>(b);
        out[1] = static_cast<std::uint32_t>(b >> 32);
    };
    // 10^5 sets by default; VELLUM_BINARY64_DEVICE_CASES asks for more (10^6 by
    // hand: one dispatch takes at most 65,535 groups of 16).
    std::uint32_t n = 100000;
    if (const char* more = std::getenv("VELLUM_BINARY64_DEVICE_CASES"))
        n = static_cast<std::uint32_t>(std::clamp(std::strtoul(more, nullptr, 10), 1ul, 1048560ul));
    std::vector<std::uint32_t> in(std::size_t{n} * IN_WORDS);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t* c = in.data() + std::size_t{i} * IN_WORDS;
        // Accumulators and weights over the whole range (subnormal, overflowing,
        // zero); samples of every finite class; fused and separate products.
        const double acc = (i % 16 == 0) ? 0.0
                                          : std::ldexp(unit(rng), static_cast<int>(rng() % 2140) - 1100) *
                                                ((rng() & 1) ? -1.0 : 1.0);
        const double w = std::ldexp(unit(rng), static_cast<int>(rng() % 2000) - 1000) * ((rng() & 1) ? -1.0 : 1.0);
        std::uint32_t s = static_cast<std::uint32_t>(rng());
        // An all-ones exponent field (infinity or NaN) loses bit 30, which drops the field to
        // 0x7f, so every sample is finite.
        if (((s >> 23) & 0xff) == 0xff) s &= 0xbfffffffu;
        // Keeping only the sign and fraction bits zeroes the exponent field and gives a subnormal,
        // or zero.
        if (i % 64 == 1) s &= 0x807fffffu;  // subnormal samples
        // Products that cancel the accumulator exactly or nearly.
        const double a = (i % 8 == 3) ? -(w * static_cast<double>(std::bit_cast<float>(s))) : acc;
        dwords(a, c);
        c[2] = s;
        dwords(w, c + 3);
        c[5] = static_cast<std::uint32_t>(rng() & 1);
    }

    const std::uint64_t out_bytes = std::uint64_t{n} * OUT_WORDS * 4;
    auto bytes = gpu_test::dispatch_once(*g, **pipeline, in.data(), in.size() * 4,
                                         static_cast<std::uint32_t>(n * IN_WORDS), n, out_bytes);
    ASSERT_TRUE(bytes);

    int wrong = 0, ieee_wrong = 0;
    for (std::uint32_t i = 0; i < n && wrong + ieee_wrong < 10; ++i) {
        std::array<std::uint32_t, OUT_WORDS> got{};
        std::memcpy(got.data(), bytes->data() + std::size_t{i} * OUT_WORDS * 4, OUT_WORDS * 4);
        const std::uint32_t* c = in.data() + std::size_t{i} * IN_WORDS;
        const auto want = host_case(c);
        // All five words must match: the result, its f32 form and the product rounded alone.
        if (got != want) {
            ++wrong;
            ADD_FAILURE() << "case " << i << ": device differs from the host twin at word "
                          << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
        }
        // The host's own arithmetic.
        const double acc = std::bit_cast<double>(std::uint64_t{c[1]} << 32 | c[0]);
        const double w = std::bit_cast<double>(std::uint64_t{c[4]} << 32 | c[3]);
        const double sv = static_cast<double>(std::bit_cast<float>(c[2]));
        // A nonzero flag means separate addition, two roundings through acc + w * sv; otherwise
        // std::fma rounds once.
        const double ieee = c[5] != 0 ? acc + w * sv : std::fma(w, sv, acc);
        const double dev = std::bit_cast<double>(std::uint64_t{got[1]} << 32 | got[0]);
        // Any NaN matches any NaN. Adding +0.0 turns -0 into +0, so the sign of a zero result is
        // not compared against the host.
        const bool same = std::isnan(ieee) ? std::isnan(dev)
                                           : std::bit_cast<std::uint64_t>(dev + 0.0) == std::bit_cast<std::uint64_t>(ieee + 0.0);
        if (!same) {
            ++ieee_wrong;
            ADD_FAILURE() << std::hexfloat << "case " << i << ": " << acc << " + " << w << " * " << sv << " = " << ieee
                          << ", device " << dev;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ieee_wrong, 0);
}

}  // namespace

namespace {

// Long chains of ordered additions in one invocation (a row of many taps): the
// state after n products of the samples by one weight, separate or fused.
constexpr const char* CHAIN_ENTRY = R"(
struct Params { width: u32, height: u32, mode: u32, _pad: u32, }
@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) { return; }
    let i = gid.x;
    let n = input[4u * i];
    let wt = b64_from_bits(input[4u * i + 1u], input[4u * i + 2u]);
    let separate = input[4u * i + 3u] != 0u;
    var st = B64(0u, 0u, 0, 0u, B64_FINITE);
    for (var t = 0u; t < n; t = t + 1u) {
        let s = 0x3f000000u + ((t * 2654435761u) >> 9u);
        let p = b64_mul_sig_mant((s & 0x7fffffu) | 0x800000u, wt.lo, wt.hi);
        st = b64_add_product(st, p, i32((s >> 23u) & 0xffu) - 150 + wt.exp, 0u, separate);
    }
    let b = b64_to_bits(st);
    output[2u * i] = b.x;
    output[2u * i + 1u] = b.y;
}
)";

TEST(GpuTypedBinary64, LongChainsOfAdditionsMatchTheHostTwin) {
    const GpuInner* g = typed_device();
    ASSERT_NE(g, nullptr);
    std::ifstream file(std::string(VELLUM_SOURCE_DIR) + "/vellum/compute/shaders/lib/binary64.wgsl");
    std::stringstream lib;
    lib << file.rdbuf();
    auto pipeline = g->resolve_pipeline("__test_binary64_chain", "binary64_chain_test.wgsl", lib.str() + CHAIN_ENTRY);
    ASSERT_TRUE(pipeline) << *pipeline.error().text();
    const std::vector<std::uint32_t> lengths = {16, 700, 760, 800, 1000, 4096, 16384};
    std::vector<std::uint32_t> in;
    for (std::uint32_t n : lengths)
        for (std::uint32_t separate : {0u, 1u}) {
            // The samples built in the loop lie in [0.5, 1), because the shifted hash stays below
            // 2^23 and the exponent field stays at 0x7e. With weight 1/n the chains therefore stay
            // near [0.5, 1) however long they run.
            const auto wb = std::bit_cast<std::uint64_t>(1.0 / n);
            // Each case is 4 words: length, weight low and high words, and the separate flag.
            in.insert(in.end(), {n, static_cast<std::uint32_t>(wb), static_cast<std::uint32_t>(wb >> 32), separate});
        }
    const auto cases = static_cast<std::uint32_t>(in.size() / 4);
    const std::uint64_t out_bytes = std::uint64_t{cases} * 8;
    auto bytes = gpu_test::dispatch_once(*g, **pipeline, in.data(), in.size() * 4,
                                         static_cast<std::uint32_t>(in.size()), cases, out_bytes);
    ASSERT_TRUE(bytes);
    for (std::uint32_t c = 0; c < cases; ++c) {
        const std::uint32_t n = in[4 * c];
        const b64::B64 wt = b64::from_bits(in[4 * c + 1], in[4 * c + 2]);
        b64::B64 state{};
        // The host replays the shader's loop exactly, with the same wrapping hash, samples and
        // positive sign.
        for (std::uint32_t t = 0; t < n; ++t) {
            const std::uint32_t s = 0x3f000000u + ((t * 2654435761u) >> 9);
            const b64::U128 p = b64::mul_sig_mant((s & 0x7fffff) | 0x800000, wt.lo, wt.hi);
            state = b64::add_product(state, p, static_cast<std::int32_t>((s >> 23) & 0xff) - 150 + wt.exp, 0,
                                     in[4 * c + 3] != 0);
        }
        const auto want = b64::to_bits(state);
        std::uint32_t got[2];
        std::memcpy(got, bytes->data() + 8 * c, 8);
        // The message carries the length and the mode, so a failure shows which chain diverged.
        EXPECT_EQ(got[0], want[0]) << n << (in[4 * c + 3] ? " separate" : " fused");
        EXPECT_EQ(got[1], want[1]) << n << (in[4 * c + 3] ? " separate" : " fused");
    }
}

}  // namespace
