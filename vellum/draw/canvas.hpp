// The canvas the shape rasterisers draw on: an owned copy of the image's
// pixels in one of five layouts, written one pixel at a time through
// put_rgba (the one pixel write; spans are runs of it).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "vellum/draw/ink.hpp"
#include "vellum/draw/line_raster.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::draw {

using raster::dynamic::DynamicImage;

enum class CanvasKind : std::uint8_t { L8, LA8, RGB8, RGBA8, L16 };

// Where a canvas's writes go instead of its own stores (the vector backend's
// span writer): every pixel or span the shapes write arrives here, in the
// order the canvas would have written it, as the pixels (x0..x1, y) inclusive
// with their ink, a batch at a time.
struct CanvasSpan {
    std::uint32_t y, x0, x1;
    Ink ink;
};
// A target's own rows, lent to pixel walks of one ink that store without
// blending (the thin lines and point runs): the walk stores each pixel's
// bytes itself and adds the block stores its joined runs stand for, exactly
// as the target counts a span of n bytes (one block below 16 bytes, else
// n / 16 blocks and n mod 16 tail bytes).
struct CanvasDirectPixels {
    std::uint8_t* bytes = nullptr;  // holds at least height rows of `stride` bytes
    std::size_t stride = 0, bpp = 0;  // bpp 1 ... 4
    std::uint8_t pixel[4] = {};
    std::uint64_t* blocks = nullptr;
    std::uint64_t* tail = nullptr;
    // False when nothing reads the counts: a short walk may then store its
    // pixels without keeping its runs.
    bool counted = true;
};
struct CanvasSpanTarget {
    void* context = nullptr;
    void (*spans)(void* context, const CanvasSpan* spans, std::size_t count) = nullptr;
    // Optional: fills `out` and returns true when pixels of `ink` may be
    // stored straight into the target's rows.
    bool (*direct)(void* context, Ink ink, CanvasDirectPixels& out) = nullptr;
};

// floor(v / 255) for v < 65536, as the blend needs it.
constexpr std::uint32_t div255(std::uint32_t v) { return ((v & 0xFFFFu) * 0x8081u) >> 23; }
// Ink byte s mixed over d with alpha a: floor(((255 - a)·d + a·s + 127) / 255).
constexpr std::uint8_t mix_byte(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
    return static_cast<std::uint8_t>(div255((255 - a) * d + a * s + 127));
}

class NativeDrawCanvas {
public:
    // A copy of `image`: the four 8-bit layouts and 16-bit grey as they are,
    // every other layout as 8-bit RGBA. `blend` is the RGB flag; the 16-bit
    // flag (store byte-swapped) is set when mode is "I;16B".
    static NativeDrawCanvas from_image(const DynamicImage& image, bool blend, const std::optional<std::string>& mode);

    // A canvas over `pixels` itself (no copy) for the four 8-bit layouts and
    // 16-bit grey; every other layout is converted as from_image does.
    static NativeDrawCanvas adopt(DynamicImage pixels, bool blend, const std::optional<std::string>& mode);

    NativeDrawCanvas(const NativeDrawCanvas&) = delete;  // holds pointers into its own pixels
    NativeDrawCanvas& operator=(const NativeDrawCanvas&) = delete;
    NativeDrawCanvas(NativeDrawCanvas&&) noexcept = default;  // the pixels' array moves with them

    CanvasKind kind() const noexcept { return kind_; }
    bool flag() const noexcept { return flag_; }
    void set_flag(bool f) noexcept { flag_ = f; }
    // With a target set, the canvas's own bytes are left alone and every
    // write goes to the target. A write that continues the previous one (same
    // row and ink, the next pixel to its right or left) joins it, so a run of
    // pixels arrives as one span and every pixel is still written once per
    // write. The pending spans are handed over when the batch is full, by
    // flush_spans and by into_image.
    //
    // Spans of a target that lends its rows are stored straight into them
    // (see fill_span); the run they form is counted when it closes.
    void set_span_target(CanvasSpanTarget t) {
        hand_fill_counts();
        target_ = t;
        fill_known_ = false;
        if (!pending_) pending_ = std::make_unique_for_overwrite<CanvasSpan[]>(kPending);
    }
    // Hands every write so far to the target. The target may change what it
    // lends (the blend flag of the next drawing), so it is asked again unless
    // the caller knows it lends the same as before (`same_lending`).
    void flush_spans(bool same_lending = false) {
        if (fill_open_) {
            // The open run counted straight into the target's sums.
            const std::uint64_t n = fill_run_bytes();
            fill_open_ = false;
            *fill_.blocks += fill_blocks_ + span_blocks(n);
            *fill_.tail += fill_tail_ + span_tail(n);
            if (fill_blocks_ | fill_tail_) fill_blocks_ = fill_tail_ = 0;
        } else {
            hand_fill_counts();
        }
        hand_over();
        if (!same_lending) fill_known_ = false;
    }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }

    // Writes one pixel; the caller guarantees x < width and y < height.
    void put_rgba(std::uint32_t x, std::uint32_t y, Ink ink) {
        assert(x < width_ && y < height_);
        if (target_.spans) [[unlikely]] {
            push_span(y, x, x, ink);
            return;
        }
        const std::size_t i = std::size_t{y} * width_ + x;
        const auto b0 = static_cast<std::uint8_t>(ink), b1 = static_cast<std::uint8_t>(ink >> 8);
        const auto b2 = static_cast<std::uint8_t>(ink >> 16), b3 = static_cast<std::uint8_t>(ink >> 24);
        switch (kind_) {
            case CanvasKind::L8: bytes_[i] = b0; break;
            case CanvasKind::LA8:
                bytes_[2 * i] = b0;
                bytes_[2 * i + 1] = b3;
                break;
            case CanvasKind::RGB8: {
                std::uint8_t* p = bytes_ + 3 * i;
                if (flag_) {
                    p[0] = mix_byte(p[0], b0, b3);
                    p[1] = mix_byte(p[1], b1, b3);
                    p[2] = mix_byte(p[2], b2, b3);
                } else {
                    p[0] = b0;
                    p[1] = b1;
                    p[2] = b2;
                }
                break;
            }
            case CanvasKind::RGBA8: {
                std::uint8_t* p = bytes_ + 4 * i;
                p[0] = b0;
                p[1] = b1;
                p[2] = b2;
                p[3] = b3;
                break;
            }
            case CanvasKind::L16:
                words_[i] = flag_ ? static_cast<std::uint16_t>(b1 | b0 << 8) : static_cast<std::uint16_t>(b0 | b1 << 8);
                break;
        }
    }

    // Calls f(write), where write(x, y) stores `ink` at (x, y) exactly as
    // put_rgba does, with the layout and flag chosen once instead of per
    // pixel (the line walks call it for every pixel).
    template <class F>
    void with_pixel_writer(Ink ink, F&& f) {
        if (target_.spans) {
            settle_fill();
            // The lent rows as the fills know them: asked of the target once
            // per ink, not once per line.
            if (fill_direct(ink)) {
                switch (fill_.bpp) {
                    case 1: return direct_walk<1>(ink, fill_, f);
                    case 2: return direct_walk<2>(ink, fill_, f);
                    case 3: return direct_walk<3>(ink, fill_, f);
                    default: return direct_walk<4>(ink, fill_, f);
                }
            }
            f([this, ink](std::uint32_t x, std::uint32_t y) { push_span(y, x, x, ink); });
            return;
        }
        const auto b0 = static_cast<std::uint8_t>(ink), b1 = static_cast<std::uint8_t>(ink >> 8);
        const auto b2 = static_cast<std::uint8_t>(ink >> 16), b3 = static_cast<std::uint8_t>(ink >> 24);
        const std::size_t w = width_;
        std::uint8_t* const p8 = bytes_;
        switch (kind_) {
            case CanvasKind::L8:
                f([=](std::uint32_t x, std::uint32_t y) { p8[std::size_t{y} * w + x] = b0; });
                return;
            case CanvasKind::RGB8:
                if (!flag_) {
                    f([=](std::uint32_t x, std::uint32_t y) {
                        std::uint8_t* q = p8 + 3 * (std::size_t{y} * w + x);
                        q[0] = b0;
                        q[1] = b1;
                        q[2] = b2;
                    });
                    return;
                }
                break;
            case CanvasKind::RGBA8:
                f([=](std::uint32_t x, std::uint32_t y) {
                    std::uint8_t* q = p8 + 4 * (std::size_t{y} * w + x);
                    q[0] = b0;
                    q[1] = b1;
                    q[2] = b2;
                    q[3] = b3;
                });
                return;
            default: break;
        }
        f([this, ink](std::uint32_t x, std::uint32_t y) { put_rgba(x, y, ink); });
    }

    // A walk that can count its pixels a row run at a time: on a target that
    // lends its rows, runs(put, run, ahead, lengths) with put(x, y)
    // storing a pixel, run(y, lo, hi) counting a run of pixels already put,
    // ahead(x, y) naming a pixel soon to come, and lengths(px, n) counting n
    // runs px pixels long; it returns its last run (not counted), and
    // the runs are the ones the pixel writer would join (as
    // for_each_bresenham_run gives them); elsewhere pixels(write) as
    // with_pixel_writer(ink, pixels). A pending span of `ink`, which the
    // walk's first pixel might continue, also takes the pixel writer. A walk
    // of at most kAheadSteps `steps` on lent rows whose counts nobody reads
    // stores its pixels with pixels(write) straight into the rows: it has no
    // row to ask for ahead, and keeping its runs would only cost.
    template <class R, class P>
    void with_run_writer(Ink ink, R&& runs, P&& pixels, std::uint64_t steps = UINT64_MAX) {
        if (target_.spans && target_.direct) {
            settle_fill();
            if (steps <= static_cast<std::uint64_t>(kAheadSteps) && fill_direct(ink) && !fill_.counted) {
                hand_over();  // the writes before it keep their order
                switch (fill_.bpp) {
                    case 1: return plain_walk<1>(pixels);
                    case 2: return plain_walk<2>(pixels);
                    case 3: return plain_walk<3>(pixels);
                    default: return plain_walk<4>(pixels);
                }
            }
            if (!(pending_count_ && pending_[pending_count_ - 1].ink == ink) && fill_direct(ink)) {
                switch (fill_.bpp) {
                    case 1: return direct_runs<1>(ink, fill_, runs);
                    case 2: return direct_runs<2>(ink, fill_, runs);
                    case 3: return direct_runs<3>(ink, fill_, runs);
                    default: return direct_runs<4>(ink, fill_, runs);
                }
            }
        }
        with_pixel_writer(ink, pixels);
    }

    // The pixels (x0..x1, y), inclusive, in order of x. Inline for the
    // target's sake: a filled shape writes one span per row.
    void put_span(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink) {
        assert(x0 <= x1 && x1 < width_ && y < height_);
        if (!target_.spans) return store_span(y, x0, x1, ink);
        if (fill_direct(ink)) fill_span(y, x0, x1, ink);
        else push_span(y, x0, x1, ink);
    }

    // The rows spans of `ink` are stored into when the target lends them,
    // else null: a filler asks for their lines ahead with it.
    const CanvasDirectPixels* lent_rows(Ink ink) { return target_.spans && fill_direct(ink) ? &fill_ : nullptr; }

    // put_span for each of `count` spans (members y, x0, x1) in turn, all of
    // one ink. On a target that lends its rows, the spans after the first
    // are joined, counted and stored in one loop with the run kept in
    // locals: the same bytes, runs and counts as put_span one by one.
    template <class S>
    void put_spans(const S* spans, std::size_t count, Ink ink) {
        if (count == 0) return;
        if (!target_.spans) {
            for (std::size_t i = 0; i < count; ++i) store_span(spans[i].y, spans[i].x0, spans[i].x1, ink);
            return;
        }
        put_span(spans[0].y, spans[0].x0, spans[0].x1, ink);
        if (!fill_direct(ink)) {
            for (std::size_t i = 1; i < count; ++i) push_span(spans[i].y, spans[i].x0, spans[i].x1, ink);
            return;
        }
        switch (fill_.bpp) {
            case 1: return lent_spans<1>(spans + 1, count - 1);
            case 2: return lent_spans<2>(spans + 1, count - 1);
            case 3: return lent_spans<3>(spans + 1, count - 1);
            default: return lent_spans<4>(spans + 1, count - 1);
        }
    }

    // Gives the storage away as an image of the canvas layout.
    DynamicImage into_image() &&;

private:
    static constexpr std::size_t kPending = 256;
    // How far ahead lent_spans asks for a span's lines, and how many of its
    // first bytes. The fills ask for each span's first and last line as
    // they find it, so the batch needs less lead: eight spans beat sixteen
    // for polygons, ellipses and rectangles, grey and RGB.
    static constexpr std::size_t kSpansAhead = 8, kAskedBytes = 1024;

    // put_span on the canvas's own bytes.
    void store_span(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink);

    // The pixel walk of with_pixel_writer on a target that lends its rows.
    // The runs are joined as push_span joins them; each finished run is
    // counted at once, and the last one goes back to the pending spans
    // (stored again, to the same bytes, and counted when flushed) so that
    // later writes may still continue it. A pending span of the same ink
    // that the walk may continue is stored first and becomes its first run.
    // Flattened: with the walk inlined, its run state need not go through
    // memory for every pixel.
    template <std::size_t Bpp, class F>
    [[gnu::flatten]] void direct_walk(Ink ink, const CanvasDirectPixels& d, F&& f) {
        std::uint8_t* const bytes = d.bytes;
        const std::size_t stride = d.stride;
        std::uint8_t px[4];
        for (std::size_t i = 0; i < 4; ++i) px[i] = d.pixel[i];
        const auto store = [=](std::uint32_t x, std::uint32_t y) {
            std::uint8_t* q = bytes + std::size_t{y} * stride + std::size_t{x} * Bpp;
            if constexpr (Bpp == 1) q[0] = px[0];
            else std::memcpy(q, px, Bpp);
        };
        // A run no pixel joins (y never reaches UINT32_MAX) stands for "no
        // run yet", so the walk keeps no flag; the one block it counts when
        // the first pixel closes it is taken back at the end.
        CanvasSpan run{UINT32_MAX, 0, 0, ink};
        bool continued = false;
        if (pending_count_ && pending_[pending_count_ - 1].ink == ink) {
            run = pending_[--pending_count_];
            hand_over();
            for (std::uint32_t x = run.x0; x <= run.x1; ++x) store(x, run.y);
            continued = true;
        } else {
            hand_over();
        }
        std::uint64_t blocks = 0, tail = 0;
        // Without branches on the run's state: where a line's rows change
        // in no regular pattern, a branch would often be mispredicted.
        f([&](std::uint32_t x, std::uint32_t y) {
            store(x, y);
            if (y == run.y) {
                if (x == run.x1 + 1) {
                    run.x1 = x;
                    return;
                }
                if (x + 1 == run.x0) {
                    run.x0 = x;
                    return;
                }
            }
            const std::uint64_t n = (std::uint64_t{run.x1} - run.x0 + 1) * Bpp;  // the closed run's bytes
            blocks += span_blocks(n);
            tail += span_tail(n);
            run.x0 = run.x1 = x;
            run.y = y;
        });
        const bool have = run.y != UINT32_MAX;
        if (have && !continued) --blocks;  // the stand-in run closed by the first pixel
        *d.blocks += blocks;
        *d.tail += tail;
        if (have) pending_[pending_count_++] = run;
    }

    // with_run_writer on a target that lends its rows (fill_direct(ink)),
    // nothing of `ink` pending: every pixel is stored at once and every run
    // counted as the target counts a span; the last run, which the walk
    // returns, stays open as a lent span's run does (see fill_span), so that
    // later writes may continue it, and is counted when it closes.
    template <std::size_t Bpp, class F>
    [[gnu::flatten]] void direct_runs(Ink ink, const CanvasDirectPixels& d, F&& f) {
        hand_over();
        std::uint8_t* const bytes = d.bytes;
        const std::size_t stride = d.stride;
        std::uint32_t word = 0;  // one pixel's bytes
        std::memcpy(&word, d.pixel, Bpp);
        std::uint64_t blocks = 0, tail = 0;
        // Captured by value: the stores are bytes, which may alias anything
        // the walk reads through a reference.
        const auto put = [=](std::uint32_t x, std::uint32_t y) {
            std::memcpy(bytes + std::size_t{y} * stride + std::size_t{x} * Bpp, &word, Bpp);
        };
        const auto base = reinterpret_cast<std::uintptr_t>(bytes);
        // A run's count depends on its length alone, so the walk may give
        // many runs of one length at once.
        const auto lengths = [&](std::uint64_t px, std::uint64_t n) {
            const std::uint64_t bytes = px * Bpp;  // px < 2^32, n < 2^32: no overflow below
            blocks += n * span_blocks(bytes);
            tail += n * span_tail(bytes);
        };
        const auto run = [&](std::uint32_t, std::uint32_t lo, std::uint32_t hi) {
            const std::uint64_t n = (std::uint64_t{hi} - lo + 1) * Bpp;
            blocks += span_blocks(n);
            tail += span_tail(n);
        };
        // A walk along x moves to the next row now and then: the machine
        // fetches such rows ahead by itself while they lie within a page of
        // each other, and only rows a page or more apart are worth asking for.
        const auto last = stride >= kPageBytes ? f(put, run, AheadRows<Bpp, true>{base, stride}, lengths)
                                               : f(put, run, AheadRows<Bpp, false>{base, stride}, lengths);
        if (blocks | tail) {  // a short line closes no run: no store for it
            *d.blocks += blocks;
            *d.tail += tail;
        }
        if (last.some()) {
            // Nothing is pending, no run is open, and `ink` is the lent rows' ink.
            fill_run_ = {last.y, last.lo, last.hi, ink};
            fill_open_ = true;
        }
    }

    // pixels(write) with write(x, y) storing the lent pixel at (x, y).
    template <std::size_t Bpp, class P>
    void plain_walk(P&& pixels) {
        std::uint8_t* const bytes = fill_.bytes;
        const std::size_t stride = fill_.stride;
        std::uint32_t word = 0;  // one pixel's bytes
        std::memcpy(&word, fill_.pixel, Bpp);
        pixels([=](std::uint32_t x, std::uint32_t y) {
            std::memcpy(bytes + std::size_t{y} * stride + std::size_t{x} * Bpp, &word, Bpp);
        });
    }

    static constexpr std::size_t kPageBytes = 4096;

    // A span of `bytes` as the target counts it: whole 16-byte blocks, or one
    // block for a shorter span, and the bytes past the last whole block.
    static constexpr std::uint64_t span_blocks(std::uint64_t bytes) { return bytes < 16 ? 1 : bytes / 16; }
    static constexpr std::uint64_t span_tail(std::uint64_t bytes) { return bytes >= 16 ? bytes % 16 : 0; }

    // Asks for the line of a pixel some steps ahead; the address is formed in
    // integers (the pixel may lie off the canvas), and a prefetch never
    // faults. AlongX: asked along rows too (see for_each_bresenham_run).
    template <std::size_t Bpp, bool AlongX>
    struct AheadRows {
        static constexpr bool along_x = AlongX;
        std::uintptr_t base;
        std::size_t stride;
        void operator()(std::int64_t x, std::int64_t y) const {
            __builtin_prefetch(reinterpret_cast<const void*>(base + static_cast<std::uintptr_t>(y) * stride +
                                                             static_cast<std::uintptr_t>(x) * Bpp),
                               1);
        }
    };

    void hand_over() {
        if (pending_count_) target_.spans(target_.context, pending_.get(), pending_count_);
        pending_count_ = 0;
    }

    // True when spans of `ink` may be stored straight into the target's rows
    // (asked once per ink until the next flush).
    bool fill_direct(Ink ink) {
        if (!fill_known_ || fill_ink_ != ink) [[unlikely]] {
            hand_fill_counts();
            fill_known_ = true;
            fill_ink_ = ink;
            fill_ok_ = target_.direct && target_.direct(target_.context, ink, fill_) && fill_.bpp >= 1 && fill_.bpp <= 4;
            // Asked again after every drawing of a run: no division per byte.
            if (fill_ok_ && fill_.bpp > 1)
                for (std::size_t k = 0; k < sizeof fill_pattern_; k += fill_.bpp)
                    std::memcpy(fill_pattern_ + k, fill_.pixel, fill_.bpp);
            else if (fill_ok_)
                std::memset(fill_pattern_, fill_.pixel[0], sizeof fill_pattern_);
        }
        return fill_ok_;
    }

    // n bytes of whole pixels from a 48-byte pattern of them, with stores of
    // fixed sizes. The second, overlapping store of each pair takes the
    // pattern from the same offset, so both write the bytes the pixels hold
    // there.
    static void store_pattern(std::uint8_t* q, const std::uint8_t* pattern, std::size_t n) {
        for (; n > 48; n -= 48, q += 48) std::memcpy(q, pattern, 48);
        if (n >= 16) {
            std::memcpy(q, pattern, 16);
            if (n > 32) std::memcpy(q + 16, pattern + 16, 16);
            std::memcpy(q + n - 16, pattern + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(q, pattern, 8);
            std::memcpy(q + n - 8, pattern + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(q, pattern, 4);
            std::memcpy(q + n - 4, pattern + n - 4, 4);
        } else if (n >= 2) {
            std::memcpy(q, pattern, 2);
            std::memcpy(q + n - 2, pattern + n - 2, 2);
        } else {
            q[0] = pattern[0];
        }
    }

    // The pixels (x0..x1, y) stored from the lent pattern: short spans with
    // stores of fixed sizes, no call.
    void store_fill(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
        std::uint8_t* q = fill_.bytes + std::size_t{y} * fill_.stride + std::size_t{x0} * fill_.bpp;
        const std::size_t n = (std::size_t{x1} - x0 + 1) * fill_.bpp;
        if (fill_.bpp == 1 && n > sizeof fill_pattern_) {
            std::memset(q, fill_pattern_[0], n);
            return;
        }
        store_pattern(q, fill_pattern_, n);
    }

    // The open run's block stores, counted as the target counts one span:
    // into the canvas's own sums, handed to the target's by hand_fill_counts.
    std::uint64_t fill_run_bytes() const { return (std::uint64_t{fill_run_.x1} - fill_run_.x0 + 1) * fill_.bpp; }

    void count_fill_run() {
        const std::uint64_t n = fill_run_bytes();
        fill_blocks_ += span_blocks(n);
        fill_tail_ += span_tail(n);
        fill_open_ = false;
    }

    void hand_fill_counts() {
        if (fill_blocks_ | fill_tail_) {
            *fill_.blocks += fill_blocks_;
            *fill_.tail += fill_tail_;
            fill_blocks_ = fill_tail_ = 0;
        }
    }

    // A span stored at once, joined into runs by push_span's rules: the last
    // pending span it continues is stored first and becomes the open run;
    // the open run is counted when a span leaves it. While a run is open
    // nothing is pending, so the writes keep their order.
    void fill_span(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink) {
        if (pending_count_) {
            const CanvasSpan last = pending_[pending_count_ - 1];
            if (last.y == y && last.ink == ink && (x0 == last.x1 + 1 || x1 + 1 == last.x0)) {
                --pending_count_;
                hand_over();
                store_fill(last.y, last.x0, last.x1);
                fill_run_ = last;
                fill_open_ = true;
            } else {
                hand_over();
            }
        }
        // The run's state first, the bytes last: the stores may alias the
        // canvas's members as far as the compiler knows.
        const bool same_row = fill_open_ && fill_run_.y == y && fill_run_.ink == ink;
        if (same_row && x0 == fill_run_.x1 + 1) {
            fill_run_.x1 = x1;
        } else if (same_row && x1 + 1 == fill_run_.x0) {
            fill_run_.x0 = x0;
        } else {
            if (fill_open_) count_fill_run();
            fill_run_ = {y, x0, x1, ink};
            fill_open_ = true;
        }
        store_fill(y, x0, x1);
    }

    // fill_span for spans of the open run's ink right after a fill_span
    // (nothing pending, a run open): the join, count and store of each.
    template <std::size_t Bpp, class S>
    void lent_spans(const S* spans, std::size_t count) {
        assert(fill_open_ && pending_count_ == 0 && fill_.bpp == Bpp);
        CanvasSpan run = fill_run_;
        std::uint64_t blocks = 0, tail = 0;
        std::uint8_t* const bytes = fill_.bytes;
        const std::size_t stride = fill_.stride;
        // The rows of a large image are not in cache, and a filled shape's
        // spans lie on rows far apart: each store would wait on its lines.
        // The lines of the span kSpansAhead further on are asked for first,
        // so that several spans' lines are on their way at once.
        // (Written out in the loop: a loop of nothing but prefetches may be
        // dropped by the compiler as having no effect.)
        for (std::size_t i = 0; i < count; ++i) {
            if (i == 0) {
                // The batch's first spans: their first lines at least.
                for (std::size_t k = 0; k < kSpansAhead && k < count; ++k)
                    __builtin_prefetch(bytes + std::size_t{spans[k].y} * stride + std::size_t{spans[k].x0} * Bpp, 1);
            }
            if (i + kSpansAhead < count) {
                const S& a = spans[i + kSpansAhead];
                const std::uint8_t* q = bytes + std::size_t{a.y} * stride + std::size_t{a.x0} * Bpp;
                const std::size_t n = (std::size_t{a.x1} - a.x0 + 1) * Bpp;
                const std::size_t asked = std::min(n, kAskedBytes);
                for (std::size_t o = 0; o < asked; o += 64) __builtin_prefetch(q + o, 1);
                __builtin_prefetch(q + asked - 1, 1);
            }
            const std::uint32_t y = spans[i].y, x0 = spans[i].x0, x1 = spans[i].x1;
            assert(x0 <= x1 && x1 < width_ && y < height_);
            if (y == run.y && x0 == run.x1 + 1) {
                run.x1 = x1;
            } else if (y == run.y && x1 + 1 == run.x0) {
                run.x0 = x0;
            } else {
                const std::uint64_t n = (std::uint64_t{run.x1} - run.x0 + 1) * Bpp;
                blocks += span_blocks(n);
                tail += span_tail(n);
                run.y = y;
                run.x0 = x0;
                run.x1 = x1;
            }
            std::uint8_t* q = bytes + std::size_t{y} * stride + std::size_t{x0} * Bpp;
            const std::size_t n = (std::size_t{x1} - x0 + 1) * Bpp;
            if (Bpp == 1 && n > sizeof fill_pattern_) std::memset(q, fill_pattern_[0], n);
            else store_pattern(q, fill_pattern_, n);
        }
        fill_run_ = run;
        fill_blocks_ += blocks;
        fill_tail_ += tail;
    }

    // Any other write: the open run goes back to the pending spans (stored
    // again, to the same bytes, and counted when handed over), so that the
    // write may still continue it.
    void settle_fill() {
        if (!fill_open_) return;
        pending_[pending_count_++] = fill_run_;  // nothing else is pending
        fill_open_ = false;
    }

    void push_span(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Ink ink) {
        settle_fill();
        if (pending_count_) {
            CanvasSpan& last = pending_[pending_count_ - 1];
            if (last.y == y && last.ink == ink) {
                if (x0 == last.x1 + 1) {
                    last.x1 = x1;
                    return;
                }
                if (x1 + 1 == last.x0) {
                    last.x0 = x0;
                    return;
                }
            }
            if (pending_count_ == kPending) hand_over();
        }
        pending_[pending_count_++] = {y, x0, x1, ink};
    }

    explicit NativeDrawCanvas(DynamicImage pixels, CanvasKind kind, bool flag);

    DynamicImage pixels_;
    CanvasKind kind_;
    bool flag_;
    std::uint32_t width_, height_;
    std::uint8_t* bytes_ = nullptr;    // the 8-bit layouts
    std::uint16_t* words_ = nullptr;   // L16
    CanvasSpanTarget target_;
    std::unique_ptr<CanvasSpan[]> pending_;
    std::size_t pending_count_ = 0;
    // The lent rows for spans of fill_ink_ (fill_ok_), the run stored there
    // but not yet counted (fill_open_), and the counts of closed runs not yet
    // added to the target's.
    CanvasDirectPixels fill_;
    std::uint64_t fill_blocks_ = 0, fill_tail_ = 0;
    std::uint8_t fill_pattern_[48] = {};  // 48: whole pixels of 1 to 4 bytes
    CanvasSpan fill_run_{};
    Ink fill_ink_ = 0;
    bool fill_known_ = false, fill_ok_ = false, fill_open_ = false;
};

}  // namespace vellum::draw
