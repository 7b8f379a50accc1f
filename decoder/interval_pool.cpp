#include "decoder/interval_pool.h"

#include "core/byte_input.h"
#include "core/program_state.h"
#include "core/second_core.h"
#include "decoder/interval_decoder.h"
#include "decoder/piece_pool.h"
#include "platform/worker.h"

IntervalScan g_interval_scan;

namespace {

// The signals of each decoding core's mailbox.
enum : uint16_t {
    SIGNAL_CORES,        // first core: how many decode (once each has started)
    SIGNAL_CHUNKS_DONE,  // decoding core: its chunks decoded so far
    SIGNAL_CHUNKS_TAKEN, // first core: that core's chunks it is done with
    SIGNAL_CHUNKS_KNOWN, // first core: chunks laid out, with CHUNKS_FINAL
};
constexpr uint32_t CHUNKS_FINAL = 1u << 31;

constexpr uint16_t SLOTS = 2;

struct alignas(64) CodedBlock {
    int16_t values[64];
};

// A slot: one chunk's coded MCUs and how its decoding ended.
struct alignas(64) Slot {
    CodedMcu mcus[CHUNK_MCUS];
    ChunkEnd end;
};
Slot g_slots[INTERVAL_CORES][SLOTS];
CodedBlock g_pool_blocks[POOL_BLOCKS];
alignas(64) uint8_t g_pool_forms[POOL_BLOCKS];

// The first core's reading of the chunks.
struct Reader {
    uint16_t cores;
    bool started;       // a chunk is read from
    uint32_t chunk;     // that chunk
    uint32_t first_mcu; // its first MCU
    uint32_t clean_end; // the MCU after its last one as one core decodes it
    const Slot* slot;
    SpanEnd state;      // after the MCUs of the chunks done with
    uint32_t state_mcu; // the MCU that state is before
    uint32_t consumed;  // bytes of the data the byte input has passed
};
Reader g_reader;

inline uint32_t chunk_first_mcu(uint32_t chunk)
{
    const IntervalScan& scan = g_interval_scan;
    return chunk * scan.intervals_per_chunk * scan.interval;
}

// A decoding core's job: the chunks of core k are chunks k - 1, k - 1 +
// cores, ..., each into its next slot once the first core has given that
// slot back.
void decode_chunks(void* argument)
{
    const uint16_t core = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(argument));
    const IntervalScan& scan = g_interval_scan;
    // Each core lays its own slots out, as far as a chunk reaches: the
    // memory is fresh the first time, and the first core has other work.
    const uint32_t chunk_mcus = scan.intervals_per_chunk * scan.interval;
    for (uint16_t s = 0; s < SLOTS; ++s) {
        Slot& slot = g_slots[core - 1][s];
        const uint32_t base = ((core - 1u) * SLOTS + s) * scan.slot_blocks;
        for (uint32_t j = 0; j < chunk_mcus && j < CHUNK_MCUS; ++j) {
            slot.mcus[j].blocks = &g_pool_blocks[base + j * scan.block_count].values;
            slot.mcus[j].forms = &g_pool_forms[base + j * scan.block_count];
        }
    }
    const uint32_t cores = wait_for_signal(SIGNAL_CORES);
    for (uint32_t n = 0;;) {
        const uint32_t bell = worker::bell();
        const uint32_t known = worker::signal_value(SIGNAL_CHUNKS_KNOWN);
        const uint32_t laid_out = known & ~CHUNKS_FINAL;
        const uint32_t chunk = (core - 1) + n * cores;
        if (chunk < laid_out) {
            if (n - worker::signal_value(SIGNAL_CHUNKS_TAKEN) < SLOTS) {
                Slot& slot = g_slots[core - 1][n % SLOTS];
                slot.end = decode_interval_chunk(core, chunk, slot.mcus);
                worker::raise_signal(SIGNAL_CHUNKS_DONE, ++n);
                continue;
            }
        } else if (known & CHUNKS_FINAL) {
            return;
        }
        worker::wait_bell(bell);
    }
}

// The first core moves its byte input on to `position` of the data, with
// the reads that one core would have made on the way.
void pass_data_to(uint32_t position)
{
    if (position > g_reader.consumed)
        skip_input(position - g_reader.consumed);
    g_reader.consumed = position;
}

// The first core is done with the chunk it reads from.
void give_back_chunk()
{
    Reader& reader = g_reader;
    const uint16_t core = static_cast<uint16_t>(1 + reader.chunk % reader.cores);
    const uint32_t n = reader.chunk / reader.cores;
    reader.state = reader.slot->end.end;
    reader.state_mcu = reader.clean_end;
    pass_data_to(reader.state.position);
    worker::raise_signal_on(core, SIGNAL_CHUNKS_TAKEN, n + 1);
}

// Makes chunk `chunk` the one read from, waiting for its decoding.
void read_chunk(uint32_t chunk)
{
    Reader& reader = g_reader;
    const uint16_t core = static_cast<uint16_t>(1 + chunk % reader.cores);
    const uint32_t n = chunk / reader.cores;
    for (;;) {
        const uint32_t bell = worker::bell_on(core);
        if (worker::signal_value_on(core, SIGNAL_CHUNKS_DONE) > n)
            break;
        worker::wait_bell_on(core, bell);
    }
    reader.started = true;
    reader.chunk = chunk;
    reader.slot = &g_slots[core - 1][n % SLOTS];
    reader.first_mcu = chunk_first_mcu(chunk);
    reader.clean_end = reader.first_mcu + reader.slot->end.clean_mcus;
}

} // namespace

uint32_t chunk_blocks(uint16_t cores)
{
    if (cores > INTERVAL_CORES)
        cores = INTERVAL_CORES;
    return POOL_BLOCKS / (SLOTS * (cores < 1 ? 1u : cores));
}

uint16_t start_interval_cores(uint16_t wanted)
{
    IntervalScan& scan = g_interval_scan;
    if (scan.interval == 0)
        return start_piece_cores(wanted);
    if (wanted > INTERVAL_CORES)
        wanted = INTERVAL_CORES;
    uint16_t started = 0;
    // A core the machine refuses leaves the scan to fewer.
    while (started < wanted &&
           worker::start_job_on(static_cast<uint16_t>(started + 1), decode_chunks,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(started + 1))))
        ++started;
    g_state.second_core.interval_cores = static_cast<int16_t>(started);
    Reader& reader = g_reader;
    reader = Reader{};
    reader.cores = started;
    reader.state.position = 0;
    for (uint16_t k = 0; k < 4; ++k)
        reader.state.predictors[k] = scan.first_predictors[k];
    if (started == 0)
        return 0;
    const uint32_t known = scan.chunk_count | CHUNKS_FINAL;
    for (uint16_t c = 1; c <= started; ++c) {
        worker::raise_signal_on(c, SIGNAL_CHUNKS_KNOWN, known);
        worker::raise_signal_on(c, SIGNAL_CORES, started);
    }
    return started;
}

const CodedMcu* take_interval_mcu(uint32_t m)
{
    Reader& reader = g_reader;
    const IntervalScan& scan = g_interval_scan;
    if (scan.interval == 0)
        return take_piece_mcu(m);
    if (!reader.started || m >= reader.clean_end) {
        if (reader.started) {
            // Only a chunk decoded to its end is followed by the next.
            if (!reader.slot->end.whole)
                return nullptr;
            give_back_chunk();
        }
        const uint32_t next = reader.started ? reader.chunk + 1 : 0;
        if (next >= scan.chunk_count || chunk_first_mcu(next) != m)
            return nullptr;
        read_chunk(next);
        if (m >= reader.clean_end)
            return nullptr;
    }
    return &reader.slot->mcus[m - reader.first_mcu];
}

uint32_t interval_mcus_ready(uint32_t m)
{
    if (g_interval_scan.interval == 0)
        return piece_mcus_ready(m);
    const Reader& reader = g_reader;
    if (!reader.started || m >= reader.clean_end)
        return 0;
    return reader.clean_end - m;
}

const CodedMcu& interval_mcu(uint32_t m)
{
    if (g_interval_scan.interval == 0)
        return piece_mcu(m);
    return g_reader.slot->mcus[m - g_reader.first_mcu];
}

void resume_interval_state(uint32_t m)
{
    Reader& reader = g_reader;
    const IntervalScan& scan = g_interval_scan;
    if (scan.interval == 0) {
        resume_piece_state(m);
        return;
    }
    // The MCUs of the chunk read from up to m are as one core decodes them.
    if (reader.started && m == reader.clean_end && reader.clean_end > reader.state_mcu) {
        reader.state = reader.slot->end.end;
        reader.state_mcu = reader.clean_end;
    }
    stop_interval_cores();
    pass_data_to(reader.state.position);
    resume_after_span(reader.state);
    // After a whole interval the next MCU restarts first; before the first
    // MCU the countdown is as the header set it.
    if (reader.state_mcu > 0)
        g_state.restart_countdown =
            static_cast<uint16_t>(scan.interval - 1 - (reader.state_mcu - 1) % scan.interval);
}
