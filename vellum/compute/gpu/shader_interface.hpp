// The contract the host and the WGSL shaders share: the mode code of a layout, the
// parameter block, the binding shapes read from a shader's text, the workgroup
// shape, and the table of the shaders this build ships (checked against the
// shaders' own declarations by tests/vellum/compute/gpu/shader_interface_test.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/compute/gpu/driver.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute::gpu {

// Codes by meaning: 0 L/1/P, 1 LA/PA, 2 RGB/HSV/YCbCr, 3 RGBA/RGBa, 4 CMYK,
// 5 I;16 family, 6 RGBX, 7 I, 8 F. Pure and total.
std::uint32_t execution_mode_code(raster::dynamic::DynamicTag storage, const std::optional<std::string>& mode);

// Every parameter block is written as 64 words and starts at a multiple of 256
// bytes (the device's minimum uniform offset alignment under the default limits).
inline constexpr std::size_t PARAM_BLOCK_WORDS = 64;
inline constexpr std::size_t PARAM_BLOCK_BYTES = PARAM_BLOCK_WORDS * 4;

// The four header words every `Params` struct starts with.
struct ParamsHeader {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t mode;
    std::uint32_t pad;
};
static_assert(sizeof(ParamsHeader) == 16);
static_assert(offsetof(ParamsHeader, mode) == 8);

struct ParamBlock {
    std::array<std::uint32_t, PARAM_BLOCK_WORDS> words{};
};
static_assert(sizeof(ParamBlock) == PARAM_BLOCK_BYTES);

// Header, the operation's words, then output width and height; the rest zero.
ParamBlock make_param_block(const ParamsHeader& header, std::span<const std::uint32_t> op_words,
                            std::uint32_t out_w, std::uint32_t out_h);

// Workgroup edge of the per-pixel shaders (16 x 16 invocations).
inline constexpr std::uint32_t WORKGROUP_EDGE = 16;
constexpr std::uint32_t workgroups_for(std::uint32_t n) { return n / WORKGROUP_EDGE + (n % WORKGROUP_EDGE != 0); }

// What the binding scan of a shader's text finds.
struct BindingScan {
    std::uint32_t count = 0;  // highest index + 1, 0 when no line gave a number
    bool binding1_read_write = false;
    bool binding0_read_write = false;
};
BindingScan scan_bindings(std::string_view source);

// The buffer kinds of the layout for a scan with 1 <= highest index <= 4; empty otherwise.
std::vector<BindingKind> binding_kinds(const BindingScan& scan);

// One shipped shader: its file, the key it serves and its bindings' names in
// index order, with their kinds.
struct ShaderInterface {
    std::string_view file;
    std::string_view key;
    std::array<std::string_view, 5> names;
    std::array<BindingKind, 5> kinds;
    std::uint32_t count;
};
std::span<const ShaderInterface> shader_interfaces();

}  // namespace vellum::compute::gpu
