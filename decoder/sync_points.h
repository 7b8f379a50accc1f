// Where a scan has no restart markers, its data are split into pieces at
// byte boundaries, and each core decodes its pieces speculatively: from a
// piece's first byte as if an MCU began there, stepping over every block,
// on past the piece's end. Huffman codes fall into step again within a few
// MCUs, so a decoder that started at a wrong bit soon stands where a true
// decoder would, at the start of an MCU, with DC predictors off by
// constants. Each piece records the points (bit position and predictors)
// at its first MCUs, at every CHECK_MCUS of its MCUs, and at its first MCUs
// past its end; chain_sync_points then follows the true decoding from the
// scan's start, piece by piece, each where the last one meets it, and
// gives the intervals (decoder/interval_pool) that the cores decode for
// real, each from a point of the true decoding with its true predictors.
// A piece the true decoding does not meet within its recorded points, or
// data that run out, end the intervals: the first core decodes from there
// on itself.
#pragma once
#include <cstdint>

#include "decoder/entropy.h"

constexpr uint16_t MAX_PIECES = 256;
// Points recorded at a piece's first MCUs and past its end.
constexpr uint16_t TRACK_POINTS = 512;
constexpr uint16_t TAIL_POINTS = 512;
constexpr uint16_t MAX_CHECKPOINTS = 256;

struct SyncPoint {
    uint32_t position;
    uint16_t bit_count;
    int16_t predictors[4];
};

struct alignas(64) Piece {
    uint32_t start; // its first byte
    uint32_t end;   // the next piece's first byte (the data's end for the last)
    uint32_t mcus;  // MCUs decoded from its start
    uint16_t track_count;
    uint16_t tail_count;
    uint16_t checkpoint_count;
    uint32_t tail_first;                    // the MCU (from its start) of the first tail point
    bool overran;                           // it decoded into the marker after the data
    SyncPoint track[TRACK_POINTS];          // before MCU 0, 1, ...
    SyncPoint tail[TAIL_POINTS];            // before MCU tail_first, tail_first + 1, ...
    SyncPoint checkpoints[MAX_CHECKPOINTS]; // before MCU 0, CHECK_MCUS, 2 CHECK_MCUS, ...
};

struct SyncScan {
    uint16_t piece_count;
    uint32_t check_mcus; // MCUs between two checkpoints
    Piece pieces[MAX_PIECES];
};
extern SyncScan g_sync_scan;

// Lays out the pieces of data[0, size) (the scan's data up to its first
// marker), some for each of `cores` cores.
void split_pieces(uint32_t size, uint16_t cores, uint32_t check_mcus);
// On a decoding core: decodes piece `piece` with its own span decoder
// `core`, recording its points.
void find_sync_point(uint16_t core, uint16_t piece);
// On the first core: the chain of the true decoding through the pieces,
// which gives the intervals into g_interval_scan (its starts, and
// interval_count and chunk_count so far), a step at a time: each step
// takes the next piece (chain_piece) once it and, unless it is the last,
// the one after it are decoded (chain_needs_pieces: 1 or 2 from
// chain_piece on), and gives the intervals up to where the one after meets
// it. An interval counted is never written again.
void begin_chain();
uint16_t chain_piece();
uint16_t chain_needs_pieces();
void chain_step();
bool chain_ended();
