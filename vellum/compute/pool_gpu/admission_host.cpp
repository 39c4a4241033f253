// Batch-level admission facts the host works out before upload, and the words it
// hands the shaders beside their parameter blocks.
#include <algorithm>
#include <cmath>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_gpu/admission.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/color3dlut.hpp"
#include "vellum/ops/combine_kernels.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/ops/convert.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using pipeline::PixelMode;

namespace {

bool is_chop(OpKind k) { return k >= OpKind::Add && k <= OpKind::LogicalXor; }
bool is_two_image(OpKind k) {
    return is_chop(k) || k == OpKind::BlendModule || k == OpKind::AlphaComposite || k == OpKind::Paste ||
           k == OpKind::CompositeModule;
}

bool is_8bit_tag(const DynamicImage& im) { return static_cast<std::uint8_t>(im.tag()) <= 3; }

bool palette_mode(const ModeText& mode) { return mode && (*mode == "P" || *mode == "PA"); }

// The pixels pasted, as the CPU kernel takes them: the stored indices into a
// palette image, palette sources expanded elsewhere.
VlmResult<std::shared_ptr<const DynamicImage>> paste_source(const image::Image& im, bool palette_dest) {
    const auto* pl = im.get_if<image::Image::Pipeline>();
    const bool expands = !palette_dest && (im.holds<image::Image::Indexed>() ||
                                           (pl && pl->explicit_mode && *pl->explicit_mode == "P"));
    if (!expands) return image::materialize_shared_checked(im);
    auto px = image::materialize_for_ops(im);
    if (!px) return std::unexpected(std::move(px).error());
    return std::make_shared<const DynamicImage>(std::move(*px));
}

// One paste weight per source pixel: the mask's alpha (flag set) or its grey, as
// the CPU kernel reads the mask; 0 where the mask does not reach.
VlmResult<std::vector<std::uint32_t>> paste_weights(const image::Image& mask_image, bool uses_alpha,
                                                    std::uint32_t sw, std::uint32_t sh) {
    auto m = image::materialize_shared_checked(mask_image);
    if (!m) return std::unexpected(std::move(m).error());
    const DynamicImage& mask = **m;
    std::vector<std::uint32_t> w(std::size_t{sw} * sh, 0);
    const std::uint32_t mw = std::min(mask.width(), sw), mh = std::min(mask.height(), sh);
    if (uses_alpha) {
        const raster::dynamic::ImageRgba8 rgba = mask.to_rgba8();
        const auto& px = rgba.as_raw();
        for (std::uint32_t y = 0; y < mh; ++y)
            for (std::uint32_t x = 0; x < mw; ++x)
                w[std::size_t{y} * sw + x] = px[(std::size_t{y} * mask.width() + x) * 4 + 3];
        return w;
    }
    const raster::dynamic::ImageLuma8 grey = mask.to_luma8();
    const auto& px = grey.as_raw();
    for (std::uint32_t y = 0; y < mh; ++y)
        for (std::uint32_t x = 0; x < mw; ++x) w[std::size_t{y} * sw + x] = px[std::size_t{y} * mask.width() + x];
    return w;
}

// The second image of a channel op, or null.
const image::Image* second_image(const PipelineOp& op) {
    const image::Image* found = nullptr;
    op.for_each_image([&](const pipeline::ImageRef& r) {
        if (found == nullptr) found = r.get();
    });
    return found;
}

// The second image's pixels as the op's CPU kernel reads them: the index plane of
// a palette image for the channel ops, its colours for blending and compositing.
VlmResult<std::shared_ptr<const DynamicImage>> operand(const PipelineOp& op, const ModeText& mode) {
    if (const auto* p = op.get_if<PipelineOp::Paste>()) {
        if (!p->source) return std::unexpected(VlmError::internal_error("GPU paste has no source image"));
        return paste_source(*p->source, palette_mode(mode));
    }
    const image::Image* other = second_image(op);
    if (other == nullptr) return std::unexpected(VlmError::internal_error("GPU channel operation has no second image"));
    if (is_chop(op.kind())) return ops::chops_kernels::materialize_chops_other(*other);
    if (op.kind() == OpKind::BlendModule) return ops::chops_kernels::materialize_operand(*other);
    if (op.kind() == OpKind::CompositeModule) {
        // A palette image mixes the stored indices, as the CPU kernel does.
        if (mode && *mode == "P") return image::materialize_shared_checked(*other);
        return ops::chops_kernels::materialize_operand(*other);
    }
    auto px = image::materialize_for_ops(*other);
    if (!px) return std::unexpected(std::move(px).error());
    return std::make_shared<const DynamicImage>(std::move(*px));
}

// The HSV table words: the CPU's own hue and saturation bytes, four a word. The
// hue depends only on the channels' distances to the largest, told by the
// range (largest - smallest) and the hue position p in [0, 6 range) (red 0,
// yellow range, green 2 range, ...); its entry is at 3 range (range - 1) + p.
// The saturation entry of (largest, range) follows at HSV_HUE_BYTES +
// 256 largest + range. Built once per process from the CPU's single-pixel form.
constexpr std::size_t HSV_HUE_BYTES = 3 * 255 * 256;

const std::vector<std::uint32_t>& hsv_table_words() {
    static constinit pictor::fork_safe::OnceValue<std::vector<std::uint32_t>> cell;
    return cell.get([] {
        std::vector<std::uint32_t> w((HSV_HUE_BYTES + 65536) / 4, 0);
        auto put = [&w](std::size_t i, std::uint8_t v) { w[i / 4] |= std::uint32_t{v} << (8 * (i % 4)); };
        for (std::uint32_t range = 1; range < 256; ++range) {
            const std::size_t base = std::size_t{3} * range * (range - 1);
            for (std::uint32_t p = 0; p < 6 * range; ++p) {
                // A colour of that position whose smallest channel is 0, the largest
                // channel being the first that holds it (red, green, blue).
                const std::uint32_t k = p / range, f = p % range;
                std::uint32_t r = 0, g = 0, b = 0;
                switch (k) {
                    case 0: r = range, g = f; break;                // red largest, green rising
                    case 1: g = range, r = range - f; break;        // green largest, red falling
                    case 2: g = range, b = f; break;                // green largest, blue rising
                    case 3: b = range, g = range - f; break;        // blue largest, green falling
                    case 4: b = range, r = f; break;                // blue largest, red rising
                    default: r = range, b = range - f; break;       // red largest, blue falling
                }
                put(base + p, ops::convert::rgb_to_hsv(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                       static_cast<std::uint8_t>(b))[0]);
            }
        }
        for (std::uint32_t top = 1; top < 256; ++top)
            for (std::uint32_t range = 1; range <= top; ++range)
                put(HSV_HUE_BYTES + 256 * top + range,
                    ops::convert::rgb_to_hsv(static_cast<std::uint8_t>(top), static_cast<std::uint8_t>(top - range),
                                             static_cast<std::uint8_t>(top - range))[1]);
        return w;
    });
}

// A 256 x 256 byte table, entry a * 256 + b, four entries a word.
std::vector<std::uint32_t> pair_table_words(auto rule) {
    std::vector<std::uint32_t> words(16384, 0);
    for (std::uint32_t i = 0; i < 65536; ++i)
        words[i / 4] |= std::uint32_t{rule(static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i & 255))}
                        << (8 * (i % 4));
    return words;
}

}  // namespace

std::optional<std::string> auxiliary_input_refusal(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    const std::string unsafe = "unsafe or incomplete image dimensions";
    std::uint32_t w = source.width(), h = source.height();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // The shaders combine two images texel by texel: the second must have the
        // first's layout and size where the op runs (the CPU kernel handles the rest
        // by cropping to the common area and bands).
        if (const auto* p = ops[i].get_if<PipelineOp::Paste>()) {
            // The pasted image must have the box's size and the destination's layout
            // (8-bit, or the 16-bit grey whose samples the shader weighs as numbers).
            auto b = operand(ops[i], mode);
            const bool layout = is_8bit_tag(source) || source.tag() == raster::dynamic::DynamicTag::ImageLuma16;
            if (!b || (*b)->tag() != source.tag() || p->width <= 0 || p->height <= 0 ||
                (*b)->width() != static_cast<std::uint32_t>(p->width) ||
                (*b)->height() != static_cast<std::uint32_t>(p->height) || !layout)
                return unsafe;
        } else if (is_two_image(ops[i].kind())) {
            auto b = operand(ops[i], mode);
            if (!b || (*b)->tag() != source.tag() || (*b)->width() != w || (*b)->height() != h) return unsafe;
        }
        if (const auto* m = ops[i].get_if<PipelineOp::Merge>()) {
            // Grey bands of the op's size only, and last: the merged mode is not
            // the one later shaders would read the texels with.
            if (source.tag() != raster::dynamic::DynamicTag::ImageLuma8 || i + 1 != ops.size() || !m->bands ||
                m->bands->empty() || m->bands->size() > 4)
                return unsafe;
            for (std::size_t k = 1; k < m->bands->size(); ++k) {
                const pipeline::ImageRef& band = (*m->bands)[k];
                if (!band) return unsafe;
                auto px = ops::chops_kernels::materialize_operand(*band);
                if (!px || (*px)->tag() != raster::dynamic::DynamicTag::ImageLuma8 || (*px)->width() != w ||
                    (*px)->height() != h)
                    return unsafe;
            }
        }
        // A composite's mask and a put-alpha plane of another size are refused by
        // the shape check of the batch's inputs (gpu_pipeline_requires_cpu).
        if (const auto* c = ops[i].get_if<PipelineOp::CompositeModule>(); c && !c->mask) return unsafe;
        if (const auto* d = ops[i].get_if<PipelineOp::PutData>(); d && d->data && d->data->size() > 0xffffffffu)
            return unsafe;
        if (const auto* a = ops[i].get_if<PipelineOp::PutAlphaData>(); a && !a->alpha) return unsafe;
        // A table that changes the mode mid-batch would leave the later shaders
        // reading the texels with the source's mode code.
        if (const auto* l = ops[i].get_if<PipelineOp::Color3DLut>();
            l && l->target_mode != l->source_mode && i + 1 < ops.size())
            return std::string("Color3DLut mode change before later operations");
        if (auto s = op_output_size(ops[i], w, h)) std::tie(w, h) = *s;
    }
    return std::nullopt;
}

std::optional<std::string> contrast_midpoint_refusal(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind() != OpKind::Contrast) continue;
        if (gpu_contrast_mean_after_exact_prefix(source, ops, mode)) return std::nullopt;
        return std::string(i == 0 ? "Contrast midpoint is unavailable for this image layout"
                                  : "Contrast midpoint requires the current host image");
    }
    return std::nullopt;
}

std::vector<std::uint32_t> host_param_words(OpSpan ops, std::size_t index, const DynamicImage& source,
                                            const ModeText& mode) {
    if (index >= ops.size() || ops[index].kind() != OpKind::Contrast) return {};
    const auto m = gpu_contrast_mean_after_exact_prefix(source, ops, mode);
    return {m.value_or(0)};
}

VlmResult<std::vector<std::uint32_t>> color3dlut_table_words(std::span<const double> values) {
    if (values.size() > 0xffffffffu)
        return std::unexpected(VlmError::value_error("GPU Color3DLut table exceeds u32 dimensions"));
    std::vector<std::uint32_t> words;
    words.reserve(values.size());
    for (double v : values) {
        if (!std::isfinite(v))
            return std::unexpected(VlmError::value_error("GPU Color3DLut table contains a non-finite value"));
        words.push_back(static_cast<std::uint16_t>(ops::color3dlut::table_entry_to_i16(v)));
    }
    return words;
}

VlmResult<std::vector<std::uint32_t>> shader_table_words(const PipelineOp& op, const ModeText& mode) {
    if (const auto* l = op.get_if<PipelineOp::Color3DLut>()) {
        if (!l->table) return std::vector<std::uint32_t>{};
        return color3dlut_table_words(*l->table);
    }
    if (is_two_image(op.kind())) {
        auto b = operand(op, mode);
        if (!b) return std::unexpected(std::move(b).error());
        std::vector<std::uint32_t> words;
        if (const auto* l16 = (*b)->get_if<raster::dynamic::ImageLuma16>(); l16 && op.kind() == OpKind::Paste) {
            // 16-bit samples pasted onto a 16-bit image: one number a word, as the
            // destination's texels travel for a paste (luma16_paste_batch).
            const auto& samples = l16->as_raw();
            words.assign(samples.begin(), samples.end());
        } else {
            const raster::dynamic::ImageRgba8 rgba = (*b)->to_rgba8();
            const auto& bytes = rgba.as_raw();
            words.resize(bytes.size() / 4);
            for (std::size_t i = 0; i < words.size(); ++i)
                words[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                           std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
        }
        // Add and Subtract read their 511 results after the texels: the CPU's rule
        // for every a + b (or a - b + 255), so no device division is involved.
        const auto* add = op.get_if<PipelineOp::Add>();
        const auto* sub = op.get_if<PipelineOp::Subtract>();
        if (add || sub) {
            const double scale = add ? add->scale : sub->scale, offset = add ? add->offset : sub->offset;
            for (std::int32_t k = 0; k < 511; ++k)
                words.push_back(ops::chops_kernels::add_sample(sub ? k - 255 : k, scale, offset));
        }
        // Blending reads the CPU's own result for every pair of samples after the
        // texels, so no device rounding is involved.
        if (const auto* bl = op.get_if<PipelineOp::BlendModule>()) {
            const double alpha = bl->alpha, one_minus = 1.0 - alpha;
            const auto table = pair_table_words([&](std::uint8_t a, std::uint8_t b) {
                return ops::combine_kernels::blend_sample(one_minus, alpha, a, b);
            });
            words.insert(words.end(), table.begin(), table.end());
        }
        if (const auto* c = op.get_if<PipelineOp::CompositeModule>()) {
            if (!c->mask) return std::unexpected(VlmError::internal_error("GPU composite has no mask"));
            auto weights = paste_weights(*c->mask, (c->option & 1) != 0, (*b)->width(), (*b)->height());
            if (!weights) return std::unexpected(std::move(weights).error());
            words.insert(words.end(), weights->begin(), weights->end());
        }
        if (const auto* p = op.get_if<PipelineOp::Paste>(); p && p->mask) {
            auto weights = paste_weights(*p->mask, p->flag != 0, (*b)->width(), (*b)->height());
            if (!weights) return std::unexpected(std::move(weights).error());
            words.insert(words.end(), weights->begin(), weights->end());
        }
        return words;
    }
    if (const auto* m = op.get_if<PipelineOp::Merge>()) {
        // Bands 1 to 3 of each pixel packed into one word, bytes 0 to 2.
        std::vector<std::uint32_t> words;
        const std::size_t bands = m->bands ? m->bands->size() : 0;
        for (std::size_t k = 1; k < bands && k < 4; ++k) {
            if (!(*m->bands)[k]) return std::unexpected(VlmError::value_error("wrong number of bands"));
            auto px = ops::chops_kernels::materialize_operand(*(*m->bands)[k]);
            if (!px) return std::unexpected(std::move(px).error());
            const raster::dynamic::ImageLuma8 grey = (*px)->to_luma8();
            const auto& samples = grey.as_raw();
            if (words.empty()) words.assign(samples.size(), 0);
            if (samples.size() != words.size())
                return std::unexpected(VlmError::internal_error("GPU merge band shape mismatch"));
            for (std::size_t i = 0; i < samples.size(); ++i) words[i] |= std::uint32_t{samples[i]} << (8 * (k - 1));
        }
        if (words.empty()) words.assign(1, 0);
        return words;
    }
    if (const auto* d = op.get_if<PipelineOp::PutData>()) {
        // The samples of pixel i in word i: a two-band layout's second sample in
        // byte 3, the others in bytes 0 to 3. At least one word, so the binding
        // is never empty.
        static constexpr std::uint8_t CHANNELS[12] = {1, 2, 3, 4, 1, 2, 4, 1, 3, 3, 4, 4};
        const auto code = static_cast<std::uint32_t>(d->source_mode);
        const std::size_t n = code < 12 ? CHANNELS[code] : 4;
        const std::size_t len = d->data ? d->data->size() : 0;
        std::vector<std::uint32_t> words(std::max<std::size_t>((len + n - 1) / n, 1), 0);
        for (std::size_t i = 0; i < len; ++i) {
            const std::size_t c = i % n;
            const std::size_t byte = n == 2 && c == 1 ? 3 : c;
            words[i / n] |= std::uint32_t{(*d->data)[i]} << (8 * byte);
        }
        return words;
    }
    if (const auto* a = op.get_if<PipelineOp::PutAlphaData>()) {
        if (!a->alpha) return std::unexpected(VlmError::value_error("images do not match"));
        const auto& px = a->alpha->as_raw();
        std::vector<std::uint32_t> words(std::max<std::size_t>(px.size(), 1), 0);
        std::copy(px.begin(), px.end(), words.begin());
        return words;
    }
    if (const auto* c = op.get_if<PipelineOp::Convert>(); c && c->mode == pipeline::ConvertMode::HSV)
        return hsv_table_words();
    if (op.kind() == OpKind::Convert) {
        std::vector<std::uint32_t> words;
        words.reserve(8 * 256);
        for (const auto& t : ops::convert::ycbcr_tables())
            for (std::int32_t v : t) words.push_back(static_cast<std::uint32_t>(v));
        return words;
    }
    return std::vector<std::uint32_t>{};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> composite_output_size(const PipelineOp& op) {
    const auto* c = op.get_if<PipelineOp::CompositeModule>();
    if (c == nullptr || !c->other) return std::nullopt;
    auto size = c->other->size();
    if (!size) return std::nullopt;
    return *size;
}

}  // namespace vellum::compute::pool_gpu
