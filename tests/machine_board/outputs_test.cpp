// Outputs that cannot be written (--screenshot, --vram-dump, --report):
// the target is left as it was (a FIFO, a device node, a symbolic link, an
// older file), a `pc98:` line names it with its control characters shown
// escaped, and a run that went well ends with 73. End to end, build/pc98
// with targets of each kind made in a folder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "machine/output_file.h"
#include "machine/shown_name.h"
#include "tests/support/support.h"

namespace {

bool is_kind(const std::string& path, mode_t kind)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The names in a folder, sorted, for files left behind.
std::string listing(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += n + "\n";
    return out;
}

// /dev/full under a name of the test's own: a device node made here when
// the test may make one, else a symbolic link to it.
std::string full_device(const support::TempDir& dir, const std::string& name)
{
    const std::string path = dir.file(name);
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        EXPECT_EQ(::symlink("/dev/full", path.c_str()), 0);
    }
    return path;
}

} // namespace

TEST(Outputs, ThatCannotBeWrittenLeaveTheTargetAndSaySo)
{
    support::TempDir pictures;
    support::make_jpeg(pictures, "p", support::test_picture(320, 200));
    struct Case {
        const char* what;
        const char* option;                                       // --screenshot= and so on
        std::function<std::string(const support::TempDir&)> make; // the target, made
        const char* reason;                                       // in the pc98: line
        std::function<void(const std::string&)> still;            // the target as it was
    };
    const auto fifo = [](const support::TempDir& d) {
        std::string path = d.file("out.fifo");
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        return path;
    };
    const auto still_fifo = [](const std::string& path) { EXPECT_TRUE(is_kind(path, S_IFIFO)); };
    const auto device = [](const support::TempDir& d) { return full_device(d, "full.png"); };
    const auto still_device = [](const std::string& path) {
        EXPECT_TRUE(is_kind(path, S_IFCHR) || is_kind(path, S_IFLNK));
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    };
    const auto link_to_full = [](const support::TempDir& d) {
        std::string path = d.file("link.png");
        EXPECT_EQ(::symlink("/dev/full", path.c_str()), 0);
        return path;
    };
    const auto still_link = [](const std::string& path) { EXPECT_TRUE(is_kind(path, S_IFLNK)); };
    const auto folder = [](const support::TempDir& d) {
        std::string path = d.file("folder.json");
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
        return path;
    };
    const auto still_folder = [](const std::string& path) { EXPECT_TRUE(is_kind(path, S_IFDIR)); };
    const Case cases[] = {
        {"a screenshot into a FIFO without a reader", "--screenshot=", fifo, "a FIFO with no reader",
         still_fifo},
        {"the report into a FIFO without a reader", "--report=", fifo, "a FIFO with no reader", still_fifo},
        {"the dump into a FIFO without a reader", "--vram-dump=", fifo, "a FIFO with no reader", still_fifo},
        {"a screenshot onto a full device", "--screenshot=", device, "No space left on device", still_device},
        {"the dump onto a full device", "--vram-dump=", device, "No space left on device", still_device},
        {"the report onto a full device", "--report=", device, "No space left on device", still_device},
        {"a screenshot through a link to a full device", "--screenshot=", link_to_full,
         "No space left on device", still_link},
        {"the report into a folder", "--report=", folder, "Is a directory", still_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDir out;
        const std::string target = c.make(out);
        auto r = support::run_pc98({"--display=none", std::string(c.option) + target}, {"p.jpg"},
                                   pictures.path(), 20);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, machine::output_failure_exit) << r.err;
        EXPECT_NE(r.err.find("pc98: cannot write the"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        c.still(target);
    }
}

TEST(Outputs, AFileOverTheSizeLimitKeepsTheOldOne)
{
    support::TempDir pictures;
    support::make_jpeg(pictures, "p", support::test_picture(320, 200));
    support::TempDir out;
    const std::string shot = out.file("shot.png");
    support::write_file(shot, "the old screenshot");
    // A screenshot of some kilobytes past a limit of one: EFBIG, not a
    // death by SIGXFSZ; the report, smaller, is written.
    const std::string command = "ulimit -f 1; cd '" + pictures.path() + "' && '" + KIRIMON_BINARY_DIR +
                                "/pc98' --display=none --screenshot='" + shot + "' --report='" +
                                out.file("r.json") + "' -- p.jpg > /dev/null 2> '" + out.file("err.txt") +
                                "'";
    const int code = support::shell(command);
    const std::string err = support::read_file(out.file("err.txt"));
    EXPECT_EQ(code, machine::output_failure_exit) << err;
    EXPECT_NE(err.find("file-size limit"), std::string::npos) << err;
    EXPECT_EQ(support::read_file(shot), "the old screenshot");
    EXPECT_NE(support::read_file(out.file("r.json")).find("\"exit_code\": 73,"), std::string::npos);
    // Nothing of the failed write is left beside it.
    EXPECT_EQ(listing(out.path()), "err.txt\nr.json\nshot.png\n");
}

TEST(Outputs, WrittenOnesReplaceTheOldFileAndGoThroughFifosWithAReader)
{
    support::TempDir pictures;
    support::make_jpeg(pictures, "p", support::test_picture(320, 200));
    support::TempDir out;
    // An older file keeps its mode; the new picture replaces it whole.
    const std::string shot = out.file("shot.png");
    support::write_file(shot, "old");
    ASSERT_EQ(::chmod(shot.c_str(), 0600), 0);
    // A FIFO with a reader takes the report.
    const std::string fifo = out.file("report.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto r = support::run_pc98({"--display=none", "--screenshot=" + shot, "--report=" + fifo}, {"p.jpg"},
                               pictures.path(), 20);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    char buffer[4096];
    ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer, static_cast<size_t>(n)).find("\"exit_code\": 0,"), std::string::npos);
    EXPECT_EQ(support::read_png(shot).width, 640);
    struct stat st;
    ASSERT_EQ(::stat(shot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(listing(out.path()), "report.fifo\nshot.png\n");
}

TEST(Outputs, AFailedScreenshotStillTakesItsNumber)
{
    support::TempDir pictures;
    support::make_jpeg(pictures, "p", support::test_picture(320, 200));
    support::TempDir out;
    // The first capture (at the key wait) meets a FIFO; the second (the
    // switch back to the 98 side) goes to the next number.
    ASSERT_EQ(::mkfifo(out.file("shot-0.png").c_str(), 0644), 0);
    auto r = support::run_pc98({"--display=none", "--keys=space", "--screenshot=" + out.file("shot-%d.png"),
                                "--report=" + out.file("r.json")},
                               {"p.jpg"}, pictures.path(), 20);
    EXPECT_EQ(r.exit_code, machine::output_failure_exit) << r.err;
    EXPECT_TRUE(is_kind(out.file("shot-0.png"), S_IFIFO));
    EXPECT_EQ(support::read_png(out.file("shot-1.png")).width, 640);
    EXPECT_NE(support::read_file(out.file("r.json")).find("\"screenshots\": 2,"), std::string::npos);
}

TEST(Outputs, NamesAreShownWithTheirControlCharactersEscaped)
{
    support::TempDir pictures;
    support::make_jpeg(pictures, "p", support::test_picture(320, 200));
    support::TempDir out;
    // A folder that is not there, under a name that would set the
    // terminal's title.
    const std::string shot = out.file("\x1b]2;pwned\x07/shot.png");
    auto r = support::run_pc98({"--display=none", "--screenshot=" + shot}, {"p.jpg"}, pictures.path(), 20);
    EXPECT_EQ(r.exit_code, machine::output_failure_exit) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("$'\\033'']2;pwned'$'\\a''/shot.png'"), std::string::npos) << r.err;
}

TEST(ShownName, ControlCharactersAsLsShowsThem)
{
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"plain.png", "plain.png"},
        {"写真 1.png", "写真 1.png"},           // UTF-8 and blanks: as they are
        {"caf\xc3\xa9.png", "caf\xc3\xa9.png"}, // é
        {"a\x1b[2Jb", "'a'$'\\033''[2Jb'"},
        {"\x1b", "$'\\033'"},
        {"line\nbreak", "'line'$'\\n''break'"},
        {"tab\there", "'tab'$'\\t''here'"},
        {"del\x7f", "'del'$'\\177'"},
        {"it's\x01", "'it'\\''s'$'\\001'"},
        {"c1\xc2\x9b"
         "x",
         "'c1'$'\\302\\233''x'"},                 // CSI as UTF-8
        {"raw\x9bx", "'raw'$'\\233''x'"},         // CSI as one byte
        {"cut\xe5\x86", "'cut'$'\\345'$'\\206'"}, // a character cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine::shown_name(c.name), c.shown);
    }
}

// A machine option's value in its refusal: quoted, with control characters
// escaped.
TEST(ShownName, InTheRefusalOfAMachineOption)
{
    auto r = support::run_pc98({"--drive=A:/no\x1b]2;pwned\x07where"}, {"p.jpg"}, "", 20);
    EXPECT_EQ(r.exit_code, 64);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--drive: '/no'$'\\033'']2;pwned'$'\\a''where' is not a directory"),
              std::string::npos)
        << r.err;
    auto plain = support::run_pc98({"--drive=A:/nowhere"}, {"p.jpg"}, "", 20);
    EXPECT_NE(plain.err.find("--drive: '/nowhere' is not a directory"), std::string::npos) << plain.err;
}

// A name that is a symbolic link to a regular file: the file it leads to
// is replaced, and the link stays a link (a rename over the name itself
// would have put a file in its place).
TEST(Outputs, ThroughALinkTheFileIsReplacedAndTheLinkStays)
{
    support::TempDir out;
    ASSERT_EQ(::mkdir(out.file("keep").c_str(), 0755), 0);
    support::write_file(out.file("keep/report.json"), "old");
    ASSERT_EQ(::symlink("keep/report.json", out.file("latest.json").c_str()), 0);
    const std::string text = "{ \"new\": true }\n";
    EXPECT_EQ(machine::write_output_file(out.file("latest.json").c_str(), text.data(), text.size()), 0);
    EXPECT_TRUE(is_kind(out.file("latest.json"), S_IFLNK));
    EXPECT_EQ(support::read_file(out.file("keep/report.json")), text);
    EXPECT_EQ(listing(out.file("keep")), "report.json\n");
}

// A FIFO whose reader holds it open and reads nothing: the dump (megabytes)
// is given up after a moment instead of blocking the end of the run.
TEST(Outputs, AFifoWhoseReaderDoesNotReadIsGivenUp)
{
    support::TempDir pictures;
    support::make_jpeg(pictures, "p", support::test_picture(320, 200));
    support::TempDir out;
    const std::string fifo = out.file("dump.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto r = support::run_pc98({"--display=none", "--vram-dump=" + fifo}, {"p.jpg"}, pictures.path(), 20);
    ::close(reader);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, machine::output_failure_exit) << r.err;
    EXPECT_NE(r.err.find("it took no more within a second"), std::string::npos) << r.err;
    EXPECT_TRUE(is_kind(fifo, S_IFIFO));
}
