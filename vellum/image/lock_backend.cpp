// The backend lock of a pipeline: a pipeline and every image its operations refer to
// get the lock, on copies, so images shared with other holders keep theirs. Nested
// bases and operand images can be arbitrarily deep, so the walk keeps its own stack.
#include <utility>
#include <vector>

#include "vellum/image/materialize.hpp"

namespace vellum::image {

namespace {

using pipeline::ImageRef;
using pipeline::PipelineOp;

// Calls f(ref) for every other image an operation holds, with write access; a shared
// band array of Merge is copied first.
template <typename F>
void for_each_image_mut(PipelineOp& op, F&& f) {
    std::visit(
        [&](auto& p) {
            using T = std::remove_cvref_t<decltype(p)>;
            auto one = [&](ImageRef& r) {
                if (r) f(r);
            };
            if constexpr (requires { p.other; }) one(p.other);
            if constexpr (requires { p.source; }) one(p.source);
            if constexpr (std::is_same_v<T, PipelineOp::Autocontrast> || std::is_same_v<T, PipelineOp::Equalize> ||
                          std::is_same_v<T, PipelineOp::Paste> || std::is_same_v<T, PipelineOp::CompositeModule>)
                one(p.mask);
            if constexpr (std::is_same_v<T, PipelineOp::Merge>) {
                if (p.bands) {
                    auto bands = std::make_shared<std::vector<ImageRef>>(*p.bands);
                    for (ImageRef& b : *bands) one(b);
                    p.bands = std::move(bands);
                }
            }
        },
        op.payload);
}

struct Frame {
    const Image* image;
    std::vector<const Image*> children;  // base first, then operand images in order
    std::vector<ImageRef> locked;        // locked copies of the children done so far
    bool expanded = false;
};

Image rebuild(const Frame& f, compute::Backend backend) {
    Image::Pipeline p = *f.image->get_if<Image::Pipeline>();
    std::size_t k = 0;
    p.base = f.locked[k++];
    PipelineOps ops = PipelineOps::empty();
    const OpArray flat = p.ops.flattened();
    for (PipelineOp op : *flat) {
        for_each_image_mut(op, [&](ImageRef& r) { r = f.locked[k++]; });
        ops = ops.append(std::move(op));
    }
    p.ops = std::move(ops);
    p.locked_backend = backend;
    p.result = new_result_cell();
    return Image(std::move(p));
}

}  // namespace

void lock_backend_recursive(Image& image, compute::Backend backend) {
    if (!image.holds<Image::Pipeline>()) return;
    std::vector<Frame> stack;
    stack.push_back(Frame{&image, {}, {}, false});
    std::optional<Image> done;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (!top.image->holds<Image::Pipeline>()) {
            // Nothing to lock: an exclusively owned copy.
            done = top.image->clone();
        } else {
            if (!top.expanded) {
                const auto& p = *top.image->get_if<Image::Pipeline>();
                top.children.push_back(p.base.get());
                const OpArray flat = p.ops.flattened();
                for (const PipelineOp& op : *flat)
                    op.for_each_image([&](const ImageRef& r) { top.children.push_back(r.get()); });
                top.expanded = true;
            }
            if (top.locked.size() < top.children.size()) {
                const Image* next = top.children[top.locked.size()];
                stack.push_back(Frame{next, {}, {}, false});
                continue;
            }
            done = rebuild(top, backend);
        }
        stack.pop_back();
        if (stack.empty()) break;
        stack.back().locked.push_back(std::make_shared<const Image>(std::move(*done)));
        done.reset();
    }
    image = std::move(*done);
}

}  // namespace vellum::image
