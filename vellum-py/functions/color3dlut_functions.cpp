// 3D colour lookup tables from Python: color3dlut_check_size, color3dlut_new,
// color3dlut_generate, color3dlut_transform and color3dlut_repr, and the
// transpose method name of a number (transpose_from_int). The table builders call
// a Python function once per grid point, red fastest and blue slowest, with the
// interpreter lock held throughout; an exception from the callback, or a result
// that is not a sequence of numbers, is raised unchanged and no table is returned.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/ops/param_filters.hpp"

namespace vellum_py {
namespace {

namespace pf = vellum::ops::param_filters;
using SizeArg = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
using Table = std::vector<double>;

// SIZE_RANGE is shared by check_size and generate, and CHANNELS by generate and transform.
constexpr const char* SIZE_RANGE = "Size should be in [2, 65] range.";
constexpr const char* CHANNELS = "Only 3 or 4 output channels are supported";

// The tuple's three items become indices 0, 1 and 2, which the grid walk uses as the red, green
// and blue extents.
pf::LutSize lut_size(const SizeArg& s) { return {std::get<0>(s), std::get<1>(s), std::get<2>(s)}; }

// True only when every extent is within [2, 65]; the lower bound also keeps normals from dividing
// by zero.
bool size_in_range(const pf::LutSize& s) {
    for (std::uint32_t v : s)
        if (v < 2 || v > 65) return false;
    return true;
}

// A sequence is tried first and a single number second, and each extent is then cast to a 32-bit
// integer and range-checked: 33 gives (33, 33, 33), [17] gives (17, 17, 17), (2, 3) is a shape
// error and 70 a range error.
bind::PyResult<std::tuple<std::int32_t, std::int32_t, std::int32_t>> color3dlut_check_size(PyObject* size) {
    constexpr const char* SHAPE = "Size should be either an integer or a tuple of three integers.";
    std::array<double, 3> dims{};
    if (auto list = bind::FromPy<Table>::convert(size)) {
        if (list->size() == 3)
            dims = {(*list)[0], (*list)[1], (*list)[2]};
        else if (list->size() == 1)
            dims = {(*list)[0], (*list)[0], (*list)[0]};
        else
            return bind::raise(PyExc_ValueError, SHAPE);
    } else {
        // The failed sequence conversion leaves an exception set; it is cleared before the number
        // is tried.
        PyErr_Clear();
        auto one = bind::FromPy<double>::convert(size);
        if (!one) {
            // Neither form fits, so the pending conversion error is replaced by the shape message.
            PyErr_Clear();
            return bind::raise(PyExc_ValueError, SHAPE);
        }
        dims = {*one, *one, *one};
    }
    std::array<std::int32_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = vellum::numeric::saturating_cast<std::int32_t>(dims[i]);
        // The range is checked on the cast integer, not on the original number.
        if (out[i] < 2 || out[i] > 65) return bind::raise(PyExc_ValueError, SIZE_RANGE);
    }
    return std::tuple(out[0], out[1], out[2]);
}

// A sequence of tuples is tried before a flat sequence, since a flat list of floats fails the
// first conversion and is then read as the flat form; the core checks the length against `size`
// and `channels` (3 when omitted) and returns the flat table.
vellum::error::VlmResult<Table> color3dlut_new(PyObject* table_obj, SizeArg size, bind::Omittable<std::uint32_t> channels,
                                               bind::Omittable<bool> copy_table) {
    (void)copy_table;  // accepted for the caller's interface; the table is always copied
    pf::LutTable table;
    if (auto items = bind::FromPy<std::vector<Table>>::convert(table_obj)) {
        table.items = std::move(*items);
    } else {
        // The first conversion's exception is cleared so the second starts with none pending.
        PyErr_Clear();
        auto flat = bind::FromPy<Table>::convert(table_obj);
        if (!flat) {
            PyErr_Clear();
            return std::unexpected(vellum::error::VlmError::value_error(
                "Table must be a sequence of floats or a sequence of tuples of floats."));
        }
        table.flat = std::move(*flat);
    }
    return pf::color3dlut_prepare_table(table, lut_size(size), channels.value.value_or(3));
}

// Calls `callback` with `args` as positional floats and returns its values.
bind::PyResult<Table> call_back(PyObject* callback, const std::vector<double>& args) {
    // Builds a new argument tuple on each call; PyTuple_SetItem takes over the item's reference,
    // which is why the item is released into it.
    auto tuple = bind::checked(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    if (!tuple) return bind::raised();
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto item = bind::checked(PyFloat_FromDouble(args[i]));
        if (!item) return bind::raised();
        PyTuple_SetItem(tuple->get(), static_cast<Py_ssize_t>(i), item->release());
    }
    // An exception from the callback is left set and reported through the raised marker.
    auto result = bind::checked(PyObject_CallObject(callback, tuple->get()));
    if (!result) return bind::raised();
    // The result must convert to a sequence of numbers; otherwise the conversion's exception is
    // raised.
    return bind::FromPy<Table>::convert(result->get());
}

// Visits the grid points in table order; `point(r, g, b)` handles one.
template <class F>
bool for_each_grid_point(const pf::LutSize& s, F&& point) {
    // Blue is the outer loop and red the inner, so red varies fastest; the walk stops at the first
    // point that returns false and reports that.
    for (std::uint32_t b = 0; b < s[2]; ++b)
        for (std::uint32_t g = 0; g < s[1]; ++g)
            for (std::uint32_t r = 0; r < s[0]; ++r)
                if (!point(r, g, b)) return false;
    return true;
}

std::array<double, 3> normals(const pf::LutSize& s, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Each index is divided by its extent minus one, so extent 3 gives 0.0, 0.5 and 1.0, and the
    // last point of any axis is 1.0.
    return {static_cast<double>(r) / static_cast<double>(s[0] - 1),
            static_cast<double>(g) / static_cast<double>(s[1] - 1),
            static_cast<double>(b) / static_cast<double>(s[2] - 1)};
}

bind::PyResult<Table> color3dlut_generate(SizeArg size, std::uint32_t channels, PyObject* callback) {
    const pf::LutSize s = lut_size(size);
    // Sizes and channels are checked before any callback is made.
    if (!size_in_range(s)) return bind::raise(PyExc_ValueError, SIZE_RANGE);
    if (channels != 3 && channels != 4) return bind::raise(PyExc_ValueError, CHANNELS);
    // Widening to size_t before multiplying keeps the count from being computed in 32 bits; size
    // (2, 2, 2) with 3 channels gives 24 slots.
    Table table(std::size_t{s[0]} * s[1] * s[2] * channels);
    std::size_t pos = 0;
    std::vector<double> args(3);
    // `pos` is the table offset of the current point: point k starts at k times `channels`.
    const bool ok = for_each_grid_point(s, [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        const auto n = normals(s, r, g, b);
        args.assign(n.begin(), n.end());
        auto values = call_back(callback, args);
        if (!values) return false;
        // A result of another length than `channels` shifts the rest of the table.
        pf::color3dlut_assign_callback_values(table, pos, channels, *values);
        pos += channels;
        return true;
    });
    if (!ok) return bind::raised();
    return table;
}

bind::PyResult<std::pair<Table, std::uint32_t>> color3dlut_transform(Table table, SizeArg size,
                                                                     std::uint32_t channels_in,
                                                                     std::optional<std::uint32_t> channels_out,
                                                                     bool with_normals, PyObject* callback) {
    const pf::LutSize s = lut_size(size);
    // `channels_out` defaults to `channels_in`, so omitting it keeps the table's channel count.
    const std::uint32_t out_channels = channels_out.value_or(channels_in);
    // The input table is validated against `size` and `channels_in` first, so its errors are
    // raised before a bad output count is.
    auto input = pf::color3dlut_prepare_table(pf::LutTable{std::move(table), std::nullopt}, s, channels_in);
    if (!input) return map_error(std::move(input).error()).raise();
    if (out_channels != 3 && out_channels != 4) return bind::raise(PyExc_ValueError, CHANNELS);
    Table out(std::size_t{s[0]} * s[1] * s[2] * out_channels);
    std::size_t in_pos = 0, out_pos = 0;
    std::vector<double> args;
    const bool ok = for_each_grid_point(s, [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        args.clear();
        // With normals the callback gets the three grid coordinates before the entry's values: for
        // `channels_in` 4 that is seven floats, and without normals four.
        if (with_normals) {
            const auto n = normals(s, r, g, b);
            args.assign(n.begin(), n.end());
        }
        // Copies the current entry, `channels_in` values starting at `in_pos`, from the prepared
        // table.
        args.insert(args.end(), input->begin() + static_cast<std::ptrdiff_t>(in_pos),
                    input->begin() + static_cast<std::ptrdiff_t>(in_pos + channels_in));
        auto values = call_back(callback, args);
        if (!values) return false;
        pf::color3dlut_assign_callback_values(out, out_pos, out_channels, *values);
        in_pos += channels_in;
        // Input and output offsets advance separately, since the two channel counts may differ.
        out_pos += out_channels;
        return true;
    });
    if (!ok) return bind::raised();
    // The channel count is returned with the table so the caller learns the default when
    // `channels_out` was omitted.
    return std::pair<Table, std::uint32_t>(std::move(out), out_channels);
}

std::string color3dlut_repr(std::string table_type, SizeArg size, std::uint32_t channels,
                            std::optional<std::string> target_mode) {
    // With table_type "list", size (17, 17, 17), 3 channels and no target mode this gives
    // "<Color3DLUT from list size=17x17x17 channels=3>".
    std::string text = "<Color3DLUT from " + table_type + " size=" + std::to_string(std::get<0>(size)) + "x" +
                       std::to_string(std::get<1>(size)) + "x" + std::to_string(std::get<2>(size)) +
                       " channels=" + std::to_string(channels);
    if (target_mode) text += " target_mode=" + *target_mode;
    return text + ">";
}

// 1 to 6 name their method; every other value, 0 included, is the first method.
std::string transpose_from_int(std::int64_t value) {
    const auto& names = vellum::ops::geometry_front::TRANSPOSE_NAMES;
    // For example -1 and 7 both read index 0, while 3 reads names[3].
    const std::size_t index = value >= 1 && value <= 6 ? static_cast<std::size_t>(value) : 0;
    return std::string(names[index]);
}

// Registers the six functions with their argument lists; the docstrings give the callbacks'
// argument and return shapes.
const bind::AddFunctions color3dlut_functions{
    bind::function<&color3dlut_check_size>("color3dlut_check_size", "size",
                                           "Validate and normalize 3D LUT size. Accepts int (converted to 3-tuple)\n"
                                           "or sequence of 3 ints. Each dimension must be in [2, 65]."),
    bind::function<&color3dlut_new>("color3dlut_new", "table_obj, size, channels=3, copy_table=True",
                                    "Validate and flatten a 3D LUT table from a Python object.\n"
                                    "Handles a flat list of floats and a list of tuples of floats.\n"
                                    "Always returns a flat list of floats of validated length."),
    bind::function<&color3dlut_generate>("color3dlut_generate", "size, channels, callback",
                                         "Generate a 3D LUT table by calling a Python callback for each position.\n"
                                         "The callback receives (r, g, b) normalized to [0, 1] and returns a tuple\n"
                                         "of `channels` floats."),
    bind::function<&color3dlut_transform>(
        "color3dlut_transform", "table, size, channels_in, channels_out, with_normals, callback",
        "Transform a 3D LUT table by calling a Python callback for each entry.\n"
        "If `with_normals` is true, the callback receives (r_norm, g_norm, b_norm, *values).\n"
        "Otherwise, receives (*values).\n"
        "The callback returns a tuple of `channels_out` floats."),
    bind::function<&color3dlut_repr>("color3dlut_repr", "table_type, size, channels, target_mode"),
    bind::function<&transpose_from_int>("transpose_from_int", "value"),
};

}  // namespace
}  // namespace vellum_py
