// The sub-block predictor's body and its small helpers, for callers that are compiled for
// several instruction sets themselves (the encoder's 4x4 search) to inline it instead of
// calling through predict_subblock's dispatcher; predict_subblock runs the same body.
#pragma once

#include <cstdint>
#include <cstring>

#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::webp::native::vp8_predict {
namespace subblock_detail {

// Weights are 1-2-1 with rounding, so the result stays within the range of the inputs. For
// example, avg3(10, 20, 40) = (10 + 40 + 40 + 2) >> 2 = 23.
inline std::uint8_t avg3(int x, int y, int z) noexcept { return static_cast<std::uint8_t>((x + 2 * y + z + 2) >> 2); }
// Rounds halves up: avg2(3, 4) = 8 >> 1 = 4.
inline std::uint8_t avg2(int x, int y) noexcept { return static_cast<std::uint8_t>((x + y + 1) >> 1); }

// Writes `value` over `n` samples (n a constant, so the stores are plain ones, not a call).
template <int N>
[[gnu::always_inline]] inline void fill_samples(std::uint8_t* at, std::uint8_t value) noexcept {
    // Builds the row locally so that the output is a single fixed-size copy.
    std::uint8_t row[N];
    for (int i = 0; i < N; ++i) row[i] = value;
    std::memcpy(at, row, N);
}

}  // namespace subblock_detail

// predict_subblock's body: the 4 x 4 block at `at` from the 13 edge samples around it.
[[gnu::always_inline]] inline void predict_subblock_inline(std::uint8_t* at, int stride, std::uint8_t mode) noexcept {
    using namespace subblock_detail;
    namespace vt = vp8_tables;
    // The 13 edge samples are the corner, 8 above and 4 left. a[4..7] lie past the block's right
    // edge, so for the right column of sub-blocks they must already hold the repeated above-right
    // samples.
    const std::uint8_t* a = at - stride;  // a[-1] is the corner, a[0..7] above and above-right
    const int P = a[-1];
    const int A[8] = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
    // Every edge is copied into locals here, so no mode reads a sample it has already overwritten.
    const int L[4] = {at[-1], at[stride - 1], at[2 * stride - 1], at[3 * stride - 1]};
    // The edge from the bottom-left sample round the corner to the last above sample.
    const int E[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
    // Each mode fills cells in its own order, and the block is written out row by row at the end.
    std::uint8_t B[4][4];
    switch (mode) {
        // This uses both edges every time, whatever the block's position. Four above plus four
        // left plus 4 for rounding, shifted by 3: all samples 100 give (800 + 4) >> 3 = 100.
        case vt::B_DC_PRED: {
            int v = 4;
            for (int i = 0; i < 4; ++i) v += A[i] + L[i];
            v >>= 3;
            for (auto& row : B) fill_samples<4>(row, static_cast<std::uint8_t>(v));
            break;
        }
        // Left plus above minus corner, clamped. With L = 250, A = 100 and P = 10 the sum is 340,
        // which becomes 255.
        case vt::B_TM_PRED:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) B[r][c] = numeric::clamp_byte(L[r] + A[c] - P);
            break;
        // Each column is a smoothed above sample. Column 0 uses the corner as its left neighbour,
        // and column 3 reaches A[4] above-right.
        case vt::B_VE_PRED:
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t v = avg3(c == 0 ? P : A[c - 1], A[c], A[c + 1]);
                for (int r = 0; r < 4; ++r) B[r][c] = v;
            }
            break;
        // Each row is a smoothed left sample. The bottom row has no sample below, so L[3] stands
        // in twice.
        case vt::B_HE_PRED: {
            const std::uint8_t rows[4] = {avg3(P, L[0], L[1]), avg3(L[0], L[1], L[2]), avg3(L[1], L[2], L[3]),
                                          avg3(L[2], L[3], L[3])};
            for (int r = 0; r < 4; ++r) fill_samples<4>(B[r], rows[r]);
            break;
        }
        // Cells with equal r + c share avg3(A[k], A[k+1], A[k+2]), where k = r + c. The last cell
        // repeats A[7].
        case vt::B_LD_PRED:
            B[0][0] = avg3(A[0], A[1], A[2]);
            B[0][1] = B[1][0] = avg3(A[1], A[2], A[3]);
            B[0][2] = B[1][1] = B[2][0] = avg3(A[2], A[3], A[4]);
            B[0][3] = B[1][2] = B[2][1] = B[3][0] = avg3(A[3], A[4], A[5]);
            B[1][3] = B[2][2] = B[3][1] = avg3(A[4], A[5], A[6]);
            B[2][3] = B[3][2] = avg3(A[5], A[6], A[7]);
            B[3][3] = avg3(A[6], A[7], A[7]);
            break;
        // Cell (r, c) is avg3 centred on E[4 - r + c]: the corner at (0, 0), the bottom-left end
        // at (3, 0) and the above end at (0, 3).
        case vt::B_RD_PRED:
            B[3][0] = avg3(E[0], E[1], E[2]);
            B[3][1] = B[2][0] = avg3(E[1], E[2], E[3]);
            B[3][2] = B[2][1] = B[1][0] = avg3(E[2], E[3], E[4]);
            B[3][3] = B[2][2] = B[1][1] = B[0][0] = avg3(E[3], E[4], E[5]);
            B[2][3] = B[1][2] = B[0][1] = avg3(E[4], E[5], E[6]);
            B[1][3] = B[0][2] = avg3(E[5], E[6], E[7]);
            B[0][3] = avg3(E[6], E[7], E[8]);
            break;
        // Rows 0 and 1 alternate avg2 and avg3 along the upper edge. Rows 2 and 3 repeat them one
        // column to the right, with new values filled in at column 0.
        case vt::B_VR_PRED:
            B[3][0] = avg3(E[1], E[2], E[3]);
            B[2][0] = avg3(E[2], E[3], E[4]);
            B[3][1] = B[1][0] = avg3(E[3], E[4], E[5]);
            B[2][1] = B[0][0] = avg2(E[4], E[5]);
            B[3][2] = B[1][1] = avg3(E[4], E[5], E[6]);
            B[2][2] = B[0][1] = avg2(E[5], E[6]);
            B[3][3] = B[1][2] = avg3(E[5], E[6], E[7]);
            B[2][3] = B[0][2] = avg2(E[6], E[7]);
            B[1][3] = avg3(E[6], E[7], E[8]);
            B[0][3] = avg2(E[7], E[8]);
            break;
        // Rows 2 and 3 repeat rows 0 and 1 one column to the left. Their last cells are separate
        // avg3 values that reach A[6] and A[7].
        case vt::B_VL_PRED:
            B[0][0] = avg2(A[0], A[1]);
            B[1][0] = avg3(A[0], A[1], A[2]);
            B[2][0] = B[0][1] = avg2(A[1], A[2]);
            B[1][1] = B[3][0] = avg3(A[1], A[2], A[3]);
            B[2][1] = B[0][2] = avg2(A[2], A[3]);
            B[3][1] = B[1][2] = avg3(A[2], A[3], A[4]);
            B[2][2] = B[0][3] = avg2(A[3], A[4]);
            B[3][2] = B[1][3] = avg3(A[3], A[4], A[5]);
            B[2][3] = avg3(A[4], A[5], A[6]);
            B[3][3] = avg3(A[5], A[6], A[7]);
            break;
        // Columns 0 and 1 of each row reappear as columns 2 and 3 of the row below.
        case vt::B_HD_PRED:
            B[3][0] = avg2(E[0], E[1]);
            B[3][1] = avg3(E[0], E[1], E[2]);
            B[2][0] = B[3][2] = avg2(E[1], E[2]);
            B[2][1] = B[3][3] = avg3(E[1], E[2], E[3]);
            B[2][2] = B[1][0] = avg2(E[2], E[3]);
            B[2][3] = B[1][1] = avg3(E[2], E[3], E[4]);
            B[1][2] = B[0][0] = avg2(E[3], E[4]);
            B[1][3] = B[0][1] = avg3(E[3], E[4], E[5]);
            B[0][2] = avg3(E[4], E[5], E[6]);
            B[0][3] = avg3(E[5], E[6], E[7]);
            break;
        // Only the left samples are used. Every cell past the last pair takes L[3] unchanged.
        default:  // B_HU_PRED
            B[0][0] = avg2(L[0], L[1]);
            B[0][1] = avg3(L[0], L[1], L[2]);
            B[0][2] = B[1][0] = avg2(L[1], L[2]);
            B[0][3] = B[1][1] = avg3(L[1], L[2], L[3]);
            B[1][2] = B[2][0] = avg2(L[2], L[3]);
            B[1][3] = B[2][1] = avg3(L[2], L[3], L[3]);
            B[2][2] = B[2][3] = B[3][0] = B[3][1] = B[3][2] = B[3][3] = static_cast<std::uint8_t>(L[3]);
            break;
    }
    for (int r = 0; r < 4; ++r) std::copy_n(B[r], 4, at + r * stride);
}

}  // namespace pictor::codecs::webp::native::vp8_predict
