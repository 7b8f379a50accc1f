// Restart intervals decoded on several cores at once and handed to the
// first core in order. The intervals are grouped into chunks of whole
// intervals; chunk t is decoded by core 1 + t mod (cores), into one of
// that core's two slots, and the first core takes the chunks in turn,
// completes and draws their MCUs and gives each slot back when it is done
// with it. A chunk whose decoding departs from what one core would do
// (the data run out within an interval, a stuffed FF where the restart
// marker is looked for) ends at the last interval that did not, and the
// first core decodes from there on itself, so that every message and
// pixel stays as on one core. The decoding cores also scale and transform
// the blocks they decode (all but those of DC-only decoding), so that the
// first core only places them, converts and draws.
#pragma once
#include <cstdint>

#include "decoder/entropy.h"
#include "decoder/restart_intervals.h"

// Decoding cores at most (cores 1 to 7).
constexpr uint16_t INTERVAL_CORES = 7;
// The coded blocks of every slot together (3 MB), shared out among the
// slots of the cores that decode: fresh memory is slow to come by, so the
// cores fill no more than this however many there are. And the MCUs a
// chunk holds at most.
constexpr uint32_t POOL_BLOCKS = 24576;
constexpr uint32_t CHUNK_MCUS = 4096;
// The coded blocks a chunk holds at most when `cores` cores decode.
uint32_t chunk_blocks(uint16_t cores);

// What the decoding cores make of an MCU besides its samples: for the row
// outputs of colour pictures, the RGB rows that the first core's
// conversion would put into the line buffers (convert_mcu_11, _21, _22),
// over the MCU's block storage, which holds them
// (decoder/interval_decoder).
enum class McuConvert : uint8_t { none, full_11, half_21, half_22 };

// What the cores decode, set by the first core before they start.
struct IntervalScan {
    const uint8_t* data; // the scan's entropy data from its first byte on
    uint32_t size;
    uint32_t mcus;          // in the scan
    uint32_t columns;       // MCUs in a row
    const uint8_t* skipped; // per column: stepped over
    uint16_t interval;      // MCUs per restart interval; 0: none (decoder/piece_pool)
    uint16_t block_count;   // coded blocks per MCU
    SpanMcu kind;
    const uint16_t* steps[64];   // the quantisation steps of each coded block
    uint8_t block_predictor[64]; // and the predictor (frame component & 3) it is coded against
    uint8_t places[64];          // and its McuBlocks place (coded_block_places)
    McuConvert convert;
    uint16_t max_h, max_v;       // of the frame
    bool trace;                  // the MCU after a restart marker carries its number
    int16_t first_predictors[4]; // at the scan's start
    uint16_t first_component;    // the frame component of the scan's first
    uint32_t interval_count;     // split
    uint32_t intervals_per_chunk;
    uint32_t chunk_count;
    IntervalSpan spans[MAX_INTERVALS];
    uint32_t slot_blocks; // chunk_blocks of the cores that may decode
};
extern IntervalScan g_interval_scan;

// How a chunk's decoding ended: the MCUs from its first that are as one
// core decodes them (whole intervals), and the state after the last of
// them.
struct ChunkEnd {
    uint32_t clean_mcus;
    SpanEnd end;
    bool whole; // every interval of the chunk, and the next chunk may follow
};

// --- on the first core

// Lays the slots out and starts the decoding cores once g_interval_scan is
// set (after begin_entropy_data). Returns how many started: 0 when the
// machine gave none, and the scan is then decoded as on one core. A scan
// without restart markers goes to decoder/piece_pool, whose functions
// these four call then.
uint16_t start_interval_cores(uint16_t wanted);
// MCU m as decoded, waiting for it; null when the chunks do not hold it as
// one core would decode it (the first core then decodes from m on itself:
// resume_interval_state). Each MCU is taken once, in order.
const CodedMcu* take_interval_mcu(uint32_t m);
// How many MCUs from m on are decoded already (m taken): they lie one
// after another from take_interval_mcu(m)'s on, and are read there
// without a take of their own (the next take is of the MCU after them or
// a later one).
uint32_t interval_mcus_ready(uint32_t m);
// MCU m, which interval_mcus_ready has shown decoded.
const CodedMcu& interval_mcu(uint32_t m);
// Stops the cores and leaves the byte input, the bit window, the DC
// predictors and the restart countdown as one core leaves them after the
// MCUs taken so far (from MCU m on the first core decodes, m taken last as
// null, or m the scan's end).
void resume_interval_state(uint32_t m);
