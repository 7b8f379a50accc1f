// The pc98 launcher's machine options: strict parsing, help and version.
#include <gtest/gtest.h>

#include "machine/options.h"
#include "tests/support/support.h"

using machine::Invocation;
using machine::OptionError;
using machine::parse_invocation;

namespace {

// One command line that parse_invocation must refuse. Only the beginning of the message is
// compared, so a row may give just the option's name and leave the rest of the wording free.
struct Refused {
    std::vector<std::string> arguments;
    std::string reason_start; // what() begins with this
};

} // namespace

// An accepted row is recorded with ADD_FAILURE, which does not end the test, so the remaining rows
// still run. Only OptionError is caught here; an exception of another type would end the loop and
// fail the test.
TEST(MachineOptions, MalformedOptionsAreRefusedWithTheirReason)
{
    // Most rows break the syntax or range of one value, while some break a rule between options.
    // "--slot=8" alone is refused because the default board is A, and the two drives clash because
    // "A" and "a" name the same letter.
    const Refused cases[] = {
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"--board"}, "unknown option '--board'"},
        {{"--board=D"}, "--board:"},
        {{"--board=a"}, "--board:"},
        {{"--slot=3"}, "--slot:"},
        {{"--slot=16"}, "--slot:"},
        {{"--slot=8"}, "--slot: 8 is only possible with --board=C"},
        {{"--board=B", "--slot=8"}, "--slot: 8 is only"},
        {{"--slot=-2"}, "--slot:"},
        {{"--chip=A8"}, "--chip:"},
        {{"--chip=0x"}, "--chip:"},
        {{"--chip=0x123"}, "--chip:"},
        {{"--chip=0xG0"}, "--chip:"},
        {{"--vendor=0xFB"}, "--vendor:"},
        {{"--vram=3"}, "--vram:"},
        {{"--vram=8"}, "--vram:"},
        {{"--ems=lots"}, "--ems:"},
        {{"--ems=-1"}, "--ems:"},
        {{"--ems=99999"}, "--ems:"},
        {{"--ems-version=4"}, "--ems-version:"},
        {{"--ems-fault=map"}, "--ems-fault:"},
        {{"--ems-fault=map:0"}, "--ems-fault:"},
        {{"--ems-fault=map:x"}, "--ems-fault:"},
        {{"--ems-fault=unmap"}, "--ems-fault:"},
        {{"--far-heap=12k"}, "--far-heap:"},
        {{"--far-heap="}, "--far-heap:"},
        {{"--drive=A"}, "--drive:"},
        {{"--drive=1:/tmp"}, "--drive:"},
        {{"--drive=A:/no/such/directory"}, "--drive:"},
        {{"--drive=A:/tmp", "--drive=a:/tmp"}, "--drive: drive A: is given twice"},
        {{"--keys=up,,down"}, "--keys:"},
        {{"--keys=jump"}, "--keys:"},
        {{"--keys=shift+tab"}, "--keys:"},
        {{"--keys=up*"}, "--keys:"},
        {{"--keys=pause:"}, "--keys:"},
        {{"--keys=ab"}, "--keys:"},
        {{"--display=tv"}, "--display:"},
        {{"--console=latin1"}, "--console:"},
        {{"--screenshot="}, "--screenshot:"},
        {{"--screenshot=a%s.png"}, "--screenshot:"},
        {{"--screenshot=%d-%d.png"}, "--screenshot:"},
        {{"--report="}, "--report:"},
        {{"--vram-dump="}, "--vram-dump:"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto& a : c.arguments)
            joined += a + " ";
        try {
            parse_invocation(c.arguments);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const OptionError& e) {
            // Searching backwards from position 0 can match only at position 0, so this tests for
            // a prefix and not for the text somewhere inside the message.
            EXPECT_EQ(std::string(e.what()).rfind(c.reason_start, 0), 0u) << joined << "-> " << e.what();
        }
    }
}

// The board, chip, vendor, VRAM, EMS page and far heap values differ from the defaults checked in
// the next test, so a value the parser dropped would show up here.
TEST(MachineOptions, ValuesReachTheConfiguration)
{
    // The drive option refuses a directory that does not exist, so a real one has to be there
    // before the parse.
    support::TempDir dir;
    Invocation inv = parse_invocation({"--board=C", "--slot=8", "--chip=0x98", "--vendor=0xb2", "--vram=2",
                                       "--ems=16", "--ems-version=3.2", "--ems-fault=map:3", "--far-heap=64",
                                       "--drive=q:" + dir.path(), "--keys=up*4,pause:3,2", "--display=none",
                                       "--console=sjis", "--screenshot=s-%03d.png", "--vram-dump=v.png",
                                       "--report=r.json", "-m0", "--", "x"});
    const machine::MachineConfig& c = inv.config;
    EXPECT_EQ(inv.action, Invocation::Action::Run);
    EXPECT_EQ(c.board, machine::PortScheme::C);
    EXPECT_EQ(c.slot, 8);
    EXPECT_EQ(c.chip, 0x98);
    EXPECT_EQ(c.vendor, 0xB2);
    EXPECT_EQ(c.vram_mb, 2);
    EXPECT_TRUE(c.ems_present);
    EXPECT_EQ(c.ems_pages, 16);
    // The version is packed with one digit in each half byte: "3.2" becomes 0x32.
    EXPECT_EQ(c.ems_version, 0x32);
    EXPECT_EQ(c.ems_fault, machine::EmsFault::Map);
    EXPECT_EQ(c.ems_fault_map_call, 3);
    EXPECT_EQ(c.far_heap_kb, 64u);
    // The next two lines index the first drive, so an empty list must stop the test here.
    ASSERT_EQ(c.drives.size(), 1u);
    EXPECT_EQ(c.drives[0].first, 'Q');
    EXPECT_EQ(c.drives[0].second, dir.path());
    // The commas belong to the value: the whole script is kept as text, not split into options.
    EXPECT_EQ(c.keys, std::optional<std::string>("up*4,pause:3,2"));
    EXPECT_EQ(c.display, machine::FrontendKind::None);
    EXPECT_EQ(c.console, machine::ConsoleMode::Sjis);
    EXPECT_EQ(c.screenshot, "s-%03d.png");
    EXPECT_EQ(c.vram_dump, "v.png");
    EXPECT_EQ(c.report, "r.json");
    // The first argument that is no machine option starts the program's
    // command line; everything after it is passed verbatim.
    EXPECT_EQ(inv.program_arguments, (std::vector<std::string>{"-m0", "--", "x"}));

    Invocation none = parse_invocation({"--ems=none", "--board=none"});
    EXPECT_FALSE(none.config.ems_present);
    EXPECT_EQ(none.config.board, machine::PortScheme::None);
    EXPECT_TRUE(none.program_arguments.empty());
}

// The dashes that end the options are dropped, unlike those in the test above, which follow "-m0"
// and so are passed on to the program.
TEST(MachineOptions, LoneDoubleDashEndsTheOptions)
{
    Invocation inv = parse_invocation({"--vram=1", "--", "--vram=2", "pic"});
    EXPECT_EQ(inv.config.vram_mb, 1);
    EXPECT_EQ(inv.program_arguments, (std::vector<std::string>{"--vram=2", "pic"}));
    // The default machine is the table's.
    machine::MachineConfig d = parse_invocation({}).config;
    EXPECT_EQ(d.board, machine::PortScheme::A);
    EXPECT_EQ(d.chip, 0xA8);
    EXPECT_EQ(d.vendor, 0xFA);
    EXPECT_EQ(d.vram_mb, 4);
    EXPECT_EQ(d.ems_pages, 2048);
    EXPECT_EQ(d.far_heap_kb, 560u);
    // No script at all is an empty optional, which is distinct from a script of no keys.
    EXPECT_FALSE(d.keys);
}

TEST(MachineOptions, LauncherRefusesBadOptionsWithoutRunningTheProgram)
{
    // The first row spells out its type because bare braces alone would not tell the compiler what
    // the list holds.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--vram=3", "pic.jpg"}, {"--nonsense"}, {"--keys=up,", "--", "pic"}}) {
        auto r = support::run("pc98", arguments);
        EXPECT_EQ(r.exit_code, 64) << arguments[0];
        EXPECT_EQ(r.err.rfind("pc98: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << "the program ran";
    }
}

TEST(MachineOptions, HelpListsEveryOptionAndVersionNamesTheProject)
{
    auto help = support::run("pc98", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // The options are listed by hand, so a new one is checked only once it is added here.
    for (const char* option : {"--board=", "--slot=", "--chip=", "--vendor=", "--vram=", "--ems=",
                               "--ems-version=", "--ems-fault=", "--far-heap=", "--drive=", "--keys=",
                               "--display=", "--console=", "--screenshot=", "--vram-dump=", "--report="})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    auto version = support::run("pc98", {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.out.find("1.06"), std::string::npos);
}
