/*
 * Chooses the coding of a key frame's macroblocks in raster order, returning one decision per
 * macroblock. For each one it copies the source luma and chroma blocks, builds prediction edges
 * and non-zero contexts from the running `ScanState`, prices the 16x16 luma modes, the 4x4 luma
 * search and the chroma modes, and keeps the cheapest. The chosen reconstruction then feeds
 * `ScanState` (edge samples, corners, masks, 4x4 modes, chroma error), so a macroblock's
 * neighbours above and to its left must be decided before it. `check` is ticked once per
 * macroblock, and a failed check ends the scan with its error.
 */
#include "pictor/codecs/webp/encode/vp8/frame.hpp"

#include <algorithm>
#include <memory>

#include "pictor/codecs/webp/encode/vp8/chroma.hpp"
#include "pictor/codecs/webp/encode/vp8/intra16.hpp"
#include "pictor/codecs/webp/encode/vp8/intra4.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

// The neighbour state the scan carries from macroblock to macroblock.
struct ScanState {
    // Bottom rows of the decoded row above, one entry per sample column of the plane, read by the
    // next row's macroblocks as their top edges.
    std::vector<std::uint8_t> top_y, top_u, top_v;
    // One context mask per macroblock column, holding only `kContextBits` of the macroblock above.
    std::vector<std::uint32_t> top_nz;
    // Per macroblock column, the chroma error passed down to the row below; it stays zero unless
    // method is above 2.
    std::vector<std::array<std::int8_t, 4>> top_err;  // U pair, V pair
    std::array<std::uint8_t, 16> left_y{};
    std::array<std::uint8_t, 8> left_u{}, left_v{};
    std::uint8_t corner_y = 127, corner_u = 127, corner_v = 127;
    std::uint32_t left_nz = 0;
    std::uint32_t left_y2 = 0;
    std::array<std::int8_t, 4> left_err{};
    // One 4x4 mode per luma block of the frame: the neighbours' modes are the contexts of the
    // 4x4 mode costs (a 16x16 macroblock stores its mode, the 4x4 mode of the same direction).
    std::vector<std::uint8_t> mode_grid;
};

// The bits of a macroblock's mask that neighbours read as contexts: the right luma column,
// the bottom luma row, the right and bottom chroma blocks and the Y2 flag.
constexpr std::uint32_t kContextBits = (1U << 3) | (1U << 7) | (1U << 11) | (1U << 12) | (1U << 13) | (1U << 14) |
                                       (1U << 15) | (1U << 17) | (1U << 18) | (1U << 19) | (1U << 21) | (1U << 22) |
                                       (1U << 23) | (1U << 24);

// Bit `b` of `mask` as 0 or 1, e.g. bit(0b1000, 3) == 1.
std::uint8_t bit(std::uint32_t mask, int b) { return static_cast<std::uint8_t>((mask >> b) & 1U); }

}  // namespace

// Expects `analysis.macroblocks` to hold mb_w * mb_h entries in raster order; sample columns and
// rows beyond the last whole macroblock are not visited.
template <class Check>
std::expected<std::vector<MacroblockDecision>, error::CodecError> select_frame(const PaddedPlanes& planes,
                                                                                const SegmentAnalysis& analysis,
                                                                                const FrameSelectConfig& config,
                                                                                Check check, Planes* reconstruction) {
    const std::uint32_t pw = planes.width, ph = planes.height;
    const std::uint32_t mb_w = pw / 16, mb_h = ph / 16;
    const std::uint32_t cs = pw / 2;
    // Quantiser matrices per segment: a macroblock picks one with `segment & 3`.
    const SegmentHeader header = segment_params(analysis, config.quality);
    std::array<SegmentMatrices, 4> matrices;
    for (std::size_t s = 0; s < 4; ++s) {
        matrices[s] = segment_matrices(header.segments[s].quant_index, header.uv_dc_delta, header.uv_ac_delta);
    }
    // Every candidate is priced under the default probabilities.
    const RateTable probs(native::vp8_tables::kDefaultCoeffProbs);
    // Diffusion is requested for chroma below quality 98, but the error is only carried between
    // macroblocks when method is above 2.
    const bool diffuse = config.quality < 98.0;
    const std::uint8_t method = config.method;
    std::vector<MacroblockDecision> out;
    out.reserve(static_cast<std::size_t>(mb_w) * mb_h);
    // Sized to the padded planes and zero filled; each visited macroblock overwrites its own area.
    if (reconstruction) {
        reconstruction->y.assign(static_cast<std::size_t>(pw) * ph, 0);
        reconstruction->u.assign(static_cast<std::size_t>(cs) * (ph / 2), 0);
        reconstruction->v.assign(static_cast<std::size_t>(cs) * (ph / 2), 0);
    }
    ScanState st;
    // Edges outside the frame: 127 above the first row, 129 left of each row's first macroblock.
    st.top_y.assign(pw, 127);
    st.top_u.assign(cs, 127);
    st.top_v.assign(cs, 127);
    st.top_nz.assign(mb_w, 0);
    st.top_err.assign(mb_w, {0, 0, 0, 0});
    // Working records live on the heap: they are large and kept for the whole frame.
    auto best16 = std::make_unique<Intra16Choice>();
    auto trial16 = std::make_unique<Intra16Choice>();
    auto best_uv = std::make_unique<ChromaChoice>();
    auto trial_uv = std::make_unique<ChromaChoice>();
    auto best4 = std::make_unique<Intra4Choice>();
    Intra4Input in4;
    const std::size_t grid_w = static_cast<std::size_t>(mb_w) * 4;
    // Four columns and four rows of 4x4 modes per macroblock; entries outside the frame are never
    // read, mode 0 stands in.
    st.mode_grid.assign(grid_w * mb_h * 4, 0);
    std::array<std::uint8_t, 256> src{};
    ChromaInput cin;
    cin.diffuse = diffuse;
    // Per the header's contract, the budget is actually checked once every 64 macroblocks.
    Cadence<Check, 64> cadence{check};
    for (std::uint32_t y = 0; y < mb_h; ++y) {
        st.left_y.fill(129);
        st.left_u.fill(129);
        st.left_v.fill(129);
        // The top-left corner sample is 127 on the first row, where it lies above the frame, and
        // 129 on later rows, where it lies left of it.
        const std::uint8_t corner = y == 0 ? 127 : 129;
        st.corner_y = st.corner_u = st.corner_v = corner;
        st.left_nz = 0;
        st.left_y2 = 0;
        st.left_err = {0, 0, 0, 0};
        for (std::uint32_t x = 0; x < mb_w; ++x) {
            const MacroblockAnalysis& mba = analysis.macroblocks[static_cast<std::size_t>(y) * mb_w + x];
            const SegmentMatrices& m = matrices[mba.segment & 3];
            for (std::size_t r = 0; r < 16; ++r) {
                // Example: y = 1, x = 2, r = 3 reads 16 samples from (19 * pw) + 32.
                const std::size_t row = (16 * static_cast<std::size_t>(y) + r) * pw + 16 * static_cast<std::size_t>(x);
                std::copy_n(planes.y.begin() + static_cast<std::ptrdiff_t>(row), 16, src.begin() + static_cast<std::ptrdiff_t>(r * 16));
            }
            for (std::size_t r = 0; r < 8; ++r) {
                const std::size_t row = (8 * static_cast<std::size_t>(y) + r) * cs + 8 * static_cast<std::size_t>(x);
                std::copy_n(planes.u.begin() + static_cast<std::ptrdiff_t>(row), 8, cin.src_u.begin() + static_cast<std::ptrdiff_t>(r * 8));
                std::copy_n(planes.v.begin() + static_cast<std::ptrdiff_t>(row), 8, cin.src_v.begin() + static_cast<std::ptrdiff_t>(r * 8));
            }
            LumaNeighbours nb;
            std::copy_n(st.top_y.begin() + 16 * static_cast<std::ptrdiff_t>(x), 16, nb.top.begin());
            nb.left = st.left_y;
            nb.corner = st.corner_y;
            nb.has_top = y > 0;
            nb.has_left = x > 0;
            // Mask layout read here: luma block k (raster) is bit k, the U 2x2 blocks bits 16..19,
            // V bits 20..23, the Y2 flag bit 24. Top contexts come from the above macroblock's
            // bottom row (bits 12..15), left ones from the left macroblock's right column (bits 3,
            // 7, 11, 15).
            const std::uint32_t top_mask = st.top_nz[x];
            Intra16Context ctx;
            for (int c = 0; c < 4; ++c) {
                ctx.top_nz[static_cast<std::size_t>(c)] = bit(top_mask, 12 + c);
                ctx.left_nz[static_cast<std::size_t>(c)] = bit(st.left_nz, 4 * c + 3);
            }
            // 0, 1 or 2 neighbours with a non-zero Y2 block.
            ctx.y2_ctx = bit(top_mask, 24) + static_cast<int>(st.left_y2);
            // Several 16x16 modes share the source's spectral sums (one mode below method 2).
            std::array<std::uint32_t, 16> weights{};
            // Computed once and shared through a pointer by the four modes; left null below method
            // 2 so the single evaluation computes its own.
            if (method >= 2) {
                weights = source_weights16(src);
                ctx.source_weights = &weights;
            }

            // 16x16 luma.
            if (method < 2) {
                // One mode, picked by squared error plus a fixed mode cost, is fully priced.
                evaluate16(*best16, prechoose16(src, nb), src, nb, ctx, m, probs, config.second_pass);
            } else {
                evaluate16(*best16, kDcPred, src, nb, ctx, m, probs, config.second_pass);
                for (std::uint8_t mode = 1; mode < 4; ++mode) {
                    evaluate16(*trial16, mode, src, nb, ctx, m, probs, config.second_pass);
                    // Swapping the owners avoids copying the large records; strict `<` keeps the
                    // earlier mode on ties.
                    if (trial16->score < best16->score) std::swap(best16, trial16);
                }
            }

            // 4x4 luma, every macroblock at every method.
            in4.src = &src;
            in4.top = nb.top;
            for (std::size_t k = 0; k < 4; ++k) {
                // The macroblock to the right has not yet been rewritten in this row, so these are
                // still the decoded samples above it; the last column clamps to the plane's final
                // sample.
                in4.top_right[k] = st.top_y[std::min<std::size_t>(pw - 1, 16 * static_cast<std::size_t>(x) + 16 + k)];
                // Bottom row of the 4x4 modes above and right column of those to the left.
                in4.top_modes[k] = y == 0 ? 0 : st.mode_grid[(4 * static_cast<std::size_t>(y) - 1) * grid_w + 4 * x + k];
                in4.left_modes[k] = x == 0 ? 0 : st.mode_grid[(4 * static_cast<std::size_t>(y) + k) * grid_w + 4 * x - 1];
            }
            in4.left = nb.left;
            in4.corner = nb.corner;
            in4.top_nz = ctx.top_nz;
            in4.left_nz = ctx.left_nz;
            bool use4 = false;
            // Below method 2 the texture flag alone decides, so an untextured macroblock's 4x4
            // search changes nothing but the work charged: without a budget it is skipped.
            const bool textured = (mba.textured & 1U) != 0;
            // When skipped (below method 2, untextured, no active check) `use4` becomes
            // `textured`, false, so `best4` is never read stale.
            if (config.allow_intra4 && (method >= 2 || textured || Check::kActive)) {
                PICTOR_TRY(search4(*best4, in4, m, probs, method, check, config.second_pass));
            }
            if (!config.allow_intra4) {
                use4 = false;
            } else if (method >= 2) {
                // The 16x16 figures are reweighted by `lambda_mode` in place of the `lambda_i16`
                // of its own score, to compare with the 4x4 score. Example: distortion 1000,
                // spectral 200, lambda_mode 10, mode cost plus rate 800 gives 256 * 1200 + 8000 =
                // 315200.
                const std::uint64_t s16 =
                    256ULL * sat_add(best16->distortion, best16->spectral_distortion) +
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.lambda_mode)) *
                        (std::uint64_t{best16->mode_cost} + best16->rate);
                use4 = best4->score < s16;
            } else {
                use4 = textured;
            }

            // Chroma.
            std::copy_n(st.top_u.begin() + 8 * static_cast<std::ptrdiff_t>(x), 8, cin.u.top.begin());
            std::copy_n(st.top_v.begin() + 8 * static_cast<std::ptrdiff_t>(x), 8, cin.v.top.begin());
            cin.u.left = st.left_u;
            cin.v.left = st.left_v;
            cin.u.corner = st.corner_u;
            cin.v.corner = st.corner_v;
            cin.has_top = y > 0;
            cin.has_left = x > 0;
            // Each plane's 2x2 blocks: top contexts from the bottom pair above (bits 18, 19 and
            // 22, 23), left ones from the right pair (17, 19 and 21, 23).
            cin.top_nz = {{{bit(top_mask, 18), bit(top_mask, 19)}, {bit(top_mask, 22), bit(top_mask, 23)}}};
            cin.left_nz = {{{bit(st.left_nz, 17), bit(st.left_nz, 19)}, {bit(st.left_nz, 21), bit(st.left_nz, 23)}}};
            const auto& te = st.top_err[x];
            cin.top_err = {{{te[0], te[1]}, {te[2], te[3]}}};
            cin.left_err = {{{st.left_err[0], st.left_err[1]}, {st.left_err[2], st.left_err[3]}}};
            if (method == 0) {
                // Method 0 prices only the chroma mode the analysis prefers; otherwise all four
                // are tried as for luma.
                evaluate_chroma(*best_uv, mba.uv_tm_preferred ? kTmPred : kDcPred, cin, m, probs);
            } else {
                evaluate_chroma(*best_uv, kDcPred, cin, m, probs);
                for (std::uint8_t mode = 1; mode < 4; ++mode) {
                    evaluate_chroma(*trial_uv, mode, cin, m, probs);
                    if (trial_uv->score < best_uv->score) std::swap(best_uv, trial_uv);
                }
            }

            MacroblockDecision& d = out.emplace_back();
            d.intra4 = use4;
            if (use4) {
                // A 4x4 decision leaves `y2_levels` at its default; `luma_distortion` is taken
                // from the 16x16 choice in either case.
                d.luma_mode = kNoForcedMode;
                d.modes4 = best4->modes;
                d.ac_levels = best4->levels;
            } else {
                d.luma_mode = best16->mode;
                d.y2_levels = best16->y2_levels;
                d.ac_levels = best16->ac_levels;
            }
            d.uv_levels = best_uv->levels;
            d.uv_mode = best_uv->mode;
            d.segment = mba.segment;
            d.nz = (use4 ? best4->nz : best16->nz) | best_uv->nz;
            d.luma_distortion = best16->distortion;
            d.mb_x = x;
            d.mb_y = y;

            // Neighbour state for the next macroblocks.
            st.corner_y = st.top_y[16 * static_cast<std::size_t>(x) + 15];
            st.corner_u = st.top_u[8 * static_cast<std::size_t>(x) + 7];
            st.corner_v = st.top_v[8 * static_cast<std::size_t>(x) + 7];
            for (std::size_t r = 0; r < 4; ++r) {
                for (std::size_t c = 0; c < 4; ++c) {
                    st.mode_grid[(4 * static_cast<std::size_t>(y) + r) * grid_w + 4 * x + c] = use4 ? best4->modes[4 * r + c] : best16->mode;
                }
            }
            // Both reconstructions are 16 x 16 with stride 16; chroma holds U's 8 x 8 then V's, 64
            // samples each.
            const auto& ry = use4 ? best4->reconstruction : best16->reconstruction;
            const auto& ruv = best_uv->reconstruction;
            for (std::size_t r = 0; r < 16; ++r) st.left_y[r] = ry[r * 16 + 15];
            for (std::size_t r = 0; r < 8; ++r) {
                st.left_u[r] = ruv[r * 8 + 7];
                st.left_v[r] = ruv[64 + r * 8 + 7];
            }
            // Offsets 240, 56 and 120 are the last rows of luma, U and V.
            std::copy_n(ry.begin() + 240, 16, st.top_y.begin() + 16 * static_cast<std::ptrdiff_t>(x));
            std::copy_n(ruv.begin() + 56, 8, st.top_u.begin() + 8 * static_cast<std::ptrdiff_t>(x));
            std::copy_n(ruv.begin() + 120, 8, st.top_v.begin() + 8 * static_cast<std::ptrdiff_t>(x));
            // A 4x4 macroblock has no Y2 block: it passes on the Y2 flags of the nearest 16x16
            // macroblocks above it and to its left.
            if (!d.intra4) st.left_y2 = bit(d.nz, 24);
            std::uint32_t mask = d.nz & kContextBits;
            if (d.intra4) mask = (mask & ~kY2Bit) | (top_mask & kY2Bit);
            st.top_nz[x] = mask;
            st.left_nz = mask;
            if (method > 2) {
                for (std::size_t p = 0; p < 2; ++p) {
                    const auto& e = best_uv->diffusion[p];
                    // The third error is split three quarters left, the rest down: 10 gives 7 left
                    // and 3 down; -10 gives -8 and -2.
                    const auto t = static_cast<std::int8_t>((3 * e[2]) >> 2);
                    st.top_err[x][2 * p] = e[1];
                    st.top_err[x][2 * p + 1] = static_cast<std::int8_t>(e[2] - t);
                    st.left_err[2 * p] = e[0];
                    st.left_err[2 * p + 1] = t;
                }
            }
            if (reconstruction) {
                for (std::size_t r = 0; r < 16; ++r) {
                    std::copy_n(ry.begin() + static_cast<std::ptrdiff_t>(r * 16), 16,
                                reconstruction->y.begin() +
                                    static_cast<std::ptrdiff_t>((16 * static_cast<std::size_t>(y) + r) * pw + 16 * x));
                }
                for (std::size_t r = 0; r < 8; ++r) {
                    const auto off = static_cast<std::ptrdiff_t>((8 * static_cast<std::size_t>(y) + r) * cs + 8 * x);
                    std::copy_n(ruv.begin() + static_cast<std::ptrdiff_t>(r * 8), 8, reconstruction->u.begin() + off);
                    std::copy_n(ruv.begin() + static_cast<std::ptrdiff_t>(64 + r * 8), 8, reconstruction->v.begin() + off);
                }
            }
            // Ticked after the macroblock is complete; an error returns at once and discards the
            // decisions so far.
            PICTOR_TRY(cadence.tick());
        }
    }
    return out;
}

// Only these two check types are compiled; other `Check` types will not link.
template std::expected<std::vector<MacroblockDecision>, error::CodecError> select_frame<Unchecked>(
    const PaddedPlanes&, const SegmentAnalysis&, const FrameSelectConfig&, Unchecked, Planes*);
template std::expected<std::vector<MacroblockDecision>, error::CodecError> select_frame<Checked>(
    const PaddedPlanes&, const SegmentAnalysis&, const FrameSelectConfig&, Checked, Planes*);

}  // namespace pictor::codecs::webp::encode::vp8
