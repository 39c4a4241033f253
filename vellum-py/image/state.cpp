// Methods and properties of `Image` that report its state (mode, size,
// format, representation), move it between its lazy and loaded forms, and
// answer the frame and metadata questions of the outside layer. To that
// layer every image is a single-frame image without XMP or child images.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/compute/backend.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/open_source.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Image;

// The mode, size, width and height only read the image: their lazy answers fill
// computed-once cells, which guard themselves, so readers share the borrow.
VlmResult<std::string> image_mode(const PyImage& self) { return self.image.mode(); }

// Width and height come from one call to the image's size, as a tuple; a lazy image whose size
// cannot be computed passes its error through unchanged.
VlmResult<std::tuple<std::uint32_t, std::uint32_t>> image_size(const PyImage& self) {
    auto size = self.image.size();
    if (!size) return std::unexpected(std::move(size).error());
    return std::tuple<std::uint32_t, std::uint32_t>(size->first, size->second);
}

// Computes the whole size and keeps the first member, so a failing size fails width too; height
// below does the same with the second member.
VlmResult<std::uint32_t> image_width(const PyImage& self) {
    auto size = self.image.size();
    if (!size) return std::unexpected(std::move(size).error());
    return size->first;
}

VlmResult<std::uint32_t> image_height(const PyImage& self) {
    auto size = self.image.size();
    if (!size) return std::unexpected(std::move(size).error());
    return size->second;
}

// An image with no format name gives None on the Python side.
std::optional<std::string> image_format(const PyImage& self) {
    auto name = self.image.format_name();
    if (!name) return std::nullopt;
    return std::string(*name);
}

// Never raises: a size that cannot be computed gives the error form.
std::string image_repr(const PyImage& self) {
    // Mode and format failures do not hide the size: a 640 by 480 image whose mode fails and that
    // has no format name reads "<Image size=640x480 mode=? format=Unknown>".
    auto size = self.image.size();
    if (!size) return "<Image [error loading]>";
    auto mode = self.image.mode();
    auto format = self.image.format_name();
    std::string text = "<Image size=";
    text += std::to_string(size->first);
    text += 'x';
    text += std::to_string(size->second);
    text += " mode=";
    text += mode ? *mode : std::string("?");
    text += " format=";
    text += format ? std::string(*format) : std::string("Unknown");
    text += '>';
    return text;
}

// The new object holds the result of Image::copy, its own Image value apart from the one in self.
PyImage image_copy(const PyImage& self) { return PyImage(self.image.copy()); }

VlmResult<void> image_load(PyImage& self) {
    return bind::without_gil([&] { return vellum::image::load(self.image); });
}

// The structural check of an opened file, or a full evaluation of a
// pipeline that fills no cache; loaded pixels need nothing.
VlmResult<void> verify_core(const Image& image) {
    // A file whose format is not recognised becomes an unidentified-image error labelled "memory";
    // every other source failure becomes an image error.
    if (image.holds<Image::Source>()) {
        auto failure = vellum::image::verify_source(image);
        if (!failure) return {};
        if (failure->kind == pictor::types::ImageError::Kind::UnknownFormat) {
            return std::unexpected(VlmError::unidentified_image_error("memory"));
        }
        return std::unexpected(VlmError::image_error(*failure));
    }
    // The base is materialized first, so a failing base reports its own error; the evaluated
    // pixels are then thrown away, since only success or failure is wanted.
    if (const auto* pl = image.get_if<Image::Pipeline>()) {
        auto base_pixels = pl->base->materialized_shared();
        if (!base_pixels) return std::unexpected(std::move(base_pixels).error());
        const vellum::image::OpArray ops = pl->ops.flattened();
        auto pixels = vellum::image::evaluate_pipeline_uncached(*pl->base, *ops, pl->explicit_mode,
                                                                pl->locked_backend, pl->palette, pl->palette_alpha);
        if (!pixels) return std::unexpected(std::move(pixels).error());
    }
    return {};
}

// The check may decode or evaluate a whole image, so it runs with the interpreter lock let go.
VlmResult<void> image_verify(const PyImage& self) {
    return bind::without_gil([&] { return verify_core(self.image); });
}

// Accepted for callers that close images; nothing in the image changes.
void image_close(const PyImage&) {}

// Only frame 0 exists: seeking to it succeeds, and any other frame, such as 1, gives an EOF error,
// which matches tell always answering 0.
VlmResult<void> image_seek(PyImage&, std::uint32_t frame) {
    return bind::without_gil([&]() -> VlmResult<void> {
        if (frame == 0) return {};
        return std::unexpected(VlmError::eof_error("no more images in file"));
    });
}

int image_tell(const PyImage&) { return 0; }

// The destructor passes this same name to PyCapsule_GetPointer, which hands back the pointer only
// when the names match.
constexpr const char* kCapsuleName = "VLM Imaging";

void free_capsule_block(PyObject* capsule) {
    std::free(PyCapsule_GetPointer(capsule, kCapsuleName));
}

// A handle for callers that expect one; it carries no image data.
bind::PyResult<bind::Ref> image_getim(const PyImage&) {
    // A one-byte zeroed block gives the capsule a non-null pointer. If making the capsule fails,
    // the destructor is never attached, so the block is freed here.
    auto* block = static_cast<unsigned char*>(std::malloc(1));
    if (block == nullptr) {
        PyErr_NoMemory();
        return bind::raised();
    }
    *block = 0;
    PyObject* capsule = PyCapsule_New(block, kCapsuleName, &free_capsule_block);
    if (capsule == nullptr) {
        std::free(block);
        return bind::raised();
    }
    return bind::Ref::steal(capsule);
}

// An empty list; checked turns a failed allocation into the raised error.
bind::PyResult<bind::Ref> image_get_child_images(const PyImage&) { return bind::checked(PyList_New(0)); }

// The image's EXIF bytes as a Python bytes object.
bind::Bytes image_getexif(const PyImage& self) { return bind::Bytes{self.image.getexif()}; }

bind::PyResult<bind::Ref> image_getxmp(const PyImage&) { return bind::checked(PyDict_New()); }

// The result is always a clone. It is locked only when exactly one backend is active, and not when
// the top pipeline is already locked to that one; with none or several it stays unlocked.
VlmResult<PyImage> image_lock_active_backend(const PyImage& self) {
    auto active = vellum::compute::active_backends();
    if (!active) return std::unexpected(std::move(active).error());
    Image result = self.image.clone();
    if (active->size() == 1) {
        const vellum::compute::Backend only = active->front();
        const auto* pl = self.image.get_if<Image::Pipeline>();
        const bool already = pl != nullptr && pl->locked_backend == only;
        if (!already) vellum::image::lock_backend_recursive(result, only);
    }
    return PyImage(std::move(result));
}

// Registers these members on the Image class; load and seek are bound as mutators because they
// take the image non-const.
const bind::AddMembers<PyImage> state_members{
    bind::property<&image_mode>("mode"),
    bind::property<&image_size>("size"),
    bind::property<&image_width>("width"),
    bind::property<&image_height>("height"),
    bind::property<&image_format>("format"),
    bind::unary_slot<Py_tp_repr, &image_repr>(),
    bind::method<&image_copy>("copy", ""),
    bind::mutator<&image_load>("load", ""),
    bind::method<&image_verify>("verify", ""),
    bind::method<&image_close>("close", ""),
    bind::mutator<&image_seek>("seek", "frame"),
    bind::method<&image_tell>("tell", ""),
    bind::method<&image_getim>("getim", ""),
    bind::method<&image_get_child_images>("get_child_images", ""),
    bind::method<&image_getexif>("getexif", ""),
    bind::method<&image_getxmp>("getxmp", ""),
    bind::method<&image_lock_active_backend>(
        "lock_active_backend", "",
        "Lock a lazy image pipeline to the sole active compute backend.\n\n"
        "This keeps an explicitly selected SIMD or GPU process from silently\n"
        "benchmarking CPU fallback. Ordinary multi-backend routing is unchanged."),
};

}  // namespace
}  // namespace vellum_py
