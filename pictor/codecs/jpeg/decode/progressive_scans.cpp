// The scan half of progressive decoding: the four scan kinds of successive approximation,
// decoded unit by unit into the coefficient stores.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <new>

#include "pictor/codecs/jpeg/decode/bit_reader.hpp"
#include "pictor/codecs/jpeg/decode/huffman.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/progressive.hpp"
#include "pictor/cpu_clones.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::jpeg::decode::progressive {

using bit_reader::BitReader;
using error::CodecError;
using error::check_cancelled;
using huffman::HuffTable;

namespace {

template <class T>
using Result = std::expected<T, CodecError>;

// A magnitude category's s bits to the signed value they code.
inline std::int32_t extend(std::uint32_t v, std::uint32_t s) noexcept {
    if (s == 0) return 0;
    if (v & (std::uint32_t{1} << (s - 1))) return static_cast<std::int32_t>(v);
    return static_cast<std::int32_t>(v - ((std::uint32_t{1} << s) - 1));
}

// Shifts that drop the bits leaving 32 bits instead of overflowing.
inline std::int32_t shift_left(std::int32_t v, std::uint32_t al) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << (al & 31));
}

const HuffTable* table_at(const parser::TableSlots& slots, std::uint8_t selector) {
    if (selector >= slots.size() || !slots[selector] || !*slots[selector]) return nullptr;
    return slots[selector]->get();
}

// The scan steps are expanded into each instruction-set clone of the scan loop.
#if defined(__GNUC__)
#define PICTOR_SCAN_INLINE inline __attribute__((always_inline))
#else
#define PICTOR_SCAN_INLINE inline
#endif

enum class Kind { DcFirst, DcRefine, AcFirst, AcRefine };

// What one scan decodes with; the segment state lives in the walk.
struct ScanState {
    Kind kind;
    std::uint32_t ss, se, se_clamped, al;
    std::uint64_t band_upto;  // positions 0..se_clamped
    std::int32_t p1, m1;
    std::uint32_t eobrun = 0;
    std::array<std::int32_t, 4> predictors{};
};

// An end-of-band run of 2^r blocks plus r more bits.
PICTOR_SCAN_INLINE std::uint32_t eob_run(BitReader& reader, std::uint32_t r) noexcept {
    std::uint32_t run = std::uint32_t{1} << r;
    if (r > 0) run += reader.read_bits(r);
    return run;
}

// One correction bit for coefficient k of a block, already non-zero: a 1 moves it one step
// further from zero at this scan's bit, unless that bit is already set.
PICTOR_SCAN_INLINE void correct(CoefficientStore& store, std::size_t block, std::uint32_t k, BitReader& reader,
                    const ScanState& s) noexcept {
    if (reader.read_bits(1) == 0) return;
    if (k != 0) {
        store.refine_nonzero_ac(block, k, s.p1, s.m1);
        return;
    }
    const std::int32_t v = store.get(block, k);
    if ((v & s.p1) == 0) store.set(block, k, numeric::saturating_add(v, v >= 0 ? s.p1 : s.m1));
}

// Correction bits for the non-zero coefficients of `todo`, in order, taken from a 16-bit
// window of the reader while it holds 16 bits, one by one near the end of the data (so the
// bits delivered, the padding past the data and where it is noticed are the same).
PICTOR_SCAN_INLINE void correct_all(CoefficientStore& store, std::size_t block, std::uint64_t todo, BitReader& reader,
                        const ScanState& s) noexcept {
    if ((todo & 1) != 0) {
        correct(store, block, 0, reader, s);
        todo &= todo - 1;
    }
    while (todo != 0) {
        if (reader.bits < 16) reader.fill(0);
        if (reader.bits < 16) {
            for (; todo != 0; todo &= todo - 1) {
                correct(store, block, static_cast<std::uint32_t>(std::countr_zero(todo)), reader, s);
            }
            return;
        }
        const std::uint32_t window = reader.peek(16);
        std::uint32_t used = 0;
        do {
            store.refine_nonzero_ac_bit(block, static_cast<std::uint32_t>(std::countr_zero(todo)),
                                        (window >> (15 - used)) & 1, s.p1, s.m1);
            todo &= todo - 1;
            ++used;
        } while (todo != 0 && used < 16);
        reader.consume(used);
    }
}

// Correction bits for the non-zero coefficients from k to the band's end, in order (a
// correction never makes a coefficient zero, so the mask stays right).
PICTOR_SCAN_INLINE void refine_rest(CoefficientStore& store, std::size_t block, std::uint32_t k, BitReader& reader,
                        const ScanState& s) noexcept {
    correct_all(store, block, store.nonzero[block] & s.band_upto & (k >= 64 ? 0 : ~std::uint64_t{0} << k), reader, s);
}

PICTOR_SCAN_INLINE Result<void> dc_first(CoefficientStore& store, std::size_t block, const HuffTable& table, BitReader& reader,
                      std::int32_t& predictor, std::uint32_t al) {
    PICTOR_TRY_ASSIGN(const std::uint8_t category, huffman::decode_symbol(table, reader));
    if (category > 15) return std::unexpected(CodecError::malformed("invalid progressive JPEG DC coefficient category"));
    if (category != 0) predictor = numeric::saturating_add(predictor, extend(reader.read_bits(category), category));
    store.set(block, 0, shift_left(predictor, al));
    return {};
}

PICTOR_SCAN_INLINE Result<void> ac_first(CoefficientStore& store, std::size_t block, const HuffTable& table, BitReader& reader,
                      ScanState& s) {
    if (s.eobrun != 0) {
        --s.eobrun;
        return {};
    }
    if (s.ss > 63 || s.ss > s.se) return {};
    std::uint32_t k = s.ss;
    for (;;) {
        // One look-up of the value table gives a short code with its magnitude; the bits
        // consumed are the same as symbol by symbol.
        if (reader.bits < huffman::kValueBits) reader.fill(0);
        std::uint32_t e = 0;
        if (reader.bits >= huffman::kValueBits) {
            e = static_cast<std::uint32_t>(table.value_lut[reader.peek(huffman::kValueBits)]);
        }
        // A found entry lies within the kValueBits bits held, so its length is taken off the
        // count directly (here and in the refinement below).
        if ((e & huffman::kHasValue) != 0) {
            k += (e >> 12) & 15;
            // A run past the band ends the block; its magnitude bits stay unread.
            if (k > s.se_clamped) {
                reader.bits -= ((e & 31) - ((e >> 8) & 15));
                return {};
            }
            reader.bits -= (e & 31);
            store.set(block, k, shift_left(static_cast<std::int32_t>(e) >> 16, s.al));
            if (k >= s.se_clamped) return {};
            ++k;
            continue;
        }
        std::uint8_t rs;
        if (e != 0) {
            reader.bits -= (e & 31);
            rs = static_cast<std::uint8_t>(e >> 8);
        } else {
            PICTOR_TRY_ASSIGN(rs, huffman::decode_symbol(table, reader));
        }
        const std::uint32_t r = rs >> 4, size = rs & 15;
        if (size != 0) {
            k += r;
            // A run past the band ends the block; its magnitude bits stay unread.
            if (k > s.se_clamped) return {};
            store.set(block, k, shift_left(extend(reader.read_bits(size), size), s.al));
            if (k >= s.se_clamped) return {};
            ++k;
        } else if (r < 15) {
            s.eobrun = eob_run(reader, r) - 1;
            return {};
        } else {
            if (k > 47) return {};
            k += 16;
            if (k > s.se) return {};
        }
    }
}

PICTOR_SCAN_INLINE Result<void> ac_refine(CoefficientStore& store, std::size_t block, const HuffTable& table, BitReader& reader,
                       ScanState& s) {
    if (s.ss <= s.se && s.eobrun == 0) {
        if (s.ss > 63) return {};
        std::uint32_t k = s.ss;
        while (k <= s.se_clamped) {
            // A short code with a one-bit magnitude (the common new coefficient) comes with
            // its bit from one look-up of the value table.
            if (reader.bits < huffman::kValueBits) reader.fill(0);
            std::uint32_t e = 0;
            if (reader.bits >= huffman::kValueBits) {
                e = static_cast<std::uint32_t>(table.value_lut[reader.peek(huffman::kValueBits)]);
            }
            std::uint8_t rs;
            std::int32_t fresh = 0;
            if ((e & huffman::kHasValue) != 0 && ((e >> 8) & 15) == 1) {
                reader.bits -= (e & 31);
                rs = static_cast<std::uint8_t>(e >> 8);
                fresh = static_cast<std::int32_t>(e) > 0 ? s.p1 : s.m1;
            } else if (e != 0) {
                reader.bits -= ((e & 31) - ((e & huffman::kHasValue) != 0 ? ((e >> 8) & 15) : 0));
                rs = static_cast<std::uint8_t>(e >> 8);
            } else {
                PICTOR_TRY_ASSIGN(rs, huffman::decode_symbol(table, reader));
            }
            std::int32_t r = rs >> 4;
            const std::uint32_t size = rs & 15;
            if (size != 0) {
                // Any magnitude category reads as one: a new coefficient is +-1 at this bit.
                if (fresh == 0) fresh = reader.read_bits(1) != 0 ? s.p1 : s.m1;
            } else if (r < 15) {
                s.eobrun = eob_run(reader, static_cast<std::uint32_t>(r));
                refine_rest(store, block, k, reader, s);
                --s.eobrun;
                return {};
            }
            // Skip r zero coefficients, refining the non-zero ones met on the way; stop at
            // the (r + 1)-th zero, or past the band when it has no more.
            const std::uint64_t from_k = ~std::uint64_t{0} << k;  // k <= 63 here
            const std::uint64_t nonzero = store.nonzero[block];
            std::uint64_t zeros = ~nonzero & s.band_upto & from_k;
            for (; r > 0 && zeros != 0; --r) zeros &= zeros - 1;
            const std::uint32_t stop = zeros != 0 ? static_cast<std::uint32_t>(std::countr_zero(zeros)) : s.se_clamped + 1;
            const std::uint64_t before_stop = stop >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << stop) - 1;
            correct_all(store, block, nonzero & from_k & before_stop, reader, s);
            k = stop;
            if (fresh != 0 && k <= s.se && k <= 63) {
                if (k != 0) {
                    store.set_new_ac(block, k, fresh);
                } else {
                    store.set(block, k, fresh);
                }
            }
            ++k;
        }
        return {};
    }
    if (s.eobrun == 0) return {};
    if (s.ss <= s.se && s.ss <= 63) refine_rest(store, block, s.ss, reader, s);
    --s.eobrun;
    return {};
}

// Spends the work units of the units from `unit` to `upto` (exclusive): one for each unit
// whose number plus one is a multiple of 1024, as the unit loop spends them.
Result<void> spend_units(const WorkBudgetToken* token, std::uint64_t unit, std::uint64_t upto) {
    for (std::uint64_t k = upto / 1024 - unit / 1024; k > 0; --k) PICTOR_TRY(check_cancelled(token));
    return {};
}

// A refinement run over the units [unit, end) of a one-component scan whose band holds no DC
// term: only blocks with a non-zero AC coefficient take bits, so the others are passed over
// 64 at a time on the store's block mask, and all at once when the component has none.
// Answers the unit at which the data ran out, or `end`.
std::uint64_t refine_run_sparse(CoefficientStore& store, ScanState& s, BitReader& reader, std::uint64_t unit,
                                std::uint64_t end, std::uint64_t across) {
    if (store.ac_block_count == 0) return end;
    const std::uint64_t band = s.band_upto & (~std::uint64_t{0} << s.ss);
    while (unit < end) {
        const std::uint64_t row = unit / across, col = unit % across;
        const std::uint64_t row_end_unit = std::min(end, (row + 1) * across);
        // Block indices of this row's units.
        const std::uint64_t base = row * store.blocks_x;
        std::uint64_t b = base + col;
        const std::uint64_t b_end = base + col + (row_end_unit - unit);
        while (b < b_end) {
            const std::uint64_t word = store.ac_blocks[b >> 6] & (~std::uint64_t{0} << (b & 63));
            if (word == 0) {
                b = (b | 63) + 1;
                continue;
            }
            const std::uint64_t hit = (b & ~std::uint64_t{63}) + static_cast<std::uint64_t>(std::countr_zero(word));
            if (hit >= b_end) break;
            if ((store.nonzero[hit] & band) != 0) {
                refine_rest(store, static_cast<std::size_t>(hit), s.ss, reader, s);
                if (reader.padded) return unit + (hit - (base + col));
            }
            b = hit + 1;
        }
        unit = row_end_unit;
    }
    return end;
}

// Whole units from `unit` on that lie inside the end-of-band run of an AC scan (the caller
// makes sure the first one does), as the unit loop would take them, work units included:
// a first scan leaves their blocks as they are, a refinement scan gives bits only to their
// non-zero coefficients. Answers the last unit taken.
Result<std::uint64_t> skip_run(const parser::JpegInfo& info, const parser::ScanInfo& scan,
                               std::vector<CoefficientStore>& stores, ScanState& s, BitReader& reader,
                               const WorkBudgetToken* token, std::uint64_t unit, std::uint64_t last,
                               std::uint64_t across, std::uint32_t per_unit) {
    const bool interleaved = scan.components.size() > 1;
    const std::uint64_t n = std::min<std::uint64_t>(s.eobrun / per_unit, last - unit);
    if (s.kind == Kind::AcFirst || s.ss > s.se || s.ss > 63) {
        s.eobrun -= static_cast<std::uint32_t>(n * per_unit);
        PICTOR_TRY(spend_units(token, unit, unit + n));
        return unit + n - 1;
    }
    const std::uint64_t end = unit + n;
    if (!interleaved && s.ss >= 1) {
        // Same bits in the same order as the walk below, without visiting idle blocks.
        const std::uint64_t stopped =
            refine_run_sparse(stores[scan.components[0].component], s, reader, unit, end, across);
        s.eobrun -= static_cast<std::uint32_t>((std::min(stopped + 1, end) - unit) * per_unit);
        PICTOR_TRY(spend_units(token, unit, std::min(stopped, end)));
        return std::min(stopped, end - 1);
    }
    const std::uint64_t band = s.band_upto & (~std::uint64_t{0} << s.ss);
    const auto refine = [&](CoefficientStore& store, std::size_t index) {
        if ((store.nonzero[index] & band) != 0) refine_rest(store, index, s.ss, reader, s);
    };
    std::uint64_t row = unit / across, col = unit % across;
    for (; unit < end; ++unit) {
        if (interleaved) {
            for (const auto& sc : scan.components) {
                CoefficientStore& store = stores[sc.component];
                const auto& comp = info.components[sc.component];
                for (std::uint32_t y = 0; y < comp.v; ++y) {
                    for (std::uint32_t x = 0; x < comp.h; ++x) {
                        refine(store, static_cast<std::size_t>((row * comp.v + y) * store.blocks_x + col * comp.h + x));
                    }
                }
            }
        } else {
            CoefficientStore& store = stores[scan.components[0].component];
            refine(store, static_cast<std::size_t>(row * store.blocks_x + col));
        }
        s.eobrun -= per_unit;
        if (reader.padded) break;
        if (((unit + 1) & 1023) == 0) PICTOR_TRY(check_cancelled(token));  // every 1024th unit
        if (++col == across) {
            col = 0;
            ++row;
        }
    }
    return std::min(unit, end - 1);
}

struct ScanComponentTables {
    const HuffTable* dc = nullptr;
    const HuffTable* ac = nullptr;
};

// Compiled per instruction set: the symbol and correction loops are mostly bit arithmetic
// (variable shifts, trailing-zero counts) that the wider sets do in single instructions.
PICTOR_CLONED(Result<void>, decode_scan,
              (const parser::JpegInfo& info, const parser::ScanInfo& scan, std::span<const std::uint8_t> bytes,
               const WorkBudgetToken* token, std::vector<CoefficientStore>& stores, std::uint32_t mcux,
               std::uint32_t mcuy),
              (info, scan, bytes, token, stores, mcux, mcuy)) {
    using implementation::Segment;
    std::vector<Segment> segments;
    if (scan.restart_interval != 0) {
        segments = implementation::extract_entropy_segments(bytes, scan.entropy_start, scan.entropy_end);
        if (segments.empty()) return {};  // a foreign marker inside the data: the scan is skipped
    } else {
        segments.emplace_back(scan.entropy_start, scan.entropy_end);
    }

    ScanState s{};
    const bool dc = scan.ss == 0 && scan.se == 0;
    s.kind = dc ? (scan.ah == 0 ? Kind::DcFirst : Kind::DcRefine) : (scan.ah == 0 ? Kind::AcFirst : Kind::AcRefine);
    s.ss = scan.ss;
    s.se = scan.se;
    s.se_clamped = std::min<std::uint32_t>(scan.se, 63);
    s.band_upto = s.se_clamped >= 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (s.se_clamped + 1)) - 1;
    s.al = scan.al & 31u;
    s.p1 = shift_left(1, s.al);
    s.m1 = shift_left(-1, s.al);

    const std::size_t ns = scan.components.size();
    std::array<ScanComponentTables, 4> tables{};
    for (std::size_t i = 0; i < ns && i < 4; ++i) {
        tables[i] = {table_at(scan.dc_tables, scan.components[i].dc_table),
                     table_at(scan.ac_tables, scan.components[i].ac_table)};
    }

    // Units: MCUs of an interleaved scan, or the blocks of one component's own grid.
    const bool interleaved = ns > 1;
    std::uint64_t across = mcux, total = std::uint64_t{mcux} * mcuy;
    if (!interleaved) {
        const auto& c = info.components[scan.components[0].component];
        const std::uint64_t xc = (std::uint64_t{info.width} * c.h + info.h_max - 1) / info.h_max;
        const std::uint64_t yc = (std::uint64_t{info.height} * c.v + info.v_max - 1) / info.v_max;
        across = (xc + 7) / 8;
        total = across * ((yc + 7) / 8);
    }
    const std::uint64_t interval = scan.restart_interval != 0 ? scan.restart_interval : total;
    std::uint32_t per_unit = 0;  // blocks per unit
    for (const auto& sc : scan.components) {
        const auto& c = info.components[sc.component];
        per_unit += interleaved ? std::uint32_t{c.h} * c.v : 1;
    }

    for (std::size_t j = 0; j < segments.size(); ++j) {
        const std::uint64_t first = numeric::saturating_mul<std::uint64_t>(j, interval);
        if (first >= total) break;
        const std::uint64_t last = std::min(numeric::saturating_add(first, interval), total);
        BitReader reader = BitReader::over(bytes, segments[j].first, segments[j].second);
        s.predictors.fill(0);
        s.eobrun = 0;
        std::uint64_t row = first / across, col = first % across;  // of the unit, kept in step
        const auto step = [&] {
            if (++col == across) {
                col = 0;
                ++row;
            }
        };
        for (std::uint64_t unit = first; unit < last; ++unit, step()) {
            // Whole units inside an end-of-band run of an AC scan, taken in one stretch.
            if (s.eobrun >= per_unit && (s.kind == Kind::AcFirst || s.kind == Kind::AcRefine)) {
                PICTOR_TRY_ASSIGN(unit, skip_run(info, scan, stores, s, reader, token, unit, last, across, per_unit));
                if (reader.padded) break;
                row = unit / across;
                col = unit % across;
                continue;
            }
            for (std::size_t e = 0; e < ns; ++e) {
                const std::uint64_t ci = scan.components[e].component;
                CoefficientStore& store = stores[ci];
                const auto& comp = info.components[ci];
                // The block list of this component in this unit (the parser allows at most
                // ten blocks per interleaved MCU).
                std::array<std::size_t, 16> list;
                std::size_t n = 0;
                if (interleaved) {
                    for (std::uint32_t y = 0; y < comp.v; ++y) {
                        for (std::uint32_t x = 0; x < comp.h && n < list.size(); ++x) {
                            list[n++] = static_cast<std::size_t>((row * comp.v + y) * store.blocks_x + col * comp.h + x);
                        }
                    }
                } else {
                    list[n++] = static_cast<std::size_t>(row * store.blocks_x + col);
                }
                const ScanComponentTables& t = tables[e];
                switch (s.kind) {
                    case Kind::DcFirst:
                        if (t.dc == nullptr) {
                            return std::unexpected(CodecError::malformed("missing progressive JPEG DC Huffman table"));
                        }
                        for (std::size_t b = 0; b < n; ++b) {
                            PICTOR_TRY(dc_first(store, list[b], *t.dc, reader, s.predictors[ci & 3], s.al));
                        }
                        break;
                    case Kind::DcRefine:
                        for (std::size_t b = 0; b < n; ++b) {
                            if (reader.read_bits(1) != 0) store.set(list[b], 0, store.get(list[b], 0) | s.p1);
                        }
                        break;
                    case Kind::AcFirst:
                        if (t.ac == nullptr) {
                            return std::unexpected(CodecError::malformed("missing progressive JPEG AC Huffman table"));
                        }
                        for (std::size_t b = 0; b < n; ++b) {
                            PICTOR_TRY(ac_first(store, list[b], *t.ac, reader, s));
                        }
                        break;
                    case Kind::AcRefine:
                        if (t.ac == nullptr) {
                            return std::unexpected(CodecError::malformed("missing progressive JPEG AC Huffman table"));
                        }
                        for (std::size_t b = 0; b < n; ++b) {
                            PICTOR_TRY(ac_refine(store, list[b], *t.ac, reader, s));
                        }
                        break;
                }
            }
            // Zero bits were supplied past the data: the rest of the segment is not decoded.
            if (reader.padded) break;
            if (((unit + 1) & 1023) == 0) PICTOR_TRY(check_cancelled(token));  // every 1024th unit
        }
    }
    return {};
}

}  // namespace

namespace {

Result<std::vector<CoefficientStore>> decode_scans_into(const parser::JpegInfo& info,
                                                        std::span<const std::uint8_t> bytes,
                                                        const WorkBudgetToken* token, bool wide) {
    const std::uint32_t mcux = (std::uint32_t{info.width} + 8u * info.h_max - 1) / (8u * info.h_max);
    const std::uint32_t mcuy = (std::uint32_t{info.height} + 8u * info.v_max - 1) / (8u * info.v_max);
    std::vector<CoefficientStore> stores;
    stores.reserve(info.components.size());
    for (const auto& c : info.components) stores.emplace_back(c.h * mcux, c.v * mcuy, wide);
    for (const auto& scan : info.scans) {
        PICTOR_TRY(check_cancelled(token));
        PICTOR_TRY(decode_scan(info, scan, bytes, token, stores, mcux, mcuy));
    }
    return stores;
}

}  // namespace

CoefficientStore::CoefficientStore(std::uint32_t bx, std::uint32_t by, bool wide)
    : blocks_x(bx), blocks_y(by), wide_(wide) {
    const std::size_t n = std::size_t{bx} * by;
    nonzero.assign(n, 0);
    ac_blocks.assign((n + 63) / 64, 0);
    dc_.assign(n, 0);
    // calloc: the system hands out zeroed pages as they are first touched, so AC memory is
    // spent only on the blocks that get AC terms.
    ac_.reset(std::calloc(n * 64, wide ? sizeof(std::int32_t) : sizeof(std::int16_t)));
    if (!ac_ && n != 0) throw std::bad_alloc();
}

void CoefficientStore::Free::operator()(void* p) const noexcept { std::free(p); }

void CoefficientStore::release() noexcept {
    ac_.reset();
    std::vector<std::int32_t>().swap(dc_);
    std::vector<std::uint64_t>().swap(nonzero);
    std::vector<std::uint64_t>().swap(ac_blocks);
}

std::expected<std::vector<CoefficientStore>, CodecError> decode_progressive_scans(const parser::JpegInfo& info,
                                                                                 std::span<const std::uint8_t> bytes,
                                                                                 const WorkBudgetToken* token) {
    // Files whose coefficients fit 16 bits (every file an encoder makes) are decoded once;
    // the rest once more into 32-bit stores, so the outcome never depends on the store.
    {
        PICTOR_TRY_ASSIGN(auto stores, decode_scans_into(info, bytes, token, false));
        if (std::ranges::none_of(stores, [](const CoefficientStore& st) { return st.overflowed(); })) return stores;
    }
    return decode_scans_into(info, bytes, token, true);
}

}  // namespace pictor::codecs::jpeg::decode::progressive
