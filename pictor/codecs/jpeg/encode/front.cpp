/*
 * Encodes a validated DecodedImage as a baseline or progressive JPEG, either through whole-image
 * streaming encoders or through a general path. choose_encoder_path picks the path from mode, size
 * and options, and a non-null token always forces the general one. encode_with_token builds the
 * quantisation tables and hands fused RGB and CMYK cases straight to streamers. Otherwise it
 * builds component planes: L1 expanded, L8 viewed in place, inverted CMYK, or YCbCr with resampled
 * chroma. Grayscale and plane-fed 4:2:0 then stream from those planes; everything else becomes
 * coefficient blocks and is written as markers plus an entropy-coded scan.
 */
#include "pictor/codecs/jpeg/encode/front.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "pictor/codecs/jpeg/encode/baseline.hpp"
#include "pictor/codecs/jpeg/encode/coefficients.hpp"
#include "pictor/codecs/jpeg/encode/colour.hpp"
#include "pictor/codecs/jpeg/encode/huffman/derived_table.hpp"
#include "pictor/codecs/jpeg/encode/huffman/optimal_table.hpp"
#include "pictor/codecs/jpeg/encode/independent.hpp"
#include "pictor/codecs/jpeg/encode/marker.hpp"
#include "pictor/codecs/jpeg/encode/progressive.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"
#include "pictor/codecs/jpeg/encode/streaming.hpp"
#include "pictor/codecs/jpeg/kernels/cmyk_split.hpp"
#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"
#include "pictor/codecs/jpeg/tables.hpp"

namespace pictor::codecs::jpeg::encode {

namespace {

using error::CodecError;
using error::check_cancelled;
using types::DecodedImage;
using types::ImageMode;
using Bytes = std::vector<std::uint8_t>;
namespace std_tables = huffman::standard_derived_tables;

// A component plane: owned samples, or a view of the image's own bytes (L8).
struct Plane {
    // Holds the samples when the plane owns them; it stays empty for an L8 view.
    std::vector<std::uint8_t> owned;
    // These are the samples to read, pointing into owned or at the image's bytes. A copied Plane
    // would still point at the source's buffer, so Planes are moved; a vector move hands its
    // buffer over, which keeps the view valid.
    std::span<const std::uint8_t> view;
    std::size_t width = 0;
    std::size_t height = 0;
};

Plane owned_plane(std::vector<std::uint8_t> samples, std::size_t width, std::size_t height) {
    Plane p{std::move(samples), {}, width, height};
    // Set after the move into owned, so the view points at the buffer this Plane keeps.
    p.view = p.owned;
    return p;
}

// L1 rows (ceil(width / 8) bytes, most significant bit first) to one byte per pixel.
std::expected<Plane, CodecError> expand_l1(const DecodedImage& image, const WorkBudgetToken* token) {
    // Each packed row starts on a byte boundary: width 10 gives stride 2, and the last 6 bits of
    // each row are ignored.
    const std::size_t w = image.width, h = image.height, stride = (w + 7) / 8;
    std::vector<std::uint8_t> out(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        PICTOR_TRY(check_cancelled(token));
        const std::uint8_t* row = image.pixel_bytes().data() + y * stride;
        for (std::size_t x = 0; x < w; ++x) {
            // Pixel x is bit 7 - x % 8 of byte x / 8, and a set bit becomes 255. E.g. byte 0xA0
            // gives 255, 0, 255, 0, 0, 0, 0, 0.
            out[y * w + x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        }
    }
    return owned_plane(std::move(out), w, h);
}

// Four planes of 255 - v: the file stores inverted CMYK, as Adobe files do.
std::expected<std::vector<Plane>, CodecError> cmyk_planes(const DecodedImage& image, const WorkBudgetToken* token) {
    const std::size_t w = image.width, h = image.height;
    std::array<std::vector<std::uint8_t>, 4> samples;
    for (auto& s : samples) s.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        PICTOR_TRY(check_cancelled(token));
        // Row y starts at 4 * y * w bytes: four interleaved bytes per pixel, with no row padding.
        kernels::split_inverted_cmyk_row(image.pixel_bytes().data() + 4 * y * w, w, samples[0].data() + y * w,
                                         samples[1].data() + y * w, samples[2].data() + y * w,
                                         samples[3].data() + y * w);
    }
    std::vector<Plane> planes;
    for (auto& s : samples) planes.push_back(owned_plane(std::move(s), w, h));
    return planes;
}

// Y, Cb and Cr planes; the chroma planes cw x ch for luma factors H x V.
std::expected<std::vector<Plane>, CodecError> ycbcr_planes(const DecodedImage& image, std::uint8_t hf, std::uint8_t vf,
                                                           const WorkBudgetToken* token) {
    const std::size_t w = image.width, h = image.height;
    // Chroma width is the count of luma MCU columns times 8, so it is padded to whole blocks; the
    // height is only rounded up. E.g. w = 100 and hf = 2 give (100 + 15) / 16 = 7 MCUs and cw =
    // 56, while h = 75 and vf = 2 give ch = 38.
    const std::size_t cw = 8 * ((w + 8 * hf - 1) / (8 * hf)), ch = (h + vf - 1) / vf;
    kernels::YCbCrPlanes planes;
    bool reduced = false;
    // Without a token, 4:2:0 converts and reduces chroma in one kernel call, so the resample below
    // is skipped.
    if (token == nullptr && hf == 2 && vf == 2) {
        planes = kernels::rgb_to_ycbcr_420_batch(image.pixel_bytes(), w, h);
        reduced = true;
    } else {
        PICTOR_TRY_ASSIGN(planes, rgb_to_ycbcr(image.pixel_bytes(), w, h, token));
    }
    // Chroma is resampled unless it is already at the size the frame needs.
    if (!reduced && !(hf == 1 && vf == 1 && cw == w && ch == h)) {
        PICTOR_TRY_ASSIGN(planes.cb, downsample(planes.cb, w, h, cw, ch, hf, vf, token));
        PICTOR_TRY_ASSIGN(planes.cr, downsample(planes.cr, w, h, cw, ch, hf, vf, token));
    }
    std::vector<Plane> out;
    out.push_back(owned_plane(std::move(planes.y), w, h));
    out.push_back(owned_plane(std::move(planes.cb), cw, ch));
    out.push_back(owned_plane(std::move(planes.cr), cw, ch));
    return out;
}

// Holds the component count and the first component's sampling factors; every other component is
// 1x1, so these are also the frame maxima.
struct Layout {
    std::size_t count;
    std::uint8_t hmax, vmax;
};

// Maps the subsampling name to luma factors: "444" is 1x1, "420" is 2x2, and any other name, "422"
// included, is 2x1.
std::uint8_t luma_factor_h(std::string_view name) { return name == "444" ? 1 : 2; }
std::uint8_t luma_factor_v(std::string_view name) { return name == "420" ? 2 : 1; }

}  // namespace

// Streaming paths need no token and no optimised tables, and images with area at most 1023 take
// them only when aligned. E.g. 30 x 30 RGB 4:2:2 has area 900 and a width that is not a multiple
// of 64, so it goes General; 32 x 32 has area 1024 and is not small.
EncoderPath choose_encoder_path(ImageMode mode, std::uint32_t width, std::uint32_t height,
                                const JpegEncodeOptions& options, bool has_token) noexcept {
    const bool progressive = options.progressive.value_or(false);
    const bool optimize = options.optimize.value_or(false);
    if (has_token || optimize) return EncoderPath::General;
    const std::uint64_t area = std::uint64_t{width} * height;
    const bool small = area <= 1023;
    const bool aligned32 = width % 32 == 0 && height % 8 == 0;
    // CMYK is decided before the progressive check, but encode_with_token rejects progressive CMYK
    // before it calls this.
    if (mode == ImageMode::Cmyk8) return !small || aligned32 ? EncoderPath::Cmyk : EncoderPath::General;
    if (progressive) return EncoderPath::General;
    if (mode == ImageMode::L1 || mode == ImageMode::L8) {
        return !small || aligned32 ? EncoderPath::Grayscale : EncoderPath::General;
    }
    if (mode != ImageMode::Rgb8) return EncoderPath::General;
    const std::string_view name = subsampling_name(options.subsampling);
    if (name == "422") return !small || (width % 64 == 0 && height % 8 == 0) ? EncoderPath::Ycbcr422 : EncoderPath::General;
    // 4:4:4 streaming always needs a width that is a multiple of 8, whatever the area.
    if (name == "444") return width % 8 == 0 && (!small || aligned32) ? EncoderPath::Ycbcr444 : EncoderPath::General;
    // "420": the raw quality, before clamping, picks the form.
    if (small) return EncoderPath::General;
    // This uses the quality as given, default 75: 26 or more streams straight from RGB, while
    // lower values build YCbCr planes first.
    return options.quality.value_or(75) >= 26 ? EncoderPath::Fused420Rgb : EncoderPath::Fused420Planes;
}

std::expected<Bytes, CodecError> encode_with_token(const DecodedImage& image, const JpegEncodeOptions& options,
                                                   const WorkBudgetToken* token) {
    // Checked both before and after validation, so a cancelled token fails before any pixel work.
    PICTOR_TRY(check_cancelled(token));
    if (auto valid = image.validate(); !valid) return std::unexpected(CodecError::from_image_error(valid.error()));
    PICTOR_TRY(check_cancelled(token));

    const bool progressive = options.progressive.value_or(false);
    const bool optimize = options.optimize.value_or(false);
    Layout layout{};
    switch (image.mode) {
        case ImageMode::L1:
        case ImageMode::L8: layout = {1, 1, 1}; break;
        case ImageMode::Cmyk8: layout = {4, 1, 1}; break;
        case ImageMode::Rgb8: {
            const auto name = subsampling_name(options.subsampling);
            layout = {3, luma_factor_h(name), luma_factor_v(name)};
            break;
        }
        default:
            return std::unexpected(
                CodecError::unsupported("JPEG cannot encode mode " + std::string(types::debug_name(image.mode))));
    }
    // This check comes before any path is chosen, so progressive CMYK never reaches the CMYK
    // streamer that choose_encoder_path would pick for it.
    if (image.mode == ImageMode::Cmyk8 && progressive) {
        return std::unexpected(CodecError::unsupported("progressive CMYK JPEG encoding is not supported"));
    }
    // The frame header holds 16-bit sides; a larger image would be written with wrong sizes.
    if (image.width > kMaxSide) return std::unexpected(CodecError::dimensions("JPEG width exceeds format limits"));
    if (image.height > kMaxSide) return std::unexpected(CodecError::dimensions("JPEG height exceeds format limits"));

    // Quantisation tables and their divisors: table 1 only for YCbCr.
    const std::uint32_t quality = effective_quality(options.quality);
    // Table 0 serves luma and every component of L1, L8 and CMYK; table 1 exists only for three
    // components, so divisors[1] is valid only for RGB.
    std::vector<QuantTable> quant{scaled_quant_table(tables::kLuminanceQuant, quality)};
    if (layout.count == 3) quant.push_back(scaled_quant_table(tables::kChrominanceQuant, quality));
    std::vector<QuantDivisors> divisors;
    for (const auto& q : quant) divisors.push_back(quant_divisors(q));

    // A token forces General, so each streamer in the switch below runs only without a token.
    const EncoderPath path = choose_encoder_path(image.mode, image.width, image.height, options, token != nullptr);
    // These streamers convert the pixels themselves, a few rows at a time.
    switch (path) {
        case EncoderPath::Fused420Rgb:
            return encode_baseline_420_mcu_row_streaming(JpegPixelSource{JpegPixelSource::Rgb{image.pixel_bytes()}},
                                                         image.width, image.height, quant, divisors[0], divisors[1],
                                                         options);
        case EncoderPath::Ycbcr422:
            return encode_baseline_422_block_row_streaming_from_rgb(image.pixel_bytes(), image.width, image.height, quant,
                                                                    divisors[0], divisors[1], options);
        case EncoderPath::Ycbcr444:
            return encode_baseline_444_block_row_streaming_from_rgb(image.pixel_bytes(), image.width, image.height, quant,
                                                                    divisors[0], divisors[1], options);
        case EncoderPath::Cmyk:
            // CMYK gets table 0 only, shared by all four components.
            return encode_baseline_cmyk_block_row_streaming_from_pixels(image.pixel_bytes(), image.width, image.height,
                                                                        quant[0], divisors[0], options);
        default: break;
    }

    // Sample planes.
    std::vector<Plane> planes;
    switch (image.mode) {
        case ImageMode::L1: {
            PICTOR_TRY_ASSIGN(auto p, expand_l1(image, token));
            planes.push_back(std::move(p));
            break;
        }
        case ImageMode::L8: {
            // Used in place; with a token the rows still count as work.
            if (token != nullptr) {
                // One check per row, so L8 spends as many units as L1 and CMYK, which check once
                // per row while building their planes.
                for (std::size_t y = 0; y < image.height; ++y) PICTOR_TRY(check_cancelled(token));
            }
            // No copy is made: the view reads the image's bytes, which must outlive every use of
            // this plane.
            planes.push_back(Plane{{}, image.pixel_bytes(), image.width, image.height});
            break;
        }
        case ImageMode::Cmyk8: {
            PICTOR_TRY_ASSIGN(planes, cmyk_planes(image, token));
            break;
        }
        default: {
            PICTOR_TRY_ASSIGN(planes, ycbcr_planes(image, layout.hmax, layout.vmax, token));
            break;
        }
    }

    const std::size_t w = image.width, h = image.height;
    switch (path) {
        case EncoderPath::Grayscale:
            // Reached only without a token; an L1 image arrives here already expanded to bytes.
            return encode_baseline_grayscale_block_row_streaming(planes[0].view, w, h, quant[0], divisors[0], options);
        case EncoderPath::Fused420Planes: {
            // The chroma planes come from ycbcr_planes with no token and 2x2 factors, which means
            // the one-call 4:2:0 conversion.
            const JpegPixelSource source{JpegPixelSource::Planes{planes[0].view, planes[1].view, planes[2].view,
                                                                 planes[1].width, planes[1].height}};
            return encode_baseline_420_mcu_row_streaming(source, w, h, quant, divisors[0], divisors[1], options);
        }
        default: break;
    }

    // Coefficients and the component records.
    static constexpr std::array<std::uint8_t, 4> kCmykIds = {'C', 'M', 'Y', 'K'};
    std::vector<CompData> comps;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const bool chroma = layout.count == 3 && i > 0;
        // Only Cb and Cr use divisors[1]; L1, L8 and all four CMYK planes use table 0.
        PICTOR_TRY_ASSIGN(auto q, fdct_quantize(planes[i].view, planes[i].width, planes[i].height,
                                                divisors[chroma ? 1 : 0], token));
        CompData c;
        c.blocks = std::move(q.blocks);
        c.blocks_x = q.blocks_x;
        c.blocks_y = q.blocks_y;
        c.h = i == 0 ? layout.hmax : 1;
        c.v = i == 0 ? layout.vmax : 1;
        c.tq = c.td = c.ta = chroma ? 1 : 0;
        // CMYK components are numbered by letter; the others are numbered 1, 2, 3.
        c.id = layout.count == 4 ? kCmykIds[i] : static_cast<std::uint8_t>(i + 1);
        comps.push_back(std::move(c));
        // Frees each plane's samples once its blocks exist, though for L8 only the view is
        // dropped. Later planes are still held until their turn.
        planes[i] = Plane{};  // the samples are no longer needed
    }

    // Restart interval: rows of MCUs to MCUs.
    std::uint32_t ri = 0;
    if (options.restart_interval.value_or(0) != 0) {
        // The option counts MCU rows, while DRI counts MCUs, and an MCU is 8 * hmax pixels wide.
        // E.g. width 100 with hmax 2 gives 7 MCUs per row, so an interval of 3 rows becomes 21.
        const std::uint64_t mcus_x = (std::uint64_t{image.width} + 8U * layout.hmax - 1) / (8U * layout.hmax);
        const std::uint64_t product = std::uint64_t{*options.restart_interval} * mcus_x;
        // DRI holds 16 bits: width 65535 with hmax 1 has 8192 MCUs per row, so an interval of 8
        // rows (65536 MCUs) is refused.
        if (product > 65535) {
            return std::unexpected(CodecError::parameter("JPEG restart interval exceeds 65535 MCUs"));
        }
        ri = static_cast<std::uint32_t>(product);
    }

    // A progressive file: its own tables per scan, no DRI and no restart markers (the
    // restart option was still validated above), whatever the optimise option says.
    if (progressive) {
        // Always writes JFIF APP0 here, since CMYK never reaches the progressive branch.
        Bytes out;
        marker::write_soi(out);
        marker::write_jfif_app0(out);
        if (options.exif) PICTOR_TRY(marker::write_exif_app1(out, *options.exif));
        for (std::size_t t = 0; t < quant.size(); ++t) marker::write_dqt(out, static_cast<std::uint8_t>(t), quant[t]);
        std::vector<marker::FrameComponent> frame;
        for (const auto& c : comps) frame.push_back({c.id, c.h, c.v, c.tq});
        // 0xC2 is the progressive DCT frame marker.
        marker::write_sof(out, 0xC2, image.width, image.height, frame);
        const auto count = static_cast<std::uint8_t>(layout.count);
        // With a token, both the byte output and the scan loops spend units, and a failed unit
        // ends the call.
        if (token != nullptr) {
            EntropyBudget bytes{token};
            ProgressiveBudget countdowns{token};
            PICTOR_TRY(encode_progressive_scans_exact(out, comps, comps.size(), count, bytes, countdowns));
        } else {
            encode_progressive_without_token(out, comps, comps.size(), count);
        }
        PICTOR_TRY(check_cancelled(token));
        marker::write_eoi(out);
        return out;
    }

    // Huffman tables: the standard ones, or ones built from the scan's own symbol counts.
    const auto& std_set = std_tables::TABLES;
    // Slot 0 is luma and slot 1 chroma; slot 1 is unused when there is only one table.
    TablePair dc{&std_set[std_tables::kDcLuminance], &std_set[std_tables::kDcChrominance]};
    TablePair ac{&std_set[std_tables::kAcLuminance], &std_set[std_tables::kAcChrominance]};
    std::array<std::optional<huffman::OptimalTable>, 2> dc_opt, ac_opt;
    const std::size_t table_count = layout.count == 3 ? 2 : 1;
    // The counts come from the same blocks and restart interval the scan will use, because each
    // restart resets the DC prediction and so changes the DC symbols.
    if (optimize) {
        PICTOR_TRY_ASSIGN(const auto freq, baseline_frequencies(comps, layout.hmax, layout.vmax, ri, token));
        for (std::size_t t = 0; t < table_count; ++t) {
            dc_opt[t] = huffman::optimal_table(freq.dc[t]);
            // dc and ac now point into dc_opt and ac_opt, which must stay alive until the scan is
            // written; both live in this scope.
            dc[t] = &dc_opt[t]->derived;
        }
        for (std::size_t t = 0; t < table_count; ++t) {
            ac_opt[t] = huffman::optimal_table(freq.ac[t]);
            ac[t] = &ac_opt[t]->derived;
        }
    }

    // Headers.
    Bytes out;
    marker::write_soi(out);
    if (layout.count == 4) {
        // CMYK files carry the Adobe APP14 marker instead of JFIF, which matches the inverted
        // samples from cmyk_planes.
        marker::write_adobe_app14(out);
    } else {
        marker::write_jfif_app0(out);
    }
    if (options.exif) PICTOR_TRY(marker::write_exif_app1(out, *options.exif));
    for (std::size_t t = 0; t < quant.size(); ++t) marker::write_dqt(out, static_cast<std::uint8_t>(t), quant[t]);
    std::vector<marker::FrameComponent> frame;
    std::vector<marker::ScanComponent> scan;
    for (const auto& c : comps) {
        frame.push_back({c.id, c.h, c.v, c.tq});
        scan.push_back({c.id, c.td, c.ta});
    }
    marker::write_sof(out, 0xC0, image.width, image.height, frame);
    static constexpr std::array<const tables::HuffmanDefinition*, 2> kDcSpecs = {&tables::kDcLuminance,
                                                                           &tables::kDcChrominance};
    static constexpr std::array<const tables::HuffmanDefinition*, 2> kAcSpecs = {&tables::kAcLuminance,
                                                                           &tables::kAcChrominance};
    for (std::size_t t = 0; t < table_count; ++t) {
        const auto id = static_cast<std::uint8_t>(t);
        // Each DHT comes from the same source as the tables the scan codes with, either the
        // optimised bits and values or the standard definitions; class 0 is DC and class 1 is AC.
        if (dc_opt[t]) {
            marker::write_dht(out, 0, id, dc_opt[t]->bits, dc_opt[t]->values);
        } else {
            marker::write_dht(out, 0, id, kDcSpecs[t]->bits, kDcSpecs[t]->values);
        }
        if (ac_opt[t]) {
            marker::write_dht(out, 1, id, ac_opt[t]->bits, ac_opt[t]->values);
        } else {
            marker::write_dht(out, 1, id, kAcSpecs[t]->bits, kAcSpecs[t]->values);
        }
    }
    // DRI is written only when restarts were asked for.
    if (ri != 0) marker::write_dri(out, ri);
    // A spectral range of 0..63 with no successive approximation makes one sequential scan of all
    // components.
    marker::write_sos(out, scan, 0, 63, 0, 0);

    // The scan.
    if (token != nullptr) {
        // The token enters through the budget, so the scan can stop partway with an error.
        EntropyBudget budget{token};
        PICTOR_TRY(encode_baseline_entropy(out, comps, layout.hmax, layout.vmax, dc, ac, ri, budget));
    } else if (ri != 0 || optimize) {
        encode_baseline_without_token(out, comps, layout.hmax, layout.vmax, dc, ac, ri);
    } else {
        const auto& dl = std_set[std_tables::kDcLuminance];
        const auto& dcr = std_set[std_tables::kDcChrominance];
        const auto& al = std_set[std_tables::kAcLuminance];
        const auto& acr = std_set[std_tables::kAcChrominance];
        // Tried in order 4:2:0, 4:2:2, 4:4:4, each only when its predicate accepts the component
        // layout; anything else goes to the general coder.
        if (baseline_420_independent_entropy_is_compatible(comps, layout.hmax, layout.vmax)) {
            encode_baseline_420_independent_entropy(out, comps, dl, dcr, al, acr);
        } else if (baseline_422_independent_entropy_is_compatible(comps, layout.hmax, layout.vmax)) {
            encode_baseline_422_independent_entropy(out, comps, dl, dcr, al, acr);
        } else if (baseline_444_independent_entropy_is_compatible(comps, layout.hmax, layout.vmax)) {
            encode_baseline_444_independent_entropy(out, comps, dl, dcr, al, acr);
        } else {
            encode_baseline_without_token(out, comps, layout.hmax, layout.vmax, dc, ac, ri);
        }
    }

    // A last check comes after the scan and before EOI is written.
    PICTOR_TRY(check_cancelled(token));
    marker::write_eoi(out);
    return out;
}

}  // namespace pictor::codecs::jpeg::encode
