// The pixel half of progressive decoding: dequantisation and inverse DCT of every stored
// block, the DC-only smoothing, and the output assembly.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "pictor/codecs/jpeg/decode/idct.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/progressive.hpp"
#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"
#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/overwrite_vector.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::decode::progressive {

using error::CodecError;
using error::check_cancelled;

namespace {

// Weights of the 5 x 5 DC neighbourhood (rows top to bottom, columns left to right) for the
// ten estimated positions, by natural index.
struct Estimate {
    std::uint8_t natural;
    std::array<std::int16_t, 25> weights;
};

// clang-format off
constexpr std::array<Estimate, 10> kEstimates = {{
    {0,  {-2, -6, -8, -6, -2,   -6, 6, 42, 6, -6,    -8, 42, 152, 42, -8,   -6, 6, 42, 6, -6,   -2, -6, -8, -6, -2}},
    {1,  {-1, -1, 0, 1, 1,      -3, 13, 0, -13, 3,   -3, 38, 0, -38, 3,     -3, 13, 0, -13, 3,  -1, -1, 0, 1, 1}},
    {8,  {-1, -3, -3, -3, -1,   -1, 13, 38, 13, -1,  0, 0, 0, 0, 0,         1, -13, -38, -13, 1, 1, 3, 3, 3, 1}},
    {16, {0, 0, 1, 0, 0,        0, 2, 7, 2, 0,       0, -5, -14, -5, 0,     0, 2, 7, 2, 0,      0, 0, 1, 0, 0}},
    {9,  {-1, 0, 0, 0, 1,       0, 9, 0, -9, 0,      0, 0, 0, 0, 0,         0, -9, 0, 9, 0,     1, 0, 0, 0, -1}},
    {2,  {0, 0, 0, 0, 0,        0, 2, -5, 2, 0,      1, 7, -14, 7, 1,       0, 2, -5, 2, 0,     0, 0, 0, 0, 0}},
    {3,  {0, 0, 0, 0, 0,        0, 1, 0, -1, 0,      0, 2, 0, -2, 0,        0, 1, 0, -1, 0,     0, 0, 0, 0, 0}},
    {10, {0, 0, 0, 0, 0,        0, 1, -3, 1, 0,      0, 0, 0, 0, 0,         0, -1, 3, -1, 0,    0, 0, 0, 0, 0}},
    {17, {0, 0, 0, 0, 0,        0, 1, 0, -1, 0,      0, -3, 0, 3, 0,        0, 1, 0, -1, 0,     0, 0, 0, 0, 0}},
    {24, {0, 0, 0, 0, 0,        0, 1, 2, 1, 0,       0, 0, 0, 0, 0,         0, -1, -2, -1, 0,   0, 0, 0, 0, 0}},
}};
// clang-format on

// Zig-zag positions whose coefficient lies in columns 4 to 7.
constexpr std::uint64_t kRightColumns = [] {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; ++k) {
        if ((tables::kZigzag[k] & 7) >= 4) m |= std::uint64_t{1} << k;
    }
    return m;
}();


// Blocks across (or down) a component's own samples: ceil(ceil(side * f / fmax) / 8).
std::size_t own_blocks(std::uint32_t side, std::uint32_t f, std::uint32_t fmax) {
    const std::uint64_t samples = (std::uint64_t{side} * f + fmax - 1) / fmax;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, (samples + 7) / 8));
}

// The neighbourhood of a smoothed block keeps to the component's own block grid, nearest
// edge block outside it. Further, the block rows two above and two below are read only
// where the reference decoder has them at hand: two rows up within the block's MCU row or
// from the third MCU row on, two rows down within the MCU row or while two more MCU rows
// follow; elsewhere the adjacent row stands in. (With one block row per MCU row this is
// plain edge replication.) Files then smooth exactly as that decoder smooths them.
std::array<std::size_t, 5> neighbour_rows(std::size_t r, std::size_t own_h, std::size_t v, std::size_t mcu_rows) {
    const auto clamp = [&](std::ptrdiff_t x) {
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(x, 0, static_cast<std::ptrdiff_t>(own_h) - 1));
    };
    const auto row = static_cast<std::ptrdiff_t>(r);
    const std::size_t mcu_row = r / v, within = r % v;
    const std::size_t prev = clamp(row - 1), next = clamp(row + 1);
    const std::size_t prev2 = within >= 2 || mcu_row >= 2 ? clamp(row - 2) : prev;
    const std::size_t next2 = within + 2 < v || mcu_row + 2 < mcu_rows ? clamp(row + 2) : next;
    return {prev2, prev, clamp(row), next, next2};
}

// Columns replicate the edge blocks, except in a component two blocks wide, where the
// reference decoder fills the neighbours beyond the right edge with the first block.
std::array<std::size_t, 5> neighbour_columns(std::size_t q, std::size_t own_w) {
    if (own_w == 2 && q == 0) return {0, 0, 0, 1, 0};
    if (own_w == 2 && q == 1) return {0, 0, 1, 0, 0};
    std::array<std::size_t, 5> out{};
    for (std::size_t j = 0; j < 5; ++j) {
        out[j] = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(q + j) - 2, 0,
                                                                     static_cast<std::ptrdiff_t>(own_w) - 1));
    }
    return out;
}

}  // namespace

bool dc_only(const parser::JpegInfo& info) noexcept {
    return std::ranges::all_of(info.scans, [](const parser::ScanInfo& s) { return s.ss == 0 && s.se == 0; });
}

std::array<std::int32_t, 64> smoothed_block(std::span<const std::int32_t, 25> dc,
                                            std::span<const std::int32_t, 64> quant) noexcept {
    std::array<std::int32_t, 64> out{};
    const std::int64_t q00 = quant[0];
    for (const Estimate& e : kEstimates) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < 25; ++i) {
            sum = numeric::saturating_add(sum, numeric::saturating_mul<std::int64_t>(e.weights[i], dc[i]));
        }
        const std::int64_t num = numeric::saturating_mul(q00, sum);
        const std::int64_t qk = quant[e.natural];  // table entries are 0..65535
        if (qk == 0) continue;
        // |num| / (256 qk) rounded half up, with the sign of num; the most negative num
        // counts as the largest magnitude.
        const std::uint64_t magnitude =
            num >= 0 ? static_cast<std::uint64_t>(num) : static_cast<std::uint64_t>(-(num + 1)) + 1;
        const auto t = static_cast<unsigned __int128>(128) * static_cast<std::uint64_t>(qk) + magnitude;
        const auto quotient = static_cast<std::uint64_t>(t / (static_cast<std::uint64_t>(qk) * 256));
        const std::uint64_t value = num >= 0 ? quotient : std::uint64_t{0} - quotient;
        out[e.natural] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    return out;
}

bool progressive_dequantize_block(std::span<std::int32_t, 64> work, std::span<const std::int32_t, 64> quant,
                                  std::span<std::int32_t, 64> workspace, std::span<std::uint8_t> plane,
                                  std::size_t stride, std::size_t x, std::size_t y, bool right_columns) noexcept {
    if (numeric::checked_mul(work[0], quant[0])) {
        idct::jpeg_idct_islow_dequantized_to_u8_safe(work, quant, workspace, plane, stride, x, y, right_columns);
        return true;
    }
    for (std::size_t i = 0; i < 64; ++i) work[i] = numeric::saturating_mul(work[i], quant[i]);
    return false;
}

namespace {

// What the pixels of one component are made with: its dequantisation table (natural order)
// and the grid its smoothing neighbourhoods keep to.
struct ComponentView {
    const CoefficientStore* store = nullptr;
    std::array<std::int32_t, 64> quant{};
    std::size_t bw = 0, bh = 0, own_w = 0, own_h = 0, mcu_rows = 0, v = 1;
};

std::expected<ComponentView, CodecError> component_view(const parser::JpegInfo& info, const CoefficientStore& store,
                                                        std::size_t c) {
    const auto& comp = info.components[c];
    // The table the component had when its first scan began; a component whose table was not
    // defined then (or that no scan names) takes the table as the file leaves it.
    const parser::QuantValues* table = nullptr;
    if (c < info.latched_quant.size() && info.latched_quant[c]) {
        table = &*info.latched_quant[c];
    } else if (comp.tq < info.quant_tables.size() && info.quant_tables[comp.tq]) {
        table = &*info.quant_tables[comp.tq];
    } else {
        return std::unexpected(CodecError::malformed("missing JPEG quantization table"));
    }
    ComponentView view;
    view.store = &store;
    for (std::size_t k = 0; k < 64; ++k) view.quant[tables::kZigzag[k]] = (*table)[k];
    view.bw = store.blocks_x;
    view.bh = store.blocks_y;
    // Smoothing looks at the blocks of the component's own grid only: the padding blocks
    // that complete the last MCUs hold no image data (never sent, or copies that the
    // encoder chose), and must not bleed into the visible edge.
    view.own_w = std::min(view.bw, own_blocks(info.width, comp.h, info.h_max));
    view.own_h = std::min(view.bh, own_blocks(info.height, comp.v, info.v_max));
    view.mcu_rows = view.bh / comp.v;
    view.v = comp.v;
    return view;
}

// Scratch of the block transform, made once per image.
struct BlockScratch {
    std::array<std::int32_t, 64> work{};
    std::array<std::int32_t, 64> workspace{};
};

// The 8 x 8 samples of block (r, q) of a component, written at (x, y) of `out` (row stride
// `stride`).
void block_samples(const ComponentView& cv, bool smooth, std::size_t r, std::size_t q, std::span<std::uint8_t> out,
                   std::size_t stride, std::size_t x, std::size_t y, BlockScratch& scratch) {
    const CoefficientStore& store = *cv.store;
    auto& [work, workspace] = scratch;
    const std::size_t index = r * cv.bw + q;
    if (smooth) {
        const auto rows = neighbour_rows(r, cv.own_h, cv.v, cv.mcu_rows);
        const auto cols = neighbour_columns(q, cv.own_w);
        std::array<std::int32_t, 25> dc{};
        for (std::size_t i = 0; i < 5; ++i) {
            for (std::size_t j = 0; j < 5; ++j) dc[5 * i + j] = store.get(rows[i] * cv.bw + cols[j], 0);
        }
        work = smoothed_block(dc, cv.quant);
        for (std::size_t i = 0; i < 64; ++i) work[i] = numeric::saturating_mul(work[i], cv.quant[i]);
        idct::jpeg_idct_islow_to_u8_safe(work, workspace, out, stride, x, y);
        return;
    }
    // Only the non-zero coefficients need copying; the mask also tells whether any of them
    // lies in columns 4 to 7.
    const std::uint64_t nonzero = store.nonzero[index];
    if ((nonzero & ~std::uint64_t{1}) == 0) {
        // Only a DC term: the transform gives one flat value (the same one).
        const std::uint8_t v = idct::dc_only_sample(numeric::saturating_mul(store.get(index, 0), cv.quant[0]));
        for (std::size_t row = 0; row < 8; ++row) std::fill_n(out.data() + (y + row) * stride + x, 8, v);
        return;
    }
    work.fill(0);
    work[0] = store.get(index, 0);
    const auto gather = [&](const auto* ac) {
        for (std::uint64_t todo = nonzero & ~std::uint64_t{1}; todo != 0; todo &= todo - 1) {
            const int k = std::countr_zero(todo);
            work[tables::kZigzag[k]] = ac[k];
        }
    };
    if (store.wide()) {
        gather(store.wide_block(index));
    } else {
        gather(store.narrow_block(index));
    }
    const bool right = (nonzero & kRightColumns) != 0;
    if (!progressive_dequantize_block(work, cv.quant, workspace, out, stride, x, y, right)) {
        idct::jpeg_idct_islow_to_u8_safe(work, workspace, out, stride, x, y);
    }
}

// A grey frame, or a colour frame whose three components all have the largest factors, needs
// no upsampling: each block row of the components is made into a strip of eight sample rows
// and cropped (and converted) into the output at once, so no whole component plane is held
// beside the output. The same conversion as the output stage's, so the same bytes.
template <std::size_t N>
types::DecodedImage full_resolution(const parser::JpegInfo& info, const std::array<ComponentView, N>& views,
                                    bool smooth) {
    static_assert(N == 1 || N == 3);
    const std::size_t w = info.width, h = info.height;
    const std::size_t stride = views[0].bw * 8;
    std::array<std::vector<std::uint8_t>, N> strips;
    for (auto& strip : strips) strip.resize(stride * 8);
    const bool rgb = info.stored_rgb;
    types::PixelBytes out;
    overwrite::reset_for_overwrite(out, w * h * N);  // every row is written below
    BlockScratch scratch;
    for (std::size_t r = 0; r * 8 < h; ++r) {
        // Only the block columns that reach into the image.
        const std::size_t columns = std::min(views[0].bw, (w + 7) / 8);
        for (std::size_t c = 0; c < N; ++c) {
            for (std::size_t q = 0; q < columns; ++q) block_samples(views[c], smooth, r, q, strips[c], stride, 8 * q, 0, scratch);
        }
        for (std::size_t i = 0; i < 8 && 8 * r + i < h; ++i) {
            if constexpr (N == 1) {
                std::memcpy(out.data() + (8 * r + i) * w, strips[0].data() + i * stride, w);
                continue;
            }
            const std::span<const std::uint8_t> l(strips[0].data() + i * stride, w);
            const std::span<const std::uint8_t> b(strips[1].data() + i * stride, w);
            const std::span<const std::uint8_t> cr(strips[2].data() + i * stride, w);
            const std::span<std::uint8_t> row(out.data() + (8 * r + i) * w * 3, w * 3);
            if (rgb) {
                for (std::size_t x = 0; x < w; ++x) {
                    row[3 * x] = l[x];
                    row[3 * x + 1] = b[x];
                    row[3 * x + 2] = cr[x];
                }
            } else {
                kernels::ycc_to_rgb_batch(l, b, cr, row);
            }
        }
    }
    types::DecodedImage image;
    image.pixels = std::move(out);
    image.width = info.width;
    image.height = info.height;
    image.mode = N == 1 ? types::ImageMode::L8 : types::ImageMode::Rgb8;
    image.color_type = N == 1 ? types::ColorType::L8 : types::ColorType::Rgb8;
    return image;
}

}  // namespace

std::expected<types::DecodedImage, CodecError> progressive_reconstruct(const parser::JpegInfo& info,
                                                                       std::span<const std::uint8_t> bytes,
                                                                       const WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    // Layouts the output stage cannot read are refused before anything is sized or decoded.
    PICTOR_TRY(implementation::check_frame(info));

    PICTOR_TRY_ASSIGN(auto stores, decode_progressive_scans(info, bytes, token));

    const bool smooth = dc_only(info);
    const bool full_resolution_layout = std::ranges::all_of(
        info.components, [&](const parser::FrameComponent& c) { return c.h == info.h_max && c.v == info.v_max; });
    if (info.component_count == 1) {
        std::array<ComponentView, 1> views;
        PICTOR_TRY_ASSIGN(views[0], component_view(info, stores[0], 0));
        return full_resolution(info, views, smooth);
    }
    if (info.component_count == 3 && full_resolution_layout) {
        std::array<ComponentView, 3> views;
        for (std::size_t c = 0; c < 3; ++c) {
            PICTOR_TRY_ASSIGN(views[c], component_view(info, stores[c], c));
        }
        return full_resolution(info, views, smooth);
    }

    std::vector<implementation::ComponentPlane> planes;
    planes.reserve(stores.size());
    BlockScratch scratch;
    for (std::size_t c = 0; c < stores.size(); ++c) {
        PICTOR_TRY_ASSIGN(const ComponentView view, component_view(info, stores[c], c));
        implementation::ComponentPlane plane;
        plane.width = view.bw * 8;
        plane.height = view.bh * 8;
        overwrite::reset_for_overwrite(plane.samples, plane.width * plane.height);  // every block is written below
        for (std::size_t r = 0; r < view.bh; ++r) {
            for (std::size_t q = 0; q < view.bw; ++q) block_samples(view, smooth, r, q, plane.samples, plane.width, 8 * q, 8 * r, scratch);
        }
        stores[c].release();  // its coefficients are no longer needed
        planes.push_back(std::move(plane));
    }

    // Four components without an Adobe marker are taken as they are stored; every other
    // frame is assembled as a baseline frame of the same layout.
    if (info.component_count == 4 && !info.adobe) {
        const std::size_t w = info.width, h = info.height;
        types::PixelBytes out;
        overwrite::reset_for_overwrite(out, w * h * 4);  // every sample is written below
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t c = 0; c < 4; ++c) {
                const std::size_t rh = info.h_max / info.components[c].h, rv = info.v_max / info.components[c].v;
                const std::uint8_t* src = planes[c].samples.data() + (y / rv) * planes[c].width;
                std::uint8_t* o = out.data() + y * w * 4 + c;
                for (std::size_t x = 0; x < w; ++x) o[4 * x] = src[x / rh];
            }
        }
        types::DecodedImage image;
        image.pixels = std::move(out);
        image.width = info.width;
        image.height = info.height;
        image.mode = types::ImageMode::Cmyk8;
        image.color_type = types::ColorType::Cmyk8;
        return image;
    }
    return implementation::assemble_output(info, planes);
}

}  // namespace pictor::codecs::jpeg::decode::progressive
