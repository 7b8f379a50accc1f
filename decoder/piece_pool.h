// A scan without restart markers decoded speculatively on the cores past
// the first, each MCU once. Its data are split into pieces at byte
// boundaries (never on the stuffing after an FF); piece t goes to core
// 1 + t mod (cores), which decodes it from its first byte as if an MCU
// began there, storing every MCU it decodes and the point (bit position
// and predictors) before it in segments of its own slots. Huffman codes
// fall into step within a few MCUs, so the decoder soon stands where a
// true decoder would, at the start of an MCU, its DC predictors off by
// constants. Past the piece's end it decodes on, beside a second decoder
// that starts at the next piece's first byte as that piece's core does,
// until the two stand at the same bit before an MCU: from there on the
// next piece's MCUs are this one's, their predictors off by the
// difference there.
//
// The first core chains the pieces: the true decoding enters piece 0 at
// its first MCU, and each next piece where the last one met it, with the
// predictors' corrections summed. Once a piece's place in the chain is
// known its core corrects the DC of its blocks, scales and transforms
// them (all but those of DC-only decoding), and the first core takes its
// MCUs in order, completes and draws them and gives each segment back.
// A piece whose decoding met no next one within a bound, data that run
// out and a scan whose decoding never falls into step end the chain: the
// first core decodes from there on itself, so that every message and
// pixel stays as on one core.
#pragma once
#include <cstdint>

#include "decoder/entropy.h"

constexpr uint32_t MAX_PIECES = 4096;
// MCUs the decoder beside a piece's end decodes of the next piece, and
// MCUs past the next piece's start that the piece decodes, before they
// are taken not to meet.
constexpr uint32_t LOOK_AHEAD_MCUS = 1024;
constexpr uint32_t TAIL_MCUS = 2048;

// --- on the first core, for a scan set up in g_interval_scan with no
// restart interval (after begin_entropy_data)

// Starts up to `wanted` decoding cores, which first find where the data
// end (the first marker: entropy_data_end) a part each, and splits the
// data up to there; how many started (0: the scan is decoded as on one
// core).
uint16_t start_piece_cores(uint16_t wanted);
// MCU m as decoded, waiting for it; null when the chain does not reach it
// (the first core then decodes from m on: resume_piece_state). Each MCU
// is taken once, in order.
const CodedMcu* take_piece_mcu(uint32_t m);
// How many MCUs from m on are decoded already (m taken), one after another
// from take_piece_mcu(m)'s on (interval_mcus_ready).
uint32_t piece_mcus_ready(uint32_t m);
// MCU m, which piece_mcus_ready has shown decoded.
const CodedMcu& piece_mcu(uint32_t m);
// Stops the cores and leaves the byte input, the bit window and the DC
// predictors as one core leaves them before MCU m (m taken last as null,
// or the scan's end).
void resume_piece_state(uint32_t m);
