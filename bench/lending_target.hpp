// A drawing-canvas span target for the drawing benchmarks: it lends the rows of
// its own bytes and counts the block stores as the vector backend does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/draw/canvas.hpp"

namespace bench {

struct Lender {
    std::uint8_t* px;
    std::size_t stride, bpp;
    std::uint64_t blocks = 0, tail = 0;
    static void take(void* c, const vellum::draw::CanvasSpan* s, std::size_t n) {
        auto& t = *static_cast<Lender*>(c);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::uint32_t x = s[i].x0; x <= s[i].x1; ++x)
                for (std::size_t k = 0; k < t.bpp; ++k)
                    t.px[s[i].y * t.stride + x * t.bpp + k] = static_cast<std::uint8_t>(s[i].ink >> (8 * k));
            const std::uint64_t b = (std::uint64_t{s[i].x1} - s[i].x0 + 1) * t.bpp;
            t.blocks += b < 16 ? 1 : b / 16;
            t.tail += b >= 16 ? b % 16 : 0;
        }
    }
    static bool lend(void* c, vellum::draw::Ink ink, vellum::draw::CanvasDirectPixels& out) {
        auto& t = *static_cast<Lender*>(c);
        out.bytes = t.px;
        out.stride = t.stride;
        out.bpp = t.bpp;
        for (std::size_t k = 0; k < 4; ++k) out.pixel[k] = static_cast<std::uint8_t>(ink >> (8 * k));
        out.blocks = &t.blocks;
        out.tail = &t.tail;
        return true;
    }
};

}  // namespace bench
