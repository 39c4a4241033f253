// The shader contract: mode codes, parameter blocks, the binding scan, and the
// reference check of every shipped shader's declared bindings against the table.
#include <gtest/gtest.h>

#include <regex>

#include "vellum/compute/gpu/shader_interface.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/shaders/embedded.hpp"

namespace {

using namespace vellum::compute::gpu;
using vellum::raster::dynamic::DynamicTag;

// Each case pairs a storage tag with an optional mode text, and the expected code depends on both.
// A mode outside the listed ones, like "I;16X" on 8-bit luma, gets the code the storage alone
// gives. An absent mode prints as "none" in the failure message, so each failing row can be told
// apart.
TEST(GpuShaderInterface, ModeCodes) {
    struct Case {
        DynamicTag tag;
        std::optional<std::string> mode;
        std::uint32_t code;
    };
    const Case cases[] = {
        {DynamicTag::ImageRgba8, "RGBa", 3},   {DynamicTag::ImageRgba8, "RGBX", 6},
        {DynamicTag::ImageLumaA8, "LA", 1},    {DynamicTag::ImageLuma16, "L", 5},
        {DynamicTag::ImageRgb32F, std::nullopt, 3}, {DynamicTag::ImageLuma8, "P", 0},
        {DynamicTag::ImageRgba8, "PA", 1},     {DynamicTag::ImageRgb8, "YCbCr", 2},
        {DynamicTag::ImageRgba8, "CMYK", 4},   {DynamicTag::ImageRgba8, "I", 7},
        {DynamicTag::ImageRgba8, "F", 8},      {DynamicTag::ImageLuma16, "I;16B", 5},
        {DynamicTag::ImageLuma8, "I;16X", 0},  // not one of the four: the storage decides
        {DynamicTag::ImageRgb8, "LAB", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(execution_mode_code(c.tag, c.mode), c.code) << c.mode.value_or("none");
}

// The block holds the four header words, then the four crop words, then the two trailing
// arguments, and zeros up to PARAM_BLOCK_WORDS. A shader reading past word 9 therefore sees 0. The
// workgroups_for checks (0 to 0, 16 to 1, 17 to 2) pin down rounding up per 16 invocations: a
// count one past a multiple needs one more group.
TEST(GpuShaderInterface, ParamBlockLayout) {
    const std::uint32_t crop[] = {1, 2, 3, 4};
    const ParamBlock b = make_param_block({30, 20, 2, 0}, crop, 3, 4);
    const std::uint32_t head[] = {30, 20, 2, 0, 1, 2, 3, 4, 3, 4};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(b.words[i], head[i]) << i;
    for (std::size_t i = 10; i < PARAM_BLOCK_WORDS; ++i) EXPECT_EQ(b.words[i], 0u) << i;
    EXPECT_EQ(workgroups_for(0), 0u);
    EXPECT_EQ(workgroups_for(16), 1u);
    EXPECT_EQ(workgroups_for(17), 2u);
}

// The count is one past the highest index that parses, not the number of lines. So "@binding(5)"
// alone gives 6. An index that is not a closed run of digits (x, an unclosed +7, -1, 1.0) is
// skipped, while a closed "+3" is counted. The read-write flags come only from a `var<storage,
// read_write>` on that binding's own declaration. A bare read_write after a binding already
// declared read does not set the flag.
TEST(GpuShaderInterface, BindingScan) {
    struct Case {
        std::string_view source;
        std::uint32_t count;
        bool b1rw, b0rw;
    };
    const Case cases[] = {
        {"@binding(0) a\n@binding(1) b\n@binding(2) c", 3, false, false},
        {"@binding( 0 ) a\r\n@binding(\t1) b\r\n@binding(2 ) c\r\n", 3, false, false},
        {"@binding(0)\n@binding(1)\n@binding(2)\n@binding(x) y\n@binding(+7", 3, false, false},
        {"@binding(+3)\n@binding(1) var<storage, read_write>\n", 4, true, false},
        {"@binding(3)\n@binding(1) var<storage, read>\n@binding(1) read_write\n", 4, false, false},
        {"@binding(0) var<storage, read_write> img\n@binding(1) p\n", 2, false, true},
        {"@binding(0) var<storage, read> img\n@binding(1) p\n", 2, false, false},
        {"@binding(0) only", 1, false, false},
        {"@binding(5)", 6, false, false},
        {"@binding(-1)\n@binding(1.0)\nnothing", 0, false, false},
    };
    for (const Case& c : cases) {
        const BindingScan s = scan_bindings(c.source);
        EXPECT_EQ(s.count, c.count) << c.source;
        EXPECT_EQ(s.binding1_read_write, c.b1rw) << c.source;
        EXPECT_EQ(s.binding0_read_write, c.b0rw) << c.source;
    }
    using enum BindingKind;
    // Counts 3 to 5 end with Storage then Uniform, with read-only inputs before them. If binding 1
    // is read-write, it becomes the Storage slot and the extra bindings after the Uniform are
    // read-only.
    EXPECT_EQ(binding_kinds({3, false, false}), (std::vector{ReadOnlyStorage, Storage, Uniform}));
    EXPECT_EQ(binding_kinds({4, true, false}), (std::vector{ReadOnlyStorage, Storage, Uniform, ReadOnlyStorage}));
    EXPECT_EQ(binding_kinds({4, false, false}), (std::vector{ReadOnlyStorage, ReadOnlyStorage, Storage, Uniform}));
    EXPECT_EQ(binding_kinds({5, false, false}),
              (std::vector{ReadOnlyStorage, ReadOnlyStorage, ReadOnlyStorage, Storage, Uniform}));
    // With two bindings, the flag on binding 0 decides: read-write gives Storage and Uniform,
    // otherwise a read-only input and a Storage output with no Uniform.
    EXPECT_EQ(binding_kinds({2, false, true}), (std::vector{Storage, Uniform}));
    EXPECT_EQ(binding_kinds({2, false, false}), (std::vector{ReadOnlyStorage, Storage}));
    // Counts outside 2 to 5, like 1 and 6 here, yield an empty layout, so callers must treat empty
    // as unsupported.
    EXPECT_TRUE(binding_kinds({1, false, false}).empty());
    EXPECT_TRUE(binding_kinds({6, false, false}).empty());
}

// What a shader declares: binding index -> (name, kind), read from the
// `@binding(i) var<...> name` lines.
std::map<std::uint32_t, std::pair<std::string, BindingKind>> declared(std::string_view source) {
    // Captures the index, the access text and the variable name. Declarations written in any other
    // form are not matched, so they drop out of the map and fail the size check below.
    static const std::regex decl(R"(@binding\((\d+)\)\s*var<(storage,\s*read_write|storage,\s*read|uniform)>\s*(\w+))");
    std::map<std::uint32_t, std::pair<std::string, BindingKind>> out;
    const std::string s(source);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), decl); it != std::sregex_iterator(); ++it) {
        const std::string access = (*it)[2];
        // "uniform" maps to Uniform, any access containing read_write to Storage, and plain read
        // to ReadOnlyStorage.
        const BindingKind k = access == "uniform"                              ? BindingKind::Uniform
                              : access.find("read_write") != std::string::npos ? BindingKind::Storage
                                                                               : BindingKind::ReadOnlyStorage;
        // A repeated index overwrites the earlier entry, so the map keeps the last declaration for
        // that index.
        out[static_cast<std::uint32_t>(std::stoul((*it)[1]))] = {(*it)[3], k};
    }
    return out;
}

// The embedded shader list and the interface table must be the same size. Each shader must then
// agree with its row three ways: by regex, by the host's own scan, and by its entry point.
TEST(GpuShaderInterface, ShippedShadersDeclareTheTabledBindings) {
    const auto shipped = vellum::compute::shaders::embedded_shaders();
    ASSERT_EQ(shipped.size(), shader_interfaces().size());
    for (const ShaderInterface& t : shader_interfaces()) {
        const std::string_view src = vellum::compute::shaders::shader_source_for_file(t.file);
        ASSERT_FALSE(src.empty()) << t.file;
        const auto decl = declared(src);
        // Together with the contains check for every i below count, this size check forces the
        // declared indices to be exactly 0 through count - 1, with no gaps or extras.
        ASSERT_EQ(decl.size(), t.count) << t.file;
        for (std::uint32_t i = 0; i < t.count; ++i) {
            ASSERT_TRUE(decl.contains(i)) << t.file << " binding " << i;
            EXPECT_EQ(decl.at(i).first, t.names[i]) << t.file << " binding " << i;
            EXPECT_EQ(decl.at(i).second, t.kinds[i]) << t.file << " binding " << i;
        }
        // The layout the host derives from the text is the tabled one.
        const auto kinds = binding_kinds(scan_bindings(src));
        // Only the first count kinds of the row are compared; the rest of its array is not used
        // here.
        EXPECT_EQ(kinds, std::vector<BindingKind>(t.kinds.begin(), t.kinds.begin() + t.count)) << t.file;
        // One entry point, `main`: on 16 x 16 workgroups, except the histogram
        // passes that run as one group of 256 or one invocation.
        const std::string_view shape = t.key == "__internal_histogram_clear" ||
                                               t.key == "__internal_autocontrast_histogram" ||
                                               t.key == "__internal_equalize_histogram"
                                           ? "(256)"
                                       : t.key == "__internal_autocontrast_lut" || t.key == "__internal_equalize_lut"
                                           ? "(1)"
                                           : "(16, 16)";
        // The attribute must be followed by a single newline and then `fn main(`. Any other
        // spacing, or another entry name, fails the search.
        EXPECT_NE(src.find("@compute @workgroup_size" + std::string(shape) + "\nfn main("), std::string_view::npos)
            << t.file;
        // The registry hands out this source for the key, under this file name.
        if (t.key.starts_with("__internal_")) continue;
        EXPECT_EQ(vellum::compute::registry::shader_file_for_key(t.key), t.file);
        auto entry = vellum::compute::registry::lookup(t.key);
        // Both the lookup result and the value inside it must hold before the source is compared.
        ASSERT_TRUE(entry && *entry);
        EXPECT_EQ((*entry)->shader_source, src);
    }
}

TEST(GpuShaderInterface, KeysWithTheirSourceAreSupported) {
    vellum::pipeline::PipelineOp::Invert inv;
    // gpu_supports is checked on default-constructed ops, so support here depends on the op kind,
    // not its fields.
    EXPECT_EQ(vellum::compute::registry::gpu_supports(inv), true);
    // The host-fed gathers: spread, noise and every drawing kind share their shaders.
    vellum::pipeline::PipelineOp::EffectSpread spread;
    EXPECT_EQ(vellum::compute::registry::gpu_supports(spread), true);
    vellum::pipeline::PipelineOp::EffectNoise noise;
    EXPECT_EQ(vellum::compute::registry::gpu_supports(noise), true);
    // The drawing keys resolve to one shared file, so a pieslice has no shader of its own.
    EXPECT_EQ(vellum::compute::registry::shader_file_for_key("DrawPieslice"), "draw.wgsl");
    auto pieslice = vellum::compute::registry::lookup("DrawPieslice");
    ASSERT_TRUE(pieslice && *pieslice);
    EXPECT_EQ((*pieslice)->shader_source, vellum::compute::shaders::shader_source_for_file("draw.wgsl"));
}

}  // namespace
