// Methods of `Image` that measure its pixels without changing it: histogram,
// statistics, entropy, extrema, bands, bounding box, colours, data and projection.
// The core work runs with the interpreter lock released; the Python results are
// built after it is taken back.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/analysis_convert.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image/stats.hpp"
#include "vellum/ops/analysis.hpp"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Image;
namespace analysis = vellum::ops::analysis;

// Maps a core error to its Python exception and raises it. Returning the raised marker lets
// callers write return raise_core(...) from any Ref-returning method.
bind::PyResult<bind::Ref> raise_core(VlmError error) {
    map_error(std::move(error)).raise();
    return bind::raised();
}

// ---- histogram, statistics, entropy ------------------------------------------------------

bind::PyResult<bind::Ref> image_histogram_with_input(const PyImage& self, PyObject* mask) {
    // The mask is read and resolved while the interpreter lock is held, since both steps touch
    // Python objects. Only the native image crosses into without_gil.
    auto arg = image_analysis_mask_from_python(mask);
    if (!arg) return bind::raised();
    auto mask_image = mask_image_or_raise(std::move(*arg));
    if (!mask_image) return bind::raised();
    // A null mask pointer counts every pixel of the image.
    auto counts = bind::without_gil([&] {
        return analysis::histogram_with_mask(self.image, *mask_image ? &**mask_image : nullptr);
    });
    if (!counts) return raise_core(std::move(counts).error());
    return bind::ToPy<std::vector<std::uint32_t>>::convert(std::move(*counts));
}

bind::PyResult<bind::Ref> image_stat_formatted(const PyImage& self, PyObject* mask) {
    // Unlike histogram and entropy, only None and a missing argument count as no mask here, so a
    // false object is still treated as a mask.
    auto arg = imageops_mask_from_python(mask);
    if (!arg) return bind::raised();
    auto mask_image = mask_image_or_raise(std::move(*arg));
    if (!mask_image) return bind::raised();
    // Without a mask, statistics come straight from the image. With one, they are derived from the
    // masked histogram's counts, widened to doubles for stat_from_histogram.
    auto stats = bind::without_gil([&]() -> VlmResult<vellum::image::StatResult> {
        if (!*mask_image) return analysis::stat_without_mask(self.image);
        auto counts = analysis::histogram_with_mask(self.image, &**mask_image);
        if (!counts) return std::unexpected(std::move(counts).error());
        const std::vector<double> wide(counts->begin(), counts->end());
        return vellum::image::stat_from_histogram(wide);
    });
    if (!stats) return raise_core(std::move(stats).error());
    return stat_result_to_python(*stats);
}

bind::PyResult<double> image_entropy_with_input(const PyImage& self, PyObject* mask) {
    auto arg = image_analysis_mask_from_python(mask);
    if (!arg) return bind::raised();
    auto mask_image = mask_image_or_raise(std::move(*arg));
    if (!mask_image) return bind::raised();
    // A null mask pointer gives the entropy of the whole image.
    auto value = bind::without_gil([&] {
        return vellum::image::entropy_with_mask(self.image, *mask_image ? &**mask_image : nullptr);
    });
    if (!value) {
        map_error(std::move(value).error()).raise();
        return bind::raised();
    }
    return *value;
}

// ---- extrema, bands, bounding box -----------------------------------------------------------

bind::PyResult<bind::Ref> extrema_to_python(analysis::Extrema e) {
    using Ranges = std::vector<analysis::ByteRange>;
    using Empty = std::vector<std::optional<analysis::ByteRange>>;
    // The empty alternative gives None.
    if (std::holds_alternative<std::monostate>(e)) return bind::Ref::none();
    // This alternative gives a tuple of None, one per entry.
    if (auto* none = std::get_if<Empty>(&e)) {
        bind::Ref tuple = bind::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(none->size())));
        if (!tuple) return bind::raised();
        // PyTuple_SetItem steals the reference released from Ref::none(), filling a fresh slot.
        for (std::size_t i = 0; i < none->size(); ++i)
            PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), bind::Ref::none().release());
        return tuple;
    }
    if (auto* ranges = std::get_if<Ranges>(&e)) {
        // A single range is returned on its own rather than as a 1-tuple. Two ranges give ((lo,
        // hi), (lo, hi)).
        if (ranges->size() == 1) return bind::ToPy<analysis::ByteRange>::convert((*ranges)[0]);
        bind::Ref tuple = bind::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(ranges->size())));
        if (!tuple) return bind::raised();
        for (std::size_t i = 0; i < ranges->size(); ++i) {
            auto pair = bind::ToPy<analysis::ByteRange>::convert((*ranges)[i]);
            if (!pair) return bind::raised();
            PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), pair->release());
        }
        return tuple;
    }
    // An integer pair gives one (min, max) tuple.
    if (auto* ints = std::get_if<std::pair<std::int64_t, std::int64_t>>(&e))
        return bind::ToPy<std::pair<std::int64_t, std::int64_t>>::convert(*ints);
    // The only alternative left is a pair of doubles.
    return bind::ToPy<std::pair<double, double>>::convert(std::get<std::pair<double, double>>(e));
}

bind::PyResult<bind::Ref> image_getextrema_formatted(const PyImage& self) {
    auto e = bind::without_gil([&] { return analysis::getextrema(self.image); });
    if (!e) return raise_core(std::move(e).error());
    return extrema_to_python(std::move(*e));
}

// Runs with the interpreter lock held and gives one str per band name in a tuple.
bind::PyResult<bind::Ref> image_getbands(const PyImage& self) {
    auto bands = self.image.getbands();
    if (!bands) return raise_core(std::move(bands).error());
    bind::Ref tuple = bind::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(bands->size())));
    if (!tuple) return bind::raised();
    for (std::size_t i = 0; i < bands->size(); ++i) {
        auto name = bind::ToPy<std::string>::convert((*bands)[i]);
        if (!name) return bind::raised();
        PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), name->release());
    }
    return tuple;
}

using Box4 = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

VlmResult<std::optional<Box4>> image_getbbox(const PyImage& self, std::optional<bool> alpha_only) {
    // alpha_only defaults to true when the caller omits it.
    auto box = bind::without_gil([&] { return analysis::getbbox(self.image, alpha_only.value_or(true)); });
    if (!box) return std::unexpected(std::move(box).error());
    // An empty result from the core, with no box, stays an empty optional.
    if (!*box) return std::optional<Box4>();
    const auto& b = **box;
    return std::optional<Box4>(Box4{b[0], b[1], b[2], b[3]});
}

// ---- colours, data, projection --------------------------------------------------------------

bind::PyResult<bind::Ref> colour_to_python(vellum::image::CensusKind kind, std::uint32_t key) {
    using K = vellum::image::CensusKind;
    // The census key packs a colour into 32 bits. Byte keys pass through unchanged. Float and Int
    // keys reinterpret the same bits with bit_cast.
    switch (kind) {
        case K::Byte: return bind::ToPy<std::uint32_t>::convert(key);
        case K::Float: return bind::ToPy<double>::convert(static_cast<double>(std::bit_cast<float>(key)));
        case K::Int: return bind::ToPy<std::int32_t>::convert(std::bit_cast<std::int32_t>(key));
        // Luma sits in bits 8 to 15 and alpha in the low byte. Key 0xC880 gives (200, 128).
        case K::LumaAlpha:
            return bind::ToPy<std::tuple<std::uint8_t, std::uint8_t>>::convert(
                {static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)});
        // Key 0xFF8000 gives (255, 128, 0).
        case K::Rgb:
            return bind::ToPy<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>>::convert(
                {static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                 static_cast<std::uint8_t>(key)});
        // Every other kind unpacks four bytes, highest first.
        default:
            return bind::ToPy<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>>::convert(
                {static_cast<std::uint8_t>(key >> 24), static_cast<std::uint8_t>(key >> 16),
                 static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)});
    }
}

bind::PyResult<bind::Ref> image_getcolors_formatted(const PyImage& self, std::optional<std::uint32_t> maxcolors) {
    // maxcolors defaults to 256 when omitted.
    auto census = bind::without_gil([&] { return vellum::image::getcolors(self.image, maxcolors.value_or(256)); });
    if (!census) return raise_core(std::move(census).error());
    // An empty census result gives None instead of a list.
    if (!*census) return bind::Ref::none();
    const auto& entries = (*census)->entries;
    // The list is created at full length and each slot is filled once with PyList_SetItem, which
    // steals the pair.
    bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(entries.size())));
    if (!list) return bind::raised();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto count = bind::ToPy<std::uint32_t>::convert(entries[i].count);
        if (!count) return bind::raised();
        auto colour = colour_to_python((*census)->kind, entries[i].key);
        if (!colour) return bind::raised();
        // Each entry becomes a (count, colour) tuple. PyTuple_Pack adds its own references, so
        // count and colour stay with their Refs.
        bind::Ref pair = bind::Ref::steal(PyTuple_Pack(2, count->get(), colour->get()));
        if (!pair) return bind::raised();
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair.release());
    }
    return list;
}

bind::PyResult<bind::Ref> image_getdata_formatted(const PyImage& self, std::optional<std::int32_t> band) {
    // band is passed through unchanged, and an omitted band stays empty.
    auto data = bind::without_gil([&] { return analysis::getdata(self.image, band); });
    if (!data) return raise_core(std::move(data).error());
    // Float data is returned as one flat sequence.
    if (auto* floats = std::get_if<std::vector<double>>(&data->values))
        return bind::ToPy<std::vector<double>>::convert(std::move(*floats));
    auto& ints = std::get<std::vector<std::int64_t>>(data->values);
    const std::size_t k = data->group;
    // A group of 0 or 1 gives one flat integer sequence.
    if (k <= 1) return bind::ToPy<std::vector<std::int64_t>>::convert(std::move(ints));
    // Integer division drops trailing values that do not fill a whole group. Six values with group
    // 3 give [(a, b, c), (d, e, f)].
    const std::size_t n = ints.size() / k;
    bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return bind::raised();
    for (std::size_t i = 0; i < n; ++i) {
        bind::Ref tuple = bind::Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(k)));
        if (!tuple) return bind::raised();
        for (std::size_t c = 0; c < k; ++c) {
            // Each int64 value becomes a Python int through long long.
            bind::Ref v = bind::Ref::steal(PyLong_FromLongLong(static_cast<long long>(ints[i * k + c])));
            if (!v) return bind::raised();
            PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(c), v.release());
        }
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), tuple.release());
    }
    return list;
}

// Returns the two projection vectors, with their conversion to Python left to the binding layer.
VlmResult<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> image_getprojection(const PyImage& self) {
    return bind::without_gil([&] { return analysis::getprojection(self.image); });
}

// Registers these functions as PyImage methods. The strings are the Python names and argument
// lists.
const bind::AddMembers<PyImage> analysis_members{
    bind::method<&image_histogram_with_input>("histogram_with_input", "mask=None"),
    bind::method<&image_stat_formatted>("stat_formatted", "mask=None"),
    bind::method<&image_entropy_with_input>("entropy_with_input", "mask=None"),
    bind::method<&image_getextrema_formatted>("getextrema_formatted", ""),
    bind::method<&image_getbands>("getbands", ""),
    bind::method<&image_getbbox>("getbbox", "alpha_only"),
    bind::method<&image_getcolors_formatted>("getcolors_formatted", "maxcolors"),
    bind::method<&image_getdata_formatted>("getdata_formatted", "band"),
    bind::method<&image_getprojection>("getprojection", ""),
};

}  // namespace
}  // namespace vellum_py
