// EXIF orientation: see exif_orientation.hpp.
#include "vellum/ops/exif_orientation.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "vellum/image/materialize.hpp"
#include "vellum/ops/geometry_front.hpp"

namespace vellum::ops::exif_orientation {

namespace {

constexpr std::size_t ENTRY = 12;
constexpr std::array<std::uint8_t, 6> PREFIX = {'E', 'x', 'i', 'f', 0, 0};

std::uint16_t read16(const std::uint8_t* p, bool be) {
    return be ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t read32(const std::uint8_t* p, bool be) {
    return be ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
              : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

void write16(std::uint8_t* p, std::uint16_t v, bool be) {
    const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
    p[0] = be ? hi : lo;
    p[1] = be ? lo : hi;
}

void write32(std::uint8_t* p, std::uint32_t v, bool be) {
    for (int i = 0; i < 4; ++i) {
        const int shift = be ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

// The TIFF structure after the optional prefix: byte order and IFD0's offset.
struct Header {
    std::size_t prefix = 0;  // 6 with "Exif\0\0", else 0
    std::span<const std::uint8_t> tiff;
    bool big_endian = false;
    std::uint64_t ifd0 = 0;
};

// Nothing when the block is too short, the byte order or magic is wrong, or IFD0's
// count lies outside the block.
std::optional<Header> read_header(std::span<const std::uint8_t> exif) {
    if (exif.size() < 8) return std::nullopt;
    Header h;
    if (std::equal(PREFIX.begin(), PREFIX.end(), exif.begin())) h.prefix = PREFIX.size();
    h.tiff = exif.subspan(h.prefix);
    const auto t = h.tiff;
    if (t.size() < 8) return std::nullopt;
    if (t[0] != t[1] || (t[0] != 'I' && t[0] != 'M')) return std::nullopt;
    h.big_endian = t[0] == 'M';
    if (read16(t.data() + 2, h.big_endian) != 42) return std::nullopt;
    h.ifd0 = read32(t.data() + 4, h.big_endian);
    if (h.ifd0 + 2 > t.size()) return std::nullopt;
    return h;
}

}  // namespace

FilteredEntries filter_directory_entries(std::span<const std::uint8_t> records, bool big_endian) {
    FilteredEntries out;
    out.entries.reserve(records.size() - records.size() % ENTRY);
    for (std::size_t at = 0; at + ENTRY <= records.size(); at += ENTRY) {
        const std::uint8_t* r = records.data() + at;
        const std::uint16_t tag = read16(r, big_endian);
        if (tag == ORIENTATION_TAG) {
            ++out.dropped;
            continue;
        }
        std::array<std::uint8_t, ENTRY> e;
        std::memcpy(e.data(), r, ENTRY);
        if (tag == IMAGE_WIDTH_TAG && read16(r + 2, big_endian) == 3 && read32(r + 4, big_endian) == 1) {
            const std::uint16_t width = read16(r + 8, big_endian);
            write16(e.data() + 2, 4, big_endian);
            write32(e.data() + 8, width, big_endian);
        }
        out.entries.insert(out.entries.end(), e.begin(), e.end());
    }
    return out;
}

std::optional<std::uint16_t> find_orientation(std::span<const std::uint8_t> exif) {
    const auto h = read_header(exif);
    if (!h) return std::nullopt;
    const auto t = h->tiff;
    const std::uint64_t o = h->ifd0;
    const std::uint16_t n = read16(t.data() + o, h->big_endian);
    for (std::uint64_t k = 0; k < n && o + 14 + ENTRY * k <= t.size(); ++k) {
        const std::uint8_t* e = t.data() + o + 2 + ENTRY * k;
        if (read16(e, h->big_endian) != ORIENTATION_TAG) continue;
        const std::uint16_t v = read16(e + 8, h->big_endian);
        if (v < 2 || v > 8) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::optional<std::string_view> transpose_method(std::uint16_t orientation) noexcept {
    static constexpr std::array<std::string_view, 7> METHODS = {
        "FLIP_LEFT_RIGHT", "ROTATE_180", "FLIP_TOP_BOTTOM", "TRANSPOSE", "ROTATE_270", "TRANSVERSE", "ROTATE_90"};
    if (orientation < 2 || orientation > 8) return std::nullopt;
    return METHODS[orientation - 2];
}

Bytes rewrite_without_orientation(std::span<const std::uint8_t> exif) {
    const Bytes copy(exif.begin(), exif.end());
    const auto h = read_header(exif);
    if (!h) return copy;
    const auto t = h->tiff;
    const bool be = h->big_endian;
    const std::uint64_t o = h->ifd0;
    const std::uint64_t r = t.size();
    const std::uint16_t n = read16(t.data() + o, be);
    const std::uint64_t end = o + 2 + ENTRY * std::uint64_t{n};
    const bool whole = end <= r;
    const std::uint64_t table_end = whole ? end : o + 2 + ENTRY * ((r - (o + 2)) / ENTRY);
    const auto kept = filter_directory_entries(t.subspan(o + 2, table_end - (o + 2)), be);
    if (whole && kept.dropped == 0) return copy;

    Bytes out(exif.begin(), exif.begin() + static_cast<std::ptrdiff_t>(h->prefix + o));
    const std::size_t count_at = out.size();
    out.resize(out.size() + 2);
    write16(out.data() + count_at, static_cast<std::uint16_t>(kept.entries.size() / ENTRY), be);
    out.insert(out.end(), kept.entries.begin(), kept.entries.end());
    if (!whole) {
        out.insert(out.end(), 4, 0);  // the table was cut short: no next IFD
        return out;
    }
    // The next-IFD word (zero-padded when the block ends inside it), the freed slots
    // as zeros, then everything behind at its old offset.
    const std::uint64_t word_end = std::min(end + 4, r);
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(end), t.begin() + static_cast<std::ptrdiff_t>(word_end));
    out.insert(out.end(), 4 - (word_end - end), 0);
    out.insert(out.end(), ENTRY * kept.dropped, 0);
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(word_end), t.end());
    return out;
}

VlmResult<std::optional<Image>> exif_transpose(const Image& image) {
    const Bytes exif = image.getexif();
    const auto orientation = find_orientation(exif);
    if (!orientation) return std::optional<Image>();
    const auto method = transpose_method(*orientation);
    auto turned = geometry_front::transpose(image, *method);
    if (!turned) return std::unexpected(std::move(turned).error());
    auto loaded = image::materialized_branch(*turned);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    Bytes rewritten = rewrite_without_orientation(exif);
    if (auto* m = loaded->get_if_mut<Image::Materialized>())
        m->exif = std::move(rewritten);
    else if (auto* ix = loaded->get_if_mut<Image::Indexed>())
        ix->exif = std::move(rewritten);
    return std::optional<Image>(std::move(*loaded));
}

}  // namespace vellum::ops::exif_orientation
