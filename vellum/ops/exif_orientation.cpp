// EXIF orientation: see exif_orientation.hpp.
#include "vellum/ops/exif_orientation.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "pictor/codecs/tiff/decode.hpp"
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

// Copies of ranges of a block (cut at its end) and its size: the helpers below read
// a plain byte span and a compactly stored block alike.
struct Reader {
    std::size_t size = 0;
    std::function<Bytes(std::size_t offset, std::size_t length)> read;
};

Reader span_reader(std::span<const std::uint8_t> b) {
    return {b.size(), [b](std::size_t at, std::size_t n) {
                if (at >= b.size()) return Bytes{};
                const auto part = b.subspan(at, std::min(n, b.size() - at));
                return Bytes(part.begin(), part.end());
            }};
}

Reader block_reader(const image::SharedBytes& b) {
    return {b.size(), [&b](std::size_t at, std::size_t n) { return b.read(at, n); }};
}

// The TIFF structure after the optional prefix: its size, byte order and IFD0's offset.
struct Header {
    std::size_t prefix = 0;  // 6 with "Exif\0\0", else 0
    std::uint64_t size = 0;
    bool big_endian = false;
    std::uint64_t ifd0 = 0;
};

// Nothing when the block is too short, the byte order or magic is wrong, or IFD0's
// count lies outside the block.
std::optional<Header> read_header(const Reader& exif) {
    if (exif.size < 8) return std::nullopt;
    const Bytes head = exif.read(0, PREFIX.size() + 8);
    Header h;
    if (std::equal(PREFIX.begin(), PREFIX.end(), head.begin())) h.prefix = PREFIX.size();
    h.size = exif.size - h.prefix;
    if (h.size < 8) return std::nullopt;
    const std::uint8_t* t = head.data() + h.prefix;
    if (t[0] != t[1] || (t[0] != 'I' && t[0] != 'M')) return std::nullopt;
    h.big_endian = t[0] == 'M';
    if (read16(t + 2, h.big_endian) != 42) return std::nullopt;
    h.ifd0 = read32(t + 4, h.big_endian);
    if (h.ifd0 + 2 > h.size) return std::nullopt;
    return h;
}

// IFD0's entry count (inside the block by read_header).
std::uint16_t entry_count(const Reader& exif, const Header& h) {
    return read16(exif.read(h.prefix + h.ifd0, 2).data(), h.big_endian);
}

// The byte size of one value of an integer field type, and whether it is signed;
// nothing for the other types (ASCII, RATIONAL, UNDEFINED, FLOAT, ...), which hold
// no orientation.
struct IntegerType {
    std::size_t size = 0;
    bool is_signed = false;
};

std::optional<IntegerType> integer_type(std::uint16_t type) noexcept {
    namespace tiff = pictor::codecs::tiff::decode;
    switch (type) {
        case tiff::kByte:
        case tiff::kShort:
        case tiff::kLong:
            return IntegerType{static_cast<std::size_t>(tiff::field_type_size(type)), false};
        case tiff::kSByte:
        case tiff::kSShort:
        case tiff::kSLong:
            return IntegerType{static_cast<std::size_t>(tiff::field_type_size(type)), true};
        default:
            return std::nullopt;
    }
}

// One value of the type at `p` (`t.size` bytes) in the block's byte order.
std::int64_t read_integer(const std::uint8_t* p, IntegerType t, bool be) {
    switch (t.size) {
        case 1: return t.is_signed ? std::int64_t{static_cast<std::int8_t>(p[0])} : std::int64_t{p[0]};
        case 2: {
            const std::uint16_t v = read16(p, be);
            return t.is_signed ? std::int64_t{static_cast<std::int16_t>(v)} : std::int64_t{v};
        }
        default: {
            const std::uint32_t v = read32(p, be);
            return t.is_signed ? std::int64_t{static_cast<std::int32_t>(v)} : std::int64_t{v};
        }
    }
}

// The first value of an IFD0 entry (12 bytes at `e`) read by its type and count;
// nothing when the entry holds no integer value there.
std::optional<std::int64_t> first_value(const Reader& exif, const Header& h, const std::uint8_t* e,
                                        BlockOrigin origin) {
    const auto type = integer_type(read16(e + 2, h.big_endian));
    const std::uint32_t count = read32(e + 4, h.big_endian);
    if (!type || count == 0) return std::nullopt;
    // A TIFF file's reader takes an orientation of one value only.
    if (count > 1 && origin == BlockOrigin::TiffFile) return std::nullopt;
    if (type->size * std::uint64_t{count} <= 4) return read_integer(e + 8, *type, h.big_endian);
    // Stored elsewhere: the offset counts from the TIFF header, and the first value
    // must lie inside the block.
    const std::uint64_t at = read32(e + 8, h.big_endian);
    if (at + type->size > h.size) return std::nullopt;
    const Bytes value = exif.read(h.prefix + static_cast<std::size_t>(at), type->size);
    if (value.size() != type->size) return std::nullopt;
    return read_integer(value.data(), *type, h.big_endian);
}

std::optional<std::uint16_t> find_in(const Reader& exif, BlockOrigin origin) {
    const auto h = read_header(exif);
    if (!h) return std::nullopt;
    const std::uint16_t n = entry_count(exif, *h);
    // Only whole entries count: the table is cut at the block's end.
    const Bytes table = exif.read(h->prefix + h->ifd0 + 2, ENTRY * std::size_t{n});
    for (std::size_t k = 0; k < n && ENTRY * (k + 1) <= table.size(); ++k) {
        const std::uint8_t* e = table.data() + ENTRY * k;
        if (read16(e, h->big_endian) != ORIENTATION_TAG) continue;
        // Only the first Orientation entry is read, whatever it holds.
        const auto v = first_value(exif, *h, e, origin);
        if (!v || *v < 2 || *v > 8) return std::nullopt;
        return static_cast<std::uint16_t>(*v);
    }
    return std::nullopt;
}

// The rewrite as bytes written at an offset of the block (which grows when they
// reach past its end, or ends with them when `truncate`); nothing when the block
// stays as it is.
struct Patch {
    std::size_t at = 0;
    Bytes bytes;
    bool truncate = false;
};

std::optional<Patch> rewrite_patch(const Reader& exif) {
    const auto h = read_header(exif);
    if (!h) return std::nullopt;
    const bool be = h->big_endian;
    const std::uint64_t o = h->ifd0;
    const std::uint64_t r = h->size;
    const std::uint16_t n = entry_count(exif, *h);
    const std::uint64_t end = o + 2 + ENTRY * std::uint64_t{n};
    const bool whole = end <= r;
    const std::uint64_t table_end = whole ? end : o + 2 + ENTRY * ((r - (o + 2)) / ENTRY);
    const auto kept = filter_directory_entries(exif.read(h->prefix + o + 2, table_end - (o + 2)), be);
    if (whole && kept.dropped == 0) return std::nullopt;

    Patch p{h->prefix + static_cast<std::size_t>(o), Bytes(2), !whole};
    write16(p.bytes.data(), static_cast<std::uint16_t>(kept.entries.size() / ENTRY), be);
    p.bytes.insert(p.bytes.end(), kept.entries.begin(), kept.entries.end());
    if (!whole) {
        p.bytes.insert(p.bytes.end(), 4, 0);  // the table was cut short: no next IFD
        return p;
    }
    // The next-IFD word (zero-padded when the block ends inside it), the freed slots
    // as zeros; everything behind stays at its old offset.
    Bytes word = exif.read(h->prefix + end, 4);
    word.resize(4, 0);
    p.bytes.insert(p.bytes.end(), word.begin(), word.end());
    p.bytes.insert(p.bytes.end(), ENTRY * kept.dropped, 0);
    return p;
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

BlockOrigin image_block_origin(const image::SharedBytes& exif) {
    const Bytes head = exif.read(0, PREFIX.size());
    return std::equal(PREFIX.begin(), PREFIX.end(), head.begin(), head.end()) ? BlockOrigin::ExifContainer
                                                                              : BlockOrigin::TiffFile;
}

std::optional<std::uint16_t> find_orientation(std::span<const std::uint8_t> exif, BlockOrigin origin) {
    return find_in(span_reader(exif), origin);
}

std::optional<std::uint16_t> find_block_orientation(const image::SharedBytes& exif, BlockOrigin origin) {
    return find_in(block_reader(exif), origin);
}

std::optional<std::string_view> transpose_method(std::uint16_t orientation) noexcept {
    static constexpr std::array<std::string_view, 7> METHODS = {
        "FLIP_LEFT_RIGHT", "ROTATE_180", "FLIP_TOP_BOTTOM", "TRANSPOSE", "ROTATE_270", "TRANSVERSE", "ROTATE_90"};
    if (orientation < 2 || orientation > 8) return std::nullopt;
    return METHODS[orientation - 2];
}

Bytes rewrite_without_orientation(std::span<const std::uint8_t> exif) {
    Bytes out(exif.begin(), exif.end());
    const auto p = rewrite_patch(span_reader(exif));
    if (!p) return out;
    if (p->truncate || out.size() < p->at + p->bytes.size()) out.resize(p->at + p->bytes.size(), 0);
    std::copy(p->bytes.begin(), p->bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(p->at));
    return out;
}

image::SharedBytes block_without_orientation(const image::SharedBytes& exif) {
    const auto p = rewrite_patch(block_reader(exif));
    if (!p) return exif;
    return exif.with_replaced(p->at, p->bytes, p->truncate);
}

VlmResult<std::optional<Image>> exif_transpose(const Image& image) {
    // The block as the image holds it (a TIFF file's stays compact).
    const auto exif = image.exif_metadata();
    if (!exif) return std::optional<Image>();
    const auto orientation = find_block_orientation(*exif, image_block_origin(*exif));
    if (!orientation) return std::optional<Image>();
    const auto method = transpose_method(*orientation);
    auto turned = geometry_front::transpose(image, *method);
    if (!turned) return std::unexpected(std::move(turned).error());
    auto loaded = image::materialized_branch(*turned);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    image::SharedBytes rewritten = block_without_orientation(*exif);
    if (auto* m = loaded->get_if_mut<Image::Materialized>())
        m->exif = std::move(rewritten);
    else if (auto* ix = loaded->get_if_mut<Image::Indexed>())
        ix->exif = std::move(rewritten);
    return std::optional<Image>(std::move(*loaded));
}

}  // namespace vellum::ops::exif_orientation
