/*
 * Turns unpadded 4:2:0 planes, or RGB/RGBA pixels converted first, into a VP8 key frame and then a
 * container file. The planes are padded to whole macroblocks and analysed into segments, and
 * select_frame decides every macroblock. adapt_coefficients derives token probabilities from those
 * decisions, and both partitions are coded under them. After every select_frame call the
 * decisions' segments are renumbered through the simplified map, before anything counts or codes
 * them. The check object is called between stages, so a failing check ends the encode with its
 * error.
 */
#include "pictor/codecs/webp/encode/vp8/encoder.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/codecs/webp/encode/container.hpp"
#include "pictor/codecs/webp/encode/vp8/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8/frame.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"
#include "pictor/codecs/webp/encode/vp8/probability.hpp"

namespace pictor::codecs::webp::encode::vp8 {

// Needs width and height of at least 1, because the right padding copies dst[width - 1]. With
// checks active, the whole padded plane is charged before any row moves: one check for each
// multiple of 1024 that the running `samples` reaches. E.g. samples 1000 and a 48-wide row give
// after = 1048, so one check for 1024; the next row starts at k = 2.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> pad_plane(std::vector<std::uint8_t> plane,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t padded_width,
                                                                      std::uint32_t padded_height, Check check,
                                                                      std::uint64_t& samples) {
    // A plane that is already padded returns before anything is counted, so it adds nothing to
    // `samples`.
    if (width == padded_width && height == padded_height) return plane;
    if constexpr (Check::kActive) {
        // One check per 1024 samples written, counted across the three planes.
        for (std::uint32_t y = 0; y < padded_height; ++y) {
            const std::uint64_t after = samples + padded_width;
            for (std::uint64_t k = samples / 1024 + 1; k * 1024 <= after; ++k) PICTOR_TRY(check());
            samples = after;
        }
    }
    // In place, last row first: a row moves to the same offset or a later one, past every
    // row still to be read (the planes are reserved at the padded size, so nothing is
    // copied when the width needs no padding).
    plane.resize(static_cast<std::size_t>(padded_width) * padded_height);
    // Row y reads source row min(y, height - 1) at stride width and writes at stride padded_width,
    // so dst never precedes src. The two ranges may overlap, hence memmove. E.g. width 5 padded to
    // 16: row 15 copies row 4 from offset 20 to offset 240, and row 0 stays in place.
    for (std::uint32_t y = padded_height; y-- > 0;) {
        const std::uint8_t* src = plane.data() + static_cast<std::size_t>(std::min(y, height - 1)) * width;
        std::uint8_t* dst = plane.data() + static_cast<std::size_t>(y) * padded_width;
        if (dst != src) std::memmove(dst, src, width);
        std::fill(dst + width, dst + padded_width, dst[width - 1]);
    }
    return plane;
}

// Byte 0 holds the key-frame flag (bit 0 clear), version 0, the show-frame bit 0x10 and the low 3
// bits of the length; bytes 1 and 2 hold the next 16 bits. The VP8 start code follows, then 14-bit
// sides with zero scale bits. E.g. first_len 1000 gives 0x10, 0x7d, 0x00.
std::array<std::uint8_t, 10> build_frame_header(std::uint32_t width, std::uint32_t height,
                                                std::uint64_t first_len) noexcept {
    return {static_cast<std::uint8_t>(((first_len << 5) | 0x10) & 0xff),
            static_cast<std::uint8_t>((first_len >> 3) & 0xff),
            static_cast<std::uint8_t>((first_len >> 11) & 0xff),
            0x9d,
            0x01,
            0x2a,
            static_cast<std::uint8_t>(width & 0xff),
            static_cast<std::uint8_t>((width >> 8) & 0x3f),
            static_cast<std::uint8_t>(height & 0xff),
            static_cast<std::uint8_t>((height >> 8) & 0x3f)};
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_planes(Planes planes, std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              const LossyEncodeParams& params,
                                                                              Check check, Planes* reconstruction) {
    // Rounds up to whole 16x16 macroblocks. Chroma sides round up too, so width 17 gives pw 32 and
    // cw 9, and the chroma is padded to 16.
    const std::uint32_t pw = (width + 15) & ~15U;
    const std::uint32_t ph = (height + 15) & ~15U;
    const std::uint32_t cw = width - width / 2, ch = height - height / 2;
    std::uint64_t samples = 0;
    PICTOR_TRY_ASSIGN(auto y, pad_plane(std::move(planes.y), width, height, pw, ph, check, samples));
    PICTOR_TRY_ASSIGN(auto u, pad_plane(std::move(planes.u), cw, ch, pw / 2, ph / 2, check, samples));
    PICTOR_TRY_ASSIGN(auto v, pad_plane(std::move(planes.v), cw, ch, pw / 2, ph / 2, check, samples));
    PICTOR_TRY(check());
    const PaddedPlanes padded{y, u, v, pw, ph};
    PICTOR_TRY_ASSIGN(SegmentAnalysis analysis, analyze(padded, params.quality, params.method, check));
    PICTOR_TRY(check());
    SegmentHeader header = segment_params(analysis, params.quality);
    PICTOR_TRY(check());
    const FrameSelectConfig config{static_cast<double>(params.quality), params.method};
    // Decisions carry the analysis's segment numbers. This map renumbers them into the simplified
    // header's segments.
    const std::array<std::uint8_t, 4> map = simplify_segments(header);
    const bool raise_filter = params.method > 2;
    std::vector<MacroblockDecision> decisions;
    AdaptedProbs probs;
    // Method 6 replaces the first pass's decisions and statistics by the second pass's, which
    // depends on neither (both search from the analysis under the default probabilities): the
    // first pass is only run where its work is counted against a budget, so that the units
    // charged stay what they are.
    if (params.method <= 5 || Check::kActive) {
        PICTOR_TRY_ASSIGN(decisions, select_frame(padded, analysis, config, check, reconstruction));
        PICTOR_TRY(check());
        for (MacroblockDecision& d : decisions) d.segment = map[d.segment & 3U];
        PICTOR_TRY(check());
        // Method 0 counts the tokens of the first 50 macroblocks only.
        const std::size_t counted =
            params.method == 0 ? std::min<std::size_t>(decisions.size(), 50) : decisions.size();
        // pw >> 4 is the number of macroblocks per row. Under method 0 all decisions are still
        // kept and coded; only the statistics are cut short.
        PICTOR_TRY_ASSIGN(probs, adapt_coefficients(decisions, counted, pw >> 4, raise_filter, check));
        PICTOR_TRY(check());
    }
    if (params.method > 5) {
        // Method 6: the whole decision again with trellis quantisation, from the same
        // analysis; its decisions and statistics replace the first pass's.
        FrameSelectConfig second = config;
        second.second_pass = true;
        PICTOR_TRY_ASSIGN(decisions, select_frame(padded, analysis, second, check, reconstruction));
        PICTOR_TRY(check());
        for (MacroblockDecision& d : decisions) d.segment = map[d.segment & 3U];
        // Passing true is the same as passing raise_filter here, because method 6 is above 2.
        PICTOR_TRY_ASSIGN(probs, adapt_coefficients(decisions, decisions.size(), pw >> 4, true, check));
        PICTOR_TRY(check());
    }
    // Built before the tokens because its size decides whether the frame has to be decided again.
    PICTOR_TRY_ASSIGN(auto first, encode_first_partition(decisions, pw >> 4, header, probs, raise_filter, check));
    if (first.size() > params.first_partition_limit) {
        // Mostly 4x4 macroblocks of a large detailed picture: their modes overflow the first
        // partition. Decide again with 16x16 luma only (one mode per macroblock) rather than
        // fail the save.
        FrameSelectConfig fallback = config;
        // Method 6 keeps trellis quantisation in the fallback. The probabilities are adapted again
        // because the decisions change.
        fallback.second_pass = params.method > 5;
        fallback.allow_intra4 = false;
        PICTOR_TRY_ASSIGN(decisions, select_frame(padded, analysis, fallback, check, reconstruction));
        PICTOR_TRY(check());
        for (MacroblockDecision& d : decisions) d.segment = map[d.segment & 3U];
        const std::size_t recount = params.method == 0 ? std::min<std::size_t>(decisions.size(), 50) : decisions.size();
        PICTOR_TRY_ASSIGN(probs, adapt_coefficients(decisions, recount, pw >> 4, raise_filter, check));
        PICTOR_TRY(check());
        PICTOR_TRY_ASSIGN(first, encode_first_partition(decisions, pw >> 4, header, probs, raise_filter, check));
    }
    // The 16x16-only decisions were the last resort, so a first partition still too large ends the
    // encode.
    if (first.size() > params.first_partition_limit) {
        return std::unexpected(error::CodecError::dimensions("WebP first partition exceeds format limits"));
    }
    PICTOR_TRY(check());
    // Uses the same probabilities the first partition sent as updates, so a decoder's tables match
    // the ones the levels were coded under.
    PICTOR_TRY_ASSIGN(auto tokens, encode_coefficients(decisions, pw >> 4, probs.probabilities, check));
    PICTOR_TRY(check());
    const auto head = build_frame_header(width, height, first.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(head.size() + first.size() + tokens.size());
    frame.insert(frame.end(), head.begin(), head.end());
    frame.insert(frame.end(), first.begin(), first.end());
    frame.insert(frame.end(), tokens.begin(), tokens.end());
    return frame;
}

namespace {

error::CodecError invalid_dimensions() {
    return error::CodecError::dimensions("WebP lossy dimensions are invalid");
}

}  // namespace

// Zero sides are rejected before conversion, which keeps pad_plane's width - 1 and height - 1 in
// range. 16383 is the 14-bit limit of the header.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_lossy(std::span<const std::uint8_t> rgb,
                                                                             std::uint32_t width, std::uint32_t height,
                                                                             const LossyEncodeParams& params,
                                                                             Check check) {
    PICTOR_TRY(check());
    if (width == 0 || height == 0 || width > kMaxLossySide || height > kMaxLossySide) {
        return std::unexpected(invalid_dimensions());
    }
    PICTOR_TRY_ASSIGN(Planes planes, to_yuv420(rgb, 3, width, height, check));
    PICTOR_TRY(check());
    PICTOR_TRY_ASSIGN(auto frame, encode_vp8_planes(std::move(planes), width, height, params, check));
    PICTOR_TRY(check());
    return wrap_simple_lossy(frame, check);
}

// Follows the same path as encode_vp8_lossy, but reads 4-byte pixels and passes the alpha payload
// through to the extended container as it is.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_lossy_rgba(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, const LossyEncodeParams& params,
    std::span<const std::uint8_t> alpha_payload, Check check) {
    PICTOR_TRY(check());
    if (width == 0 || height == 0 || width > kMaxLossySide || height > kMaxLossySide) {
        return std::unexpected(invalid_dimensions());
    }
    PICTOR_TRY_ASSIGN(Planes planes, to_yuv420(rgba, 4, width, height, check));
    PICTOR_TRY(check());
    PICTOR_TRY_ASSIGN(auto frame, encode_vp8_planes(std::move(planes), width, height, params, check));
    PICTOR_TRY(check());
    return wrap_lossy_with_alpha(frame, alpha_payload, width, height, check);
}

// The templates are defined only in this file, so each driver function is instantiated explicitly
// for Unchecked and Checked.
#define PICTOR_WEBP_DRIVER_INSTANTIATE(C)                                                                         \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> pad_plane<C>(                            \
        std::vector<std::uint8_t>, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, C, std::uint64_t&);                \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_planes<C>(                    \
        Planes, std::uint32_t, std::uint32_t, const LossyEncodeParams&, C, Planes*);                               \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_lossy<C>(                     \
        std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, const LossyEncodeParams&, C);                 \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_lossy_rgba<C>(                \
        std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, const LossyEncodeParams&,                     \
        std::span<const std::uint8_t>, C);
PICTOR_WEBP_DRIVER_INSTANTIATE(Unchecked)
PICTOR_WEBP_DRIVER_INSTANTIATE(Checked)
#undef PICTOR_WEBP_DRIVER_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8
