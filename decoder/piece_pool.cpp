#include "decoder/piece_pool.h"

#include "core/byte_input.h"
#include "core/program_state.h"
#include "core/second_core.h"
#include "decoder/interval_decoder.h"
#include "decoder/interval_pool.h"
#include "decoder/restart_intervals.h"
#include "platform/worker.h"

namespace {

// The signals of each decoding core's mailbox.
enum : uint16_t {
    SIGNAL_CORES,          // first core: how many decode (once each has started)
    SIGNAL_PIECES_BEGUN,   // decoding core: its pieces whose first segment is set
    SIGNAL_PIECES_DONE,    // decoding core: its pieces decoded to their end
    SIGNAL_SEGMENTS_DONE,  // decoding core: its segments corrected and transformed
    SIGNAL_SEGMENTS_TAKEN, // first core: that core's segments it is done with
    SIGNAL_CHAIN_KNOWN,    // first core: t + 1 once the place of the core's piece t is known
    SIGNAL_END,            // decoding core: 1 + where the data end, as far as its part shows
};

// Each decoding core's segments: a ring of SLOTS, filled in order and
// given back in order.
constexpr uint16_t SLOTS = 4;
// The coded blocks of every segment together (6 MB), shared out among the
// cores that decode; and the MCUs a segment holds at most.
constexpr uint32_t PIECE_POOL_BLOCKS = 24576;
constexpr uint32_t SEGMENT_MCUS = 4096;
// A piece is some segments' worth of MCUs, and some thousand bytes at least
// (a piece much shorter than the distance at which the codes fall into
// step would mostly be decoded twice).
constexpr uint32_t PIECE_SEGMENTS = 1;
constexpr uint32_t MIN_PIECE_BYTES = 4096;
// MCUs decoded between two looks at whether a segment filled before can
// be corrected now (a few microseconds' work).
constexpr uint32_t RUN_MCUS = 64;

struct alignas(64) CodedBlock {
    int16_t values[64];
};

struct Segment {
    CodedMcu mcus[SEGMENT_MCUS];
    SpanPoint points[SEGMENT_MCUS]; // before each MCU, as its piece's decoder stood (span_raw_point)
};
Segment g_segments[INTERVAL_CORES][SLOTS];
CodedBlock g_pool_blocks[PIECE_POOL_BLOCKS];
alignas(64) uint8_t g_pool_forms[PIECE_POOL_BLOCKS];

struct alignas(64) Piece {
    uint32_t start; // its first byte
    // Set by its core before SIGNAL_PIECES_BEGUN:
    uint32_t first_segment; // the core's number of the piece's first segment
    // Set by its core before SIGNAL_PIECES_DONE:
    uint32_t segments;   // segments it filled
    uint32_t stored;     // MCUs decoded and stored from its start
    SpanPoint after;     // where its decoder stood before MCU `stored`
    bool met;            // the next piece's decoding is this one's from MCU `stored` on,
    uint32_t next_entry; // from the next piece's MCU next_entry on,
    int16_t diff[4];     // with predictors less these
    // Set by the first core before SIGNAL_CHAIN_KNOWN:
    int64_t base;     // the scan's MCU of its MCU 0
    uint32_t entry;   // the first of its MCUs that the true decoding reaches
    int16_t delta[4]; // its predictors' corrections
};
Piece g_pieces[MAX_PIECES];

struct Layout {
    uint16_t cores;
    uint32_t segment_mcus;
    uint32_t piece_count;
    uint16_t parts;  // of the bytes mapped, in which the cores look for the data's end
    uint32_t mapped; // the bytes mapped (the data and what follows them)
};
Layout g_layout;

// A decoding core's own count of its segments: begun, filled, and
// corrected; and each slot's piece and MCUs.
struct alignas(64) CoreSegments {
    uint32_t begun;
    uint32_t filled;
    uint32_t done;
    uint32_t pieces_begun;
    uint32_t pieces_done;
    uint32_t piece[SLOTS];
    uint32_t first[SLOTS]; // its piece's MCU in the slot's first place
    uint32_t count[SLOTS];
};
CoreSegments g_core_segments[INTERVAL_CORES];

inline uint16_t core_of(uint32_t piece)
{
    return static_cast<uint16_t>(1 + piece % g_layout.cores);
}

inline uint32_t own_index(uint32_t piece)
{
    return piece / g_layout.cores;
}

// One MCU of a piece corrected and transformed, now that the piece's
// place is known: the DC of each block put right, then the scaling and
// inverse DCT that the first core's completion would do.
void correct_mcu(CodedMcu& mcu, const Piece& piece)
{
    const IntervalScan& scan = g_interval_scan;
    if (scan.kind == SpanMcu::dc_only) {
        int16_t* values = mcu.blocks[0];
        for (uint16_t j = 0; j < scan.block_count; ++j) {
            const int16_t dc = static_cast<int16_t>(values[j & 63] + piece.delta[scan.block_predictor[j]]);
            const int16_t dc_value = static_cast<int16_t>(dc * scan.steps[j][0]);
            values[j & 63] = static_cast<int16_t>(dc_value / 8);
        }
        return;
    }
    for (uint16_t j = 0; j < scan.block_count; ++j)
        mcu.blocks[j][0] = static_cast<int16_t>(mcu.blocks[j][0] + piece.delta[scan.block_predictor[j]]);
    complete_in_place(mcu, scan);
}

// On a decoding core: corrects its filled segments in order as far as the
// places of their pieces are known.
void correct_segments(CoreSegments& own)
{
    const IntervalScan& scan = g_interval_scan;
    const uint32_t known = worker::signal_value(SIGNAL_CHAIN_KNOWN);
    const uint16_t core = static_cast<uint16_t>(&own - g_core_segments);
    while (own.done < own.filled) {
        const uint16_t s = static_cast<uint16_t>(own.done % SLOTS);
        if (known <= own.piece[s])
            return;
        const Piece& piece = g_pieces[own.piece[s]];
        Segment& segment = g_segments[core][s];
        for (uint32_t k = 0; k < own.count[s]; ++k) {
            const uint32_t rel = own.first[s] + k;
            if (rel < piece.entry)
                continue;
            const uint64_t m = static_cast<uint64_t>(piece.base + rel);
            // Past the scan's end, and stepped over: never read.
            if (m >= scan.mcus || scan.skipped[m % scan.columns])
                continue;
            correct_mcu(segment.mcus[k], piece);
        }
        worker::raise_signal(SIGNAL_SEGMENTS_DONE, ++own.done);
    }
}

// On a decoding core: the next slot for a segment of `piece` from its MCU
// `first` on, once the first core has given it back (correcting what can
// be corrected meanwhile, which is what the first core may be waiting for).
Segment& begin_segment(CoreSegments& own, uint32_t piece, uint32_t first)
{
    const uint16_t core = static_cast<uint16_t>(&own - g_core_segments);
    for (;;) {
        const uint32_t bell = worker::bell();
        if (own.begun - worker::signal_value(SIGNAL_SEGMENTS_TAKEN) < SLOTS)
            break;
        correct_segments(own);
        if (own.begun - worker::signal_value(SIGNAL_SEGMENTS_TAKEN) < SLOTS)
            break;
        worker::wait_bell(bell);
    }
    const uint16_t s = static_cast<uint16_t>(own.begun % SLOTS);
    own.piece[s] = piece;
    own.first[s] = first;
    own.count[s] = 0;
    ++own.begun;
    return g_segments[core][s];
}

void fill_segment(CoreSegments& own)
{
    ++own.filled;
    correct_segments(own);
}

// On decoding core `core`: piece t from its first byte to where it meets
// the next piece (or the data's end), every MCU stored.
void decode_piece(uint16_t core, CoreSegments& own, uint32_t t)
{
    const IntervalScan& scan = g_interval_scan;
    const Layout& layout = g_layout;
    Piece& piece = g_pieces[t];
    const bool last = t + 1 == layout.piece_count;
    static const int16_t zero[4] = {0, 0, 0, 0};
    start_span(core, scan.data, piece.start, scan.size, t == 0 ? scan.first_predictors : zero);
    piece.first_segment = own.begun;
    piece.met = false;
    piece.next_entry = 0;
    worker::raise_signal(SIGNAL_PIECES_BEGUN, ++own.pieces_begun);
    const SpanMcu kind = scan.kind == SpanMcu::dc_only ? SpanMcu::dc_raw : scan.kind;
    // The decoder beside: the next piece's from its first byte.
    const uint16_t beside = static_cast<uint16_t>(core + INTERVAL_CORES + 1);
    const uint32_t next_start = last ? ~uint32_t{0} : g_pieces[t + 1].start;
    const uint64_t next_key = span_key(next_start, 0);
    bool looking = false;
    uint64_t beside_key = next_key;
    SpanPoint beside_point{};
    uint32_t beside_mcus = 0, tail = 0;
    CodedMcu none{nullptr, nullptr, -1};
    // One true decoding holds no more MCUs than the scan, and enters the
    // piece within the look-ahead of the one before.
    const uint32_t most = scan.mcus + LOOK_AHEAD_MCUS;
    Segment* segment = nullptr;
    uint32_t in_segment = 0, segments = 0;
    uint32_t rel = 0;
    SpanPoint after{};
    auto room = [&] {
        if (segment == nullptr || in_segment == layout.segment_mcus) {
            if (segment != nullptr)
                fill_segment(own);
            segment = &begin_segment(own, t, rel);
            in_segment = 0;
            ++segments;
        }
    };
    // Up to `count` MCUs into the segment, as far as `stop_at` (see
    // decode_span_run); false where the data ran out: past them the true
    // decoding meets the marker and one core stops there, so the MCU that
    // wanted more is not this piece's.
    auto store = [&](uint32_t count, uint32_t stop_at) {
        room();
        const uint32_t decoded = decode_span_run(core, &segment->mcus[in_segment],
                                                 &segment->points[in_segment], count, kind, stop_at);
        in_segment += decoded;
        rel += decoded;
        own.count[(own.begun - 1) % SLOTS] += decoded;
        if (!span_overran(core))
            return true;
        after = segment->points[in_segment];
        return false;
    };
    for (;;) {
        after = span_raw_point(core);
        if (rel >= most)
            break;
        if (after.position < next_start) {
            // Far from the next piece: MCUs a run at a time.
            room();
            uint32_t count = layout.segment_mcus - in_segment;
            if (count > most - rel)
                count = most - rel;
            if (count > RUN_MCUS)
                count = RUN_MCUS;
            if (!store(count, next_start))
                break;
            // The first core may be waiting for a segment filled before.
            if (own.done < own.filled)
                correct_segments(own);
            continue;
        }
        // Where the next piece's decoder may stand: one MCU at a time,
        // beside it.
        const SpanPoint exact = span_point_of(scan.data, after);
        const uint64_t key = span_key(exact.position, exact.bit_count);
        if (!looking) {
            looking = true;
            start_span(beside, scan.data, next_start, scan.size, zero);
            beside_point = span_point(beside);
        }
        while (beside_key < key && beside_mcus < LOOK_AHEAD_MCUS) {
            decode_span_mcu(beside, none, SpanMcu::step_over);
            ++beside_mcus;
            if (span_overran(beside)) {
                beside_mcus = LOOK_AHEAD_MCUS;
                break;
            }
            beside_point = span_point(beside);
            beside_key = span_key(beside_point.position, beside_point.bit_count);
        }
        if (beside_key == key) {
            piece.met = true;
            piece.next_entry = beside_mcus;
            for (uint16_t k = 0; k < 4; ++k)
                piece.diff[k] = static_cast<int16_t>(after.predictors[k] - beside_point.predictors[k]);
            break;
        }
        if (key >= next_key) {
            if (beside_mcus >= LOOK_AHEAD_MCUS || tail >= TAIL_MCUS)
                break;
            ++tail;
        }
        if (!store(1, ~uint32_t{0}))
            break;
    }
    piece.segments = segments;
    piece.stored = rel;
    piece.after = after;
    worker::raise_signal(SIGNAL_PIECES_DONE, ++own.pieces_done);
    if (segment != nullptr)
        fill_segment(own);
}

// Where the data end as far as part k of the bytes mapped shows: its first
// FF that is not a stuffed one (looking at the byte after the part's last
// too), or the bytes' end. The least of the parts' is entropy_data_end's.
uint32_t end_in_part(uint16_t k)
{
    const IntervalScan& scan = g_interval_scan;
    const Layout& layout = g_layout;
    const uint32_t from = static_cast<uint32_t>(uint64_t{layout.mapped} * k / layout.parts);
    const uint32_t to = static_cast<uint32_t>(uint64_t{layout.mapped} * (k + 1u) / layout.parts);
    const uint32_t end = entropy_data_end(scan.data + from, to - from + (to < layout.mapped ? 1 : 0));
    if (end >= to - from)
        return layout.mapped;
    return from + end;
}

// A decoding core's job: its part of the search for the data's end, then
// its pieces in turn, then the corrections that the chain still allows,
// until the first core stops it.
void decode_pieces(void* argument)
{
    const uint16_t core = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(argument));
    const IntervalScan& scan = g_interval_scan;
    const Layout& layout = g_layout;
    worker::raise_signal(SIGNAL_END, 1 + end_in_part(static_cast<uint16_t>(core - 1)));
    CoreSegments& own = g_core_segments[core - 1];
    own = CoreSegments{};
    // Each core lays its own slots out: the memory is fresh the first time,
    // and the first core has other work.
    const uint32_t per_slot = layout.segment_mcus * scan.block_count;
    for (uint16_t s = 0; s < SLOTS; ++s) {
        Segment& segment = g_segments[core - 1][s];
        const uint32_t base = ((core - 1u) * SLOTS + s) * per_slot;
        for (uint32_t j = 0; j < layout.segment_mcus; ++j) {
            segment.mcus[j].blocks = &g_pool_blocks[base + j * scan.block_count].values;
            segment.mcus[j].forms = &g_pool_forms[base + j * scan.block_count];
        }
    }
    const uint32_t cores = wait_for_signal(SIGNAL_CORES);
    for (uint32_t t = core - 1u; t < layout.piece_count; t += cores)
        decode_piece(core, own, t);
    for (;;) {
        const uint32_t bell = worker::bell();
        correct_segments(own);
        worker::wait_bell(bell);
    }
}

// The first core's reading of the pieces.
struct Reader {
    bool started;
    uint32_t known;      // pieces whose place is known
    uint32_t t;          // the piece read from
    const Segment* held; // the segment read from, or null
    uint32_t held_first; // the piece's MCU in its first place
    uint32_t held_end;   // the piece's MCU after its last one that may be read
    uint32_t taken[INTERVAL_CORES];
    uint32_t consumed; // bytes of the data the byte input has passed
    // Where the true decoding entered piece t: where piece t - 1's decoder
    // stood there, with its corrections.
    SpanPoint entry_point;
    int16_t entry_delta[4];
};
Reader g_reader;

void pass_data_to(uint32_t position)
{
    if (position > g_reader.consumed)
        skip_input(position - g_reader.consumed);
    g_reader.consumed = position;
}

void give_back(uint16_t core, uint32_t segments)
{
    uint32_t& taken = g_reader.taken[core - 1];
    if (segments <= taken)
        return;
    taken = segments;
    worker::raise_signal_on(core, SIGNAL_SEGMENTS_TAKEN, segments);
}

bool piece_done(uint32_t t)
{
    return worker::signal_value_on(core_of(t), SIGNAL_PIECES_DONE) > own_index(t);
}

// Places the next pieces in the chain as far as their decoding is done.
void advance_chain()
{
    Reader& reader = g_reader;
    const Layout& layout = g_layout;
    while (reader.known < layout.piece_count) {
        const uint32_t t = reader.known - 1;
        if (!piece_done(t))
            return;
        const Piece& piece = g_pieces[t];
        if (!piece.met || t + 1 >= layout.piece_count)
            return;
        Piece& next = g_pieces[t + 1];
        next.base = piece.base + piece.stored - piece.next_entry;
        next.entry = piece.next_entry + (piece.entry > piece.stored ? piece.entry - piece.stored : 0);
        for (uint16_t k = 0; k < 4; ++k)
            next.delta[k] = static_cast<int16_t>(piece.delta[k] + piece.diff[k]);
        reader.known = t + 2;
        worker::raise_signal_on(core_of(t + 1), SIGNAL_CHAIN_KNOWN, t + 2);
    }
}

// Waits until MCU `rel` of piece t, the one read from, is corrected, and
// holds its segment (giving back those before it); false when the piece
// does not hold it (its decoding ended before).
bool hold(uint32_t rel)
{
    Reader& reader = g_reader;
    const uint32_t t = reader.t;
    const uint16_t core = core_of(t);
    const Piece& piece = g_pieces[t];
    const uint32_t per = g_layout.segment_mcus;
    for (;;) {
        const uint32_t bell = worker::bell_on(core);
        if (worker::signal_value_on(core, SIGNAL_PIECES_BEGUN) > own_index(t)) {
            const uint32_t n = piece.first_segment + rel / per;
            const bool done_now = worker::signal_value_on(core, SIGNAL_SEGMENTS_DONE) > n;
            const bool decoded = piece_done(t);
            if (decoded && rel >= piece.stored)
                return false;
            if (done_now) {
                give_back(core, n);
                reader.held = &g_segments[core - 1][n % SLOTS];
                reader.held_first = rel / per * per;
                reader.held_end = reader.held_first + per;
                if (decoded && reader.held_end > piece.stored)
                    reader.held_end = piece.stored;
                pass_data_to(span_point_of(g_interval_scan.data, reader.held->points[rel - reader.held_first])
                                 .position);
                return true;
            }
        }
        advance_chain();
        worker::wait_bell_on(core, bell);
    }
}

// Moves on from piece t, whose MCUs the true decoding has left, to the
// next: false when there is none to move to.
bool next_piece()
{
    Reader& reader = g_reader;
    const uint32_t t = reader.t;
    const Piece& piece = g_pieces[t];
    if (!piece.met || t + 1 >= g_layout.piece_count)
        return false;
    advance_chain();
    give_back(core_of(t), piece.first_segment + piece.segments);
    reader.entry_point = piece.after;
    for (uint16_t k = 0; k < 4; ++k)
        reader.entry_delta[k] = piece.delta[k];
    reader.t = t + 1;
    reader.held = nullptr;
    return true;
}

// The true state before MCU rel of the piece read from, as one core would
// hold it there.
SpanEnd true_state(uint32_t rel)
{
    const IntervalScan& scan = g_interval_scan;
    const Reader& reader = g_reader;
    const Piece& piece = g_pieces[reader.t];
    SpanPoint point;
    const int16_t* delta = piece.delta;
    if (!reader.started) {
        point = SpanPoint{0, 0, {0, 0, 0, 0}};
        for (uint16_t k = 0; k < 4; ++k)
            point.predictors[k] = scan.first_predictors[k];
        static const int16_t none[4] = {0, 0, 0, 0};
        delta = none;
    } else if (reader.t > 0 && rel == piece.entry) {
        point = reader.entry_point;
        delta = reader.entry_delta;
    } else if (reader.held != nullptr && rel >= reader.held_first && rel < reader.held_end) {
        point = reader.held->points[rel - reader.held_first];
    } else {
        point = piece.after;
    }
    if (reader.started)
        point = span_point_of(scan.data, point);
    SpanEnd end{};
    end.position = point.position;
    end.bit_count = static_cast<uint16_t>(point.bit_count & 7);
    if (end.bit_count != 0 && end.position > 0) {
        const uint32_t at = end.position;
        const uint32_t byte_at =
            at >= 2 && scan.data[at - 1] == 0 && scan.data[at - 2] == 0xFF ? at - 2 : at - 1;
        end.window = uint64_t{scan.data[byte_at]} << (64 - end.bit_count);
    }
    for (uint16_t k = 0; k < 4; ++k) {
        end.predictors[k] = static_cast<int16_t>(point.predictors[k] + delta[k]);
        // Decoding the first component only, one core leaves the others as
        // they were at the scan's start.
        if (scan.kind == SpanMcu::first_component && k != scan.first_component)
            end.predictors[k] = scan.first_predictors[k];
    }
    return end;
}

} // namespace

uint16_t start_piece_cores(uint16_t wanted)
{
    IntervalScan& scan = g_interval_scan;
    Layout& layout = g_layout;
    if (wanted > INTERVAL_CORES)
        wanted = INTERVAL_CORES;
    if (wanted < 1)
        return 0;
    const uint32_t blocks = scan.block_count < 1 ? 1u : scan.block_count;
    uint32_t per = PIECE_POOL_BLOCKS / (SLOTS * wanted * blocks);
    if (per > SEGMENT_MCUS)
        per = SEGMENT_MCUS;
    if (per < 1)
        per = 1;
    layout.segment_mcus = per;
    layout.parts = wanted;
    layout.mapped = scan.size;
    uint16_t started = 0;
    // A core the machine refuses leaves the scan to fewer.
    while (started < wanted &&
           worker::start_job_on(static_cast<uint16_t>(started + 1), decode_pieces,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(started + 1))))
        ++started;
    g_state.second_core.interval_cores = static_cast<int16_t>(started);
    Reader& reader = g_reader;
    reader = Reader{};
    if (started == 0)
        return 0;
    // The data end at the first marker, where one core would stop too:
    // the parts of the cores that did not start are looked at here.
    uint32_t end = layout.mapped;
    for (uint16_t k = started; k < wanted; ++k) {
        const uint32_t found = end_in_part(k);
        if (found < end)
            end = found;
    }
    for (uint16_t c = 1; c <= started; ++c) {
        for (;;) {
            const uint32_t bell = worker::bell_on(c);
            const uint32_t found = worker::signal_value_on(c, SIGNAL_END);
            if (found != 0) {
                if (found - 1 < end)
                    end = found - 1;
                break;
            }
            worker::wait_bell_on(c, bell);
        }
    }
    scan.size = end;
    // Pieces of some segments each, as the MCUs fall on the bytes on
    // average, and at least one for each core.
    uint64_t count = scan.mcus / (uint64_t{PIECE_SEGMENTS} * per);
    if (count > scan.size / MIN_PIECE_BYTES)
        count = scan.size / MIN_PIECE_BYTES;
    if (count < started)
        count = started;
    if (count > MAX_PIECES)
        count = MAX_PIECES;
    layout.piece_count = static_cast<uint32_t>(count);
    for (uint32_t t = 0; t < layout.piece_count; ++t) {
        uint32_t start = static_cast<uint32_t>(uint64_t{scan.size} * t / layout.piece_count);
        // Never on the stuffing after an FF.
        while (start > 0 && start < scan.size && scan.data[start - 1] == 0xFF)
            ++start;
        g_pieces[t].start = start;
    }
    Piece& first = g_pieces[0];
    first.base = 0;
    first.entry = 0;
    for (uint16_t k = 0; k < 4; ++k)
        first.delta[k] = 0;
    layout.cores = started;
    reader.known = 1;
    worker::raise_signal_on(1, SIGNAL_CHAIN_KNOWN, 1);
    for (uint16_t c = 1; c <= started; ++c)
        worker::raise_signal_on(c, SIGNAL_CORES, started);
    return started;
}

const CodedMcu* take_piece_mcu(uint32_t m)
{
    Reader& reader = g_reader;
    if (!reader.started) {
        reader.started = true;
        reader.t = 0;
    }
    for (;;) {
        const Piece& piece = g_pieces[reader.t];
        const uint32_t rel = static_cast<uint32_t>(static_cast<int64_t>(m) - piece.base);
        if (reader.held != nullptr && rel >= reader.held_first && rel < reader.held_end)
            return &reader.held->mcus[rel - reader.held_first];
        if (hold(rel))
            return &reader.held->mcus[rel - reader.held_first];
        if (!next_piece())
            return nullptr;
    }
}

uint32_t piece_mcus_ready(uint32_t m)
{
    const Reader& reader = g_reader;
    if (!reader.started || reader.held == nullptr)
        return 0;
    const uint32_t rel = static_cast<uint32_t>(static_cast<int64_t>(m) - g_pieces[reader.t].base);
    if (rel < reader.held_first || rel >= reader.held_end)
        return 0;
    return reader.held_end - rel;
}

const CodedMcu& piece_mcu(uint32_t m)
{
    const Reader& reader = g_reader;
    const uint32_t rel = static_cast<uint32_t>(static_cast<int64_t>(m) - g_pieces[reader.t].base);
    return reader.held->mcus[rel - reader.held_first];
}

void resume_piece_state(uint32_t m)
{
    const Reader& reader = g_reader;
    const uint32_t rel =
        reader.started ? static_cast<uint32_t>(static_cast<int64_t>(m) - g_pieces[reader.t].base) : 0;
    // At the scan's end the MCU may lie in a segment not held yet.
    if (reader.started && !(reader.t > 0 && rel == g_pieces[reader.t].entry) &&
        !(reader.held != nullptr && rel >= reader.held_first && rel < reader.held_end))
        hold(rel);
    const SpanEnd end = true_state(rel);
    stop_interval_cores();
    pass_data_to(end.position);
    resume_after_span(end);
}
