// The 512-bit YCbCr and HSV rows against the CPU conversion's single-pixel forms.
// x86-64 only: elsewhere the file holds no test (the AArch64 kernel build links
// no CPU conversion).
#if defined(__x86_64__) && defined(__GNUC__)

#include "vellum/compute/pool_simd/ops/kernels/colour_rows_avx512.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/ops/convert_rows.hpp"

namespace {

namespace kernels = vellum::compute::pool_simd::ops::kernels;
namespace convert = vellum::ops::convert;
namespace convert_rows = vellum::ops::convert_rows;

using PixelForm = std::array<std::uint8_t, 3> (*)(std::uint8_t, std::uint8_t, std::uint8_t);
using RowKernel = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

struct WideColourKernel {
    const char* name;
    RowKernel rows;
    PixelForm pixel;
};

void ycbcr_512(const std::uint8_t* s, std::size_t stride, std::uint8_t* d, std::size_t n) {
    kernels::ycbcr_rows_avx512(s, stride, d, n, convert_rows::ycbcr_narrow_forms()->data());
}
const std::optional<std::array<kernels::RoundedForm, 8>>& wide_rounded_forms() {
    static const auto forms = kernels::fit_ycbcr_rounded(convert::ycbcr_tables());
    return forms;
}
void ycbcr_rounded_512(const std::uint8_t* s, std::size_t stride, std::uint8_t* d, std::size_t n) {
    kernels::ycbcr_rounded_rows_avx512(s, stride, d, n, wide_rounded_forms()->data());
}
void hsv_512(const std::uint8_t* s, std::size_t stride, std::uint8_t* d, std::size_t n) {
    kernels::hsv_rows_avx512(s, stride, d, n, convert_rows::hsv_hue_mask()->data());
}

const WideColourKernel WIDE_COLOUR_KERNELS[] = {{"YCbCr", ycbcr_512, convert::rgb_to_ycbcr},
                                                {"YCbCr rounded", ycbcr_rounded_512, convert::rgb_to_ycbcr},
                                                {"HSV", hsv_512, convert::rgb_to_hsv}};

bool wide_colour_rows_missing() {
    return !vellum::compute::pool_simd::ops::adapters::avx512_vbmi_rows_available() ||
           !convert_rows::ycbcr_narrow_forms() || !convert_rows::hsv_hue_mask() || !wide_rounded_forms();
}

// Every 24-bit colour, from 3- and 4-byte pixels (the fourth byte noise), in rows
// whose lengths end on every position of the last 64-pixel group; bytes after a
// row's output stay untouched.
TEST(SimdColourRowsAvx512, EveryColourMatchesTheSinglePixelForm) {
    if (wide_colour_rows_missing()) GTEST_SKIP() << "no AVX-512 with byte permutes, or no row forms on this build";
    constexpr std::size_t ROW = 4096 + 63, GUARD = 67;
    std::vector<std::uint8_t> in3(3 * ROW), in4(4 * ROW), want(3 * ROW + GUARD), got3(want.size()), got4(want.size());
    for (const WideColourKernel& k : WIDE_COLOUR_KERNELS) {
        std::size_t n = 0;
        for (std::uint32_t start = 0, row = 0; start < (1u << 24); start += static_cast<std::uint32_t>(n), ++row) {
            n = std::min<std::size_t>(ROW - row % 64, (1u << 24) - start);
            std::fill(want.begin(), want.end(), 0xA5);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t c = start + static_cast<std::uint32_t>(i);
                const auto r = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8),
                           b = static_cast<std::uint8_t>(c);
                in3[3 * i] = in4[4 * i] = r;
                in3[3 * i + 1] = in4[4 * i + 1] = g;
                in3[3 * i + 2] = in4[4 * i + 2] = b;
                in4[4 * i + 3] = static_cast<std::uint8_t>(c * 13 + 7);
                const auto px = k.pixel(r, g, b);
                std::memcpy(want.data() + 3 * i, px.data(), 3);
            }
            std::fill(got3.begin(), got3.end(), 0xA5);
            std::fill(got4.begin(), got4.end(), 0xA5);
            k.rows(in3.data(), 3, got3.data(), n);
            k.rows(in4.data(), 4, got4.data(), n);
            ASSERT_EQ(got3, want) << k.name << " row from colour " << start;
            ASSERT_EQ(got4, want) << k.name << " row from colour " << start;
        }
    }
}

// A row placed against a page nobody may read or write: the source's last byte and
// the output's last byte end their pages, so any load or store past either end
// faults. Widths 1 to 130 cover the whole-group and masked paths and the bytes
// just before the output must stay as they were.
class GuardPageBuffer {
public:
    explicit GuardPageBuffer(std::size_t bytes) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        usable_ = (bytes + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(p);
        if (mprotect(base_ + usable_, page_, PROT_NONE) != 0) {
            munmap(base_, usable_ + page_);
            base_ = nullptr;
        }
    }
    GuardPageBuffer(const GuardPageBuffer&) = delete;
    GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;
    ~GuardPageBuffer() {
        if (base_) munmap(base_, usable_ + page_);
    }
    bool ok() const { return base_ != nullptr; }
    // `bytes` bytes ending where the guard page starts.
    std::uint8_t* tail(std::size_t bytes) const { return base_ + usable_ - bytes; }
    std::uint8_t* start() const { return base_; }
    std::size_t usable() const { return usable_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t page_ = 0, usable_ = 0;
};

TEST(SimdColourRowsAvx512, ShortRowsStayInsideTheirBuffers) {
    if (wide_colour_rows_missing()) GTEST_SKIP() << "no AVX-512 with byte permutes, or no row forms on this build";
    GuardPageBuffer src(4 * 130), dst(3 * 130 + 64);
    ASSERT_TRUE(src.ok() && dst.ok());
    std::uint32_t seed = 12345;
    for (const WideColourKernel& k : WIDE_COLOUR_KERNELS) {
        for (const std::size_t stride : {std::size_t{3}, std::size_t{4}}) {
            for (std::size_t w = 1; w <= 130; ++w) {
                std::uint8_t* in = src.tail(stride * w);
                for (std::size_t i = 0; i < stride * w; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    in[i] = static_cast<std::uint8_t>(seed >> 16);
                }
                std::memset(dst.start(), 0x5A, dst.usable());
                std::uint8_t* out = dst.tail(3 * w);
                k.rows(in, stride, out, w);
                for (std::size_t i = 0; i < w; ++i) {
                    const std::uint8_t* p = in + stride * i;
                    const auto px = k.pixel(p[0], p[1], p[2]);
                    ASSERT_EQ(0, std::memcmp(out + 3 * i, px.data(), 3))
                        << k.name << " stride " << stride << " width " << w << " pixel " << i;
                }
                const auto before = static_cast<std::size_t>(out - dst.start());
                ASSERT_TRUE(std::all_of(dst.start(), out, [](std::uint8_t b) { return b == 0x5A; }))
                    << k.name << " stride " << stride << " width " << w << " wrote before its row (" << before
                    << " bytes)";
            }
        }
    }
}

// The rounded forms exist for the process's tables (else the faster YCbCr rows
// never run) and give every entry; a table off by one anywhere has none.
TEST(SimdColourRowsAvx512, RoundedFormsFitTheTablesExactly) {
    const auto& tables = convert::ycbcr_tables();
    const auto forms = kernels::fit_ycbcr_rounded(tables);
    ASSERT_TRUE(forms.has_value());
    for (std::size_t k = 0; k < 8; ++k)
        for (std::int32_t v = 0; v < 256; ++v)
            ASSERT_EQ(kernels::rounded_at((*forms)[k], convert_rows::YCBCR_NEVER_POSITIVE[k], v),
                      tables[k][static_cast<std::size_t>(v)])
                << "table " << k << " entry " << v;
    for (const std::size_t at : {std::size_t{1}, std::size_t{100}, std::size_t{255}}) {
        auto bent = tables;
        bent[1][at] += 1;
        EXPECT_FALSE(kernels::fit_ycbcr_rounded(bent).has_value()) << "entry " << at;
    }
}

// The known pixels of both conversions through one short row.
TEST(SimdColourRowsAvx512, KnownPixels) {
    if (wide_colour_rows_missing()) GTEST_SKIP() << "no AVX-512 with byte permutes, or no row forms on this build";
    const std::uint8_t in[] = {255, 0, 0, 10, 20, 30, 200, 200, 0};
    std::uint8_t out[9];
    for (const RowKernel rows : {ycbcr_512, ycbcr_rounded_512}) {
        rows(in, 3, out, 2);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{76, 84, 255, 18, 134, 122}));
    }
    hsv_512(in + 3, 3, out, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{148, 170, 30, 42, 255, 200}));
}

}  // namespace

#endif
