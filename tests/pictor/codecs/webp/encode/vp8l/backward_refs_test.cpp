#include "pictor/codecs/webp/encode/vp8l/backward_refs.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8l/trace_back.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"
#include "pictor/work_budget_token.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Checked;
using pictor::codecs::webp::encode::Unchecked;
using vp8l::BackwardRef;

namespace {

// Replays a stream (with its cache) into pixels.
std::vector<std::uint32_t> replay(const vp8l::BackwardRefs& refs, unsigned cache_bits) {
    std::vector<std::uint32_t> out, cache(cache_bits ? 1U << cache_bits : 0, 0);
    auto put = [&](std::uint32_t v) {
        out.push_back(v);
        if (cache_bits) cache[pictor::codecs::webp::native::lossless::cache_slot(v, cache_bits)] = v;
    };
    for (const BackwardRef r : refs) {
        if (r.tag() == BackwardRef::Literal) put(r.argb());
        if (r.tag() == BackwardRef::CacheIdx) put(cache.at(r.index()));
        if (r.tag() == BackwardRef::Copy) {
            EXPECT_LE(r.distance(), out.size());
            for (std::uint32_t k = 0; k < r.length(); ++k) put(out[out.size() - r.distance()]);
        }
    }
    return out;
}

// The best-match chain as the plain linked search finds it: each position linked to the
// previous one of its hash, every walk following the links one by one. The encoder's search
// must give the same chain (and take the same checks) however it lays the candidates out.
std::uint32_t plain_pair_hash(std::uint32_t a, std::uint32_t b) {
    // The hash the encoder uses, written out here so that the test's pictures can aim at it.
    return (a * 0x5BD1E996u + b * 0xC6A4A793u) >> (32 - vp8l::kHashBits);
}

template <class Check>
vp8l::HashChain plain_chain(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t effort,
                            Check check) {
    const std::size_t n = pixels.size();
    vp8l::HashChain chain;
    auto& link = chain.distance;
    auto& len = chain.length;
    link.assign(n, 0);
    len.assign(n, 0);
    if (n < 3) return chain;
    std::vector<std::int32_t> heads(std::size_t{1} << vp8l::kHashBits, -1);
    auto insert = [&](std::size_t p, std::uint32_t a, std::uint32_t b) {
        const std::uint32_t h = plain_pair_hash(a, b);
        link[p] = heads[h] < 0 ? vp8l::HashChain::kNoLink : static_cast<std::uint32_t>(heads[h]);
        heads[h] = static_cast<std::int32_t>(p);
    };
    bool same = pixels[0] == pixels[1];
    std::size_t pos = 0;
    while (pos < n - 2) {
        if (pos != 0 && pos % 1024 == 0) {
            EXPECT_TRUE(check());
        }
        const bool same_next = pixels[pos + 1] == pixels[pos + 2];
        if (same && same_next) {
            std::size_t run = 1;
            if (pos + 3 < n) {
                std::size_t k = 3;
                while (pos + k < n && pixels[pos + k] == pixels[pos]) ++k;
                run = k - 2;
            }
            if (run > vp8l::kMaxCopyLength) {
                pos += run - vp8l::kMaxCopyLength;
                run = vp8l::kMaxCopyLength;
            }
            for (std::size_t r = run; r >= 1; --r) {
                insert(pos, pixels[pos], static_cast<std::uint32_t>(r));
                ++pos;
            }
            same = false;
        } else {
            insert(pos, pixels[pos], pixels[pos + 1]);
            ++pos;
            same = same_next;
        }
    }
    const std::int32_t last = heads[plain_pair_hash(pixels[pos], pixels[pos + 1])];
    link[pos] = last < 0 ? vp8l::HashChain::kNoLink : static_cast<std::uint32_t>(last);
    const std::uint32_t iter_max = (effort * effort >> 7) + 8;
    std::uint64_t window = effort <= 25 ? std::uint64_t{width} << 4
                           : effort <= 50 ? std::uint64_t{width} << 6
                           : effort <= 75 ? std::uint64_t{width} << 8
                                          : vp8l::kMaxWindow;
    window = std::min<std::uint64_t>(window, vp8l::kMaxWindow);
    const std::span<const std::uint32_t> px(pixels);
    std::size_t bp = n - 2;
    while (bp > 0) {
        if (bp % 1024 == 0) {
            EXPECT_TRUE(check());
        }
        const auto max_len = static_cast<std::uint32_t>(std::min<std::size_t>(n - 1 - bp, vp8l::kMaxCopyLength));
        const auto good_len = static_cast<std::uint32_t>(std::min<std::size_t>(n - 1 - bp, 256));
        const std::size_t min_pos = bp < window ? 0 : bp - static_cast<std::size_t>(window);
        std::uint64_t best_d = 0;
        std::uint32_t best_l = 0;
        if (bp >= width) {
            const std::uint32_t la = vp8l::match_length(px, bp - width, bp, max_len);
            if (la > 0) {
                best_d = width;
                best_l = la;
            }
        }
        const std::uint32_t lp = vp8l::match_length(px, bp - 1, bp, max_len);
        if (lp > best_l) {
            best_d = 1;
            best_l = lp;
        }
        std::uint32_t p = link[bp];
        if (p != vp8l::HashChain::kNoLink && p >= min_pos && best_l < vp8l::kMaxCopyLength) {
            const std::uint32_t limit = iter_max - (bp < width ? 2 : 3);
            std::uint32_t visited = 0;
            for (;;) {
                ++visited;
                if (visited % 64 == 0) {
                    EXPECT_TRUE(check());
                }
                if (pixels[p + best_l] == pixels[bp + best_l]) {
                    const std::uint32_t cur = vp8l::match_length(px, p, bp, max_len);
                    if (cur > best_l) {
                        best_d = bp - p;
                        best_l = cur;
                        if (cur >= good_len) break;
                    }
                }
                p = link[p];
                if (p == vp8l::HashChain::kNoLink || p < min_pos || visited >= limit) break;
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
            if (best_d != 1 && best_l == vp8l::kMaxCopyLength && prev + vp8l::kMaxCopyLength < base) break;
            if (best_l < vp8l::kMaxCopyLength) {
                base = prev;
                ++best_l;
            }
        }
    }
    return chain;
}

// Pictures for the chain: noise, few colours (long lists of true matches, walks cut by their
// limit), small residual-like values (many lists shared by different pairs), repeated rows with
// changes, runs longer than the longest copy at the start (position 0 itself unlisted), in the
// middle (opening like the first pixels) and at the end, and long walks that find nothing.
std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> chain_pictures() {
    std::mt19937 rng(11);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> out;
    auto add = [&](std::uint32_t width, std::vector<std::uint32_t> px) { out.emplace_back(width, std::move(px)); };
    for (const std::size_t n : {3U, 4U, 5U, 9U}) {
        std::vector<std::uint32_t> px(n);
        for (auto& v : px) v = rng() % 2;
        add(static_cast<std::uint32_t>(n), px);
    }
    std::vector<std::uint32_t> noise(2000);
    for (auto& v : noise) v = rng();
    add(50, noise);
    std::vector<std::uint32_t> few(3000);
    for (auto& v : few) v = 0xFF000000u | (rng() % 3) * 0x102030u;
    add(37, few);
    std::vector<std::uint32_t> residual(4096);
    for (auto& v : residual) v = (rng() % 5) * 0x010000u + (rng() % 4) * 0x0100u + (rng() % 6);
    add(64, residual);
    std::vector<std::uint32_t> rows(64 * 60);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i >= 64 && rng() % 8 ? rows[i - 64] : rng() % 16;
    add(64, rows);
    std::vector<std::uint32_t> lead(9000, 0xFF00FF00u);
    for (int k = 0; k < 1000; ++k) lead.push_back(rng() % 4);
    add(100, lead);
    // The first pixels open like the long run: the run's first position, never listed, finds
    // its match at position 0.
    std::vector<std::uint32_t> middle{7, 7};
    for (int k = 2; k < 600; ++k) middle.push_back(rng() % 4);
    middle.insert(middle.end(), 8500, 7);
    for (int k = 0; k < 600; ++k) middle.push_back(k % 3 ? 7 : rng() % 4);
    middle.insert(middle.end(), 4200, 2);
    add(97, middle);
    // Pairs of one hash whose first pixels all differ: walks of over 64 candidates, none with the
    // position's pixel (b solves the hash for a, the multiplier being odd and so invertible).
    std::uint32_t inverse = 0xC6A4A793u;
    for (int k = 0; k < 5; ++k) inverse *= 2 - 0xC6A4A793u * inverse;
    std::vector<std::uint32_t> shared_hash;
    for (std::uint32_t a = 1000; a < 1200; ++a) {
        shared_hash.push_back(a);
        shared_hash.push_back(((std::uint32_t{77} << (32 - vp8l::kHashBits)) - a * 0x5BD1E996u) * inverse);
    }
    add(static_cast<std::uint32_t>(shared_hash.size()), shared_hash);
    return out;
}

}  // namespace

// The search gives the chain of the plain linked walk, distances and lengths alike, at every
// effort (short windows and walk limits at low ones), with the same checks on the token.
TEST(WebpLosslessBackwardRefs, ChainMatchesThePlainLinkedSearch) {
    for (const auto& [width, px] : chain_pictures()) {
        for (const std::uint32_t effort : {0U, 10U, 25U, 40U, 60U, 80U, 100U}) {
            const pictor::WorkBudgetToken plain_token(0, pictor::ResourceLimit::Unlimited);
            const vp8l::HashChain want = plain_chain(px, width, effort, Checked{&plain_token});
            vp8l::RefWork work;
            ASSERT_TRUE(vp8l::fill_chain(std::span<const std::uint32_t>(px), width, effort, work, Unchecked{}));
            EXPECT_EQ(work.chain.distance, want.distance) << px.size() << " " << effort;
            EXPECT_EQ(work.chain.length, want.length) << px.size() << " " << effort;
            const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
            vp8l::RefWork checked;
            ASSERT_TRUE(vp8l::fill_chain(std::span<const std::uint32_t>(px), width, effort, checked, Checked{&token}));
            EXPECT_EQ(checked.chain.distance, want.distance) << px.size() << " " << effort;
            EXPECT_EQ(checked.chain.length, want.length) << px.size() << " " << effort;
            EXPECT_EQ(token.tick(), plain_token.tick()) << px.size() << " " << effort;
        }
    }
    // One work area for pictures of several sizes in turn, as the encoder reuses it.
    vp8l::RefWork shared;
    for (const auto& [width, px] : chain_pictures()) {
        const vp8l::HashChain want = plain_chain(px, width, 80, Unchecked{});
        ASSERT_TRUE(vp8l::fill_chain(std::span<const std::uint32_t>(px), width, 80, shared, Unchecked{}));
        EXPECT_EQ(shared.chain.distance, want.distance) << px.size();
        EXPECT_EQ(shared.chain.length, want.length) << px.size();
    }
}

// plane_code inverts the decoder's distance mapping for the neighbourhood, and beyond it
// adds 120.
TEST(WebpLosslessBackwardRefs, PlaneCodeInvertsTheDecoder) {
    for (const std::uint32_t width : {1U, 3U, 9U, 64U, 1000U}) {
        for (std::uint64_t d = 1; d < 9 * std::uint64_t{width} + 20; ++d) {
            const std::uint64_t code = vp8l::plane_code(width, d);
            EXPECT_EQ(pictor::codecs::webp::native::lossless::plane_distance(code, width), d) << width << " " << d;
        }
    }
    EXPECT_EQ(vp8l::plane_code(1, 8), 128U);  // width 1: (0, 8) is outside the map
    EXPECT_EQ(vp8l::plane_code(1000, 1), 2U);
    EXPECT_EQ(vp8l::plane_code(1000, 1000), 1U);
}

TEST(WebpLosslessBackwardRefs, PrefixCodes) {
    const std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
        {1, 0, 0, 0}, {4, 3, 0, 0}, {5, 4, 1, 0}, {6, 4, 1, 1}, {7, 5, 1, 0}, {4095, 23, 10, 1022}, {4096, 23, 10, 1023},
    };
    for (const auto& [v, code, bits, value] : cases) {
        const auto p = vp8l::prefix_code(v);
        EXPECT_EQ(p.code, code) << v;
        EXPECT_EQ(p.extra_bits, bits) << v;
        EXPECT_EQ(p.extra_value, value) << v;
    }
}

// Every candidate covers the image exactly, copies stay within 4095 and behind the position.
TEST(WebpLosslessBackwardRefs, CandidatesReplayToThePixels) {
    std::mt19937 rng(2);
    std::vector<std::vector<std::uint32_t>> images;
    images.push_back({0x11223344});
    images.push_back({5, 5});
    images.push_back(std::vector<std::uint32_t>(9000, 0xFF0000FF));  // runs longer than 4095
    std::vector<std::uint32_t> mixed(64 * 40);
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = i % 13 < 4 ? rng() % 4 : (i >= 64 ? mixed[i - 64] : 7);
    images.push_back(mixed);
    std::vector<std::uint32_t> noise(3000);
    for (auto& v : noise) v = rng();
    images.push_back(noise);
    for (const auto& px : images) {
        const std::uint32_t width = px.size() == 64 * 40 ? 64 : static_cast<std::uint32_t>(px.size());
        for (const bool is_main : {true, false}) {
            vp8l::RefWork work;
            ASSERT_TRUE(vp8l::candidates(std::span<const std::uint32_t>(px), width, is_main, 80, 11, work, Unchecked{}));
            ASSERT_EQ(work.candidates.size(), 1U);
            const auto& c = work.candidates[0];
            if (!is_main) {
                EXPECT_EQ(c.cache_bits, 0);
            }
            for (const BackwardRef r : c.refs) {
                if (r.tag() == BackwardRef::Copy) {
                    EXPECT_LE(r.length(), vp8l::kMaxCopyLength);
                }
            }
            EXPECT_EQ(replay(c.refs, c.cache_bits), px);
        }
    }
    // A uniform run: one literal, then copies of distance 1 and length 4095.
    vp8l::RefWork work;
    const std::vector<std::uint32_t> flat(1 + 2 * 4095, 3);
    ASSERT_TRUE(vp8l::rle(std::span<const std::uint32_t>(flat), 1 + 2 * 4095, work.work, Unchecked{}));
    ASSERT_EQ(work.work.size(), 3U);
    EXPECT_EQ(work.work[1], BackwardRef::copy(1, 4095));
    EXPECT_EQ(work.work[2], BackwardRef::copy(1, 4095));
}

// The chosen cache size and the estimate come from counting the stream as if cached; the
// estimate equals that of the rewritten stream.
TEST(WebpLosslessBackwardRefs, CacheChoiceMatchesTheRewrittenStream) {
    std::mt19937 rng(4);
    std::vector<std::uint32_t> px(48 * 32);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (rng() % 9) * 0x01030507u + (i % 48 > 40 ? rng() % 3 : 0);
    vp8l::RefWork work;
    ASSERT_TRUE(vp8l::candidates(std::span<const std::uint32_t>(px), 48, true, 80, 11, work, Unchecked{}));
    const auto& c = work.candidates[0];
    EXPECT_GT(c.cache_bits, 0);
    std::vector<std::uint32_t> h;
    EXPECT_EQ(vp8l::estimated_bits(c.refs, c.cache_bits, h), c.estimate);
    EXPECT_EQ(replay(c.refs, c.cache_bits), px);
}

// The one-pass counts of every cache size equal counting each size on its own: streams of
// repeated, fresh and copied colours, with cache sizes up to 11 bits.
TEST(WebpLosslessBackwardRefs, CacheSizeCountsMatchOneSizeAtATime) {
    std::mt19937 rng(5);
    struct Case {
        std::size_t length;
        std::uint32_t palette;  // distinct colours drawn from (0: any colour)
        unsigned hi;
    };
    // (palette 1: black with alpha 0 and one other colour; every empty slot already holds black.)
    const Case cases[] = {{1, 0, 11}, {40, 3, 4}, {500, 20, 11}, {2000, 0, 11}, {2000, 300, 9}, {300, 2, 0},
                          {300, 1, 11}, {3000, 5000, 11}, {1500, 200, 1}};
    for (const Case& c : cases) {
        std::vector<std::uint32_t> px;
        vp8l::BackwardRefs refs;
        while (px.size() < c.length) {
            if (px.size() > 4 && rng() % 4 == 0) {
                const std::uint32_t d = 1 + rng() % static_cast<std::uint32_t>(px.size());
                const std::uint32_t len = 1 + rng() % 9;
                for (std::uint32_t k = 0; k < len; ++k) px.push_back(px[px.size() - d]);
                refs.push_back(BackwardRef::copy(d, len));
            } else {
                const std::uint32_t v = c.palette == 1 ? (rng() % 3 ? 0 : 0xFF102030u)
                                        : c.palette   ? 0xFF000000u | (rng() % c.palette) * 0x010203u
                                                      : rng();
                px.push_back(v);
                refs.push_back(BackwardRef::literal(v));
            }
        }
        vp8l::RefWork all, one;
        const std::uint64_t extra = vp8l::count_cache_sizes(std::span<const std::uint32_t>(px), refs, c.hi, all);
        ASSERT_GE(all.cache_histograms.size(), c.hi + 1);
        for (unsigned t = 0; t <= c.hi; ++t) {
            vp8l::count_with_cache(std::span<const std::uint32_t>(px), refs, t, false, one);
            EXPECT_EQ(all.cache_histograms[t], one.histogram) << c.length << " " << t;
            // With the distances: the same counts followed by the distance counts, the same extra bits.
            EXPECT_EQ(vp8l::count_with_cache(std::span<const std::uint32_t>(px), refs, t, true, one), extra);
            std::vector<std::uint32_t> joined = all.cache_histograms[t];
            joined.insert(joined.end(), all.distance_histogram.begin(), all.distance_histogram.end());
            EXPECT_EQ(joined, one.histogram) << c.length << " " << t;
        }
    }
}

// The kept coding of a main image: the LZ77 stream with its chosen cache, replaced by the
// trace-back's stream exactly when that one's estimate is lower; the estimate given is the
// kept stream's own.
TEST(WebpLosslessBackwardRefs, TraceBackReplacesTheStreamOnlyWhenCheaper) {
    std::mt19937 rng(8);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> pictures;
    for (const std::uint32_t w : {40U, 64U}) {
        std::vector<std::uint32_t> px(std::size_t{w} * 30);
        for (std::size_t i = 0; i < px.size(); ++i) {
            const std::size_t y = i / w;
            px[i] = y % 5 == 2 ? 0xFF000000u | rng() % 7 : i >= 3 * w && rng() % 6 ? px[i - 3 * w + (y % 2)] : rng();
        }
        pictures.emplace_back(w, px);
    }
    std::vector<std::uint32_t> text(48 * 40);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = (i / 48) % 7 == 3 ? rng() | 0xFF000000u : (i % 48 / 4 + i / 48) % 5 ? 0xFFF0F0F0u : 0xFF203040u;
    pictures.emplace_back(48, text);
    // A small picture whose traced stream estimates higher than the LZ77 one.
    {
        std::mt19937 small_rng(1);
        std::vector<std::uint32_t> px(9 * 4);
        for (std::size_t i = 0; i < px.size(); ++i) {
            px[i] = i >= 9 && small_rng() % 3 ? px[i - 9 + small_rng() % 2] : small_rng() % 150;
        }
        pictures.emplace_back(9, px);
    }
    std::size_t traced_kept = 0, lz77_kept = 0;
    for (const auto& [w, px] : pictures) {
        const std::span<const std::uint32_t> pixels(px);
        vp8l::RefWork work;
        ASSERT_TRUE(vp8l::candidates(pixels, w, true, 80, 11, work, Unchecked{}));
        const vp8l::RefCandidate& c = work.candidates.at(0);
        // The same steps by hand.
        vp8l::RefWork hand;
        ASSERT_TRUE(vp8l::fill_chain(pixels, w, 80, hand, Unchecked{}));
        vp8l::BackwardRefs lz, traced;
        ASSERT_TRUE(vp8l::lz77(pixels, hand.chain, lz, Unchecked{}));
        if (c.cache_bits != 0) vp8l::apply_cache(pixels, lz, c.cache_bits, hand.cache);
        ASSERT_TRUE(vp8l::trace_backwards(pixels, w, hand.chain, lz, c.cache_bits, hand.trace, traced, Unchecked{}));
        std::vector<std::uint32_t> h;
        const std::uint64_t before = vp8l::estimated_bits(lz, c.cache_bits, h);
        const std::uint64_t after = vp8l::estimated_bits(traced, c.cache_bits, h);
        EXPECT_EQ(c.refs, after < before ? traced : lz) << w;
        EXPECT_EQ(c.estimate, std::min(before, after)) << w;
        (after < before ? traced_kept : lz77_kept) += 1;
    }
    EXPECT_GT(traced_kept, 0U);
    EXPECT_GT(lz77_kept, 0U);
}

// Match lengths as counting pixel by pixel: runs ending at every offset of a pair, reaching the
// maximum (odd and even), overlapping starts and a maximum of 0.
TEST(WebpLosslessBackwardRefs, MatchLengthCountsEqualPixels) {
    std::mt19937 rng(9);
    std::vector<std::uint32_t> px(600);
    for (auto& v : px) v = rng() % 2;  // long and short runs of agreement
    for (std::size_t k = 0; k < 40; ++k) px[300 + k] = px[k];
    for (int round = 0; round < 3000; ++round) {
        const std::size_t a = rng() % 600, b = rng() % 600;
        const std::size_t room = 600 - std::max(a, b);
        const auto maximum = static_cast<std::uint32_t>(round % 7 == 0 ? room : rng() % (room + 1));
        std::uint32_t want = 0;
        while (want < maximum && px[a + want] == px[b + want]) ++want;
        EXPECT_EQ(vp8l::match_length(std::span<const std::uint32_t>(px), a, b, maximum), want) << a << " " << b;
    }
    EXPECT_EQ(vp8l::match_length(std::span<const std::uint32_t>(px), 0, 300, 40), 40U);
    EXPECT_EQ(vp8l::match_length(std::span<const std::uint32_t>(px), 0, 300, 39), 39U);
}
