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
// `last`: the scan's last chunk (without restart markers, whose end is
// not the start of another).
ChunkEnd decode_interval_chunk(uint16_t decoder, uint32_t chunk, CodedMcu* mcus, bool last);
