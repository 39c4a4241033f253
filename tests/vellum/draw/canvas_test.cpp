// A canvas with a span target: its writes arrive as spans in the canvas's
// order, consecutive pixels joined, every pixel once per write, and the
// canvas's own bytes untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <vector>

#include "vellum/draw/arc_shapes.hpp"
#include "vellum/draw/canvas.hpp"
#include "vellum/draw/line_shapes.hpp"
#include "vellum/draw/line_raster.hpp"
#include "vellum/draw/polygon_fill.hpp"
#include "vellum/draw/rect_shapes.hpp"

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

// A target that stores spans itself (one byte per pixel) and counts them as
// the vector backend does; with `lend` set it also lends its rows to pixel
// walks, which must give the same bytes and the same counts.
struct Store {
    std::vector<std::uint8_t> px;
    std::uint32_t w;
    std::size_t bpp;
    std::uint64_t blocks = 0, tail = 0;
    bool counted = true;  // what it lends says whether it reads the counts
    void count(std::uint64_t n) {
        if (n < 16) {
            ++blocks;
        } else {
            blocks += n / 16;
            tail += n % 16;
        }
    }
    static void take(void* c, const CanvasSpan* s, std::size_t n) {
        auto& t = *static_cast<Store*>(c);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::uint32_t x = s[i].x0; x <= s[i].x1; ++x)
                for (std::size_t k = 0; k < t.bpp; ++k)
                    t.px[(std::size_t{s[i].y} * t.w + x) * t.bpp + k] = static_cast<std::uint8_t>(s[i].ink >> (8 * k));
            t.count((std::uint64_t{s[i].x1} - s[i].x0 + 1) * t.bpp);
        }
    }
    static bool lend(void* c, Ink ink, CanvasDirectPixels& out) {
        auto& t = *static_cast<Store*>(c);
        out.bytes = t.px.data();
        out.stride = std::size_t{t.w} * t.bpp;
        out.bpp = t.bpp;
        for (std::size_t k = 0; k < 4; ++k) out.pixel[k] = static_cast<std::uint8_t>(ink >> (8 * k));
        out.blocks = &t.blocks;
        out.tail = &t.tail;
        out.counted = t.counted;
        return true;
    }
};

using Step = std::function<void(NativeDrawCanvas&)>;
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Each case drawn on a 48 x 8 canvas of each pixel size, once through a target
// that takes spans and once through one that also lends its rows: the same
// bytes, blocks and tail bytes; and through one that lends its rows but reads
// no counts: the same bytes.
void expect_lent_rows_match_spans(const std::vector<Case>& cases, std::initializer_list<std::size_t> sizes) {
    for (const std::size_t bpp : sizes) {
        for (const Case& c : cases) {
            Store plain{std::vector<std::uint8_t>(48 * 8 * bpp), 48, bpp};
            Store lent = plain, uncounted = plain;
            uncounted.counted = false;
            for (Store* s : {&plain, &lent, &uncounted}) {
                NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(48, 8), false, std::nullopt);
                canvas.set_span_target({s, &Store::take, s == &plain ? nullptr : &Store::lend});
                for (const Step& step : c.steps) step(canvas);
                (void)std::move(canvas).into_image();
            }
            EXPECT_EQ(lent.px, plain.px) << c.name << " " << bpp;
            EXPECT_EQ(uncounted.px, plain.px) << c.name << " " << bpp << " (no counts read)";
            EXPECT_EQ(lent.blocks, plain.blocks) << c.name << " " << bpp;
            EXPECT_EQ(lent.tail, plain.tail) << c.name << " " << bpp;
            EXPECT_GT(plain.blocks, 0u) << c.name;
        }
    }
}

TEST(DrawCanvasTarget, LentRowsGiveTheSpansBytesAndCounts) {
    const auto line = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Ink ink) {
        return Step([=](NativeDrawCanvas& c) {
            c.with_pixel_writer(ink, [&](auto write) { for_each_bresenham_point(x0, y0, x1, y1, c.width(), c.height(), write); });
        });
    };
    const auto points = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> pts, Ink ink) {
        return Step([=](NativeDrawCanvas& c) {
            c.with_pixel_writer(ink, [&](auto write) {
                for (auto [x, y] : pts) write(x, y);
            });
        });
    };
    const auto span = [](std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink) {
        return Step([=](NativeDrawCanvas& c) { c.put_span(y, x0, x1, ink); });
    };
    // The line as the line drawing writes it: row runs where the rows are lent.
    const auto run_line = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Ink ink) {
        return Step([=](NativeDrawCanvas& c) {
            const auto steps = static_cast<std::uint64_t>(
                std::max(std::abs(std::int64_t{x1} - x0), std::abs(std::int64_t{y1} - y0)));
            c.with_run_writer(
                ink, [&](auto put, auto run, auto ahead, auto lengths) {
                return for_each_bresenham_run(x0, y0, x1, y1, c.width(), c.height(), put, run, ahead, lengths);
            },
                [&](auto write) { for_each_bresenham_point(x0, y0, x1, y1, c.width(), c.height(), write); }, steps);
        });
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::int32_t> coord(-20, 70);
    std::vector<Step> random_lines;
    for (int i = 0; i < 60; ++i)
        random_lines.push_back(run_line(coord(rng), coord(rng), coord(rng), coord(rng), static_cast<Ink>(1 + i % 3)));
    const std::vector<Case> cases{
        {"run lines: shallow, steep, diagonal, level, upright and a point",
         {run_line(0, 2, 47, 5, 2), run_line(3, 0, 9, 7, 1), run_line(40, 0, 33, 7, 3), run_line(47, 6, 0, 6, 4),
          run_line(5, 7, 5, 0, 4), run_line(9, 3, 9, 3, 4)}},
        {"run lines continuing a span and continued by one",
         {span(0, 0, 3, 5), run_line(4, 0, 30, 0, 5), span(0, 31, 40, 5), span(1, 0, 3, 6), run_line(4, 1, 30, 1, 5),
          span(1, 31, 40, 5)}},
        {"run lines joining end to end", {run_line(0, 4, 10, 4, 7), run_line(11, 4, 20, 4, 7), run_line(30, 4, 21, 4, 7)}},
        {"short run lines over pending pixels of other inks",
         {points({{5, 0}, {6, 0}}, 9), run_line(0, 0, 10, 0, 3), points({{2, 1}}, 4), run_line(2, 3, 2, 0, 5)}},
        {"run lines far off the canvas", {run_line(-5000, -3, 5000, 9, 8), run_line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 8)}},
        {"random run lines", random_lines},
        {"a span continued by a line and the line by a span", {span(0, 0, 3, 5), line(4, 0, 30, 0, 5), span(0, 31, 40, 5)}},
        {"a span of another ink before the line", {span(0, 0, 3, 6), line(4, 0, 30, 0, 5), span(0, 31, 40, 6)}},
        {"a line continued leftwards", {line(20, 1, 10, 1, 7), span(1, 2, 9, 7)}},
        {"repeats", {points({{5, 0}, {6, 0}, {5, 0}}, 9), points({{7, 0}, {4, 0}}, 9), points({{3, 0}}, 9)}},
        {"steep, shallow and diagonal lines", {line(3, 0, 9, 11, 1), line(0, 2, 47, 5, 2), line(40, 0, 28, 12, 3)}},
        {"long runs", {line(0, 3, 47, 3, 4), line(47, 4, 0, 4, 4), line(0, 5, 47, 6, 4), span(7, 0, 47, 4)}},
        {"lines far off the canvas", {line(-5000, -3, 5000, 9, 8), line(-70, 100, 200, -100, 8)}},
    };
    expect_lent_rows_match_spans(cases, {1, 2, 3, 4});
}

// Spans of a lending target are stored at once, yet join and count exactly
// as the pending spans do, and keep the order of writes of other inks.
TEST(DrawCanvasTarget, LentFillSpansMatchTheSpanWriter) {
    const auto span = [](std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink) {
        return Step([=](NativeDrawCanvas& c) { c.put_span(y, x0, x1, ink); });
    };
    const auto pixel = [](std::uint32_t x, std::uint32_t y, Ink ink) {
        return Step([=](NativeDrawCanvas& c) { c.put_rgba(x, y, ink); });
    };
    const auto flush = Step([](NativeDrawCanvas& c) { c.flush_spans(); });
    const auto many_pixels = Step([](NativeDrawCanvas& c) {
        for (std::uint32_t x = 0; x < 600; ++x) c.put_rgba((x * 2) % 48, 1 + x % 5, 3);
    });
    const std::vector<Case> cases{
        {"spans joined rightwards and leftwards", {span(0, 10, 20, 5), span(0, 21, 30, 5), span(0, 2, 9, 5), span(1, 0, 47, 5)}},
        {"rows of a filled box", {span(2, 3, 40, 6), span(3, 3, 40, 6), span(4, 3, 40, 6), span(5, 3, 3, 6)}},
        {"overlapping spans of two inks keep their order", {span(0, 0, 30, 1), span(0, 10, 20, 2), span(0, 15, 40, 1)}},
        {"gaps and repeats", {span(0, 0, 4, 7), span(0, 6, 9, 7), span(0, 6, 9, 7), span(0, 10, 10, 7)}},
        {"a pixel continues a span and a span the pixel", {span(0, 0, 14, 8), pixel(15, 0, 8), span(0, 16, 47, 8)}},
        {"pixels pending before a span of the same ink", {pixel(4, 0, 9), pixel(5, 0, 9), span(0, 6, 30, 9), pixel(3, 0, 9)}},
        {"pixels of another ink before and inside a span", {pixel(4, 0, 2), pixel(5, 1, 2), span(0, 0, 30, 9), pixel(6, 0, 2)}},
        {"a flush ends the run", {span(0, 0, 10, 4), flush, span(0, 11, 20, 4), flush, pixel(21, 0, 4)}},
        {"full batches of pixels, then spans", {many_pixels, span(1, 0, 47, 3), span(3, 0, 20, 3), many_pixels}},
    };
    expect_lent_rows_match_spans(cases, {1, 2, 3, 4});
}

TEST(DrawCanvasTarget, LentFillSpansAreStoredAtOnce) {
    // The span's bytes are in the rows before anything is handed over, and
    // the handed-over spans hold none of it.
    Store lent{std::vector<std::uint8_t>(48 * 2 * 3), 48, 3};
    NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(48, 2), false, std::nullopt);
    canvas.set_span_target({&lent, &Store::take, &Store::lend});
    canvas.put_span(1, 2, 41, 0x00332211);
    EXPECT_EQ(lent.px[(48 + 2) * 3], 0x11);
    EXPECT_EQ(lent.px[(48 + 41) * 3 + 2], 0x33);
    EXPECT_EQ(lent.px[(48 + 42) * 3], 0);
    EXPECT_EQ(lent.blocks, 0u);  // the run is still open
    canvas.flush_spans();
    EXPECT_EQ(lent.blocks, 7u);  // 120 bytes
    EXPECT_EQ(lent.tail, 8u);
    (void)std::move(canvas).into_image();
}

}  // namespace

namespace {

// Every span length a row of 48 pixels takes, at a few offsets: exactly the
// span's bytes hold the ink afterwards (short spans are stored with
// overlapping stores of fixed sizes), and the counts are the span writer's.
TEST(DrawCanvasTarget, LentFillSpansOfEveryLengthStoreOnlyTheirBytes) {
    for (const std::size_t bpp : {1u, 2u, 3u, 4u}) {
        for (std::uint32_t len = 1; len <= 48; ++len) {
            for (std::uint32_t off = 0; off + len <= 48 && off < 4; ++off) {
                Store lent{std::vector<std::uint8_t>(48 * 3 * bpp), 48, bpp};
                NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(48, 3), false, std::nullopt);
                canvas.set_span_target({&lent, &Store::take, &Store::lend});
                canvas.put_span(1, off, off + len - 1, 0x04030201);
                canvas.flush_spans();
                for (std::size_t i = 0; i < lent.px.size(); ++i) {
                    const std::size_t pixel = i / bpp, x = pixel % 48, y = pixel / 48;
                    const bool inside = y == 1 && x >= off && x < off + len;
                    ASSERT_EQ(lent.px[i], inside ? i % bpp + 1 : 0) << bpp << " " << len << " " << off << " at " << i;
                }
                const std::uint64_t n = std::uint64_t{len} * bpp;
                EXPECT_EQ(lent.blocks, n < 16 ? 1 : n / 16) << bpp << " " << len;
                EXPECT_EQ(lent.tail, n < 16 ? 0 : n % 16) << bpp << " " << len;
                (void)std::move(canvas).into_image();
            }
        }
    }
}

}  // namespace

namespace {

struct Pixel {
    std::uint32_t x, y;
    Ink ink;
};
// A step of a drawing: a group of spans of one ink (put one by one, or as one
// put_spans call), or a lone pixel.
struct Group {
    std::vector<FillSpan> spans;
    Ink ink;
    std::optional<Pixel> pixel;
};

// Draws the groups on a 48 x 8 canvas, each group with put_spans or span by
// span; with a Store target (lending its rows or not) or on the canvas's own
// bytes. Returns the bytes and the counts.
struct Drawn {
    std::vector<std::uint8_t> px;
    std::uint64_t blocks, tail;
    std::vector<Triple> handed;
    bool operator==(const Drawn&) const = default;
};

enum class Target { Own, Spans, Lent };

Drawn draw_groups(const std::vector<Group>& groups, bool batched, Target target, std::size_t bpp) {
    Store store{std::vector<std::uint8_t>(48 * 8 * bpp), 48, bpp};
    Seen seen;
    NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(48, 8), false, std::nullopt);
    // The Spans target records the spans and stores them as Store does.
    struct Both {
        Store* store;
        Seen* seen;
        static void take(void* c, const CanvasSpan* s, std::size_t n) {
            auto& b = *static_cast<Both*>(c);
            Store::take(b.store, s, n);
            Seen::take(b.seen, s, n);
        }
        static bool lend(void* c, Ink ink, CanvasDirectPixels& out) {
            return Store::lend(static_cast<Both*>(c)->store, ink, out);
        }
    } both{&store, &seen};
    if (target != Target::Own) canvas.set_span_target({&both, &Both::take, target == Target::Lent ? &Both::lend : nullptr});
    for (const Group& g : groups) {
        if (g.pixel) {
            canvas.put_rgba(g.pixel->x, g.pixel->y, g.pixel->ink);
        } else if (batched) {
            canvas.put_spans(g.spans.data(), g.spans.size(), g.ink);
        } else {
            for (const FillSpan& s : g.spans) canvas.put_span(s.y, s.x0, s.x1, g.ink);
        }
    }
    const DynamicImage own = std::move(canvas).into_image();
    if (target == Target::Own) {
        auto b = own.as_bytes();
        return {{b.begin(), b.end()}, 0, 0, {}};
    }
    return {store.px, store.blocks, store.tail, triples(seen)};
}

TEST(DrawCanvasTarget, SpanGroupsDrawAsTheirSpansOneByOne) {
    // Joins rightwards and leftwards inside a group and across groups, a
    // pending pixel or span the group continues, repeats, other inks, rows
    // changing, and a group of more spans than the pending list holds.
    std::vector<FillSpan> many;
    for (std::uint32_t i = 0; i < 700; ++i) many.push_back({i % 8, (i * 7) % 40, (i * 7) % 40 + i % 8});
    std::mt19937 rng(9);
    std::vector<FillSpan> joined;
    for (std::uint32_t y = 0; y < 8; ++y) {
        std::uint32_t x = 0;
        while (x < 48) {
            const std::uint32_t len = 1 + rng() % 9, end = std::min<std::uint32_t>(47, x + len - 1);
            joined.push_back({y, x, end});
            x = end + 1 + rng() % 2;  // adjacent or one pixel apart
        }
    }
    const std::vector<std::vector<Group>> cases{
        {{{{0, 10, 20}, {0, 21, 30}, {0, 2, 9}, {1, 0, 47}, {1, 0, 3}}, 5, {}}},
        {{{}, 0, Pixel{4, 0, 9}}, {{{0, 5, 30}, {0, 31, 31}, {1, 3, 4}}, 9, {}}, {{}, 0, Pixel{3, 1, 9}}},
        {{{{2, 0, 10}}, 6, {}}, {{{2, 11, 20}, {2, 30, 40}}, 6, {}}, {{{2, 21, 29}}, 6, {}}},
        {{{{0, 0, 30}}, 1, {}}, {{{0, 10, 20}, {0, 15, 40}}, 2, {}}, {{{0, 31, 47}, {0, 0, 0}}, 1, {}}},
        {{{}, 0, Pixel{4, 0, 2}}, {{{0, 0, 30}, {0, 0, 30}}, 9, {}}, {{}, 0, Pixel{31, 0, 9}}},
        {{many, 3, {}}, {{{3, 0, 47}}, 3, {}}},
        {{joined, 4, {}}, {joined, 7, {}}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c)
        for (const Target t : {Target::Own, Target::Spans, Target::Lent})
            for (const std::size_t bpp : {1u, 2u, 3u, 4u}) {
                if (t == Target::Own && bpp != 1) continue;
                const Drawn one = draw_groups(cases[c], false, t, bpp), batched = draw_groups(cases[c], true, t, bpp);
                EXPECT_EQ(batched, one) << "case " << c << " target " << static_cast<int>(t) << " bpp " << bpp;
                EXPECT_NE(one.px, std::vector<std::uint8_t>(one.px.size())) << c;
            }
}

}  // namespace

namespace {

// The rows a filled shape may ask for ahead: none without a target or with
// one that stores the spans itself, the lent rows with one that lends them.
TEST(DrawCanvasTarget, LentRowsAreTheTargetsOwn) {
    NativeDrawCanvas own = NativeDrawCanvas::adopt(ImageLuma8::new_(48, 4), false, std::nullopt);
    EXPECT_EQ(own.lent_rows(5), nullptr);
    Store store{std::vector<std::uint8_t>(48 * 4 * 3), 48, 3};
    NativeDrawCanvas spans = NativeDrawCanvas::adopt(ImageLuma8::new_(48, 4), false, std::nullopt);
    spans.set_span_target({&store, &Store::take, nullptr});
    EXPECT_EQ(spans.lent_rows(5), nullptr);
    NativeDrawCanvas lent = NativeDrawCanvas::adopt(ImageLuma8::new_(48, 4), false, std::nullopt);
    lent.set_span_target({&store, &Store::take, &Store::lend});
    const CanvasDirectPixels* rows = lent.lent_rows(5);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->bytes, store.px.data());
    EXPECT_EQ(rows->stride, 48u * 3);
    EXPECT_EQ(rows->bpp, 3u);
}

// Polygons and ellipses on lent rows (whose fills ask for the rows ahead)
// give the bytes and counts of a target that takes their spans, also where
// asking for another ink's rows comes between spans that join: a shape of
// another ink that misses the canvas, then a span continuing the last run.
TEST(DrawCanvasTarget, FilledShapesOnLentRowsMatchTheSpans) {
    const auto polygon = [](std::vector<DrawPoint> pts, Ink ink) {
        return Step([=](NativeDrawCanvas& c) { draw_polygon_on_canvas(c, pts, ink, std::nullopt, 1); });
    };
    const auto ellipse = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Ink ink) {
        return Step([=](NativeDrawCanvas& c) { draw_ellipse_on_canvas(c, x0, y0, x1, y1, ink, std::nullopt, 1); });
    };
    const auto span = [](std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink) {
        return Step([=](NativeDrawCanvas& c) { c.put_span(y, x0, x1, ink); });
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int32_t> coord(-30, 80);
    std::vector<Step> random_shapes;
    for (int i = 0; i < 40; ++i) {
        std::vector<DrawPoint> pts;
        for (int k = 0; k < 3 + i % 9; ++k) pts.emplace_back(coord(rng), coord(rng));
        random_shapes.push_back(polygon(pts, static_cast<Ink>(1 + i % 3)));
        random_shapes.push_back(ellipse(coord(rng), coord(rng), coord(rng), coord(rng), static_cast<Ink>(1 + i % 2)));
    }
    const std::vector<Case> cases{
        {"a polygon over the whole canvas and past it", {polygon({{-10, -10}, {60, -5}, {50, 20}, {-3, 12}}, 4)}},
        {"a polygon, one of another ink off the canvas, then a span that continues the first's last row",
         {polygon({{0, 0}, {20, 0}, {20, 7}, {0, 7}}, 5), polygon({{100, 100}, {120, 100}, {110, 120}}, 6),
          span(7, 21, 30, 5)}},
        {"an ellipse, one of another ink off the canvas, then a span",
         {ellipse(2, 0, 30, 7, 5), ellipse(200, 200, 220, 220, 6), span(3, 31, 40, 5)}},
        {"ellipses touching the last row and column", {ellipse(20, 2, 47, 7, 2), ellipse(-5, -5, 47, 7, 3)}},
        {"random polygons and ellipses", random_shapes},
    };
    expect_lent_rows_match_spans(cases, {1, 2, 3, 4});
}

// Asking for the rows ahead changes neither the spans nor their order, and
// writes nothing to the rows asked for.
TEST(DrawCanvasTarget, PolygonSpansAreTheSameWithRowsAskedFor) {
    constexpr std::uint32_t W = 64, H = 40;
    std::vector<std::uint8_t> rows(std::size_t{W} * H * 3, 0xA5);
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::int32_t> coord(-40, 110);
    for (int i = 0; i < 50; ++i) {
        std::vector<DrawPoint> pts;
        for (int k = 0; k < 3 + i % 12; ++k) pts.emplace_back(coord(rng), coord(rng));
        const auto w = static_cast<std::int32_t>(W), h = static_cast<std::int32_t>(H);
        if (i == 0) pts = {{0, 0}, {w + 5, 0}, {w + 5, h + 5}, {0, h + 5}};
        std::vector<Triple> plain, asked;
        for_each_polygon_fill_batch(pts, W, H, [&](const FillSpan* s, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k) plain.push_back({s[k].y, s[k].x0, s[k].x1});
        });
        for_each_polygon_fill_batch(
            pts, W, H,
            [&](const FillSpan* s, std::size_t n) {
                for (std::size_t k = 0; k < n; ++k) asked.push_back({s[k].y, s[k].x0, s[k].x1});
            },
            SpanRows{rows.data(), std::size_t{W} * 3, 3});
        EXPECT_EQ(asked, plain) << i;
        if (i == 0) {
            // Every row down to the last one, each to the canvas's last column.
            ASSERT_FALSE(plain.empty());
            EXPECT_EQ(plain.back(), (Triple{H - 1, 0, W - 1}));
        }
    }
    for (std::uint8_t b : rows) ASSERT_EQ(b, 0xA5);
}

}  // namespace

namespace {

// A filled rectangle of more rows than one batch of spans holds, partly off
// the canvas: exactly its box on the canvas holds the ink, on the canvas's
// own bytes and on lent rows alike, and the lent rows count one run a row.
TEST(DrawCanvasTarget, FilledRectanglesCoverTheirBoxOnly) {
    constexpr std::uint32_t W = 40, H = 300;
    struct Box {
        std::int32_t x0, y0, x1, y1;
    };
    for (const Box b : {Box{3, -7, 30, 290}, Box{-5, 10, 50, 299}, Box{39, 0, 39, 299}, Box{0, 150, 0, 150}}) {
        const auto inside = [&](std::size_t x, std::size_t y) {
            return std::int64_t(x) >= b.x0 && std::int64_t(x) <= b.x1 && std::int64_t(y) >= b.y0 &&
                   std::int64_t(y) <= b.y1;
        };
        NativeDrawCanvas own = NativeDrawCanvas::adopt(ImageLuma8::new_(W, H), false, std::nullopt);
        draw_rect_on_canvas(own, b.x0, b.y0, b.x1, b.y1, Ink{7}, std::nullopt, 1);
        const DynamicImage image = std::move(own).into_image();
        const auto bytes = image.as_bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], inside(i % W, i / W) ? 7 : 0) << b.x0 << "," << b.y0 << " at " << i;

        Store lent{std::vector<std::uint8_t>(std::size_t{W} * H), W, 1};
        NativeDrawCanvas canvas = NativeDrawCanvas::adopt(ImageLuma8::new_(W, H), false, std::nullopt);
        canvas.set_span_target({&lent, &Store::take, &Store::lend});
        draw_rect_on_canvas(canvas, b.x0, b.y0, b.x1, b.y1, Ink{7}, std::nullopt, 1);
        canvas.flush_spans();
        EXPECT_EQ(lent.px, std::vector<std::uint8_t>(bytes.begin(), bytes.end())) << b.x0 << "," << b.y0;
        const std::uint64_t rows = std::min<std::int64_t>(b.y1, H - 1) - std::max(b.y0, 0) + 1;
        const std::uint64_t n = std::min<std::int64_t>(b.x1, W - 1) - std::max(b.x0, 0) + 1;
        EXPECT_EQ(lent.blocks, rows * (n < 16 ? 1 : n / 16)) << b.x0 << "," << b.y0;
        EXPECT_EQ(lent.tail, rows * (n < 16 ? 0 : n % 16)) << b.x0 << "," << b.y0;
        (void)std::move(canvas).into_image();
    }
}

}  // namespace
