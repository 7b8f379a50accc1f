// The program-wide state: one block, zero-filled at start-up and reset
// selectively between files and between the pictures of one file.
// The board's state lives in display/display_state.h, outside this block.
// So do, on purpose, the working tables that a scan makes afresh before it
// reads them, beside the code that makes them and the loops that read
// them: the entropy decoder's places and natural-order steps of each
// quantisation table, the tables of each scan entry and the blocks of an
// MCU in order (begin_entropy_data, keep_dc_predictors_apart), and its
// decoders of the spans that go to the cores (prepare_span_decoders,
// start_span); the ring of coded MCUs and the two cores' counts in it
// (begin_mcu_ring); the plan of the MCU loops (make_plan) and the block
// carried from one coded MCU to the next (two_core_loop); and, for a scan
// whose restart intervals go to several cores, the intervals
// (set_up_interval_scan), the cores' slots and the first core's reading of
// them (start_interval_cores), and the pieces, the cores' segments and
// the chain of a scan without restart markers (start_piece_cores, each
// core's decode_pieces). Outside it too are scratch
// rows that hold nothing from one call to the next (output_fit, ems_store,
// the console's line, the grey loop's blocks) and the choices of the
// process (the kernels, the stop hook, the console's converted texts);
// reset_program clears or makes those a run must not take from the last.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/messages.h"
#include "platform/dos.h"

// The sanitizer builds (the build defines KIRIMON_STATE_RED_ZONES there)
// put a poisoned red zone after each array of the state, so that a run off
// the end of one array into the next field is an AddressSanitizer report
// as it would be between two separate objects; reset_program poisons them.
// A record that is assigned whole copies everything but its red zones. The
// normal build has none of this: its layout and code are as they were.
#if defined(KIRIMON_STATE_RED_ZONES)
constexpr size_t STATE_RED_ZONE_BYTES = 32;
#define STATE_RED_ZONE(name) uint8_t name[STATE_RED_ZONE_BYTES];
#define STATE_RECORD_COPY(Type)                                                                              \
    Type& operator=(const Type& other)                                                                       \
    {                                                                                                        \
        copy_around_red_zones(this, &other, sizeof(Type));                                                   \
        return *this;                                                                                        \
    }
// Copies `bytes` except where either side is poisoned (zeros where only
// the source is).
void copy_around_red_zones(void* to, const void* from, size_t bytes);
// Poisons (or unpoisons) every red zone of g_state.
void poison_state_red_zones(bool poisoned);
#else
#define STATE_RED_ZONE(name)
#define STATE_RECORD_COPY(Type)
inline void poison_state_red_zones(bool) {}
#endif

// Option values; all 16-bit as the command line stores them.
struct ViewerSettings {
    int16_t output_mode;    // -m: 0, 1, 2, 3, 5, 6, 8
    int16_t monitor_type;   // -d: 0 to 4
    int16_t width_limit;    // -l: 0 (automatic) or 640 to 2044
    int16_t left_offset;    // -o: any value
    int16_t clear_mode;     // -c: 0 to 2
    int16_t detail_level;   // -i: 0 and up
    int16_t key_wait;       // -w: 0 or 1
    int16_t multi_resource; // -y: 0 or -1
    int16_t last_key;       // key that ended the last viewing loop
};

// Run state of the command line and the wildcard loop.
struct RunState {
    char path[128]; // current path, at most 127 characters
    STATE_RED_ZONE(after_path)
    char prefix[128]; // directory prefix of the argument
    STATE_RED_ZONE(after_prefix)
    int16_t prefix_length;
    int16_t wildcard; // the argument holds * or ?
    dos::FindRecord search;
    STATE_RED_ZONE(after_search)
    // Values of the command line that display setup may change.
    int16_t kept_output_mode;
    int16_t kept_left_offset;
    int16_t kept_monitor_type;
    int16_t kept_width_limit;
};

// All reading of the JPEG file goes through this 16 KB buffer.
struct InputBuffer {
    uint8_t data[16384];
    STATE_RED_ZONE(after_data)
    int16_t bytes_left; // bytes not yet taken; 0 when empty
    uint16_t position;  // index of the next byte to take
    int16_t file;       // DOS handle of the open JPEG file
    int16_t ahead;      // the next block was read ahead (core/second_core)
};

// One marker segment's parameters, copied whole before interpretation.
// One spare byte keeps a comment's terminating zero inside the buffer.
struct SegmentBuffer {
    uint8_t data[4096 + 1];
    STATE_RED_ZONE(after_data)
};

struct ComponentSpec {
    uint16_t id;          // Ci
    uint16_t h;           // Hi, 1 to 4
    uint16_t v;           // Vi, 1 to 4
    uint16_t quant_table; // Tqi, 0 to 3
    int16_t dc_predictor; // PRED, wraps in 16 bits
};

struct FrameHeader {
    int16_t width;            // X
    int16_t height;           // Y; a DNL may replace it
    uint16_t component_count; // Nf
    uint16_t max_h;           // Hmax
    uint16_t max_v;           // Vmax
    ComponentSpec components[4];
    STATE_RED_ZONE(after_components)
};

struct ScanComponent {
    uint16_t id;              // Csj
    uint16_t dc_table;        // Tdj
    uint16_t ac_table;        // Taj
    uint16_t component_index; // index into FrameHeader::components
};

struct ScanHeader {
    uint8_t component_count; // Ns
    ScanComponent components[4];
    STATE_RED_ZONE(after_components)
};

// T.81 C.2 / F.2.2.3: canonical code tables of one class and id.
struct HuffmanTable {
    uint16_t defined;         // 0, then 0xFFFF
    uint16_t shortest_length; // 1 to 16; 16 when the table has no code
    uint16_t code_counts[17]; // BITS, indexed by length 1 to 16
    STATE_RED_ZONE(after_code_counts)
    uint16_t first_code[17]; // MINCODE
    STATE_RED_ZONE(after_first_code)
    uint16_t code_limit[17]; // MAXCODE + 1
    STATE_RED_ZONE(after_code_limit)
    uint16_t first_index[17]; // VALPTR
    STATE_RED_ZONE(after_first_index)
    uint16_t symbol_by_code[1024];
    STATE_RED_ZONE(after_symbol_by_code)
    uint16_t symbols[256]; // HUFFVAL (16 used by a DC table)
    STATE_RED_ZONE(after_symbols)
    STATE_RECORD_COPY(HuffmanTable)
};

struct QuantTable {
    uint16_t defined;    // 0, then 0xFFFF
    uint16_t values[64]; // step sizes x 16, zigzag order
    STATE_RED_ZONE(after_values)
};

// Entropy decoder's bit reader (T.81 F.2.2.5).
struct BitReader {
    uint16_t bit_buffer; // unread bits in the low bit_count bits, oldest highest
    uint16_t bit_count;  // 0 to 7 between two reads
    // The decoder's working form within a scan: up to 64 unread bits, the
    // oldest at bit 63. Whole bytes taken ahead of need are handed back to
    // the byte input at a restart marker and at the end of the scan, when
    // bit_buffer and bit_count take over again.
    uint64_t window;
    uint16_t window_bits;
    // Whether fill_window takes stuffed FFs in this scan: not when the
    // scan's first data byte follows an FF (begin_entropy_data).
    bool take_stuffed;
};

// Codes of up to LOOKAHEAD_BITS bits of one Huffman table, looked up by the
// next LOOKAHEAD_BITS bits of the data: the symbol and the code length, or 0
// for a longer code (entries laid out in decoder/huffman_lookahead.h).
// Derived from the table at the start of each scan.
constexpr uint16_t LOOKAHEAD_BITS = 11;
struct HuffmanLookahead {
    uint32_t entries[1u << LOOKAHEAD_BITS];
    STATE_RED_ZONE(after_entries)
};
// The same for an AC table, where an entry may also give the coefficient
// that follows within those bits, so that one lookup takes two.
struct AcLookahead {
    uint64_t entries[1u << LOOKAHEAD_BITS];
    STATE_RED_ZONE(after_entries)
};

// For stepping over a block's AC data: for every SKIP_BITS-bit
// continuation, the coefficients whose codes it settles one after the
// other, each but the last with its magnitude bits within it too, up to
// and with an end of block, as one chain (laid out in
// decoder/huffman_lookahead.h). chains[(1 << r) + y] holds the same for the
// r-bit continuation y, r from 0 to SKIP_BITS, so the lookup is
// chains[(1 << SKIP_BITS) + next]. Made when a scan first steps over a
// block of the table (`ready`), since most scans never do.
constexpr uint16_t SKIP_BITS = 12;
struct HuffmanSkip {
    uint16_t chains[2u << SKIP_BITS];
    STATE_RED_ZONE(after_chains)
    uint16_t ready;
};

// The decoded MCU: for each scan component a 4 x 4 grid of blocks, block
// (h, v) at index 4 * h + v, 64 samples each in natural order.
struct McuBlocks {
    int16_t blocks[4][16][64];
    STATE_RED_ZONE(after_blocks)
};

// RGB rows of one MCU row, on the far heap.
struct LineBuffers {
    uint8_t* rows[32];
    STATE_RED_ZONE(after_rows)
    uint16_t row_count; // 8 x Vmax
    int16_t row_bytes;  // 3 x MCU-aligned width
};

// Accumulators of the fit-to-width and fit-to-screen reduction.
struct FitAccumulators {
    int16_t phase_y;      // share of the pending output row covered, in 1/128
    int16_t next_row;     // virtual-screen row of the next completed output row
    int16_t live_columns; // the sums of this column and all after it are 0
    int16_t column_sums[800][3];
    STATE_RED_ZONE(after_column_sums)
    STATE_RECORD_COPY(FitAccumulators)
};

// What the program's two cores share while the entropy decoder runs on the
// second one (core/second_core): the byte input, the bit reader, the DC
// predictors and the restart state are then the second core's alone, until
// the first core joins it at the end of the scan or stops it.
struct SecondCore {
    int16_t decoding;       // the entropy decoder runs on the second core
    int16_t read_result;    // first core: what its DOS read of the block last read gave
    uint32_t reads_done;    // first core: blocks read so far
    int16_t interval_cores; // first core: cores 1 to this decode restart intervals (decoder/interval_pool)
    // The second core's own, on a cache line apart from the first core's:
    // it writes them at every MCU, and the first core looks at reads_done
    // at every MCU it takes, so that on one line each would pull the line
    // from the other's cache every time.
    alignas(64) uint32_t reads_asked; // second core: blocks asked so far
    uint32_t reads_taken;             // second core: blocks taken into the input buffer so far
    uint32_t mcus_decoded;            // second core: MCUs decoded so far
    int16_t restart_trace; // second core: the RSTn met at the restart point of the MCU it decodes, or -1
    // The DC predictors of the frame's components while the second core
    // decodes (decoder/entropy): apart from the frame header, which the
    // first core reads at every MCU.
    int16_t dc_predictors[4];
    // A stop that the second core met at that MCU, for the first core to
    // make when it reaches the MCU: the message (with its exit code) and its
    // argument.
    const msg::Fatal* stop_message;
    int16_t stop_argument;
};

struct KeyDefinition {
    uint16_t key_number;
    uint8_t new_definition[6];
    STATE_RED_ZONE(after_new_definition)
    uint8_t saved_definition[6];
    STATE_RED_ZONE(after_saved_definition)
    STATE_RECORD_COPY(KeyDefinition)
};

struct KeyDefinitionTable {
    KeyDefinition entries[9];
    STATE_RED_ZONE(after_entries)
    int16_t saved; // non-zero once the definitions in force were read
    STATE_RECORD_COPY(KeyDefinitionTable)
};

// Where the entropy decoder keeps each frame component's DC predictor
// during a scan: in the component (ComponentSpec::dc_predictor), or apart
// from the frame header while the second core decodes
// (SecondCore::dc_predictors). Set as a scan begins, put back at its end
// (decoder/entropy).
struct DcPredictorPlaces {
    int16_t* of[4];
    STATE_RED_ZONE(after_of)
};

// The block the first core reads for the second ahead of its need, until
// the byte input takes it (InputBuffer::ahead, core/second_core).
struct BlockAhead {
    uint8_t data[sizeof(InputBuffer::data)];
    STATE_RED_ZONE(after_data)
};

struct ProgramState {
    ViewerSettings settings;
    RunState run;
    InputBuffer input;
    SegmentBuffer segment;
    FrameHeader frame;
    ScanHeader scan;
    int16_t picture_row_offset;
    // On a line of their own, with the decoding tables after them: on two
    // cores both are the second core's while a scan is decoded, and the
    // countdown changes at every MCU, while the first core reads the
    // headers before them at every MCU.
    alignas(64) uint16_t restart_interval;
    uint16_t restart_countdown;
    HuffmanTable dc_huffman_tables[2];
    STATE_RED_ZONE(after_dc_huffman_tables)
    HuffmanTable ac_huffman_tables[2];
    STATE_RED_ZONE(after_ac_huffman_tables)
    QuantTable quant_tables[4];
    STATE_RED_ZONE(after_quant_tables)
    BitReader bits;
    HuffmanLookahead dc_lookahead[2];
    STATE_RED_ZONE(after_dc_lookahead)
    AcLookahead ac_lookahead[2];
    STATE_RED_ZONE(after_ac_lookahead)
    HuffmanSkip ac_skip[2];
    STATE_RED_ZONE(after_ac_skip)
    // On a line of its own: on two cores the first core writes the blocks
    // at every MCU, while the second reads the decoding tables before them.
    alignas(64) McuBlocks mcu;
    LineBuffers lines;
    FitAccumulators fit;
    KeyDefinitionTable keys;
    SecondCore second_core;
    // A frame header was read and its scan has not begun: a DNL segment met
    // now sets the height that the frame header left to it.
    int16_t scan_pending;
    int16_t stopping; // the stop hook is giving the machine back
    DcPredictorPlaces dc_predictor_places;
    // On lines of its own: the first core writes it while the second decodes.
    alignas(64) BlockAhead block_ahead;
};

extern ProgramState g_state;
