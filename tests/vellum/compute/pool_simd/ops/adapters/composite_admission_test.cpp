// Admission against the vector adapters of compositing and pasting: over grids of
// (input mode x second image's or source's mode x mask mode x sizes x positions),
// the layout rule admits exactly what the adapter runs, the backend's own check
// is the adapter's rule, and the walk over shapes decides as the image rule does
// (never narrower where its tables are knowingly wider).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../admission_fixtures.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_walk.hpp"
#include "vellum/compute/pool_simd/ops/adapters/composite.hpp"
#include "vellum/compute/pool_simd/ops/adapters/paste.hpp"
#include "vellum/compute/pool_simd/ops/adapters/put_pixels.hpp"

namespace {

using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::compute::VlmError;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
namespace pool_simd = vellum::compute::pool_simd;
namespace adapters = vellum::compute::pool_simd::ops::adapters;

using Adapter =
    std::function<vellum::compute::VlmResult<DynamicImage>(const DynamicImage&, const PipelineOp&, const ModeText&)>;
using Check = std::function<bool(const PipelineOp&, const DynamicImage&, const ModeText&)>;

// Each entry pairs a mode text with the storage variant passed to noisy_storage; the nullptr
// entries test variants 0 and 3 with no mode text.
const adm_fix::ModeCase COMPOSITE_MODES[] = {
    {"1", 0},    {"L", 0},    {"P", 0}, {"LA", 1}, {"PA", 1},   {"RGB", 2}, {"RGBA", 3},  {"RGBa", 3},
    {"RGBX", 3}, {"CMYK", 3}, {"I", 3}, {"F", 3},  {"I;16", 4}, {"HSV", 2}, {nullptr, 0}, {nullptr, 3},
};
const char* const COMPOSITE_OTHERS[] = {"1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "I;16", "HSV"};
const char* const MASKS[] = {"1", "L", "LA", "RGBA", "RGBa", "RGB", "P"};

// The sizes include one pixel, widths around 8, a 2-D block and a 0 x 0 image.
const adm_fix::Size COMPOSITE_SIZES[] = {{1, 1}, {7, 1}, {8, 1}, {16, 9}, {3, 5}, {0, 0}};

// A fixed seed keeps each variant and size the same on every run.
DynamicImage composite_source(int variant, adm_fix::Size s) { return adm_fix::noisy_storage(variant, s, 4242); }

// Links an op to the adapter that runs it and the adapter's own admission check, with a label for
// failures.
struct Case {
    PipelineOp op;
    Adapter adapter;
    Check check;
    std::string what;
};

std::vector<Case> cases(const char* other, adm_fix::Size s) {
    std::vector<Case> out;
    // The second image is the same size, larger by 2 x 1, or one column narrower (held at width
    // 1), so size mismatches are covered.
    for (const adm_fix::Size os : {s, adm_fix::Size{s.w + 2, s.h + 1}, adm_fix::Size{s.w > 1 ? s.w - 1 : 1, s.h}})
        for (const char* mask : MASKS)
            for (const std::uint8_t flag : {0, 1}) {
                PipelineOp::CompositeModule c;
                c.option = flag;
                c.other = adm_fix::image_of(other, os.w, os.h);
                // The mask always takes the input's size, while the second image's size varies.
                c.mask = adm_fix::image_of(mask, s.w, s.h);
                out.push_back({c, adapters::simd_composite, adapters::composite_admits,
                               std::string("composite other ") + other + " " + std::to_string(os.w) + "x" +
                                   std::to_string(os.h) + " mask " + mask + " flag " + std::to_string(flag)});
            }
    for (const adm_fix::Size os : {s, adm_fix::Size{s.w + 1, s.h}}) {
        PipelineOp::AlphaComposite a;
        a.other = adm_fix::image_of(other, os.w, os.h);
        out.push_back({a, adapters::simd_alpha_composite, adapters::alpha_composite_admits,
                       std::string("alpha composite over ") + other + " " + std::to_string(os.w)});
        // The same op is pushed again at dest_x 1, after the copy above, to cover an offset
        // destination.
        a.dest_x = 1;
        out.push_back({a, adapters::simd_alpha_composite, adapters::alpha_composite_admits,
                       std::string("alpha composite at 1 over ") + other});
    }
    const adm_fix::Size src{3, 2};
    // Paste positions include the origin, a negative x, a right-hand offset and a spot far outside
    // the image.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{-1, 1}, std::pair{5, 0}, std::pair{100, 100}})
        for (const char* mask : {static_cast<const char*>(nullptr), "L", "1", "LA", "RGBA", "RGB"})
            for (const std::uint8_t flag : {0, 1}) {
                PipelineOp::Paste p;
                p.x = x;
                p.y = y;
                p.width = static_cast<std::int32_t>(src.w);
                p.height = static_cast<std::int32_t>(src.h);
                p.flag = flag;
                p.source = adm_fix::image_of(other, src.w, src.h);
                if (mask) p.mask = adm_fix::image_of(mask, src.w, src.h);
                out.push_back({p, adapters::simd_paste, adapters::paste_admits,
                               std::string("paste ") + other + " at " + std::to_string(x) + "," + std::to_string(y) +
                                   " mask " + (mask ? mask : "none") + " flag " + std::to_string(flag)});
            }
    for (const auto code : {PixelMode::L, PixelMode::LA, PixelMode::RGB, PixelMode::RGBA, PixelMode::P, PixelMode::PA,
                            PixelMode::CMYK, PixelMode::One, PixelMode::HSV, PixelMode::I}) {
        const std::string name = std::to_string(static_cast<int>(code));
        PipelineOp::PutAlpha pa;
        pa.source_mode = code;
        pa.alpha = 7;
        out.push_back({pa, adapters::simd_put_alpha, adapters::put_alpha_admits, "put alpha code " + name});
        // The alpha plane is either the input's size or one column wider.
        for (const adm_fix::Size ps : {s, adm_fix::Size{s.w + 1, s.h}}) {
            PipelineOp::PutAlphaData pd;
            pd.source_mode = code;
            pd.alpha = std::make_shared<vellum::pipeline::AlphaBand>(ps.w, ps.h);
            out.push_back({pd, adapters::simd_put_alpha_data, adapters::put_alpha_admits,
                           "put alpha data code " + name + " plane " + std::to_string(ps.w)});
        }
        PipelineOp::PutData d;
        d.source_mode = code;
        // The data holds 5 bytes of value 9, a length unrelated to the image sizes.
        d.data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(5, 9));
        out.push_back({d, adapters::simd_put_data, adapters::put_data_admits, "put data code " + name});
    }
    return out;
}

TEST(SimdCompositeAdmission, AdmitsExactlyWhatTheAdaptersRun) {
    int admitted = 0, refused = 0;
    for (const adm_fix::ModeCase& m : COMPOSITE_MODES)
        for (const adm_fix::Size s : COMPOSITE_SIZES) {
            const DynamicImage img = composite_source(m.variant, s);
            const ModeText mode = adm_fix::m(m.mode);
            for (const char* other : COMPOSITE_OTHERS)
                for (const Case& c : cases(other, s)) {
                    std::ostringstream what;
                    what << c.what << " on mode " << (m.mode ? m.mode : "(none)") << " variant " << m.variant << " "
                         << s.w << "x" << s.h;
                    const bool admits = pool_simd::simd_layout_admits(img, c.op, mode);
                    const auto out = c.adapter(img, c.op, mode);
                    // A refusal must come back as NotImplementedError; any other error fails the
                    // case and skips its comparisons.
                    if (!out && out.error().kind() != VlmError::Kind::NotImplementedError) {
                        ADD_FAILURE() << what.str() << ": " << out.error().to_string();
                        continue;
                    }
                    // The layout rule must admit exactly the cases where the adapter succeeds.
                    EXPECT_EQ(admits, out.has_value()) << what.str();
                    EXPECT_EQ(c.check(c.op, img, mode), out.has_value()) << what.str();
                    // The walk's put-alpha and put-data tables are knowingly wider than the
                    // image rule, which decides when the batch runs.
                    const auto k = c.op.kind();
                    const bool walk_wider = k == vellum::pipeline::OpKind::PutAlpha ||
                                            k == vellum::pipeline::OpKind::PutAlphaData ||
                                            k == vellum::pipeline::OpKind::PutData;
                    const bool walked =
                        pool_simd::shape_admits({s.w, s.h, static_cast<std::uint8_t>(m.variant)}, c.op, mode);
                    // For the wider tables, only the implication is checked: whatever the image
                    // rule admits, the walk must also admit.
                    if (walk_wider)
                        EXPECT_TRUE(walked || !admits) << what.str();
                    else
                        EXPECT_EQ(walked, admits) << what.str();
                    (admits ? admitted : refused) += 1;
                }
        }
    // Lower bounds on both counts keep the grid from passing by admitting or refusing nearly
    // everything.
    EXPECT_GT(admitted, 1000);
    EXPECT_GT(refused, 10000);
}

}  // namespace
