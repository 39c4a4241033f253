// Opening an encoded file lazily and saving an image to a file or file
// object: `Image.open`, `Image.validate_open_source`,
// `Image.validate_open_inputs` and `Image.save`.
#include "vellum-py/bind/frame.hpp"
#include "pictor/huge_pages.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/host_path.hpp"
#include "vellum-py/image/file_io.hpp"
#include "vellum-py/image/file_sink.hpp"
#include "vellum-py/image/open_inputs.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum-py/image/python_bytes.hpp"
#include "vellum-py/image/save_options.hpp"
#include "vellum/format.hpp"
#include "vellum/image/encode_layout.hpp"
#include "vellum/image/open_source.hpp"
#include "pictor/detect.hpp"
#include "pictor/encode.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::IoErrorInfo;
using vellum::error::IoErrorKind;
using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Image;

std::unexpected<bind::Raised> raise_vlm(VlmError error) { return map_error(std::move(error)).raise(); }

// Raises `type` built as type(errno, text, filename); `filename` is borrowed.
std::unexpected<bind::Raised> raise_file_error(PyObject* type, int number, const char* text, PyObject* filename) {
    bind::Ref args = bind::Ref::steal(Py_BuildValue("(isO)", number, text, filename));
    if (!args) return bind::raised();
    bind::Ref error = bind::Ref::steal(PyObject_Call(type, args.get(), nullptr));
    if (!error) return bind::raised();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
    return bind::raised();
}

// The path as a file name for messages: UTF-8, invalid sequences replaced.
bind::PyResult<bind::Ref> path_text(const std::string& path) {
    return bind::checked(PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()), "replace"));
}

std::unexpected<bind::Raised> raise_path_error(PyObject* type, int number, const char* text,
                                               const std::string& path) {
    auto name = path_text(path);
    if (!name) return bind::raised();
    return raise_file_error(type, number, text, name->get());
}

bind::PyResult<std::shared_ptr<const vellum::image::EncodedBytes>> read_path(PyObject* fp, const std::string& path) {
    // Whatever detection cannot name is refused the same way however long it is.
    const auto maybe_image = [](std::span<const std::uint8_t> head) { return pictor::detect_format(head).has_value(); };
    auto data = bind::without_gil([&] { return file_io::open_file_bytes(path, maybe_image); });
    if (data) return std::move(*data);
    const IoErrorInfo& error = data.error();
    if (error.kind() == IoErrorKind::NotFound) {
        if (PyBytes_Check(fp)) {
            return raise_file_error(PyExc_FileNotFoundError, error.raw_os_error().value_or(ENOENT),
                                    "No such file or directory", fp);
        }
        return raise_path_error(PyExc_FileNotFoundError, error.raw_os_error().value_or(ENOENT),
                                "No such file or directory", path);
    }
    if (error.kind() == IoErrorKind::IsADirectory) {
        return raise_path_error(PyExc_IsADirectoryError, error.raw_os_error().value_or(EISDIR), "Is a directory",
                                path);
    }
    return raise_vlm(VlmError::from_io(error));
}

bind::PyResult<std::shared_ptr<const vellum::image::EncodedBytes>> read_file_object(PyObject* fp) {
    auto read = bind::checked(PyObject_CallMethod(fp, "read", nullptr));
    if (!read) return bind::raised();
    if (auto shared = python_bytes::encoded_bytes(read->get())) return shared;
    auto bytes = bind::FromPy<std::vector<std::uint8_t>>::convert(read->get());
    if (!bytes) return bind::raised();
    return std::make_shared<const vellum::image::EncodedBytes>(std::move(*bytes));
}

bind::PyResult<std::optional<std::vector<std::string>>> checked_open_inputs(PyObject* mode, PyObject* formats) {
    auto mode_input = open_mode_input_from_python(mode);
    if (!mode_input) return bind::raised();
    auto formats_input = open_formats_input_from_python(formats);
    if (!formats_input) return bind::raised();
    auto names = validate_python_open_inputs(*mode_input, *formats_input);
    if (!names) return raise_vlm(std::move(names).error());
    return std::move(*names);
}

// The file is read once (or mapped, when large) and not kept open; no pixel
// is decoded.
bind::PyResult<PyImage> image_open(PyObject* fp, PyObject* mode, PyObject* formats) {
    auto names = checked_open_inputs(mode, formats);
    if (!names) return bind::raised();
    auto path = host_path_from_python(fp);
    if (!path) return bind::raised();
    auto bytes = *path ? read_path(fp, **path) : read_file_object(fp);
    if (!bytes) return bind::raised();
    auto image = bind::without_gil(
        [&] { return vellum::image::open_encoded_with_formats(std::move(*bytes), *names); });
    if (!image) return raise_vlm(std::move(image).error());
    return PyImage(std::move(*image));
}

bind::PyResult<void> image_validate_open_source(PyObject* fp) {
    if (PyBytes_Check(fp)) {
        char* data = nullptr;
        Py_ssize_t len = 0;
        if (PyBytes_AsStringAndSize(fp, &data, &len) < 0) return bind::raised();
        if (std::memchr(data, 0, static_cast<std::size_t>(len)) != nullptr) {
            return bind::raise(PyExc_ValueError, "embedded null byte");
        }
    }
    return {};
}

bind::PyResult<void> image_validate_open_inputs(PyObject* mode, PyObject* formats) {
    auto names = checked_open_inputs(mode, formats);
    if (!names) return bind::raised();
    return {};
}

bool valid_utf8(const std::string& text) {
    bind::Ref decoded =
        bind::Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
    if (!decoded) PyErr_Clear();
    return static_cast<bool>(decoded);
}

// The format text: the one given, else the path's extension.
VlmResult<std::pair<std::string, pictor::types::ImageFormat>> choose_format(const std::optional<std::string>& given,
                                                                          const std::optional<std::string>& path) {
    if (given) {
        auto format = vellum::format::parse_format_str(*given);
        if (!format) return std::unexpected(VlmError::key_error(*given));
        return std::pair(*given, *format);
    }
    std::optional<std::string> extension = path ? file_io::extension_of(*path) : std::nullopt;
    if (!extension || !valid_utf8(*extension)) {
        return std::unexpected(VlmError::value_error("unknown file extension: "));
    }
    auto format = vellum::format::parse_format_str(*extension);
    if (!format) return std::unexpected(VlmError::value_error("unknown file extension: ." + *extension));
    return std::pair(*extension, *format);
}

// Modes the PNG and BMP writers cannot take, refused by name before any
// encoding work, and modes that no codec layout carries (their bytes would be
// written as some other mode's colours). Other formats and modes leave the
// refusal to their encoder.
std::string upper_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::optional<std::string> mode_refusal(std::string format_text, const std::string& mode) {
    format_text = upper_ascii(std::move(format_text));
    const bool refused = (format_text == "PNG" && (mode == "F" || mode == "CMYK")) ||
                         (format_text == "BMP" && (mode == "F" || mode == "I" || mode == "CMYK")) ||
                         !vellum::image::has_encoding_layout(mode);
    if (!refused) return std::nullopt;
    return "cannot write mode " + mode + " as " + format_text;
}

// No format stores an image without pixels; the encoders' own check reports only that the
// size and the pixel bytes disagree, so the empty side is named here, before any file is
// made.
std::optional<std::string> empty_refusal(std::string format_text, std::uint32_t width, std::uint32_t height) {
    if (width != 0 && height != 0) return std::nullopt;
    const char* side = width == 0 && height == 0 ? "its width and height are 0" : width == 0 ? "its width is 0"
                                                                                          : "its height is 0";
    return "cannot write an empty image (" + std::to_string(width) + "x" + std::to_string(height) + ") as " +
           upper_ascii(std::move(format_text)) + ": " + side;
}

// The image as its encoder receives it, its pixels shared with the image where they already
// are the encoder's layout, and the file's length when the encoder writes it straight from
// them (then no whole-file buffer is made).
struct SaveInput {
    pictor::types::DecodedImage image;
    std::optional<std::uint64_t> streamed_length;
};

VlmResult<SaveInput> prepare_save(const Image& image, const std::string& format_text,
                                  pictor::types::ImageFormat format, const pictor::EncodeOptions& options) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (auto refusal = mode_refusal(format_text, *mode)) return std::unexpected(VlmError::os_error(*refusal));
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    if (auto refusal = empty_refusal(format_text, size->first, size->second)) {
        return std::unexpected(VlmError::os_error(*refusal));
    }
    auto decoded = vellum::image::shared_for_encoding(image);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    SaveInput input{std::move(*decoded), std::nullopt};
    input.streamed_length = pictor::streamed_length(input.image, format, options);
    return input;
}

// Why a save to a path failed: the file system's error (raised with the path) or the
// encoder's.
using PathSaveError = std::variant<IoErrorInfo, VlmError>;

// Encodes into the file at `path`, which is created only once the encoder has accepted the
// image (see FileSink).
std::expected<void, PathSaveError> save_to_path(const std::string& path, const SaveInput& input,
                                                pictor::types::ImageFormat format,
                                                const pictor::EncodeOptions& options) {
    file_io::FileSink sink(path);
    auto encoded = pictor::encode_to_sink(input.image, format, options, sink);
    if (sink.error()) return std::unexpected(*sink.error());
    if (!encoded) return std::unexpected(VlmError::image_error(std::move(encoded).error()));
    if (auto closed = sink.finish(); !closed) return std::unexpected(std::move(closed).error());
    return {};
}

// A file-system failure of a save as Python's own OSError: OSError(errno, strerror, filename),
// which picks the subclass for the number (PermissionError, ...). A failure without an OS
// number (a write that took nothing) is reported as EIO.
std::unexpected<bind::Raised> raise_save_error(const IoErrorInfo& error, const std::string& path) {
    const int number = error.raw_os_error().value_or(EIO);
    return raise_path_error(PyExc_OSError, number, std::strerror(number), path);
}

// A bytes object just made at the file's length and not yet seen by anyone else, filled by
// the encoder while the lock is released.
class BytesSink final : public pictor::ByteSink {
public:
    explicit BytesSink(std::span<std::uint8_t> out) : out_(out) {}
    bool begin(std::uint64_t length) override { return length == out_.size(); }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > out_.size() - done_) return false;
        if (!bytes.empty()) std::memcpy(out_.data() + done_, bytes.data(), bytes.size());
        done_ += bytes.size();
        return true;
    }
    std::span<std::uint8_t> room(std::size_t n) override {
        return n <= out_.size() - done_ ? out_.subspan(done_, n) : std::span<std::uint8_t>{};
    }
    bool commit(std::size_t n) override {
        if (n > out_.size() - done_) return false;
        done_ += n;
        return true;
    }
    bool full() const noexcept { return done_ == out_.size(); }

private:
    std::span<std::uint8_t> out_;
    std::size_t done_ = 0;
};

// A bytes object of `length` bytes for the caller to fill before anyone else sees it. Its
// memory is not touched yet, so a large one is advised into huge pages first (a few dozen
// page faults instead of thousands while it is filled, as image buffers are).
bind::PyResult<std::pair<bind::Ref, std::span<std::uint8_t>>> unfilled_bytes(std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
        PyErr_NoMemory();
        return bind::raised();
    }
    auto whole = bind::checked(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length)));
    if (!whole) return bind::raised();
    const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(PyBytes_AsString(whole->get())),
                                      static_cast<std::size_t>(length));
    pictor::huge_pages::advise(out.data(), out.size());
    return std::pair(std::move(*whole), out);
}

// The encoded file as one bytes object: made at its length and encoded into when the
// encoder writes it piece by piece, else copied from the encoder's output.
bind::PyResult<bind::Ref> encode_to_bytes(const SaveInput& input, pictor::types::ImageFormat format,
                                          const pictor::EncodeOptions& options) {
    if (input.streamed_length) {
        auto whole = unfilled_bytes(*input.streamed_length);
        if (!whole) return bind::raised();
        BytesSink sink(whole->second);
        auto encoded = bind::without_gil([&] { return pictor::encode_to_sink(input.image, format, options, sink); });
        if (!encoded) return raise_vlm(VlmError::image_error(std::move(encoded).error()));
        assert(sink.full() && "the streamed length is the file's length");
        return std::move(whole->first);
    }
    auto encoded =
        bind::without_gil([&] { return pictor::encode_with_policy(input.image, format, options, pictor::EncodePolicy{}); });
    if (!encoded) return raise_vlm(VlmError::image_error(std::move(encoded).error()));
    auto whole = unfilled_bytes(encoded->size());
    if (!whole) return bind::raised();
    if (!encoded->empty()) std::memcpy(whole->second.data(), encoded->data(), encoded->size());
    return std::move(whole->first);
}

// Consecutive write() replies without progress (0 or None: a raw non-blocking stream
// answers None for "nothing written now") before the save gives up. Each is a Python call
// that returns at once, so a writer that never takes anything costs a handful of calls
// rather than a loop without end.
constexpr int kWriteTriesWithoutProgress = 16;

// Hands all of the bytes object `whole` to the file object's `write`. Every reply is
// checked, since a reply taken for "all written" when it is not would report a success
// with part of the file delivered: an int from 0 to the length passed is the count taken,
// and the rest follows in further calls; None counts as 0; 0 or None replied
// kWriteTriesWithoutProgress times in a row raises OSError; a negative count or one above
// the length passed raises OSError; any other reply raises TypeError naming its type. The
// first call gets `whole` itself; the rest after a short count is passed as a memoryview
// slice of it, so a writer that takes one byte at a time costs one call per byte instead
// of a fresh copy of the remainder each time.
bind::PyResult<void> write_to_file_object(PyObject* fp, PyObject* whole) {
    const auto size = static_cast<std::size_t>(PyBytes_Size(whole));
    bind::Ref view;
    std::size_t done = 0;
    int idle = 0;
    do {
        bind::Ref chunk;
        if (done == 0) {
            chunk = bind::Ref::borrow(whole);
        } else {
            if (!view) {
                view = bind::Ref::steal(PyMemoryView_FromObject(whole));
                if (!view) return bind::raised();
            }
            chunk = bind::Ref::steal(
                PySequence_GetSlice(view.get(), static_cast<Py_ssize_t>(done), static_cast<Py_ssize_t>(size)));
            if (!chunk) return bind::raised();
        }
        auto result = bind::checked(PyObject_CallMethod(fp, "write", "O", chunk.get()));
        if (!result) return bind::raised();
        const std::size_t remaining = size - done;
        std::size_t count = 0;
        if (result->get() != Py_None) {
            if (!PyLong_Check(result->get())) {
                bind::Ref name = bind::Ref::steal(PyType_GetName(Py_TYPE(result->get())));
                if (!name) return bind::raised();
                PyErr_Format(PyExc_TypeError, "the file object's write returned %U, expected an int", name.get());
                return bind::raised();
            }
            int overflow = 0;
            const long long n = PyLong_AsLongLongAndOverflow(result->get(), &overflow);
            if (n == -1 && PyErr_Occurred()) return bind::raised();
            if (overflow != 0 || n < 0 || static_cast<unsigned long long>(n) > remaining) {
                return bind::raise(PyExc_OSError, "the file object's write returned an invalid length " +
                                                      std::string(overflow != 0 ? "out of range"
                                                                                : std::to_string(n)) +
                                                      " for " + std::to_string(remaining) + " bytes");
            }
            count = static_cast<std::size_t>(n);
        }
        if (remaining == 0) return {};
        if (count == 0) {
            if (++idle >= kWriteTriesWithoutProgress) {
                return bind::raise(PyExc_OSError, "the file object's write made no progress");
            }
            continue;
        }
        idle = 0;
        done += count;
    } while (done < size);
    return {};
}

bind::PyResult<void> image_save(const PyImage& self, PyObject* fp, std::optional<std::string> format,
                                PyObject* quality, PyObject* subsampling, PyObject* progressive, PyObject* optimize,
                                PyObject* restart_marker_rows, PyObject* exif, PyObject* compress_level,
                                PyObject* write_gamma, PyObject* write_srgb, PyObject* write_physical_size,
                                PyObject* write_comment, PyObject* write_time, PyObject* compression,
                                PyObject* predictor, PyObject* interlace, PyObject* loop, PyObject* disposal,
                                PyObject* bitmap_format, PyObject* sizes, PyObject* method, PyObject* lossless,
                                PyObject* icc_profile, PyObject* xmp) {
    const SaveKeywords keywords{.quality = quality,
                                .subsampling = subsampling,
                                .progressive = progressive,
                                .optimize = optimize,
                                .restart_marker_rows = restart_marker_rows,
                                .exif = exif,
                                .compress_level = compress_level,
                                .write_gamma = write_gamma,
                                .write_srgb = write_srgb,
                                .write_physical_size = write_physical_size,
                                .write_comment = write_comment,
                                .write_time = write_time,
                                .compression = compression,
                                .predictor = predictor,
                                .interlace = interlace,
                                .loop = loop,
                                .disposal = disposal,
                                .bitmap_format = bitmap_format,
                                .sizes = sizes,
                                .method = method,
                                .lossless = lossless,
                                .icc_profile = icc_profile,
                                .xmp = xmp};
    auto path = host_path_from_python(fp);
    if (!path) return bind::raised();
    if (*path) {
        const std::string& p = **path;
        if (file_io::is_existing_directory(p)) {
            return raise_path_error(PyExc_IsADirectoryError, EISDIR, "Is a directory", p);
        }
        const auto parent = file_io::parent_of(p);
        if (parent && !parent->empty() && !file_io::status_readable(*parent)) {
            return raise_path_error(PyExc_FileNotFoundError, ENOENT, "No such file or directory", p);
        }
    }
    auto chosen = choose_format(format, *path);
    if (!chosen) return raise_vlm(std::move(chosen).error());
    // The options are checked before anything is encoded or any file is made.
    auto options = save_encode_options(chosen->second, keywords, self.image);
    if (!options) return bind::raised();
    auto input = bind::without_gil([&] { return prepare_save(self.image, chosen->first, chosen->second, *options); });
    if (!input) return raise_vlm(std::move(input).error());
    if (*path) {
        auto saved = bind::without_gil([&] { return save_to_path(**path, *input, chosen->second, *options); });
        if (!saved) {
            if (const auto* io = std::get_if<IoErrorInfo>(&saved.error())) return raise_save_error(*io, **path);
            return raise_vlm(std::get<VlmError>(std::move(saved).error()));
        }
        return {};
    }
    auto whole = encode_to_bytes(*input, chosen->second, *options);
    if (!whole) return bind::raised();
    return write_to_file_object(fp, whole->get());
}

const bind::AddMembers<PyImage> open_save_members{
    bind::class_method<PyImage, &image_open>("open", "fp, mode=None, formats=None"),
    bind::class_method<PyImage, &image_validate_open_source>("validate_open_source", "fp"),
    bind::class_method<PyImage, &image_validate_open_inputs>("validate_open_inputs", "mode=None, formats=None"),
    bind::method<&image_save>("save", kSaveSignature),
};

}  // namespace
}  // namespace vellum_py
