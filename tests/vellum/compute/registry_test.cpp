/*
 * Checks that the compute registry's string keys line up with the pipeline's operation kinds. Each
 * kind's variant key must have an entry with a shader file. CPU and SIMD adapters attach to a
 * key's entry and are seen only by operations that resolve to that key. The supports predicates
 * and execute_cpu answer through that same entry. Attached adapters persist until replaced, so a
 * test that attaches one per key detaches it again before moving on.
 */
#include "vellum/compute/pool_gpu/filter_admission.hpp"
#include "vellum/compute/registry.hpp"

#include <gtest/gtest.h>

#include <set>

#include "../engine/test_kernels.hpp"

namespace {

using namespace vellum::compute;
using namespace vellum::compute::registry;
using vellum::pipeline::OpKind;
using vellum::pipeline::variant_key;

class Registry : public test_kernels::EngineTest {};

TEST_F(Registry, EightyKeysOnePerKindWithTheirShaderFiles) {
    // Building a set drops duplicates, so its size equalling REGISTRY_KEY_COUNT shows that no key
    // is listed twice.
    std::set<std::string_view> keys(REGISTRY_KEYS.begin(), REGISTRY_KEYS.end());
    EXPECT_EQ(keys.size(), REGISTRY_KEY_COUNT);
    // Every kind index from zero up to OP_KIND_COUNT is mapped to its key, which must appear in
    // the list and resolve to a non-null entry.
    for (std::size_t t = 0; t < vellum::pipeline::OP_KIND_COUNT; ++t) {
        const auto key = variant_key(static_cast<OpKind>(t));
        EXPECT_TRUE(keys.contains(key)) << key;
        // lookup has two layers: the outer result must succeed, and the entry pointer inside must
        // be non-null for a registered key.
        auto e = lookup(key);
        ASSERT_TRUE(e);
        ASSERT_NE(*e, nullptr) << key;
        EXPECT_FALSE((*e)->shader_file.empty());
    }
    // These positions pin the list's order, which callers iterating REGISTRY_KEYS rely on.
    EXPECT_EQ(REGISTRY_KEYS.front(), "Resize");
    EXPECT_EQ(REGISTRY_KEYS[63], "Transform");  // registry order differs from the kind order here
    EXPECT_EQ(REGISTRY_KEYS[66], "Color3DLut");
    EXPECT_EQ(REGISTRY_KEYS.back(), "DrawPoint");

    const std::pair<std::string_view, std::string_view> files[] = {
        {"Resize", "resize_nearest.wgsl"},   {"Filter3x3", "filter_3x3.wgsl"},
        {"Filter5x5", "filter_5x5.wgsl"},    {"Color3DLut", "color_3dlut.wgsl"},
        {"DrawRoundedRect", "draw.wgsl"},    {"DrawPoint", "draw.wgsl"},
        {"RemapPalette", "remap_palette.wgsl"}, {"HardLight", "hard_light.wgsl"},
        {"InvertChops", "invert_chops.wgsl"},  {"PutAlphaData", "put_alpha_data.wgsl"},
        {"ColorSaturation", "color_saturation.wgsl"}, {"Crop", "crop.wgsl"},
    };
    // Several draw keys map to one shared shader file, so a file name does not identify a single
    // key.
    for (const auto& [key, file] : files) EXPECT_EQ(shader_file_for_key(key), file) << key;

    // An unknown key is not an error from lookup: it succeeds and yields a null entry.
    auto unknown = lookup("resize");  // exact, case-sensitive
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, nullptr);
}

// A default operation of each kind (the payload variant's index is the kind).
template <std::size_t... I>
std::vector<PipelineOp> one_op_of_each_kind(std::index_sequence<I...>) {
    return {PipelineOp(std::variant_alternative_t<I, PipelineOp::Payload>{})...};
}

TEST_F(Registry, EachOperationFindsTheEntryOfItsOwnKey) {
    const auto ops = one_op_of_each_kind(std::make_index_sequence<vellum::pipeline::OP_KIND_COUNT>{});
    ASSERT_EQ(ops.size(), vellum::pipeline::OP_KIND_COUNT);
    const DynamicImage image = test_kernels::rgb_gradient(2, 2);
    // One key at a time holds an adapter: exactly the operations of that key see it.
    for (std::string_view key : REGISTRY_KEYS) {
        ASSERT_TRUE(attach_cpu_adapter(key, test_kernels::invert));
        ASSERT_TRUE(attach_simd_adapter(key, test_kernels::invert));
        for (const PipelineOp& op : ops) {
            // Two kinds that share a key both count as its own here.
            const bool own = op.key() == key;
            EXPECT_EQ(cpu_supports(op), own) << key << " / " << op.key();
            EXPECT_EQ(simd_supports(op), own) << key << " / " << op.key();
            // The invert counter is read before and after execute_cpu; a change shows the attached
            // adapter actually ran, whatever the call returned.
            const int calls = test_kernels::counters().invert;
            (void)execute_cpu(op, image, std::nullopt);
            EXPECT_EQ(test_kernels::counters().invert != calls, own) << key << " / " << op.key();
        }
        // Attaching nullptr detaches, so the next key's pass starts with no adapter anywhere and
        // the only-own check stays exact.
        ASSERT_TRUE(attach_cpu_adapter(key, nullptr));
        ASSERT_TRUE(attach_simd_adapter(key, nullptr));
    }
}

// Attaching once to the shared key makes both box-blur kinds supported, since both resolve to one
// entry.
TEST_F(Registry, BothBoxBlurKindsShareOneEntry) {
    ASSERT_TRUE(attach_cpu_adapter("BoxBlur", test_kernels::invert));
    EXPECT_EQ(cpu_supports(PipelineOp::BoxBlur{}), true);
    EXPECT_EQ(cpu_supports(PipelineOp::BoxBlurXY{}), true);
}

TEST_F(Registry, MergeIntoWideModesIsRefusedByTheGpuOnly) {
    ASSERT_TRUE(attach_cpu_adapter("Merge", test_kernels::invert));
    ASSERT_TRUE(attach_simd_adapter("Merge", test_kernels::invert));
    PipelineOp::Merge rgb;
    rgb.mode = vellum::pipeline::ConvertMode::RGB;
    rgb.mode_name = "RGB";
    // The copy keeps mode RGB and changes only mode_name, so the GPU refusal below rests on
    // mode_name alone.
    PipelineOp::Merge i16 = rgb;
    i16.mode_name = "I;16";
    for (const PipelineOp& op : {PipelineOp(rgb), PipelineOp(i16)}) {
        EXPECT_EQ(cpu_supports(op), true);
        EXPECT_EQ(simd_supports(op), true);
    }
    // merge.wgsl serves the RGB target; the wide targets stay on the CPU.
    EXPECT_EQ(gpu_supports(rgb), true);
    EXPECT_EQ(gpu_supports(i16), false);
    i16.mode_name = "I;16B";
    EXPECT_EQ(gpu_supports(i16), false);
}

// For Filter3x3, gpu_supports answers true even though the shader contract refuses, while
// Brightness with factor 0.57 is refused.
TEST_F(Registry, ConvolutionsSkipTheShaderContract) {
    PipelineOp::Filter3x3 f;
    f.kernel.fill(1.0f);
    f.scale = 1.0f;
    f.offset = 0.5f;  // not integral: both predicates refuse
    EXPECT_FALSE(gpu_shader_contract_is_supported(f));
    // The contract does not refuse it and filter_3x3.wgsl is built; the GPU
    // backend's own kernel check refuses it.
    EXPECT_EQ(gpu_supports(f), true);
    EXPECT_FALSE(vellum::compute::pool_gpu::gpu_neighbourhood_op_is_safe(f));
    PipelineOp::Brightness b;
    b.factor = 0.57;
    EXPECT_EQ(gpu_supports(b), false);
}

// With no adapter attached, execute_cpu fails with a value error that names the key, and
// cpu_supports answers false.
TEST_F(Registry, ExecuteCpuErrorsAndPassThrough) {
    const auto img = test_kernels::rgb_gradient(3, 2);
    auto none = execute_cpu(PipelineOp::Invert{}, img, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), VlmError::value_error("CPU: no impl for Invert"));
    EXPECT_EQ(cpu_supports(PipelineOp::Invert{}), false);

    ASSERT_TRUE(attach_cpu_adapter("Eval", test_kernels::eval));
    // The adapter receives the op it was given; handed another kind it fails itself.
    ASSERT_TRUE(attach_cpu_adapter("Invert", test_kernels::eval));
    auto wrong = execute_cpu(PipelineOp::Invert{}, img, std::nullopt);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), VlmError::value_error("eval kernel handed another kind"));

    // Attaching to an unregistered key fails with an internal error, and the message names the
    // backend (CPU or SIMD).
    auto bad = attach_cpu_adapter("Nope", test_kernels::invert);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), VlmError::internal_error("CPU key not registered: Nope"));
    auto bad_simd = attach_simd_adapter("Nope", test_kernels::invert);
    ASSERT_FALSE(bad_simd);
    EXPECT_EQ(bad_simd.error(), VlmError::internal_error("SIMD key not registered: Nope"));
}

TEST_F(Registry, BuiltInTableHoldsOnlyKnownKeys) {
    // Every adapter the table attaches at build time names a registered key (a
    // misspelt key would make the whole registry fail to build).
    for (const auto& b : builtin_cpu_adapters()) EXPECT_TRUE(lookup(b.key).value_or(nullptr)) << b.key;
    for (const auto& b : builtin_simd_adapters()) EXPECT_TRUE(lookup(b.key).value_or(nullptr)) << b.key;
}

}  // namespace
