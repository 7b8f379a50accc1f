// One chunk of restart intervals (decoder/interval_pool) decoded from
// memory on any core, with span decoder `decoder` of its own.
#pragma once
#include <cstdint>

#include "decoder/interval_pool.h"

// Decodes chunk `chunk` of g_interval_scan into mcus (one per MCU of the
// chunk, laid out by the caller), interval by interval, each from its
// first byte with the predictors restarted, and stops at the first
// interval whose data run out, or after the first whose unread bytes hold
// a stuffed FF where one core looks for the next marker.
ChunkEnd decode_interval_chunk(uint16_t decoder, uint32_t chunk, CodedMcu* mcus);

// The MCU's blocks scaled and transformed in place, as the first core
// completes coded blocks; where the scan converts on the cores (convert),
// then converted, the MCU's RGB rows (8 max_v of 24 max_h bytes, max_h
// and max_v as the scan's McuConvert has them) left in its block storage
// from the first block on.
void complete_in_place(CodedMcu& mcu, const IntervalScan& scan);
// Bytes of one of those rows.
inline uint16_t converted_row_bytes(const IntervalScan& scan)
{
    return static_cast<uint16_t>(24 * scan.max_h);
}

// On a decoding core: the value of its mailbox's `signal` once the first
// core has raised it above 0.
uint32_t wait_for_signal(uint16_t signal);
