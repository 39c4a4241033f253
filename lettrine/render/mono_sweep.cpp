#include "lettrine/render/mono_sweep.hpp"

#include <algorithm>
#include <vector>

namespace lettrine::render {

namespace {

// Flipped: the scanlines are the bitmap's columns.
template <bool Flipped>
class Sweep {
public:
    Sweep(MonoProfiles& profiles, MonoScratch& scratch, MonoPrecision pr, std::int64_t width, std::int64_t rows,
          std::int64_t pitch, std::span<std::uint8_t> buf)
        : prof_(profiles.list), xs_(profiles.xs), scratch_(scratch), pr_(pr), width_(width), rows_(rows),
          pitch_(pitch), buf_(buf) {}

    void run() {
        std::vector<std::size_t>& waiting = scratch_.waiting;
        waiting.clear();
        for (std::size_t i = 0; i < prof_.size(); ++i)
            if (prof_[i].height > 0) waiting.push_back(i);
        if (waiting.empty()) return;
        // By start, equal starts in creation order: a stable sort of the
        // list, which is in creation order.
        std::sort(waiting.begin(), waiting.end(), [&](std::size_t a, std::size_t b) {
            return prof_[a].start < prof_[b].start || (prof_[a].start == prof_[b].start && a < b);
        });
        std::int64_t last = prof_[waiting[0]].start;
        for (std::size_t i : waiting) last = std::max(last, prof_[i].start + prof_[i].height - 1);
        const std::int64_t scanlines = Flipped ? width_ : rows_;
        std::vector<std::size_t>& asc = scratch_.ascending;
        std::vector<std::size_t>& desc = scratch_.descending;
        asc.clear();
        desc.clear();
        std::size_t wp = 0;
        for (std::int64_t y = prof_[waiting[0]].start; y <= last; ++y) {
            while (wp < waiting.size() && prof_[waiting[wp]].start == y) {
                const std::size_t i = waiting[wp++];
                auto& list = (prof_[i].flags & kMonoAscending) ? asc : desc;
                auto it = std::find_if(list.begin(), list.end(), [&](std::size_t j) { return prof_[j].x >= prof_[i].x; });
                list.insert(it, i);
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

    void draw_scanline(std::int64_t y, const std::vector<std::size_t>& asc, const std::vector<std::size_t>& desc) {
        const std::int64_t span = Flipped ? rows_ : width_;  // positions along the scanline
        std::vector<std::pair<std::size_t, std::size_t>>& queue = scratch_.dropouts;
        queue.clear();
        const std::size_t n = std::min(asc.size(), desc.size());
        for (std::size_t k = 0; k < n; ++k) {
            MonoProfile& a = prof_[asc[k]];
            MonoProfile& b = prof_[desc[k]];
            const std::int64_t x1 = std::min(a.x, b.x), x2 = std::max(a.x, b.x);
            const std::int64_t c = ceiling(x1), f = floor_(x2);
            if (c <= f) {
                if constexpr (!Flipped) {
                    const std::int64_t p0 = std::max<std::int64_t>(c >> pr_.bits, 0);
                    const std::int64_t p1 = std::min<std::int64_t>(f >> pr_.bits, width_ - 1);
                    if (p0 <= p1) set_span(y, p0, p1);
                } else {
                    if (x1 == c && (x1 >> pr_.bits) >= 0 && (x1 >> pr_.bits) < rows_) set(y, x1 >> pr_.bits);
                    if (x2 == f && (x2 >> pr_.bits) >= 0 && (x2 >> pr_.bits) < rows_) set(y, x2 >> pr_.bits);
                }
                continue;
            }
            const std::uint8_t mode = a.flags & 7;
            if (mode & 2) continue;
            if ((mode & 1) && a.contour == b.contour) {
                const bool wide = x2 - x1 >= pr_.half;
                const bool upper = a.height == 1 && a.has_link && a.link == desc[k];
                const bool lower = b.has_link && b.link == asc[k] && a.offset == 0;
                if (upper && !(wide && (a.flags & kMonoOvershootTop))) continue;
                if (lower && !(wide && (a.flags & kMonoOvershootBottom))) continue;
            }
            std::int64_t p, alt;
            if (mode & 4) {
                p = floor_((x1 + x2 + pr_.precision * 63 / 64) >> 1);
                alt = x1 > p ? p + pr_.precision : p - pr_.precision;
            } else {
                p = f;
                alt = c;
            }
            a.x = p >> pr_.bits;
            b.x = alt >> pr_.bits;
            a.flags |= kMonoDropoutPending;
            queue.emplace_back(asc[k], desc[k]);
        }
        for (auto [ai, bi] : queue) {
            MonoProfile& a = prof_[ai];
            const MonoProfile& b = prof_[bi];
            if (!(a.flags & kMonoDropoutPending)) continue;
            const bool a_in = a.x >= 0 && a.x < span, b_in = b.x >= 0 && b.x < span;
            if (a_in) {
                if (!(b_in && is_set(y, b.x))) set(y, a.x);
            } else if (b_in) {
                set(y, b.x);
            }
            a.flags &= static_cast<std::uint8_t>(~kMonoDropoutPending);
        }
    }

    void increment(std::vector<std::size_t>& list, int d) {
        std::size_t out = 0;
        for (std::size_t i : list) {
            MonoProfile& p = prof_[i];
            if (--p.height == 0) continue;
            p.offset = static_cast<std::size_t>(static_cast<std::int64_t>(p.offset) + d);
            p.x = xs_[p.begin + p.offset];
            list[out++] = i;
        }
        list.resize(out);
        // Stable insertion sort by x: the lists are short and nearly sorted.
        for (std::size_t k = 1; k < list.size(); ++k) {
            const std::size_t v = list[k];
            std::size_t j = k;
            for (; j > 0 && prof_[list[j - 1]].x > prof_[v].x; --j) list[j] = list[j - 1];
            list[j] = v;
        }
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
    if (flipped) {
        Sweep<true>(profiles, scratch, pr, width, rows, pitch, buffer).run();
    } else {
        Sweep<false>(profiles, scratch, pr, width, rows, pitch, buffer).run();
    }
}

}  // namespace lettrine::render
