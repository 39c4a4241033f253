// The last step of edge building, shared by both writing systems: each
// edge takes the nearest edge its segments link to (its stem partner) or
// reach through a serif, and its round flag by majority of its segments.
#pragma once

#include "lettrine/autohint/types.hpp"

#include <cstdlib>
#include <vector>

namespace lettrine::autohint::detail {

// `self_link` allows an edge to link to itself (both sides of a stem in
// one edge, which the CJK gathering can produce).
inline void link_edges(std::vector<types::HintSegment>& segs, std::vector<types::HintEdge>& edges, bool self_link) {
    using types::kNone;
    for (types::Index ei = 0; ei < edges.size(); ++ei) {
        types::HintEdge& e = edges[ei];
        std::size_t rounds = 0, straights = 0;
        types::Index si = e.first;
        for (std::size_t guard = 0; si < segs.size() && guard <= segs.size(); ++guard) {
            const types::HintSegment& seg = segs[si];
            types::Index other = kNone;
            bool is_serif = false;
            if (seg.serif != kNone && seg.serif < segs.size() && segs[seg.serif].edge != kNone &&
                segs[seg.serif].edge != ei) {
                other = seg.serif;
                is_serif = true;
            } else if (seg.link != kNone && seg.link < segs.size() && segs[seg.link].edge != kNone) {
                other = seg.link;
            }
            if (other != kNone) {
                const types::Index oe = segs[other].edge;
                types::Index& current = is_serif ? e.serif : e.link;
                const bool better =
                    current == kNone ||
                    std::abs(seg.pos - segs[other].pos) < std::abs(e.fpos - edges[current].fpos);
                if (better && oe < edges.size() && (oe != ei || (self_link && !is_serif))) {
                    current = oe;
                    if (is_serif) edges[oe].flags |= types::edge_flags::kSerif;
                }
            }
            if (seg.flags & types::kSegmentRound) ++rounds;
            else ++straights;
            if (si == e.last) break;
            si = seg.edge_next;
        }
        e.flags = (rounds > 0 && rounds >= straights) ? types::edge_flags::kRound : 0;
        if (e.link != kNone && e.serif != kNone) e.serif = kNone;
    }
}

}  // namespace lettrine::autohint::detail
