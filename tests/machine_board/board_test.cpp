// The emulated accelerator board against the register sequences the viewer
// writes: detection over the port schemes, chip and vendor codes, memory
// sizing, the window, the register files and the BitBLT engine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "machine/keyboard.h"
#include "machine/view.h"
#include "platform/board_io.h"
#include "platform/dos.h"
#include "rig.h"

using machine::PortScheme;
using rig::Rig;

namespace {

std::string name(PortScheme s)
{
    return s == PortScheme::A ? "A" : s == PortScheme::B ? "B" : s == PortScheme::C ? "C" : "none";
}

struct Placement {
    PortScheme scheme;
    int slot;
};

std::vector<Placement> every_placement()
{
    std::vector<Placement> all;
    for (PortScheme s : {PortScheme::A, PortScheme::B, PortScheme::C})
        for (int slot : {0, 2, 4, 6, 8, 10, 12, 14})
            if (slot != 8 || s == PortScheme::C)
                all.push_back({s, slot});
    return all;
}

// Video memory filled with one byte, through the board's own accessors.
void fill_vram(machine::Board& board, uint8_t value)
{
    machine::ZeroedMemory& vram = board.writable_vram();
    std::fill(vram.begin(), vram.end(), value);
}

} // namespace

// The whole bring-up that the viewer runs, at every scheme and slot, with
// both vendor codes and every memory size: detection, chip check, vendor
// code, mode, memory size, and the output switch.
TEST(Board, BringUpAtEverySchemeAndSlot)
{
    int n = 0;
    for (const Placement& at : every_placement()) {
        const int vram = (n % 3 == 0) ? 1 : (n % 3 == 1) ? 2 : 4;
        const uint8_t vendor = (n % 2) ? 0xB2 : 0xFA;
        ++n;
        SCOPED_TRACE("scheme " + name(at.scheme) + " slot " + std::to_string(at.slot) + " vram " +
                     std::to_string(vram) + " vendor " + std::to_string(vendor));
        machine::MachineConfig c = rig::config(at.scheme, at.slot, vram);
        c.vendor = vendor;
        Rig r(c);
        auto found = r.detect();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->scheme, at.scheme);
        EXPECT_EQ(found->slot, at.slot);
        EXPECT_EQ(found->board_type, at.scheme == PortScheme::A ? 3 : at.scheme == PortScheme::B ? 0 : 2);
        EXPECT_EQ(r.check_chip(), 0);
        EXPECT_EQ(r.detect_vendor_code(), vendor);
        EXPECT_FALSE(r.board().accelerator_selected());
        r.program_mode(0);
        EXPECT_EQ(r.size_memory(), vram);
        EXPECT_EQ(r.read_sr(0x0F), vram == 1 ? 0x75 : vram == 2 ? 0x7D : 0xFD);
        r.select_accelerator();
        EXPECT_TRUE(r.board().accelerator_selected());
        EXPECT_EQ(r.board().mode_name(), "640x400x32");
        r.select_98();
        EXPECT_FALSE(r.board().accelerator_selected());
        // Scheme C leaves the window latch at code + 1 and switches through
        // control + 1; the others write the code itself.
        EXPECT_EQ(r.board().vendor_code_selected(), at.scheme == PortScheme::C ? vendor + 1 : vendor);
    }
}

TEST(Board, NoBoardAnswersNowhere)
{
    Rig r(rig::config(PortScheme::None));
    EXPECT_FALSE(r.detect());
    for (uint16_t port : {0x40E1, 0x51E1, 0x0F5C, 0x55E0, 0x46E8, 0x0F55})
        EXPECT_EQ(Rig::in(port), 0xFF) << port;
    EXPECT_EQ(Rig::peek(0), 0xFF);
    EXPECT_FALSE(r.board().accelerator_selected());
    EXPECT_FALSE(r.board().mode_name());
}

TEST(Board, ChipIdDecidesDetectionAndAcceptance)
{
    struct Case {
        PortScheme scheme;
        uint8_t chip;
        bool found;
        int type;
        bool accepted;
    } cases[] = {
        {PortScheme::B, 0x98, true, 1, false}, // a GD5428: found, then refused
        {PortScheme::B, 0x9B, true, 1, false},
        {PortScheme::B, 0xAB, true, 0, true}, // revision bits ignored
        {PortScheme::A, 0xA8, true, 3, true},
        {PortScheme::A, 0xFC, false, 0, false}, // reads as nothing there
        {PortScheme::C, 0xB8, true, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(name(k.scheme) + " chip " + std::to_string(k.chip));
        machine::MachineConfig c = rig::config(k.scheme, 4);
        c.chip = k.chip;
        Rig r(c);
        auto found = r.detect();
        ASSERT_EQ(found.has_value(), k.found);
        if (!found)
            continue;
        EXPECT_EQ(found->board_type, k.type);
        EXPECT_EQ(r.check_chip() == 0, k.accepted);
        // CR27 is read-only.
        r.cr(0x27, 0x00);
        EXPECT_EQ(r.read_cr(0x27), k.chip);
    }
}

// The chip's registers stay silent until the wake-up sequence; scheme A
// also needs its board-enable latch.
TEST(Board, RegistersAnswerOnlyAfterWakeUp)
{
    for (PortScheme s : {PortScheme::A, PortScheme::B, PortScheme::C}) {
        SCOPED_TRACE(name(s));
        Rig r(rig::config(s, 2));
        const rig::Ports p = rig::ports(s, 2);
        Rig::out(p.crtc_index, 0x27);
        EXPECT_EQ(Rig::in(p.crtc_data), 0xFF);
        Rig::out(0x46E8, 0x18);
        Rig::out(p.setup, 0x01);
        Rig::out(0x46E8, 0x08);
        Rig::out(p.misc_write, 0xEF);
        Rig::out(p.crtc_index, 0x27);
        EXPECT_EQ(Rig::in(p.crtc_data), s == PortScheme::A ? 0xFF : 0xA8);
        if (s == PortScheme::A) {
            EXPECT_EQ(Rig::in(0x51E1 + 2), 0xC2);
            Rig::out(0x42E1 + 2, 0x08);
            Rig::out(p.misc_write, 0xEF);
            Rig::out(p.crtc_index, 0x27);
            EXPECT_EQ(Rig::in(p.crtc_data), 0xA8);
        }
        // Setup mode takes the chip off the bus again.
        Rig::out(0x46E8, 0x18);
        EXPECT_EQ(Rig::in(p.crtc_data), 0xFF);
    }
}

TEST(Board, SchemeAWindowStaysWithThe98UntilReleased)
{
    Rig r(rig::config(PortScheme::A, 0));
    Rig::out(0x42E1, 0x08);
    EXPECT_EQ(Rig::in(0x57E1) & 0x80, 0x80);
    Rig::out(0x40E1, 0xFA);
    Rig::poke(0, 0x12);
    EXPECT_EQ(Rig::peek(0), 0xFF);
    EXPECT_EQ(r.board().vram()[0], 0);
    Rig::out(0x57E1, Rig::in(0x57E1) & 0x7F);
    Rig::poke(0, 0x12);
    EXPECT_EQ(Rig::peek(0), 0x12);
    EXPECT_EQ(r.board().vram()[0], 0x12);
}

// A wrong code disables the window: reads give 0xFF and writes are lost,
// so the search for code 0xB2 passes over 0xFA without leaving traces.
TEST(Board, WindowOnlyWithTheVendorCode)
{
    machine::MachineConfig c = rig::config(PortScheme::B, 6);
    c.vendor = 0xB2;
    Rig r(c);
    ASSERT_TRUE(r.detect());
    fill_vram(r.board(), 0x33);
    for (uint8_t code : {0xFA, 0xFB, 0x00, 0x7A}) {
        Rig::out(r.p().control, code);
        EXPECT_EQ(Rig::in(r.p().control), code);
        Rig::poke(0, 0x51);
        Rig::poke(0x7FFF, 0x51);
        EXPECT_EQ(Rig::peek(0), 0xFF);
        EXPECT_EQ(r.board().vram()[0], 0x33);
        EXPECT_FALSE(r.board().vendor_code_selected());
    }
    for (uint8_t code : {0xB2, 0xB3}) {
        Rig::out(r.p().control, code);
        r.gr(0x09, 0x00);
        Rig::poke(1, code);
        EXPECT_EQ(Rig::peek(1), code);
        EXPECT_EQ(r.board().vram()[1], code);
        EXPECT_EQ(r.board().vendor_code_selected(), code);
        EXPECT_EQ(r.board().accelerator_selected(), code == 0xB3);
    }
}

// Every bank of 16 KB lands at bank x 16 KB modulo the memory size; both
// halves of the window, fast path and slow path alike.
TEST(Board, BanksMirrorOnSmallerMemories)
{
    for (int mb : {1, 2, 4}) {
        SCOPED_TRACE(mb);
        Rig r(rig::config(PortScheme::C, 8, mb));
        ASSERT_TRUE(r.detect());
        ASSERT_EQ(r.detect_vendor_code(), 0xFA);
        r.program_mode(1);
        const uint32_t size = static_cast<uint32_t>(mb) << 20;
        for (int bank : {0x00, 0x01, 0x3F, 0x40, 0x7F, 0x80, 0xC1, 0xFF}) {
            r.gr(0x09, static_cast<uint8_t>(bank));
            r.gr(0x0A, static_cast<uint8_t>(bank + 1));
            const uint8_t mark = static_cast<uint8_t>(bank ^ 0x5A);
            Rig::poke(0x0003, mark);
            Rig::poke(0x4005, static_cast<uint8_t>(~mark));
            const uint32_t low = (static_cast<uint32_t>(bank) * 0x4000 + 3) % size;
            const uint32_t high = (static_cast<uint32_t>((bank + 1) & 0xFF) * 0x4000 + 5) % size;
            EXPECT_EQ(r.board().vram()[low], mark) << bank;
            EXPECT_EQ(r.board().vram()[high], static_cast<uint8_t>(~mark)) << bank;
            EXPECT_EQ(io::window_read_slow(0x4005), static_cast<uint8_t>(~mark));
        }
    }
}

// With two banks each register moves its own half of the window alone;
// with one, GR09 moves both and GR0A none.
TEST(Board, EachBankRegisterMovesItsOwnHalf)
{
    Rig r(rig::config(PortScheme::C, 8, 4));
    ASSERT_TRUE(r.detect());
    ASSERT_EQ(r.detect_vendor_code(), 0xFA);
    r.program_mode(1);
    r.gr(0x09, 0x05);
    r.gr(0x0A, 0x09);
    Rig::poke(0x0001, 0x11);
    Rig::poke(0x4001, 0x22);
    r.gr(0x0A, 0x0C); // the high half alone
    Rig::poke(0x0002, 0x33);
    Rig::poke(0x4002, 0x44);
    r.gr(0x09, 0x02); // the low half alone
    Rig::poke(0x0003, 0x55);
    Rig::poke(0x4003, 0x66);
    const auto& vram = r.board().vram();
    EXPECT_EQ(vram[0x05 * 0x4000 + 1], 0x11);
    EXPECT_EQ(vram[0x09 * 0x4000 + 1], 0x22);
    EXPECT_EQ(vram[0x05 * 0x4000 + 2], 0x33);
    EXPECT_EQ(vram[0x0C * 0x4000 + 2], 0x44);
    EXPECT_EQ(vram[0x02 * 0x4000 + 3], 0x55);
    EXPECT_EQ(vram[0x0C * 0x4000 + 3], 0x66);

    r.gr(0x0B, 0x00); // one bank of 4 KB granules
    r.gr(0x09, 0x10);
    r.gr(0x0A, 0x40);
    Rig::poke(0x0004, 0x77);
    Rig::poke(0x4004, 0x88);
    EXPECT_EQ(vram[0x10 * 0x1000 + 4], 0x77);
    EXPECT_EQ(vram[0x10 * 0x1000 + 0x4004], 0x88);
    EXPECT_EQ(Rig::peek(0x4004), 0x88);
}

// Index and value pairs in one call leave the board as the same port
// writes one by one do: the banks, another graphics register between them,
// a chip still asleep, and other ports.
TEST(Board, PairsWriteAsTheirPortWritesOneByOne)
{
    struct Seen {
        std::vector<uint8_t> graphics;
        std::vector<uint8_t> window;
        std::vector<uint32_t> written; // address << 8 | byte, of every byte not zero
    };
    auto run = [](bool in_pairs) {
        Rig r(rig::config(PortScheme::C, 8, 4));
        const uint16_t gi = rig::ports(PortScheme::C, 8).graphics_index;
        const uint16_t gd = rig::ports(PortScheme::C, 8).graphics_data;
        auto write = [&](uint16_t index_port, uint16_t data_port, std::vector<uint8_t> pairs) {
            if (in_pairs) {
                io::port_out_pairs(index_port, data_port, pairs.data(),
                                   static_cast<uint16_t>(pairs.size() / 2));
                return;
            }
            for (size_t k = 0; k < pairs.size(); k += 2) {
                io::port_out(index_port, pairs[k]);
                io::port_out(data_port, pairs[k + 1]);
            }
        };
        write(gi, gd, {0x09, 0x03, 0x05, 0x40}); // asleep
        EXPECT_TRUE(r.detect());
        EXPECT_EQ(r.detect_vendor_code(), 0xFA);
        r.program_mode(1);
        Seen seen;
        for (const std::vector<uint8_t>& pairs : {std::vector<uint8_t>{0x09, 0x05, 0x0A, 0x09},
                                                  {0x09, 0x05, 0x0A, 0x0C},
                                                  {0x0A, 0x0C, 0x09, 0x02},
                                                  {0x09, 0x07, 0x0B, 0x00, 0x09, 0x10},
                                                  {0x0B, 0x21, 0x0A, 0x30},
                                                  {}}) {
            write(gi, gd, pairs);
            for (uint16_t offset : {0x0000, 0x3FFF, 0x4000, 0x7FFF}) {
                Rig::poke(offset, static_cast<uint8_t>(seen.window.size()));
                seen.window.push_back(Rig::peek(offset));
                seen.window.push_back(Rig::peek(static_cast<uint16_t>(offset ^ 0x4000)));
            }
        }
        write(rig::ports(PortScheme::C, 8).sequencer_index, rig::ports(PortScheme::C, 8).sequencer_data,
              {0x07, 0x01});
        for (int index = 0; index < 0x40; ++index)
            seen.graphics.push_back(r.board().graphics(static_cast<uint8_t>(index)));
        seen.graphics.push_back(r.board().sequencer(0x07));
        const machine::ZeroedMemory& vram = r.board().vram();
        for (uint32_t at = 0; at < vram.size(); ++at)
            if (vram[at] != 0)
                seen.written.push_back(at << 8 | vram[at]);
        return seen;
    };
    const Seen one_by_one = run(false);
    const Seen in_pairs = run(true);
    EXPECT_EQ(in_pairs.graphics, one_by_one.graphics);
    EXPECT_EQ(in_pairs.window, one_by_one.window);
    EXPECT_EQ(in_pairs.written, one_by_one.written);
}

// Video memory is provided ahead of the program (by a core that waits)
// only once a picture has filled it 64 chunks from the start, and then no
// further than 32 chunks past what it filled.
TEST(Board, ProvidesAheadOnlyPastThePicturesReach)
{
    Rig r(rig::config(PortScheme::C, 8, 4));
    ASSERT_TRUE(r.detect());
    ASSERT_EQ(r.detect_vendor_code(), 0xFA);
    r.program_mode(1);
    machine::Board& board = r.board();
    auto draw_through = [&](uint8_t bank) {
        r.gr(0x09, bank);
        r.gr(0x0A, static_cast<uint8_t>(bank + 1));
        Rig::poke(0x0000, 1);
        Rig::poke(0x4000, 1);
    };
    auto steps_ahead = [&] {
        int steps = 0;
        while (board.provide_ahead() && steps < 1000)
            ++steps;
        return steps;
    };
    for (uint8_t bank = 0; bank < 14; ++bank)
        draw_through(bank); // chunks 0 to 59
    EXPECT_EQ(steps_ahead(), 0) << "a small picture";
    draw_through(14); // to chunk 63: 64 reached
    EXPECT_EQ(steps_ahead(), 32 / 4);
    for (uint8_t bank = 15; bank < 21; ++bank)
        draw_through(bank); // to chunk 87
    EXPECT_EQ(steps_ahead(), (88 - 64) / 4) << "only what the reach added";
    draw_through(200);
    EXPECT_EQ(steps_ahead(), 0) << "a probe far out is no reach";

    // What was provided ahead is ordinary memory to the program.
    draw_through(25); // chunks 100 to 107
    EXPECT_EQ(Rig::peek(0x0001), 0);
    EXPECT_EQ(board.vram()[25 * 0x4000], 1);
    EXPECT_EQ(board.vram()[26 * 0x4000], 1);

    // Host pages: those ahead are in, those past the reach not.
    const long page = sysconf(_SC_PAGESIZE);
    auto resident = [&](size_t chunk) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(board.vram().data()) + chunk * 4096;
        unsigned char in = 0;
        mincore(reinterpret_cast<void*>(at / page * page), 1, &in);
        return (in & 1) != 0;
    };
    if (!resident(90))
        GTEST_SKIP() << "the host does not provide pages ahead of use";
    EXPECT_TRUE(resident(88 + 31));
    EXPECT_FALSE(resident(88 + 32 + 2)); // (the size probes touch 127 on)
}

// While several cores provide at once for a large scan, each step's chunks
// go to one of them, from the start on and as far past the reach as the
// picture reached (at least 64 chunks, at most 512), or to the end of memory
// for a picture that fills it: every chunk once, none past that.
TEST(Board, ManyCoresProvideAheadAsFarAsTheReachOnce)
{
    Rig r(rig::config(PortScheme::C, 8, 4));
    ASSERT_TRUE(r.detect());
    r.program_mode(1);
    machine::Board& board = r.board();
    auto draw_through = [&](uint8_t bank) {
        r.gr(0x09, bank);
        r.gr(0x0A, static_cast<uint8_t>(bank + 1));
        Rig::poke(0x0000, 1);
        Rig::poke(0x4000, 1);
    };
    // Four providers at once until none has anything left: the steps taken.
    auto steps_ahead = [&](machine::VideoMemory::Reach reach = machine::VideoMemory::Reach::far) {
        std::vector<int> steps(4, 0);
        std::vector<std::thread> cores;
        for (int& taken : steps)
            cores.emplace_back([&board, &taken, reach] {
                // A core that finds the lock taken tries again once: the
                // one holding it goes on until nothing is left.
                while (taken < 1000 && (board.provide_ahead(reach) || board.provide_ahead(reach)))
                    ++taken;
            });
        for (std::thread& core : cores)
            core.join();
        int total = 0;
        for (int taken : steps)
            total += taken;
        return total;
    };
    // Setting the mode up reached 8 chunks: 64 past them.
    EXPECT_EQ(steps_ahead(), 64 / 4) << "nothing drawn yet";
    struct Case {
        uint8_t last_bank; // drawn through from bank 0: reached (last + 2) * 4
        int steps;         // 4 chunks each
    };
    // 60 reached: to 124; 64: to 128; 88: to 176; 176: to 352.
    const Case cases[] = {{13, (124 - 72) / 4}, {14, 1}, {20, (176 - 128) / 4}, {42, (352 - 176) / 4}};
    uint8_t drawn = 0;
    for (const Case& c : cases) {
        for (; drawn <= c.last_bank; ++drawn)
            draw_through(drawn);
        EXPECT_EQ(steps_ahead(), c.steps) << "through bank " << int{c.last_bank};
    }
    // One core at a time keeps to 32 chunks past the reach.
    EXPECT_EQ(board.provide_ahead(), false);
    // A picture that fills all of memory: to its end (4 MB), and no further.
    EXPECT_EQ(steps_ahead(machine::VideoMemory::Reach::whole), (1024 - 352) / 4);
    EXPECT_EQ(steps_ahead(machine::VideoMemory::Reach::whole), 0);
}

// With one bank and 4 KB granules a bank near the end of memory runs over
// it: the window then wraps to the start of memory.
TEST(Board, SingleBankWrapsAtTheMemoryEnd)
{
    Rig r(rig::config(PortScheme::B, 0, 1));
    ASSERT_TRUE(r.detect());
    ASSERT_EQ(r.detect_vendor_code(), 0xFA);
    r.gr(0x0B, 0x00);
    r.gr(0x09, 0xFF); // 0xFF000: the last 4 KB of 1 MB
    Rig::poke(0x0FFF, 0x11);
    Rig::poke(0x1000, 0x22);
    Rig::poke(0x7000, 0x33);
    EXPECT_EQ(r.board().vram()[0xFFFFF], 0x11);
    EXPECT_EQ(r.board().vram()[0x00000], 0x22);
    EXPECT_EQ(r.board().vram()[0x06000], 0x33);
    EXPECT_EQ(Rig::peek(0x1000), 0x22);
    // Outside the 32 KB window there is nothing.
    EXPECT_EQ(io::window_read_slow(0x8000), 0xFF);
}

TEST(Board, DisplayStartAndPitchDecoding)
{
    Rig r(rig::config(PortScheme::A, 12));
    ASSERT_TRUE(r.detect());
    r.program_mode(3);
    EXPECT_EQ(r.board().pitch_pixels(), 800);
    EXPECT_EQ(r.board().display_start_pixels(), 0u);
    struct Case {
        uint32_t start;
        uint8_t cr0c, cr0d, cr1b_low, cr1d_top;
    } starts[] = {
        {0x12345, 0x23, 0x45, 0x01, 0x00},
        {0xDABCD, 0xAB, 0xCD, 0x09, 0x80}, // bits 16, 18 and 19 set
        {0xFFFFF, 0xFF, 0xFF, 0x0D, 0x80},
        {0x00001, 0x00, 0x01, 0x00, 0x00},
    };
    for (const Case& k : starts) {
        r.set_display_start(k.start);
        EXPECT_EQ(r.board().display_start_pixels(), k.start);
        EXPECT_EQ(r.read_cr(0x0C), k.cr0c);
        EXPECT_EQ(r.read_cr(0x0D), k.cr0d);
        EXPECT_EQ(r.read_cr(0x1B) & 0x0D, k.cr1b_low);
        EXPECT_EQ(r.read_cr(0x1D) & 0x80, k.cr1d_top);
        EXPECT_EQ(r.read_cr(0x1B) & 0xF2, 0x22 & 0xF2); // the table's other bits kept
    }
    struct Pitch {
        int asked, shown;
    } pitches[] = {{1021, 1024},
                   {1020, 1020},
                   {640, 640},
                   {2044, 2044},
                   {1300, 1300},
                   // 2176 does not fit 9 bits of 16-byte units: the board shows 1152
                   {2176, 1152}};
    for (const Pitch& k : pitches) {
        r.set_pitch(k.asked);
        EXPECT_EQ(r.board().pitch_pixels(), k.shown) << k.asked;
    }
}

TEST(Board, HiddenDacAfterFourMaskReads)
{
    Rig r(rig::config(PortScheme::B, 0));
    ASSERT_TRUE(r.detect());
    const rig::Ports& p = r.p();
    auto reads = [&](int n) {
        for (int k = 0; k < n; ++k)
            Rig::in(p.dac_mask);
    };
    reads(4);
    Rig::out(p.dac_mask, 0xE5);
    EXPECT_EQ(r.board().hidden_dac(), 0xE5);
    EXPECT_EQ(Rig::in(p.dac_mask), 0xFF); // the pixel mask untouched
    // Three reads are not enough.
    reads(2);
    Rig::out(p.dac_mask, 0x7F);
    EXPECT_EQ(r.board().hidden_dac(), 0xE5);
    EXPECT_EQ(Rig::in(p.dac_mask), 0x7F);
    // Another DAC port in between starts the count again.
    reads(3);
    Rig::in(p.dac_write_index);
    reads(1);
    Rig::out(p.dac_mask, 0xC0);
    EXPECT_EQ(r.board().hidden_dac(), 0xE5);
    EXPECT_EQ(Rig::in(p.dac_mask), 0xC0);
    // A fifth read shows the hidden register; the write after it still
    // reaches it, and the one after that the mask again.
    reads(3);
    EXPECT_EQ(Rig::in(p.dac_mask), 0xE5);
    Rig::out(p.dac_mask, 0xE1);
    Rig::out(p.dac_mask, 0xFF);
    EXPECT_EQ(r.board().hidden_dac(), 0xE1);
    EXPECT_EQ(Rig::in(p.dac_mask), 0xFF);
}

TEST(Board, AttributeFlipFlop)
{
    Rig r(rig::config(PortScheme::C, 14));
    ASSERT_TRUE(r.detect());
    ASSERT_EQ(r.detect_vendor_code(), 0xFA);
    const rig::Ports& p = r.p();
    Rig::in(p.status);
    EXPECT_EQ(r.read_cr(0x24) & 0x80, 0);
    Rig::out(p.attribute_write, 0x11); // index
    EXPECT_EQ(r.read_cr(0x24) & 0x80, 0x80);
    Rig::out(p.attribute_write, 0x07); // data
    EXPECT_EQ(r.read_cr(0x24) & 0x80, 0);
    EXPECT_EQ(r.board().attribute(0x11), 0x07);
    Rig::out(p.attribute_write, 0x12);
    EXPECT_EQ(Rig::in(p.attribute_read), 0x00);
    Rig::in(p.status); // back to the index
    Rig::out(p.attribute_write, 0x13);
    Rig::out(p.attribute_write, 0x0F);
    EXPECT_EQ(r.board().attribute(0x12), 0x00);
    EXPECT_EQ(r.board().attribute(0x13), 0x0F);
    // The reload of the output switch finds the controller waiting for
    // data and completes that write with the value it holds.
    Rig::out(p.attribute_write, 0x11);
    r.select_accelerator();
    EXPECT_EQ(r.board().attribute(0x10), 0x41);
    EXPECT_EQ(r.board().attribute(0x11), 0x00);
    EXPECT_EQ(r.board().attribute(0x12), 0x0F);
    EXPECT_EQ(r.board().attribute(0x13), 0x00);
    EXPECT_EQ(r.board().attribute(0x14), 0x00);
    EXPECT_EQ(Rig::in(p.attribute_write), 0x20); // the index, palette source set
}

TEST(Board, CrtcWriteProtection)
{
    Rig r(rig::config(PortScheme::A, 6));
    ASSERT_TRUE(r.detect());
    r.cr(0x11, 0x00);
    r.cr(0x00, 0x65);
    r.cr(0x07, 0x00);
    r.cr(0x11, 0x80);
    r.cr(0x00, 0x11);
    r.cr(0x06, 0x22);
    r.cr(0x07, 0xFF); // only line compare bit 8 gets through
    r.cr(0x08, 0x05); // not protected
    EXPECT_EQ(r.read_cr(0x00), 0x65);
    EXPECT_EQ(r.read_cr(0x06), 0x00);
    EXPECT_EQ(r.read_cr(0x07), 0x10);
    EXPECT_EQ(r.read_cr(0x08), 0x05);
    r.cr(0x11, 0x00);
    r.cr(0x00, 0x11);
    EXPECT_EQ(r.read_cr(0x00), 0x11);
}

TEST(Board, RegisterReadBack)
{
    Rig r(rig::config(PortScheme::B, 10));
    ASSERT_TRUE(r.detect());
    EXPECT_EQ(r.read_sr(0x06), 0x0F);
    r.sr(0x06, 0x12);
    EXPECT_EQ(r.read_sr(0x06), 0x12);
    r.sr(0x0F, 0xF5);
    EXPECT_EQ(r.read_sr(0x0F), 0xF5);
    r.cr(0x1B, 0x32);
    r.cr(0x1D, 0x80);
    EXPECT_EQ(r.read_cr(0x1B), 0x32);
    EXPECT_EQ(r.read_cr(0x1D), 0x80);
    r.gr(0x2A, 0xFF);
    EXPECT_EQ(r.read_gr(0x2A), 0x3F); // 22-bit address
    r.gr(0x23, 0xFF);
    EXPECT_EQ(r.read_gr(0x23), 0x03); // 10-bit height
    // Registers the chip does not have, and ports nobody claims.
    EXPECT_EQ(r.read_sr(0x20), 0xFF);
    EXPECT_EQ(r.read_cr(0x25), 0xFF);
    EXPECT_EQ(r.read_cr(0x30), 0xFF);
    EXPECT_EQ(r.read_gr(0x16), 0xFF);
    EXPECT_EQ(r.read_gr(0x40), 0xFF);
    EXPECT_EQ(r.board().attribute(0x15), 0xFF);
    for (uint16_t port : {0x40E3 + 10, 0x4BE0 + 10, 0x5BE0 + 10, 0x40E0 + 12, 0x1234})
        EXPECT_EQ(Rig::in(static_cast<uint16_t>(port)), 0xFF) << port;
    EXPECT_EQ(Rig::in(r.p().misc_read), 0xEF);
    // Input status never passes for a probe value.
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(Rig::in(r.p().status) & 0xF6, 0);
}

TEST(Board, Port6AReachesTheMachine)
{
    Rig r(rig::config());
    EXPECT_EQ(r.machine().port_6a(), -1);
    Rig::out(0x6A, 0x01);
    EXPECT_EQ(r.machine().port_6a(), 0x01);
    Rig::out(0x6A, 0x00);
    EXPECT_EQ(r.machine().port_6a(), 0x00);
}

// One line of 640 pixels cleared to zero, every byte of it and no other.
TEST(Board, BltClearsOneLineExactly)
{
    Rig r(rig::config(PortScheme::A, 0, 2));
    ASSERT_TRUE(r.detect());
    ASSERT_EQ(r.detect_vendor_code(), 0xFA);
    r.program_mode(0);
    fill_vram(r.board(), 0xAA);
    r.blt_clear(0, 5, 640, 1, 640);
    EXPECT_TRUE(r.wait_blt());
    EXPECT_EQ(r.read_gr(0x20), 0xFF);
    EXPECT_EQ(r.read_gr(0x21), 0x09);
    EXPECT_EQ(r.read_gr(0x22), 0x00);
    EXPECT_EQ(r.read_gr(0x23), 0x00);
    const auto& vram = r.board().vram();
    const size_t first = 5 * 2560, last = 6 * 2560;
    for (size_t a = first - 16; a < last + 16; ++a)
        ASSERT_EQ(vram[a], (a >= first && a < last) ? 0x00 : 0xAA) << a;
    // A rectangle in the middle of a wider screen; a second start works too.
    r.blt_clear(3, 2, 5, 4, 1024);
    EXPECT_TRUE(r.wait_blt());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            for (int b = 0; b < 4; ++b) {
                const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
                ASSERT_EQ(vram[(y * 1024 + x) * 4 + b], inside ? 0 : 0xAA) << x << "," << y;
            }
}

TEST(Board, FullClearCoversEveryMemorySize)
{
    for (int mb : {1, 2, 4}) {
        SCOPED_TRACE(mb);
        Rig r(rig::config(PortScheme::B, 2, mb));
        ASSERT_TRUE(r.detect());
        r.program_mode(2);
        fill_vram(r.board(), 0xC3);
        r.clear_memory(mb);
        EXPECT_TRUE(r.wait_blt());
        const auto& vram = r.board().vram();
        ASSERT_EQ(vram.size(), static_cast<size_t>(mb) << 20);
        EXPECT_EQ(std::count(vram.begin(), vram.end(), 0), static_cast<long>(vram.size()));
    }
}

// A destination near the end of memory wraps to its start, and a width
// beyond the 13-bit field is cut to what the field holds.
TEST(Board, BltWrapsAndMasks)
{
    Rig r(rig::config(PortScheme::C, 0, 1));
    ASSERT_TRUE(r.detect());
    fill_vram(r.board(), 0xAA);
    const auto& vram = r.board().vram();
    r.blt_clear(256 - 4, 1023, 8, 1, 256); // last 4 pixels of 1 MB and 4 more
    for (size_t a : {size_t{0xFFFF0}, size_t{0xFFFFF}, size_t{0}, size_t{15}})
        EXPECT_EQ(vram[a], 0) << a;
    EXPECT_EQ(vram[16], 0xAA);
    EXPECT_EQ(vram[0xFFFEF], 0xAA);
    fill_vram(r.board(), 0xAA);
    r.blt_clear(0, 0, 2176, 1, 2176); // 8703 bytes - 1: the field holds 511
    EXPECT_EQ(vram[511], 0);
    EXPECT_EQ(vram[512], 0xAA);
}

// A console status call that finds the display moved is a step of a digit
// key's scroll, which takes its 2 ms while the host's keyboard drives the
// machine: after a key read, not after another DOS call, as between the
// rows of a drawing that the display follows.
TEST(Board, OnlyStatusCallsAfterAKeyReadArePacedAsScrollSteps)
{
    struct Interactive : machine::View {
        bool has_keyboard() const override { return true; }
        void refresh(machine::Machine&, bool) override {}
        void poll(machine::InputSink&) override {}
        void wait(machine::InputSink&, int) override {}
        void shutdown() override {}
    };
    Rig r(rig::config(PortScheme::A, 0));
    ASSERT_TRUE(r.detect());
    r.program_mode(3);
    r.machine().set_frontend(std::make_unique<Interactive>());
    uint32_t start = 0;
    auto moving_status_calls = [&] {
        auto begun = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            r.set_display_start(start += 800);
            dos::console_status();
        }
        return std::chrono::steady_clock::now() - begun;
    };
    dos::get_vector(0x67);
    EXPECT_LT(moving_status_calls(), std::chrono::milliseconds(100));
    r.machine().keyboard().key_pressed(machine::Key::Character, '8', false);
    EXPECT_EQ(dos::console_input(), '8');
    EXPECT_GE(moving_status_calls(), std::chrono::milliseconds(150));
}
