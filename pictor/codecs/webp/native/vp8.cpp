#include "pictor/codecs/webp/native/vp8.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"
#include "pictor/codecs/webp/native/vp8_loop_filter.hpp"
#include "pictor/codecs/webp/native/vp8_predict.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/codecs/webp/native/vp8_tokens.hpp"
#include "pictor/codecs/webp/native/vp8_transform.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::native::vp8 {

namespace vt = vp8_tables;
using vp8_arithmetic_decoder::ArithmeticDecoder;
using vt::ProbNode;

namespace {

struct SegmentParams {
    std::int16_t ydc = 0, yac = 0, y2dc = 0, y2ac = 0, uvdc = 0, uvac = 0;
    std::int8_t quantizer_level = 0;
    std::int8_t filter_level = 0;
    bool is_delta = false;
};

struct MbRecord {
    bool coeffs_skipped = false;
    bool non_zero_dct = false;
    std::uint8_t chroma_mode = 0;
    std::uint8_t luma_mode = 0;
    std::array<std::uint8_t, 16> sub_modes{};
    std::array<std::uint8_t, 9> contexts{};
    std::uint8_t segment = 0;
};

// What the loop filter needs of each macroblock.
struct MbFilterInfo {
    std::uint8_t segment = 0;
    bool b_pred = false;
    bool inner = false;
};

// A sub-block mode: the walk of the sub-block mode tree written out, node by node (p: the
// nine node probabilities for the neighbours' modes).
[[gnu::always_inline]] inline std::uint8_t read_sub_mode(vp8_arithmetic_decoder::BoolState& h,
                                                         const std::uint8_t* p) noexcept {
    if (!h.read_bool(p[0])) return vt::B_DC_PRED;
    if (!h.read_bool(p[1])) return vt::B_TM_PRED;
    if (!h.read_bool(p[2])) return vt::B_VE_PRED;
    if (!h.read_bool(p[3])) {
        if (!h.read_bool(p[4])) return vt::B_HE_PRED;
        return h.read_bool(p[5]) ? vt::B_VR_PRED : vt::B_RD_PRED;
    }
    if (!h.read_bool(p[6])) return vt::B_LD_PRED;
    if (!h.read_bool(p[7])) return vt::B_VL_PRED;
    return h.read_bool(p[8]) ? vt::B_HU_PRED : vt::B_HD_PRED;
}

// Where one macroblock's tokens go: the neighbours' contexts (entry 0 for the Y2 block, 1..4
// luma columns or rows, 5..6 and 7..8 the chroma ones), the 24 blocks of coefficients (16 per
// block; luma 0..15, U 16..19, V 20..23) and each block's kind.
struct MacroblockTokens {
    const std::array<vp8_tokens::PositionProbs, 4>& probs;
    const SegmentParams& q;
    std::uint8_t* above;
    std::uint8_t* left;
    std::int32_t* coeffs;
    std::uint8_t* kinds;
};

using vp8_predict::kDcOnly;
using vp8_predict::kFullResidual;
using vp8_predict::kNoResidual;

// The blocks of one plane of a macroblock, kAcross x kAcross of them (luma 4 x 4, each chroma
// plane 2 x 2), with the neighbours' context entries above[0..] and left[0..]: each block with
// a non-zero value becomes a lone DC value ((d + 4) >> 3, the inverse DCT of a DC term) or a
// full inverse-transformed residual. `first` is 1 for luma blocks whose DC term came from the
// Y2 block. Whether any block had a non-zero value.
template <std::size_t kAcross>
[[gnu::always_inline]] inline bool read_plane_blocks(vp8_arithmetic_decoder::BoolState& d, const std::uint8_t* rows,
                                                     int first, std::uint8_t* above, std::uint8_t* left,
                                                     std::int32_t* coeffs, std::uint8_t* kinds, std::int32_t dcf,
                                                     std::int32_t acf) noexcept {
    bool non_zero = false;
    // A block's value 0 from the Y2 block is final: its DC factor is 1.
    const std::int32_t block_dcf = first == 0 ? dcf : 1;
    for (std::size_t y = 0; y < kAcross; ++y) {
        std::uint8_t l = left[y];
        for (std::size_t x = 0; x < kAcross; ++x) {
            const std::size_t index = x + kAcross * y;
            std::int32_t* block = coeffs + 16 * index;
            // The tokens' quantised values.
            const int end = vp8_tokens::read_block_inline(d, rows, first, above[x] + l, block);
            const bool has = end > first;
            if (end > 1) {
                non_zero = true;
                vp8_transform::idct4x4_ordered<true, true>(block, block_dcf, acf);
                kinds[index] = kFullResidual;
            } else if (block[0] != 0 || has) {
                // The inverse DCT of a lone DC value d is (d + 4) >> 3 everywhere.
                non_zero = true;
                block[0] = static_cast<std::int32_t>((std::int64_t{block[0]} * block_dcf + 4) >> 3);
                kinds[index] = kDcOnly;
            }
            l = above[x] = has ? 1 : 0;
        }
        left[y] = l;
    }
    return non_zero;
}

// All blocks of a macroblock with coefficients: the Y2 block first when the luma mode has
// one (its inverse transform gives the luma blocks' DC terms), then luma, U and V. Whether
// any luma or chroma block had a non-zero value. Compiled per instruction set, with the
// reading state in registers for the whole macroblock.
PICTOR_CLONED(bool, read_macroblock_tokens,
              (vp8_arithmetic_decoder::BoolState & state, const MacroblockTokens& t, bool has_y2),
              (state, t, has_y2), noexcept) {
    vp8_arithmetic_decoder::BoolState d = state;  // a local, so it stays in registers across the calls
    int luma_plane = 3;
    if (has_y2) {
        std::array<std::int32_t, 16> y2{};
        const bool has = vp8_tokens::read_block_inline(d, t.probs[1].data(), 0, t.above[0] + t.left[0], y2.data()) != 0;
        t.above[0] = t.left[0] = has ? 1 : 0;
        y2[0] *= t.q.y2dc;
        for (std::size_t k = 1; k < 16; ++k) y2[k] *= t.q.y2ac;
        vp8_transform::iwht4x4(y2.data());
        for (std::size_t k = 0; k < 16; ++k) t.coeffs[16 * k] = y2[k];
        luma_plane = 0;
    }
    // Luma (context entries 1..4), then U (5..6) and V (7..8).
    bool non_zero = read_plane_blocks<4>(d, t.probs[static_cast<std::size_t>(luma_plane)].data(), has_y2 ? 1 : 0,
                                         t.above + 1, t.left + 1, t.coeffs, t.kinds, t.q.ydc, t.q.yac);
    const std::uint8_t* chroma_rows = t.probs[2].data();
    non_zero |= read_plane_blocks<2>(d, chroma_rows, 0, t.above + 5, t.left + 5, t.coeffs + 16 * 16, t.kinds + 16,
                                     t.q.uvdc, t.q.uvac);
    non_zero |= read_plane_blocks<2>(d, chroma_rows, 0, t.above + 7, t.left + 7, t.coeffs + 16 * 20, t.kinds + 20,
                                     t.q.uvdc, t.q.uvac);
    state = d;
    return non_zero;
}

// A bounded reader over the payload; reads past its end fail with IoError.
struct PayloadReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    std::expected<std::span<const std::uint8_t>, DecodingError> read(std::size_t n) noexcept {
        if (bytes.size() - pos < n) {
            pos = bytes.size();
            return std::unexpected(DecodingError::IoError);
        }
        auto out = bytes.subspan(pos, n);
        pos += n;
        return out;
    }
    std::span<const std::uint8_t> rest() noexcept {
        auto out = bytes.subspan(pos);
        pos = bytes.size();
        return out;
    }
};

inline std::uint32_t le24(std::span<const std::uint8_t> b) noexcept {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16;
}

class Vp8Decoder {
public:
    explicit Vp8Decoder(std::span<const std::uint8_t> payload) : reader_{payload} {}
    std::expected<Frame, DecodingError> decode();
    // Decodes into `out` (bytes_per_pixel 3 or 4), converting the rows as they are finished.
    std::expected<FrameSize, DecodingError> decode_into(std::span<std::uint8_t> out, int bytes_per_pixel);
    // The header alone, with the planes of decode_into (a window of rows).
    std::expected<FrameSize, DecodingError> header_only() {
        window_ = true;
        if (auto r = read_header(); !r) return std::unexpected(r.error());
        return FrameSize{frame_.width, frame_.height};
    }

private:
    std::expected<void, DecodingError> read_header();
    std::expected<void, DecodingError> read_quantization_indices();
    std::expected<void, DecodingError> update_token_probabilities();
    std::expected<void, DecodingError> read_macroblock_header(MbRecord& mb, std::uint32_t mbx);
    std::expected<void, DecodingError> read_residual(MbRecord& mb, std::uint32_t mbx, ArithmeticDecoder& d);
    void reconstruct(const MbRecord& mb, std::uint32_t mbx, std::uint32_t mby);
    void prepare_loop_filter();
    void filter_row(std::uint32_t mby);
    std::expected<void, DecodingError> decode_macroblocks();
    std::array<std::array<int, 2>, 4> filter_levels_{};  // per segment, without / with B_PRED

    PayloadReader reader_;
    Frame frame_;
    std::uint32_t mb_width_ = 0, mb_height_ = 0;
    ArithmeticDecoder header_;
    std::array<ArithmeticDecoder, 8> tokens_;
    std::uint32_t partitions_ = 1;

    bool segmentation_enabled_ = false;
    bool update_mb_segmentation_map_ = false;
    std::array<SegmentParams, 4> segments_{};
    std::array<ProbNode, 3> segment_tree_ = vt::kSegmentTreeShape;
    bool loop_filter_adj_enable_ = false;
    std::array<std::int32_t, 4> ref_lf_delta_{};
    std::array<std::int32_t, 4> mode_lf_delta_{};
    std::unique_ptr<vt::CoeffProbs> token_probs_ = std::make_unique<vt::CoeffProbs>(vt::kDefaultCoeffProbs);
    std::optional<std::uint8_t> skip_prob_;
    std::array<vp8_tokens::PositionProbs, 4> position_probs_{};  // token_probs_ by position

    std::vector<MbFilterInfo> filter_info_;  // of the current macroblock row
    std::vector<MbRecord> above_mbs_;
    MbRecord left_mb_;
    std::vector<std::uint8_t> above_y_, above_u_, above_v_;
    std::array<std::uint8_t, 17> left_y_{};
    std::array<std::uint8_t, 9> left_u_{}, left_v_{};
    alignas(16) std::array<std::int32_t, 384> coeffs_{};  // all zero between macroblocks
    // Per block of the macroblock: nothing to add, one value everywhere (held in value 0),
    // or a full inverse-transformed residual.
    std::array<std::uint8_t, 24> block_kind_{};

    // The RGB(A) output of decode_into; bytes_per_pixel 0 when decoding to planes only.
    std::span<std::uint8_t> out_;
    int out_bpp_ = 0;
    std::uint32_t rows_out_ = 0;  // output rows converted so far
    bool window_ = false;         // planes hold a window of rows (decode_into)
};

std::expected<Frame, DecodingError> Vp8Decoder::decode() {
    if (auto r = read_header(); !r) return std::unexpected(r.error());
    if (auto r = decode_macroblocks(); !r) return std::unexpected(r.error());
    return std::move(frame_);
}

std::expected<FrameSize, DecodingError> Vp8Decoder::decode_into(std::span<std::uint8_t> out, int bytes_per_pixel) {
    window_ = true;
    if (auto r = read_header(); !r) return std::unexpected(r.error());
    if (out.size() != std::size_t{frame_.width} * frame_.height * static_cast<std::size_t>(bytes_per_pixel)) {
        return std::unexpected(DecodingError::InconsistentImageSizes);
    }
    out_ = out;
    out_bpp_ = bytes_per_pixel;
    if (auto r = decode_macroblocks(); !r) return std::unexpected(r.error());
    return FrameSize{frame_.width, frame_.height};
}

std::expected<void, DecodingError> Vp8Decoder::decode_macroblocks() {
    prepare_loop_filter();
    filter_info_.reserve(mb_width_);
    for (std::uint32_t mby = 0; mby < mb_height_; ++mby) {
        ArithmeticDecoder& tokens = tokens_[mby & (partitions_ - 1)];
        left_mb_ = MbRecord{};
        filter_info_.clear();  // the row's macroblocks
        for (std::uint32_t mbx = 0; mbx < mb_width_; ++mbx) {
            MbRecord mb;
            if (auto r = read_macroblock_header(mb, mbx); !r) return std::unexpected(r.error());
            if (auto r = read_residual(mb, mbx, tokens); !r) return std::unexpected(r.error());
            reconstruct(mb, mbx, mby);
            filter_info_.push_back(MbFilterInfo{mb.segment, mb.luma_mode == vt::B_PRED,
                                                mb.luma_mode == vt::B_PRED || (!mb.coeffs_skipped && mb.non_zero_dct)});
        }
        left_y_.fill(129);
        left_u_.fill(129);
        left_v_.fill(129);
        // Prediction reads only the unfiltered edge buffers, and this row's filtering touches
        // no sample of a later row, so filtering each row as soon as it is reconstructed gives
        // the whole-frame pass's result while the row is still in cache.
        filter_row(mby);
        if (out_bpp_ != 0) {
            // Filtering the next macroblock row changes up to three luma and chroma rows above
            // its top edge (luma from 16 * mby + 13, chroma from 8 * mby + 5), and output row y
            // blends chroma rows y / 2 and y / 2 + 1 at most: rows below 16 * mby + 8 are final.
            const std::uint32_t last = mby + 1 == mb_height_ ? frame_.height
                                                             : std::min<std::uint32_t>(frame_.height, 16 * mby + 8);
            if (last > rows_out_) {
                frame_.fill_rows(out_, out_bpp_, rows_out_, last);
                rows_out_ = last;
            }
        }
        if (window_) {
            // The next row's window: this row's last 8 luma and chroma rows move to the top.
            const std::size_t ys = frame_.y_stride(), cs = frame_.uv_stride();
            std::memmove(frame_.y_plane.data(), frame_.y_plane.data() + 16 * ys, 8 * ys);
            std::memmove(frame_.u_plane.data(), frame_.u_plane.data() + 8 * cs, 8 * cs);
            std::memmove(frame_.v_plane.data(), frame_.v_plane.data() + 8 * cs, 8 * cs);
            frame_.y_first_row += 16;
            frame_.uv_first_row += 8;
        }
    }
    return {};
}

std::expected<void, DecodingError> Vp8Decoder::read_header() {
    auto tag_bytes = reader_.read(3);
    if (!tag_bytes) return std::unexpected(tag_bytes.error());
    const std::uint32_t tag = le24(*tag_bytes);
    frame_.is_key_frame = (tag & 1) == 0;
    frame_.version = static_cast<std::uint8_t>((tag >> 1) & 7);
    frame_.show_frame = ((tag >> 4) & 1) != 0;
    const std::uint32_t first_part_size = tag >> 5;

    if (frame_.is_key_frame) {
        auto magic = reader_.read(3);
        if (!magic) return std::unexpected(magic.error());
        if ((*magic)[0] != 0x9D || (*magic)[1] != 0x01 || (*magic)[2] != 0x2A) {
            return std::unexpected(DecodingError::Vp8MagicInvalid);
        }
        auto dims = reader_.read(4);
        if (!dims) return std::unexpected(dims.error());
        frame_.width = static_cast<std::uint16_t>(((*dims)[0] | (*dims)[1] << 8) & 0x3FFF);
        frame_.height = static_cast<std::uint16_t>(((*dims)[2] | (*dims)[3] << 8) & 0x3FFF);
        if (std::uint64_t{frame_.width} * frame_.height > kMaxFramePixels) {
            return std::unexpected(DecodingError::ImageTooLarge);
        }
        mb_width_ = frame_.mb_width();
        mb_height_ = frame_.mb_height();
        const std::size_t mbs = std::size_t{mb_width_} * mb_height_;
        above_mbs_.assign(mb_width_, MbRecord{});
        // Every macroblock's reconstruction writes its whole 16x16 luma and 8x8 chroma
        // blocks, and a stream that ends early fails the decode instead of returning a
        // frame, so the planes need no zero-fill.
        if (window_) {
            // A window of 24 luma and 16 chroma rows: the current macroblock row and the 8
            // rows above it that its loop filter and the output conversion still need.
            overwrite::reset_for_overwrite(frame_.y_plane, 24 * frame_.y_stride());
            overwrite::reset_for_overwrite(frame_.u_plane, 16 * frame_.uv_stride());
            overwrite::reset_for_overwrite(frame_.v_plane, 16 * frame_.uv_stride());
            frame_.y_first_row = -8;
            frame_.uv_first_row = -8;
        } else {
            overwrite::reset_for_overwrite(frame_.y_plane, 256 * mbs);
            overwrite::reset_for_overwrite(frame_.u_plane, 64 * mbs);
            overwrite::reset_for_overwrite(frame_.v_plane, 64 * mbs);
        }
        above_y_.assign(16 * std::size_t{mb_width_} + 20, 127);
        above_u_.assign(8 * std::size_t{mb_width_}, 127);
        above_v_.assign(8 * std::size_t{mb_width_}, 127);
        left_y_.fill(129);
        left_u_.fill(129);
        left_v_.fill(129);
    }

    auto first = reader_.read(first_part_size);
    if (!first) return std::unexpected(first.error());
    header_.init(*first);
    ArithmeticDecoder& h = header_;

    if (frame_.is_key_frame) {
        const bool color_space = h.read_flag();
        frame_.clamping_type = h.read_flag() ? 1 : 0;
        if (color_space) return std::unexpected(DecodingError::ColorSpaceInvalid);
    }

    segmentation_enabled_ = h.read_flag();
    if (segmentation_enabled_) {
        update_mb_segmentation_map_ = h.read_flag();
        const bool update_data = h.read_flag();
        if (update_data) {
            const bool absolute = h.read_flag();
            for (auto& s : segments_) s.is_delta = !absolute;
            for (auto& s : segments_) s.quantizer_level = static_cast<std::int8_t>(h.read_optional_signed_value(7));
            for (auto& s : segments_) s.filter_level = static_cast<std::int8_t>(h.read_optional_signed_value(6));
        }
        if (update_mb_segmentation_map_) {
            for (auto& node : segment_tree_) node.prob = h.read_flag() ? h.read_literal(8) : 255;
        }
        if (h.past_end()) return std::unexpected(DecodingError::BitStreamError);
    }

    frame_.simple_filter = h.read_flag();
    frame_.filter_level = h.read_literal(6);
    frame_.sharpness = h.read_literal(3);
    loop_filter_adj_enable_ = h.read_flag();
    if (loop_filter_adj_enable_) {
        if (h.read_flag()) {
            for (auto& v : ref_lf_delta_) v = h.read_optional_signed_value(6);
            for (auto& v : mode_lf_delta_) v = h.read_optional_signed_value(6);
        }
    }
    if (h.past_end()) return std::unexpected(DecodingError::BitStreamError);

    const unsigned log2_parts = h.read_literal(2);
    if (h.past_end()) return std::unexpected(DecodingError::BitStreamError);
    partitions_ = 1u << log2_parts;

    if (partitions_ > 1) {
        auto sizes = reader_.read(3 * (partitions_ - 1));
        if (!sizes) return std::unexpected(sizes.error());
        for (std::uint32_t i = 0; i + 1 < partitions_; ++i) {
            const std::uint32_t size = le24(sizes->subspan(3 * i, 3));
            auto part = reader_.read(size);
            if (!part) return std::unexpected(part.error());
            tokens_[i].init(*part);
        }
    }
    tokens_[partitions_ - 1].init(reader_.rest());

    if (auto r = read_quantization_indices(); !r) return std::unexpected(r.error());
    if (!frame_.is_key_frame) return std::unexpected(DecodingError::UnsupportedFeature);
    (void)h.read_flag();  // refresh_entropy_probs: there is no later frame to keep them for
    if (auto r = update_token_probabilities(); !r) return std::unexpected(r.error());
    if (h.read_flag()) {
        skip_prob_ = h.read_literal(8);
    } else {
        skip_prob_.reset();
    }
    if (h.past_end()) return std::unexpected(DecodingError::BitStreamError);
    return {};
}

std::expected<void, DecodingError> Vp8Decoder::read_quantization_indices() {
    ArithmeticDecoder& h = header_;
    const int y_ac_qi = h.read_literal(7);
    const int y_dc_delta = h.read_optional_signed_value(4);
    const int y2_dc_delta = h.read_optional_signed_value(4);
    const int y2_ac_delta = h.read_optional_signed_value(4);
    const int uv_dc_delta = h.read_optional_signed_value(4);
    const int uv_ac_delta = h.read_optional_signed_value(4);
    const std::size_t count = segmentation_enabled_ ? 4 : 1;
    auto dc = [](int q) { return static_cast<int>(vt::kDcQLookup[static_cast<std::size_t>(std::clamp(q, 0, 127))]); };
    auto ac = [](int q) { return static_cast<int>(vt::kAcQLookup[static_cast<std::size_t>(std::clamp(q, 0, 127))]); };
    for (std::size_t i = 0; i < count; ++i) {
        SegmentParams& s = segments_[i];
        int base = y_ac_qi;
        if (segmentation_enabled_) base = s.quantizer_level + (s.is_delta ? y_ac_qi : 0);
        s.ydc = static_cast<std::int16_t>(dc(base + y_dc_delta));
        s.yac = static_cast<std::int16_t>(ac(base));
        s.y2dc = static_cast<std::int16_t>(2 * dc(base + y2_dc_delta));
        s.y2ac = static_cast<std::int16_t>(std::max(ac(base + y2_ac_delta) * 155 / 100, 8));
        s.uvdc = static_cast<std::int16_t>(std::min(dc(base + uv_dc_delta), 132));
        s.uvac = static_cast<std::int16_t>(ac(base + uv_ac_delta));
    }
    if (h.past_end()) return std::unexpected(DecodingError::BitStreamError);
    return {};
}

std::expected<void, DecodingError> Vp8Decoder::update_token_probabilities() {
    ArithmeticDecoder& h = header_;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 8; ++j)
            for (std::size_t k = 0; k < 3; ++k)
                for (std::size_t t = 0; t < 11; ++t) {
                    if (h.read_bool(vt::kCoeffUpdateProbs[i][j][k][t])) {
                        (*token_probs_)[i][j][k][t] = h.read_literal(8);
                    }
                }
    for (std::size_t i = 0; i < 4; ++i) vp8_tokens::expand_by_position((*token_probs_)[i], position_probs_[i]);
    if (h.past_end()) return std::unexpected(DecodingError::BitStreamError);
    return {};
}

std::expected<void, DecodingError> Vp8Decoder::read_macroblock_header(MbRecord& mb, std::uint32_t mbx) {
    // A local copy of the reading state, so that it stays in registers for the macroblock.
    vp8_arithmetic_decoder::BoolState h = header_.state();
    MbRecord& above = above_mbs_[mbx];
    if (segmentation_enabled_ && update_mb_segmentation_map_) mb.segment = h.read_with_tree(segment_tree_.data());
    mb.coeffs_skipped = skip_prob_ ? h.read_bool(*skip_prob_) : false;
    mb.luma_mode = h.read_with_tree(vt::kKfYmodeTree.data());
    if (mb.luma_mode == vt::B_PRED) {
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 4; ++x) {
                const std::uint8_t a = above.sub_modes[12 + x];
                const std::uint8_t l = left_mb_.sub_modes[y];
                const std::uint8_t mode = read_sub_mode(h, vt::kKfBmodeProbs[a][l].data());
                mb.sub_modes[x + 4 * y] = mode;
                above.sub_modes[12 + x] = mode;
                left_mb_.sub_modes[y] = mode;
            }
        }
    } else {
        static constexpr std::array<std::uint8_t, 4> kContextMode = {vt::B_DC_PRED, vt::B_VE_PRED, vt::B_HE_PRED,
                                                                     vt::B_TM_PRED};
        const std::uint8_t m = kContextMode[mb.luma_mode];
        for (std::size_t i = 12; i < 16; ++i) mb.sub_modes[i] = m;
        for (std::size_t i = 0; i < 4; ++i) left_mb_.sub_modes[i] = m;
    }
    mb.chroma_mode = h.read_with_tree(vt::kKfUvModeTree.data());
    above.chroma_mode = mb.chroma_mode;
    above.luma_mode = mb.luma_mode;
    above.sub_modes = mb.sub_modes;
    header_.set_state(h);
    if (h.past_end()) return std::unexpected(DecodingError::BitStreamError);
    return {};
}

std::expected<void, DecodingError> Vp8Decoder::read_residual(MbRecord& mb, std::uint32_t mbx, ArithmeticDecoder& d) {
    MbRecord& above = above_mbs_[mbx];
    // The coefficients are all zero here: reconstruction clears every block it adds.
    block_kind_.fill(kNoResidual);
    if (mb.coeffs_skipped) {
        if (mb.luma_mode != vt::B_PRED) {
            above.contexts[0] = 0;
            left_mb_.contexts[0] = 0;
        }
        for (std::size_t i = 1; i < 9; ++i) above.contexts[i] = left_mb_.contexts[i] = 0;
        return {};
    }
    const SegmentParams& q = segments_[mb.segment];
    // The state is taken once per macroblock. Past the end of the partition every read gives
    // zero, which ends each later block at once, so testing the state after the macroblock
    // gives the same outcome as testing it after each block.
    vp8_arithmetic_decoder::BoolState state = d.state();
    MacroblockTokens tokens{position_probs_, q, above.contexts.data(), left_mb_.contexts.data(), coeffs_.data(),
                            block_kind_.data()};
    mb.non_zero_dct = read_macroblock_tokens(state, tokens, mb.luma_mode != vt::B_PRED);
    d.set_state(state);
    if (state.past_end()) return std::unexpected(DecodingError::BitStreamError);
    return {};
}

void Vp8Decoder::reconstruct(const MbRecord& mb, std::uint32_t mbx, std::uint32_t mby) {
    namespace vp = vp8_predict;
    constexpr int LS = vp::kLumaStride, CS = vp::kChromaStride;

    // Luma work area.
    std::array<std::uint8_t, 17 * LS> ya;
    if (mby == 0) {
        std::fill_n(ya.data(), 21, std::uint8_t{127});
    } else {
        const std::uint8_t* above = above_y_.data() + 16 * std::size_t{mbx};
        std::copy_n(above, 16, ya.data() + 1);
        if (mbx + 1 == mb_width_) {
            std::fill_n(ya.data() + 17, 4, above[15]);
        } else {
            std::copy_n(above + 16, 4, ya.data() + 17);
        }
        ya[0] = mbx == 0 ? 129 : left_y_[0];
    }
    for (int r : {4, 8, 12}) std::copy_n(ya.data() + 17, 4, ya.data() + r * LS + 17);
    for (int y = 0; y < 16; ++y) ya[static_cast<std::size_t>((y + 1) * LS)] = mbx == 0 ? 129 : left_y_[static_cast<std::size_t>(y + 1)];

    // Each block added is cleared, so the coefficients are all zero again for the next
    // macroblock's tokens.
    if (mb.luma_mode == vt::B_PRED) {
        vp::add_blocks(ya.data(), LS, 4, 16, mb.sub_modes.data(), coeffs_.data(), block_kind_.data());
    } else {
        vp::predict_block(ya.data(), LS, 16, mb.luma_mode, mby > 0, mbx > 0);
        vp::add_blocks(ya.data(), LS, 4, 16, nullptr, coeffs_.data(), block_kind_.data());
    }
    // Write-back: the unfiltered edges for later macroblocks, then the plane.
    left_y_[0] = ya[16];
    for (int y = 0; y < 16; ++y) left_y_[static_cast<std::size_t>(y + 1)] = ya[static_cast<std::size_t>((y + 1) * LS + 16)];
    std::copy_n(ya.data() + 16 * LS + 1, 16, above_y_.data() + 16 * std::size_t{mbx});
    const std::size_t ys = frame_.y_stride();
    std::uint8_t* ydst = frame_.y_row(16 * mby) + 16 * std::size_t{mbx};
    for (int y = 0; y < 16; ++y) std::copy_n(ya.data() + (y + 1) * LS + 1, 16, ydst + static_cast<std::size_t>(y) * ys);

    // Chroma.
    auto chroma = [&](std::vector<std::uint8_t>& above_c, std::array<std::uint8_t, 9>& left_c, std::uint8_t* row,
                      std::size_t first_block) {
        std::array<std::uint8_t, 9 * CS> ca;
        if (mby == 0) {
            std::fill_n(ca.data(), 9, std::uint8_t{127});
        } else {
            std::copy_n(above_c.data() + 8 * std::size_t{mbx}, 8, ca.data() + 1);
            ca[0] = mbx == 0 ? 129 : left_c[0];
        }
        for (int y = 0; y < 8; ++y) ca[static_cast<std::size_t>((y + 1) * CS)] = mbx == 0 ? 129 : left_c[static_cast<std::size_t>(y + 1)];
        vp::predict_block(ca.data(), CS, 8, mb.chroma_mode, mby > 0, mbx > 0);
        vp::add_blocks(ca.data(), CS, 2, 4, nullptr, coeffs_.data() + 16 * first_block, block_kind_.data() + first_block);
        left_c[0] = ca[8];
        for (int y = 0; y < 8; ++y) left_c[static_cast<std::size_t>(y + 1)] = ca[static_cast<std::size_t>((y + 1) * CS + 8)];
        std::copy_n(ca.data() + 8 * CS + 1, 8, above_c.data() + 8 * std::size_t{mbx});
        const std::size_t cs = frame_.uv_stride();
        std::uint8_t* dst = row + 8 * std::size_t{mbx};
        for (int y = 0; y < 8; ++y) std::copy_n(ca.data() + (y + 1) * CS + 1, 8, dst + static_cast<std::size_t>(y) * cs);
    };
    chroma(above_u_, left_u_, frame_.u_row(8 * mby), 16);
    chroma(above_v_, left_v_, frame_.v_row(8 * mby), 20);
}

void Vp8Decoder::prepare_loop_filter() {
    // Parameters per segment and per kind (B_PRED or not).
    auto& levels = filter_levels_;
    for (std::size_t s = 0; s < 4; ++s) {
        for (int bpred = 0; bpred < 2; ++bpred) {
            int level = frame_.filter_level;
            if (segmentation_enabled_) {
                level = segments_[s].filter_level + (segments_[s].is_delta ? frame_.filter_level : 0);
                level = std::clamp(level, 0, 63);
            }
            if (loop_filter_adj_enable_) {
                level += ref_lf_delta_[0];
                if (bpred) level += mode_lf_delta_[0];
                level = std::clamp(level, 0, 63);
            }
            levels[s][static_cast<std::size_t>(bpred)] = level;
        }
    }
}

void Vp8Decoder::filter_row(std::uint32_t mby) {
    namespace lf = vp8_loop_filter;
    if (frame_.filter_level == 0) return;
    const auto& levels = filter_levels_;
    const std::ptrdiff_t ys = static_cast<std::ptrdiff_t>(frame_.y_stride());
    const std::ptrdiff_t cs = static_cast<std::ptrdiff_t>(frame_.uv_stride());
    const bool simple = frame_.simple_filter;
    {
        for (std::uint32_t mbx = 0; mbx < mb_width_; ++mbx) {
            const MbFilterInfo& info = filter_info_[mbx];
            const int level = levels[info.segment][info.b_pred ? 1 : 0];
            if (level == 0) continue;
            const lf::EdgeParams e = lf::edge_params(level, frame_.sharpness);
            lf::MacroblockEdges m;
            m.y = frame_.y_row(16 * mby) + 16 * std::ptrdiff_t{mbx};
            m.u = frame_.u_row(8 * mby) + 8 * std::ptrdiff_t{mbx};
            m.v = frame_.v_row(8 * mby) + 8 * std::ptrdiff_t{mbx};
            m.y_stride = ys;
            m.uv_stride = cs;
            m.left = mbx > 0;
            m.top = mby > 0;
            m.inner = info.inner;
            m.simple = simple;
            lf::filter_macroblock(m, e);
        }
    }
}

}  // namespace

std::optional<FrameSize> peek_frame_size(std::span<const std::uint8_t> payload) noexcept {
    if (payload.size() < 10 || (payload[0] & 1) != 0) return std::nullopt;
    if (payload[3] != 0x9D || payload[4] != 0x01 || payload[5] != 0x2A) return std::nullopt;
    return FrameSize{static_cast<std::uint16_t>((payload[6] | payload[7] << 8) & 0x3FFF),
                     static_cast<std::uint16_t>((payload[8] | payload[9] << 8) & 0x3FFF)};
}

std::expected<FrameSize, DecodingError> check_frame_header(std::span<const std::uint8_t> payload) {
    Vp8Decoder d(payload);
    return d.header_only();
}

std::expected<Frame, DecodingError> decode_frame(std::span<const std::uint8_t> payload) {
    Vp8Decoder d(payload);
    return d.decode();
}

std::expected<FrameSize, DecodingError> decode_frame_into(std::span<const std::uint8_t> payload,
                                                          std::span<std::uint8_t> out, int bytes_per_pixel) {
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4) return std::unexpected(DecodingError::InconsistentImageSizes);
    Vp8Decoder d(payload);
    return d.decode_into(out, bytes_per_pixel);
}

}  // namespace pictor::codecs::webp::native::vp8
