// Pipelines of front-end calls on small images: an image of a random mode and size
// (at most 48 x 48, raw bytes from the input) goes through 1 to 6 calls chosen from
// resize, reduce, thumbnail, crop, rotate, transpose, transform, convert, putpixel,
// putdata and putalpha, with parameters decoded from the input, or an operation
// queued directly with raw parameters no front end would store (angles outside
// [0, 360), thumbnails larger than the image, unknown filter and method codes,
// boxes outside the image); then it is evaluated and read back as bytes.
//
// Checked: nothing crashes, reads out of bounds or allocates beyond the pixel
// limit; where the call's size is plain (resize, crop, transpose, conversions and
// pixel writes) the evaluated pixels have that size, and in every case they have
// the size the pipeline predicted, when it predicted one. Output sizes asked for
// are kept small so that a run stays fast, except that some requests are huge
// (far above the pixel limit) so that the limit checks run; those must be
// refused, never allocated.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/pixel_access.hpp"
#include "vellum/image/transparency.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/crop_front.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/ops/rotate_front.hpp"
#include "vellum/ops/transform_front.hpp"
#include "vellum/pipeline.hpp"

namespace {

using vellum::image::Image;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using Size = std::pair<std::uint32_t, std::uint32_t>;
namespace gf = vellum::ops::geometry_front;
namespace cf = vellum::ops::crop_front;
namespace rf = vellum::ops::rotate_front;
namespace tf = vellum::ops::transform_front;

// The eighteen mode names that make_image picks from with one byte modulo their count; each is
// passed as it stands to lookup_raw_mode and frombytes.
constexpr std::string_view MODES[] = {"1",    "L",    "P",    "LA",   "PA",    "RGB",   "HSV",   "YCbCr", "RGBA",
                                      "RGBa", "RGBX", "CMYK", "I",    "F",     "I;16", "I;16L", "I;16N", "I;16B"};

using fuzz_input::fail;

// Adds three decoders to the shared input reader, each of which turns one leading byte into a
// mostly small value, with a tail of edge cases.
struct Reader : fuzz_input::Reader {
    // A side length: small (0 .. 80) most of the time, sometimes huge or negative
    // so that range and limit checks run.
    std::int64_t side() {
        // The first byte decides the range: 232 of its 256 values give an ordinary side, and the
        // other 24 pick a special case by modulo 6.
        const auto c = u8();
        // Gives 0 to 80, so it can exceed the 48-pixel images make_image builds. For example, c =
        // 100 gives 19.
        if (c < 232) return c % 81;
        // For example, c = 232 gives 232 % 6 = 4, so 70'000; c = 234 gives 0, so 1'000'000.
        switch (c % 6) {
            case 0: return 1'000'000;
            // Reads a second byte, giving -1 down to -256.
            case 1: return -static_cast<std::int64_t>(u8()) - 1;
            // Gives INT32_MAX plus up to 255, so values past the int32 range reach the callers'
            // clamp and saturate casts.
            case 2: return std::int64_t{std::numeric_limits<std::int32_t>::max()} + u8();
            case 3: return std::numeric_limits<std::int32_t>::max();
            case 4: return 70'000;
            default: return 0;
        }
    }
    // A double: mostly a small number with a fraction, sometimes a special value.
    double number() {
        // Below 220 the result is ordinary; the remaining 36 byte values choose one of seven
        // special values by modulo 7.
        const auto c = u8();
        // A signed 16-bit value in sixty-fourths, covering about -512 to +512 in steps of 1/64.
        // For example, u16 0xFFC0 is int16 -64, which gives -1.0.
        if (c < 220) return static_cast<double>(static_cast<std::int16_t>(u16())) / 64.0;
        switch (c % 7) {
            case 0: return std::nan("");
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return 1e300;
            case 4: return -1e18;
            // Just above the uint32 range, with a fraction, so conversions to 32-bit sizes and
            // coordinates must handle it.
            case 5: return 4294967296.5;
            default: {
                // Any 64-bit pattern taken as a double, so subnormals, NaN payloads and extreme
                // exponents can all occur.
                double d;
                const std::uint64_t bits = u64();
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
        }
    }
    // Covers each form a resample argument can take: an integer code, no value, an out-of-range
    // code, or a filter name.
    gf::ResampleInput resample() {
        const auto c = u8();
        // Gives codes 0 to 5.
        if (c < 200) return gf::ResampleInput{std::int64_t{c % 6}};
        // A default-constructed input, meaning no filter was given.
        if (c < 220) return gf::ResampleInput{};
        // For c from 220 to 239, gives -10 to 9, which includes negative codes.
        if (c < 240) return gf::ResampleInput{std::int64_t{c} - 230};
        static constexpr const char* names[] = {"NEAREST", "bilinear", "Bicubic", "lanczos", "BOX", "hamming"};
        // Names in mixed letter case, chosen by c % 6.
        return gf::ResampleInput{std::string(names[c % 6])};
    }
};

// Product of a size guard: a size is "affordable" when the pixels it would hold stay
// well within the fuzzing memory limit, or "refusable" when it is over the pixel
// limit (the library must refuse it). Other sizes are skipped.
bool runnable(std::int64_t w, std::int64_t h) {
    // A non-positive side allocates nothing, so it is always passed on and the library's own range
    // checks deal with it.
    if (w <= 0 || h <= 0) return true;
    // 128-bit product, so that sizes like INT32_MAX + 255 squared cannot wrap.
    const auto pixels = static_cast<unsigned __int128>(w) * static_cast<unsigned __int128>(h);
    // The affordable limit is 262'144 pixels and the refusable threshold is 268'435'456; anything
    // in between returns false. For example, 70'000 x 70'000 is kept, but 70'000 x 80 (5.6
    // million) is skipped.
    return pixels <= 512 * 512 || pixels > (unsigned __int128){0x10000000};
}

// Builds the starting image and writes the chosen mode name back through `mode`. Widths and
// heights are 0 to 48, and the bytes come from a seeded noise fill rather than the raw input.
Image make_image(Reader& r, std::string_view& mode) {
    mode = MODES[r.u8() % std::size(MODES)];
    const std::uint32_t w = r.u8() % 49, h = r.u8() % 49;
    auto raw = vellum::image::modes::lookup_raw_mode(mode);
    // A raw pixel size of 0 is treated as 1 byte, so the buffer is never empty because of the mode
    // alone.
    const std::uint64_t bpp = raw->raw_bytes_per_pixel ? raw->raw_bytes_per_pixel : 1;
    std::vector<std::uint8_t> bytes(std::uint64_t{w} * h * bpp);
    // The noise is filled even when the P branch below discards it, so both paths read the same
    // input bytes up to this point.
    fuzz_input::fill_noise(bytes, r.u32());
    if (mode == "P" && r.flag()) {
        // A palette image built from a fill value instead of raw bytes.
        auto img = Image::new_("P", w, h, r.u32());
        // Building from these small sizes and listed modes is expected never to fail; a refusal
        // counts as a finding.
        if (!img) fail();
        return *img;
    }
    auto img = Image::frombytes(mode, w, h, bytes);
    if (!img) fail();
    return *img;
}

// A size for a raw operation: small, or far over the pixel limit.
std::uint32_t raw_side(Reader& r) {
    // Unsigned sides for raw operations, with no negatives. From 240 on, odd bytes give 70'000 and
    // even bytes give 0xFFFFFFFF.
    const auto c = r.u8();
    if (c < 240) return c % 81;
    return c & 1 ? 70'000u : 0xFFFFFFFFu;
}

// One byte modulo 18 picks the operation; code 17 falls through to the default CropBorder. Returns
// nullopt only when the drawn sizes would be neither affordable nor refusable, or when rotate or
// scale parameters would make the canvas too large.
std::optional<PipelineOp> raw_op(Reader& r) {
    using vellum::pipeline::PixelMode;
    switch (r.u8() % 18) {
        case 0: return PipelineOp{PipelineOp::Constant{.value = r.u8()}};
        // Offsets are full 32-bit words, so either sign and any magnitude. Braced initialisers are
        // evaluated left to right, so the input bytes are consumed in a fixed order.
        case 1: return PipelineOp{PipelineOp::Offset{.x_offset = static_cast<std::int32_t>(r.u32()),
                                                     .y_offset = static_cast<std::int32_t>(r.u32())}};
        case 2: return PipelineOp{PipelineOp::Duplicate{}};
        case 3: return PipelineOp{PipelineOp::ExtractBand{.band = r.u8()}};
        // Each coordinate is either 0 to 49, so it lands just inside or just outside a 48-pixel
        // image, or an arbitrary 32-bit value, which may be negative after the cast.
        case 4: return PipelineOp{PipelineOp::PutPixel{.flag = r.u8(),
                                                       .x = static_cast<std::int32_t>(r.flag() ? r.u8() % 50 : r.u32()),
                                                       .y = static_cast<std::int32_t>(r.flag() ? r.u8() % 50 : r.u32()),
                                                       .value = r.u32()}};
        case 5: {
            // Up to 11'999 data bytes, read one input byte each, so their count rarely matches the
            // image's size.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(r.u16() % 12000);
            for (auto& b : *bytes) b = r.u8();
            // The cast gives 14 source-mode codes, independent of the image's actual mode.
            return PipelineOp{PipelineOp::PutData{.source_mode = static_cast<PixelMode>(r.u8() % 14),
                                                  .data = std::move(bytes)}};
        }
        case 6: return PipelineOp{PipelineOp::PutAlpha{.alpha = r.u8(), .source_mode = static_cast<PixelMode>(r.u8() % 14)}};
        // Left and top are 0 to 99. Right and bottom are either in the same range or any 32-bit
        // value, so boxes can be inverted or reach far outside the image.
        case 7: return PipelineOp{PipelineOp::Crop{.x0 = r.u32() % 100, .y0 = r.u32() % 100,
                                                   .x1 = r.flag() ? r.u32() : r.u32() % 100,
                                                   .y1 = r.flag() ? r.u32() : r.u32() % 100}};
        case 8: {
            // A raw byte, so unknown filter codes reach the kernels.
            const std::uint8_t filter = r.u8();
            const auto w = raw_side(r), h = raw_side(r);
            // For example, 70'000 x 0xFFFFFFFF is kept because it must be refused, while 70'000 x
            // 5 (350'000 pixels) is dropped.
            if (!runnable(w, h)) return std::nullopt;
            if (r.flag()) return PipelineOp{PipelineOp::Thumbnail{.filter = filter, .width = w, .height = h}};
            return PipelineOp{PipelineOp::Resize{.filter = filter, .width = w, .height = h}};
        }
        // Factors are 0 to 8, so zero is included, or any 32-bit value.
        case 9: return PipelineOp{PipelineOp::Reduce{.x_factor = r.flag() ? r.u32() : r.u8() % 9u,
                                                     .y_factor = r.flag() ? r.u32() : r.u8() % 9u}};
        // Nine raw method codes, with no name lookup in between.
        case 10: return PipelineOp{PipelineOp::Transpose{.method = static_cast<std::uint8_t>(r.u8() % 9)}};
        case 11: {
            PipelineOp::Rotate rot;
            rot.filter = r.u8();
            rot.expand = r.flag();
            if (r.flag()) rot.fill = r.u32();
            rot.force_nearest = r.flag();
            // The angle comes from number(), so it can be NaN, infinite or 1e300.
            rot.angle = r.number();
            if (r.flag()) rot.center = std::pair{r.number(), r.number()};
            if (r.flag()) rot.translate = std::pair{r.number(), r.number()};
            // An expanded canvas grows with the translation, so only offsets under 512 are kept.
            // Because NaN fails the `<` test, a NaN translation with expand is dropped too.
            if (rot.expand && rot.translate &&
                !(std::fabs(rot.translate->first) < 512 && std::fabs(rot.translate->second) < 512))
                return std::nullopt;
            // The same bound applies to the centre when expanding.
            if (rot.expand && rot.center &&
                !(std::fabs(rot.center->first) < 512 && std::fabs(rot.center->second) < 512))
                return std::nullopt;
            return PipelineOp{std::move(rot)};
        }
        case 12: {
            PipelineOp::Transform t;
            // Methods 0 to 4, with a raw filter and option byte and a separate sized output.
            t.method = r.u8() % 5;
            t.filter = r.u8();
            t.option = r.u8();
            t.fill = r.u32();
            t.clear = r.flag();
            t.palette_fill = r.flag();
            t.palette_index = r.u8();
            t.width = raw_side(r);
            t.height = raw_side(r);
            if (!runnable(t.width, t.height)) return std::nullopt;
            // 0 to 29 coefficients of any value, so the count may not match what the method reads.
            auto coeffs = std::make_shared<std::vector<double>>(r.u8() % 30);
            for (auto& c : *coeffs) c = r.number();
            t.coefficients = std::move(coeffs);
            return PipelineOp{std::move(t)};
        }
        case 13: {
            // Twelve conversion codes, one more than the front-end convert step in step() draws.
            PipelineOp::Convert c{.mode = static_cast<ConvertMode>(r.u8() % 12), .option = r.u8()};
            if (r.flag()) {
                auto m = std::make_shared<std::vector<float>>(r.u8() % 14);
                // Narrowing to float turns 1e300 into infinity and keeps NaN.
                for (auto& v : *m) v = static_cast<float>(r.number());
                c.matrix = std::move(m);
            }
            return PipelineOp{std::move(c)};
        }
        case 14: return r.flag() ? PipelineOp{PipelineOp::Flip{}} : PipelineOp{PipelineOp::Mirror{}};
        case 15: {
            const auto c = r.u8();
            // A border of -4 to 35, or INT32_MAX to test overflow in border arithmetic.
            const std::int32_t b = c < 240 ? static_cast<std::int32_t>(c % 40) - 4 : std::numeric_limits<std::int32_t>::max();
            return PipelineOp{PipelineOp::Expand{.border = b, .fill = r.u32()}};
        }
        case 16: {
            // The ImageOps geometry: boxes small or far over the limit, factors up
            // to 4 (images stay within 512 x 512) or non-finite and huge ones.
            const std::uint8_t filter = r.u8();
            const auto w = raw_side(r), h = raw_side(r);
            if (!runnable(w, h)) return std::nullopt;
            switch (r.u8() % 5) {
                case 0: return PipelineOp{PipelineOp::Contain{.filter = filter, .width = w, .height = h}};
                case 1: return PipelineOp{PipelineOp::Cover{.filter = filter, .width = w, .height = h}};
                // Bleed and centring come from number(), so they can be NaN, infinite or out of
                // [0, 1].
                case 2: return PipelineOp{PipelineOp::Fit{.filter = filter, .width = w, .height = h,
                                                          .bleed = r.number(), .centering_x = r.number(),
                                                          .centering_y = r.number()}};
                case 3: {
                    PipelineOp::Pad p{.filter = filter, .fill = std::nullopt, .width = w, .height = h,
                                      .centering_x = r.number(), .centering_y = r.number()};
                    if (r.flag()) p.fill = r.u32();
                    return PipelineOp{p};
                }
                default: {
                    // Either 0 to 255/64, about 3.98, or any number().
                    const double f = r.flag() ? r.u8() / 64.0 : r.number();
                    // Finite factors with magnitude between 4 and 1e6 would give affordable yet
                    // large images, so they are dropped. Factors up to 4, those of 1e6 and above,
                    // and non-finite ones are kept. For example, 5.0 is dropped and 1e300 is kept.
                    if (std::isfinite(f) && std::fabs(f) > 4.0 && std::fabs(f) < 1e6) return std::nullopt;
                    return PipelineOp{PipelineOp::Scale{.filter = filter, .factor = f}};
                }
            }
        }
        default: {
            const auto c = r.u8();
            // The mirror of Expand: -4 to 35, or INT32_MIN.
            const std::int32_t b = c < 240 ? static_cast<std::int32_t>(c % 40) - 4 : std::numeric_limits<std::int32_t>::min();
            return PipelineOp{PipelineOp::CropBorder{.border = b}};
        }
    }
}

// One front-end call. Returns false when the call was refused (the image is then
// unchanged); `expect` is the size the call must give, when it is plain.
bool step(Reader& r, Image& img, std::optional<Size>& expect) {
    // An image whose size cannot be known is not stepped.
    const auto cur = img.size();
    if (!cur) return false;
    // The size before the call, used where the call keeps or swaps it.
    const auto [w, h] = *cur;
    // Twelve choices: eleven front-end calls and a raw queued operation.
    switch (r.u8() % 12) {
        case 0: {  // resize
            const std::int64_t rw = r.side(), rh = r.side();
            auto resample = r.resample();
            std::optional<std::array<std::int32_t, 4>> box;
            // The box's first two corners come from number() and are saturated to int32; the far
            // corners come from side() and are clamped.
            if (r.flag()) box = {{vellum::numeric::saturating_cast<std::int32_t>(r.number()),
                                  vellum::numeric::saturating_cast<std::int32_t>(r.number()),
                                  vellum::numeric::clamp_cast<std::int32_t>(r.side()),
                                  vellum::numeric::clamp_cast<std::int32_t>(r.side())}};
            // Only the target size is guarded here; a negative or zero size passes on to the
            // library's own checks.
            if (!runnable(rw, rh)) return false;
            // The box is cut first, from a canvas of its size when it reaches outside.
            if (box && !runnable(std::int64_t{(*box)[2]} - (*box)[0], std::int64_t{(*box)[3]} - (*box)[1]))
                return false;
            auto out = gf::resize(img, rw, rh, resample, box);
            if (!out) return false;
            img = std::move(*out);
            // On success the result must be exactly the requested size.
            expect = Size{static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh)};
            return true;
        }
        case 1: {  // reduce
            gf::ReduceFactor factor;
            // Either a single factor from -8 to 247, or a list of 0 to 3 factors.
            if (r.flag()) factor.value = std::int64_t{r.u8()} - 8;
            else {
                std::vector<std::int64_t> v(r.u8() % 4);
                for (auto& x : v) x = std::int64_t{r.u8()} - 8;
                factor.value = std::move(v);
            }
            gf::ReduceBox box;
            if (r.flag()) {
                std::vector<std::int64_t> v(r.u8() % 6);
                for (auto& x : v) x = r.side();
                // A box reaching outside the image is cut from a canvas of its size.
                if (v.size() == 4 && !runnable(v[2] - v[0], v[3] - v[1])) return false;
                box.value = std::move(v);
            }
            auto out = gf::reduce(img, factor, box);
            if (!out) return false;
            img = std::move(*out);
            // Reduced sizes depend on the factors and the box, so no size is expected.
            expect.reset();
            return true;
        }
        case 2: {  // thumbnail
            const std::int64_t rw = r.side(), rh = r.side();
            auto resample = r.resample();
            auto out = gf::thumbnail(img, rw, rh, resample);
            // The result can succeed and still hold no image; that case is treated as a refusal,
            // like an error.
            if (!out || !*out) return false;
            img = std::move(**out);
            // The size depends on the image's aspect ratio, so no size is expected.
            expect.reset();
            return true;
        }
        case 3: {  // crop, in its three forms
            const auto form = r.u8() % 3;
            if (form == 0) {
                using vellum::numeric::clamp_cast;
                // Subtracting 8 lets the left and top sit up to 8 pixels outside. For example,
                // side 3 gives -5.
                cf::Box32 box = {clamp_cast<std::int32_t>(r.side() - 8), clamp_cast<std::int32_t>(r.side() - 8),
                                 clamp_cast<std::int32_t>(r.side()), clamp_cast<std::int32_t>(r.side())};
                if (!runnable(std::int64_t{box[2]} - box[0], std::int64_t{box[3]} - box[1])) return false;
                const bool with_box = r.flag();
                // Without a box the crop covers the whole image, so the expected size is the
                // current one.
                auto out = cf::crop(img, with_box ? std::optional<cf::Box32>(box) : std::nullopt);
                if (!out) return false;
                img = std::move(*out);
                if (with_box)
                    expect = Size{static_cast<std::uint32_t>(box[2] - box[0]),
                                  static_cast<std::uint32_t>(box[3] - box[1])};
                else
                    expect = Size{w, h};
                return true;
            }
            if (form == 1) {
                cf::Box64 box = {r.side() - 8, r.side() - 8, r.side(), r.side()};
                // Optionally replaces one corner with an arbitrary 64-bit value.
                if (r.flag()) box[r.u8() % 4] = static_cast<std::int64_t>(r.u64());
                if (!runnable(box[2] - box[0], box[3] - box[1])) return false;
                auto out = cf::crop_signed(img, box);
                if (!out) return false;
                img = std::move(*out);
                expect.reset();
                return true;
            }
            cf::BoxF box = {r.number(), r.number(), r.number(), r.number()};
            // Finite coordinates beyond 4096 are refused before the call; NaN and infinity still
            // reach crop_float.
            for (double v : box)
                if (std::isfinite(v) && std::fabs(v) > 4096) return false;  // keep canvases small
            auto out = cf::crop_float(img, box);
            if (!out) return false;
            img = std::move(*out);
            expect.reset();
            return true;
        }
        case 4: {  // rotate
            const double angle = r.number();
            auto resample = r.resample();
            const bool expand = r.flag();
            rf::RotatePointInput center, translate;
            if (r.flag()) center.value = std::vector<double>{r.number(), r.number()};
            if (r.flag()) translate.value = std::vector<double>{r.number(), r.number()};
            rf::ImageOpsColor fill;
            // Four fill forms: none, an integer, a 4-tuple of bytes, or a colour string.
            switch (r.u8() % 4) {
                case 0: break;
                case 1: fill.value = std::int64_t{static_cast<std::int32_t>(r.u32())}; break;
                case 2: fill.value = std::vector<std::int64_t>{r.u8(), r.u8(), r.u8(), r.u8()}; break;
                default: fill.value = std::string(r.flag() ? "red" : "#12345678"); break;
            }
            // An expanded rotation grows with the translation; keep it affordable.
            if (expand) {
                // Unlike the raw rotate in raw_op, only the translation is bounded here; the
                // centre is passed on unchecked.
                if (auto t = translate.point(); t && !(std::fabs(t->first) < 512 && std::fabs(t->second) < 512))
                    return false;
            }
            auto out = rf::rotate(img, angle, resample, expand, center, translate, fill);
            if (!out) return false;
            img = std::move(*out);
            // A rotation without expand keeps the canvas size.
            if (!expand) expect = Size{w, h};
            else expect.reset();
            return true;
        }
        case 5: {  // transpose
            // Indices 0 to 6 use the table's names; 7 passes "rotate_90" as it stands.
            const auto i = r.u8() % 8;
            auto out = gf::transpose(img, i < 7 ? gf::TRANSPOSE_NAMES[i] : std::string_view("rotate_90"));
            if (!out) {
                // A refused table name counts as a finding; a refused "rotate_90" is just a
                // refusal.
                if (i < 7) fail();  // the seven names are always accepted
                return false;
            }
            img = std::move(*out);
            // These four indices swap width and height; the rest keep them.
            if (i == 2 || i == 4 || i == 5 || i == 6) expect = Size{h, w};
            else expect = Size{w, h};
            return true;
        }
        case 6: {  // transform
            const std::int64_t ow = r.side(), oh = r.side();
            // Sizes must fit uint32 before the casts below, as well as being affordable or
            // refusable.
            if (ow < 0 || oh < 0 || ow > 0xFFFFFFFF || oh > 0xFFFFFFFF || !runnable(ow, oh)) return false;
            const std::int32_t method = static_cast<std::int32_t>(r.u8() % 6);
            tf::TransformData data;
            if (method == 4 && r.flag()) {
                // A mesh of 0 to 3 pairs, each with a box of usually 4 values and a quad of
                // usually 8, or odd lengths.
                std::vector<tf::MeshPair> mesh(r.u8() % 4);
                for (auto& m : mesh) {
                    m.box.resize(r.flag() ? 4 : r.u8() % 6);
                    for (auto& v : m.box) v = r.number();
                    m.quad.resize(r.flag() ? 8 : r.u8() % 10);
                    for (auto& v : m.quad) v = r.number();
                }
                data.value = std::move(mesh);
            } else {
                // Usually the count the method takes (6 for method 0, 8 otherwise), else 0 to 12
                // values.
                std::vector<double> v(r.flag() ? (method == 0 ? 6 : 8) : r.u8() % 13);
                for (auto& x : v) x = r.number();
                data.value = std::move(v);
            }
            const std::int32_t resample = static_cast<std::int32_t>(r.u8() % 7);
            tf::FillColorInput fill;
            switch (r.u8() % 4) {
                case 0: break;
                case 1: fill.value = std::int64_t{static_cast<std::int32_t>(r.u32())}; break;
                case 2: fill.value = r.number(); break;
                default: fill.value = std::vector<std::int64_t>{r.u8(), r.u8(), r.u8()}; break;
            }
            auto out = tf::transform(img, static_cast<std::uint32_t>(ow), static_cast<std::uint32_t>(oh), method,
                                     data, resample, fill);
            if (!out) return false;
            img = std::move(*out);
            expect.reset();
            return true;
        }
        case 7: {  // convert (the direct targets and the two that must be refused)
            // Queued with no front-end check, so this step always succeeds; conversions the
            // kernels refuse show up as a materialisation error in check_pixels.
            img = img.push_op(PipelineOp::Convert{.mode = static_cast<ConvertMode>(r.u8() % 11)});
            expect = Size{w, h};
            return true;
        }
        case 8: {  // putpixel in its forms
            // Coordinates are either 0 to 49 or any 32-bit value.
            const std::uint32_t x = r.flag() ? r.u8() % 50 : r.u32();
            const std::uint32_t y = r.flag() ? r.u8() % 50 : r.u32();
            auto mode = img.mode();
            // The mode-based forms need the current mode; if it is unknown the step is refused.
            if (!mode) return false;
            vellum::error::VlmResult<void> ok;
            switch (r.u8() % 4) {
                case 0: ok = vellum::image::putpixel(img, x, y, r.u8(), r.u8(), r.u8(), r.u8()); break;
                case 1: ok = vellum::image::putpixel_mode(img, x, y, r.u8(), *mode); break;
                case 2: ok = vellum::image::putpixel_mode_scalar(img, x, y, *mode, r.number()); break;
                default: ok = vellum::image::putpixel_l16(img, x, y, r.u16()); break;
            }
            if (!ok) return false;
            expect = Size{w, h};
            return true;
        }
        case 9: {  // putdata
            vellum::error::VlmResult<void> ok;
            // 0 to 63 values, plus optionally the image's pixel count capped at 2'304, so some
            // counts match the image and some do not.
            const std::size_t n = r.u8() % 64 + (r.flag() ? std::min<std::size_t>(std::size_t{w} * h, 48 * 48) : 0);
            switch (r.u8() % 3) {
                case 0: {
                    vellum::image::PutdataInput in{vellum::image::PutdataInput::Integers{}};
                    auto& v = std::get<0>(in.value).values;
                    for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::int32_t>(r.u32()));
                    // Both further arguments come from number(), so non-finite values reach
                    // putdata as well.
                    ok = vellum::image::putdata_input(img, in, r.number(), r.number());
                    break;
                }
                case 1: {
                    vellum::image::PutdataInput in{vellum::image::PutdataInput::Floats{}};
                    auto& v = std::get<1>(in.value).values;
                    for (std::size_t i = 0; i < n; ++i) v.push_back(r.number());
                    ok = vellum::image::putdata_input(img, in, r.number(), r.number());
                    break;
                }
                default: {
                    // Four bytes per value.
                    std::vector<std::uint8_t> bytes(n * 4);
                    for (auto& b : bytes) b = r.u8();
                    ok = vellum::image::putdata(img, bytes);
                    break;
                }
            }
            if (!ok) return false;
            expect = Size{w, h};
            return true;
        }
        case 10: {  // putalpha
            // Any alpha byte; modes that take no alpha refuse it.
            if (!vellum::image::putalpha(img, r.u8())) return false;
            expect = Size{w, h};
            return true;
        }
        default: {
            // An operation as queued without a front end's checks: the kernels must
            // refuse what they cannot do rather than trust their parameters.
            auto op = raw_op(r);
            // The raw operation was too costly to build, so nothing is queued.
            if (!op) return false;
            img = img.push_op(std::move(*op));
            // Raw operations have no plain size; only the pipeline's own prediction is checked.
            expect.reset();
            return true;
        }
    }
}

// VELLUM_FUZZ_TRACE set: every step's operation and every check's sizes go to
// stderr, to read a reproducer.
const bool TRACE = std::getenv("VELLUM_FUZZ_TRACE") != nullptr;

// Writes nothing unless TRACE is set. Otherwise prints the mode, size and, for a pipeline, each
// flattened operation's kind number, followed by parameters for rotate, thumbnail, resize and
// reduce.
void trace_image(const char* what, const Image& img) {
    if (!TRACE) return;
    auto m = img.mode();
    auto sz = img.size();
    std::fprintf(stderr, "%s: mode %s size %s", what, m ? m->c_str() : "?",
                 sz ? (std::to_string(sz->first) + "x" + std::to_string(sz->second)).c_str() : "?");
    if (const auto* p = img.get_if<Image::Pipeline>()) {
        std::fprintf(stderr, " ops:");
        for (const auto& op : *p->ops.flattened()) {
            std::fprintf(stderr, " %d", static_cast<int>(op.kind()));
            if (const auto* q = std::get_if<PipelineOp::Rotate>(&op.payload))
                std::fprintf(stderr, "(angle %.17g filter %d expand %d nearest %d center %d translate %d)", q->angle,
                             q->filter, q->expand, q->force_nearest, q->center.has_value(), q->translate.has_value());
            if (const auto* q = std::get_if<PipelineOp::Thumbnail>(&op.payload))
                std::fprintf(stderr, "(%ux%u filter %d)", q->width, q->height, q->filter);
            if (const auto* q = std::get_if<PipelineOp::Resize>(&op.payload))
                std::fprintf(stderr, "(%ux%u filter %d)", q->width, q->height, q->filter);
            if (const auto* q = std::get_if<PipelineOp::Reduce>(&op.payload))
                std::fprintf(stderr, "(%u,%u)", q->x_factor, q->y_factor);
        }
    }
    std::fprintf(stderr, "\n");
}

// The predicted size is read before materialising. A materialisation error is a permitted refusal,
// so the check ends quietly in that case.
void check_pixels(const Image& img, const std::optional<Size>& expect) {
    const auto predicted = img.size();
    auto px = img.materialized_shared();
    trace_image("check", img);
    if (!px) {
        if (TRACE) std::fprintf(stderr, "  error: %s\n", px.error().text() ? px.error().text()->c_str() : "-");
        return;
    }
    const auto got = (*px)->dimensions();
    if (TRACE)
        std::fprintf(stderr, "  got %ux%u expect %s\n", got.first, got.second,
                     expect ? (std::to_string(expect->first) + "x" + std::to_string(expect->second)).c_str() : "-");
    // The pixels must match both the size the step expected and the pipeline's own prediction,
    // whenever each is known.
    if (expect && got != *expect) fail();
    if (predicted && got != *predicted) fail();
    (void)img.tobytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The inner braces initialise the fuzz_input::Reader base from the whole input.
    Reader r{{std::span<const std::uint8_t>(data, size)}};
    std::string_view mode;
    Image img = make_image(r, mode);
    trace_image("start", img);
    // The starting image's own size is the first expectation.
    std::optional<Size> expect = img.size() ? std::optional<Size>(*img.size()) : std::nullopt;
    const int calls = 1 + r.u8() % 6;
    // The loop stops early once the input runs out, so short inputs do not repeat zero-filled
    // steps.
    for (int i = 0; i < calls && !r.in.empty(); ++i) {
        // Each step works on a copy, so a refused step leaves the expectation for the unchanged
        // image as it was.
        std::optional<Size> e = expect;
        if (!step(r, img, e)) continue;
        expect = e;
        trace_image("step", img);
        // Some chains are evaluated midway, so that later calls see computed pixels.
        if (r.u8() % 4 == 0) check_pixels(img, expect);
    }
    // Every run ends with a full evaluation and readback of the final image.
    check_pixels(img, expect);
    return 0;
}
