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
// completes coded blocks.
void complete_in_place(CodedMcu& mcu, const IntervalScan& scan);
