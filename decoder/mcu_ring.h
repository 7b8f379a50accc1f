// The bounded ring through which the entropy decoder on the second core
// hands coded MCUs (decoder/entropy.h) to the first core, which completes
// their inverse DCT and draws them. MCUs are numbered from 0 in scan order;
// both sides hand their counts over in batches, and always before they
// wait, so that the other side is never kept waiting by a count not sent.
// The calls of every MCU are in line here; their waits are not.
#pragma once
#include <cstdint>

#include "core/program_state.h"
#include "core/second_core.h"
#include "decoder/entropy.h"

// Sets the ring up for a scan whose MCUs have at most `blocks` coded blocks
// (1 to 64), before the second core starts.
void begin_mcu_ring(uint16_t blocks);

namespace mcu_ring_detail {

// The ring's shape, set before the second core starts, and each side's own
// counts, on cache lines of their own: a side writes its counts at every
// MCU, and a line that both read and one writes would go from one core to
// the other each time.
struct alignas(64) RingShape {
    uint32_t slot_mask;      // slots - 1 (a power of two)
    uint32_t hand_over_mcus; // MCUs per handed-over count
};
extern RingShape g_shape;

// The second core's side.
struct alignas(64) DecoderSide {
    uint32_t claimed;    // the MCU last claimed
    uint32_t taken_seen; // the first core's count as last read
    uint32_t unsent;     // MCUs decoded since the count was last handed over
};
extern DecoderSide g_decoder;

// The first core's side.
struct alignas(64) DrawerSide {
    uint32_t decoded_seen; // the second core's count as last read
    uint32_t released;     // the count last handed over
};
extern DrawerSide g_drawer;

extern CodedMcu g_slots[];

// The waits: for the slot of MCU m to be free (second core), for MCU m to
// be decoded (first core), and the first core's hand-over of its count.
void wait_for_slot(uint32_t m);
void wait_for_mcu(uint32_t m);
void hand_over_taken(uint32_t count);

} // namespace mcu_ring_detail

// --- on the second core

// The slot of MCU m, once the first core is done with the MCU that held it
// before.
inline CodedMcu& claim_mcu(uint32_t m)
{
    using namespace mcu_ring_detail;
    if (m - g_decoder.taken_seen > g_shape.slot_mask)
        wait_for_slot(m);
    g_decoder.claimed = m;
    return g_slots[m & g_shape.slot_mask];
}

// The MCU last claimed is decoded.
inline void finish_mcu()
{
    using namespace mcu_ring_detail;
    g_state.second_core.mcus_decoded = g_decoder.claimed + 1;
    if (++g_decoder.unsent >= g_shape.hand_over_mcus) {
        g_decoder.unsent = 0;
        hand_over_mcus();
    }
}

// --- on the first core

// MCU m as the second core decoded it: waits for it, reading the refills
// the second core asks for meanwhile, or makes the stop that the second
// core met at MCU m.
inline const CodedMcu& take_mcu(uint32_t m)
{
    using namespace mcu_ring_detail;
    serve_second_core();
    if (m >= g_drawer.decoded_seen)
        wait_for_mcu(m);
    return g_slots[m & g_shape.slot_mask];
}

// How many MCUs from m on are decoded already (none is waited for).
uint32_t mcus_ready(uint32_t m);

// MCU m, which mcus_ready has shown decoded, read ahead of its turn
// (nothing is waited for or served).
inline const CodedMcu& decoded_mcu(uint32_t m)
{
    using namespace mcu_ring_detail;
    return g_slots[m & g_shape.slot_mask];
}

// The first core is done with MCU m and every MCU before it.
inline void release_mcu(uint32_t m)
{
    using namespace mcu_ring_detail;
    if (m + 1 - g_drawer.released >= g_shape.hand_over_mcus)
        hand_over_taken(m + 1);
}
