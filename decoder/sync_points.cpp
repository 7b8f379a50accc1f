#include "decoder/sync_points.h"

#include "decoder/interval_pool.h"

SyncScan g_sync_scan;

namespace {

SyncPoint point_of(uint16_t decoder)
{
    const SpanPoint at = span_point(decoder);
    SyncPoint point;
    point.position = at.position;
    point.bit_count = at.bit_count;
    for (uint16_t k = 0; k < 4; ++k)
        point.predictors[k] = at.predictors[k];
    return point;
}

inline uint64_t key_of(const SyncPoint& point)
{
    return span_key(point.position, point.bit_count);
}

void decode_piece(uint16_t decoder, uint16_t t)
{
    const IntervalScan& scan = g_interval_scan;
    SyncScan& sync = g_sync_scan;
    Piece& piece = sync.pieces[t];
    static const int16_t zero[4] = {0, 0, 0, 0};
    start_span(decoder, scan.data, piece.start, scan.size, t == 0 ? scan.first_predictors : zero);
    piece.track_count = 0;
    piece.tail_count = 0;
    piece.checkpoint_count = 0;
    piece.tail_first = 0;
    piece.overran = false;
    const bool last = t + 1 == sync.piece_count;
    bool in_tail = false;
    // Stepped over: nothing of the MCU is stored.
    CodedMcu none{nullptr, nullptr, -1};
    uint32_t rel = 0;
    for (; rel < scan.mcus; ++rel) {
        if (t > 0 && rel < TRACK_POINTS)
            piece.track[piece.track_count++] = point_of(decoder);
        if (rel % sync.check_mcus == 0 && piece.checkpoint_count < MAX_CHECKPOINTS)
            piece.checkpoints[piece.checkpoint_count++] = point_of(decoder);
        if (!last) {
            if (!in_tail && span_bytes_taken(decoder) >= piece.end) {
                in_tail = true;
                piece.tail_first = rel;
            }
            if (in_tail) {
                if (piece.tail_count == TAIL_POINTS)
                    break;
                piece.tail[piece.tail_count++] = point_of(decoder);
            }
        }
        decode_span_mcu(decoder, none, SpanMcu::step_over);
        if (span_overran(decoder)) {
            piece.overran = true;
            break;
        }
    }
    piece.mcus = rel;
}

} // namespace

void split_pieces(uint32_t size, uint16_t cores, uint32_t check_mcus)
{
    const IntervalScan& scan = g_interval_scan;
    SyncScan& sync = g_sync_scan;
    uint32_t count = 4u * cores;
    if (count > size / 16384)
        count = size / 16384;
    if (count > MAX_PIECES)
        count = MAX_PIECES;
    if (count < 1)
        count = 1;
    sync.piece_count = static_cast<uint16_t>(count);
    sync.check_mcus = check_mcus < 1 ? 1 : check_mcus;
    for (uint32_t t = 0; t < count; ++t) {
        uint32_t start = static_cast<uint32_t>(uint64_t{size} * t / count);
        // Never on the stuffing after an FF.
        while (start > 0 && start < size && scan.data[start - 1] == 0xFF)
            ++start;
        sync.pieces[t].start = start;
    }
    for (uint32_t t = 0; t < count; ++t)
        sync.pieces[t].end = t + 1 < count ? sync.pieces[t + 1].start : size;
}

void find_sync_point(uint16_t core, uint16_t piece)
{
    decode_piece(core, piece);
}

namespace {

// Where the chain stands: piece t decodes as one core from its MCU
// entry_rel on, which is MCU base + entry_rel of the scan, with its
// predictors off by delta; its entry point is the scan's starts[count]
// already (not counted yet).
struct Chain {
    uint16_t t;
    bool ended;
    uint32_t base;
    uint32_t entry_rel;
    int16_t delta[4];
    uint32_t count;
};
Chain g_chain;

void put_start(uint32_t at, uint32_t mcu, const SyncPoint& point)
{
    IntervalScan& scan = g_interval_scan;
    IntervalStart& start = scan.starts[at];
    start.first_mcu = mcu;
    start.position = point.position;
    start.bit_count = point.bit_count;
    for (uint16_t k = 0; k < 4; ++k)
        start.predictors[k] = static_cast<int16_t>(point.predictors[k] + g_chain.delta[k]);
    // Decoding the first component only, one core leaves the others as
    // they were at the scan's start.
    if (scan.kind == SpanMcu::first_component)
        for (uint16_t k = 0; k < 4; ++k)
            if (k != scan.first_component)
                start.predictors[k] = scan.first_predictors[k];
}

void end_chain(uint32_t end_mcu)
{
    IntervalScan& scan = g_interval_scan;
    // A start that a core may read already is not written again.
    if (scan.starts[g_chain.count].first_mcu != end_mcu)
        scan.starts[g_chain.count].first_mcu = end_mcu;
    g_chain.ended = true;
}

} // namespace

void begin_chain()
{
    IntervalScan& scan = g_interval_scan;
    g_chain = Chain{};
    scan.interval_count = 0;
    scan.intervals_per_chunk = 1;
    scan.chunk_count = 0;
    const SyncScan& sync = g_sync_scan;
    if (sync.piece_count == 0 || sync.pieces[0].start != 0) {
        end_chain(0);
        return;
    }
}

bool chain_ended()
{
    return g_chain.ended;
}

uint16_t chain_needs_pieces()
{
    return g_chain.t + 1 < g_sync_scan.piece_count ? 2 : 1;
}

uint16_t chain_piece()
{
    return g_chain.t;
}

void chain_step()
{
    IntervalScan& scan = g_interval_scan;
    const SyncScan& sync = g_sync_scan;
    Chain& chain = g_chain;
    if (chain.ended)
        return;
    const uint16_t t = chain.t;
    const Piece& piece = sync.pieces[t];
    if (t == 0) {
        if (piece.checkpoint_count == 0) {
            end_chain(0);
            return;
        }
        put_start(0, 0, piece.checkpoints[0]);
    }
    // Where the next piece meets this one.
    bool met = false;
    uint32_t a = 0, b = 0;
    if (t + 1 < sync.piece_count) {
        const Piece& next = sync.pieces[t + 1];
        uint32_t i = 0, j = 0;
        while (i < piece.tail_count && j < next.track_count) {
            const uint64_t ki = key_of(piece.tail[i]), kj = key_of(next.track[j]);
            if (ki == kj) {
                met = true;
                a = piece.tail_first + i;
                b = j;
                break;
            }
            if (ki < kj)
                ++i;
            else
                ++j;
        }
    }
    const bool last = t + 1 == sync.piece_count;
    // A meeting before the scan's first MCU is none.
    if (met && chain.base + a < b)
        met = false;
    uint32_t end_rel = met ? a : piece.mcus;
    const bool ends_scan = last || chain.base + end_rel >= scan.mcus;
    if (ends_scan)
        end_rel = scan.mcus - chain.base;
    // The segment [entry_rel, end_rel) of this piece, cut at its
    // checkpoints into intervals that a slot holds; its entry is put.
    uint32_t count = chain.count + 1;
    bool cut_short = false;
    uint32_t at = chain.entry_rel;
    for (uint32_t k = at / sync.check_mcus + 1; k * sync.check_mcus < end_rel; ++k) {
        if (k >= piece.checkpoint_count || count >= MAX_STARTS) {
            cut_short = true;
            break;
        }
        put_start(count++, chain.base + k * sync.check_mcus, piece.checkpoints[k]);
        at = k * sync.check_mcus;
    }
    if (!cut_short && end_rel - at > sync.check_mcus)
        cut_short = true;
    if (cut_short || (!met && !ends_scan) || (met && !ends_scan && count >= MAX_STARTS)) {
        // The last interval's end is not known: it is left to the first core.
        chain.count = count - 1;
        scan.interval_count = scan.chunk_count = chain.count;
        end_chain(scan.starts[chain.count].first_mcu);
        return;
    }
    if (ends_scan) {
        chain.count = count;
        scan.interval_count = scan.chunk_count = chain.count;
        end_chain(scan.mcus);
        return;
    }
    const Piece& next = sync.pieces[t + 1];
    for (uint16_t k = 0; k < 4; ++k)
        chain.delta[k] = static_cast<int16_t>(piece.tail[a - piece.tail_first].predictors[k] +
                                              chain.delta[k] - next.track[b].predictors[k]);
    chain.base = chain.base + a - b;
    chain.entry_rel = b;
    chain.count = count;
    // The next piece's entry ends the last interval of this one.
    put_start(count, chain.base + b, next.track[b]);
    scan.interval_count = scan.chunk_count = count;
    chain.t = static_cast<uint16_t>(t + 1);
}
