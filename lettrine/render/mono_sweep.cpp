/*
 * Fills a 1-bit bitmap from the builder's profiles, one scanline at a time. Sweep::run activates
 * profiles by start into x-sorted ascending and descending lists. draw_scanline pairs the k-th
 * entry of each list and fills the pixel centres between the pair, or hands a gap with no centre
 * in it to keep_dropout. increment then moves every active profile to its next x. With the
 * template flag set, scanlines are bitmap columns and only edge-centre pixels and drop-outs are
 * set. Profiles, x values and the working lists are borrowed from the caller, and the bitmap is
 * only ORed into.
 */
#include "lettrine/render/mono_sweep.hpp"

#include <algorithm>
#include <vector>

namespace lettrine::render {

namespace {

// Flipped: the scanlines are the bitmap's columns.
template <bool Flipped>
class Sweep {
public:
    // Holds references to one pass's profiles and x list and to the shared scratch, so these must
    // outlive the sweep.
    Sweep(MonoProfiles& profiles, MonoScratch& scratch, MonoPrecision pr, std::int64_t width, std::int64_t rows,
          std::int64_t pitch, std::span<std::uint8_t> buf)
        : prof_(profiles.list), xs_(profiles.xs), scratch_(scratch), pr_(pr), width_(width), rows_(rows),
          pitch_(pitch), buf_(buf) {}

    void run() {
        std::vector<std::size_t>& waiting = scratch_.waiting;
        waiting.clear();
        for (std::size_t i = 0; i < prof_.size(); ++i)
            if (prof_[i].height > 0) waiting.push_back(i);
        // A pass with no profile crossing a scanline draws nothing.
        if (waiting.empty()) return;
        // By start, equal starts in creation order: a stable sort of the
        // list, which is in creation order.
        std::sort(waiting.begin(), waiting.end(), [&](std::size_t a, std::size_t b) {
            return prof_[a].start < prof_[b].start || (prof_[a].start == prof_[b].start && a < b);
        });
        // last is the highest scanline any profile reaches, start + height - 1: start 3 with
        // height 4 ends on 6.
        std::int64_t last = prof_[waiting[0]].start;
        for (std::size_t i : waiting) last = std::max(last, prof_[i].start + prof_[i].height - 1);
        const std::int64_t scanlines = Flipped ? width_ : rows_;
        std::vector<MonoActive>& asc = scratch_.ascending;
        std::vector<MonoActive>& desc = scratch_.descending;
        asc.clear();
        desc.clear();
        std::size_t wp = 0;
        // Every scanline from the lowest start to last is stepped, but only those in [0,
        // scanlines) are drawn, so each profile's place in xs stays in step with y.
        for (std::int64_t y = prof_[waiting[0]].start; y <= last; ++y) {
            for (; wp < waiting.size() && prof_[waiting[wp]].start == y; ++wp) {
                const std::size_t i = waiting[wp];
                const MonoProfile& p = prof_[i];
                auto& list = (p.flags & kMonoAscending) ? asc : desc;
                // The new entry goes before the first one with an equal or greater x, which keeps
                // the list sorted by x.
                auto it = std::find_if(list.begin(), list.end(), [&](const MonoActive& a) { return a.x >= p.x; });
                // Descending profiles begin at offset count - 1, the x of their lowest scanline,
                // and increment reads them backwards with d = -1.
                list.insert(it, MonoActive{p.x, p.begin + p.offset, p.height, i});
            }
            if (y >= 0 && y < scanlines) draw_scanline(y, asc, desc);
            increment(asc, 1);
            increment(desc, -1);
        }
    }

private:
    std::int64_t ceiling(std::int64_t v) const { return (v + pr_.precision - 1) & -pr_.precision; }
    std::int64_t floor_(std::int64_t v) const { return v & -pr_.precision; }

    // Pixel at scanline y, position p along it.
    std::size_t byte_of(std::int64_t y, std::int64_t p, std::uint8_t& mask) const {
        // In the flipped pass, scanline y is a column and p is a row. Row 0 is the buffer's last
        // row, and bits run from most significant first in each byte.
        const std::int64_t col = Flipped ? y : p, row = Flipped ? p : y;
        mask = static_cast<std::uint8_t>(0x80 >> (col & 7));
        return static_cast<std::size_t>((rows_ - 1 - row) * pitch_ + col / 8);
    }
    void set(std::int64_t y, std::int64_t p) {
        std::uint8_t m;
        const std::size_t i = byte_of(y, p, m);
        buf_[i] |= m;
    }
    bool is_set(std::int64_t y, std::int64_t p) const {
        std::uint8_t m;
        const std::size_t i = byte_of(y, p, m);
        return buf_[i] & m;
    }
    // Pixels p0 .. p1 (0 <= p0 <= p1 < width) of row y.
    void set_span(std::int64_t y, std::int64_t p0, std::int64_t p1) {
        std::uint8_t* row = buf_.data() + (rows_ - 1 - y) * pitch_;
        const std::int64_t b0 = p0 >> 3, b1 = p1 >> 3;
        // With p0 = 3 and p1 = 12, head is 0x1F (pixels 3 to 7 of byte 0) and tail is 0xF8 (pixels
        // 8 to 12 of byte 1).
        const auto head = static_cast<std::uint8_t>(0xFF >> (p0 & 7));
        const auto tail = static_cast<std::uint8_t>(0xFF << (7 - (p1 & 7)));
        if (b0 == b1) {
            row[b0] |= head & tail;
            return;
        }
        row[b0] |= head;
        for (std::int64_t b = b0 + 1; b < b1; ++b) row[b] = 0xFF;
        row[b1] |= tail;
    }

    void draw_scanline(std::int64_t y, std::vector<MonoActive>& asc, std::vector<MonoActive>& desc) {
        const std::int64_t span = Flipped ? rows_ : width_;  // positions along the scanline
        std::vector<std::size_t>& queue = scratch_.dropouts;
        queue.clear();
        // The k-th ascending and k-th descending profile by x are taken as the two edges of one
        // span.
        const std::size_t n = std::min(asc.size(), desc.size());
        for (std::size_t k = 0; k < n; ++k) {
            MonoActive& a = asc[k];
            MonoActive& b = desc[k];
            const std::int64_t x1 = std::min(a.x, b.x), x2 = std::max(a.x, b.x);
            // Pixel centres lie on multiples of the precision, so c and f are the first and last
            // centre inside [x1, x2].
            const std::int64_t c = ceiling(x1), f = floor_(x2);
            if (c <= f) {
                if constexpr (!Flipped) {
                    // Clamping to the width lets a span that lies partly off the bitmap still draw
                    // its visible part.
                    const std::int64_t p0 = std::max<std::int64_t>(c >> pr_.bits, 0);
                    const std::int64_t p1 = std::min<std::int64_t>(f >> pr_.bits, width_ - 1);
                    if (p0 <= p1) set_span(y, p0, p1);
                } else {
                    // Here only pixels whose centre lies exactly on one of the two edges are set,
                    // not the run between them.
                    if (x1 == c && (x1 >> pr_.bits) >= 0 && (x1 >> pr_.bits) < rows_) set(y, x1 >> pr_.bits);
                    if (x2 == f && (x2 >> pr_.bits) >= 0 && (x2 >> pr_.bits) < rows_) set(y, x2 >> pr_.bits);
                }
                continue;
            }
            // No centre lies between the edges, so both sit in one gap between neighbouring
            // centres: a drop-out candidate.
            if (keep_dropout(a, b, x1, x2, c, f)) queue.push_back(k);
        }
        // Each ascending profile is in one pair, so each pair is resolved
        // once, in the order found.
        for (std::size_t k : queue) {
            const MonoActive& a = asc[k];
            const MonoActive& b = desc[k];
            // a.x and b.x now hold pixel indices from keep_dropout. This is harmless because
            // increment reloads x from xs_.
            const bool a_in = a.x >= 0 && a.x < span, b_in = b.x >= 0 && b.x < span;
            if (a_in) {
                // The chosen pixel is skipped if the alternative is already set. The alternative
                // is used only when the chosen pixel lies off the bitmap.
                if (!(b_in && is_set(y, b.x))) set(y, a.x);
            } else if (b_in) {
                set(y, b.x);
            }
        }
    }

    // A drop-out candidate between a and b: decides by the contour's mode
    // whether it is drawn, and if so leaves its pixel in a.x and the
    // alternative in b.x.
    bool keep_dropout(MonoActive& a, MonoActive& b, std::int64_t x1, std::int64_t x2, std::int64_t c, std::int64_t f) {
        const MonoProfile& pa = prof_[a.profile];
        const MonoProfile& pb = prof_[b.profile];
        // Mode bit 2 turns drop-out control off. Bit 1 drops stubs within one contour. Bit 4 picks
        // the centre nearest the gap's middle instead of the one left of it.
        const std::uint8_t mode = pa.flags & 7;
        if (mode & 2) return false;
        if ((mode & 1) && pa.contour == pb.contour) {
            const bool wide = x2 - x1 >= pr_.half;
            // upper means a is on its last scanline and its contour continues into b. lower means
            // b continues into a while a is on its first scanline. Either is kept only if the gap
            // is at least half a pixel wide and a has that end's overshoot flag.
            const bool upper = a.height == 1 && pa.has_link && pa.link == b.profile;
            const bool lower = pb.has_link && pb.link == a.profile && a.at == pa.begin;
            if (upper && !(wide && (pa.flags & kMonoOvershootTop))) return false;
            if (lower && !(wide && (pa.flags & kMonoOvershootBottom))) return false;
        }
        std::int64_t p, alt;
        if (mode & 4) {
            // Say the precision is 64: x1 = 70 and x2 = 100 give (70 + 100 + 63) >> 1 = 116,
            // floored to 64. So p is pixel 1, and since x1 lies right of p, alt is pixel 2.
            p = floor_((x1 + x2 + pr_.precision * 63 / 64) >> 1);
            alt = x1 > p ? p + pr_.precision : p - pr_.precision;
        } else {
            // Otherwise the centre left of the gap is drawn, with the centre right of it as the
            // alternative.
            p = f;
            alt = c;
        }
        a.x = p >> pr_.bits;
        b.x = alt >> pr_.bits;
        return true;
    }

    // One scanline on: profiles that end leave, the others read their next
    // x and are inserted by it among those already stepped (a stable
    // insertion sort: the lists are short and nearly sorted). Fields are
    // moved one by one: a whole-record copy would read back in wide loads
    // what was just written in narrow stores.
    void increment(std::vector<MonoActive>& list, int d) {
        std::size_t out = 0;
        for (std::size_t k = 0; k < list.size(); ++k) {
            // Profiles whose height runs out leave here. Compaction writes slot j <= k only after
            // list[k] has been read into locals.
            const std::int64_t height = list[k].height - 1;
            if (height == 0) continue;
            const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(list[k].at) + d);
            const std::int64_t x = xs_[at];
            const std::size_t profile = list[k].profile;
            std::size_t j = out++;
            // The strict comparison keeps entries with equal x in stepping order.
            for (; j > 0 && list[j - 1].x > x; --j) {
                list[j].x = list[j - 1].x;
                list[j].at = list[j - 1].at;
                list[j].height = list[j - 1].height;
                list[j].profile = list[j - 1].profile;
            }
            list[j].x = x;
            list[j].at = at;
            list[j].height = height;
            list[j].profile = profile;
        }
        list.resize(out);
    }

    std::vector<MonoProfile>& prof_;
    const std::vector<std::int64_t>& xs_;
    MonoScratch& scratch_;
    MonoPrecision pr_;
    std::int64_t width_, rows_, pitch_;
    std::span<std::uint8_t> buf_;
};

}  // namespace

void sweep_mono_profiles(MonoProfiles& profiles, MonoScratch& scratch, MonoPrecision pr, bool flipped,
                         std::int64_t width, std::int64_t rows, std::int64_t pitch, std::span<std::uint8_t> buffer) {
    // The template argument makes the flip a compile-time choice in byte_of and draw_scanline.
    if (flipped) {
        Sweep<true>(profiles, scratch, pr, width, rows, pitch, buffer).run();
    } else {
        Sweep<false>(profiles, scratch, pr, width, rows, pitch, buffer).run();
    }
}

}  // namespace lettrine::render
