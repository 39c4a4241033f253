/*
 * Decides whether the GPU shader of an operation reproduces the CPU kernel's bytes, and packs each
 * operation's parameters into the 32-bit words a shader reads. Most checks convert a
 * floating-point parameter to the shader's fixed-point or single-precision form, then replay both
 * formulas over every input byte or every pair of bytes (0..255). A parameter is refused at the
 * first mismatch. gpu_shader_contract_is_supported gathers these checks by operation kind.
 * extract_params reuses the same conversions, so an accepted parameter is packed exactly as it was
 * checked; a refused one packs as 0 words or as the identity box.
 */
#include "vellum/compute/registry/gpu_params.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "vellum/numeric.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/enhance_kernels.hpp"

namespace vellum::compute::registry::gpu_params {

using pipeline::OpKind;
using pipeline::PipelineOp;

namespace {

constexpr std::uint32_t ONE_24 = 16777216;  // 2^24: a box weight of 1

// Clamp to [0, 255] and truncate, in the precision of the side being modelled: the
// CPU kernels' rule (double) and the shaders' (float).
int trunc_clamped(double x) { return numeric::saturating_cast<std::uint8_t>(x); }
int trunc_clampedf(float x) { return numeric::saturating_cast<std::uint8_t>(x); }

// C++ division truncates toward zero, so a negative n with a remainder is lowered by one to get
// the floor. For example, n = -1 gives q = 0, then -1; n = -1000 stays -1; n = 1999 gives 1.
std::int64_t floor_div_1000(std::int64_t n) {
    std::int64_t q = n / 1000;
    if (n % 1000 != 0 && n < 0) --q;
    return q;
}

int clamp_int255(std::int64_t v) { return numeric::clamp_byte(v); }

// Infinities and NaN fail isfinite before trunc is compared, so only finite whole numbers pass.
bool is_integral(double x) { return std::isfinite(x) && std::trunc(x) == x; }

// The integer shader form clamp(⌊(c·(1000 − k) + k·v) / 1000⌋) against the CPU form
// `cpu(c, v)` for every pair c, v in 0..255.
template <typename Cpu>
bool pull_toward_matches(std::int64_t k, Cpu cpu) {
    // This checks all 65536 pairs, with k standing for the factor times 1000. For example, k =
    // 500, c = 10, v = 20 gives (10·500 + 500·20) / 1000 = 15 on the shader side, which the CPU
    // form must also give.
    for (int c = 0; c <= 255; ++c)
        for (int v = 0; v <= 255; ++v) {
            const std::int64_t gpu = clamp_int255(floor_div_1000(c * (1000 - k) + k * v));
            if (gpu != cpu(c, v)) return false;
        }
    return true;
}

BoxParams box_params(float x) {
    // r is the whole part of the radius and n = 2r + 1 the count of full taps. q is the unit
    // weight divided by the fractional width 2x + 1, and e is half of what the n full taps leave
    // of the unit weight. For x = 2.5: r = 2, n = 5, q ≈ 2796202.7, w = 2796202, covered =
    // 13981010, e = (16777216 − 13981010) / 2 = 1398103.
    const auto r = static_cast<std::uint32_t>(x);  // x is finite, in [-0, 64]
    const std::uint64_t n64 = 2ull * r + 1;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n64, std::numeric_limits<std::uint32_t>::max()));
    const float q = static_cast<float>(ONE_24) / (2.0f * x + 1.0f);
    // At x = 0, q equals ONE_24 exactly; the min keeps w from exceeding a weight of 1.
    const auto w = std::min<std::uint32_t>(static_cast<std::uint32_t>(q), ONE_24);
    const std::uint64_t covered = std::uint64_t{w} * n;
    // When the full taps already cover more than the unit weight, e is 0 rather than a wrapped
    // unsigned difference.
    const std::uint32_t e = covered > ONE_24 ? 0 : static_cast<std::uint32_t>((ONE_24 - covered) / 2);
    return {r, w, e};
}

// The identity box: radius 0, one tap of weight 1, no edge weight.
constexpr BoxParams IDENTITY_BOX{0, ONE_24, 0};

// Weights k / scale in single precision, when the offset and scale allow a GPU filter
// at all: offset finite, integral and within 32 bits; scale finite and non-zero;
// every weight finite.
std::optional<std::vector<float>> filter_weights(std::span<const float> kernel, float scale, float offset) {
    // The offset is widened to double so the signed 32-bit bounds compare exactly.
    const double off = offset;
    if (!is_integral(off) || off < -2147483648.0 || off > 2147483647.0) return std::nullopt;
    if (!std::isfinite(scale) || scale == 0.0f) return std::nullopt;
    std::vector<float> w;
    w.reserve(kernel.size());
    for (float k : kernel) {
        const float wi = k / scale;
        // Dividing by a tiny scale can overflow to infinity; such a kernel is refused.
        if (!std::isfinite(wi)) return std::nullopt;
        w.push_back(wi);
    }
    return w;
}

std::uint32_t f32_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A double rounded to single precision as the hardware does it: values beyond the
// largest float (plus half a unit in the last place) become infinities. Spelt out
// because a plain conversion of an out-of-range double is undefined in C++.
float to_f32(double x) {
    constexpr double overflow = 0x1.ffffffp127;  // FLT_MAX + half an ulp
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    // A value exactly at the halfway point rounds to even, which is infinity, hence >= rather than
    // >.
    if (x >= overflow) return std::numeric_limits<float>::infinity();
    if (x <= -overflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

std::uint32_t pack_rgb(const std::array<std::uint8_t, 3>& c) {
    // Bytes go in lowest first, with the top byte forced to 255: {1, 2, 3} becomes 0xFF030201.
    return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | 0xFF000000u;
}

double clamp01(double v) {
    // NaN maps to 0 here because std::clamp would pass NaN through.
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

// trunc(v) as u32, saturating (v finite, non-negative) — NaN gives 0.
std::uint32_t sat_u32(double v) {
    // !(v > 0.0) catches zero, negatives and NaN with one test.
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

bool factor_contract(const PipelineOp& op) {
    switch (op.kind()) {
        // Each factor kind is accepted only when its integer conversion below succeeds. Every
        // other kind has no factor rule and passes.
        case OpKind::Brightness: return gpu_brightness_factor_int(op.as<PipelineOp::Brightness>().factor).has_value();
        case OpKind::Contrast: return gpu_contrast_factor_int(op.as<PipelineOp::Contrast>().factor).has_value();
        case OpKind::ColorSaturation:
            return gpu_color_saturation_factor_int(op.as<PipelineOp::ColorSaturation>().factor).has_value();
        case OpKind::Sharpness: return gpu_sharpness_factor_int(op.as<PipelineOp::Sharpness>().factor).has_value();
        default: return true;
    }
}

template <typename F>
bool filter_contract(const F& f) {
    // A filter is accepted if its float sums stay exactly representable, or if its weights share a
    // small integer denominator.
    return gpu_filter_kernel_is_exact(f.kernel, f.scale, f.offset) ||
           gpu_filter_rational_denominator(f.kernel, f.scale, f.offset);
}

template <typename F>
void push_filter_words(std::vector<std::uint32_t>& w, const F& f) {
    // Weights go in as the float bits of k / scale, the same division filter_weights checks. They
    // are followed by the offset as a two's-complement word (0 when it is not a whole number
    // inside the int32 range), then a zero word.
    for (float k : f.kernel) w.push_back(f32_bits(k / f.scale));
    const double off = f.offset;
    const bool fits = is_integral(off) && off >= -2147483648.0 && off <= 2147483647.0;
    w.push_back(fits ? static_cast<std::uint32_t>(static_cast<std::int32_t>(off)) : 0u);
    w.push_back(0);
}

void push_box(std::vector<std::uint32_t>& w, const BoxParams& b) {
    // Word order is radius, weight, edge weight, as box_params builds the tuple.
    w.push_back(std::get<0>(b));
    w.push_back(std::get<1>(b));
    w.push_back(std::get<2>(b));
}

}  // namespace

std::optional<std::uint32_t> gpu_brightness_factor_int(double f) {
    if (!std::isfinite(f)) return std::nullopt;
    // Any factor at or below zero maps to 0 without the byte check.
    if (f <= 0.0) return 0u;
    if (f > 16843.009) return std::nullopt;
    // k truncates f · 1000. For example, f = 1.5 gives k = 1500; at v = 101 the CPU gives
    // trunc(151.5) = 151 and the shader 151500 / 1000 = 151, so both agree.
    const auto k = static_cast<std::uint32_t>(f * 1000.0);
    for (int v = 0; v <= 255; ++v) {
        const double cpu = std::trunc(std::min(f * v, 255.0));
        const std::uint64_t gpu = std::min<std::uint64_t>(std::uint64_t{k} * static_cast<std::uint64_t>(v) / 1000, 255);
        if (static_cast<double>(gpu) != cpu) return std::nullopt;
    }
    return k;
}

std::optional<std::int32_t> gpu_contrast_factor_int(double f) {
    if (!std::isfinite(f)) return std::nullopt;
    const double k = f * 1000.0;
    // f · 1000 must be an exact whole number in double that fits int32. For example, f = 0.5 gives
    // k = 500.
    if (!is_integral(k) || k < -2147483648.0 || k > 2147483647.0) return std::nullopt;
    if (k < -8420504.0 || k > 8420504.0) return std::nullopt;
    const auto ki = static_cast<std::int64_t>(k);
    // The CPU kernel's own order: the base term m (1 - f) first, then f v added (K of
    // CMYK has (1 - f)(255 - m), the same product, and C, M, Y the base 0).
    const double g = 1.0 - f;
    // The CPU form is replayed with c as the base term and v as the sample, against the shader's
    // integer pull-toward form using the same k.
    const bool ok = pull_toward_matches(ki, [f, g](int c, int v) { return trunc_clamped(c * g + f * v); });
    if (!ok) return std::nullopt;
    return static_cast<std::int32_t>(ki);
}

namespace {
std::optional<std::uint32_t> non_negative_factor(double f, double max_k, bool sharpness) {
    // Negative factors are refused; only the two non-negative kinds use this helper.
    if (!std::isfinite(f) || f < 0.0) return std::nullopt;  // -0 compares equal to 0 and passes
    const double k = f * 1000.0;
    // Besides being whole and within 32 bits, k must not exceed the caller's limit for its kind.
    if (!is_integral(k) || k > 2147483647.0 || k > max_k) return std::nullopt;
    const auto ki = static_cast<std::int64_t>(k);
    auto sharpen = [f](int c, int v) { return trunc_clamped((1.0 - f) * c + f * v); };
    auto saturate = [f](int c, int v) { return ops::enhance_kernels::saturation_sample(c, v, f); };
    // Sharpness compares against the plain blend of c and v; saturation compares against the
    // enhance kernel's own sample function.
    const bool ok = sharpness ? pull_toward_matches(ki, sharpen) : pull_toward_matches(ki, saturate);
    if (!ok) return std::nullopt;
    return static_cast<std::uint32_t>(ki);
}
}  // namespace

std::optional<std::uint32_t> gpu_color_saturation_factor_int(double f) { return non_negative_factor(f, 8421504.0, false); }
std::optional<std::uint32_t> gpu_sharpness_factor_int(double f) { return non_negative_factor(f, 8420504.0, true); }

std::optional<float> gpu_blend_alpha_params(double alpha) {
    if (!std::isfinite(alpha)) return std::nullopt;
    // A finite double such as 1e39 rounds to float infinity, so the float is checked again.
    const float af = to_f32(alpha);  // a finite double may still round to infinity
    if (!std::isfinite(af)) return std::nullopt;
    for (int a = 0; a <= 255; ++a)
        for (int b = 0; b <= 255; ++b) {
            // All 65536 pairs of bytes are blended twice: in double with alpha, as the CPU does,
            // and in float with af, as the shader does. A single differing byte refuses alpha.
            const int cpu = trunc_clamped((1.0 - alpha) * a + alpha * b);
            const float fa = static_cast<float>(a), fb = static_cast<float>(b);
            const int gpu = trunc_clampedf((1.0f - af) * fa + af * fb);
            if (cpu != gpu) return std::nullopt;
        }
    return af;
}

std::optional<std::pair<float, float>> gpu_chops_affine_params(bool subtract, double scale, double offset) {
    // A zero scale is refused; the shader divides by it.
    if (!std::isfinite(scale) || scale == 0.0 || !std::isfinite(offset)) return std::nullopt;
    const float sf = to_f32(scale);
    const float of = to_f32(offset);
    // Both values must be exactly representable in float. For example, 2.0 passes, but 0.1 is
    // refused because float(0.1) differs from the double 0.1.
    if (static_cast<double>(sf) != scale || static_cast<double>(of) != offset) return std::nullopt;
    if (!std::isfinite(sf) || !std::isfinite(of)) return std::nullopt;
    for (int a = 0; a <= 255; ++a)
        for (int b = 0; b <= 255; ++b) {
            const int d = subtract ? a - b : a + b;
            const int cpu = ops::chops_kernels::add_sample(d, scale, offset);
            // This models the shader's float divide then add, compared with the CPU's add_sample
            // for every sum or difference of two bytes.
            const int gpu = trunc_clampedf(static_cast<float>(d) / sf + of);
            if (cpu != gpu) return std::nullopt;
        }
    return std::pair{sf, of};
}

std::optional<BoxParams> separable_box_blur_params_f32(float radius) {
    // Only finite radii in [0, 64] get box parameters; anything else is refused.
    if (!std::isfinite(radius) || radius < 0.0f || radius > 64.0f) return std::nullopt;
    return box_params(radius);
}

BoxParams separable_gaussian_blur_params(float radius) {
    if (!std::isfinite(radius)) return IDENTITY_BOX;
    // A negative radius is used by its magnitude. For example, radius 3 gives sigma2 = 3 and l =
    // floor((√37 − 1) / 2) = 2, then x = 2 + 5·(6 − 9) / (6·(3 − 9)) ≈ 2.4167, which box_params
    // turns into r = 2 plus edge weight.
    const double s = std::abs(static_cast<double>(radius));
    const double sigma2 = s * s / 3.0;
    const double l = std::floor((std::sqrt(12.0 * sigma2 + 1.0) - 1.0) / 2.0);
    const double x = l + (2.0 * l + 1.0) * (l * (l + 1.0) - 3.0 * sigma2) / (6.0 * (sigma2 - (l + 1.0) * (l + 1.0)));
    // The negated range test also sends NaN to the identity box.
    if (!(x >= -7.006492321624085e-46 && x <= 64.00000381469727)) return IDENTITY_BOX;
    const auto xf = static_cast<float>(x);
    if (!std::isfinite(xf)) return IDENTITY_BOX;
    return box_params(xf);
}

bool gpu_filter_kernel_is_exact(std::span<const float> kernel, float scale, float offset) {
    const auto w = filter_weights(kernel, scale, offset);
    if (!w) return false;
    double sum = 0.0;
    // The bound is the largest magnitude a pixel sum can reach: 255 times the sum of |weight|,
    // plus |offset|, plus 0.5 for rounding. It must stay within 2^24 − 1, below which float holds
    // every integer exactly.
    for (float wi : *w) sum += std::abs(static_cast<double>(wi));
    const double bound = 255.0 * sum + std::abs(static_cast<double>(offset)) + 0.5;
    return std::isfinite(bound) && bound <= 16777215.0;
}

bool gpu_filter_rational_denominator(std::span<const float> kernel, float scale, float offset) {
    const auto w = filter_weights(kernel, scale, offset);
    if (!w) return false;
    const auto abs_off = static_cast<std::int64_t>(std::abs(static_cast<double>(offset)));
    // This searches d = 1..512 for a denominator where every weight equals round(w · d) / d,
    // rechecked bit for bit in float. For example, weights of 0.25 fail at d = 1, 2 and 3 and
    // succeed at d = 4 with numerator 1.
    for (std::int64_t d = 1; d <= 512; ++d) {
        const auto fd = static_cast<float>(d);
        bool candidate = true;
        std::int64_t sum = 0;
        for (float wi : *w) {
            const float l = std::round(wi * fd);
            // Fits in a signed 64-bit integer: |l| < 2^63.
            if (!std::isfinite(l) || std::bit_cast<std::uint32_t>(l / fd) != std::bit_cast<std::uint32_t>(wi) ||
                !(std::abs(l) < 9223372036854775808.0f)) {
                candidate = false;
                break;
            }
            const auto li = static_cast<std::int64_t>(l);
            const std::int64_t mag = li < 0 ? -li : li;
            // Adds the numerator magnitudes; overflow refuses the kernel outright rather than
            // trying a larger d.
            if (__builtin_add_overflow(sum, mag, &sum)) return false;
        }
        if (!candidate) continue;
        std::int64_t a = 0, off_d = 0, two_a = 0, total = 0;
        // With the numerators scaled by d, the worst case is total = 2·(255·sum + |offset|·d) + d.
        // It must fit a signed 32-bit word; any overflow on the way refuses the kernel.
        if (__builtin_mul_overflow(sum, std::int64_t{255}, &a)) return false;
        if (__builtin_mul_overflow(abs_off, d, &off_d)) return false;
        if (__builtin_add_overflow(a, off_d, &a)) return false;
        if (__builtin_mul_overflow(a, std::int64_t{2}, &two_a)) return false;
        if (__builtin_add_overflow(two_a, d, &total)) return false;
        // The first denominator whose total fits accepts the kernel. A total too large moves on to
        // the next d.
        if (total <= 2147483647) return true;
    }
    return false;
}

bool gpu_shader_contract_is_supported(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Convert: {
            const auto& c = op.as<PipelineOp::Convert>();
            // HSV reads the CPU's own hue and saturation bytes from its table (a
            // single-precision hue would differ for some colours). Palette and
            // bilevel targets need the quantiser.
            using pipeline::ConvertMode;
            const bool target = c.mode == ConvertMode::L || c.mode == ConvertMode::LA || c.mode == ConvertMode::RGB ||
                                c.mode == ConvertMode::RGBA || c.mode == ConvertMode::CMYK ||
                                c.mode == ConvertMode::YCbCr || c.mode == ConvertMode::HSV ||
                                c.mode == ConvertMode::I || c.mode == ConvertMode::F;
            // Conversion is accepted only without a matrix, with option 2, and to one of the
            // target modes listed.
            return !c.matrix && c.option == 2 && target;
        }
        case OpKind::Filter3x3: return filter_contract(op.as<PipelineOp::Filter3x3>());
        case OpKind::Filter5x5: return filter_contract(op.as<PipelineOp::Filter5x5>());
        case OpKind::Colorize: {
            const auto& c = op.as<PipelineOp::Colorize>();
            // The colour points must be in order: black ≤ mid ≤ white with a mid colour, otherwise
            // black ≤ white.
            if (c.mid) return c.black_point <= c.mid_point && c.mid_point <= c.white_point;
            return c.black_point <= c.white_point;
        }
        case OpKind::Add: {
            const auto& a = op.as<PipelineOp::Add>();
            return gpu_chops_affine_params(false, a.scale, a.offset).has_value();
        }
        case OpKind::Subtract: {
            const auto& a = op.as<PipelineOp::Subtract>();
            return gpu_chops_affine_params(true, a.scale, a.offset).has_value();
        }
        case OpKind::Brightness:
        case OpKind::Contrast:
        case OpKind::ColorSaturation:
        case OpKind::Sharpness: return factor_contract(op);
        // The shader reads the CPU's own result for every pair of samples (the host
        // fills the table with the CPU's rule), so any finite weight gives its bytes.
        case OpKind::BlendModule: return std::isfinite(op.as<PipelineOp::BlendModule>().alpha);
        case OpKind::Color3DLut: {
            const auto& l = op.as<PipelineOp::Color3DLut>();
            // Each axis needs 2..65 grid points, and the table must hold exactly
            // size1·size2·size3·channels values. For example, a 17³ RGB table needs 4913 · 3 =
            // 14739 values.
            auto grid_ok = [](std::uint32_t s) { return s >= 2 && s <= 65; };
            if (!grid_ok(l.size1) || !grid_ok(l.size2) || !grid_ok(l.size3)) return false;
            if (l.channels != 3 && l.channels != 4) return false;
            const std::uint64_t want = std::uint64_t{l.size1} * l.size2 * l.size3 * l.channels;
            if (!l.table || l.table->size() != want) return false;
            auto mode_ok = [](pipeline::PixelMode m) {
                return m == pipeline::PixelMode::RGB || m == pipeline::PixelMode::RGBA || m == pipeline::PixelMode::CMYK;
            };
            if (!mode_ok(l.source_mode) || !mode_ok(l.target_mode)) return false;
            // Every table value must be finite, as well as the modes being RGB, RGBA or CMYK.
            return std::all_of(l.table->begin(), l.table->end(), [](double v) { return std::isfinite(v); });
        }
        // Only source_mode values below 7 are accepted, for both put-alpha kinds.
        case OpKind::PutAlpha: return static_cast<std::uint32_t>(op.as<PipelineOp::PutAlpha>().source_mode) < 7;
        case OpKind::PutAlphaData: return static_cast<std::uint32_t>(op.as<PipelineOp::PutAlphaData>().source_mode) < 7;
        default: return true;
    }
}

std::vector<std::uint32_t> extract_params(const PipelineOp& op) {
    std::vector<std::uint32_t> w;
    // When no colour is given, the caller's default word is used.
    auto fill_or = [](const std::optional<pipeline::PackedColor>& c, std::uint32_t none) { return c ? *c : none; };
    switch (op.kind()) {
        case OpKind::Resize: {
            const auto& o = op.as<PipelineOp::Resize>();
            w = {o.width, o.height};
            break;
        }
        case OpKind::Thumbnail: {
            const auto& o = op.as<PipelineOp::Thumbnail>();
            w = {o.width, o.height};
            break;
        }
        case OpKind::Contain: {
            const auto& o = op.as<PipelineOp::Contain>();
            w = {o.width, o.height};
            break;
        }
        case OpKind::Reduce: {
            const auto& o = op.as<PipelineOp::Reduce>();
            w = {o.x_factor, o.y_factor};
            break;
        }
        case OpKind::RankFilter: {
            const auto& o = op.as<PipelineOp::RankFilter>();
            w = {o.size, o.rank};
            break;
        }
        case OpKind::Offset: {
            const auto& o = op.as<PipelineOp::Offset>();
            // Negative offsets become their two's-complement words.
            w = {static_cast<std::uint32_t>(o.x_offset), static_cast<std::uint32_t>(o.y_offset)};
            break;
        }
        case OpKind::Crop: {
            const auto& o = op.as<PipelineOp::Crop>();
            // Wrapping differences: a front end never queues x1 < x0, and the shader
            // reads the words as unsigned sizes.
            w = {o.x0, o.y0, o.x1 - o.x0, o.y1 - o.y0};
            break;
        }
        case OpKind::Rotate: {
            const auto& o = op.as<PipelineOp::Rotate>();
            const double theta = o.angle * ROTATE_RADIANS_PER_DEGREE;
            // The angle in degrees is turned into radians, then cos and sin are packed as float
            // bits. For example, 90° gives sin 1.0 and a cos of about 6e-17.
            w = {f32_bits(to_f32(std::cos(theta))), f32_bits(to_f32(std::sin(theta))),
                 fill_or(o.fill, 0), o.expand ? 1u : 0u};
            break;
        }
        case OpKind::Transpose: w = {op.as<PipelineOp::Transpose>().method}; break;
        case OpKind::Convert: w = {static_cast<std::uint32_t>(op.as<PipelineOp::Convert>().mode)}; break;
        case OpKind::Filter3x3: push_filter_words(w, op.as<PipelineOp::Filter3x3>()); break;
        case OpKind::Filter5x5: push_filter_words(w, op.as<PipelineOp::Filter5x5>()); break;
        case OpKind::GaussianBlur: {
            // The same triple is written twice, so the layout matches BoxBlurXY's x triple then y
            // triple.
            const BoxParams b = separable_gaussian_blur_params(op.as<PipelineOp::GaussianBlur>().radius);
            push_box(w, b);
            push_box(w, b);
            break;
        }
        case OpKind::BoxBlur: {
            // The radius is capped at 64, with no edge weight. For example, r = 2 gives w =
            // 16777216 / 5 = 3355443.
            const std::uint32_t r = std::min<std::uint32_t>(op.as<PipelineOp::BoxBlur>().radius, 64);
            const BoxParams b{r, ONE_24 / (2 * r + 1), 0};
            push_box(w, b);
            push_box(w, b);
            break;
        }
        case OpKind::BoxBlurXY: {
            const auto& o = op.as<PipelineOp::BoxBlurXY>();
            // An invalid radius on an axis packs the identity box for that axis only.
            push_box(w, separable_box_blur_params_f32(o.x_radius).value_or(IDENTITY_BOX));
            push_box(w, separable_box_blur_params_f32(o.y_radius).value_or(IDENTITY_BOX));
            break;
        }
        case OpKind::MedianFilter: w = {op.as<PipelineOp::MedianFilter>().size}; break;
        case OpKind::MaxFilter: w = {op.as<PipelineOp::MaxFilter>().size}; break;
        case OpKind::MinFilter: w = {op.as<PipelineOp::MinFilter>().size}; break;
        case OpKind::Autocontrast: w = {f32_bits(to_f32(op.as<PipelineOp::Autocontrast>().cutoff))}; break;
        case OpKind::Posterize: w = {op.as<PipelineOp::Posterize>().bits}; break;
        case OpKind::Solarize: w = {op.as<PipelineOp::Solarize>().threshold}; break;
        case OpKind::Constant: w = {op.as<PipelineOp::Constant>().value}; break;
        case OpKind::CompositeModule: w = {op.as<PipelineOp::CompositeModule>().option}; break;
        case OpKind::ExtractBand: w = {op.as<PipelineOp::ExtractBand>().band}; break;
        case OpKind::Colorize: {
            const auto& c = op.as<PipelineOp::Colorize>();
            // Missing a mid colour, black is packed in its place, and the last word flags whether
            // mid was given.
            w = {pack_rgb(c.black), pack_rgb(c.white), pack_rgb(c.mid.value_or(c.black)), c.black_point, c.mid_point,
                 c.white_point, c.mid ? 1u : 0u};
            break;
        }
        case OpKind::Cover: {
            const auto& o = op.as<PipelineOp::Cover>();
            w = {o.width, o.height, 0, 0};
            break;
        }
        case OpKind::Fit: {
            const auto& o = op.as<PipelineOp::Fit>();
            w = {o.width, o.height, 0, 0};
            break;
        }
        case OpKind::Pad: {
            const auto& o = op.as<PipelineOp::Pad>();
            // Centering is clamped to [0, 1] and packed in units of 1/65536, so 0.5 becomes 32768.
            // The default fill has alpha byte 255 and colour bytes 0.
            w = {o.width, o.height, fill_or(o.fill, 0xFF000000u), sat_u32(clamp01(o.centering_x) * 65536.0),
                 sat_u32(clamp01(o.centering_y) * 65536.0), 65536, 65536};
            break;
        }
        // The factor is packed in units of 1/65536: 1.5 gives 98304, and a negative or NaN factor
        // gives 0.
        case OpKind::Scale: w = {sat_u32(op.as<PipelineOp::Scale>().factor * 65536.0)}; break;
        case OpKind::Expand: {
            const auto& o = op.as<PipelineOp::Expand>();
            w = {static_cast<std::uint32_t>(o.border), o.fill};
            break;
        }
        case OpKind::CropBorder: w = {static_cast<std::uint32_t>(op.as<PipelineOp::CropBorder>().border)}; break;
        case OpKind::Add:
        case OpKind::Subtract: {
            const bool sub = op.kind() == OpKind::Subtract;
            const auto& o = sub ? op.as<PipelineOp::Subtract>().scale : op.as<PipelineOp::Add>().scale;
            const auto& off = sub ? op.as<PipelineOp::Subtract>().offset : op.as<PipelineOp::Add>().offset;
            const auto p = gpu_chops_affine_params(sub, o, off);
            // Parameters the GPU check refuses pack as two zero words.
            w = p ? std::vector<std::uint32_t>{f32_bits(p->first), f32_bits(p->second)} : std::vector<std::uint32_t>{0, 0};
            break;
        }
        case OpKind::Brightness: w = {gpu_brightness_factor_int(op.as<PipelineOp::Brightness>().factor).value_or(0)}; break;
        case OpKind::Contrast:
            // The signed factor is packed as its two's-complement word, so −500 becomes
            // 0xFFFFFE0C; a refused factor packs as 0.
            w = {static_cast<std::uint32_t>(gpu_contrast_factor_int(op.as<PipelineOp::Contrast>().factor).value_or(0))};
            break;
        case OpKind::ColorSaturation:
            w = {gpu_color_saturation_factor_int(op.as<PipelineOp::ColorSaturation>().factor).value_or(0)};
            break;
        case OpKind::Sharpness: w = {gpu_sharpness_factor_int(op.as<PipelineOp::Sharpness>().factor).value_or(0)}; break;
        case OpKind::BlendModule: {
            const auto a = gpu_blend_alpha_params(op.as<PipelineOp::BlendModule>().alpha);
            w = {a ? f32_bits(*a) : 0u};
            break;
        }
        case OpKind::Paste: {
            const auto& p = op.as<PipelineOp::Paste>();
            // Negative width or height packs as 0, while x and y keep their two's-complement bits.
            w = {static_cast<std::uint32_t>(std::max(p.width, 0)), static_cast<std::uint32_t>(std::max(p.height, 0)),
                 static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y), p.mask ? 1u : 0u, p.flag};
            break;
        }
        case OpKind::Merge: {
            const auto& m = op.as<PipelineOp::Merge>();
            w = {static_cast<std::uint32_t>(m.bands ? m.bands->size() : 0)};
            break;
        }
        case OpKind::Color3DLut: {
            const auto& l = op.as<PipelineOp::Color3DLut>();
            // The CPU kernel's axis scales: trunc((size - 1) / 255 * 2^18) in double.
            auto scale = [](std::uint32_t size) {
                // For example, size 17 gives 16 / 255 · 262144 = 16448.25, packed as 16448.
                return sat_u32(static_cast<double>(size - 1) / 255.0 * 262144.0);
            };
            w = {l.size1, l.size2, l.size3, l.channels, scale(l.size1), scale(l.size2), scale(l.size3)};
            break;
        }
        case OpKind::Transform: {
            const auto& t = op.as<PipelineOp::Transform>();
            w = {t.width, t.height};
            for (std::size_t i = 0; i < 6; ++i) {
                // Six coefficients are always written; any absent one packs as 0.0.
                const double c = t.coefficients && i < t.coefficients->size() ? (*t.coefficients)[i] : 0.0;
                w.push_back(f32_bits(to_f32(c)));
            }
            std::uint32_t fill = 0;
            // A palette fill packs as 0xFF000000 plus the index; otherwise the fill colour is used
            // only when bit 0 of option is set, else 0.
            if (t.palette_fill)
                fill = 0xFF000000u + t.palette_index;
            else if (t.option & 1u)
                fill = t.fill;
            w.push_back(fill);
            w.push_back(t.filter);
            break;
        }
        case OpKind::PutPixel: {
            const auto& p = op.as<PipelineOp::PutPixel>();
            w = {static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y), p.value};
            break;
        }
        case OpKind::PutData: {
            const auto& p = op.as<PipelineOp::PutData>();
            // Only the data length and source mode are packed here.
            w = {static_cast<std::uint32_t>(p.data ? p.data->size() : 0), static_cast<std::uint32_t>(p.source_mode)};
            break;
        }
        case OpKind::PutAlpha: {
            const auto& p = op.as<PipelineOp::PutAlpha>();
            w = {p.alpha, static_cast<std::uint32_t>(p.source_mode)};
            break;
        }
        case OpKind::PutAlphaData:
            w = {0, static_cast<std::uint32_t>(op.as<PipelineOp::PutAlphaData>().source_mode)};
            break;
        // Kinds not listed get no parameter words.
        default: break;
    }
    return w;
}

}  // namespace vellum::compute::registry::gpu_params
