#include "pictor/codecs/swizzle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace sw = pictor::codecs::swizzle;
using Bytes = std::vector<std::uint8_t>;
using Fn = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t) noexcept;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + i / 7 + 1);
    return b;
}

// The bytes each routine must give, pixel by pixel.
Bytes expected(std::size_t in_bpp, std::size_t out_bpp, const Bytes& src, std::size_t pixels) {
    Bytes out;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = src.data() + in_bpp * i;
        out.insert(out.end(), {p[2], p[1], p[0]});
        if (out_bpp == 4) out.push_back(p[3]);
    }
    return out;
}

struct Routine {
    const char* name;
    Fn fast, scalar;
    std::size_t in_bpp, out_bpp;
    bool in_place;
};

const Routine kRoutines[] = {
    {"bgr_to_rgb", sw::bgr_to_rgb, sw::scalar::bgr_to_rgb, 3, 3, true},
    {"bgra_to_rgba", sw::bgra_to_rgba, sw::scalar::bgra_to_rgba, 4, 4, true},
    {"bgrx_to_rgb", sw::bgrx_to_rgb, sw::scalar::bgrx_to_rgb, 4, 3, false},
};

// Every length up to a few vector steps and past them, so that each form's main loop,
// its tail and the boundary between them are all reached; nothing is written past the
// row (a guard byte follows the output).
TEST(Swizzle, EveryLengthMatchesThePixelRule) {
    for (const Routine& r : kRoutines) {
        for (std::size_t n = 0; n <= 70; ++n) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(n));
            const Bytes src = pattern(r.in_bpp * n);
            const Bytes want = expected(r.in_bpp, r.out_bpp, src, n);
            for (Fn f : {r.fast, r.scalar}) {
                Bytes out(r.out_bpp * n + 1, 0xA5);
                f(src.data(), out.data(), n);
                EXPECT_EQ(out.back(), 0xA5);
                out.pop_back();
                EXPECT_EQ(out, want);
                if (r.in_place) {
                    Bytes same = src;
                    same.push_back(0x5A);
                    f(same.data(), same.data(), n);
                    EXPECT_EQ(same.back(), 0x5A);
                    same.pop_back();
                    EXPECT_EQ(same, want);
                }
            }
        }
    }
}

// A row of a real width, from an unaligned start.
TEST(Swizzle, LongUnalignedRows) {
    for (const Routine& r : kRoutines) {
        const std::size_t n = 5003;
        const Bytes src = pattern(r.in_bpp * n + 1);
        const Bytes row(src.begin() + 1, src.end());
        Bytes out(r.out_bpp * n + 3, 0);
        r.fast(src.data() + 1, out.data() + 3, n);
        EXPECT_EQ(Bytes(out.begin() + 3, out.end()), expected(r.in_bpp, r.out_bpp, row, n)) << r.name;
    }
}

}  // namespace
