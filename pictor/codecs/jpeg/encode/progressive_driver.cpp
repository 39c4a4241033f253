// The second pass of every progressive scan: symbol counts, one optimal Huffman table per
// slot the scan uses, its DHT segments, the SOS and the coded events.
#include <array>
#include <cstdio>
#include <cstdlib>

#include "pictor/codecs/jpeg/encode/huffman/bit_writer.hpp"
#include "pictor/codecs/jpeg/encode/huffman/optimal_table.hpp"
#include "pictor/codecs/jpeg/encode/marker.hpp"
#include "pictor/codecs/jpeg/encode/progressive.hpp"

namespace pictor::codecs::jpeg::encode {

using error::CodecError;
using error::check_cancelled;

namespace {

using Result = std::expected<void, CodecError>;

// Scan bytes written since the previous accounting: a unit once they pass the bytes left,
// and one more for every further 1024.
Result account_bytes(EntropyBudget& budget, std::size_t& accounted_end, std::size_t now) {
    const std::uint64_t fresh = now - accounted_end;
    accounted_end = now;
    budget.bytes_accounted += fresh;
    // Example: with 100 bytes left, 40 fresh bytes leave 60 and spend no unit. With 2100 fresh
    // bytes, the excess is 2000, so 1 + 2000 / 1024 = 2 units are spent and bytes_left becomes
    // 1024 - 976 = 48. An exact match (fresh equal to bytes_left) spends one unit and resets to
    // 1024.
    if (fresh < budget.bytes_left) {
        budget.bytes_left -= fresh;
        return {};
    }
    const std::uint64_t excess = fresh - budget.bytes_left;
    for (std::uint64_t u = 0; u < 1 + excess / 1024; ++u) PICTOR_TRY(check_cancelled(budget.token));
    budget.bytes_left = 1024 - excess % 1024;
    return {};
}

// Both twins: without a token the budgets stay null and nothing is checked.
Result encode_scans(std::vector<std::uint8_t>& out, std::span<const CompData> components, std::size_t count,
                    std::uint8_t component_count, EntropyBudget* bytes, ProgressiveBudget* countdowns) {
    // Checking needs both a budget and a token in it; when either is missing, no countdowns are
    // handed to the event pass and no byte accounting is done.
    const bool checked = bytes != nullptr && bytes->token != nullptr;
    const WorkBudgetToken* token = checked ? bytes->token : nullptr;
    // A count below the span's size limits the scans to the first count components.
    components = components.first(std::min(count, components.size()));
    for (const ScanStep& scan : default_progression_script(component_count)) {
        PICTOR_TRY(check_cancelled(token));
        PICTOR_TRY_ASSIGN(const auto events, progressive_scan_events(components, scan, checked ? countdowns : nullptr));

        // There are four table slots (indexed by slot & 3) of 256 symbols each; a count that
        // reaches UINT64_MAX stays there instead of wrapping to zero.
        std::array<std::array<std::uint64_t, 256>, 4> counts{};
        for (const ProgressiveEvent& e : events) {
            if (e.is_symbol()) {
                std::uint64_t& n = counts[e.slot & 3][e.symbol];
                if (n != UINT64_MAX) ++n;
            }
            if (checked) {
                // This is the same 1024-step countdown as the event pass uses, so one cancellation
                // check is made per 1024 events.
                if (countdowns->events_left <= 1) {
                    countdowns->events_left = 1024;
                    PICTOR_TRY(check_cancelled(token));
                } else {
                    --countdowns->events_left;
                }
            }
        }

        // DC scans (Ss 0) use table class 0 and AC scans class 1, so the same slot number names a
        // different table in each class.
        const std::uint8_t table_class = scan.ss > 0 ? 1 : 0;
        std::array<std::optional<huffman::OptimalTable>, 4> built;
        // A slot gets a table and a DHT only when at least one symbol was counted in it. A DC
        // refinement scan, whose events are all raw bits, therefore writes no DHT.
        for (std::uint8_t slot = 0; slot < 4; ++slot) {
            bool used = false;
            for (const std::uint64_t n : counts[slot]) used = used || n != 0;
            if (!used) continue;
            built[slot] = huffman::optimal_table(counts[slot]);
            marker::write_dht(out, table_class, slot, built[slot]->bits, built[slot]->values);
        }

        std::vector<marker::ScanComponent> sos;
        for (const std::size_t p : scan.components) {
            const CompData& c = components[p];
            // Only a first DC scan names a DC table, and only an AC scan (Ss > 0) names an AC
            // table; every other field is written as 0.
            sos.push_back({c.id, static_cast<std::uint8_t>(scan.ss == 0 && scan.ah == 0 ? c.td : 0),
                           static_cast<std::uint8_t>(scan.ss > 0 ? c.ta : 0)});
        }
        marker::write_sos(out, sos, scan.ss, scan.se, scan.ah, scan.al);

        // Accounting starts after the DHT and SOS segments, so only the entropy-coded bytes are
        // charged.
        std::size_t accounted_end = out.size();
        huffman::BitWriter writer(out);
        for (const ProgressiveEvent& e : events) {
            if (e.is_symbol()) {
                // Every slot that a symbol event uses was counted above, so its table exists in
                // built.
                const huffman::DerivedTable& t = built[e.slot & 3]->derived;
                writer.put(t.codes[e.symbol], t.lengths[e.symbol]);
            } else {
                writer.put(e.value, e.count);
            }
            if (checked) PICTOR_TRY(account_bytes(*bytes, accounted_end, out.size()));
        }
        writer.flush();
        if (checked) {
            PICTOR_TRY(account_bytes(*bytes, accounted_end, out.size()));
            // The byte total starts again for each scan, while bytes_left carries over to the next
            // scan.
            bytes->bytes_accounted = 0;
            PICTOR_TRY(check_cancelled(token));
        }
    }
    return {};
}

}  // namespace

std::expected<void, CodecError> encode_progressive_scans_exact(std::vector<std::uint8_t>& out,
                                                               std::span<const CompData> components, std::size_t count,
                                                               std::uint8_t component_count, EntropyBudget& bytes,
                                                               ProgressiveBudget& countdowns) {
    return encode_scans(out, components, count, component_count, &bytes, &countdowns);
}

void encode_progressive_without_token(std::vector<std::uint8_t>& out, std::span<const CompData> components,
                                      std::size_t count, std::uint8_t component_count) {
    // With null budgets nothing is charged against a token; if a failure still comes back, it is
    // printed to stderr and the process aborts.
    if (auto r = encode_scans(out, components, count, component_count, nullptr, nullptr); !r) {
        std::fprintf(stderr, "no-token JPEG progressive checkpoint failed: %s\n", r.error().debug_string().c_str());
        std::abort();
    }
}

}  // namespace pictor::codecs::jpeg::encode
