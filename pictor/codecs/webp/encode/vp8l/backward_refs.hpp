// Backward-reference search: the candidate codings of one pixel array as streams of literals,
// colour-cache hits and LZ77 copies, each with the colour-cache size chosen for it, and the
// pieces the rest of the lossless encoder shares (the best-match chain, the greedy parser,
// the bit estimates and the distance-to-code mapping).
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/vp8l/cost_manager.hpp"

namespace pictor::codecs::webp::encode::vp8l {

inline constexpr std::uint32_t kMaxCopyLength = 4095;
inline constexpr std::uint32_t kMinCopyLength = 4;
inline constexpr std::uint32_t kMaxWindow = 1048456;  // 2^20 - 120
inline constexpr unsigned kHashBits = 18;

// One entry of a reference stream, packed into 64 bits: tag in bits 0..1; a literal's ARGB
// word or a cache slot in bits 32..63; a copy's length in bits 2..13 and its plain pixel
// distance in bits 14..63 (distances stay below 2^28).
class BackwardRef {
public:
    enum Tag : std::uint8_t { Literal = 0, Copy = 1, CacheIdx = 2 };

    static BackwardRef literal(std::uint32_t argb) { return BackwardRef(std::uint64_t{argb} << 32 | Literal); }
    static BackwardRef copy(std::uint64_t distance, std::uint32_t length) {
        return BackwardRef(distance << 14 | std::uint64_t{length} << 2 | Copy);
    }
    static BackwardRef cache(std::uint32_t index) { return BackwardRef(std::uint64_t{index} << 32 | CacheIdx); }

    Tag tag() const noexcept { return static_cast<Tag>(v_ & 3); }
    std::uint32_t argb() const noexcept { return static_cast<std::uint32_t>(v_ >> 32); }
    std::uint32_t index() const noexcept { return static_cast<std::uint32_t>(v_ >> 32); }
    std::uint64_t distance() const noexcept { return v_ >> 14; }
    std::uint32_t length() const noexcept { return static_cast<std::uint32_t>(v_ >> 2) & 0xFFF; }
    // Pixels covered.
    std::uint32_t span() const noexcept { return tag() == Copy ? length() : 1; }
    friend bool operator==(BackwardRef, BackwardRef) = default;

private:
    explicit BackwardRef(std::uint64_t v) : v_(v) {}
    std::uint64_t v_;
};

using BackwardRefs = std::vector<BackwardRef>;

struct RefCandidate {
    BackwardRefs refs;
    std::uint8_t cache_bits = 0;
    std::uint64_t estimate = 0;
};

// The best match per pixel. During the hash fill `distance` holds the chain link (the previous
// position with the same hash, kNoLink for none).
struct HashChain {
    static constexpr std::uint32_t kNoLink = 0xFFFFFFFFu;
    std::vector<std::uint32_t> distance;
    std::vector<std::uint16_t> length;
};

// One position of a hash bucket and its pixel; a bucket's list opens with an entry whose
// position is HashChain::kNoLink.
struct BucketEntry {
    std::uint32_t position;
    std::uint32_t pixel;
};

// Reused buffers of the search.
struct RefWork {
    HashChain chain;
    std::vector<std::uint32_t> bucket_next;   // per hash: where its next position goes
    std::vector<BucketEntry> bucket_entries;  // the positions of each hash, ascending, bucket after bucket
    std::vector<std::size_t> part_cursor;     // placing the positions: the end of each part so far
    std::vector<BucketEntry> part_entries;    // one part's positions (with their hashes) being sorted
    std::vector<std::pair<std::size_t, std::size_t>> skipped_runs;  // positions left out of the lists
    std::vector<std::uint32_t> histogram;
    std::vector<std::uint32_t> cache;
    std::vector<std::vector<std::uint32_t>> cache_histograms;  // of each cache size tried
    std::vector<std::uint32_t> distance_histogram;
    BackwardRefs work;
    std::vector<BackwardRefs> pool;  // spare lists
    std::vector<RefCandidate> candidates;
    TraceWork trace;
};

// Counts a stream as if its literals went through a 2^t-slot cache (t = 0: none) into
// `work.histogram`: green/length/cache, red, blue, alpha and (with `distances`) distance
// counts; returns the extra bits of the copies when distances are counted.
std::uint64_t count_with_cache(std::span<const std::uint32_t> pixels, const BackwardRefs& refs, unsigned t,
                               bool distances, RefWork& work);

// count_with_cache(pixels, refs, t, false, work) for every t in 0..hi at once, into
// `work.cache_histograms[t]`, and the 40 distance counts (the same for every size) into
// `work.distance_histogram`: one pass over the stream. Returns the extra bits of the copies.
std::uint64_t count_cache_sizes(std::span<const std::uint32_t> pixels, const BackwardRefs& refs, unsigned hi,
                                RefWork& work);

// The format's prefix coding of a length or distance value v >= 1.
struct PrefixCode {
    std::uint32_t code;
    std::uint32_t extra_bits;
    std::uint32_t extra_value;
};
PrefixCode prefix_code(std::uint64_t v);

// The format's distance code of a plain pixel distance d >= 1 in an image `width` wide.
std::uint64_t plane_code(std::uint32_t width, std::uint64_t d);

// The candidate codings of `pixels` (a whole number of rows of `width`): the better of the LZ77
// and run-length codings (the LZ77 one refined by the cost-based trace-back from effort 25),
// then, for a main image whose cache is at most 4 bits, the box coding.
template <class Check>
std::expected<void, error::CodecError> candidates(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                  bool is_main, std::uint32_t effort, std::uint8_t max_cache_bits,
                                                  RefWork& work, Check check);

// Pieces, public for the tests.
// The number of equal pixels from a and from b, at most `maximum` (both runs inside `pixels`).
// Inline: the search asks for two a position, most of them ending at the first pixel; longer
// ones compare two pixels at a time.
inline std::uint32_t match_length(std::span<const std::uint32_t> pixels, std::size_t a, std::size_t b,
                                  std::uint32_t maximum) {
    if (maximum == 0) return 0;
    const std::uint32_t* pa = pixels.subspan(a, maximum).data();
    const std::uint32_t* pb = pixels.subspan(b, maximum).data();
    if (pa[0] != pb[0]) return 0;
    std::uint32_t k = 1;
    for (; k + 2 <= maximum; k += 2) {
        std::uint64_t x, y;
        std::memcpy(&x, pa + k, sizeof x);
        std::memcpy(&y, pb + k, sizeof y);
        if (x != y) return k + (pa[k] == pb[k] ? 1 : 0);
    }
    if (k < maximum && pa[k] == pb[k]) ++k;
    return k;
}
template <class Check>
std::expected<void, error::CodecError> fill_chain(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                  std::uint32_t effort, RefWork& work, Check check);
template <class Check>
std::expected<void, error::CodecError> lz77(std::span<const std::uint32_t> pixels, const HashChain& chain,
                                            BackwardRefs& out, Check check);
template <class Check>
std::expected<void, error::CodecError> rle(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                           BackwardRefs& out, Check check);
// The estimate of a stream at `cache_bits`, in 2^-23 bits.
std::uint64_t estimated_bits(const BackwardRefs& refs, std::uint8_t cache_bits, std::vector<std::uint32_t>& histogram);
// Rewrites literals as cache hits of a cache of 2^bits slots (bits > 0), in place.
void apply_cache(std::span<const std::uint32_t> pixels, BackwardRefs& refs, unsigned bits,
                 std::vector<std::uint32_t>& cache);

}  // namespace pictor::codecs::webp::encode::vp8l
