// The machine's DOS side under the real program: console modes, names that
// are no regular files, Ctrl-C from a key script, the report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/support.h"

namespace {

std::string picture_with_comment(const support::TempDir& dir, const std::string& comment)
{
    std::string plain = support::make_jpeg(dir, "plain", support::test_picture(64, 48));
    support::write_file(dir.file("comment.txt"), comment);
    std::string out = dir.file("c.jpg");
    EXPECT_EQ(
        support::shell("wrjpgcom -cfile '" + dir.file("comment.txt") + "' '" + plain + "' > '" + out + "'"),
        0);
    return out;
}

// The program reads a leading '/' as an option: it is given names relative
// to the directory it runs in.

} // namespace

TEST(ProgramConsole, CommentCannotDriveTheTerminal)
{
    support::TempDir dir;
    picture_with_comment(dir, "evil\x1b[31mred\x1b]0;title\x07\r\x9b"
                              "2J");
    auto utf8 = support::run_pc98({"--display=none"}, {"-w0", "c.jpg"}, dir.path());
    EXPECT_EQ(utf8.exit_code, 0);
    EXPECT_NE(utf8.out.find("evil^[[31mred^[]0;title\x07^M\xEF\xBF\xBD"
                            "2J"),
              std::string::npos)
        << utf8.out;
    EXPECT_EQ(utf8.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(utf8.out.find('\r'), std::string::npos);

    // Raw code page 932: the same text, byte for byte as the program wrote it.
    auto sjis = support::run_pc98({"--display=none", "--console=sjis"}, {"-w0", "c.jpg"}, dir.path());
    EXPECT_EQ(sjis.exit_code, 0);
    EXPECT_NE(sjis.out.find("evil\x1b[31mred\x1b]0;title\x07\r\x9b"
                            "2J"),
              std::string::npos);
    EXPECT_NE(sjis.out.find(support::utf8_to_cp932("ファイル名 = ")), std::string::npos);
    EXPECT_NE(sjis.out.find(support::utf8_to_cp932("画像サイズ = 64 X 48")), std::string::npos);
}

// A FIFO or a directory named like a picture is a file that cannot be
// opened, at once (a FIFO without a writer must not hold the run), and a
// wildcard run passes over both.
TEST(ProgramFiles, WhatIsNoRegularFileCannotBeOpened)
{
    support::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("p.jpg").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("x.jpg").c_str(), 0755), 0);
    const std::string cannot_open = support::utf8_to_cp932("ＪＰＥＧファイルをオープンできません。\n");
    for (const char* name : {"p.jpg", "x.jpg"}) {
        SCOPED_TRACE(name);
        auto r = support::run_pc98({"--display=none", "--console=sjis"}, {name}, dir.path(), 10);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2);
        ASSERT_GE(r.out.size(), cannot_open.size());
        EXPECT_EQ(r.out.substr(r.out.size() - cannot_open.size()), cannot_open);
    }
    support::make_jpeg(dir, "q", support::test_picture(64, 48));
    auto all = support::run_pc98({"--display=none"}, {"-w0", "*.jpg"}, dir.path(), 10);
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_NE(all.out.find("q.jpg"), std::string::npos);
    EXPECT_EQ(all.out.find("p.jpg"), std::string::npos);
    EXPECT_EQ(all.out.find("x.jpg"), std::string::npos);
}

TEST(ProgramCtrlC, ScriptedCtrlCEndsTheRunThroughTheProgramsHandler)
{
    support::TempDir dir;
    support::make_jpeg(dir, "p", support::test_picture(320, 200));
    struct Case {
        const char* keys;
        const char* why;
    } cases[] = {
        {"--keys=ctrl-c", "while the viewer waits for a key"},
        {"--keys=pause:0,ctrl-c", "at the first console status call while decoding"},
    };
    for (const auto& c : cases) {
        std::string report = dir.file("r.json");
        auto r = support::run_pc98({"--display=none", c.keys, "--report=" + report}, {"p.jpg"}, dir.path());
        EXPECT_EQ(r.exit_code, 2) << c.why;
        std::string json = support::read_file(report);
        EXPECT_NE(json.find("\"exit_code\": 2"), std::string::npos) << c.why << json;
        EXPECT_NE(json.find("\"key_definitions_restored\": true"), std::string::npos) << c.why << json;
        EXPECT_NE(json.find("\"monitor\": \"98\""), std::string::npos) << c.why << json;
        // The handler gave the machine its screen back: display setup had run.
        EXPECT_NE(json.find("\"port_6a\": 1"), std::string::npos) << c.why << json;
    }
}

TEST(ProgramKeys, ReportAfterANormalViewing)
{
    support::TempDir dir;
    support::make_jpeg(dir, "p", support::test_picture(320, 200));
    std::string report = dir.file("r.json");
    auto r = support::run_pc98({"--display=none", "--keys=up*3,shift+down,2,space", "--report=" + report},
                               {"p.jpg"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string json = support::read_file(report);
    for (const char* field :
         {"\"exit_code\": 0", "\"monitor\": \"98\"", "\"port_6a\": 1", "\"key_definitions_restored\": true",
          "\"ems_handles_open\": 0", "\"mode\": \"640x400x32\""})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
}
