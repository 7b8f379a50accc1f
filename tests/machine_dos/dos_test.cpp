// The DOS side: paths and drives, what opens (regular files only), the
// wildcard search, the console in both code modes, the far heap, the EMS
// vector, and the run of a program.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/far_memory.h"
#include "platform/pc98.h"
#include "tests/machine_dos/dos_calls.h"
#include "tests/support/support.h"

namespace {

using namespace dos_calls;

// Arguments here leave out the program name. Machine::run puts an argv[0] in front, so two
// arguments reach the entry as argc 3. The result is the exit code, whether the entry returns it
// or ends through dos::exit_process.
int run_entry(machine::Machine& pc, int (*entry)(int, char**), const std::vector<std::string>& arguments = {})
{
    return pc.run(entry, arguments);
}

} // namespace

// Contents are compared through read_through_dos, whose buffer holds three bytes, so "abcdefg"
// arrives in reads of 3, 3 and 1 before the 0 that ends the file.
TEST(DosFiles, DrivesBackslashesAndAnyCase)
{
    support::TempDir dir;
    mkdir(dir.file("Photos").c_str(), 0755);
    mkdir(dir.file("Photos/Sub").c_str(), 0755);
    support::write_file(dir.file("Photos/Sub/Pic.JPG"), "abcdefg");
    // This name differs from the one above in case alone, so the host file system must tell case
    // apart; otherwise this write would replace "abcdefg". 'P' (50h) sorts before 'p' (70h), which
    // makes Pic.JPG the choice when no spelling matches exactly.
    support::write_file(dir.file("Photos/Sub/pic.jpg"), "exact");
    support::write_file(dir.file("top.jpg"), "top");
    machine::MachineConfig config = quiet();
    config.drives = {{'A', dir.path()}};
    // The dos:: functions take no machine argument and act on the live one, so pc has to exist
    // before the first call and outlast the last.
    machine::Machine pc(config);

    EXPECT_EQ(read_through_dos("A:\\Photos\\Sub\\pic.jpg"), "exact");   // the exact name first
    EXPECT_EQ(read_through_dos("a:\\PHOTOS\\SUB\\PIC.JPG"), "abcdefg"); // first of byte order
    EXPECT_EQ(read_through_dos("A:/photos/sub/Pic.jpg"), "abcdefg");
    EXPECT_EQ(read_through_dos("A:TOP.JPG"), "top");
    EXPECT_EQ(read_through_dos("A:\\photos\\..\\..\\..\\top.jpg"), "top"); // ".." stops at the drive's root
    EXPECT_EQ(read_through_dos("A:\\photos\\sub"), "<no file>");           // a directory does not open
    EXPECT_EQ(read_through_dos("A:\\photos\\sub\\nothere.jpg"), "<no file>");
    EXPECT_EQ(read_through_dos("B:\\top.jpg"), "<no file>"); // drive without a mapping
    // host_path gives back the spelling found on disk for each component, not the one that was
    // asked for.
    EXPECT_EQ(pc.dos().host_path("A:\\PHOTOS\\sub\\PIC.JPG"), dir.path() + "/Photos/Sub/Pic.JPG");

    // Handles are DOS's: a closed or unknown one reads as an error.
    int16_t h = dos::open_file("A:\\top.jpg");
    // Handles 0 to 4 are the five a DOS process starts with, so the first file gets 5 or higher.
    ASSERT_GE(h, 5);
    dos::close_file(h);
    uint8_t b;
    EXPECT_EQ(dos::read_file(h, &b, 1), -1);
    EXPECT_EQ(dos::read_file(-1, &b, 1), -1);
    // DOS gives a process 20 handles, five of them taken.
    std::vector<int16_t> open;
    // h was closed above and read_through_dos closes what it opens, so 20 - 5 = 15 slots are free.
    // The bound of 40 ends the loop should the handle limit ever stop working.
    for (int16_t handle; (handle = dos::open_file("A:\\top.jpg")) >= 0 && open.size() < 40;)
        open.push_back(handle);
    EXPECT_EQ(open.size(), 15u);
    for (int16_t handle : open)
        dos::close_file(handle);
}

// Host names are created in UTF-8, while the DOS calls take and return code page 932. Paths with
// Japanese text therefore pass through cp932() on the way in, and expected search results do too.
TEST(DosFiles, NamesAreCodePage932)
{
    support::TempDir dir;
    // 表 is 95h 5Ch: its second byte is a backslash, which must not split it.
    mkdir(dir.file("表").c_str(), 0755);
    support::write_file(dir.file("表/写真ａ.jpg"), "kanji");
    support::write_file(dir.file("plain.jpg"), "relative");
    machine::MachineConfig config = quiet();
    config.drives = {{'K', dir.path()}};
    machine::Machine pc(config);
    EXPECT_EQ(read_through_dos(cp932("K:\\表\\写真ａ.JPG")), "kanji");
    // Full-width letters are not folded, as on DOS.
    EXPECT_EQ(read_through_dos(cp932("K:\\表\\写真Ａ.jpg")), "<no file>");
    // The pattern's 'a' is the ASCII letter and does not match the full-width ａ. The next pattern
    // does match: three '?' take three characters, although the name's stem is six bytes long.
    EXPECT_EQ(search(cp932("K:\\表\\??a.jpg")), std::vector<std::string>{});
    EXPECT_EQ(search(cp932("K:\\表\\???.jpg")), std::vector<std::string>{cp932("写真ａ.jpg")});
    // Without a drive a path is the host's own, relative to where it runs.
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end; other tests would otherwise resolve relative paths inside a removed directory.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(pc.dos().host_path("PLAIN.JPG"), "./plain.jpg");
    EXPECT_EQ(read_through_dos(".\\plain.jpg"), "relative");
    // An absolute host path works without a drive as well, and its last component is still matched
    // without regard to case.
    EXPECT_EQ(pc.dos().host_path(dir.path() + "/PLAIN.jpg"), dir.path() + "/plain.jpg");
    ASSERT_EQ(chdir(cwd), 0);
}

// What is not a regular file is refused at once, as a file that cannot be
// opened, and is not listed: a FIFO without a writer (whose open would
// wait for one), a socket, a directory, a device, and links to them.
TEST(DosFiles, OnlyRegularFilesOpenAndNothingWaits)
{
    support::TempDir dir;
    support::write_file(dir.file("file.jpg"), "regular");
    ASSERT_EQ(mkfifo(dir.file("fifo.jpg").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("dir.jpg").c_str(), 0755), 0);
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = dir.file("sock.jpg");
    // sun_path is a fixed array. The strict comparison leaves room for the terminating NUL, which
    // the copy below includes with size() + 1.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding is what creates the socket's entry in the directory; no peer ever needs to connect.
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A relative link target is resolved from the link's own directory, so both links stay valid
    // wherever the temporary directory is.
    ASSERT_EQ(symlink("fifo.jpg", dir.file("to_fifo.jpg").c_str()), 0);
    ASSERT_EQ(symlink("file.jpg", dir.file("to_file.jpg").c_str()), 0);
    machine::MachineConfig config = quiet();
    config.drives = {{'A', dir.path()}, {'D', "/dev"}};
    machine::Machine pc(config);

    // A regression would wait for ever in the open: end the test instead.
    alarm(20);
    // FIFO.JPG takes the route through the case-insensitive lookup, which must refuse a FIFO just
    // as the exact name does. "A:\\" is the drive's root, a directory.
    for (const char* path : {"A:\\fifo.jpg", "A:\\FIFO.JPG", "A:\\dir.jpg", "A:\\sock.jpg", "A:\\to_fifo.jpg",
                             "D:\\null", "D:\\zero", "A:\\"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(dos::open_file(path), -1);
    }
    // The type that counts is that of the link's target: this link opens, while to_fifo.jpg above
    // does not. The search below has to agree with what opens.
    EXPECT_EQ(read_through_dos("A:\\to_file.jpg"), "regular");
    EXPECT_EQ(search("A:\\*.jpg"), (std::vector<std::string>{"file.jpg", "to_file.jpg"}));
    // Cancels the pending alarm; left running, its signal would end the process during some later
    // test.
    alarm(0);
    close(listening);
}

TEST(DosSearch, MatchesRegularVisibleFilesInByteOrder)
{
    support::TempDir dir;
    for (const char* name : {"b.JPG", "a.jpg", "C.jpg", "a1.jpg", ".hidden.jpg", "x.png", "noext"})
        support::write_file(dir.file(name), name);
    mkdir(dir.file("dir.jpg").c_str(), 0755);
    // The order follows the DOS-side name, not the host's. The alias starts with 'F' (46h) and so
    // falls between "C.jpg" (43h) and "a.jpg" (61h), though the host name's first byte is F0h.
    // Half-width kana start at B6h here and come last.
    support::write_file(dir.file("\xF0\x9F\x98\x80.jpg"), "emoji"); // no code page 932 form: an alias
    support::write_file(dir.file("ｶﾅ.jpg"), "kana");
    machine::MachineConfig config = quiet();
    config.drives = {{'A', dir.path()}};
    machine::Machine pc(config);

    EXPECT_EQ(search("A:\\*.JPG"),
              (std::vector<std::string>{"C.jpg", "F1ED~1.JPG", "a.jpg", "a1.jpg", "b.JPG", cp932("ｶﾅ.jpg")}));
    EXPECT_EQ(search("A:\\?.jpg"), (std::vector<std::string>{"C.jpg", "a.jpg", "b.JPG"}));
    // '*' runs across the dot, so a pattern without an extension still finds a.jpg. The drive
    // letter may be lower case, and no backslash is needed after the colon.
    EXPECT_EQ(search("a:a*"), (std::vector<std::string>{"a.jpg", "a1.jpg"}));
    EXPECT_EQ(search("A:\\*.*"), (std::vector<std::string>{"C.jpg", "F1ED~1.JPG", "a.jpg", "a1.jpg", "b.JPG",
                                                           "noext", "x.png", cp932("ｶﾅ.jpg")}));
    EXPECT_EQ(search("A:\\a.jpg"), (std::vector<std::string>{"a.jpg"}));
    EXPECT_TRUE(search("A:\\*.gif").empty());
    EXPECT_TRUE(search("A:\\nodir\\*.jpg").empty());
    EXPECT_TRUE(search("Z:\\*.jpg").empty());

    // search() stops at any nonzero result and hides which one it was, so the codes are checked on
    // the calls themselves: 18 is DOS's "no more files", 3 its "path not found".
    dos::FindRecord record{};
    EXPECT_EQ(dos::find_first("A:\\*.gif", &record), 18);
    EXPECT_EQ(dos::find_first("A:\\nodir\\*", &record), 3);
    // Two searches at once do not disturb each other.
    dos::FindRecord one{}, two{};
    // Each record follows its own search. Here one stands at C.jpg and two at a.jpg; stepping them
    // in turn must give a.jpg and a1.jpg. A finished search keeps answering 18.
    ASSERT_EQ(dos::find_first("A:\\?.jpg", &one), 0);
    ASSERT_EQ(dos::find_first("A:\\a*.jpg", &two), 0);
    EXPECT_EQ(dos::find_next(&one), 0);
    EXPECT_STREQ(one.name, "a.jpg");
    EXPECT_EQ(dos::find_next(&two), 0);
    EXPECT_STREQ(two.name, "a1.jpg");
    EXPECT_EQ(dos::find_next(&two), 18);
    EXPECT_EQ(dos::find_next(&two), 18);
}

// Calls the matcher directly, without files. "x.*" accepts "x" because a missing extension counts
// as an empty one, but "xy" fails since the stem must still match in full.
TEST(DosSearch, GlobRules)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},    {"*.jpg", "A.JPG", true}, {"*.jpg", "a.jpeg", false},
        {"a?c", "abc", true},       {"a?c", "ac", false},     {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false}, {"*.*", "noext", true},   {"x.*", "x", true},
        {"x.*", "xy", false},       {"**a", "bba", true},     {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(machine::dos_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    // '?' takes one whole double-byte character.
    EXPECT_TRUE(machine::dos_name_matches("?", cp932("漢")));
    // 漢 is two bytes in code page 932, so a matcher that counted bytes would wrongly accept this
    // pattern.
    EXPECT_FALSE(machine::dos_name_matches("??", cp932("漢")));
}

TEST(DosConsole, Utf8ShowsControlCharactersInCaretNotation)
{
    // Caret notation shows a control byte as '^' and the byte plus 40h: 1Bh gives ^[ and 1Fh gives
    // ^_, with 7Fh as ^?. Newline, tab and BEL pass unchanged, while a carriage return becomes ^M.
    struct Case {
        // A std::string rather than a char pointer, because one row contains a NUL and needs its
        // length given.
        std::string in;
        std::string out;
    } cases[] = {
        {"plain\n", "plain\n"},
        {"\x1b[2J\x1b]0;t\x07", "^[[2J^[]0;t\x07"},
        {"a\tb\r\n", "a\tb^M\n"},
        {std::string("\0\x7f\x1f", 3), "^@^?^_"},
        {cp932("画像サイズ = 1 X 2"), "画像サイズ = 1 X 2"},
        {"\xb6\xc5", "ｶﾅ"},
        {"\x80\xa0\xfd\xff", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x81\x0a", "\xEF\xBF\xBD\n"}, // a lead byte before a newline
        {"\x85\x40", "\xEF\xBF\xBD"},   // a pair with no character
        {"\x81\x9b", "\xE2\x97\x8B"},   // ○: the trail byte is no control byte
    };
    for (const auto& c : cases) {
        // A fresh decoder for each row, so that a lead byte held back by one row cannot join the
        // next.
        machine::ConsoleDecoder decoder;
        EXPECT_EQ(decoder.decode(c.in) + decoder.finish(), c.out) << c.in;
    }
    // A character split over two writes.
    machine::ConsoleDecoder decoder;
    std::string kanji = cp932("漢");
    EXPECT_EQ(decoder.decode(kanji.substr(0, 1)), "");
    EXPECT_EQ(decoder.decode(kanji.substr(1)), "漢");
    // A lone lead byte gives no output until finish(), which turns it into one replacement
    // character.
    EXPECT_EQ(decoder.decode("\x8a"), "");
    EXPECT_EQ(decoder.finish(), "\xEF\xBF\xBD");
}

TEST(DosConsole, BothModesReachStdout)
{
    std::string text = cp932("ファイル名 = ") + "\x1b[31mred\n";
    for (auto mode : {machine::ConsoleMode::Utf8, machine::ConsoleMode::Sjis}) {
        machine::MachineConfig config = quiet();
        config.console = mode;
        machine::Machine pc(config);
        testing::internal::CaptureStdout();
        // Each katakana takes two bytes, so five bytes end in the middle of the third character.
        // Both modes must put it together again across the two writes.
        dos::write_console(text.data(), 5);
        dos::write_console(text.data() + 5, text.size() - 5);
        // Flushed while the capture is still running, so that output held back by the console is
        // part of what is compared.
        pc.dos().flush_console();
        std::string out = testing::internal::GetCapturedStdout();
        if (mode == machine::ConsoleMode::Sjis)
            EXPECT_EQ(out, text);
        else
            EXPECT_EQ(out, "ファイル名 = ^[[31mred\n");
        // The 98-side screen keeps the safe form in either mode.
        EXPECT_EQ(pc.dos().console_text(), "ファイル名 = ^[[31mred\n");
    }
}

// Sizes are rounded up to 16-byte paragraphs before they count against the limit. With 1 KB, 500
// becomes 512, and together with b's 512 the heap is exactly full, so even one more byte is
// refused.
TEST(DosFarHeap, LimitPeakAndRelease)
{
    machine::MachineConfig config = quiet();
    config.far_heap_kb = 1;
    machine::Machine pc(config);
    void* a = dos::far_alloc(500); // 512 bytes in paragraphs
    void* b = dos::far_alloc(512);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dos::far_alloc(1), nullptr);
    std::memset(a, 1, 500);
    dos::far_free(a);
    void* c = dos::far_alloc(512);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(dos::far_alloc(16), nullptr);
    // The peak stays at its highest value: a was freed and c took its place, so usage returned to
    // 1024 without passing it.
    EXPECT_EQ(pc.dos().far_heap_peak_bytes(), 1024u);
    dos::far_free(nullptr);
    dos::far_free(c);
    EXPECT_EQ(pc.dos().far_heap_in_use(), 512u);
    // b stays allocated: the machine frees it (LeakSanitizer watches).
    machine::MachineConfig large = quiet();
    // pc is still alive, but the calls now go to the newer machine: 560 KB could not fit in pc's 1
    // KB. The default limit holds that block and not a paragraph more.
    machine::Machine big(large);
    EXPECT_NE(dos::far_alloc(560 * 1024), nullptr);
    EXPECT_EQ(dos::far_alloc(1), nullptr);
}

TEST(DosVectors, EmsVectorFindsTheDriverOnlyWhenThereIsOne)
{
    // Detects EMS the way DOS programs do: interrupt 67h's segment is taken as the driver's, and
    // its device header has the eight-character name at offset 0Ah. The vector's own offset plays
    // no part.
    auto device_name = [] {
        dos::FarAddress v = dos::get_vector(0x67);
        return std::string(reinterpret_cast<const char*>(far_memory::pointer(v.segment, 0x000A)), 8);
    };
    {
        machine::MachineConfig config = quiet();
        config.ems_present = false;
        machine::Machine pc(config);
        EXPECT_NE(device_name(), "EMMXXXX0");
    }
    {
        machine::Machine pc(quiet());
        EXPECT_EQ(device_name(), "EMMXXXX0");
    }
}

namespace {

// Machine::run takes a plain function pointer, which cannot capture, so the test and its entry
// exchange values through these variables. Set the exit code before the run.
int entry_exit_code;
std::vector<std::string> entry_arguments;

// The arguments are copied into strings so that they can be checked after the run. The entry ends
// inside exit_process and never returns normally.
int record_arguments_and_exit(int argc, char** argv)
{
    entry_arguments.assign(argv, argv + argc);
    dos::exit_process(entry_exit_code);
}

// Leaves the up key redefined and a far block allocated on purpose, so that the report has
// something to show. It ends by returning, the other way out besides exit_process.
int redefine_and_return(int, char**)
{
    uint8_t definition[6] = {0x1E, 0, 0, 0, 0, 0};
    pc98::intdc_key_definition(0x0D, 0x19, definition);
    dos::far_alloc(1000);
    return 3;
}

int interrupted(int, char**)
{
    dos::console_input(); // the script's ctrl-c
    return 0;
}

} // namespace

// The report is read while the machine still exists, so run() must have written it before
// returning.
TEST(MachineRun, ArgumentsExitCodeAndReport)
{
    support::TempDir dir;
    machine::MachineConfig config = quiet();
    config.report = dir.file("r.json");
    {
        machine::Machine pc(config);
        entry_exit_code = 7;
        EXPECT_EQ(run_entry(pc, record_arguments_and_exit, {"-m0", "写真.jpg"}), 7);
        ASSERT_EQ(entry_arguments.size(), 3u);
        EXPECT_EQ(entry_arguments[1], "-m0");
        EXPECT_EQ(entry_arguments[2], cp932("写真.jpg"));
        std::string report = support::read_file(config.report);
        EXPECT_NE(report.find("\"exit_code\": 7"), std::string::npos) << report;
        EXPECT_NE(report.find("\"key_definitions_restored\": true"), std::string::npos);
        EXPECT_NE(report.find("\"port_6a\": null"), std::string::npos);
        EXPECT_NE(report.find("\"monitor\": \"98\""), std::string::npos);
    }
    {
        machine::Machine pc(config);
        EXPECT_EQ(run_entry(pc, redefine_and_return), 3);
        std::string report = support::read_file(config.report);
        EXPECT_NE(report.find("\"exit_code\": 3"), std::string::npos);
        EXPECT_NE(report.find("\"key_definitions_restored\": false"), std::string::npos);
        // 1000 bytes take 63 paragraphs, and 63 * 16 = 1008.
        EXPECT_NE(report.find("\"far_heap_peak_bytes\": 1008"), std::string::npos) << report;
    }
    {
        machine::MachineConfig keys = config;
        keys.keys = "ctrl-c";
        machine::Machine pc(keys);
        // No break handler is installed, so Ctrl-C ends the program inside console_input with code
        // 2 and the entry's return 0 is not reached.
        EXPECT_EQ(run_entry(pc, interrupted), 2);
        EXPECT_NE(support::read_file(config.report).find("\"exit_code\": 2"), std::string::npos);
    }
}

TEST(MachineRun, TakesALaunchersCodePage932ArgumentsAsTheyAre)
{
    machine::Machine pc(quiet());
    entry_exit_code = 0;
    // Code page 932 bytes are no UTF-8: converted once more, they would be refused.
    const std::string name = "B:\\" + cp932("写真.jpg");
    const std::vector<machine::ProgramArgument> arguments{{"-m0", false}, {name, true}};
    EXPECT_EQ(pc.run(record_arguments_and_exit, arguments), 0);
    EXPECT_EQ(entry_arguments, (std::vector<std::string>{"A:\\KIRIMON.EXE", "-m0", name}));
    // The limit counts them as they are: 126 bytes and the blank fit, 127 do not.
    std::string kanji;
    for (int i = 0; i < 63; ++i)
        kanji += cp932("漢");
    EXPECT_EQ(pc.run(record_arguments_and_exit, std::vector<machine::ProgramArgument>{{kanji, true}}), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pc.run(record_arguments_and_exit, std::vector<machine::ProgramArgument>{{kanji + "x", true}}),
              64);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over 127 characters"), std::string::npos);
}

TEST(MachineRun, RefusesACommandLineDosCannotHold)
{
    machine::MachineConfig config = quiet();
    {
        machine::Machine pc(config);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_entry(pc, record_arguments_and_exit, {"\xF0\x9F\x98\x80.jpg"}), 64);
        // rfind with position 0 looks at the start alone, so this checks that the message begins
        // with the prefix.
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("pc98: ", 0), 0u);
    }
    {
        machine::Machine pc(config);
        testing::internal::CaptureStderr();
        // 126 characters and the blank before them fit; one more does not.
        entry_exit_code = 0;
        EXPECT_EQ(run_entry(pc, record_arguments_and_exit, {std::string(126, 'x')}), 0);
        // Two arguments need two blanks: 1 + 63 + 1 + 63 = 128, one more than the 127 that fit,
        // though the letters again number 126.
        EXPECT_EQ(run_entry(pc, record_arguments_and_exit, {std::string(63, 'x'), std::string(63, 'y')}), 64);
        // Counted in code page 932: 60 kanji are 120 bytes there, 180 in UTF-8.
        std::string kanji;
        for (int i = 0; i < 60; ++i)
            kanji += "漢";
        EXPECT_EQ(run_entry(pc, record_arguments_and_exit, {kanji}), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("pc98: "), std::string::npos);
    }

    // The same refusal through the built programs, where the exit code has to come out of the
    // process itself. The second one gets 130 characters, past the limit by length alone.
    auto r = support::run("pc98", {"--display=none", "--", "\xF0\x9F\x98\x80"});
    EXPECT_EQ(r.exit_code, 64);
    EXPECT_EQ(r.err.rfind("pc98: ", 0), 0u);
    auto k = support::run("kirimon", {std::string(130, 'a')});
    EXPECT_EQ(k.exit_code, 64);
}
