// Entries of a type their tag cannot hold, and tags given twice in one directory.
//
// The four size tags (ImageWidth, ImageLength, TileWidth, TileLength) are read from BYTE,
// SHORT and LONG entries; a first or lone size entry of any other type refuses the file
// with "TIFF {name} has an invalid field type". A tag belongs to its first entry: a later
// entry with the same tag, whatever its type or value, leaves the file reading exactly as
// the file without it (inspection, pixels, metadata, opaque blocks and page count).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using pictor::codecs::error::CodecError;
using tiff_test::Bytes;
using tiff_test::Field;
using tiff_test::message_of;
using tiff_test::TiffBuilder;

namespace {
namespace entry_types_test {

constexpr std::uint32_t kWidth = 20, kHeight = 18, kTile = 16, kRowsPerStrip = 7;

// The value `v` as one value of `type` in the file's byte order: integers in their
// width, RATIONAL as v / 1, FLOAT and DOUBLE by their bits, ASCII as decimal digits
// ending in NUL (the count is the string's length); a type TIFF does not define holds
// v in 4 bytes.
Field typed(std::uint16_t tag, std::uint16_t type, std::uint32_t v, bool be) {
    Bytes b;
    auto put = [&](std::uint64_t x, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(x >> 8 * (be ? bytes - 1 - i : i)));
    };
    switch (type) {
        case decode::kAscii: {
            const std::string s = std::to_string(v);
            b.assign(s.begin(), s.end());
            b.push_back(0);
            return Field{tag, type, static_cast<std::uint32_t>(b.size()), b};
        }
        case decode::kRational:
        case decode::kSRational:
            put(v, 4);
            put(1, 4);
            break;
        case decode::kFloat: {
            const float f = static_cast<float>(v);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(bits, 4);
            break;
        }
        case decode::kDouble: {
            const double d = v;
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(bits, 8);
            break;
        }
        default: {
            const std::uint64_t size = decode::field_type_size(type);
            put(v, size == 0 ? 4 : static_cast<unsigned>(size));
        }
    }
    return Field{tag, type, 1, b};
}

// A grey 8-bit page of kWidth x kHeight in strips or tiles: its entries in ascending tag
// order, with a Software string (metadata) and a private UNDEFINED entry (an opaque
// block). Sizes are LONG.
struct Page {
    bool be = false, tiles = false;
    std::vector<Field> fields;
};

// The entries of the page; `offsets` and `counts` place its blocks.
std::vector<Field> page_fields(bool be, bool tiles, const std::vector<std::uint32_t>& offsets,
                               const std::vector<std::uint32_t>& counts) {
    auto shorts = [&](std::uint16_t tag, std::uint16_t v) { return typed(tag, decode::kShort, v, be); };
    auto longs = [&](std::uint16_t tag, const std::vector<std::uint32_t>& v) {
        Bytes b;
        for (auto x : v) tiff_test::put32(b, x, be);
        return Field{tag, decode::kLong, static_cast<std::uint32_t>(v.size()), b};
    };
    std::vector<Field> f = {longs(256, {kWidth}), longs(257, {kHeight}), shorts(258, 8), shorts(259, 1),
                            shorts(262, 1)};
    if (!tiles) f.push_back(longs(273, offsets));
    if (!tiles) f.push_back(longs(278, {kRowsPerStrip}));
    if (!tiles) f.push_back(longs(279, counts));
    f.push_back(Field{305, decode::kAscii, 13, {'e', 'n', 't', 'r', 'y', ' ', 't', 'y', 'p', 'e', 's', '!', 0}});
    if (tiles) {
        f.push_back(longs(322, {kTile}));
        f.push_back(longs(323, {kTile}));
        f.push_back(longs(324, offsets));
        f.push_back(longs(325, counts));
    }
    f.push_back(Field{65000, decode::kUndefined, 6, {1, 2, 3, 4, 5, 6}});
    return f;
}

using Edit = std::function<void(std::vector<Field>&)>;

// A two-page file of the picture: `edit_first` changes the first page's entries and
// `edit_second` the second's (both pages share the blocks).
Bytes two_pages(bool be, bool tiles, const Edit& edit_first, const Edit& edit_second = {}) {
    const std::size_t row = kWidth;
    const Bytes image = tiff_test::pattern(row * kHeight, 11);
    TiffBuilder t(be);
    std::vector<std::uint32_t> offsets, counts;
    if (!tiles) {
        for (std::uint32_t y = 0; y < kHeight; y += kRowsPerStrip) {
            const std::uint32_t rows = std::min(kRowsPerStrip, kHeight - y);
            offsets.push_back(t.blob(Bytes(image.begin() + y * row, image.begin() + (y + rows) * row)));
            counts.push_back(static_cast<std::uint32_t>(rows * row));
        }
    } else {
        for (std::uint32_t ty = 0; ty < kHeight; ty += kTile) {
            for (std::uint32_t tx = 0; tx < kWidth; tx += kTile) {
                Bytes tile(kTile * kTile, 0x33);
                for (std::uint32_t y = ty; y < std::min(kHeight, ty + kTile); ++y) {
                    for (std::uint32_t x = tx; x < std::min(kWidth, tx + kTile); ++x) {
                        tile[(y - ty) * kTile + (x - tx)] = image[y * row + x];
                    }
                }
                offsets.push_back(t.blob(tile));
                counts.push_back(kTile * kTile);
            }
        }
    }
    std::uint32_t ifds[2];
    for (int page = 0; page < 2; ++page) {
        std::vector<Field> fields = page_fields(be, tiles, offsets, counts);
        const Edit& edit = page == 0 ? edit_first : edit_second;
        if (edit) edit(fields);
        for (const Field& f : fields) {
            if (f.placed) {
                t.placed(f.tag, f.type, f.count, *f.placed);
            } else {
                t.raw(f.tag, f.type, f.count, f.value);
            }
        }
        ifds[page] = t.directory();
    }
    t.link(ifds[0], ifds[1]);
    t.first(ifds[0]);
    return t.bytes();
}

// Puts `field` right after the first entry of its tag (or, where the page has none, at
// the end).
void insert_after_first(std::vector<Field>& fields, Field field) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].tag == field.tag) {
            fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(field));
            return;
        }
    }
    fields.push_back(std::move(field));
}
// Puts `field` right before the first entry of its tag.
void insert_before_first(std::vector<Field>& fields, Field field) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].tag == field.tag) {
            fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(i), std::move(field));
            return;
        }
    }
    fields.push_back(std::move(field));
}
void replace(std::vector<Field>& fields, Field field) {
    for (Field& f : fields) {
        if (f.tag == field.tag) {
            f = std::move(field);
            return;
        }
    }
    ADD_FAILURE() << "no entry " << field.tag << " to replace";
}

// What the reader makes of a file: inspection and decode, each a result or a message.
struct Reading {
    std::optional<pictor::types::ImageInfo> info;
    std::string inspect_error;
    std::optional<CodecError::Kind> inspect_kind;
    std::optional<pictor::types::DecodedImage> image;
    std::string decode_error;
};

Reading read(const Bytes& file) {
    Reading r;
    if (auto info = inspect::inspect_tiff(file)) {
        r.info = *info;
    } else {
        r.inspect_error = message_of(info.error());
        r.inspect_kind = info.error().innermost().kind();
    }
    if (auto image = decode::decode_ifd(file)) {
        r.image = std::move(image->first);
    } else {
        r.decode_error = message_of(image.error());
    }
    return r;
}

void expect_same(const Reading& got, const Reading& want, const std::string& what) {
    EXPECT_EQ(got.inspect_error, want.inspect_error) << what;
    EXPECT_EQ(got.decode_error, want.decode_error) << what;
    EXPECT_EQ(got.info.has_value(), want.info.has_value()) << what;
    if (got.info && want.info) {
        EXPECT_TRUE(*got.info == *want.info) << what << ": inspection differs (mode, size, page count ...)";
    }
    EXPECT_EQ(got.image.has_value(), want.image.has_value()) << what;
    if (got.image && want.image) {
        EXPECT_EQ(got.image->width, want.image->width) << what;
        EXPECT_EQ(got.image->height, want.image->height) << what;
        EXPECT_TRUE(got.image->pixel_bytes().size() == want.image->pixel_bytes().size() &&
                    std::equal(got.image->pixel_bytes().begin(), got.image->pixel_bytes().end(),
                               want.image->pixel_bytes().begin()))
            << what << ": pixels differ";
        EXPECT_TRUE(got.image->metadata == want.image->metadata) << what << ": metadata differs";
        EXPECT_TRUE(got.image->opaque_blocks == want.image->opaque_blocks) << what << ": opaque blocks differ";
        EXPECT_TRUE(*got.image == *want.image) << what;
    }
}

const char* size_name(std::uint16_t tag) {
    return tag == 256 ? "width" : tag == 257 ? "height" : tag == 322 ? "tile width" : "tile height";
}
std::uint32_t size_value(std::uint16_t tag) { return tag == 256 ? kWidth : tag == 257 ? kHeight : kTile; }

// Every TIFF 6.0 type, the types classic TIFF does not use (13 IFD, 16 to 18 the 64-bit
// ones), the ones no version defines (0, 14, 15) and one far out.
std::vector<std::uint16_t> every_type() {
    std::vector<std::uint16_t> types;
    for (std::uint16_t t = 0; t <= 18; ++t) types.push_back(t);
    types.push_back(16384);
    return types;
}

std::string where(bool be, bool tiles) { return std::string(be ? "MM" : "II") + (tiles ? ", tiles" : ", strips"); }

}  // namespace entry_types_test
}  // namespace

using namespace entry_types_test;

TEST(TiffEntryTypes, EveryTypeOfEachSizeTag) {
    // Each size tag of each type, lone, after an entry of its tag and before one, both byte
    // orders: BYTE, SHORT and LONG read as the LONG the twin holds; any other type refuses
    // the file when it is the first entry of its tag, with its text at inspection and at
    // decode, and is passed over after one.
    for (std::uint16_t tag : {256, 257, 322, 323}) {
        const bool tiles = tag >= 322;
        for (bool be : {false, true}) {
            const Reading twin = read(two_pages(be, tiles, {}));
            ASSERT_TRUE(twin.info && twin.image) << twin.inspect_error << twin.decode_error;
            for (std::uint16_t type : every_type()) {
                const std::string what = "tag " + std::to_string(tag) + ", type " + std::to_string(type) + ", " +
                                         where(be, tiles);
                const Field entry = typed(tag, type, size_value(tag), be);
                const bool readable = type == decode::kByte || type == decode::kShort || type == decode::kLong;
                const std::string refusal = std::string("TIFF ") + size_name(tag) + " has an invalid field type";

                const Bytes lone = two_pages(be, tiles, [&](auto& f) { replace(f, entry); });
                if (readable) {
                    expect_same(read(lone), twin, what + ", lone");
                } else {
                    const Reading r = read(lone);
                    EXPECT_EQ(r.inspect_error, refusal) << what << ", lone";
                    EXPECT_EQ(r.decode_error, refusal) << what << ", lone";
                    EXPECT_EQ(r.inspect_kind, CodecError::Kind::Dimensions) << what << ", lone";
                }

                // A later entry of the tag changes nothing, whatever its type; its value is
                // another size, so reading it would show.
                const Field later = typed(tag, type, size_value(tag) - 3, be);
                expect_same(read(two_pages(be, tiles, [&](auto& f) { insert_after_first(f, later); })), twin,
                            what + ", after the tag's entry");

                // Before the tag's LONG entry it is the tag's entry.
                const Reading first = read(two_pages(be, tiles, [&](auto& f) { insert_before_first(f, entry); }));
                if (readable) {
                    expect_same(first, twin, what + ", before the tag's entry");
                } else {
                    EXPECT_EQ(first.inspect_error, refusal) << what << ", before the tag's entry";
                    EXPECT_EQ(first.decode_error, refusal) << what << ", before the tag's entry";
                }
            }
        }
    }
}

TEST(TiffEntryTypes, LaterEntriesOfATagArePassedOver) {
    // Every tag the reader looks at (and a metadata, a private and an unlisted one) given a
    // second time, right after its first entry or at the end of the directory, on the
    // first page or on the second only: of a type TIFF does not define, ASCII, of no type,
    // an integer type with another value, or a value lying past the end of the file. The
    // file reads exactly as the one without the second entry: the same inspection, page
    // count, pixels, metadata and opaque blocks.
    const std::uint16_t tags[] = {256, 257, 258, 259, 262, 266, 270, 273, 277, 278, 279, 284, 305,
                                  317, 320, 322, 323, 324, 325, 338, 339, 530, 34675, 65000, 700};
    struct Later {
        const char* name;
        std::function<Field(std::uint16_t tag, bool be)> make;
    };
    const Later laters[] = {
        {"type 16384", [](std::uint16_t tag, bool be) { return typed(tag, 16384, 2, be); }},
        {"type 0", [](std::uint16_t tag, bool be) { return typed(tag, 0, 2, be); }},
        {"ASCII", [](std::uint16_t tag, bool be) { return typed(tag, decode::kAscii, 4, be); }},
        {"ASCII of 40 bytes", [](std::uint16_t tag, bool) {
             return Field{tag, decode::kAscii, 40, Bytes(40, 'x')};
         }},
        {"RATIONAL", [](std::uint16_t tag, bool be) { return typed(tag, decode::kRational, 2, be); }},
        {"SHORT 2", [](std::uint16_t tag, bool be) { return typed(tag, decode::kShort, 2, be); }},
        {"three BYTEs 2", [](std::uint16_t tag, bool) { return Field{tag, decode::kByte, 3, {2, 2, 2}}; }},
        {"LONGs past the end", [](std::uint16_t tag, bool) {
             return Field{tag, decode::kLong, 25, {}, 0x00F00000u};
         }},
    };
    for (bool tiles : {false, true}) {
        for (bool be : {false, true}) {
            for (std::uint16_t tag : tags) {
                // The file's own entry of the tag, or a first one of SHORT 1 where it has none.
                const Edit first_entry = [&](std::vector<Field>& f) {
                    for (const Field& e : f) {
                        if (e.tag == tag) return;
                    }
                    f.push_back(typed(tag, decode::kShort, 1, be));
                };
                const Reading twin = read(two_pages(be, tiles, first_entry, first_entry));
                for (const Later& later : laters) {
                    for (int placement = 0; placement < 3; ++placement) {
                        const std::string what = std::string(later.name) + " after tag " + std::to_string(tag) + ", " +
                                                 where(be, tiles) +
                                                 (placement == 0   ? ", next to it"
                                                  : placement == 1 ? ", last in the directory"
                                                                   : ", second page only");
                        const Edit edited = [&](std::vector<Field>& f) {
                            first_entry(f);
                            if (placement == 0) {
                                insert_after_first(f, later.make(tag, be));
                            } else {
                                f.push_back(later.make(tag, be));
                            }
                        };
                        const Bytes file = placement == 2 ? two_pages(be, tiles, first_entry, edited)
                                                          : two_pages(be, tiles, edited, first_entry);
                        expect_same(read(file), twin, what);
                    }
                }
            }
        }
    }
}

TEST(TiffEntryTypes, LaterEntriesAreListedAndNothingElse) {
    // The directory lists every entry's tag and type, and files only the first entry of a
    // tag: a second Software string and a second private block are not copied, and the
    // lookups read the first entry.
    TiffBuilder t(true);
    t.raw(256, decode::kByte, 1, {9});
    t.raw(256, 16384, 1, {0, 0, 0, 1});
    t.shorts(258, {8});
    t.raw(258, decode::kRational, 1, {0, 0, 0, 16, 0, 0, 0, 1});
    t.raw(305, decode::kAscii, 4, {'o', 'n', 'e', 0});
    t.raw(305, decode::kAscii, 4, {'t', 'w', 'o', 0});
    t.raw(65000, decode::kUndefined, 2, {1, 2});
    t.raw(65000, decode::kShort, 1, {0, 3});
    t.placed(65000, decode::kLong, 25, 0x00F00000u);
    const Bytes file = t.finish();
    auto d = decode::Directory::parse(file, t.ifd_offset(), true);
    ASSERT_TRUE(d) << message_of(d.error());
    EXPECT_EQ(d->tag_types.size(), 9u);
    EXPECT_EQ(d->first_type(256), decode::kByte);
    EXPECT_EQ(d->values(256), (std::vector<std::uint64_t>{9}));
    EXPECT_EQ(d->values(258), (std::vector<std::uint64_t>{8}));
    ASSERT_EQ(d->metadata.size(), 1u);
    EXPECT_EQ(d->metadata[0].value, (Bytes{'o', 'n', 'e', 0}));
    ASSERT_EQ(d->opaque_blocks.size(), 1u);
    EXPECT_EQ(d->opaque_blocks[0].payload, (Bytes{1, 2}));
    EXPECT_EQ(d->find(65000), nullptr);  // the first entry is UNDEFINED: no integer entry
}

TEST(TiffEntryTypes, EveryTagNumberGivenTwice) {
    // Every tag number with a first entry of SHORT 7, then again of a type TIFF does not
    // define, of no type, as ASCII and as LONGs past the end of the file: the directory
    // parses as the one with the first entry only, with the same values, metadata and
    // opaque blocks.
    for (std::uint32_t tag = 0; tag <= 0xFFFF; ++tag) {
        const bool be = tag % 2 == 1;
        const auto tg = static_cast<std::uint16_t>(tag);
        auto build = [&](bool later) {
            TiffBuilder t(be);
            t.shorts(tg, {7});
            if (later) {
                t.raw(tg, 16384, 1, {0, 0, 0, 9});
                t.raw(tg, 0, 1, {0, 0, 0, 9});
                t.raw(tg, decode::kAscii, 4, {'9', '9', '9', 0});
                t.placed(tg, decode::kLong, 25, 0x00F00000u);
            }
            Bytes file = t.finish();
            return std::pair{file, t.ifd_offset()};
        };
        const auto [plain, plain_at] = build(false);
        const auto [twice, twice_at] = build(true);
        auto want = decode::Directory::parse(plain, plain_at, be);
        auto got = decode::Directory::parse(twice, twice_at, be);
        ASSERT_TRUE(want) << tag << ": " << message_of(want.error());
        ASSERT_TRUE(got) << tag << ": " << message_of(got.error());
        EXPECT_EQ(got->values(tg), want->values(tg)) << tag;
        EXPECT_EQ(got->entries.size(), want->entries.size()) << tag;
        EXPECT_TRUE(got->metadata == want->metadata) << tag;
        EXPECT_TRUE(got->opaque_blocks == want->opaque_blocks) << tag;
        EXPECT_EQ(got->tag_types.size(), 5u) << tag;
    }
}
