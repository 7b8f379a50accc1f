// Whole runs of the viewer on the emulated machine: whatever way the
// program ends, the machine gets its screen and its keys back, and only what
// was set up is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

std::string json_field(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return "<missing>";
    size_t from = json.find(':', at) + 1;
    while (json[from] == ' ')
        ++from;
    const size_t to = json.find_first_of(",\n}", from);
    return json.substr(from, to - from);
}

struct Fixture {
    support::TempDir dir;
    std::string small; // fits every screen: the display is cleared
    std::string large; // 1024 x 768
    Fixture()
    {
        small = support::make_jpeg(dir, "a", support::test_picture(320, 200, 3));
        large = support::make_jpeg(dir, "b", support::test_picture(1024, 768, 4));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Outcome {
    int exit_code;
    std::string out;
    std::string report;
};

Outcome run(std::vector<std::string> machine_options, const std::vector<std::string>& arguments)
{
    const std::string report = fixture().dir.file("report.json");
    std::remove(report.c_str());
    machine_options.push_back("--display=none");
    machine_options.push_back("--report=" + report);
    auto r = support::run_pc98(machine_options, arguments, fixture().dir.path());
    return {r.exit_code, r.out, support::read_file(report)};
}

void expect_given_back(const Outcome& o)
{
    EXPECT_EQ(json_field(o.report, "monitor"), "\"98\"") << o.report;
    EXPECT_EQ(json_field(o.report, "key_definitions_restored"), "true") << o.report;
}

TEST(RestoreRun, EveryBoardIsGivenBackAtTheEnd)
{
    struct Case {
        std::vector<std::string> board;
        const char* ports; // as the detail report names them
        int megabytes;
    };
    const Case cases[] = {
        {{"--board=A", "--slot=0", "--vram=4"}, "XXE0 , XXE1", 4},
        {{"--board=A", "--slot=14", "--vram=1", "--vendor=0xB2"}, "XXEE , XXEF", 1},
        {{"--board=B", "--slot=6", "--vram=2"}, "XXE6 , XXE7", 2},
        {{"--board=C", "--slot=8", "--vram=2", "--vendor=0xB2"}, "XXE8 , XXE9", 2},
        {{"--board=C", "--slot=12", "--vram=4"}, "XXEC , XXED", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board[0] + " " + c.board[1]);
        Outcome o = run(c.board, {"-i2", "a.jpg"});
        EXPECT_EQ(o.exit_code, 0) << o.out;
        expect_given_back(o);
        EXPECT_EQ(json_field(o.report, "port_6a"), "1");
        EXPECT_NE(o.out.find(std::string("使用Ｉ／Ｏポート番号は ") + c.ports + " , 46E8 です"),
                  std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find("実装メモリー量は " + std::to_string(c.megabytes) + " MB です"),
                  std::string::npos)
            << o.out;
    }
}

// Stops before the board was programmed leave port 0x6A and the keys as
// they were; stops after it give everything back.
TEST(RestoreRun, StopsRestoreOnlyWhatWasSetUp)
{
    const std::string truncated = fixture().dir.file("cut.dat");
    const std::string whole = support::read_file(fixture().large);
    support::write_file(truncated, whole.substr(0, whole.size() / 2));
    struct Case {
        const char* what;
        std::vector<std::string> machine;
        std::vector<std::string> arguments;
        int exit_code;
        const char* port_6a;
    };
    const Case cases[] = {
        {"no board", {"--board=none"}, {"a.jpg"}, 1, "null"},
        {"GD5428 refused", {"--board=B", "--chip=0x98"}, {"a.jpg"}, 1, "null"},
        {"file missing", {}, {"none.jpg"}, 2, "null"},
        {"data ends midway", {}, {"cut.dat"}, 3, "1"},
        {"Ctrl-C while viewing", {"--keys=ctrl-c"}, {"a.jpg"}, 2, "1"},
        {"Ctrl-C on a scheme C board", {"--board=C", "--slot=4", "--keys=ctrl-c"}, {"b.jpg"}, 2, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.machine, c.arguments);
        EXPECT_EQ(o.exit_code, c.exit_code) << o.out;
        expect_given_back(o);
        EXPECT_EQ(json_field(o.report, "port_6a"), c.port_6a) << o.report;
    }
}

// A wildcard run whose second file needs another mode sizes memory a second
// time; a 2 MB board must still be taken for 2 MB (default width 864 at 600
// lines, where 4 MB would give 1024), also without any clear in between.
TEST(RestoreRun, SecondSizingOfTwoMegabytesInAWildcardRun)
{
    Outcome o = run({"--vram=2"}, {"-c0", "-d3", "-m0", "*.jpg"});
    EXPECT_EQ(o.exit_code, 0) << o.out;
    EXPECT_EQ(json_field(o.report, "mode"), "\"800x600x32\"");
    EXPECT_EQ(json_field(o.report, "pitch"), "864") << o.report;
    expect_given_back(o);
}

} // namespace
