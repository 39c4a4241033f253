#include "pictor/codecs/jpeg/decode/parser.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace pictor::codecs::jpeg::decode::parser {

using error::CodecError;

namespace {

constexpr std::string_view kMarker = "jpeg_marker";
constexpr std::string_view kSof = "jpeg_sof";
constexpr std::string_view kDht = "jpeg_dht";
constexpr std::string_view kDqt = "jpeg_dqt";
constexpr std::string_view kDri = "jpeg_dri";
constexpr std::string_view kSos = "jpeg_sos";
constexpr std::string_view kApp14 = "jpeg_app14";
constexpr std::string_view kMetadata = "jpeg_metadata";
constexpr std::string_view kSegment = "jpeg_segment";

using Bytes = std::span<const std::uint8_t>;
template <class T>
using Result = std::expected<T, CodecError>;

Result<std::uint16_t> read_u16(Bytes b, std::uint64_t& cursor) {
    if (cursor >= b.size() || b.size() - cursor < 2) {
        return std::unexpected(CodecError::need_more("truncated JPEG 16-bit field", cursor + 2));
    }
    const auto v = static_cast<std::uint16_t>((b[cursor] << 8) | b[cursor + 1]);
    cursor += 2;
    return v;
}

// One walk over a file; every segment handler reads from `f`, the offset of the marker's
// 0xFF, and leaves `p` after what it consumed.
class Parser {
public:
    explicit Parser(Bytes b) : b_(b), n_(b.size()) {}

    Result<JpegInfo> run();

private:
    Bytes b_;
    std::uint64_t n_;
    std::uint64_t p_ = 2;       // parse position
    std::uint64_t search_ = 2;  // where the search for the current segment's marker began
    bool have_frame_ = false;
    bool done_ = false;
    std::vector<bool> scanned_;  // per frame component: a scan has named it
    JpegInfo info_;

    CodecError located(CodecError e, std::string_view identity) const {
        return CodecError::at(std::move(e), search_, identity);
    }
    Result<std::uint64_t> length(std::uint64_t f, std::string_view identity) const {
        if (f + 3 >= n_) return std::unexpected(located(CodecError::need_more("truncated JPEG 16-bit field", f + 4), identity));
        return (std::uint64_t{b_[f + 2]} << 8) | b_[f + 3];
    }

    Result<std::pair<std::uint64_t, std::uint8_t>> find_marker() const;
    Result<void> frame(std::uint64_t f, std::uint8_t code);
    Result<void> frame_body(std::uint64_t f, std::uint8_t code);
    Result<void> dht(std::uint64_t f);
    Result<void> dht_body(std::uint64_t f, std::uint64_t len);
    Result<void> dqt(std::uint64_t f);
    Result<void> dqt_body(std::uint64_t f, std::uint64_t len);
    Result<void> sos(std::uint64_t f);
    Result<void> sos_body(std::uint64_t f);
    Result<void> skip(std::uint64_t f, std::string_view identity);
    Result<void> metadata(std::uint64_t f);
    Result<void> app14(std::uint64_t f);
};

Result<std::pair<std::uint64_t, std::uint8_t>> Parser::find_marker() const {
    const auto ended = [&] {
        return CodecError::at(CodecError::need_more("JPEG marker stream ended unexpectedly", n_ + 1), search_, kMarker);
    };
    std::uint64_t f = p_;
    for (;;) {
        while (f < n_ && b_[f] != 0xFF) ++f;
        if (f >= n_) return std::unexpected(ended());
        // Runs of 0xFF before the code are fill bytes.
        for (;;) {
            if (f + 1 == n_) {
                return std::unexpected(
                    CodecError::at(CodecError::need_more("truncated JPEG marker code", f + 2), search_, kMarker));
            }
            if (b_[f + 1] != 0xFF) break;
            ++f;
        }
        const std::uint8_t c = b_[f + 1];
        if (c == 0x00) {
            f += 2;
            continue;
        }
        return std::pair{f, c};
    }
}

Result<JpegInfo> Parser::run() {
    if (n_ < 2) return std::unexpected(CodecError::need_more("truncated JPEG 16-bit field", 2));
    if (b_[0] != 0xFF || b_[1] != 0xD8) return std::unexpected(CodecError::malformed("invalid JPEG SOI marker"));
    while (!done_) {
        search_ = p_;
        if (p_ >= n_) {
            return std::unexpected(
                CodecError::at(CodecError::need_more("JPEG marker stream ended unexpectedly", n_ + 1), p_, kMarker));
        }
        PICTOR_TRY_ASSIGN(const auto marker, find_marker());
        const auto [f, c] = marker;
        Result<void> r;
        switch (c) {
            case 0xC0:
            case 0xC2: r = frame(f, c); break;
            case 0xC1:
                // Extended sequential with 8-bit samples codes exactly like a baseline frame
                // (the encoder merely uses 16-bit quantisation tables); other precisions
                // stay unknown segments.
                if (f + 4 < n_ && b_[f + 4] == 8) {
                    r = frame(f, c);
                } else {
                    r = skip(f, kSegment);
                }
                break;
            case 0xC4: r = dht(f); break;
            case 0xDB: r = dqt(f); break;
            case 0xDD: {
                PICTOR_TRY(length(f, kDri));
                std::uint64_t at = f + 4;
                auto v = read_u16(b_, at);
                if (!v) return std::unexpected(located(std::move(v).error(), kDri));
                info_.restart_interval = *v;
                p_ = f + 6;
                break;
            }
            case 0xDA: r = sos(f); break;
            case 0xEE: r = app14(f); break;
            case 0xD9:
                if (info_.scans.empty()) return std::unexpected(CodecError::malformed("JPEG contains no scan"));
                info_.eoi_offset = f;
                done_ = true;
                break;
            case 0x01: return std::unexpected(CodecError::malformed("unexpected JPEG TEM marker"));
            default:
                if (c >= 0xD0 && c <= 0xD7) {
                    p_ = f + 2;
                } else if ((c >= 0xE0 && c <= 0xEF) || c == 0xFE) {
                    r = metadata(f);
                } else {
                    r = skip(f, kSegment);
                }
                break;
        }
        if (!r) return std::unexpected(std::move(r).error());
    }
    return std::move(info_);
}

Result<void> Parser::skip(std::uint64_t f, std::string_view identity) {
    PICTOR_TRY_ASSIGN(const std::uint64_t len, length(f, identity));
    p_ = len < 2 ? f + 4 : f + 2 + len;
    return {};
}

Result<void> Parser::metadata(std::uint64_t f) {
    PICTOR_TRY_ASSIGN(const std::uint64_t len, length(f, kMetadata));
    if (len < 2) {
        p_ = f + 4;
        return {};
    }
    if (n_ - (f + 4) < len - 2) {
        return std::unexpected(located(CodecError::need_more("truncated JPEG metadata marker payload", f + 2 + len), kMetadata));
    }
    // "JFIF", a zero byte, version (2), units (1), densities (4) and thumbnail size (2): a
    // shorter APP0 segment is not taken for JFIF, as other readers do not take it.
    static constexpr std::string_view JFIF_ID{"JFIF\0", 5};
    if (b_[f + 1] == 0xE0 && len >= 16 &&
        std::equal(JFIF_ID.begin(), JFIF_ID.end(), b_.begin() + static_cast<std::ptrdiff_t>(f + 4))) {
        info_.jfif = true;
    }
    p_ = f + 2 + len;
    return {};
}

Result<void> Parser::app14(std::uint64_t f) {
    PICTOR_TRY_ASSIGN(const std::uint64_t len, length(f, kApp14));
    if (len < 2) {
        p_ = f + 4;
        return {};
    }
    const std::uint64_t have = n_ - (f + 4);
    if (have < len - 2) return std::unexpected(CodecError::need_more("truncated JPEG APP14 payload", f + 2 + len));
    if (have >= 5 && len >= 14 && std::equal(b_.begin() + static_cast<std::ptrdiff_t>(f + 4),
                                             b_.begin() + static_cast<std::ptrdiff_t>(f + 9), "Adobe")) {
        info_.adobe = true;
        // "Adobe", version (2), flags0 (2), flags1 (2), transform: the payload's twelfth byte,
        // present because the payload holds at least 12 bytes.
        info_.adobe_transform = b_[f + 15];
    }
    p_ = f + 2 + len;
    return {};
}

Result<void> Parser::frame(std::uint64_t f, std::uint8_t code) {
    if (have_frame_) return std::unexpected(CodecError::malformed("duplicate JPEG frame header"));
    auto r = frame_body(f, code);
    if (!r) return std::unexpected(located(std::move(r).error(), kSof));
    return {};
}

Result<void> Parser::frame_body(std::uint64_t f, std::uint8_t code) {
    std::uint64_t at = f + 2;
    PICTOR_TRY(read_u16(b_, at));
    PICTOR_TRY_ASSIGN(const std::uint8_t precision, read_u8(b_, at));
    if (precision != 8) return std::unexpected(CodecError::malformed("unsupported JPEG sample precision"));
    PICTOR_TRY_ASSIGN(const std::uint16_t height, read_u16(b_, at));
    PICTOR_TRY_ASSIGN(const std::uint16_t width, read_u16(b_, at));
    if (height == 0 || width == 0) return std::unexpected(CodecError::malformed("JPEG frame dimensions must be nonzero"));
    if (std::uint64_t{width} * height > kMaxPixels) {
        return std::unexpected(CodecError::dimensions("JPEG dimensions exceed Vellum's decompression-bomb limit"));
    }
    PICTOR_TRY_ASSIGN(const std::uint8_t count, read_u8(b_, at));
    if (count != 1 && count != 3 && count != 4) {
        return std::unexpected(CodecError::malformed("unsupported JPEG component count"));
    }
    std::vector<FrameComponent> comps;
    comps.reserve(count);
    std::uint8_t h_max = 0, v_max = 0;
    for (std::uint8_t i = 0; i < count; ++i) {
        PICTOR_TRY_ASSIGN(const std::uint8_t id, read_u8(b_, at));
        PICTOR_TRY_ASSIGN(const std::uint8_t sampling, read_u8(b_, at));
        PICTOR_TRY_ASSIGN(const std::uint8_t tq, read_u8(b_, at));
        const std::uint8_t h = sampling >> 4, v = sampling & 15;
        if (sampling > 0x4F || h == 0 || v < 1 || v > 4) {
            return std::unexpected(CodecError::malformed("invalid JPEG sampling factor"));
        }
        if (tq > 3) return std::unexpected(CodecError::malformed("invalid JPEG quantization table selector"));
        comps.push_back({id, h, v, tq});
        h_max = std::max(h_max, h);
        v_max = std::max(v_max, v);
    }
    info_.components = std::move(comps);
    info_.latched_quant.assign(count, std::nullopt);
    scanned_.assign(count, false);
    info_.width = width;
    info_.height = height;
    info_.component_count = count;
    info_.h_max = h_max;
    info_.v_max = v_max;
    info_.progressive = code == 0xC2;
    have_frame_ = true;
    p_ = at;
    return {};
}

Result<void> Parser::dht(std::uint64_t f) {
    PICTOR_TRY_ASSIGN(const std::uint64_t len, length(f, kDht));
    auto r = dht_body(f, len);
    if (!r) return std::unexpected(located(std::move(r).error(), kDht));
    return {};
}

Result<void> Parser::dht_body(std::uint64_t f, std::uint64_t len) {
    if (len <= 2) {
        p_ = f + 4;
        return {};
    }
    const std::uint64_t seg_end = f + 2 + len;
    std::uint64_t at = f + 4;
    while (at < seg_end) {
        PICTOR_TRY_ASSIGN(const std::uint8_t tcth, read_u8(b_, at));
        const std::uint8_t tc = tcth >> 4, th = tcth & 15;
        if (th > 3) return std::unexpected(CodecError::malformed("invalid JPEG Huffman table id"));
        std::array<std::uint8_t, 16> counts;
        std::uint64_t total = 0;
        for (auto& c : counts) {
            PICTOR_TRY_ASSIGN(c, read_u8(b_, at));
            total += c;
        }
        if (total > n_ - at) return std::unexpected(CodecError::need_more("truncated JPEG byte", n_ + 1));
        const Bytes symbols = b_.subspan(at, total);
        at += total;
        const std::uint8_t klass = tc == 0 ? 0 : (tc == 1 ? 1 : 2);
        huffman::SharedTable table;
        if (const auto* standard = huffman::standard_table_for(klass, counts, symbols)) {
            table = *standard;
        } else {
            table = std::make_shared<const huffman::HuffTable>(huffman::HuffTable::build(counts, symbols));
        }
        TableSlots& slots = tc == 0 ? info_.dc_tables : info_.ac_tables;
        if (slots.size() <= th) slots.resize(th + 1);
        slots[th] = std::move(table);
        if (at < seg_end && at >= n_) return std::unexpected(CodecError::need_more("truncated JPEG byte field", at + 1));
    }
    p_ = at;
    return {};
}

Result<void> Parser::dqt(std::uint64_t f) {
    PICTOR_TRY_ASSIGN(const std::uint64_t len, length(f, kDqt));
    auto r = dqt_body(f, len);
    if (!r) return std::unexpected(located(std::move(r).error(), kDqt));
    return {};
}

Result<void> Parser::dqt_body(std::uint64_t f, std::uint64_t len) {
    if (len <= 2) {
        p_ = f + 4;
        return {};
    }
    const std::uint64_t seg_end = f + 2 + len;
    std::uint64_t at = f + 4;
    while (at < seg_end) {
        PICTOR_TRY_ASSIGN(const std::uint8_t pqtq, read_u8(b_, at));
        const std::uint8_t tq = pqtq & 15;
        if (tq > 3) return std::unexpected(CodecError::malformed("invalid JPEG quantization table id"));
        QuantValues values;
        for (auto& v : values) {
            if (pqtq > 0x0F) {
                PICTOR_TRY_ASSIGN(v, read_u16(b_, at));
            } else {
                PICTOR_TRY_ASSIGN(v, read_u8(b_, at));
            }
        }
        if (info_.quant_tables.size() <= tq) info_.quant_tables.resize(tq + 1);
        info_.quant_tables[tq] = values;
        if (at < seg_end && at >= n_) return std::unexpected(CodecError::need_more("truncated JPEG byte field", at + 1));
    }
    p_ = at;
    return {};
}

Result<void> Parser::sos(std::uint64_t f) {
    if (!have_frame_) return std::unexpected(CodecError::malformed("JPEG scan precedes the frame header"));
    PICTOR_TRY(length(f, kSos));
    // Each scan costs a pass over the whole image, so a small file of many empty scans
    // would buy unbounded work.
    if (info_.scans.size() >= kMaxScans) {
        return std::unexpected(located(CodecError::malformed("JPEG has too many scans"), kSos));
    }
    auto r = sos_body(f);
    if (!r) return std::unexpected(located(std::move(r).error(), kSos));
    return {};
}

Result<void> Parser::sos_body(std::uint64_t f) {
    std::uint64_t at = f + 4;
    PICTOR_TRY_ASSIGN(const std::uint8_t count, read_u8(b_, at));
    if (count == 0) return std::unexpected(CodecError::malformed("JPEG scan has no components"));
    ScanInfo scan;
    scan.components.reserve(count);
    std::uint32_t blocks_per_mcu = 0;
    std::vector<bool> named(info_.components.size(), false);  // by an earlier entry of this scan
    for (std::uint8_t i = 0; i < count; ++i) {
        PICTOR_TRY_ASSIGN(const std::uint8_t id, read_u8(b_, at));
        PICTOR_TRY_ASSIGN(const std::uint8_t tables, read_u8(b_, at));
        // Frame components may share an id: an entry takes the first component of its id that
        // no earlier entry of this scan has taken, so a frame of ids 1, 2, 3, 1 scanned as
        // 1, 2, 3, 1 fills its four components in order, as other readers fill them. An id
        // whose components are all taken already, and a scan's lone entry, take the first.
        auto it = std::ranges::find_if(info_.components, [&](const FrameComponent& c) {
            return c.id == id && !named[static_cast<std::size_t>(&c - info_.components.data())];
        });
        if (it == info_.components.end()) it = std::ranges::find(info_.components, id, &FrameComponent::id);
        if (it == info_.components.end()) {
            return std::unexpected(CodecError::malformed("JPEG scan references an unknown component"));
        }
        if (tables > 0x3F || (tables & 15) > 3) {
            return std::unexpected(CodecError::malformed("invalid JPEG scan Huffman table selector"));
        }
        const auto index = static_cast<std::uint64_t>(it - info_.components.begin());
        named[index] = true;
        scan.components.push_back({index, static_cast<std::uint8_t>(tables >> 4), static_cast<std::uint8_t>(tables & 15)});
        blocks_per_mcu += std::uint32_t{it->h} * it->v;
    }
    // An interleaved MCU holds at most ten blocks; more would let a tiny file demand
    // arbitrary work per MCU and breaks every decoder's MCU buffers.
    if (count > 1 && blocks_per_mcu > 10) {
        return std::unexpected(CodecError::malformed("JPEG scan has too many blocks per MCU"));
    }
    PICTOR_TRY_ASSIGN(scan.ss, read_u8(b_, at));
    PICTOR_TRY_ASSIGN(scan.se, read_u8(b_, at));
    PICTOR_TRY_ASSIGN(const std::uint8_t ahal, read_u8(b_, at));
    scan.ah = ahal >> 4;
    scan.al = ahal & 15;
    scan.entropy_start = at;
    scan.restart_interval = info_.restart_interval;
    // A component keeps the quantisation table it has when its first scan begins, as other
    // readers keep it; a DQT between or after the scans changes only components not yet seen.
    for (const ScanComponent& sc : scan.components) {
        if (scanned_[sc.component]) continue;
        scanned_[sc.component] = true;
        const std::uint8_t tq = info_.components[sc.component].tq;
        if (tq < info_.quant_tables.size()) info_.latched_quant[sc.component] = info_.quant_tables[tq];
    }

    // The entropy-coded data runs to the first marker that is neither a stuffed byte nor RSTn.
    bool restart_markers = false;
    std::uint64_t e = at;
    std::uint64_t end = n_;
    for (;;) {
        // The library's byte search: the data is most of the file and 0xFF is rare in it.
        const void* ff = e < n_ ? std::memchr(b_.data() + e, 0xFF, static_cast<std::size_t>(n_ - e)) : nullptr;
        e = ff != nullptr ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) - b_.data()) : n_;
        if (e >= n_ || e + 1 >= n_) break;
        const std::uint8_t next = b_[e + 1];
        if (next == 0x00) {
            e += 2;
        } else if (next >= 0xD0 && next <= 0xD7) {
            restart_markers = true;
            e += 2;
        } else {
            end = e;
            break;
        }
    }
    scan.entropy_end = end;
    info_.has_restart_markers = info_.has_restart_markers || restart_markers;
    const bool first = info_.scans.empty();
    if (first) {
        info_.first_scan_components = scan.components;
        info_.entropy_start = scan.entropy_start;
        // Other readers settle the colour space when the first scan begins, so a JFIF or Adobe
        // segment between the scans of a progressive file does not change it.
        info_.stored_rgb = stores_rgb(info_);
    }
    if (info_.progressive) {
        scan.dc_tables = info_.dc_tables;
        scan.ac_tables = info_.ac_tables;
        info_.scans.push_back(std::move(scan));
        p_ = end;
        return {};
    }
    const std::uint64_t start = scan.entropy_start;
    info_.scans.push_back(std::move(scan));
    done_ = true;
    if (!restart_markers && end + 1 < n_ && b_[end] == 0xFF && b_[end + 1] == 0xD9) {
        info_.eoi_offset = end;
        return {};
    }
    // Table, restart-interval, DNL, DAC, APPn and COM segments and TEM markers may stand
    // between the data and the EOI; the segments are passed over by their lengths, so that an
    // FF D9 inside one (an EXIF thumbnail, a table's values) is not taken for the end. They are
    // not read: the scan is decoded with the tables in force when it began.
    if (const auto eoi = eoi_after_segments(b_, end)) {
        info_.eoi_offset = *eoi;
        return {};
    }
    PICTOR_TRY_ASSIGN(info_.eoi_offset, find_eoi(b_, start));
    return {};
}

}  // namespace

bool stores_rgb(const JpegInfo& info) {
    if (info.component_count != 3 || info.components.size() != 3) return false;
    if (info.jfif) return false;
    if (info.adobe) return info.adobe_transform == 0;
    return info.components[0].id == 'R' && info.components[1].id == 'G' && info.components[2].id == 'B';
}

std::expected<std::uint8_t, CodecError> read_u8(std::span<const std::uint8_t> bytes, std::uint64_t& cursor) {
    if (cursor >= bytes.size()) return std::unexpected(CodecError::need_more("truncated JPEG byte field", cursor + 1));
    return bytes[cursor++];
}

std::expected<std::uint64_t, CodecError> find_eoi(std::span<const std::uint8_t> bytes, std::uint64_t start) {
    for (std::uint64_t i = start; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) return i;
    }
    return std::unexpected(CodecError::malformed("JPEG entropy stream has no EOI marker"));
}

std::optional<std::uint64_t> eoi_after_segments(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    const std::uint64_t n = bytes.size();
    for (;;) {
        if (at >= n || bytes[at] != 0xFF) return std::nullopt;
        while (at + 1 < n && bytes[at + 1] == 0xFF) ++at;
        if (at + 1 >= n) return std::nullopt;
        const std::uint8_t code = bytes[at + 1];
        if (code == 0xD9) return at;
        if (code == 0x01) {
            at += 2;
            continue;
        }
        const bool passed_over = code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDC || code == 0xDD ||
                                 (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
        if (!passed_over) return std::nullopt;
        if (n - at < 4) return std::nullopt;
        const std::uint64_t len = (std::uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (len < 2) {
            at += 4;
        } else if (n - at - 2 < len) {
            return std::nullopt;
        } else {
            at += 2 + len;
        }
    }
}

std::expected<JpegInfo, CodecError> parse_jpeg(std::span<const std::uint8_t> bytes) {
    return Parser(bytes).run();
}

}  // namespace pictor::codecs::jpeg::decode::parser
