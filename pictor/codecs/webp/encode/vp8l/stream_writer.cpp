/*
 * Writes one image stream of the lossless format, choosing the smallest of several
 * backward-reference candidates. write_image_stream encodes each candidate into a side buffer from
 * a copy of the writer's bit state, keeps the smallest, and appends it to the real output.
 * write_token_stream writes one candidate: colour-cache header, then histogram groups (with the
 * group image as a nested, non-main stream when there are several), then each group's five prefix
 * codes via store_prefix_code, then the tokens. store_prefix_code uses the format's simple code
 * when it can, else run-length tokens under a code-length code, and rewrites lengths and codes to
 * what a reader decodes.
 */
#include "pictor/codecs/webp/encode/vp8l/stream_writer.hpp"

#include <algorithm>
#include <bit>

#include "pictor/codecs/webp/native/lossless.hpp"

namespace pictor::codecs::webp::encode::vp8l {
namespace {

namespace ll = native::lossless;

}  // namespace

template <class Check>
Status write_token_stream(LosslessBitWriter<Check>& w, std::size_t n, std::uint32_t width, const BackwardRefs& refs,
                          const ImageStreamConfig& config, std::uint8_t cache_bits, TokenStreamScratch& scratch) {
    Check& check = w.check;
    PICTOR_TRY(check());
    // Colour-cache header: a flag, then the cache size in bits in four bits when a cache is used.
    PICTOR_TRY(w.write_bits(cache_bits != 0, 1));
    if (cache_bits != 0) PICTOR_TRY(w.write_bits(cache_bits, 4));
    const auto height = static_cast<std::uint32_t>(n / width);
    auto& cw = scratch.cluster_work;
    PICTOR_TRY_ASSIGN(std::uint8_t bits, cluster(std::span<const BackwardRef>(refs), width, height, cache_bits,
                                                 config.effort, config.is_main ? config.histogram_bits : 31, cw, check));
    const std::size_t groups = cw.group_histograms.size();
    PICTOR_TRY(check());
    // Only the main stream can have several groups; with one group no symbol image is written and
    // every token uses group 0.
    const bool meta = config.is_main && groups > 1;
    if (config.is_main) {
        PICTOR_TRY(w.write_bits(meta, 1));
        if (meta) {
            bits = optimize_sampling(cw.histogram_symbols, width, height, bits);
            // The tile size is written as bits - 2 in three bits, which covers bits 2 to 9.
            PICTOR_TRY(w.write_bits(bits - 2U, 3));
            auto& image = scratch.histogram_image;
            image.clear();
            for (std::size_t i = 0; i < cw.histogram_symbols.size(); ++i) {
                if constexpr (Check::kActive) {
                    if (i % 1024 == 1023) PICTOR_TRY(check());
                }
                // Each group index becomes a pixel with its low byte in green and its high byte in
                // red.
                image.push_back(std::uint32_t{cw.histogram_symbols[i]} << 8);
            }
            // The nested stream gets its own scratch, created once and then kept: it reaches
            // write_token_stream again, which would otherwise overwrite cluster_work while
            // histogram_symbols is still needed for the tokens below.
            if (!scratch.sub_scratch) scratch.sub_scratch = std::make_unique<TokenStreamScratch>();
            const auto sub_width = static_cast<std::uint32_t>((std::uint64_t{width} + (std::uint64_t{1} << bits) - 1) >> bits);
            const ImageStreamConfig sub{false, 3, config.effort, 0};
            PICTOR_TRY(write_image_stream(w, std::span<const std::uint32_t>(image), sub_width, sub, scratch.sub_stream_bytes,
                                          *scratch.sub_scratch));
        }
    }
    if (scratch.group_codes.size() < groups) scratch.group_codes.resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        PICTOR_TRY(check());
        const Histogram& h = cw.group_histograms[g];
        GroupCodes& gc = scratch.group_codes[g];
        for (unsigned t = 0; t < kComponents; ++t) {
            gc.lengths[t].assign(h.alphabet(t), 0);
            gc.codes[t].assign(h.alphabet(t), 0);
        }
        for (unsigned t = 0; t < kComponents; ++t) {
            PICTOR_TRY(check());
            h.dense(t, scratch.counts);
            // Each code is stored right after it is built; store_prefix_code can rewrite its
            // lengths and codes, and the tokens below are written with the rewritten ones.
            PICTOR_TRY(build_huffman_tree(std::span<const std::uint32_t>(scratch.counts), std::span(gc.lengths[t]),
                                          std::span(gc.codes[t]), scratch.huffman_work, 15, check));
            PICTOR_TRY(store_prefix_code(w, std::span(gc.lengths[t]), std::span(gc.codes[t]), scratch));
        }
    }

    // Each token takes its group from the tile of its first pixel.
    const std::uint64_t tiles_x = (std::uint64_t{width} + (std::uint64_t{1} << bits) - 1) >> bits;
    std::uint64_t p = 0, next_check = 256;
    std::uint64_t x = 0, y = 0;  // of pixel p, followed along rather than divided out
    for (const BackwardRef r : refs) {
        const GroupCodes& gc =
            scratch.group_codes[meta ? cw.histogram_symbols[static_cast<std::size_t>((x >> bits) + (y >> bits) * tiles_x)] : 0];
        auto put = [&](unsigned tree, std::uint32_t symbol) { return w.write_bits(gc.codes[tree][symbol], gc.lengths[tree][symbol]); };
        switch (r.tag()) {
            case BackwardRef::Literal: {
                const std::uint32_t v = r.argb();
                // The literal's symbols go to trees 0..3 as green, red, blue, alpha, joined into
                // one write of at most 60 bits (four codes of at most 15).
                const std::uint32_t sym[4] = {(v >> 8) & 0xFF, (v >> 16) & 0xFF, v & 0xFF, v >> 24};
                std::uint64_t bitsv = 0;
                unsigned count = 0;
                for (unsigned t = 0; t < 4; ++t) {
                    bitsv |= std::uint64_t{gc.codes[t][sym[t]]} << count;
                    count += gc.lengths[t][sym[t]];
                }
                PICTOR_TRY(w.write_bits(bitsv, count));
                break;
            }
            // A cache hit is symbol 280 + index of tree 0, after the 256 literals and the 24
            // length prefixes.
            case BackwardRef::CacheIdx: PICTOR_TRY(put(0, 280 + r.index())); break;
            case BackwardRef::Copy: {
                // A copy writes its length as symbol 256 + prefix of tree 0 plus extra bits, then
                // its distance, mapped by plane_code against the width, as a symbol of tree 4 plus
                // extra bits.
                const PrefixCode lc = prefix_code(r.length());
                PICTOR_TRY(put(0, 256 + lc.code));
                PICTOR_TRY(w.write_bits(lc.extra_value, lc.extra_bits));
                const PrefixCode dc = prefix_code(plane_code(width, r.distance()));
                PICTOR_TRY(put(4, dc.code));
                PICTOR_TRY(w.write_bits(dc.extra_value, dc.extra_bits));
                break;
            }
        }
        // A span can cross several rows, so y takes the whole quotient and x the remainder.
        p += r.span();
        x += r.span();
        if (x >= width) {
            y += x / width;
            x %= width;
        }
        // The check runs once per 256 pixels covered, however long a single copy is.
        if constexpr (Check::kActive) {
            while (p >= next_check) {
                PICTOR_TRY(check());
                next_check += 256;
            }
        }
    }
    return {};
}


template <class Check>
Status store_prefix_code(LosslessBitWriter<Check>& w, std::span<std::uint8_t> lengths, std::span<std::uint16_t> codes,
                         TokenStreamScratch& scratch) {
    Check& check = w.check;
    // The first three used symbols are enough to choose between a simple code (one or two symbols,
    // each below 256) and a normal one.
    std::size_t used[3];
    std::size_t count = 0;
    for (std::size_t s = 0; s < lengths.size() && count < 3; ++s) {
        if constexpr (Check::kActive) {
            if (s % 64 == 63) PICTOR_TRY(check());
        }
        if (lengths[s] != 0) used[count++] = s;
    }
    const bool small_symbols = count == 0 || (used[0] < 256 && (count < 2 || used[1] < 256));
    if (count <= 2 && small_symbols) {
        PICTOR_TRY(w.write_bits(1, 1));
        PICTOR_TRY(w.write_bits(count == 2 ? 1 : 0, 1));
        const std::size_t s0 = count == 0 ? 0 : used[0];
        // Simple code: after the count bit, the first symbol goes in one bit if it is 0 or 1, else
        // in eight, then any second symbol in eight; with no used symbol, symbol 0 is written as
        // the only one.
        if (s0 < 2) {
            PICTOR_TRY(w.write_bits(0, 1));
            PICTOR_TRY(w.write_bits(s0, 1));
        } else {
            PICTOR_TRY(w.write_bits(1, 1));
            PICTOR_TRY(w.write_bits(s0, 8));
        }
        if (count == 2) PICTOR_TRY(w.write_bits(used[1], 8));
        // The reader decodes a one-symbol simple code with no bits and a two-symbol one with one
        // bit, the first symbol 0 and the second 1, so the arrays are set to match.
        std::fill(lengths.begin(), lengths.end(), 0);
        std::fill(codes.begin(), codes.end(), 0);
        if (count == 2) {
            lengths[used[0]] = 1;
            lengths[used[1]] = 1;
            codes[used[1]] = 1;
        }
        return {};
    }

    auto& tokens = scratch.code_length_tokens;
    // Normal code: the lengths become tokens, whose counts give a code-length code of at most 7
    // bits.
    code_length_tokens(std::span<const std::uint8_t>(lengths), tokens);
    std::uint32_t hist[19] = {};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        ++hist[tokens[i].code];
        if constexpr (Check::kActive) {
            if (i % 16 == 15) PICTOR_TRY(check());
        }
    }
    std::uint8_t cl_len[19] = {};
    std::uint16_t cl_code[19] = {};
    PICTOR_TRY(build_huffman_tree(std::span<const std::uint32_t>(hist), std::span<std::uint8_t>(cl_len),
                                  std::span<std::uint16_t>(cl_code), scratch.huffman_work, 7, check));
    PICTOR_TRY(w.write_bits(0, 1));
    // Code-length code lengths go out in the format's fixed order, three bits each, without
    // trailing zeros but never fewer than four; n - 4 is written first.
    std::size_t n = 4;
    for (std::size_t i = 18; i >= 4; --i) {
        if (cl_len[ll::kCodeLengthCodeOrder[i]] != 0) {
            n = i + 1;
            break;
        }
        if constexpr (Check::kActive) PICTOR_TRY(check());
    }
    PICTOR_TRY(w.write_bits(n - 4, 4));
    for (std::size_t i = 0; i < n; ++i) PICTOR_TRY(w.write_bits(cl_len[ll::kCodeLengthCodeOrder[i]], 3));
    // With fewer than two code-length symbols, the reader takes the lone one as costing no bits,
    // so the tokens are written with none.
    if (std::count_if(std::begin(cl_len), std::end(cl_len), [](std::uint8_t l) { return l != 0; }) < 2) {
        std::fill(std::begin(cl_len), std::end(cl_len), 0);
        std::fill(std::begin(cl_code), std::end(cl_code), 0);
    }
    auto extra_bits = [](std::uint8_t code) -> unsigned { return code == 16 ? 2 : code == 17 ? 3 : code == 18 ? 7 : 0; };
    // Trailing zero-run tokens can be left out by writing how many tokens to read; that is done
    // only when they would cost more than 12 bits.
    std::uint64_t trailing = 0;
    std::size_t trimmed = tokens.size();
    while (trimmed > 0) {
        const std::uint8_t c = tokens[trimmed - 1].code;
        if (c != 0 && c != 17 && c != 18) break;
        trailing += cl_len[c] + extra_bits(c);
        --trimmed;
    }
    const bool write_max = trailing > 12;
    PICTOR_TRY(w.write_bits(write_max, 1));
    std::size_t emit = tokens.size();
    if (write_max) {
        // The token count less 2 is written as k in three bits, then in 2k + 2 bits. Example: 20
        // tokens give 18, 5 bits wide, so k = 2 and then 18 in six bits; 2 tokens give five zero
        // bits.
        const std::uint64_t v = trimmed - 2;
        if (v == 0) {
            PICTOR_TRY(w.write_bits(0, 5));
        } else {
            const unsigned k = (static_cast<unsigned>(std::bit_width(v)) - 1) / 2;
            PICTOR_TRY(w.write_bits(k, 3));
            PICTOR_TRY(w.write_bits(v, 2 * k + 2));
        }
        emit = trimmed;
    }
    for (std::size_t i = 0; i < emit; ++i) {
        if constexpr (Check::kActive) {
            if ((i != 0 && i % 16 == 0) || i + 1 == emit) PICTOR_TRY(check());
        }
        const CodeLengthToken t = tokens[i];
        PICTOR_TRY(w.write_bits(cl_code[t.code], cl_len[t.code]));
        if (const unsigned e = extra_bits(t.code)) PICTOR_TRY(w.write_bits(t.extra, e));
    }
    // A normal code of one symbol (a lone length prefix or cache slot) is read as a code of no
    // bits: its symbol must then be written with no bits too.
    if (std::count_if(lengths.begin(), lengths.end(), [](std::uint8_t l) { return l != 0; }) == 1) {
        std::fill(lengths.begin(), lengths.end(), 0);
        std::fill(codes.begin(), codes.end(), 0);
    }
    return {};
}

template <class Check>
Status write_image_stream(LosslessBitWriter<Check>& w, std::span<const std::uint32_t> pixels, std::uint32_t width,
                          const ImageStreamConfig& config, std::vector<std::uint8_t>& candidate_bytes,
                          TokenStreamScratch& scratch) {
    Check& check = w.check;
    PICTOR_TRY(check());
    auto& rw = scratch.ref_work;
    // `candidates` fills rw.candidates with reference lists, each with its cache size.
    PICTOR_TRY(candidates(pixels, width, config.is_main, config.effort, config.max_cache_bits, rw, check));
    std::vector<std::uint8_t> best;
    bool have_best = false;
    std::size_t best_size = 0;
    std::uint64_t best_buffer = 0, best_bits_written = 0, best_bytes_written = 0;
    std::uint8_t best_nbits = 0;
    for (auto& cand : rw.candidates) {
        candidate_bytes.clear();
        // Each candidate starts from a copy of the writer's pending bits and counters, so its
        // bytes continue the real stream at the same bit position and sizes compare fairly.
        LosslessBitWriter<Check> tmp(candidate_bytes, w.check);
        tmp.buffer = w.buffer;
        tmp.nbits = w.nbits;
        tmp.bits_written = w.bits_written;
        tmp.bytes_written = w.bytes_written;
        if (auto r = write_token_stream(tmp, pixels.size(), width, cand.refs, config, cand.cache_bits, scratch); !r) {
            return std::unexpected(std::move(r.error()));
        }
        // Output size if this candidate were kept, counting its unflushed bits as a whole byte;
        // the first of equal sizes wins.
        const std::size_t size = w.output->size() + candidate_bytes.size() + (tmp.nbits + 7U) / 8U;
        if (!have_best || size < best_size) {
            have_best = true;
            best_size = size;
            // swap hands the previous best's buffer back to candidate_bytes, to be cleared and
            // reused.
            best.swap(candidate_bytes);
            best_buffer = tmp.buffer;
            best_nbits = tmp.nbits;
            best_bits_written = tmp.bits_written;
            best_bytes_written = tmp.bytes_written;
        }
    }
    // Reference lists go back to the pool for later calls; at most two are kept.
    for (auto& cand : rw.candidates) rw.pool.push_back(std::move(cand.refs));
    rw.candidates.clear();
    if (rw.pool.size() > 2) rw.pool.resize(2);
    // Appends in 1024-byte pieces, with a check after each full piece.
    if constexpr (Check::kActive) {
        std::size_t done = 0;
        while (done < best.size()) {
            const std::size_t piece = std::min<std::size_t>(best.size() - done, 1024);
            w.output->insert(w.output->end(), best.begin() + static_cast<std::ptrdiff_t>(done),
                             best.begin() + static_cast<std::ptrdiff_t>(done + piece));
            done += piece;
            if (piece == 1024) PICTOR_TRY(check());
        }
    } else {
        w.output->insert(w.output->end(), best.begin(), best.end());
    }
    // The writer takes over the kept candidate's pending bits and counters, as if it had written
    // the candidate itself.
    w.buffer = best_buffer;
    w.nbits = best_nbits;
    w.bits_written = best_bits_written;
    w.bytes_written = best_bytes_written;
    // Leaves the kept buffer's allocation with the caller for the next stream.
    candidate_bytes.swap(best);
    return {};
}

// Instantiates the three writers for both check policies.
#define PICTOR_VP8L_STREAM_INSTANTIATE(C)                                                                           \
    template Status write_image_stream<C>(LosslessBitWriter<C>&, std::span<const std::uint32_t>, std::uint32_t,    \
                                          const ImageStreamConfig&, std::vector<std::uint8_t>&, TokenStreamScratch&); \
    template Status write_token_stream<C>(LosslessBitWriter<C>&, std::size_t, std::uint32_t, const BackwardRefs&,  \
                                          const ImageStreamConfig&, std::uint8_t, TokenStreamScratch&);           \
    template Status store_prefix_code<C>(LosslessBitWriter<C>&, std::span<std::uint8_t>, std::span<std::uint16_t>, \
                                         TokenStreamScratch&);
PICTOR_VP8L_STREAM_INSTANTIATE(Unchecked)
PICTOR_VP8L_STREAM_INSTANTIATE(Checked)
#undef PICTOR_VP8L_STREAM_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l
