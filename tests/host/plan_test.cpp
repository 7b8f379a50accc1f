// kirimon's command line: how each kind of argument a Linux user types
// reaches the program as a DOS command line on the default machine.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/kirimon_plan.h"
#include "machine/cp932.h"
#include "tests/support/support.h"

namespace {

// A folder of files of every kind the mapping meets.
class Tree {
  public:
    Tree()
    {
        // mkdir makes a single level at a time, so "my pics" has to come before "my pics/写真".
        for (const char* folder : {"x", "my pics", "my pics/写真", "sub", "sub2", "deep"})
            mkdir(dir_.file(folder).c_str(), 0755);
        // Each file holds its own name as its content. "bare" has no extension, "café.jpg" has a
        // letter that code page 932 lacks, and the two x.jpg files clash once they share one
        // drive.
        for (const char* file : {"a.jpg", "b.jpg", "café.jpg", "bare", "x/p1.jpg", "x/café.jpg",
                                 "my pics/写真/一枚.jpg", "sub/x.jpg", "sub2/x.jpg"})
            support::write_file(dir_.file(file), file);
        support::write_file(dir_.file("x/" + long_name()), "long");
        // A FIFO that nobody writes to: a plan that opened it for reading would block and hang the
        // test.
        mkfifo(dir_.file("p.jpg").c_str(), 0644);
        std::string deep = "deep";
        // Each round adds 41 characters, a slash and forty d's, and makes that level before the
        // next one goes inside it. The length runs 4, 45, 86, 127, 168, 209, so five rounds pass
        // the 200 mark.
        while (deep.size() < 200) {
            deep += "/" + std::string(40, 'd');
            mkdir(dir_.file(deep).c_str(), 0755);
        }
        deep_ = deep;
        support::write_file(dir_.file(deep + "/deep.jpg"), "deep");
        char resolved[PATH_MAX];
        // The tests compare this root text for text with the folders in the plan, so symbolic
        // links on the way to the temporary folder are resolved first.
        root_ = realpath(dir_.path().c_str(), resolved);
    }
    // 154 bytes in all: Linux accepts such a name, but by itself it overruns the 127 bytes that
    // the tests allow for a whole command line. It is static so that expected values can be built
    // without a Tree.
    static std::string long_name() { return std::string(150, 'L') + ".jpg"; }
    const std::string& root() const { return root_; }
    // Relative to root(), unlike root() itself, so an expected host folder has to be written as
    // root + "/" + deep().
    const std::string& deep() const { return deep_; }

  private:
    support::TempDir dir_;
    std::string root_;
    std::string deep_;
};

// Runs the plan in `cwd` (relative to the tree), as kirimon would there.
host::KirimonPlan plan_in(const Tree& tree, const std::string& cwd, const std::vector<std::string>& arguments,
                          bool stdin_is_terminal = false)
{
    // The working folder belongs to the whole process, so it is saved here and put back after the
    // plan is made. The checks are EXPECT because gtest's ASSERT macros need a function that
    // returns void.
    char here[PATH_MAX];
    EXPECT_NE(getcwd(here, sizeof(here)), nullptr);
    EXPECT_EQ(chdir((tree.root() + "/" + cwd).c_str()), 0);
    host::HostInput input;
    input.stdin_is_terminal = stdin_is_terminal;
    // Nothing is read from the real standard input: the copy is just this fixed path, which the
    // tests look for again as the host path of STDIN.JPG.
    input.copy_stdin = [] { return std::optional<std::string>("/the/copy"); };
    host::KirimonPlan plan = host::plan_kirimon(arguments, input);
    EXPECT_EQ(chdir(here), 0);
    return plan;
}

// Gives "" when no drive has the letter B, which is how the case tables write "no file drive".
std::string drive_b(const host::KirimonPlan& plan)
{
    for (auto& [letter, folder] : plan.config.drives)
        if (letter == 'B')
            return folder;
    return "";
}

// The program's command line in UTF-8: the switches as typed, the file
// argument that the plan made in code page 932 converted back.
std::vector<std::string> command_line(const host::KirimonPlan& plan)
{
    std::vector<std::string> line;
    // Text that fails to convert back shows up as "?", so it appears as a plain mismatch in the
    // comparison.
    for (const auto& [text, in_cp932] : plan.program_arguments)
        line.push_back(in_cp932 ? machine::utf8_from_cp932(text).value_or("?") : text);
    return line;
}

// Its length in code page 932, as the machine counts it.
size_t command_line_length(const host::KirimonPlan& plan)
{
    // Each argument costs its bytes plus one for the blank before it: "-w0" and "B:\*.*" make 4 +
    // 7 = 11. Kanji count two bytes here against three in UTF-8, so the size of the UTF-8 text
    // would be too high.
    size_t length = 0;
    for (const auto& [text, in_cp932] : plan.program_arguments)
        length += 1 + (in_cp932 ? text : machine::cp932_from_utf8(text).value_or(text)).size();
    return length;
}

} // namespace

TEST(KirimonPlan, HostPathsBecomeDosPathsOnTheFilesOwnFolder)
{
    Tree tree;
    const std::string& root = tree.root();
    struct Case {
        std::string cwd;
        std::vector<std::string> arguments;
        std::vector<std::string> program;
        std::string drive; // the host folder of B:, "" for none
        const char* why;
    } cases[] = {
        {".", {"a.jpg"}, {"a.jpg"}, "", "a name alone stays as typed, relative as on DOS"},
        {".", {root + "/a.jpg"}, {"B:\\a.jpg"}, root, "an absolute path"},
        {".", {"x/p1"}, {"B:\\p1"}, root + "/x", "the program still adds .jpg"},
        {".", {"x/*.jpg"}, {"B:\\*.jpg"}, root + "/x", "the program's own wildcard run"},
        {".", {"my pics/写真/一枚.jpg"}, {"B:\\一枚.jpg"}, root + "/my pics/写真", "blanks and kanji"},
        {"x", {"../a.jpg"}, {"B:\\a.jpg"}, root, "a folder above"},
        {".", {"café.jpg"}, {"CAF~1.JPG"}, "", "a name code page 932 cannot write: its alias"},
        {".", {"x/café"}, {"B:\\CAF~1.JPG"}, root + "/x", "the alias of what .jpg makes of it"},
        {".", {"x/" + Tree::long_name()}, {"B:\\LLLLLL~1.JPG"}, root + "/x", "a name no DOS path holds"},
        {".",
         {tree.deep() + "/deep.jpg"},
         {"B:\\deep.jpg"},
         root + "/" + tree.deep(),
         "a 200-character folder"},
        {".",
         {"-m0", "/m5", "x/p1.jpg", "-w0"},
         {"-m0", "/m5", "B:\\p1.jpg", "-w0"},
         root + "/x",
         "switches stay where they are, '/m5' among them"},
        {".", {"/m5"}, {"/m5"}, "", "a '/' name of nothing is a switch"},
        {".", {"x\\*.jpg"}, {"x\\*.jpg"}, "", "a DOS path, as before"},
        {".",
         {"--", "--help"},
         {"B:\\--help"},
         root,
         "after -- every argument is a file, which no switch can be"},
        {".", {"-w0", "--", "/m5"}, {"-w0", "B:\\m5"}, "/", "a file after -- that looks like a switch"},
    };
    // A bare name that DOS can write passes through with no B: at all. A path is split: "x/p1"
    // makes the folder x drive B: and leaves "B:\p1" for the program. So the 209-character folder
    // costs nothing on the command line, where "B:\deep.jpg" takes 12 bytes with its blank.
    for (const auto& c : cases) {
        host::KirimonPlan plan = plan_in(tree, c.cwd, c.arguments);
        EXPECT_EQ(plan.action, host::KirimonPlan::Action::Run) << c.why;
        EXPECT_EQ(command_line(plan), c.program) << c.why;
        EXPECT_EQ(drive_b(plan), c.drive) << c.why;
        // A single file gets its real host folder as B:, never a listed drive; those serve
        // standard input, several files and refusals.
        EXPECT_TRUE(plan.config.listed_drives.empty()) << c.why;
        EXPECT_FALSE(plan.refusal) << c.why << ": " << plan.refusal.value_or("");
        EXPECT_LE(command_line_length(plan), 127u) << c.why;
        EXPECT_TRUE(plan.notes.empty()) << c.why;
    }
}

// Compares the raw pairs of text and flag. For plain ASCII such as "B:\*.*" both encodings have
// the same bytes, so command_line() could not show a wrong flag.
TEST(KirimonPlan, TheFileArgumentIsHandedOnInCodePage932AndTheSwitchesAsTyped)
{
    Tree tree;
    // value() throws if the expected text itself does not convert, so a bad table entry cannot
    // pass unnoticed.
    auto cp932 = [](const std::string& utf8) { return machine::cp932_from_utf8(utf8).value(); };
    struct Case {
        std::vector<std::string> arguments;
        std::vector<machine::ProgramArgument> program;
        const char* why;
    } cases[] = {
        {{"-m0", "my pics/写真/一枚.jpg", "-w0"},
         {{"-m0", false}, {"B:\\" + cp932("一枚.jpg"), true}, {"-w0", false}},
         "a name that converts"},
        {{"café.jpg"}, {{"CAF~1.JPG", true}}, "an alias"},
        {{"x/*.jpg"}, {{"B:\\*.jpg", true}}, "a pattern"},
        {{"nodir/写真.jpg"}, {{"B:\\" + cp932("写真.jpg"), true}}, "a refused name"},
        {{"-m0", "a.jpg", "b.jpg"}, {{"-m0", false}, {"B:\\*.*", true}}, "several files"},
        {{"-"}, {{"B:\\STDIN.JPG", true}}, "standard input"},
        {{"-mé", ""}, {{"-mé", false}, {"", false}}, "what the machine or the program refuses"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan_in(tree, ".", c.arguments).program_arguments, c.program) << c.why;
    }
}

TEST(KirimonPlan, LauncherOptions)
{
    Tree tree;
    using A = host::KirimonPlan::Action;
    EXPECT_EQ(plan_in(tree, ".", {"--help"}).action, A::Help);
    // Launcher options count after a file name too, until a "--" ends them.
    EXPECT_EQ(plan_in(tree, ".", {"a.jpg", "-h"}).action, A::Help);
    EXPECT_EQ(plan_in(tree, ".", {"--version"}).action, A::Version);
    host::KirimonPlan after = plan_in(tree, ".", {"--", "-h", "--version"});
    EXPECT_EQ(after.action, A::Run);
    EXPECT_EQ(command_line(after), (std::vector<std::string>{"B:\\*.*"}));
    // Two file arguments are enough for this, though the tree has no file by either name.
    EXPECT_TRUE(after.several);
    // Machine options as pc98 takes them; a bad one stops the run.
    host::KirimonPlan machine = plan_in(tree, ".", {"--display=none", "--vram=2", "a.jpg"});
    EXPECT_EQ(machine.config.display, machine::FrontendKind::None);
    EXPECT_EQ(machine.config.vram_mb, 2);
    EXPECT_EQ(command_line(machine), std::vector<std::string>{"a.jpg"});
    EXPECT_FALSE(machine.option_error);
    // The user's own drives stay beside the file drive.
    host::KirimonPlan drives = plan_in(tree, ".", {"--drive=C:/tmp", "x/p1.jpg"});
    // ASSERT, because the next line indexes the list; the user's C: comes first in it.
    ASSERT_EQ(drives.config.drives.size(), 2u);
    EXPECT_EQ(drives.config.drives[0], (std::pair<char, std::string>{'C', "/tmp"}));
    EXPECT_EQ(drive_b(drives), tree.root() + "/x");
    host::KirimonPlan bad = plan_in(tree, ".", {"--vram=3", "a.jpg"});
    ASSERT_TRUE(bad.option_error);
    EXPECT_NE(bad.option_error->find("--vram"), std::string::npos) << *bad.option_error;
    // "-?" is not one of the launcher's own options, so it goes on to the program.
    EXPECT_EQ(command_line(plan_in(tree, ".", {"-?"})), std::vector<std::string>{"-?"});
    EXPECT_TRUE(plan_in(tree, ".", {}).no_arguments);
}

// A refused argument still yields a complete plan: a reason for the user, a "B:\" path for the
// program and a listed drive with no files, so that the program's own search finds nothing. A
// single name with é gets an alias, but a pattern with é is refused.
TEST(KirimonPlan, WhatCannotBeOpenedFailsAtOnceOnAnEmptyDrive)
{
    Tree tree;
    struct Case {
        std::vector<std::string> arguments;
        bool stdin_is_terminal;
        const char* reason;
    } cases[] = {
        {{"p.jpg"}, false, "FIFO"}, // never opened, so nothing blocks
        {{"nodir/a.jpg"}, false, "no such file or folder"},
        {{"-"}, true, "standard input is a terminal"},
        {{"x/caf\xC3\xA9*.jpg"}, false, "code page 932"},
    };
    for (const auto& c : cases) {
        host::KirimonPlan plan = plan_in(tree, ".", c.arguments, c.stdin_is_terminal);
        ASSERT_TRUE(plan.refusal) << c.reason;
        EXPECT_NE(plan.refusal->find(c.reason), std::string::npos) << *plan.refusal;
        ASSERT_EQ(plan.config.listed_drives.size(), 1u);
        EXPECT_TRUE(plan.config.listed_drives[0].files.empty());
        ASSERT_EQ(plan.program_arguments.size(), 1u);
        // rfind with position 0 tests the start of the text and nothing further along.
        EXPECT_EQ(command_line(plan)[0].rfind("B:\\", 0), 0u) << command_line(plan)[0];
    }
    // Missing names are the program's to report; the plan knows why.
    host::KirimonPlan bare = plan_in(tree, ".", {"bare"});
    // The file "bare" exists, but the program adds .jpg to a name without an extension and would
    // look for bare.jpg. The hint tells the user to end the name with a dot.
    EXPECT_EQ(command_line(bare), std::vector<std::string>{"bare"});
    EXPECT_NE(bare.missing.find("write bare."), std::string::npos) << bare.missing;
}

TEST(KirimonPlan, AFolderStandsForItsJpegFilesInNameOrder)
{
    Tree tree;
    // Of these four additions just b.JPEG may appear in the list: the others are a text file, a
    // hidden file and a folder with a JPEG name. They are passed over without a note.
    support::write_file(tree.root() + "/x/b.JPEG", "b");
    support::write_file(tree.root() + "/x/notes.txt", "n");
    support::write_file(tree.root() + "/x/.hidden.jpg", "h");
    mkdir((tree.root() + "/x/inner.jpg").c_str(), 0755);
    for (const char* typed : {"x", "x/"}) {
        SCOPED_TRACE(typed);
        host::KirimonPlan plan = plan_in(tree, ".", {"-w0", typed});
        EXPECT_TRUE(plan.several);
        EXPECT_EQ(command_line(plan), (std::vector<std::string>{"-w0", "B:\\*.*"}));
        std::vector<std::string> shown;
        for (const auto& [dos, name] : plan.listed_names)
            shown.push_back(name);
        std::string folder = std::string(typed) == "x" ? "x/" : "x/";
        // The order is by byte value, so the capital L's come before the small b.
        EXPECT_EQ(shown, (std::vector<std::string>{folder + Tree::long_name(), folder + "b.JPEG",
                                                   folder + "café.jpg", folder + "p1.jpg"}));
        EXPECT_TRUE(plan.notes.empty());
    }
    // "deep" does hold a JPEG file, but five levels further down: a folder argument is not
    // searched below its own level, so it earns a note while "sub" still supplies its one file.
    host::KirimonPlan empty = plan_in(tree, ".", {"sub", "deep"});
    ASSERT_EQ(empty.notes.size(), 1u);
    EXPECT_EQ(empty.notes[0], "kirimon: deep: a folder without JPEG files (.jpg, .jpeg, .jpe, .jfif)");
    ASSERT_EQ(empty.run_files.size(), 1u);
    EXPECT_EQ(empty.run_files[0].second, "sub/x.jpg");
}

// Even a lone "-" becomes a listed drive, since the copy's host name is not the name the program
// should see.
TEST(KirimonPlan, StandardInputIsAListedFile)
{
    Tree tree;
    host::KirimonPlan plan = plan_in(tree, ".", {"-w0", "-"});
    EXPECT_EQ(command_line(plan), (std::vector<std::string>{"-w0", "B:\\STDIN.JPG"}));
    ASSERT_EQ(plan.config.listed_drives.size(), 1u);
    ASSERT_EQ(plan.config.listed_drives[0].files.size(), 1u);
    EXPECT_EQ(plan.config.listed_drives[0].files[0].dos_name, "STDIN.JPG");
    EXPECT_EQ(plan.config.listed_drives[0].files[0].host_path, "/the/copy");
}

TEST(KirimonPlan, SeveralFilesAreOneListedDriveInTheOrderGiven)
{
    Tree tree;
    // Nine file arguments and one switch. The files shrink to one "B:\*.*" where the first of them
    // stood, and -w0 follows it. Eight files are listed, three of them from the pattern;
    // missing.jpg, the FIFO and the second "-" leave a note each instead.
    host::KirimonPlan plan = plan_in(
        tree, ".",
        {"b.jpg", "sub/x.jpg", "-w0", "sub2/x", "-", "missing.jpg", "p.jpg", "x/*.jpg", "a.jpg", "-"});
    EXPECT_TRUE(plan.several);
    EXPECT_EQ(command_line(plan), (std::vector<std::string>{"B:\\*.*", "-w0"}));
    ASSERT_EQ(plan.config.listed_drives.size(), 1u);
    std::vector<std::string> names, hosts;
    // Both lists are filled in step, so hosts[2] is the file behind names[2]. Here "sub2/x" has
    // become sub2/x.jpg and taken the alias X~1.JPG, because x.jpg was already in use.
    for (const auto& file : plan.config.listed_drives[0].files) {
        names.push_back(file.dos_name);
        hosts.push_back(file.host_path);
    }
    // Same names from two folders are told apart by an alias; a pattern
    // among them expands as the DOS search would.
    EXPECT_EQ(names, (std::vector<std::string>{"b.jpg", "x.jpg", "X~1.JPG", "STDIN.JPG", "CAF~1.JPG",
                                               "LLLLLL~1.JPG", "p1.jpg", "a.jpg"}));
    EXPECT_EQ(hosts[1], "sub/x.jpg");
    EXPECT_EQ(hosts[2], "sub2/x.jpg");
    EXPECT_EQ(hosts[3], "/the/copy");
    EXPECT_EQ(hosts[4], "x/café.jpg");
    std::vector<std::string> shown;
    for (const auto& [dos, name] : plan.listed_names)
        shown.push_back(name);
    EXPECT_EQ(shown[2], "sub2/x.jpg");
    // The user is shown where the picture came from, not the path of the copy.
    EXPECT_EQ(shown[3], "standard input");
    EXPECT_EQ(shown[4], "x/café.jpg");
    ASSERT_EQ(plan.notes.size(), 3u);
    EXPECT_EQ(plan.notes[0], "kirimon: missing.jpg: no such file; skipped");
    EXPECT_NE(plan.notes[1].find("kirimon: p.jpg: is a FIFO"), std::string::npos);
    EXPECT_NE(plan.notes[2].find("only once"), std::string::npos);
}
