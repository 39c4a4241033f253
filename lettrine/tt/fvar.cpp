/*
 * Reads the fvar header, checks the counts and record sizes, and copies the axis records and named
 * instances only after confirming the instance array fits. Axis records are 20 bytes each from
 * axes_offset, and the instances follow them directly. Each instance is a subfamily name id, two
 * unread bytes, one 16.16 coordinate per axis and, when the record is two bytes longer, a
 * PostScript name id. Every failure is reported as an invalid TrueType font error with a message
 * naming the check.
 */
#include "lettrine/tt/fvar.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::fvar {

using error::invalid_truetype_font;

error::FontResult<FvarTable> parse_fvar(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    if (r.size() < 20) return invalid_truetype_font("fvar table too short (need 20 bytes)");
    if (r.u32_in(0) != 0x00010000) return invalid_truetype_font("unsupported fvar version");
    const std::uint64_t axes_offset = r.u16_in(4);
    const std::uint16_t axis_count = r.u16_in(8);
    const std::uint16_t axis_size = r.u16_in(10);
    const std::uint16_t instance_count = r.u16_in(12);
    const std::uint16_t instance_size = r.u16_in(14);
    if (axis_count == 0 || axis_count > 16382) return invalid_truetype_font("invalid fvar axis count");
    if (axis_size != 20) return invalid_truetype_font("invalid fvar axis size");
    // An instance record is 4 header bytes plus 4 per axis, optionally followed by a 2-byte name
    // id: with 2 axes it is 12 or 14 bytes.
    const std::uint64_t plain_size = 4 * std::uint64_t{axis_count} + 4;
    if (instance_size != plain_size && instance_size != plain_size + 2) {
        return invalid_truetype_font("invalid fvar instance size");
    }
    if (instance_count >= 0x7F00) return invalid_truetype_font("invalid fvar instance count");
    // Instances start right after the axis array: axes at offset 16 with 2 axes put them at 56.
    const std::uint64_t instances_offset = axes_offset + 20 * std::uint64_t{axis_count};
    // Everything below is allocated only once the whole array is known to be there.
    if (!r.covers(instances_offset, std::uint64_t{instance_size} * instance_count)) {
        return invalid_truetype_font("fvar instance array too short");
    }

    FvarTable t;
    t.axis_count = axis_count;
    t.instance_count = instance_count;
    t.axes.reserve(axis_count);
    for (std::uint64_t i = 0; i < axis_count; ++i) {
        const std::uint64_t at = axes_offset + 20 * i;
        t.axes.push_back({r.u32_in(at), static_cast<std::int32_t>(r.u32_in(at + 4)),
                          static_cast<std::int32_t>(r.u32_in(at + 8)), static_cast<std::int32_t>(r.u32_in(at + 12)),
                          r.u16_in(at + 16), r.u16_in(at + 18)});
    }
    t.instances.reserve(instance_count);
    for (std::uint64_t i = 0; i < instance_count; ++i) {
        const std::uint64_t at = instances_offset + std::uint64_t{instance_size} * i;
        NamedInstance inst;
        inst.subfamily_name_id = r.u16_in(at);
        inst.coordinates.reserve(axis_count);
        for (std::uint64_t a = 0; a < axis_count; ++a) {
            inst.coordinates.push_back(static_cast<std::int32_t>(r.u32_in(at + 4 + 4 * a)));
        }
        // The longer record form carries a PostScript name id at the end; 0xFFFF there leaves it
        // unset.
        if (instance_size != plain_size) {
            const std::uint16_t id = r.u16_in(at + plain_size);
            if (id != 0xFFFF) inst.postscript_name_id = id;
        }
        t.instances.push_back(std::move(inst));
    }
    return t;
}

}  // namespace lettrine::tt::fvar
