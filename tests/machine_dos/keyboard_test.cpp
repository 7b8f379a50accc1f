// The keyboard: key-script grammar, when scripted keys are typed, what the
// console and the keyboard BIOS see, key definitions and Ctrl-C.
#include <gtest/gtest.h>

#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/pc98.h"

using machine::Key;

namespace {

machine::MachineConfig scripted(const std::string& keys)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    config.keys = keys;
    return config;
}

uint8_t group7()
{
    pc98::KeyboardRegisters r{0x04, 0x07, 0};
    pc98::int18(r);
    return r.ah;
}

bool shift_down()
{
    pc98::KeyboardRegisters r{0x02, 0, 0};
    pc98::int18(r);
    return r.al & 1;
}

bool bios_key_waiting()
{
    pc98::KeyboardRegisters r{0x01, 0, 0};
    pc98::int18(r);
    return r.bh != 0;
}

// Exit code of a call that should end the program.
template <class F> int exit_code_of(F&& f)
{
    try {
        f();
    } catch (const machine::ProcessExit& e) {
        return e.code;
    }
    return -1;
}

int handler_calls;
void counting_handler(int signal_number)
{
    ++handler_calls;
    dos::exit_process(100 + signal_number);
}

} // namespace

TEST(KeyScript, TokensAndTheirKeys)
{
    auto items = machine::parse_key_script("up,shift+down*3,left*0,right,tab,space,return,esc,ctrl-c,roll-up,"
                                           "roll-down,ins,del,home,comma,2,Q,pause:12,~");
    ASSERT_EQ(items.size(), 19u);
    EXPECT_EQ(items[0].event.key, Key::Up);
    EXPECT_FALSE(items[0].event.shift);
    EXPECT_EQ(items[0].event.hold_reads, 1);
    EXPECT_EQ(items[1].event.key, Key::Down);
    EXPECT_TRUE(items[1].event.shift);
    EXPECT_EQ(items[1].event.hold_reads, 3);
    EXPECT_EQ(items[2].event.hold_reads, 0);
    const Key named[] = {Key::Right,  Key::Tab,      Key::Space, Key::Return, Key::Esc,  Key::CtrlC,
                         Key::RollUp, Key::RollDown, Key::Ins,   Key::Del,    Key::Home, Key::Comma};
    for (size_t i = 0; i < std::size(named); ++i)
        EXPECT_EQ(items[3 + i].event.key, named[i]) << i;
    EXPECT_EQ(items[15].event.key, Key::Character);
    EXPECT_EQ(items[15].event.character, '2');
    EXPECT_EQ(items[16].event.character, 'Q');
    EXPECT_TRUE(items[17].is_pause);
    EXPECT_EQ(items[17].pause, 12);
    EXPECT_EQ(items[18].event.character, '~');
    EXPECT_TRUE(machine::parse_key_script("").empty());

    for (const char* bad : {",", "up,", ",up", "UP", "up*", "up*-1", "up*x", "shift+", "shift+2", "shift+esc",
                            "pause", "pause:x", "pause:-1", "ab", "\x01", "up down", "upp", "tab*2"})
        EXPECT_THROW(machine::parse_key_script(bad), std::invalid_argument) << bad;
}

TEST(ScriptedKeyboard, KeysAreTypedOnlyWhenTheProgramWaitsOrAPauseRunsOut)
{
    machine::Machine pc(scripted("a,b,pause:2,c,d"));
    // Status calls never type a key that has no pause before it, so a flush
    // of the console before viewing swallows nothing.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(dos::console_status());
    EXPECT_FALSE(bios_key_waiting());
    EXPECT_EQ(dos::console_input(), 'a');
    EXPECT_EQ(dos::console_input(), 'b');
    // pause:2: two status calls see nothing, the third finds c.
    EXPECT_FALSE(dos::console_status());
    EXPECT_FALSE(dos::console_status());
    EXPECT_TRUE(dos::console_status());
    EXPECT_TRUE(bios_key_waiting());
    EXPECT_EQ(dos::console_input(), 'c');
    EXPECT_FALSE(dos::console_status());
    EXPECT_EQ(dos::console_input(), 'd');
    // Used up: every read gets return, and nothing is ever waiting.
    EXPECT_EQ(dos::console_input(), 0x0D);
    EXPECT_EQ(dos::console_input(), 0x0D);
    EXPECT_FALSE(dos::console_status());
}

TEST(ScriptedKeyboard, BlockingReadCutsAPauseShort)
{
    machine::Machine pc(scripted("pause:1000,x,pause:0,y"));
    EXPECT_FALSE(dos::console_status());
    EXPECT_EQ(dos::console_input(), 'x');
    EXPECT_TRUE(dos::console_status()); // pause:0 runs out at once
    EXPECT_EQ(dos::console_input(), 'y');
}

TEST(ScriptedKeyboard, CursorKeysAreHeldForTheirReadsOfKeyGroup7)
{
    machine::Machine pc(scripted("up*3,shift+left,right*0,down"));
    EXPECT_EQ(dos::console_input(), 0x0B); // the power-on definition of up
    EXPECT_EQ(group7(), 0x04);
    EXPECT_FALSE(shift_down());
    EXPECT_EQ(group7(), 0x04);
    EXPECT_EQ(group7(), 0x04);
    EXPECT_EQ(group7(), 0x00);

    EXPECT_EQ(dos::console_input(), 0x08);
    EXPECT_TRUE(shift_down());
    EXPECT_EQ(group7(), 0x08);
    EXPECT_TRUE(shift_down()); // still down right after the key's last read
    EXPECT_EQ(group7(), 0x00);
    EXPECT_FALSE(shift_down());

    EXPECT_EQ(dos::console_input(), 0x0C);
    EXPECT_EQ(group7(), 0x00); // right*0: let go before any read

    // A new press lets go of the key before it.
    EXPECT_EQ(dos::console_input(), 0x0A);
    EXPECT_EQ(group7(), 0x20);
    EXPECT_EQ(group7(), 0x00);
    // Other key groups report nothing held.
    pc98::KeyboardRegisters r{0x04, 0x06, 0};
    pc98::int18(r);
    EXPECT_EQ(r.ah, 0);
}

TEST(ScriptedKeyboard, NamedKeysSendTheirCodes)
{
    machine::Machine pc(scripted("tab,space,return,esc,comma,roll-up,roll-down,ins,del,home,7"));
    const uint8_t expected[] = {0x09, 0x20, 0x0D, 0x1B, ',', 0x0E, 0x0F, 0x10, 0x7F, 0x1A, '7'};
    for (uint8_t code : expected)
        EXPECT_EQ(dos::console_input(), code);
}

TEST(KeyDefinitions, ReadsDeliverTheCurrentDefinition)
{
    machine::Machine pc(scripted("up,down,left,right,up,home"));
    const uint16_t numbers[] = {0x19, 0x1C, 0x1A, 0x1B};
    const uint8_t viewer_codes[] = {0x1E, 0x1F, 0x1D, 0x1C};
    uint8_t saved[4][6];
    for (int i = 0; i < 4; ++i) {
        pc98::intdc_key_definition(0x0C, numbers[i], saved[i]);
        uint8_t definition[6] = {viewer_codes[i], 0, 0, 0, 0, 0};
        pc98::intdc_key_definition(0x0D, numbers[i], definition);
    }
    EXPECT_FALSE(pc.keyboard().definitions_restored());
    for (uint8_t code : viewer_codes)
        EXPECT_EQ(dos::console_input(), code);
    for (int i = 0; i < 4; ++i)
        pc98::intdc_key_definition(0x0D, numbers[i], saved[i]);
    EXPECT_TRUE(pc.keyboard().definitions_restored());
    EXPECT_EQ(dos::console_input(), 0x0B);

    // A definition of several bytes is read byte by byte; the later ones
    // are waiting meanwhile.
    uint8_t sequence[6] = {0x1B, 'H', 0, 'x', 0, 0};
    pc98::intdc_key_definition(0x0D, 0x1D, sequence);
    EXPECT_EQ(dos::console_input(), 0x1B);
    EXPECT_TRUE(dos::console_status());
    EXPECT_EQ(dos::console_input(), 'H');
    EXPECT_FALSE(dos::console_status());

    // Keys this machine does not let programs redefine are left alone.
    uint8_t untouched[6] = {1, 2, 3, 4, 5, 6};
    pc98::intdc_key_definition(0x0C, 0x01, untouched);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[5], 6);
}

TEST(KeyboardBios, FlushDropsWhatWaitsAndShiftComesFromTheHost)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    machine::Machine pc(config);
    machine::Keyboard& keyboard = pc.keyboard();
    for (int i = 0; i < 20; ++i)
        keyboard.key_pressed(machine::Key::Character, '4', false);
    int dropped = 0;
    while (bios_key_waiting()) {
        pc98::KeyboardRegisters r{0x00, 0, 0};
        pc98::int18(r);
        EXPECT_EQ(r.al, '4');
        ++dropped;
    }
    EXPECT_EQ(dropped, static_cast<int>(machine::Keyboard::buffer_size)); // the rest overflowed
    EXPECT_FALSE(dos::console_status());

    // Exact held state from a front end that knows it.
    keyboard.key_pressed(machine::Key::Right, 0, true);
    keyboard.key_held(machine::Key::Right, true);
    keyboard.shift_held(true);
    EXPECT_EQ(dos::console_input(), 0x0C);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(group7(), 0x10);
    EXPECT_TRUE(shift_down());
    keyboard.key_held(machine::Key::Right, false);
    keyboard.shift_held(false);
    EXPECT_EQ(group7(), 0x00);
    EXPECT_FALSE(shift_down());
}

TEST(NoKeyboard, EveryReadGetsReturn)
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    machine::Machine pc(config);
    EXPECT_FALSE(dos::console_status());
    EXPECT_EQ(dos::console_input(), 0x0D);
    EXPECT_EQ(dos::console_input(), 0x0D);
}

TEST(CtrlC, EndsTheProgramWithCode2UnlessItsHandlerIsInstalled)
{
    {
        machine::Machine pc(scripted("a,ctrl-c,b"));
        EXPECT_EQ(dos::console_input(), 'a');
        EXPECT_EQ(exit_code_of([] { dos::console_input(); }), 2);
    }
    {
        // With the program's handler the handler decides how it ends.
        machine::Machine pc(scripted("pause:1,ctrl-c"));
        dos::set_break_handler(counting_handler);
        handler_calls = 0;
        EXPECT_FALSE(dos::console_status());
        EXPECT_EQ(exit_code_of([] { dos::console_status(); }), 102);
        EXPECT_EQ(handler_calls, 1);
    }
    {
        // A host SIGINT is noticed at the next console call, output too,
        // before anything is written.
        machine::Machine pc(scripted(""));
        machine::request_ctrl_c();
        testing::internal::CaptureStdout();
        int code = exit_code_of([] { dos::write_console("late", 4); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(code, 2);
        // Noticed once.
        EXPECT_EQ(dos::console_input(), 0x0D);
    }
    {
        machine::MachineConfig config;
        config.display = machine::FrontendKind::None;
        machine::Machine pc(config);
        pc.keyboard().key_pressed(machine::Key::CtrlC, 0, false);
        EXPECT_EQ(exit_code_of([] { dos::console_status(); }), 2);
    }
}

// The step pacer's schedule, on a clock of its own (no sleeping): slots
// 2 ms apart; a late call books the next slot from the schedule, so the
// steps after it catch up; a long pause starts the schedule again.
TEST(StepPacer, KeepsTheScheduleAndCatchesUp)
{
    using namespace std::chrono_literals;
    machine::StepPacer pacer(2ms, 40ms);
    auto t = machine::StepPacer::Clock::now();
    EXPECT_EQ(pacer.book(t), t);
    EXPECT_EQ(pacer.book(t), t + 2ms);
    EXPECT_EQ(pacer.book(t + 1ms), t + 4ms);
    // 10 ms late: no wait, and the slots after it follow the schedule.
    EXPECT_EQ(pacer.book(t + 16ms), t + 6ms);
    EXPECT_EQ(pacer.book(t + 16ms), t + 8ms);
    // A pause: the schedule starts again from now.
    EXPECT_EQ(pacer.book(t + 500ms), t + 500ms);
    EXPECT_EQ(pacer.book(t + 500ms), t + 502ms);
}
