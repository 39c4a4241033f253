// Host-made inputs of a GPU batch: see host_inputs.hpp.
#include "vellum/compute/pool_gpu/host_inputs.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/drawn_maps.hpp"
#include "vellum/ops/effects.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

namespace {

bool is_draw(OpKind k) { return k >= OpKind::DrawLine && k <= OpKind::DrawPoint; }

// Bytes as an RGBA image of w x h, or `error` when they do not fill it.
VlmResult<SharedPixels> rgba_input(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> bytes,
                                   const char* error) {
    // The size is checked before from_raw so a short or long buffer fails with `error`, and the
    // product is taken in 64 bits so w * h * 4 cannot wrap (3 x 2 needs exactly 24 bytes); a
    // refusal by from_raw gets the same message.
    if (bytes.size() != std::uint64_t{w} * h * 4) return std::unexpected(VlmError::internal_error(error));
    auto image = raster::dynamic::ImageRgba8::from_raw(w, h, std::move(bytes));
    if (!image) return std::unexpected(VlmError::internal_error(error));
    return std::make_shared<const DynamicImage>(std::move(*image));
}

}  // namespace

// These are exactly the kinds that extract serves itself below; every other kind's inputs come
// from extract_auxiliary_images.
bool reads_host_input(OpKind k) noexcept { return k == OpKind::EffectSpread || k == OpKind::EffectNoise || is_draw(k); }

// Drawing ops are allowed only while no other kind has been seen: [Draw, Draw, Spread] passes,
// while [Spread, Draw] is refused at the Draw, the case extract would otherwise reject as missing
// its control canvas.
std::optional<std::string> host_input_refusal(OpSpan ops) {
    bool other = false;
    for (const PipelineOp& op : ops) {
        if (!is_draw(op.kind())) other = true;
        else if (other) return "GPU draw operation follows an operation the host cannot draw on";
    }
    return std::nullopt;
}

VlmResult<SharedPixels> gpu_spread_map_input(std::uint32_t w, std::uint32_t h, std::uint32_t distance) {
    constexpr const char* MISMATCH = "GPU EffectSpread map shape mismatch";
    // An empty image returns a null pointer before the mapping is asked for any values.
    if (w == 0 || h == 0) return SharedPixels{};  // nothing to gather, nothing drawn
    // Kept for a CPU run of this batch by the draw itself (drawn_maps.hpp).
    auto map = ops::effects::effect_spread_mapping(w, h, distance);
    if (!map) return std::unexpected(std::move(map).error());
    const std::uint64_t n = std::uint64_t{w} * h;
    // The map becomes one row of n pixels whose width is a 32-bit value, so n must fit in it as
    // well as match the image.
    if (map->size() != n || n > 0xffffffffu) return std::unexpected(VlmError::internal_error(MISMATCH));
    std::vector<std::uint8_t> bytes(4 * n);
    // Each source index is split low byte first across R, G, B, A: k = 0x01020304 becomes the
    // bytes 04 03 02 01.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t k = (*map)[i];
        bytes[4 * i] = static_cast<std::uint8_t>(k);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(k >> 8);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(k >> 16);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(k >> 24);
    }
    return rgba_input(static_cast<std::uint32_t>(n), 1, std::move(bytes), MISMATCH);
}

VlmResult<SharedPixels> gpu_noise_input(std::uint32_t w, std::uint32_t h, double sigma) {
    constexpr const char* MISMATCH = "GPU EffectNoise buffer shape mismatch";
    if (w == 0 || h == 0) return SharedPixels{};  // nothing to gather, nothing drawn
    auto values = ops::effects::effect_noise_values(w, h, sigma);
    if (!values) return std::unexpected(std::move(values).error());
    const std::uint64_t n = std::uint64_t{w} * h;
    if (values->size() != n) return std::unexpected(VlmError::internal_error(MISMATCH));
    // Zero-filled so G and B stay 0; only R (the value) and A (255) are written per pixel.
    std::vector<std::uint8_t> bytes(4 * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[4 * i] = (*values)[i];
        bytes[4 * i + 3] = 255;
    }
    return rgba_input(w, h, std::move(bytes), MISMATCH);
}

HostInputs::HostInputs(OpSpan ops, const DynamicImage& source, const ModeText& mode)
    : ops_(ops), source_(source), mode_(mode), w_(source.width()), h_(source.height()) {}

VlmResult<AuxiliaryImages> HostInputs::extract(const PipelineOp& op, AuxiliaryMemo& memo) {
    // The op must be the very object at the next position (an address comparison), so ops are
    // served once each and strictly in batch order.
    if (next_ >= ops_.size() || &op != &ops_[next_])
        return std::unexpected(VlmError::internal_error("GPU host inputs asked out of order"));
    // The position advances before any later failure, so the next call expects the following op.
    const std::size_t i = next_++;
    VlmResult<AuxiliaryImages> aux = AuxiliaryImages{};
    const OpKind k = op.kind();
    if (is_draw(k)) {
        // The leading run is counted from the batch's start on every drawing call; a drawing op at
        // or past that count comes after some other kind.
        std::size_t run = 0;  // the leading run's length
        while (run < ops_.size() && is_draw(ops_[run].kind())) ++run;
        if (i >= run)
            return std::unexpected(VlmError::internal_error("GPU draw operation is missing its control canvas"));
        // The canvas is drawn only for the run's first op; every later op of the run reuses the
        // same shared canvas.
        if (!canvas_) {
            const OpSpan drawings = ops_.subspan(0, run);
            VlmResult<DynamicImage> drawn = [&]() -> VlmResult<DynamicImage> {
                if (const registry::DrawBatchExecutor draw = registry::draw_batch_executor())
                    return draw(source_, drawings, mode_);
                // Without the drawing executor the kernels draw one op at a time.
                std::optional<DynamicImage> canvas;
                // Each op draws on the previous op's result, the first on the source; since i <
                // run the run holds at least one op, so the canvas is set when the loop finishes.
                for (const PipelineOp& d : drawings) {
                    auto next = registry::execute_cpu(d, canvas ? *canvas : source_, mode_);
                    if (!next) return next;
                    canvas = std::move(*next);
                }
                return std::move(*canvas);
            }();
            if (!drawn) return std::unexpected(std::move(drawn).error());
            // Stored as RGBA to match the packing every second input uses.
            canvas_ = std::make_shared<const DynamicImage>(drawn->to_rgba8());
        }
        aux->second = canvas_;
    } else if (k == OpKind::EffectSpread) {
        // w_ and h_ are the size this op receives, already advanced past every earlier op, not the
        // source's size.
        auto map = gpu_spread_map_input(w_, h_, op.as<PipelineOp::EffectSpread>().distance);
        if (!map) return std::unexpected(std::move(map).error());
        aux->second = std::move(*map);
    } else if (k == OpKind::EffectNoise) {
        auto noise = gpu_noise_input(w_, h_, op.as<PipelineOp::EffectNoise>().sigma);
        if (!noise) return std::unexpected(std::move(noise).error());
        aux->second = std::move(*noise);
    } else {
        aux = extract_auxiliary_images(op, memo);
    }
    // Only a successful op advances the tracked size; an op with no output size leaves it
    // unchanged.
    if (aux)
        if (auto s = op_output_size(op, w_, h_)) std::tie(w_, h_) = *s;
    return aux;
}

}  // namespace vellum::compute::pool_gpu
