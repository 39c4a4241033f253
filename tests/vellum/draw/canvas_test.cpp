// A canvas with a span target: its writes arrive as spans in the canvas's
// order, consecutive pixels joined, every pixel once per write, and the
// canvas's own bytes untouched.
#include <gtest/gtest.h>

#include <vector>

#include "vellum/draw/canvas.hpp"
#include "vellum/draw/line_raster.hpp"

namespace {

using namespace vellum::draw;
using vellum::raster::dynamic::ImageLuma8;

struct Seen {
    std::vector<CanvasSpan> spans;
    std::vector<std::size_t> batches;
    static void take(void* c, const CanvasSpan* s, std::size_t n) {
        auto& seen = *static_cast<Seen*>(c);
        seen.batches.push_back(n);
        seen.spans.insert(seen.spans.end(), s, s + n);
    }
};

struct Triple {
    std::uint32_t y, x0, x1;
    bool operator==(const Triple&) const = default;
};

std::vector<Triple> triples(const Seen& s) {
    std::vector<Triple> t;
    for (const CanvasSpan& c : s.spans) t.push_back({c.y, c.x0, c.x1});
    return t;
}

TEST(DrawCanvasTarget, PixelWritersJoinRunsAndKeepRepeats) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels;
        std::vector<Triple> want;
    } cases[] = {
        {"repeat after a run", {{5, 0}, {6, 0}, {5, 0}}, {{0, 5, 6}, {0, 5, 5}}},
        {"leftwards", {{7, 1}, {6, 1}, {5, 1}}, {{1, 5, 7}}},
        {"same pixel twice", {{3, 2}, {3, 2}}, {{2, 3, 3}, {2, 3, 3}}},
        {"next row", {{3, 2}, {4, 3}}, {{2, 3, 3}, {3, 4, 4}}},
        {"gap", {{3, 2}, {5, 2}}, {{2, 3, 3}, {2, 5, 5}}},
    };
    for (const Case& c : cases) {
        NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(20, 4), false, std::nullopt);
        Seen seen;
        canvas.set_span_target({&seen, &Seen::take});
        canvas.with_pixel_writer(9, [&](auto write) {
            for (auto [x, y] : c.pixels) write(x, y);
        });
        const auto image = std::move(canvas).into_image();
        EXPECT_EQ(triples(seen), c.want) << c.name;
        for (std::uint8_t b : image.as_bytes()) ASSERT_EQ(b, 0) << c.name;
    }
}

// A line from (0, 0) to (5, 2) is three runs; spans of different inks never join.
TEST(DrawCanvasTarget, LinesAndInks) {
    NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(20, 4), false, std::nullopt);
    Seen seen;
    canvas.set_span_target({&seen, &Seen::take});
    canvas.with_pixel_writer(9, [&](auto write) { for_each_bresenham_point(0, 0, 5, 2, 20, 4, write); });
    canvas.put_span(3, 0, 4, 1);
    canvas.put_rgba(5, 3, 2);
    canvas.put_rgba(6, 3, 2);
    canvas.flush_spans();
    EXPECT_EQ(triples(seen), (std::vector<Triple>{{0, 0, 1}, {1, 2, 3}, {2, 4, 5}, {3, 0, 4}, {3, 5, 6}}));
    ASSERT_EQ(seen.spans.size(), 5u);
    EXPECT_EQ(seen.spans[3].ink, 1u);
    EXPECT_EQ(seen.spans[4].ink, 2u);
}

// More spans than one batch arrive in order, in full batches and a last one.
TEST(DrawCanvasTarget, BatchesKeepTheOrder) {
    NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(1000, 2), false, std::nullopt);
    Seen seen;
    canvas.set_span_target({&seen, &Seen::take});
    for (std::uint32_t x = 0; x < 1000; x += 2) canvas.put_rgba(x, x % 4 == 0 ? 0 : 1, 7);
    (void)std::move(canvas).into_image();
    ASSERT_EQ(seen.spans.size(), 500u);
    EXPECT_EQ(seen.batches, (std::vector<std::size_t>{256, 244}));
    for (std::size_t i = 0; i < 500; ++i) EXPECT_EQ(seen.spans[i].x0, 2 * i);
}

}  // namespace
