// The board side of the display code, run in-process on an emulated
// machine and checked through the board's registers and video memory.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "display/detect.h"
#include "display/display_state.h"
#include "display/hardware.h"
#include "display/mode.h"
#include "display/window.h"
#include "driver/key_takeover.h"
#include "machine/board.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "tests/support/program_harness.h"

namespace {

using machine::PortScheme;

// Tests fill this by position, so the order of the fields matters. Left-out fields keep the
// defaults: {} is a scheme A board in slot 0 with 4 MB and a chip that check_chip_id accepts.
struct BoardConfig {
    PortScheme scheme = PortScheme::A;
    int slot = 0;
    uint8_t chip = 0xA8;
    uint8_t vendor = 0xFA;
    int vram_mb = 4;
};

// No EMS and no display window, so a run depends on nothing but the board described.
machine::MachineConfig machine_config(const BoardConfig& board)
{
    machine::MachineConfig config;
    config.board = board.scheme;
    config.slot = board.slot;
    config.chip = board.chip;
    config.vendor = board.vendor;
    config.vram_mb = board.vram_mb;
    config.ems_present = false;
    config.display = machine::FrontendKind::None;
    return config;
}

// Runs `body` as the program on `m`, from a display state never touched;
// returns the exit code.
int run_on(machine::Machine& m, const std::function<void()>& body)
{
    return support::run_as_program(m, body);
}

// A board found, accepted, identified, programmed and sized, as the first
// display setup leaves it.
void bring_up(int16_t monitor_type)
{
    // The order counts: detection fills in the ports that the later steps use, and the mode is
    // programmed before the vendor code and the memory are looked at. A failed ASSERT leaves
    // bring_up alone; the calling body carries on, with the failure recorded.
    ASSERT_GE(detect_board(), 0);
    ASSERT_EQ(check_chip_id(), 0);
    program_mode(monitor_type);
    ASSERT_GT(detect_vendor_code(), 0);
    select_accelerator_output();
    size_video_memory();
}

// Everything other than A and B reads as "C", so a test that also uses PortScheme::None has to
// name that case itself.
const char* scheme_name(PortScheme s)
{
    return s == PortScheme::A ? "A" : s == PortScheme::B ? "B" : "C";
}

// --- Detection ---

TEST(Detection, FindsEverySchemeAtEverySlot)
{
    struct Case {
        PortScheme scheme;
        std::vector<int> slots;
        int16_t board_type;
    };
    // Slot 8 is listed for scheme C alone; the next test covers it for A and B. The last number is
    // the board type that detection must record for an accepted chip.
    const Case cases[] = {
        {PortScheme::A, {0, 2, 4, 6, 10, 12, 14}, 3},
        {PortScheme::B, {0, 2, 4, 6, 10, 12, 14}, 0},
        {PortScheme::C, {0, 2, 4, 6, 8, 10, 12, 14}, 2},
    };
    for (const Case& c : cases) {
        for (int slot : c.slots) {
            SCOPED_TRACE(std::string("scheme ") + scheme_name(c.scheme) + " slot " + std::to_string(slot));
            machine::Machine m(machine_config({c.scheme, slot}));
            // -2 is neither a slot nor the -1 of a failed search, so a body that stopped early
            // cannot pass.
            int16_t found = -2;
            BoardPorts ports{};
            // Results are copied to locals inside the run, so the checks below do not depend on
            // what becomes of g_display after the body ends.
            run_on(m, [&] {
                found = detect_board();
                ports = g_display.ports;
            });
            EXPECT_EQ(found, slot);
            EXPECT_TRUE(ports.detected);
            EXPECT_EQ(ports.slot, slot);
            EXPECT_EQ(ports.board_type, c.board_type);
            const uint16_t i = static_cast<uint16_t>(slot);
            // The slot number is added to each base port. Scheme C in slot 10 has its control port
            // at 0F5Ch + 0Ah = 0F66h; scheme A in slot 4 has it at 40E5h.
            if (c.scheme == PortScheme::C) {
                EXPECT_EQ(ports.control, 0x0F5C + i);
                EXPECT_EQ(ports.setup, 0x0D02 + i);
                EXPECT_EQ(ports.crtc_index, 0x0F54 + i);
                EXPECT_EQ(ports.input_status, 0x0F5A + i);
            } else {
                EXPECT_EQ(ports.control, 0x40E1 + i);
                EXPECT_EQ(ports.setup, 0x42E0 + i);
                EXPECT_EQ(ports.crtc_index, 0x54E0 + i);
                EXPECT_EQ(ports.input_status, 0x5AE0 + i);
            }
            // The same port for all schemes and slots: the slot number is not added here.
            EXPECT_EQ(ports.adapter_enable, 0x46E8);
        }
    }
}

// Slot 8 of the schemes A and B would put the DAC mask port on 46E8h; such
// a board is never probed for, so nothing is found.
TEST(Detection, SlotEightIsNeverProbedInSchemesAAndB)
{
    for (PortScheme scheme : {PortScheme::A, PortScheme::B}) {
        SCOPED_TRACE(scheme_name(scheme));
        machine::Machine m(machine_config({scheme, 8}));
        // Both locals start at the opposite of what is expected, so a detection that wrote nothing
        // would fail.
        int16_t found = 0;
        int16_t detected = 1;
        run_on(m, [&] {
            found = detect_board();
            detected = g_display.ports.detected;
        });
        EXPECT_EQ(found, -1);
        EXPECT_EQ(detected, 0);
    }
}

TEST(Detection, NoBoardIsMinusOne)
{
    // Naming the scheme alone leaves the other fields at their defaults; with PortScheme::None no
    // board should answer.
    machine::Machine m(machine_config({PortScheme::None}));
    int16_t found = 0;
    int16_t detected = 1;
    run_on(m, [&] {
        found = detect_board();
        detected = g_display.ports.detected;
    });
    EXPECT_EQ(found, -1);
    EXPECT_EQ(detected, 0);
}

TEST(Detection, OnlyTheGd5434IsAccepted)
{
    struct Case {
        PortScheme scheme;
        uint8_t chip;
        int16_t board_type;
        bool accepted;
    };
    // Chip bytes are compared without their low two bits: A8h and ABh both reduce to A8h and are
    // accepted, while 98h and B8h stay different and are refused.
    const Case cases[] = {
        {PortScheme::B, 0x98, 1, false}, // GD5428 on scheme B: found as type 1, then refused
        {PortScheme::B, 0xA8, 0, true},  {PortScheme::B, 0xAB, 0, true}, // low two bits are the revision
        {PortScheme::A, 0x98, 3, false}, {PortScheme::A, 0xA8, 3, true},
        {PortScheme::C, 0xB8, 2, false}, {PortScheme::C, 0xA8, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(scheme_name(c.scheme)) + " chip " + std::to_string(c.chip));
        machine::Machine m(machine_config({c.scheme, 4, c.chip}));
        int16_t found = -2, type = -2, check = -2;
        run_on(m, [&] {
            found = detect_board();
            type = g_display.ports.board_type;
            check = check_chip_id();
        });
        // A refused chip is still found in its slot with a type of its own. Finding a board and
        // accepting it are separate steps, and callers need both detect_board and check_chip_id.
        EXPECT_EQ(found, 4);
        EXPECT_EQ(type, c.board_type);
        // Zero is the one accepting result; any other value counts as a refusal, whatever it is.
        EXPECT_EQ(check == 0, c.accepted);
    }
}

// A chip ID with all six top bits set means nothing answers there.
TEST(Detection, ChipIdOfAllOnesIsNoBoard)
{
    machine::Machine m(machine_config({PortScheme::B, 0, 0xFC}));
    int16_t found = 0;
    run_on(m, [&] { found = detect_board(); });
    EXPECT_EQ(found, -1);
}

// --- Vendor code and output switching ---

TEST(OutputSwitch, FindsBothVendorCodesAndSwitchesTheMonitor)
{
    for (PortScheme scheme : {PortScheme::A, PortScheme::B, PortScheme::C}) {
        for (uint8_t vendor : {uint8_t{0xFA}, uint8_t{0xB2}}) {
            SCOPED_TRACE(std::string(scheme_name(scheme)) + " vendor " + std::to_string(vendor));
            machine::Machine m(machine_config({scheme, 2, 0xA8, vendor}));
            int16_t code = 0;
            // Each flag starts at the opposite of its expected value, so both switches have to be
            // seen to take effect.
            bool shown_after_select = false, shown_after_98 = true;
            run_on(m, [&] {
                ASSERT_EQ(detect_board(), 2);
                program_mode(0);
                code = detect_vendor_code();
                select_accelerator_output();
                // Sampled between the two switches, because the final state of the board shows
                // just the second one.
                shown_after_select = m.board().accelerator_selected();
                select_98_output();
                shown_after_98 = m.board().accelerator_selected();
            });
            EXPECT_EQ(code, vendor);
            EXPECT_TRUE(shown_after_select);
            EXPECT_FALSE(shown_after_98);
            // Scheme C switches back through its own port and leaves the
            // board-control latch alone; A and B rewrite the latch.
            const int latch = scheme == PortScheme::C ? vendor + 1 : vendor;
            // Selecting the accelerator leaves code + 1 in the latch, and the way back under A and
            // B writes the plain code. For FAh that makes FBh under scheme C and FAh under the
            // others. The -1 stands for a latch that was never written.
            EXPECT_EQ(m.board().vendor_code_selected().value_or(-1), latch);
        }
    }
}

// Selecting the accelerator with code 0xFA reloads the attribute
// controller, also when it was left waiting for a data byte.
TEST(OutputSwitch, AttributeReloadStartsFromTheIndex)
{
    machine::Machine m(machine_config({PortScheme::A, 0}));
    run_on(m, [&] {
        bring_up(1);
        const uint16_t attribute = g_display.ports.attribute;
        // Reading the input status port makes the attribute controller expect an index next.
        // Without this read the pairs below could be taken the wrong way round.
        port_in(g_display.ports.input_status);
        port_out(attribute, 0x10);
        port_out(attribute, 0x00); // AR10 changed
        port_out(attribute, 0x12);
        port_out(attribute, 0x00); // AR12 changed
        port_out(attribute, 0x10); // an index written, data now expected
        // The reload has to reset the index/data state first. Otherwise its first index would be
        // stored as data in AR10 and each later pair would be shifted by one write.
        select_accelerator_output();
    });
    // AR11 and AR13 were not changed above; they are checked because a shifted sequence would
    // spoil them too.
    for (const auto& [index, value] : {std::pair{0x10, 0x41}, {0x11, 0x00}, {0x12, 0x0F}, {0x13, 0x00}})
        EXPECT_EQ(m.board().attribute(static_cast<uint8_t>(index)), value) << index;
}

// --- Memory sizing ---

TEST(MemorySizing, MeasuresTheInstalledMemory)
{
    for (PortScheme scheme : {PortScheme::A, PortScheme::B, PortScheme::C}) {
        for (int mb : {1, 2, 4}) {
            SCOPED_TRACE(std::string(scheme_name(scheme)) + " " + std::to_string(mb) + " MB");
            machine::Machine m(machine_config({scheme, 6, 0xA8, 0xFA, mb}));
            // Two values are compared: what the function returns and what it records in g_display
            // for later code.
            int16_t measured = 0, recorded = 0;
            run_on(m, [&] {
                ASSERT_EQ(detect_board(), 6);
                program_mode(0);
                ASSERT_EQ(detect_vendor_code(), 0xFA);
                measured = size_video_memory();
                recorded = g_display.ports.memory_mb;
            });
            EXPECT_EQ(measured, mb);
            EXPECT_EQ(recorded, mb);
            // Sizing ends by setting SR0F for the memory it found, replacing the 95h of the mode
            // set. From 1 MB to 2 MB bit 3 is added (75h to 7Dh), from 2 MB to 4 MB bit 7 (7Dh to
            // FDh).
            const uint8_t final_sr0f = mb == 1 ? 0x75 : mb == 2 ? 0x7D : 0xFD;
            EXPECT_EQ(m.board().sequencer(0x0F), final_sr0f);
        }
    }
}

// What an earlier sizing or picture left in video memory must not change
// the result: the first sizing leaves its pattern at 1 MB, where a second
// one (after the mode changed between two files) finds it.
TEST(MemorySizing, IgnoresEarlierContents)
{
    for (int mb : {1, 2, 4}) {
        SCOPED_TRACE(mb);
        machine::Machine m(machine_config({PortScheme::A, 0, 0xA8, 0xFA, mb}));
        int16_t again = 0, measured = 0;
        run_on(m, [&] {
            // bring_up already does the first sizing; the two calls below are the second and the
            // third.
            bring_up(0);
            program_mode(3);
            again = size_video_memory();
            // The sizing patterns at every bank the test looks at.
            for (uint8_t bank : {0x00, 0x40, 0x80, 0xC0}) {
                // GR09 counts banks of 16 KB, so 40h, 80h and C0h are the starts of the second,
                // third and fourth megabyte.
                port_out(g_display.ports.graphics_index, 0x09);
                port_out(g_display.ports.graphics_data, bank);
                window_write8(0, 0x50);
                window_write8(1, 0x01);
            }
            // Sized again with the pattern already in place: a test that looked for the pattern
            // without clearing or changing it first would report memory that is not there.
            measured = size_video_memory();
        });
        EXPECT_EQ(again, mb);
        EXPECT_EQ(measured, mb);
    }
}

// --- Mode programming ---

struct Register {
    uint8_t index;
    uint8_t value;
};

// The CRT controller columns for 400, 480 and 600 lines, index 00 to 1B.
constexpr uint8_t CRTC_COLUMNS[28][3] = {
    {0x65, 0x5F, 0x7F}, {0x4F, 0x4F, 0x63}, {0x50, 0x50, 0x64}, {0x8A, 0x82, 0x82}, {0x58, 0x54, 0x6A},
    {0xC0, 0x9F, 0x1A}, {0xB6, 0x0B, 0x72}, {0x1F, 0x3E, 0xF0}, {0x00, 0x00, 0x00}, {0x40, 0x40, 0x60},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00}, {0x96, 0xEA, 0x58}, {0x0E, 0x8C, 0x8C}, {0x8F, 0xDF, 0x57}, {0xA0, 0xA0, 0xC8},
    {0x00, 0x00, 0x00}, {0x90, 0xE7, 0x58}, {0xB8, 0x04, 0x72}, {0xE3, 0xE3, 0xE3}, {0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0x00}, {0x50, 0x00, 0x00}, {0x22, 0x22, 0x22},
};

// Final sequencer values (SR00 ends as 03); SR0E and SR1E as type 0 leaves them.
constexpr Register SEQUENCER_FINAL[] = {
    {0x00, 0x03}, {0x01, 0x01}, {0x02, 0xFF}, {0x03, 0x00}, {0x04, 0x0E}, {0x05, 0x0F}, {0x06, 0x12},
    {0x07, 0x09}, {0x08, 0x00}, {0x09, 0x6C}, {0x0A, 0x59}, {0x0B, 0x4A}, {0x0C, 0x5B}, {0x0D, 0x42},
    {0x0E, 0x54}, {0x0F, 0x95}, {0x10, 0x00}, {0x11, 0x00}, {0x12, 0x00}, {0x13, 0x3F}, {0x14, 0x00},
    {0x15, 0x00}, {0x16, 0x21}, {0x17, 0x39}, {0x18, 0x02}, {0x19, 0x01}, {0x1A, 0x00}, {0x1B, 0x2B},
    {0x1C, 0x2F}, {0x1D, 0x1F}, {0x1E, 0x3B}, {0x1F, 0x1F},
};

// GR09 and GR0A end at the neighbouring banks 7Fh and 80h, so the window does not point at the
// start of video memory after a mode set. Code that draws has to call map_window first.
constexpr Register GRAPHICS_FINAL[] = {
    {0x00, 0x00}, {0x01, 0x00}, {0x02, 0x00}, {0x03, 0x00}, {0x04, 0x00}, {0x05, 0x00},
    {0x06, 0x05}, {0x07, 0x0F}, {0x08, 0xFF}, {0x09, 0x7F}, {0x0A, 0x80}, {0x0B, 0x25},
    {0x0C, 0xFF}, {0x0D, 0x00}, {0x0E, 0x00}, {0x0F, 0x00}, {0x10, 0xFF}, {0x11, 0x00},
    {0x12, 0xFF}, {0x13, 0xFF}, {0x14, 0x00}, {0x15, 0x00},
};

// AR10 to AR13 are the values that the attribute reload in the OutputSwitch tests must bring back;
// a change to one place has to be made in the other.
constexpr Register ATTRIBUTE_FINAL[] = {{0x10, 0x41}, {0x11, 0x00}, {0x12, 0x0F}, {0x13, 0x00}, {0x14, 0x00}};

TEST(ModeProgramming, EveryTableRegisterHoldsItsValue)
{
    struct Case {
        int16_t type;
        int column;
        int16_t width, height;
        uint8_t sr0e, sr1e;
        const char* mode;
    };
    // The second number picks the column of CRTC_COLUMNS. Types 1 and 2 share their CRT timing and
    // differ in SR0E and SR1E; types 3 and 4 expect the same values throughout.
    const Case cases[] = {
        {0, 0, 640, 400, 0x54, 0x3B, "640x400x32"}, {1, 1, 640, 480, 0x66, 0x3B, "640x480x32"},
        {2, 1, 640, 480, 0x68, 0x33, "640x480x32"}, {3, 2, 800, 600, 0x5F, 0x23, "800x600x32"},
        {4, 2, 800, 600, 0x5F, 0x23, "800x600x32"},
    };
    // Schemes A and B have the same port bases in the detection test and C has its own, so these
    // two cover both layouts.
    for (PortScheme scheme : {PortScheme::A, PortScheme::C}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scheme_name(scheme)) + " monitor type " + std::to_string(c.type));
            machine::Machine m(machine_config({scheme, 0}));
            DisplayGeometry geometry{};
            int16_t pitch = 0;
            run_on(m, [&] {
                // A failed ASSERT in this lambda ends the lambda alone; the register checks after
                // the run are still made.
                ASSERT_EQ(detect_board(), 0);
                // A mode programmed earlier must not leak into this one.
                program_mode(c.type == 0 ? 3 : 0);
                // The mode before this one had a different CRTC column in each case: type 0
                // follows type 3, and the others follow type 0. A register that program_mode
                // forgot would therefore keep a foreign value wherever the columns differ.
                program_mode(c.type);
                geometry = g_display.geometry;
                pitch = g_display.window.pitch;
            });
            const machine::Board& b = m.board();
            for (const Register& r : SEQUENCER_FINAL) {
                // SR0E and SR1E depend on the monitor type and replace the table's values; the
                // other sequencer registers are common to all modes.
                const uint8_t expected = r.index == 0x0E ? c.sr0e : r.index == 0x1E ? c.sr1e : r.value;
                EXPECT_EQ(b.sequencer(r.index), expected) << "SR" << std::hex << int(r.index);
            }
            // The index runs over all 28 rows, CR00 to CR1B. CR1D, which set_display_start also
            // writes, is not part of this table.
            for (uint8_t i = 0; i < 28; ++i)
                EXPECT_EQ(b.crtc(i), CRTC_COLUMNS[i][c.column]) << "CR" << std::hex << int(i);
            for (const Register& r : GRAPHICS_FINAL)
                EXPECT_EQ(b.graphics(r.index), r.value) << "GR" << std::hex << int(r.index);
            for (const Register& r : ATTRIBUTE_FINAL)
                EXPECT_EQ(b.attribute(r.index), r.value) << "AR" << std::hex << int(r.index);
            EXPECT_EQ(b.hidden_dac(), 0xE5);
            EXPECT_EQ(b.mode_name().value_or("none"), c.mode);
            EXPECT_EQ(geometry.screen_width, c.width);
            EXPECT_EQ(geometry.screen_height, c.height);
            // The program's own idea of the pitch and the pitch the board derives from its
            // registers are checked separately, since drawing uses the first and the picture on
            // screen the second.
            EXPECT_EQ(pitch, c.width);
            EXPECT_EQ(b.pitch_pixels(), c.width);
            // Port 6Ah tells how far a run got: -1 while nothing was written, 00h after a mode
            // set, 01h after the machine was given back.
            EXPECT_EQ(m.port_6a(), 0x00);
        }
    }
}

// --- Window, display start, pitch ---

TEST(Window, MapsPixelsToBanksAndOffsets)
{
    struct Case {
        int16_t pitch, x, y;
        uint8_t gr09, gr0a;
        uint16_t offset;
    };
    // The byte address is (y * pitch + x) * 4; its bank is the address / 16384 and the offset is
    // the rest, with GR0A one bank further. For pitch 800, x = 3, y = 600: 480003 * 4 = 1920012,
    // which is bank 117 (75h) and offset 3084 (0C0Ch).
    const Case cases[] = {
        {640, 0, 0, 0x00, 0x01, 0},          {1024, 0, 4, 0x01, 0x02, 0}, // 16 KB exactly
        {1024, 1, 4, 0x01, 0x02, 4},                                      // one pixel further
        {1024, 1023, 3, 0x00, 0x01, 0x3FFC},                              // last pixel of bank 0
        {1024, 0, 1023, 0xFF, 0x00, 0x3000}, // last bank: the upper half wraps to bank 0
        {1024, 0, 1024, 0x00, 0x01, 0},      // 4 MB wraps: bank 0x100 is 0x00
        {800, 3, 600, 0x75, 0x76, 0x0C0C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " (" << c.x << ", " << c.y << ")");
        machine::Machine m(machine_config({}));
        // FFFFh cannot come from a mapping, whose offsets stay below 4000h.
        uint16_t offset = 0xFFFF;
        run_on(m, [&] {
            bring_up(0);
            // Set directly, without set_pitch, so that just the arithmetic of map_window is under
            // test and the CRT controller keeps its pitch.
            g_display.window.pitch = c.pitch;
            offset = map_window(c.x, c.y);
        });
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(m.board().graphics(0x09), c.gr09);
        EXPECT_EQ(m.board().graphics(0x0A), c.gr0a);
    }
}

// A whole line of the widest pitch written from the mapped offset lands on
// consecutive video memory, across the two halves of the window.
TEST(Window, WholeLineFitsFromTheMappedOffset)
{
    for (int mb : {1, 4}) {
        SCOPED_TRACE(mb);
        machine::Machine m(machine_config({PortScheme::B, 0, 0xA8, 0xFA, mb}));
        // Pitch / 4 is 546 here, more than the nine bits that set_pitch has for it, so the field
        // is written directly below. An offset is at most 3FFCh, and 16380 + 8736 = 25116 still
        // fits in the 32 KB of two banks.
        const int16_t pitch = 2184; // 8736 bytes a line
        const int16_t y = 77, x = 3;
        run_on(m, [&] {
            bring_up(0);
            g_display.window.pitch = pitch;
            const uint16_t offset = map_window(x, y);
            // The factor 7 is odd, so the pattern repeats after 256 bytes and no sooner; a line
            // displaced by fewer bytes is noticed.
            for (uint16_t k = 0; k < 8736; ++k)
                window_write8(static_cast<uint16_t>(offset + k), static_cast<uint8_t>(k * 7 + 1));
        });
        // The expected address is computed without banks and read straight from the board's
        // memory, so an error in the mapping cannot hide itself.
        const uint32_t base = (static_cast<uint32_t>(y) * pitch + x) * 4;
        bool same = true;
        for (uint32_t k = 0; k < 8736; ++k)
            same = same && m.board().vram_byte(base + k) == static_cast<uint8_t>(k * 7 + 1);
        EXPECT_TRUE(same);
    }
}

TEST(Window, DisplayStartSpreadsOverItsRegisters)
{
    struct Case {
        uint32_t start;
        uint8_t cr1b_low; // CR1B bits 0, 2, 3
        uint8_t cr1d_bit7;
    };
    // The start is a pixel number of 20 bits: the low 16 go to CR0D and CR0C, bits 16, 17 and 18
    // to bits 0, 2 and 3 of CR1B, and bit 19 to bit 7 of CR1D. For 62345h bits 17 and 18 are set,
    // which gives 04h + 08h = 0Ch.
    const Case cases[] = {
        {0x12345, 0x01, 0x00}, {0x22345, 0x04, 0x00}, {0x62345, 0x0C, 0x00},
        {0xFFFFF, 0x0D, 0x80}, {0x00000, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        machine::Machine m(machine_config({}));
        run_on(m, [&] {
            bring_up(0);
            set_pitch(1024); // sets CR1B bit 4, which the start must keep
            port_out(g_display.ports.crtc_index, 0x1D);
            port_out(g_display.ports.crtc_data, 0x35); // unrelated CR1D bits
            set_display_start(static_cast<int16_t>(c.start % 1024), static_cast<int16_t>(c.start / 1024));
        });
        const machine::Board& b = m.board();
        EXPECT_EQ(b.crtc(0x0D), c.start & 0xFF);
        EXPECT_EQ(b.crtc(0x0C), (c.start >> 8) & 0xFF);
        EXPECT_EQ(b.crtc(0x1B) & 0x0D, c.cr1b_low);
        // CR1B is shared: bit 4 is the ninth bit of the pitch, and losing it here would slant the
        // picture.
        EXPECT_EQ(b.crtc(0x1B) & 0x10, 0x10);
        EXPECT_EQ(b.crtc(0x1D), 0x35 | c.cr1d_bit7);
        // Puts the pieces together again as the board sees them, so a bit stored in the wrong
        // place shows even where the single checks miss it.
        EXPECT_EQ(b.display_start_pixels(), c.start);
    }
}

TEST(Window, PitchIsRoundedToFourAndUsesTheNinthBit)
{
    struct Case {
        int16_t width, pitch;
        uint8_t cr13;
        bool bit8;
    };
    // CR13 holds the rounded pitch / 4, with the ninth bit in CR1B bit 4. 1021 rounds up to 1024,
    // and 1024 / 4 = 256 leaves 00h with the bit set; 1020 / 4 = 255 fits without it. 2044 / 4 =
    // 511 is the most that nine bits hold.
    const Case cases[] = {
        {1021, 1024, 0x00, true}, {1020, 1020, 0xFF, false}, {640, 640, 0xA0, false},
        {801, 804, 0xC9, false},  {2044, 2044, 0xFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        machine::Machine m(machine_config({}));
        int16_t pitch = 0;
        run_on(m, [&] {
            bring_up(0);
            set_pitch(2044); // bit 4 set before, so clearing it is seen
            set_pitch(c.width);
            pitch = g_display.window.pitch;
        });
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_EQ(m.board().crtc(0x13), c.cr13);
        EXPECT_EQ((m.board().crtc(0x1B) & 0x10) != 0, c.bit8);
        EXPECT_EQ(m.board().crtc(0x1B) & ~0x10, 0x22); // the rest of CR1B as the mode left it
        EXPECT_EQ(m.board().pitch_pixels(), c.pitch);
    }
}

// --- BitBLT clears ---

void fill_video_memory(machine::Machine& m, uint8_t value)
{
    (void)m;
    // Covers 4 MB, the largest board used here, whatever is installed. The ports must be known, so
    // a board has to be brought up first. The counter is 16 bits wide because an 8-bit one would
    // never reach 256. The window is left at bank FFh.
    for (uint16_t bank = 0; bank < 256; ++bank) {
        port_out(g_display.ports.graphics_index, 0x09);
        port_out(g_display.ports.graphics_data, static_cast<uint8_t>(bank));
        // Writes one bank of 16 KB through the first half of the window, so GR0A does not matter.
        for (uint16_t k = 0; k < 0x4000; ++k)
            window_write8(k, value);
    }
}

TEST(BltClear, OneLineOf640Pixels)
{
    machine::Machine m(machine_config({PortScheme::A, 0, 0xA8, 0xFA, 1}));
    run_on(m, [&] {
        bring_up(0);
        // Any value but zero would do: it makes cleared bytes stand out from bytes left alone.
        fill_video_memory(m, 0xAA);
        blt_clear(0, 0, 640, 1);
    });
    const machine::Board& b = m.board();
    // The blitter takes sizes less one: 640 * 4 = 2560 bytes make 2559 = 09FFh in GR21 and GR20,
    // and one line makes 0 in GR22 and GR23. The pitch in GR24 and GR25 is stored as it is, 0A00h.
    EXPECT_EQ(b.graphics(0x20), 0xFF);
    EXPECT_EQ(b.graphics(0x21), 0x09);
    EXPECT_EQ(b.graphics(0x22), 0x00);
    EXPECT_EQ(b.graphics(0x23), 0x00);
    EXPECT_EQ(b.graphics(0x24), 0x00); // 2560 bytes a line
    EXPECT_EQ(b.graphics(0x25), 0x0A);
    // Bit 0 is the blitter's busy status; no clear may still be running at the end.
    EXPECT_EQ(b.graphics(0x31) & 0x01, 0);
    for (uint32_t a = 0; a < 2560; ++a)
        ASSERT_EQ(b.vram_byte(a), 0) << a;
    // The first byte of the next line, which a width too large by one would have cleared.
    EXPECT_EQ(b.vram_byte(2560), 0xAA);
}

TEST(BltClear, ClearsExactlyTheRectangle)
{
    machine::Machine m(machine_config({PortScheme::C, 10, 0xA8, 0xB2, 2}));
    // The rectangle starts at byte (300 * 1088 + 5) * 4 = 1305620, in the second megabyte, so the
    // upper bits of the destination address are exercised too.
    const int16_t pitch = 1088, x = 5, y = 300, w = 37, h = 9;
    run_on(m, [&] {
        bring_up(1);
        fill_video_memory(m, 0x5C);
        // The fill goes by bank and needs no pitch, but the clear does, so the pitch is set before
        // it.
        set_pitch(pitch);
        blt_clear(x, y, w, h);
    });
    const machine::Board& b = m.board();
    // Looks at the rectangle and a border one pixel wide all round it: 11 lines of 39 pixels.
    // Pixels outside must keep 5Ch in all four bytes.
    for (int line = y - 1; line <= y + h; ++line) {
        for (int col = x - 1; col <= x + w; ++col) {
            const bool inside = line >= y && line < y + h && col >= x && col < x + w;
            const uint32_t a = (static_cast<uint32_t>(line) * pitch + col) * 4;
            for (uint32_t k = 0; k < 4; ++k)
                ASSERT_EQ(b.vram_byte(a + k), inside ? 0 : 0x5C) << "line " << line << " col " << col;
        }
    }
}

TEST(BltClear, FullClearCoversAllMemory)
{
    for (int mb : {1, 2, 4}) {
        SCOPED_TRACE(mb);
        machine::Machine m(machine_config({PortScheme::A, 0, 0xA8, 0xFA, mb}));
        run_on(m, [&] {
            bring_up(0);
            fill_video_memory(m, 0x11);
            clear_video_memory();
        });
        const machine::Board& b = m.board();
        EXPECT_EQ(b.graphics(0x20), 0xFF);
        // With a width of 4096 bytes, GR21 and GR20 hold 4095 = 0FFFh.
        EXPECT_EQ(b.graphics(0x21), 0x0F); // 4096 bytes a line
        EXPECT_EQ(b.graphics(0x22), 0xFF);
        // For 4 MB there are 1024 lines, stored as 1023 = 03FFh: 3 here and FFh in GR22. For 1 MB
        // it is 255, so this register is 0.
        EXPECT_EQ(b.graphics(0x23), mb - 1); // 256 lines a megabyte
        EXPECT_EQ(b.graphics(0x25), 0x10);
        bool all_zero = true;
        for (uint8_t byte : b.vram())
            all_zero = all_zero && byte == 0;
        EXPECT_TRUE(all_zero);
        // The loop above would also pass on too little memory; this check makes sure that the full
        // size was there to look at.
        EXPECT_EQ(b.vram_size(), static_cast<uint32_t>(mb) << 20);
    }
}

// --- Key definitions, restore, Ctrl-C ---

struct ObservedMachine {
    // What a restore can change and the tests compare. The graphics range reaches 3Fh and so takes
    // in the blitter registers. Video memory, the attribute controller and the DAC are left out.
    std::array<uint8_t, 0x20> sequencer;
    std::array<uint8_t, 0x28> crtc;
    std::array<uint8_t, 0x40> graphics;
    bool accelerator;
    std::optional<int> vendor;
    int port_6a;
    bool keys_restored;
    std::array<machine::KeyDefinition, 9> keys;
};

// Reads from the machine object instead of through ports, so a snapshot can be taken before,
// during or after a run and does not itself move any index register.
ObservedMachine observe(machine::Machine& m)
{
    ObservedMachine o{};
    for (uint8_t i = 0; i < o.sequencer.size(); ++i)
        o.sequencer[i] = m.board().sequencer(i);
    for (uint8_t i = 0; i < o.crtc.size(); ++i)
        o.crtc[i] = m.board().crtc(i);
    for (uint8_t i = 0; i < o.graphics.size(); ++i)
        o.graphics[i] = m.board().graphics(i);
    o.accelerator = m.board().accelerator_selected();
    o.vendor = m.board().vendor_code_selected();
    o.port_6a = m.port_6a();
    o.keys_restored = m.keyboard().definitions_restored();
    // The nine definitions are numbered 15h to 1Dh; entry k belongs to number 15h + k.
    for (int k = 0; k < 9; ++k)
        m.keyboard().read_definition(static_cast<uint16_t>(0x15 + k), o.keys[k].data());
    return o;
}

// Compares field by field: a field added to ObservedMachine must be added here as well, or a
// difference in it goes unnoticed.
bool operator==(const ObservedMachine& a, const ObservedMachine& b)
{
    return a.sequencer == b.sequencer && a.crtc == b.crtc && a.graphics == b.graphics &&
           a.accelerator == b.accelerator && a.vendor == b.vendor && a.port_6a == b.port_6a &&
           a.keys_restored == b.keys_restored && a.keys == b.keys;
}

TEST(Restore, BeforeDetectionTouchesNothing)
{
    for (PortScheme scheme : {PortScheme::A, PortScheme::C, PortScheme::None}) {
        SCOPED_TRACE(scheme == PortScheme::None ? "none" : scheme_name(scheme));
        machine::Machine m(machine_config({scheme, 0}));
        // Taken before the program runs, so the comparison shows that neither call writes a
        // register or a key definition when no board was looked for.
        const ObservedMachine before = observe(m);
        run_on(m, [] {
            give_machine_back();
            give_machine_back();
        });
        EXPECT_TRUE(observe(m) == before);
        // Checked apart from the snapshot, which would also match if the port had been written
        // with one value before and after.
        EXPECT_EQ(m.port_6a(), -1);
    }
}

// A board found but refused: its ports are known, no mode was programmed.
TEST(Restore, AfterChipRefusalLeavesPort6AAlone)
{
    machine::Machine m(machine_config({PortScheme::B, 0, 0x98}));
    run_on(m, [] {
        ASSERT_EQ(detect_board(), 0);
        ASSERT_NE(check_chip_id(), 0);
        give_machine_back();
    });
    // Port 6Ah belongs to the mode set: knowing the ports alone must not make the restore write
    // 01h there, as it does after bring_up.
    EXPECT_EQ(m.port_6a(), -1);
    EXPECT_FALSE(m.board().accelerator_selected());
}

TEST(Restore, KeysTakenOverAndGivenBack)
{
    machine::Machine m(machine_config({}));
    // Definitions the user had before the program started.
    const uint8_t user_up[6] = {'U', 'P', 0, 0, 0, 0};
    const uint8_t user_home[6] = {0x1B, '[', 'H', 0, 0, 0};
    // Number 19h is entry 4 of the arrays below and 1Dh is entry 8. The other seven keep what the
    // machine starts with, so both kinds of definition are covered.
    m.keyboard().set_definition(0x19, user_up);
    m.keyboard().set_definition(0x1D, user_home);
    std::array<machine::KeyDefinition, 9> before{};
    for (int k = 0; k < 9; ++k)
        m.keyboard().read_definition(static_cast<uint16_t>(0x15 + k), before[k].data());

    std::array<machine::KeyDefinition, 9> during{};
    run_on(m, [&] {
        // Saving has to come before setting; the other way round the program's own codes would be
        // saved and given back.
        save_key_definitions();
        set_key_definitions();
        for (int k = 0; k < 9; ++k)
            m.keyboard().read_definition(static_cast<uint16_t>(0x15 + k), during[k].data());
        // No board was detected in this run, and the keys must still come back: their restore does
        // not depend on the display.
        give_machine_back();
    });
    // One code for each key number from 15h up. Entry 4 (19h), for example, reads 'U', 'P' before,
    // 1Eh during the run and 'U', 'P' again afterwards.
    const uint8_t codes[9] = {0x14, 0x15, 0x12, 0x11, 0x1E, 0x1D, 0x1C, 0x1F, 0x0B};
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        // The rest of the six bytes must be zero, so nothing of a longer user definition is left
        // behind the single code.
        EXPECT_EQ(during[k], (machine::KeyDefinition{codes[k], 0, 0, 0, 0, 0}));
        machine::KeyDefinition after{};
        m.keyboard().read_definition(static_cast<uint16_t>(0x15 + k), after.data());
        EXPECT_EQ(after, before[k]);
    }
}

// Ctrl-C after display setup: the screen and the keys go back, exit code 2.
TEST(Restore, InterruptRestoresAndEndsWithTheSignalNumber)
{
    machine::Machine m(machine_config({PortScheme::C, 8}));
    bool shown = false;
    int code = run_on(m, [&] {
        bring_up(3);
        save_key_definitions();
        set_key_definitions();
        // Shows that the accelerator was on the screen at this point; without it the check for its
        // absence below would prove nothing.
        shown = m.board().accelerator_selected();
        on_interrupt(2);
    });
    EXPECT_TRUE(shown);
    // The number handed to on_interrupt comes back as the exit code of the run.
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(m.board().accelerator_selected());
    // The mode set left 00h here, so 01h shows that the restore wrote the port.
    EXPECT_EQ(m.port_6a(), 0x01);
    EXPECT_TRUE(m.keyboard().definitions_restored());
}

// The give-back runs on every fatal stop and may run twice.
TEST(Restore, SecondRestoreDoesNoHarm)
{
    machine::Machine m(machine_config({PortScheme::A, 12, 0xA8, 0xB2, 2}));
    ObservedMachine once{};
    run_on(m, [&] {
        bring_up(0);
        save_key_definitions();
        set_key_definitions();
        give_machine_back();
        // Taken after the first restore, inside the run. The comparison below is made after the
        // run has ended, so it covers the second call and whatever the end of the program does as
        // well.
        once = observe(m);
        give_machine_back();
    });
    EXPECT_TRUE(observe(m) == once);
    // Two snapshots could match with neither of them restored; this and the next two checks fix
    // the state itself.
    EXPECT_TRUE(m.keyboard().definitions_restored());
    EXPECT_FALSE(m.board().accelerator_selected());
    EXPECT_EQ(m.port_6a(), 0x01);
}

} // namespace
