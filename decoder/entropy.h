// Huffman decoding of the entropy-coded data, T.81 Annex F.
#pragma once
#include <cstdint>

#include "core/program_state.h"

extern const uint16_t BIT_MASK[17];
extern const uint16_t EXTEND_THRESHOLD[17];
extern const int16_t EXTEND_OFFSET[17];
// Zigzag index to natural position (T.81 figure A.6).
extern const uint8_t ZIGZAG_TO_NATURAL[64];

// The next n bits (1 to 16) as an unsigned number; called when fewer than
// n bits are held. Reads whole bytes only as far as the n bits need.
uint16_t get_bits(uint16_t n);
// T.81 F.2.2.3 DECODE. A code that no length up to 16 completes (corrupt
// data or table) yields symbol 0: a zero DC difference, or an EOB.
uint16_t huffman_decode(const HuffmanTable& table);
// Brackets one scan's entropy-coded data: after the end, the byte input
// stands right after the last byte that the decoded bits needed.
void begin_entropy_data();
void finish_entropy_data();
// For a scan decoded on the second core, after begin_entropy_data: the DC
// predictors are kept apart from the frame header until the scan's end
// (the second core changes one at every block, and the first core reads
// the header at every MCU), and finish_entropy_data puts them back.
void keep_dc_predictors_apart();
// Finds the RSTn marker at a restart point and restarts the predictors.
void process_restart();

void decode_mcu();
// Steps over one MCU of the scan as decode_mcu would read it (DC predictors
// included) without storing or transforming anything: for an MCU of which
// no pixel is shown.
void skip_mcu();
void decode_mcu_mono();
void decode_mcu_dc_only();

// An MCU as the entropy decoder gives it when the inverse DCT is left to
// the caller (who may run it on another core, or over several MCUs at
// once): its blocks in decoding order, each in natural order with its
// coefficients as they were coded (the caller scales them by the steps
// that coded_block_places gives), with the form of its transform.
enum : uint8_t {
    BLOCK_FLAT,     // only the DC was coded: value 0 holds it, the rest is unset
    BLOCK_FIRST_AC, // DC and the first AC: values 0 and 1, the rest zero
    BLOCK_FULL,     // every value set: the whole inverse DCT
};
struct CodedMcu {
    int16_t (*blocks)[64];
    uint8_t* forms;
    int16_t restart_trace; // the RSTn met before it (detail 5), or -1
};
// decode_mcu and decode_mcu_mono without the transforms: the blocks that
// those put at McuBlocks place p (16 i + n, see coded_block_places) in
// decoding order. decode_mcu_dc_coded is decode_mcu_dc_only, with the value
// 0 of block j in value j of the first coded block.
void decode_mcu_coded(CodedMcu& mcu);
void decode_mcu_mono_coded(CodedMcu& mcu);
void decode_mcu_dc_coded(CodedMcu& mcu);
// The frame has one component sampled 1 x 1, so that each MCU is one block
// (known from begin_entropy_data on).
bool single_block_mcus();
// On the second core, for such a frame: MCUs m to m + count - 1 claimed
// from the ring (decoder/mcu_ring), each decoded as decode_mcu_coded
// decodes it, or stepped over as skip_mcu when `step_over`, with its
// restart trace, and finished; what the loop of the second core does one
// MCU at a time, with the bit window held from one MCU to the next.
void decode_single_block_run(uint32_t m, uint32_t count, bool step_over);
// The McuBlocks places (16 x scan component + block) of the coded blocks
// of an MCU in decoding order, of every component or of the first only,
// and the quantisation steps of each in natural order (set for the scan by
// begin_entropy_data); returns their count (at most 4 x 16).
uint16_t coded_block_places(uint8_t* places, const uint16_t** steps, bool first_component_only);

// --- Restart intervals decoded from memory, on any core
// (decoder/interval_decoder): each decoder has its own bit window and DC
// predictors and shares the scan's tables, which stay as they are.
// Decoders 0 to 7 are the cores' own; 8 to 15 look ahead into the next
// piece of a scan decoded speculatively (decoder/piece_pool).
constexpr uint16_t SPAN_DECODERS = 16;
// One restart interval's bytes: every FF among them is followed by its
// stuffing, and the marker after them begins at `end`.
struct SpanInput {
    const uint8_t* data;
    uint32_t position; // the next byte to take
    uint32_t end;
    uint8_t overran; // bits were wanted past the end, where the marker is
};
// How a span decoder decodes an MCU: as decode_mcu_coded, as
// decode_mcu_mono_coded, as decode_mcu_dc_coded, or stepped over as skip_mcu;
// or as decode_mcu_dc_coded with each value the block's DC itself (the
// predictor after it), neither scaled nor divided.
enum class SpanMcu : uint8_t { full, first_component, dc_only, step_over, dc_raw };
// Sets the decoders up for the scan begun by begin_entropy_data, on the
// first core before any of them runs.
void prepare_span_decoders();
// Decoder d starts an interval: bytes from `from` to `end` of `data`, the
// predictors as given (null: zero, as after a restart marker).
void start_span(uint16_t decoder, const uint8_t* data, uint32_t from, uint32_t end,
                const int16_t* predictors);
// The same from within a byte: `bit_count` (0 to 7) unread bits of the
// byte before `from` (before its stuffing, for an FF), where an MCU began.
void start_span_within(uint16_t decoder, const uint8_t* data, uint32_t from, uint32_t end, uint16_t bit_count,
                       const int16_t* predictors);
// Where decoder d stands between two MCUs: position and bit_count as
// start_span_within takes them (and finish_span gives them), and its
// predictors.
struct SpanPoint {
    uint32_t position;
    uint16_t bit_count;
    int16_t predictors[4];
};
SpanPoint span_point(uint16_t decoder);
// The same in the decoder's own terms, for span_point_of to turn into a
// point if it is ever looked at: the next byte it would take and all the
// bits it holds (0 to 64), which costs nothing to read.
SpanPoint span_raw_point(uint16_t decoder);
SpanPoint span_point_of(const uint8_t* data, const SpanPoint& raw);
// Two points are one bit of the data where their keys are equal; a later
// bit has a larger key.
inline uint64_t span_key(uint32_t position, uint16_t bit_count)
{
    return 8 * uint64_t{position} - bit_count;
}
// The next byte decoder d has not taken into its window.
uint32_t span_bytes_taken(uint16_t decoder);
// The next MCU of the interval (no restart check: the caller restarts).
void decode_span_mcu(uint16_t decoder, CodedMcu& mcu, SpanMcu kind);
// Up to `count` MCUs as decode_span_mcu decodes them, into mcus[0] on,
// each with its span_raw_point before it in points[]; ends before an MCU
// where the decoder has taken the byte at `stop_at` or more, and after an
// MCU that wanted bits past the end (not counted: its point is the last
// written). Returns the MCUs decoded.
uint32_t decode_span_run(uint16_t decoder, CodedMcu* mcus, SpanPoint* points, uint32_t count, SpanMcu kind,
                         uint32_t stop_at);
// Bits were wanted past the interval's end so far.
bool span_overran(uint16_t decoder);
// Where an interval's decoding ended: the byte after the last one whose
// bits it needed, the unread bits of that byte, and the predictors.
struct SpanEnd {
    uint32_t position;
    uint16_t bit_count; // 0 to 7
    uint64_t window;    // those bits, the oldest at bit 63
    int16_t predictors[4];
};
SpanEnd finish_span(uint16_t decoder);
// First core: the bit window and the predictors as one core would hold
// them after the MCUs of that decoding (within begin_entropy_data and
// finish_entropy_data).
void resume_after_span(const SpanEnd& end);
