// The bounded ring through which the entropy decoder on the second core
// hands coded MCUs (decoder/entropy.h) to the first core, which completes
// their inverse DCT and draws them. MCUs are numbered from 0 in scan order;
// both sides hand their counts over in batches, and always before they
// wait, so that the other side is never kept waiting by a count not sent.
#pragma once
#include <cstdint>

#include "decoder/entropy.h"

// Sets the ring up for a scan whose MCUs have at most `blocks` coded blocks
// (1 to 64), before the second core starts.
void begin_mcu_ring(uint16_t blocks);

// --- on the second core

// The slot of MCU m, once the first core is done with the MCU that held it
// before.
CodedMcu& claim_mcu(uint32_t m);
// The MCU last claimed is decoded.
void finish_mcu();

// --- on the first core

// MCU m as the second core decoded it: waits for it, reading the refills
// the second core asks for meanwhile, or makes the stop that the second
// core met at MCU m.
const CodedMcu& take_mcu(uint32_t m);
// How many MCUs from m on are decoded already (none is waited for).
uint32_t mcus_ready(uint32_t m);
// The first core is done with MCU m and every MCU before it.
void release_mcu(uint32_t m);
