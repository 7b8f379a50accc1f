#include "decoder/mcu_ring.h"

#include "core/program_state.h"
#include "core/second_core.h"
#include "platform/worker.h"

namespace {

// 512 KB of coded blocks, some milliseconds of decoding: the
// second core runs at most this far ahead.
constexpr uint16_t RING_BLOCKS = 4096;
// Counts are handed over once this many blocks have gone by, so that the
// lines that hold a count and the bell do not move between the cores for
// every few MCUs.
constexpr uint16_t HAND_OVER_BLOCKS = 64;

struct alignas(64) CodedBlock {
    int16_t values[64];
};

// The ring and both sides' counts are laid out afresh for every scan that
// runs on two cores (begin_mcu_ring), so no reset clears them.
CodedBlock g_blocks[RING_BLOCKS];
alignas(64) uint8_t g_forms[RING_BLOCKS];

inline uint32_t slots()
{
    return mcu_ring_detail::g_shape.slot_mask + 1;
}

} // namespace

namespace mcu_ring_detail {

RingShape g_shape;
DecoderSide g_decoder;
DrawerSide g_drawer;
alignas(64) CodedMcu g_slots[RING_BLOCKS];

void wait_for_slot(uint32_t m)
{
    hand_over_mcus();
    g_decoder.unsent = 0;
    for (;;) {
        const uint32_t bell = worker::bell();
        g_decoder.taken_seen = worker::signal_value(SIGNAL_MCUS_TAKEN);
        if (m - g_decoder.taken_seen < slots())
            return;
        worker::wait_bell(bell);
    }
}

void wait_for_mcu(uint32_t m)
{
    // What is done here goes back first: the second core may be waiting
    // for room.
    if (g_drawer.released != m) {
        g_drawer.released = m;
        worker::raise_signal(SIGNAL_MCUS_TAKEN, m);
    }
    for (;;) {
        const uint32_t bell = worker::bell();
        g_drawer.decoded_seen = worker::signal_value(SIGNAL_MCUS_DECODED);
        if (m < g_drawer.decoded_seen)
            return;
        if (second_core_stopped()) {
            // Every MCU before the stop was handed over before it.
            g_drawer.decoded_seen = worker::signal_value(SIGNAL_MCUS_DECODED);
            if (m < g_drawer.decoded_seen)
                return;
            meet_held_stop();
        }
        if (serve_second_core())
            continue;
        worker::wait_bell(bell);
    }
}

void hand_over_taken(uint32_t count)
{
    g_drawer.released = count;
    worker::raise_signal(SIGNAL_MCUS_TAKEN, count);
}

} // namespace mcu_ring_detail

using namespace mcu_ring_detail;

void begin_mcu_ring(uint16_t blocks)
{
    if (blocks < 1)
        blocks = 1;
    uint32_t count = 1;
    while (2 * count * blocks <= RING_BLOCKS)
        count *= 2;
    g_shape.slot_mask = count - 1;
    g_shape.hand_over_mcus = (HAND_OVER_BLOCKS + blocks - 1) / blocks;
    for (uint32_t s = 0; s < count; ++s) {
        g_slots[s].blocks = &g_blocks[s * blocks].values;
        g_slots[s].forms = &g_forms[s * blocks];
        g_slots[s].restart_trace = -1;
    }
    g_decoder = DecoderSide{};
    g_drawer = DrawerSide{};
}

uint32_t mcus_ready(uint32_t m)
{
    if (m >= g_drawer.decoded_seen)
        g_drawer.decoded_seen = worker::signal_value(SIGNAL_MCUS_DECODED);
    return m < g_drawer.decoded_seen ? g_drawer.decoded_seen - m : 0;
}
