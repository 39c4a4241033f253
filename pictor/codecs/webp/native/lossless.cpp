/*
 * Decodes the lossless bitstream of a WebP image into 32-bit ARGB words. It reads the header, then
 * the transforms, then entropy-coded image streams of literal pixels, backward references and
 * colour-cache indexes, and finally turns the ARGB words into RGBA or RGB bytes. All reading goes
 * through the shared bit reader `br`, whose first failure sticks, so errors are tested at chosen
 * points. read_frame_header sets the width and height that decode_pixels relies on. An entropy
 * image may pick a prefix-code group per block; when the groups are many, they are built lazily
 * and released once their last block row is past.
 */
#include "pictor/codecs/webp/native/lossless.hpp"

#include <algorithm>
#include <cstring>

namespace pictor::codecs::webp::native::lossless {

namespace {



constexpr unsigned kMaxTableBits = HuffmanTree::kMaxTableBits;
// Lazily built groups can be alive by the thousand (one block row of a wide image): smaller
// direct tables keep them cheap.
constexpr unsigned kLazyTableBits = 8;

}  // namespace

// Maps a distance code to a pixel distance. Codes above 120 are the distance plus 120, so 125
// gives 5. Codes 1..120 take a (dx, dy) pair from kDistanceMap and give dx + dy * xsize, at least
// 1. The caller always passes a code of 1 or more.
std::uint64_t plane_distance(std::uint64_t code, std::uint32_t xsize) noexcept {
    if (code > 120) return code - 120;
    const auto& [dx, dy] = kDistanceMap[code - 1];
    const std::int64_t d = std::int64_t{dx} + std::int64_t{dy} * std::int64_t{xsize};
    return d < 1 ? 1 : static_cast<std::uint64_t>(d);
}

// Alpha is in bits 24..31 of each word, red in 16..23, green in 8..15 and blue in 0..7; `out`
// needs 4 bytes per word.
void argb_to_rgba(std::span<const std::uint32_t> argb, std::uint8_t* out) noexcept {
    for (std::uint32_t p : argb) {
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
        out[3] = static_cast<std::uint8_t>(p >> 24);
        out += 4;
    }
}

// Same as argb_to_rgba with alpha dropped; `out` needs 3 bytes per word.
void argb_to_rgb(std::span<const std::uint32_t> argb, std::uint8_t* out) noexcept {
    for (std::uint32_t p : argb) {
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
        out += 3;
    }
}

// ---- header -----------------------------------------------------------------------------------

std::expected<FrameHeader, DecodingError> LosslessDecoder::read_frame_header() {
    // Fields: an 8-bit signature that is not compared here, then width and height less one in 14
    // bits each, giving 1..16384, which fits uint16_t. One status test covers all the reads, since
    // a failed read returns 0 and the failure is kept.
    br.read_bits(8);  // signature
    const std::uint32_t w = br.read_bits(14) + 1;
    const std::uint32_t h = br.read_bits(14) + 1;
    const bool alpha = br.read_bits(1) != 0;
    br.read_bits(3);  // version
    if (auto s = br.status(); !s) return std::unexpected(s.error());
    width = static_cast<std::uint16_t>(w);
    height = static_cast<std::uint16_t>(h);
    return FrameHeader{width, height, alpha};
}

std::expected<std::vector<std::uint32_t>, DecodingError> LosslessDecoder::decode_pixels() {
    // read_transforms returns the width of the coded image, which serves as the xsize of the main
    // stream.
    auto tw = read_transforms();
    if (!tw) return std::unexpected(tw.error());
    // The full-width buffer also holds the narrower coded image of a colour-indexed stream.
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    auto ok = decode_image_stream(*tw, height, true, {pixels.data(), std::size_t{*tw} * height});
    if (!ok) return std::unexpected(ok.error());
    // The transforms run in place over the full-width buffer once the whole image is decoded.
    apply_transforms(pixels, *tw);
    return pixels;
}

// ---- prefix codes -----------------------------------------------------------------------------

std::expected<std::uint8_t, DecodingError> LosslessDecoder::read_color_cache() {
    // A presence bit, then 4 bits of cache size: 1..11 gives a cache of 2^bits colours, and no
    // presence bit means no cache.
    const bool present = br.read_bits(1) != 0;
    std::uint8_t bits = 0;
    if (present) {
        const std::uint32_t v = br.read_bits(4);
        if (auto s = br.status(); !s) return std::unexpected(s.error());
        if (v < 1 || v > 11) return std::unexpected(DecodingError::InvalidColorCacheBits);
        bits = static_cast<std::uint8_t>(v);
    }
    // Catches a failed presence bit when no size follows it.
    if (auto s = br.status(); !s) return std::unexpected(s.error());
    return bits;
}

std::expected<void, DecodingError> LosslessDecoder::read_huffman_code_lengths(
    const std::array<std::uint16_t, 19>& cl_lengths, std::uint32_t num_symbols, std::span<std::uint16_t> lengths) {
    // The 19 code-length lengths build a small code whose symbols 0..15 are lengths and 16..18 are
    // repeats.
    auto cl = HuffmanTree::build_implicit(cl_lengths);
    if (!cl) return std::unexpected(cl.error());
    std::uint32_t max_symbol = num_symbols;
    // Optional limit on how many code-length symbols are read: the field has 2 + 2 * k bits for k
    // in 0..7, and the limit is 2 plus its value. A repeat counts as one symbol.
    if (br.read_bits(1) != 0) {
        const unsigned length_nbits = 2 + 2 * br.read_bits(3);
        max_symbol = 2 + br.read_bits(length_nbits);
        if (auto s = br.status(); !s) return std::unexpected(s.error());
        if (max_symbol > num_symbols) return std::unexpected(DecodingError::BitStreamError);
    }
    std::uint16_t prev = 8;
    std::uint32_t i = 0;
    // Ends after num_symbols lengths or when the limit runs out; lengths not reached keep the
    // caller's zeros.
    while (i < num_symbols) {
        if (max_symbol == 0) break;
        --max_symbol;
        // read_symbol does not refill, so the buffer is topped up before each symbol; a 15-bit
        // code plus up to 7 extra bits fits in 56.
        br.fill();
        const std::uint16_t s = cl->read_symbol(br);
        if (br.failed()) return std::unexpected(br.error());
        if (s < 16) {
            lengths[i++] = s;
            // prev is the last non-zero length, starting at 8, for symbol 16 to repeat.
            if (s != 0) prev = s;
            continue;
        }
        std::uint32_t repeat = 0;
        std::uint16_t value = 0;
        // 16 repeats prev 3..6 times, 17 writes 3..10 zeros and 18 writes 11..138 zeros.
        if (s == 16) {
            repeat = 3 + br.read_bits(2);
            value = prev;
        } else if (s == 17) {
            repeat = 3 + br.read_bits(3);
        } else {
            repeat = 11 + br.read_bits(7);
        }
        if (br.failed()) return std::unexpected(br.error());
        // A run may not pass the end: at i = 250 of 256, a repeat of 11 fails.
        if (i + repeat > num_symbols) return std::unexpected(DecodingError::BitStreamError);
        std::fill_n(lengths.begin() + i, repeat, value);
        i += repeat;
    }
    return {};
}

std::expected<HuffmanTree, DecodingError> LosslessDecoder::read_prefix_code(std::uint32_t alphabet,
                                                                            unsigned max_table_bits) {
    // A simple code is a flag for two symbols, a flag for an 8-bit or 1-bit first symbol, then an
    // 8-bit second symbol.
    if (br.read_bits(1) != 0) {
        // Simple code: one or two symbols given outright.
        const bool two = br.read_bits(1) != 0;
        const bool first_8bits = br.read_bits(1) != 0;
        const auto s0 = static_cast<std::uint16_t>(br.read_bits(first_8bits ? 8 : 1));
        if (br.failed()) return std::unexpected(br.error());
        if (s0 >= alphabet) return std::unexpected(DecodingError::BitStreamError);
        if (!two) return HuffmanTree::single(s0);
        const auto s1 = static_cast<std::uint16_t>(br.read_bits(8));
        if (br.failed()) return std::unexpected(br.error());
        return HuffmanTree::two(s0, s1);
    }
    std::array<std::uint16_t, 19> cl{};
    // 4..19 lengths of 3 bits each are stored in kCodeLengthCodeOrder; the rest stay 0.
    const std::uint32_t count = br.read_bits(4) + 4;
    for (std::uint32_t k = 0; k < count; ++k) cl[kCodeLengthCodeOrder[k]] = static_cast<std::uint16_t>(br.read_bits(3));
    if (br.failed()) return std::unexpected(br.error());
    std::vector<std::uint16_t> lengths(std::max<std::uint32_t>(alphabet, 280), 0);
    if (auto ok = read_huffman_code_lengths(cl, alphabet, lengths); !ok) return std::unexpected(ok.error());
    const auto used = std::span<const std::uint16_t>(lengths).first(alphabet);
    // max_table_bits 0 comes from read_group for a group that is not kept: the lengths are
    // validated and a placeholder is returned.
    if (max_table_bits == 0) {
        // Checked, not kept.
        if (auto ok = HuffmanTree::check_lengths(used); !ok) return std::unexpected(ok.error());
        return HuffmanTree::single(0);
    }
    return HuffmanTree::build_implicit(used, max_table_bits);
}

std::expected<HuffmanInfo, DecodingError> LosslessDecoder::read_huffman_codes(bool is_main, std::uint32_t xsize,
                                                                              std::uint32_t ysize,
                                                                              std::uint8_t cache_bits) {
    HuffmanInfo info;
    // The cache starts all zero, so a slot not yet written reads as 0.
    if (cache_bits > 0) info.cache = ColorCache{std::vector<std::uint32_t>(std::size_t{1} << cache_bits, 0), cache_bits};

    std::uint32_t group_count = 1;
    std::size_t kept_groups = 1;
    std::vector<std::uint32_t> kept_index;  // stream group -> kept group + 1, 0 when unused
    // Only the main stream can carry an entropy image; sub-images use one group.
    if (is_main && br.read_bits(1) != 0) {
        // block_bits is 2..9, so blocks are 4 to 512 pixels a side.
        info.block_bits = static_cast<std::uint8_t>(br.read_bits(3) + 2);
        if (br.failed()) return std::unexpected(br.error());
        info.block_xsize = div_round_up(xsize, info.block_bits);
        const std::uint32_t block_ysize = div_round_up(ysize, info.block_bits);
        info.block_mask = (std::uint32_t{1} << info.block_bits) - 1;
        info.entropy_image.assign(std::size_t{info.block_xsize} * block_ysize, 0);
        if (auto ok = decode_image_stream(info.block_xsize, block_ysize, false, info.entropy_image); !ok) {
            return std::unexpected(ok.error());
        }
        std::uint32_t largest = 0;
        for (std::uint32_t& p : info.entropy_image) {
            // A block's group number is in the red and green bytes of its entropy pixel.
            p = (p >> 8) & 0xFFFF;  // (R << 8) | G
            largest = std::max(largest, p);
        }
        // Groups are renumbered in order of first appearance. An entropy image {5, 2, 5} gives
        // group_count 6, kept_index[5] = 1 and kept_index[2] = 2, and becomes {0, 1, 0} with two
        // kept groups. The stream still holds codes for all six, so each is read below.
        group_count = largest + 1;
        kept_index.assign(group_count, 0);
        std::uint32_t kept = 0;
        for (std::uint32_t p : info.entropy_image) {
            if (kept_index[p] == 0) kept_index[p] = ++kept;
        }
        for (std::uint32_t& p : info.entropy_image) p = kept_index[p] - 1;
        kept_groups = kept;
    }
    info.group_count = group_count;
    info.cache_bits = cache_bits;
    info.groups.resize(kept_groups);
    // Lazy building needs an entropy image and more kept groups than eager_group_limit; each kept
    // group's bit offset is then noted and its codes only checked for now.
    info.lazy = !info.entropy_image.empty() && kept_groups > eager_group_limit;
    if (info.lazy) {
        info.built.assign(kept_groups, false);
        info.code_bit_offset.assign(kept_groups, 0);
    }

    for (std::uint32_t g = 0; g < group_count; ++g) {
        const bool used = kept_index.empty() || kept_index[g] != 0;
        const std::uint32_t k = kept_index.empty() ? 0 : kept_index[g] - 1;
        if (used && info.lazy) info.code_bit_offset[k] = br.bit_position();
        // Codes not kept now are read and checked, not built.
        auto group = read_group(cache_bits, kMaxTableBits, used && !info.lazy);
        if (!group) return std::unexpected(group.error());
        if (used && !info.lazy) info.groups[k] = std::move(*group);
    }

    if (info.lazy) {
        // The last block row of each group, and per row the groups to drop after it.
        const std::uint32_t block_ysize = static_cast<std::uint32_t>(info.entropy_image.size() / info.block_xsize);
        std::vector<std::uint32_t> last_row(kept_groups, 0);
        // Scanning in raster order leaves in last_row the final block row that uses each group.
        for (std::size_t b = 0; b < info.entropy_image.size(); ++b) {
            last_row[info.entropy_image[b]] = static_cast<std::uint32_t>(b / info.block_xsize);
        }
        info.release_after_row.assign(block_ysize, {});
        // release_after_row[r] lists the groups that no block after row r uses.
        for (std::uint32_t k = 0; k < kept_groups; ++k) info.release_after_row[last_row[k]].push_back(k);
    }
    return info;
}

std::expected<HuffmanGroup, DecodingError> LosslessDecoder::read_group(std::uint8_t cache_bits, unsigned max_table_bits,
                                                                       bool keep) {
    // Green's alphabet adds one symbol per cache slot to kAlphabetSize[0]. The five codes are read
    // in the order green, red, blue, alpha, distance.
    const std::uint32_t green_alphabet = kAlphabetSize[0] + (cache_bits > 0 ? (std::uint32_t{1} << cache_bits) : 0);
    HuffmanGroup group;
    for (std::size_t k = 0; k < 5; ++k) {
        const std::uint32_t alphabet = k == 0 ? green_alphabet : kAlphabetSize[k];
        auto code = read_prefix_code(alphabet, keep ? max_table_bits : 0);
        if (!code) return std::unexpected(code.error());
        if (keep) group.codes[k] = std::move(*code);
    }
    // A group that is not kept comes back empty after its codes are read and checked.
    if (!keep) return group;
    const auto& c = group.codes;
    // With green, red, blue and alpha each down to one symbol and green's a literal, every pixel
    // coded with this group is the same and takes no bits, so the distance code is never used.
    if (c[0].is_single() && c[1].is_single() && c[2].is_single() && c[3].is_single() && c[0].symbol0() < 256) {
        group.constant = true;
        // Packed as A, R, G, B from the high byte down, as on the literal path.
        group.constant_argb = (std::uint32_t{c[3].symbol0()} << 24) | (std::uint32_t{c[1].symbol0()} << 16) |
                              (std::uint32_t{c[0].symbol0()} << 8) | c[2].symbol0();
    }
    return group;
}

std::expected<void, DecodingError> LosslessDecoder::build_lazy_group(HuffmanInfo& info, std::uint32_t k) {
    // Read the group's codes again with a reader of their own, leaving the pixel reader where
    // it is.
    LosslessBitReader pixels = br;
    // read_group reads through the member br, so br is pointed at the group's saved offset and
    // restored afterwards, on error too.
    br = LosslessBitReader::at(pixels.source(), info.code_bit_offset[k]);
    auto group = read_group(info.cache_bits, kLazyTableBits, true);
    br = pixels;
    if (!group) return std::unexpected(group.error());
    // built_bytes sums the heap size of the built groups, to compare with lazy_table_budget.
    info.built_bytes += group->heap_bytes();
    info.groups[k] = std::move(*group);
    info.built[k] = true;
    return {};
}

// ---- the pixel loop ---------------------------------------------------------------------------

std::expected<void, DecodingError> LosslessDecoder::decode_image_stream(std::uint32_t xsize, std::uint32_t ysize,
                                                                        bool is_main, std::span<std::uint32_t> out) {
    auto cache_bits = read_color_cache();
    if (!cache_bits) return std::unexpected(cache_bits.error());
    auto coded = read_huffman_codes(is_main, xsize, ysize, *cache_bits);
    if (!coded) return std::unexpected(coded.error());
    HuffmanInfo& info = *coded;
    const std::size_t total = std::size_t{xsize} * ysize;
    // A zero-sized image ends here, after its cache and codes are read.
    if (total == 0) return {};
    std::uint32_t* const px = out.data();
    ColorCache* const cache = info.cache ? &*info.cache : nullptr;
    const bool has_entropy_image = !info.entropy_image.empty();

    std::size_t j = 0;
    std::size_t block_end = 0;
    const HuffmanGroup* group = nullptr;
    std::size_t released_rows = 0;
    while (j < total) {
        br.fill();
        // On entering a new block the group is looked up. block_end is where the block ends within
        // this row, x | block_mask clamped to the row: with block_bits 3 and x = 5, the block ends
        // after x = 7.
        if (j >= block_end) {
            const std::size_t x = j % xsize;
            const std::size_t y = j / xsize;
            const std::size_t index =
                has_entropy_image
                    ? info.entropy_image[(y >> info.block_bits) * info.block_xsize + (x >> info.block_bits)]
                    : 0;
            if (info.lazy) {
                // Groups whose last block row lies behind are dropped; the block's own group
                // is built on first use.
                const std::size_t row = y >> info.block_bits;
                // Once a new block row starts, groups whose last row lies behind are freed. If the
                // built ones still exceed lazy_table_budget, all are dropped and rebuilt on
                // demand.
                if (released_rows < row) {
                    for (; released_rows < row; ++released_rows) {
                        for (std::uint32_t k : info.release_after_row[released_rows]) {
                            if (!info.built[k]) continue;
                            info.built_bytes -= info.groups[k].heap_bytes();
                            info.groups[k] = HuffmanGroup{};
                            info.built[k] = false;
                        }
                    }
                    if (info.built_bytes > lazy_table_budget) {
                        for (std::size_t k = 0; k < info.groups.size(); ++k) {
                            if (info.built[k]) info.groups[k] = HuffmanGroup{};
                        }
                        info.built.assign(info.built.size(), false);
                        info.built_bytes = 0;
                    }
                }
                if (!info.built[index]) {
                    if (auto ok = build_lazy_group(info, static_cast<std::uint32_t>(index)); !ok) {
                        return std::unexpected(ok.error());
                    }
                }
            }
            group = &info.groups[index];
            block_end = y * xsize + std::min<std::size_t>(xsize - 1, x | info.block_mask) + 1;
            // A constant group fills the rest of its block at once without reading bits.
            if (group->constant) {
                std::fill(px + j, px + block_end, group->constant_argb);
                if (cache) cache->insert(group->constant_argb);
                j = block_end;
                continue;
            }
        }
        // A green symbol below 256 starts a literal pixel, 256..279 a backward reference, and 280
        // and up a colour-cache index.
        const std::uint16_t g = group->codes[0].read_symbol(br);
        if (g < 256) {
            const std::uint32_t r = group->codes[1].read_symbol(br);
            const std::uint32_t b = group->codes[2].read_symbol(br);
            // After the loop-top fill (56 bits or more unless the payload runs out), green, red
            // and blue may take 45 bits, leaving as few as 11, too few for a 15-bit alpha code.
            if (br.nbits() <= 14) br.fill();
            const std::uint32_t a = group->codes[3].read_symbol(br);
            // One test covers the four reads, since a failed read returns 0 and the failure
            // sticks.
            if (br.failed()) return std::unexpected(br.error());
            const std::uint32_t argb = (a << 24) | (r << 16) | (std::uint32_t{g} << 8) | b;
            px[j++] = argb;
            if (cache) cache->insert(argb);
        } else if (g >= 280) {
            if (br.failed()) return std::unexpected(br.error());
            // The index g - 280 must name a slot of an existing cache.
            if (cache == nullptr || g - 280u >= cache->colors.size()) {
                return std::unexpected(DecodingError::BitStreamError);
            }
            // A reference to a slot never written reads as transparent black; nothing is
            // inserted.
            px[j++] = cache->colors[g - 280];
        } else {
            // Length prefixes 0..3 give lengths 1..4. From 4 on, (lp - 2) >> 1 extra bits follow
            // and length = ((2 + (lp & 1)) << extra) + extra bits + 1, so lp 5 gives 7 or 8.
            const std::uint32_t lp = g - 256u;
            std::uint64_t length = lp + 1;
            if (lp >= 4) {
                const unsigned extra = (lp - 2) >> 1;
                length = ((std::uint64_t{2} + (lp & 1)) << extra) + br.read_bits(extra) + 1;
            }
            // The distance prefix expands the same way into a distance code, which plane_distance
            // maps to a pixel distance.
            const std::uint32_t dp = group->codes[4].read_symbol(br);
            std::uint64_t code = dp + 1;
            if (dp >= 4) {
                const unsigned extra = (dp - 2) >> 1;
                // Only the second symbol of a simple distance code goes past the 40 prefixes;
                // its counts of extra bits give distances beyond any image.
                if (extra > 28) return std::unexpected(DecodingError::BitStreamError);
                code = ((std::uint64_t{2} + (dp & 1)) << extra) + br.read_bits(extra) + 1;
            }
            if (br.failed()) return std::unexpected(br.error());
            const std::uint64_t dist = plane_distance(code, xsize);
            // The copy must end inside the image and may not start before pixel 0.
            if (total - j < length || dist > j) return std::unexpected(DecodingError::BitStreamError);
            std::uint32_t* dst = px + j;
            const std::uint32_t* src = dst - dist;
            const std::size_t n = static_cast<std::size_t>(length);
            // Distance 1 repeats the previous pixel n times.
            if (dist == 1) {
                std::fill(dst, dst + n, src[0]);
            } else {
                // Ranges that do not overlap are copied at once. An overlapping one is copied
                // forward a pixel at a time so copied pixels are read again: distance 2 and length
                // 5 after A B give A B A B A.
                if (dist >= length) {
                    std::memcpy(dst, src, n * sizeof(std::uint32_t));
                } else {
                    for (std::size_t k = 0; k < n; ++k) dst[k] = src[k];
                }
                // The copied pixels enter the cache in order.
                if (cache) {
                    for (std::size_t k = 0; k < n; ++k) cache->insert(dst[k]);
                }
            }
            j += n;
        }
    }
    return {};
}

}  // namespace pictor::codecs::webp::native::lossless
