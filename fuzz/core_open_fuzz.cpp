// Encoded bytes through the image model's side of the codec boundary: open the
// bytes as a lazy Source image, ask it the questions answered from the header,
// materialise it, read its raw bytes, then run a few lazy operations on it (a
// resize, a crop, a transpose, a conversion, a thumbnail) and evaluate each, and turn
// it upright by its EXIF orientation.
//
// Checked: nothing crashes, hangs or reads out of bounds; the size the header
// promised is the size of the decoded pixels, in the image model and (when the model
// refuses to load) from the codec itself; tobytes holds exactly the bytes the mode and
// size call for; every lazy result has the size its pipeline predicted; an image is
// turned by its EXIF block exactly when the block gives an orientation, and the turn
// swaps its sides exactly for the orientations 5 to 8.
// The first two bytes of the input pick the operations' parameters, the rest is
// the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fuzz_input.hpp"
#include "pictor/codecs/inspect.hpp"
#include "pictor/decode.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/open_source.hpp"
#include "vellum/ops/crop_front.hpp"
#include "vellum/ops/exif_orientation.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/pipeline.hpp"

namespace {

using vellum::image::Image;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;

using fuzz_input::fail;

// Large legal images are decoded by the codec fuzz target already; here they would
// only make runs slow, so images above this many pixels stop after the header.
constexpr std::uint64_t PIXEL_BUDGET = 1u << 20;

// Evaluates a lazy result; when it succeeds its pixels must have the predicted size.
void evaluate(const Image& img) {
    auto predicted = img.size();
    auto px = img.materialized_shared();
    if (!px) return;
    if (predicted && (*px)->dimensions() != *predicted) fail();
}

std::optional<std::uint64_t> raw_length(const Image& img, std::uint32_t w, std::uint32_t h) {
    auto mode = img.mode();
    if (!mode) return std::nullopt;
    auto raw = vellum::image::modes::lookup_raw_mode(*mode);
    if (!raw) return std::nullopt;
    if (raw->raw_bytes_per_pixel == 0) return std::uint64_t{h} * ((std::uint64_t{w} + 7) / 8);
    return std::uint64_t{w} * h * raw->raw_bytes_per_pixel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t p = data[0];
    const std::uint8_t q = data[1];
    std::vector<std::uint8_t> bytes(data + 2, data + size);
    auto opened = vellum::image::open_bytes_with_formats(std::move(bytes), std::nullopt);
    if (!opened) return 0;
    const Image& img = *opened;
    (void)img.mode();
    (void)img.palette();
    (void)img.getexif();
    (void)vellum::image::verify_source(img);
    auto header_size = img.size();
    if (!header_size) return 0;
    const auto [w, h] = *header_size;
    if (std::uint64_t{w} * h > PIXEL_BUDGET) return 0;

    auto pixels = img.materialized_shared();
    if (!pixels) {
        // The image model refuses a decoded size other than the header's; below it, the
        // codec itself must produce what inspection reported.
        if (const auto format = img.source_format()) {
            const std::span<const std::uint8_t> file(data + 2, size - 2);
            auto info = pictor::codecs::inspect_format(file, *format);
            auto decoded = pictor::decode_selected_after_policy_checks(file, *format, std::nullopt);
            if (info && decoded && (decoded->image.width != info->width || decoded->image.height != info->height)) {
                fail();
            }
        }
        return 0;
    }
    if ((*pixels)->dimensions() != *header_size) fail();
    auto raw = img.tobytes();
    if (raw) {
        auto want = raw_length(img, w, h);
        if (want && *want != raw->size()) fail();
    }
    (void)vellum::image::materialize_for_ops(img);
    (void)vellum::image::decoded_for_encoding(img);
    Image loaded = img.clone();
    if (vellum::image::load(loaded)) {
        auto again = loaded.size();
        if (!again || *again != *header_size) fail();
    }

    namespace gf = vellum::ops::geometry_front;
    // Lazy operations on the opened image, with small parameters from the input.
    const std::int64_t rw = 1 + (p & 15), rh = 1 + (p >> 4);
    if (auto r = gf::resize(img, rw, rh, gf::ResampleInput{std::int64_t{q % 6}}, std::nullopt)) evaluate(*r);
    const std::array<std::int32_t, 4> box = {static_cast<std::int32_t>(p % 7) - 2, static_cast<std::int32_t>(q % 5) - 1,
                                             static_cast<std::int32_t>(w / 2 + p % 5),
                                             static_cast<std::int32_t>(h / 2 + q % 9)};
    if (auto c = vellum::ops::crop_front::crop(img, box)) evaluate(*c);
    if (auto t = gf::transpose(img, gf::TRANSPOSE_NAMES[q % 7])) evaluate(*t);
    evaluate(img.push_op(PipelineOp::Convert{.mode = static_cast<ConvertMode>(p % 9)}));
    if (auto th = gf::thumbnail(img, rw * 2, rh * 2, gf::ResampleInput{std::int64_t{(q >> 4) % 6}}); th && *th)
        evaluate(**th);
    if (auto red = gf::reduce(img, gf::ReduceFactor{std::int64_t{1 + q % 4}}, gf::ReduceBox{})) evaluate(*red);

    namespace eo = vellum::ops::exif_orientation;
    if (const auto exif = img.exif_metadata()) {
        const auto orientation = eo::find_block_orientation(*exif, eo::image_block_origin(*exif));
        if (auto turned = eo::exif_transpose(img)) {
            if (turned->has_value() != orientation.has_value()) fail();
            if (*turned) {
                auto want = *header_size;
                if (*orientation >= 5) std::swap(want.first, want.second);
                const auto got = (**turned).size();
                if (!got || *got != want) fail();
            }
        }
    }
    return 0;
}
