#include "pictor/codecs/webp/encode/vp8l/backward_refs.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8l/entropy.hpp"
#include "pictor/codecs/webp/encode/vp8l/trace_back.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"

namespace pictor::codecs::webp::encode::vp8l {
namespace {

using Status = std::expected<void, error::CodecError>;
namespace ll = native::lossless;

// Entry y * 16 + 8 - x: position of the neighbour (x, y) in the decoder's distance map, for x in
// -7..8 and y in 0..7; entries 8..15 (y = 0, x <= 0) are never read.
constexpr std::array<std::uint8_t, 128> make_plane_lut() {
    std::array<std::uint8_t, 128> lut{};
    for (auto& v : lut) v = 255;
    for (std::size_t i = 0; i < ll::kDistanceMap.size(); ++i) {
        const int x = ll::kDistanceMap[i][0], y = ll::kDistanceMap[i][1];
        lut[static_cast<std::size_t>(y * 16 + 8 - x)] = static_cast<std::uint8_t>(i);
    }
    return lut;
}
constexpr auto kPlaneToCode = make_plane_lut();
static_assert(kPlaneToCode[0] == 96 && kPlaneToCode[7] == 1 && kPlaneToCode[8] == 255);

// How many positions ahead the search asks for the start of a walk.
constexpr std::size_t kWalkAhead = 16;
// The bucket lists of a larger image (eight bytes a pixel) are released once its search ends.
constexpr std::size_t kKeepBucketsBelow = 65536;
// The walk start of a position inside an over-long run at the very start: position 0, never
// listed, met again and again.
constexpr std::uint32_t kZeroLoop = 0;
// Marks a walk start whose candidates all differ from the position's pixel (slots stay below
// 2^31: at most 2^28 pixels and 2^18 opening entries).
constexpr std::uint32_t kNoPixelHit = std::uint32_t{1} << 31;

std::uint32_t pair_hash(std::uint32_t a, std::uint32_t b) {
    return (a * 0x5BD1E996u + b * 0xC6A4A793u) >> (32 - kHashBits);
}

BackwardRefs take_spare(RefWork& work) {
    if (work.pool.empty()) return {};
    BackwardRefs r = std::move(work.pool.back());
    work.pool.pop_back();
    r.clear();
    return r;
}

}  // namespace

// Distances are counted as the plain pixel distance, as the estimate has always done.
std::uint64_t count_with_cache(std::span<const std::uint32_t> pixels, const BackwardRefs& refs, unsigned t,
                               bool distances, RefWork& work) {
    const std::size_t green = 280 + (t ? (std::size_t{1} << t) : 0);
    auto& h = work.histogram;
    h.assign(green + 3 * 256 + (distances ? 40 : 0), 0);
    auto& cache = work.cache;
    if (t) cache.assign(std::size_t{1} << t, 0);
    std::uint64_t extra = 0;
    std::size_t p = 0;
    auto add_literal = [&](std::uint32_t v) {
        ++h[(v >> 8) & 0xFF];
        ++h[green + ((v >> 16) & 0xFF)];
        ++h[green + 256 + (v & 0xFF)];
        ++h[green + 512 + (v >> 24)];
    };
    for (const BackwardRef r : refs) {
        switch (r.tag()) {
            case BackwardRef::Literal: {
                const std::uint32_t v = r.argb();
                if (t) {
                    const std::uint32_t key = ll::cache_slot(v, t);
                    if (cache[key] == v) {
                        ++h[280 + key];
                    } else {
                        add_literal(v);
                        cache[key] = v;
                    }
                } else {
                    add_literal(v);
                }
                p += 1;
                break;
            }
            case BackwardRef::Copy: {
                const PrefixCode lc = prefix_code(r.length());
                ++h[256 + lc.code];
                if (distances) {
                    const PrefixCode dc = prefix_code(r.distance());
                    ++h[green + 768 + dc.code];
                    extra += lc.extra_bits + dc.extra_bits;
                }
                if (t) {
                    for (std::uint32_t k = 0; k < r.length(); ++k) cache[ll::cache_slot(pixels[p + k], t)] = pixels[p + k];
                }
                p += r.length();
                break;
            }
            case BackwardRef::CacheIdx:
                ++h[280 + r.index()];
                p += 1;
                break;
        }
    }
    return extra;
}

std::uint64_t count_cache_sizes(std::span<const std::uint32_t> pixels, const BackwardRefs& refs, unsigned hi,
                                RefWork& work) {
    // Every size counts what no cache counts, less the literals its cache catches: the counts
    // without a cache are taken once, and each size keeps only its hits (as wrapping
    // differences, exact once added back).
    auto& hs = work.cache_histograms;
    if (hs.size() < hi + 1) hs.resize(hi + 1);
    for (unsigned t = 0; t <= hi; ++t) hs[t].assign(280 + (t ? (std::size_t{1} << t) : 0) + 3 * 256, 0);
    auto& base = hs[0];
    auto& distances = work.distance_histogram;
    distances.assign(40, 0);
    std::uint64_t extra = 0;
    // The caches of sizes 1..hi side by side: size t's slots start at 2^t, so that the slot of a
    // colour in size t - 1 is its slot in size t halved.
    auto& cache = work.cache;
    cache.assign(std::size_t{2} << hi, 0);
    std::size_t p = 0;
    for (const BackwardRef r : refs) {
        switch (r.tag()) {
            case BackwardRef::Literal: {
                const std::uint32_t v = r.argb();
                const std::uint32_t g = (v >> 8) & 0xFF, red = (v >> 16) & 0xFF, b = v & 0xFF, a = v >> 24;
                ++base[g];
                ++base[280 + red];
                ++base[280 + 256 + b];
                ++base[280 + 512 + a];
                // Every cache takes every colour, so a slot of size t + 1 sees a part of what its
                // slot of size t sees, the last colour included: a colour found in a cache is found
                // in every larger one, and one missed is missed by every smaller one. The sizes
                // are looked at from the largest down.
                if (hi != 0) {
                    const std::uint32_t hash = v * 0x1E35A7BDu;
                    std::size_t slot = (std::size_t{1} << hi) + (hash >> (32 - hi));
                    unsigned t = hi;
                    for (; slot > 1 && cache[slot] == v; slot >>= 1, --t) {
                        auto& h = hs[t];
                        const std::size_t green = 280 + (std::size_t{1} << t);
                        ++h[280 + slot - (std::size_t{1} << t)];
                        --h[g];
                        --h[green + red];
                        --h[green + 256 + b];
                        --h[green + 512 + a];
                    }
                    for (; slot > 1; slot >>= 1) cache[slot] = v;
                }
                p += 1;
                break;
            }
            case BackwardRef::Copy: {
                const PrefixCode lc = prefix_code(r.length()), dc = prefix_code(r.distance());
                ++base[256 + lc.code];
                ++distances[dc.code];
                extra += lc.extra_bits + dc.extra_bits;
                if (hi != 0) {
                    for (std::uint32_t k = 0; k < r.length(); ++k) {
                        const std::uint32_t v = pixels[p + k];
                        const std::uint32_t hash = v * 0x1E35A7BDu;
                        for (std::size_t slot = (std::size_t{1} << hi) + (hash >> (32 - hi)); slot > 1; slot >>= 1) {
                            cache[slot] = v;
                        }
                    }
                }
                p += r.length();
                break;
            }
            case BackwardRef::CacheIdx:
                // The streams searched carry none; counted where count_with_cache counts them
                // (the base's count lands one cache size further on, and is taken back there).
                ++base[280 + r.index()];
                for (unsigned t = 1; t <= hi; ++t) {
                    ++hs[t][280 + r.index()];
                    --hs[t][280 + (std::size_t{1} << t) + r.index()];
                }
                p += 1;
                break;
        }
    }
    for (unsigned t = 1; t <= hi; ++t) {
        auto& h = hs[t];
        const std::size_t slots = std::size_t{1} << t;
        for (std::size_t i = 0; i < 280; ++i) h[i] += base[i];
        for (std::size_t i = 280; i < base.size(); ++i) h[i + slots] += base[i];
    }
    return extra;
}

namespace {

std::uint64_t histogram_cost(const std::vector<std::uint32_t>& h, unsigned t, bool distances) {
    const std::size_t green = 280 + (t ? (std::size_t{1} << t) : 0);
    const std::span<const std::uint32_t> all(h);
    std::uint64_t cost = population_estimate_fixed(all.subspan(0, green)) +
                         population_estimate_fixed(all.subspan(green, 256)) +
                         population_estimate_fixed(all.subspan(green + 256, 256)) +
                         population_estimate_fixed(all.subspan(green + 512, 256));
    if (distances) cost += population_estimate_fixed(all.subspan(green + 768, 40));
    return cost;
}

// The best cache size in 0..hi for a stream built without a cache (ties keep the smaller
// size) and the full estimate of the stream at that size. The stream itself is left without
// the cache: only the stream that is kept is rewritten (`apply_cache`), so the search never
// holds a second copy of a large stream.
template <class Check>
std::expected<RefCandidate, error::CodecError> choose_cache_bits(std::span<const std::uint32_t> pixels,
                                                                 BackwardRefs refs, unsigned hi, RefWork& work,
                                                                 Check check) {
    unsigned best = 0;
    std::uint64_t best_cost = 0;
    const std::uint64_t extra = count_cache_sizes(pixels, refs, hi, work);
    for (unsigned t = 0; t <= hi; ++t) {
        PICTOR_TRY(check());
        const std::uint64_t cost = histogram_cost(work.cache_histograms[t], t, false);
        if (t == 0 || cost < best_cost) {
            best = t;
            best_cost = cost;
        }
    }
    RefCandidate c;
    c.cache_bits = static_cast<std::uint8_t>(best);
    // The chosen size's counts with the distances: what counting the stream once more with that
    // cache would give.
    c.estimate = best_cost + population_estimate_fixed(std::span<const std::uint32_t>(work.distance_histogram)) +
                 extra * kOneBit;
    c.refs = std::move(refs);
    PICTOR_TRY(check());
    return c;
}

}  // namespace

PrefixCode prefix_code(std::uint64_t v) {
    if (v <= 4) return {static_cast<std::uint32_t>(v - 1), 0, 0};
    const std::uint64_t w = v - 1;
    const unsigned h = static_cast<unsigned>(std::bit_width(w)) - 1;
    const std::uint32_t code = 2 * h + static_cast<std::uint32_t>((w >> (h - 1)) & 1);
    return {code, h - 1, static_cast<std::uint32_t>(w & ((std::uint64_t{1} << (h - 1)) - 1))};
}

std::uint64_t plane_code(std::uint32_t width, std::uint64_t d) {
    const std::uint64_t yoffset = d / width, xoffset = d % width;
    if (yoffset <= 7 && xoffset <= 8) return kPlaneToCode[yoffset * 16 + 8 - xoffset] + 1U;
    if (yoffset <= 6 && xoffset + 8 > width) return kPlaneToCode[(yoffset + 1) * 16 + 8 + width - xoffset] + 1U;
    return d + 120;
}


template <class Check>
std::expected<void, error::CodecError> fill_chain(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                  std::uint32_t effort, RefWork& work, Check check) {
    const std::size_t n = pixels.size();
    auto& link = work.chain.distance;
    auto& len = work.chain.length;
    link.assign(n, 0);
    len.assign(n, 0);
    if (n < 3) return {};
    // Every position is hashed on its pixel and the next one (in a run, on its pixel and the
    // run's remaining length), and the positions of each hash are listed in ascending order.
    // The search walks a position's list down from the entry before it: the same candidates,
    // in the same order, as following each position's link to the previous one of its hash,
    // but read one after the other instead of one load waiting for the last, and with the
    // candidate's pixel beside it.
    // First `link` holds each position's hash (kSkipped: not listed, inside a run longer than
    // the longest copy), then where its walk starts in `entries` (one past the first candidate),
    // with kNoPixelHit when no candidate has its pixel.
    constexpr std::uint32_t kSkipped = std::uint32_t{1} << kHashBits;
    constexpr std::size_t kBuckets = std::size_t{1} << kHashBits;
    auto& next = work.bucket_next;
    next.assign(kBuckets + 1, 0);
    auto list = [&](std::size_t p, std::uint32_t a, std::uint32_t b) {
        const std::uint32_t h = pair_hash(a, b);
        link[p] = h;
        ++next[h + 1];
    };
    bool same = pixels[0] == pixels[1];
    std::size_t pos = 0;
    while (pos < n - 2) {
        if constexpr (Check::kActive) {
            if (pos != 0 && pos % 1024 == 0) PICTOR_TRY(check());
        }
        const bool same_next = pixels[pos + 1] == pixels[pos + 2];
        if (same && same_next) {
            std::size_t run = 1;
            if (pos + 3 < n) {
                std::size_t k = 3;
                while (pos + k < n && pixels[pos + k] == pixels[pos]) ++k;
                run = k - 2;
            }
            if (run > kMaxCopyLength) {
                for (std::size_t k = 0; k < run - kMaxCopyLength; ++k) link[pos + k] = kSkipped;
                pos += run - kMaxCopyLength;
                run = kMaxCopyLength;
            }
            for (std::size_t r = run; r >= 1; --r) {
                list(pos, pixels[pos], static_cast<std::uint32_t>(r));
                ++pos;
            }
            same = false;
        } else {
            list(pos, pixels[pos], pixels[pos + 1]);
            ++pos;
            same = same_next;
        }
    }
    // A walk visits at most `limit` candidates, none more than `window` positions back.
    const std::uint32_t iter_max = (effort * effort >> 7) + 8;
    std::uint64_t window = effort <= 25 ? std::uint64_t{width} << 4
                           : effort <= 50 ? std::uint64_t{width} << 6
                           : effort <= 75 ? std::uint64_t{width} << 8
                                          : kMaxWindow;
    window = std::min<std::uint64_t>(window, kMaxWindow);
    const auto walk_limit = [&](std::size_t p) { return iter_max - (p < width ? 2 : 3); };
    const auto window_start = [&](std::size_t p) { return p < window ? 0 : p - static_cast<std::size_t>(window); };

    // Bucket h takes one opening entry and its positions; next[h] becomes the slot of its first
    // position.
    next[0] = 1;
    for (std::size_t h = 1; h <= kBuckets; ++h) next[h] += next[h - 1] + 1;
    auto& entries = work.bucket_entries;
    entries.resize(next[kBuckets] - 1);
    // The positions are placed in two steps, so that neither writes all over the lists: first
    // each goes, in order, to the end of its part (a range of kPartBuckets hashes, whose lists
    // lie side by side), then each part, small enough to stay in the cache, is sorted into its
    // lists. The positions inside over-long runs are left for the end (kSkipped).
    constexpr std::size_t kPartBuckets = 1024;
    constexpr std::size_t kParts = kBuckets / kPartBuckets;
    auto& cursor = work.part_cursor;
    cursor.resize(kParts);
    for (std::size_t k = 0; k < kParts; ++k) cursor[k] = next[k * kPartBuckets] - 1;
    auto& skipped = work.skipped_runs;
    skipped.clear();
    for (std::size_t p = 0; p < pos; ++p) {
        const std::uint32_t h = link[p];
        if (h == kSkipped) {
            if (!skipped.empty() && skipped.back().second == p) {
                ++skipped.back().second;
            } else {
                skipped.emplace_back(p, p + 1);
            }
            continue;
        }
        // Each part's positions are also counted off, without the opening entries, in `len`
        // (zero again before the search), which keeps the hash within its part.
        const std::size_t k = h / kPartBuckets;
        len[cursor[k] - k * kPartBuckets] = static_cast<std::uint16_t>(h % kPartBuckets);
        entries[cursor[k]++] = {static_cast<std::uint32_t>(p), pixels[p]};
    }
    // A position inside an over-long run was never listed: its walk meets position 0 alone, as
    // position 0 opens its bucket's list. When position 0 itself lies in such a run it is listed
    // nowhere, and those walks meet it again and again (kZeroLoop): a slot is never 0, the first
    // bucket's opening entry being there.
    std::uint32_t after_zero = kZeroLoop;
    auto& part = work.part_entries;
    for (std::size_t k = 0; k < kParts; ++k) {
        const std::size_t first = next[k * kPartBuckets] - 1;
        part.assign(entries.begin() + static_cast<std::ptrdiff_t>(first),
                    entries.begin() + static_cast<std::ptrdiff_t>(cursor[k]));
        for (std::size_t h = k * kPartBuckets; h < (k + 1) * kPartBuckets; ++h) {
            entries[next[h] - 1] = {HashChain::kNoLink, 0};
        }
        const std::uint16_t* in_part = &len[first - k * kPartBuckets];
        for (std::size_t i = 0; i < part.size(); ++i) {
            const std::size_t p = part[i].position;
            const std::uint32_t v = part[i].pixel;
            const std::uint32_t slot = next[k * kPartBuckets + in_part[i]]++;
            entries[slot] = {static_cast<std::uint32_t>(p), v};
            if (p == 0) after_zero = slot + 1;
            // The candidates of p's walk are the entries just before: when none of them has p's
            // pixel, a walk that starts with no match finds nothing (every candidate's first
            // pixel differs) and is left out. Only walks of fewer than 64 visits are marked, so
            // that the walks left out never held a check.
            const std::size_t lowest = window_start(p);
            const std::uint32_t limit = walk_limit(p);
            std::uint32_t visited = 0;
            bool hit = false;
            for (const BucketEntry* c = &entries[slot - 1]; c->position != HashChain::kNoLink && c->position >= lowest;
                 --c) {
                ++visited;
                if (c->pixel == v) {
                    hit = true;
                    break;
                }
                if (visited >= limit) break;
            }
            link[p] = hit || visited >= 64 ? slot : slot | kNoPixelHit;
        }
    }
    if (part.capacity() > kPartBuckets * 64) std::vector<BucketEntry>().swap(part);
    std::fill(len.begin(), len.end(), 0);
    for (const auto& [from, to] : skipped) {
        for (std::size_t p = from; p < to; ++p) link[p] = after_zero;
    }
    // The next-to-last position is not listed; its walk takes every listed position of its hash.
    link[pos] = next[pair_hash(pixels[pos], pixels[pos + 1])];

    // Match search, from the end backwards, each match extended to the left while it holds.
    std::size_t bp = n - 2;
    while (bp > 0) {
        if constexpr (Check::kActive) {
            if (bp % 1024 == 0) PICTOR_TRY(check());
        }
        const auto max_len = static_cast<std::uint32_t>(std::min<std::size_t>(n - 1 - bp, kMaxCopyLength));
        const auto good_len = static_cast<std::uint32_t>(std::min<std::size_t>(n - 1 - bp, 256));
        const std::size_t min_pos = window_start(bp);
        std::uint64_t best_d = 0;
        std::uint32_t best_l = 0;
        if (bp >= width) {
            const std::uint32_t la = match_length(pixels, bp - width, bp, max_len);
            if (la > 0) {
                best_d = width;
                best_l = la;
            }
        }
        const std::uint32_t lp = match_length(pixels, bp - 1, bp, max_len);
        if (lp > best_l) {
            best_d = 1;
            best_l = lp;
        }
        // The walks start far apart in the list: the start of a walk a few positions further
        // on is asked for now.
        if (bp >= kWalkAhead) {
            const std::uint32_t ahead = link[bp - kWalkAhead];
            if (!(ahead & kNoPixelHit)) {
                const BucketEntry* first = entries.data() + (ahead == kZeroLoop ? 0 : ahead - 1);
                __builtin_prefetch(first);
                // A walk of a few entries may reach back into the line before.
                if (first >= entries.data() + 4) __builtin_prefetch(first - 4);
            }
        }
        if (best_l == 0 && (link[bp] & kNoPixelHit)) {
            link[bp] = 0;
            len[bp] = 0;
            --bp;
            continue;
        }
        const std::uint32_t start = link[bp] & ~kNoPixelHit;
        const BucketEntry* e = &entries[start == kZeroLoop ? 0 : start - 1];
        std::uint32_t p = start == kZeroLoop ? 0 : e->position;
        if (start == kZeroLoop && min_pos == 0 && best_l < kMaxCopyLength) {
            const std::uint32_t limit = walk_limit(bp);
            for (std::uint32_t visited = 1;; ++visited) {
                if constexpr (Check::kActive) {
                    if (visited % 64 == 0) PICTOR_TRY(check());
                }
                if (visited == 1 && pixels[best_l] == pixels[bp + best_l]) {
                    // Later visits of the same position find the same length: never longer.
                    const std::uint32_t cur = match_length(pixels, 0, bp, max_len);
                    if (cur > best_l) {
                        best_d = bp;
                        best_l = cur;
                        if (cur >= good_len) break;
                    }
                }
                if (visited >= limit) break;
            }
        } else if (start != kZeroLoop && p != HashChain::kNoLink && p >= min_pos && best_l < kMaxCopyLength) {
            const std::uint32_t limit = walk_limit(bp);
            std::uint32_t visited = 0;
            for (;;) {
                ++visited;
                if constexpr (Check::kActive) {
                    if (visited % 64 == 0) PICTOR_TRY(check());
                }
                if ((best_l == 0 ? e->pixel : pixels[p + best_l]) == pixels[bp + best_l]) {
                    const std::uint32_t cur = match_length(pixels, p, bp, max_len);
                    if (cur > best_l) {
                        best_d = bp - p;
                        best_l = cur;
                        if (cur >= good_len) break;
                    }
                }
                --e;
                p = e->position;
                if (p == HashChain::kNoLink || p < min_pos || visited >= limit) break;
            }
        }
        if (best_d == 0) {
            link[bp] = 0;
            len[bp] = 0;
            --bp;
            continue;
        }
        std::size_t base = bp;
        for (;;) {
            link[bp] = static_cast<std::uint32_t>(best_d);
            len[bp] = static_cast<std::uint16_t>(best_l);
            const std::size_t prev = bp - 1;
            bp = prev;
            if (prev < best_d || pixels[prev - best_d] != pixels[prev]) break;
            if (best_d != 1 && best_l == kMaxCopyLength && prev + kMaxCopyLength < base) break;
            if (best_l < kMaxCopyLength) {
                base = prev;
                ++best_l;
            }
        }
    }
    // Position 0 keeps its own link: none before it, or 0 when it was not listed.
    link[0] = after_zero == kZeroLoop ? 0 : HashChain::kNoLink;
    if (n > kKeepBucketsBelow) {
        std::vector<BucketEntry>().swap(entries);
        std::vector<std::uint32_t>().swap(next);
    }
    return {};
}

template <class Check>
std::expected<void, error::CodecError> lz77(std::span<const std::uint32_t> pixels, const HashChain& chain,
                                            BackwardRefs& out, Check check) {
    out.clear();
    const std::size_t n = pixels.size();
    // At most one reference a pixel: room for all at once spares the copies and fresh pages of
    // growing by doubling (the pages left unwritten are never touched).
    out.reserve(n);
    std::size_t next_check = 1024;
    std::size_t i = 0;
    while (i < n) {
        if constexpr (Check::kActive) {
            if (i >= next_check) {
                PICTOR_TRY(check());
                next_check = i + 1024;
            }
        }
        const std::uint32_t L = chain.length[i];
        if (L < kMinCopyLength) {
            out.push_back(BackwardRef::literal(pixels[i]));
            ++i;
            continue;
        }
        const std::size_t j_max = std::min(n - 1, i + L);
        std::size_t reach = 0, take = L;
        for (std::size_t j = i + 1; j <= j_max; ++j) {
            const std::size_t r = j + (chain.length[j] >= kMinCopyLength ? chain.length[j] : 1);
            if (r > reach) {
                reach = r;
                take = j - i;
                if (reach >= n) break;
            }
        }
        if (take == 1) {
            out.push_back(BackwardRef::literal(pixels[i]));
            ++i;
        } else {
            out.push_back(BackwardRef::copy(chain.distance[i], static_cast<std::uint32_t>(take)));
            i += take;
        }
    }
    return {};
}

template <class Check>
std::expected<void, error::CodecError> rle(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                           BackwardRefs& out, Check check) {
    out.clear();
    const std::size_t n = pixels.size();
    if (n == 0) return {};
    out.reserve(n);  // at most one reference a pixel, as lz77
    out.push_back(BackwardRef::literal(pixels[0]));
    std::size_t i = 1;
    while (i < n) {
        if constexpr (Check::kActive) {
            if (i % 1024 == 0) PICTOR_TRY(check());
        }
        const auto max_len = static_cast<std::uint32_t>(std::min<std::size_t>(n - i, kMaxCopyLength));
        const std::uint32_t r = match_length(pixels, i, i - 1, max_len);
        if (i < width) {
            if (r >= kMinCopyLength) {
                out.push_back(BackwardRef::copy(1, r));
                i += r;
            } else {
                out.push_back(BackwardRef::literal(pixels[i]));
                ++i;
            }
            continue;
        }
        const std::uint32_t u = match_length(pixels, i, i - width, max_len);
        if (r >= kMinCopyLength && r >= u) {
            out.push_back(BackwardRef::copy(1, r));
            i += r;
        } else if (u >= kMinCopyLength) {
            out.push_back(BackwardRef::copy(width, u));
            i += u;
        } else {
            out.push_back(BackwardRef::literal(pixels[i]));
            ++i;
        }
    }
    return {};
}

void apply_cache(std::span<const std::uint32_t> pixels, BackwardRefs& refs, unsigned bits,
                 std::vector<std::uint32_t>& cache) {
    cache.assign(std::size_t{1} << bits, 0);
    std::size_t p = 0;
    for (BackwardRef& r : refs) {
        if (r.tag() == BackwardRef::Literal) {
            const std::uint32_t v = r.argb();
            const std::uint32_t key = ll::cache_slot(v, bits);
            if (cache[key] == v) {
                r = BackwardRef::cache(key);
            } else {
                cache[key] = v;
            }
            p += 1;
        } else if (r.tag() == BackwardRef::Copy) {
            for (std::uint32_t k = 0; k < r.length(); ++k) cache[ll::cache_slot(pixels[p + k], bits)] = pixels[p + k];
            p += r.length();
        } else {
            p += 1;
        }
    }
}

std::uint64_t estimated_bits(const BackwardRefs& refs, std::uint8_t cache_bits, std::vector<std::uint32_t>& h) {
    const std::size_t green = 280 + (cache_bits ? (std::size_t{1} << cache_bits) : 0);
    h.assign(green + 3 * 256 + 40, 0);
    std::uint64_t extra = 0;
    for (const BackwardRef r : refs) {
        switch (r.tag()) {
            case BackwardRef::Literal: {
                const std::uint32_t v = r.argb();
                ++h[(v >> 8) & 0xFF];
                ++h[green + ((v >> 16) & 0xFF)];
                ++h[green + 256 + (v & 0xFF)];
                ++h[green + 512 + (v >> 24)];
                break;
            }
            case BackwardRef::Copy: {
                // The plain distance is counted here, not its plane code.
                const PrefixCode lc = prefix_code(r.length()), dc = prefix_code(r.distance());
                ++h[256 + lc.code];
                ++h[green + 768 + dc.code];
                extra += lc.extra_bits + dc.extra_bits;
                break;
            }
            case BackwardRef::CacheIdx: ++h[280 + r.index()]; break;
        }
    }
    const std::span<const std::uint32_t> all(h);
    return population_estimate_fixed(all.subspan(0, green)) + population_estimate_fixed(all.subspan(green, 256)) +
           population_estimate_fixed(all.subspan(green + 256, 256)) +
           population_estimate_fixed(all.subspan(green + 512, 256)) +
           population_estimate_fixed(all.subspan(green + 768, 40)) + extra * kOneBit;
}

// Keeps the trace-back's coding only when its estimate is strictly below the candidate's.
template <class Check>
std::expected<void, error::CodecError> refine_with_trace(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                         RefCandidate& c, RefWork& work, Check check) {
    PICTOR_TRY(check());
    BackwardRefs traced = take_spare(work);
    PICTOR_TRY(trace_backwards(pixels, width, work.chain, c.refs, c.cache_bits, work.trace, traced, check));
    // The candidate's estimate was taken of it as cached, the same counts as its rewritten
    // stream's: it is not counted again.
    const std::uint64_t before = c.estimate;
    const std::uint64_t after = estimated_bits(traced, c.cache_bits, work.histogram);
    if (after < before) {
        std::swap(c.refs, traced);
        c.estimate = after;
    }
    work.pool.push_back(std::move(traced));
    if (pixels.size() > 65536) {
        // Ten bytes a pixel: a main image's costs are not kept for the smaller streams after it.
        std::vector<std::int64_t>().swap(work.trace.manager.pixel_costs);
        std::vector<std::uint16_t>().swap(work.trace.manager.steps);
    }
    return {};
}

template <class Check>
std::expected<void, error::CodecError> candidates(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                  bool is_main, std::uint32_t effort, std::uint8_t max_cache_bits,
                                                  RefWork& work, Check check) {
    for (auto& c : work.candidates) work.pool.push_back(std::move(c.refs));
    work.candidates.clear();
    if (pixels.empty()) {
        work.candidates.push_back(RefCandidate{take_spare(work), 0, 0});
        return {};
    }
    PICTOR_TRY(fill_chain(pixels, width, effort, work, check));
    const unsigned hi = is_main ? max_cache_bits : 0;
    BackwardRefs a = take_spare(work);
    PICTOR_TRY(lz77(pixels, work.chain, a, check));
    PICTOR_TRY_ASSIGN(RefCandidate ca, choose_cache_bits(pixels, std::move(a), hi, work, check));
    BackwardRefs b = take_spare(work);
    PICTOR_TRY(rle(pixels, width, b, check));
    PICTOR_TRY_ASSIGN(RefCandidate cb, choose_cache_bits(pixels, std::move(b), hi, work, check));
    // Ties go to the LZ77 coding, which is then refined by the cost-based trace-back.
    const bool lz77_kept = !(ca.estimate > cb.estimate);
    RefCandidate& kept = lz77_kept ? ca : cb;
    if (kept.cache_bits != 0) apply_cache(pixels, kept.refs, kept.cache_bits, work.cache);
    if (lz77_kept && effort >= 25) PICTOR_TRY(refine_with_trace(pixels, width, kept, work, check));
    work.candidates.push_back(std::move(kept));
    // The chain and the losing stream are as large as the image: release them now rather than
    // keep them through the writing of the stream.
    std::vector<std::uint32_t>().swap(work.chain.distance);
    std::vector<std::uint16_t>().swap(work.chain.length);
    work.pool.clear();
    // The box coding only competes for caches of at most 4 bits, which only palette images
    // get; it arrives with the colour-indexing transform.
    return {};
}

#define PICTOR_VP8L_REFS_INSTANTIATE(C)                                                                              \
    template std::expected<void, error::CodecError> candidates<C>(std::span<const std::uint32_t>, std::uint32_t,    \
                                                                  bool, std::uint32_t, std::uint8_t, RefWork&, C);  \
    template std::expected<void, error::CodecError> fill_chain<C>(std::span<const std::uint32_t>, std::uint32_t,    \
                                                                  std::uint32_t, RefWork&, C);                      \
    template std::expected<void, error::CodecError> lz77<C>(std::span<const std::uint32_t>, const HashChain&,       \
                                                            BackwardRefs&, C);                                      \
    template std::expected<void, error::CodecError> rle<C>(std::span<const std::uint32_t>, std::uint32_t,           \
                                                           BackwardRefs&, C);
PICTOR_VP8L_REFS_INSTANTIATE(Unchecked)
PICTOR_VP8L_REFS_INSTANTIATE(Checked)
#undef PICTOR_VP8L_REFS_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l
