// Whole runs of build/pc98: scrolling over tall pictures through EMS and
// without it, key scripts, EMS shortage and failure, setup reports and
// wildcard runs. Reference lines come from the program's own drawing of a
// lossless jpegtran crop of the same file, so every comparison is exact.
#include <gtest/gtest.h>

#include <cstdio>

#include "display/ems_store.h"
#include "tests/support/support.h"

namespace {

using support::Image;
using support::TempDir;

std::string shot_name(const TempDir& dir, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "shot-%03d.png", i);
    return dir.file(name);
}

bool file_exists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

int count_shots(const TempDir& dir)
{
    int n = 0;
    while (file_exists(shot_name(dir, n)))
        ++n;
    return n;
}

// Whether `shot` shows rows first.. of `reference` (same width).
bool shows_rows(const Image& shot, const Image& reference, int first)
{
    if (shot.width != reference.width || first < 0 || first + shot.height > reference.height)
        return false;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (shot.at(x, y)[c] != reference.at(x, first + y)[c])
                    return false;
    return true;
}

// The program's drawing of rows top..top + height - 1 of `jpeg`: a lossless
// crop (top a multiple of 16) drawn on a 4 MB board, read from video memory.
Image drawn_rows(const TempDir& dir, const std::string& jpeg, int width, int top, int height)
{
    std::string crop = dir.file("crop.jpg");
    std::string command = "jpegtran -crop " + std::to_string(width) + "x" + std::to_string(height) + "+0+" +
                          std::to_string(top) + " -outfile '" + crop + "' '" + jpeg + "'";
    EXPECT_EQ(support::shell(command), 0) << command;
    std::string dump = dir.file("dump.png");
    auto r = support::run_pc98({"--display=none", "--vram=4", "--keys=space", "--vram-dump=" + dump},
                               {"crop.jpg"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return support::read_png(dump);
}

int json_int(const std::string& json, const std::string& key)
{
    size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return -1;
    return std::atoi(json.c_str() + json.find(':', at) + 1);
}

bool json_has(const std::string& json, const std::string& text)
{
    return json.find(text) != std::string::npos;
}

void expect_restored(const std::string& report)
{
    EXPECT_TRUE(json_has(report, "\"monitor\": \"98\"")) << report;
    EXPECT_EQ(json_int(report, "port_6a"), 1) << report;
    EXPECT_TRUE(json_has(report, "\"key_definitions_restored\": true")) << report;
    EXPECT_EQ(json_int(report, "ems_handles_open"), 0) << report;
}

class TallPicture : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        jpeg_ = support::make_jpeg(*dir_, "tall", support::test_picture(640, 5000, 3), {"-quality", "90"});
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
    static std::string jpeg_;
};
TempDir* TallPicture::dir_ = nullptr;
std::string TallPicture::jpeg_;

// Without an EMS store, 1 MB keeps the last 409 whole lines (4591 to 4999):
// one pixel at a time up past the limit and back, every screen shows
// consecutive lines ending at the last one the view may reach.
TEST_F(TallPicture, WithoutEmsScrollsOverWhatVideoMemoryHolds)
{
    TempDir out;
    std::string keys;
    for (int i = 0; i < 12; ++i)
        keys += "shift+up,";
    for (int i = 0; i < 12; ++i)
        keys += "shift+down,";
    keys += "space";
    auto r =
        support::run_pc98({"--display=none", "--vram=1", "--ems=none", "--keys=" + keys,
                           "--screenshot=" + out.file("shot-%03d.png"), "--report=" + out.file("r.json")},
                          {"tall.jpg"}, dir_->path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    expect_restored(support::read_file(out.file("r.json")));

    Image reference = drawn_rows(*dir_, jpeg_, 640, 4576, 424);
    std::vector<int> expected_top;
    for (int i = 0; i <= 12; ++i)
        expected_top.push_back(std::max(4600 - i, 4591));
    for (int i = 1; i <= 12; ++i)
        expected_top.push_back(std::min(4591 + i, 4600));
    ASSERT_GE(count_shots(out), 25);
    for (int i = 0; i < 25; ++i) {
        Image shot = support::read_png(shot_name(out, i));
        EXPECT_TRUE(shows_rows(shot, reference, expected_top[i] - 4576))
            << "screenshot " << i << " should show lines " << expected_top[i] << " on";
    }
}

// Through EMS the same picture scrolls back to its first line, pixel-exact,
// and down again to the very screen it started with.
TEST_F(TallPicture, ThroughEmsScrollsBackToTheFirstLine)
{
    TempDir out;
    auto r =
        support::run_pc98({"--display=none", "--vram=1", "--keys=8,2,space",
                           "--screenshot=" + out.file("shot-%03d.png"), "--report=" + out.file("r.json")},
                          {"tall.jpg"}, dir_->path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string report = support::read_file(out.file("r.json"));
    expect_restored(report);
    EXPECT_EQ(json_int(report, "ems_pages_peak"), (4591 * 1920 + 16383) / 16384);

    Image top = drawn_rows(*dir_, jpeg_, 640, 0, 400);
    Image start = support::read_png(shot_name(out, 0));
    EXPECT_TRUE(shows_rows(support::read_png(shot_name(out, 1)), top, 0)) << "the first 400 lines";
    EXPECT_TRUE(shows_rows(support::read_png(shot_name(out, 2)), start, 0)) << "back at the bottom";
}

// Ten pages hold 85 lines beside the 409 of video memory: the message names
// 494 lines and the view stops at line 5000 - 494, showing it exactly.
TEST_F(TallPicture, ShortEmsNamesTheLinesItCanShow)
{
    TempDir out;
    auto r = support::run_pc98({"--display=none", "--vram=1", "--ems=10", "--keys=8,space",
                                "--screenshot=" + out.file("shot-%03d.png")},
                               {"tall.jpg"}, dir_->path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(json_has(r.out, "ＥＭＳが不足しています。494ラインしかズリズリできません。\n")) << r.out;
    Image reference = drawn_rows(*dir_, jpeg_, 640, 4496, 504);
    EXPECT_TRUE(shows_rows(support::read_png(shot_name(out, 1)), reference, 4506 - 4496));
}

// A mapping failure while drawing or while scrolling back ends the run with
// code 5 and gives the machine back.
TEST_F(TallPicture, MappingFailureEndsWithCodeFive)
{
    // Mapping calls while drawing: one per parked line, two where a slot
    // runs near the page's end.
    int drawing_maps = 0;
    for (int16_t slot = 0; slot < 4591; ++slot)
        drawing_maps += slot_place(slot, 1920, 539).second_page_mapped ? 2 : 1;
    for (int failing : {1, 100, drawing_maps + 20}) {
        TempDir out;
        auto r =
            support::run_pc98({"--display=none", "--vram=1", "--ems-fault=map:" + std::to_string(failing),
                               "--keys=8,space", "--report=" + out.file("r.json")},
                              {"tall.jpg"}, dir_->path());
        SCOPED_TRACE(failing);
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_TRUE(r.out.ends_with("ＥＭＳの割り当てに失敗しました。\n")) << r.out;
        std::string report = support::read_file(out.file("r.json"));
        EXPECT_EQ(json_int(report, "exit_code"), 5);
        expect_restored(report);
    }
}

// Key scripts on 1280 x 1000 (4 MB, 640 x 400, 819 lines in video memory):
// where each leaves the display start (y x 1280 + x).
TEST(ViewingKeys, ScriptsEndWhereTheyShould)
{
    TempDir dir;
    std::string jpeg = support::make_jpeg(dir, "wide", support::test_picture(1280, 1000, 5));
    struct Case {
        const char* keys;
        int x, y;
        int shots; // screenshots: one per key read on the accelerator, one per switch away
    };
    const Case cases[] = {
        {"up*37,space", 0, 563, 3},
        {"shift+up*9,shift+up*9,space", 0, 598, 4},
        {"8,space", 0, 0, 3},
        {"8,6,space", 640, 0, 4},
        {"up*900,down*1000,right*2000,space", 640, 600, 5},
        {"6,4,2,space", 0, 600, 5},
        {"up*3,tab,x,space", 0, 597, 5},
    };
    for (const Case& c : cases) {
        TempDir out;
        auto r =
            support::run_pc98({"--display=none", "--keys=" + std::string(c.keys),
                               "--screenshot=" + out.file("shot-%03d.png"), "--report=" + out.file("r.json")},
                              {"wide.jpg"}, dir.path());
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        std::string report = support::read_file(out.file("r.json"));
        EXPECT_EQ(json_int(report, "display_start"), c.y * 1280 + c.x) << report;
        EXPECT_EQ(json_int(report, "pitch"), 1280);
        EXPECT_EQ(count_shots(out), c.shots);
    }
    // TAB and any key come back to the same picture at the same place.
    TempDir out;
    auto r = support::run_pc98(
        {"--display=none", "--keys=up*3,tab,x,space", "--screenshot=" + out.file("shot-%03d.png")},
        {"wide.jpg"}, dir.path());
    ASSERT_EQ(r.exit_code, 0);
    Image before = support::read_png(shot_name(out, 1));
    EXPECT_TRUE(shows_rows(support::read_png(shot_name(out, 3)), before, 0));
}

// Setup as whole runs: the mode programmed, the pitch and the reports.
TEST(SetupRun, ModesPitchesAndReports)
{
    TempDir dir;
    struct Case {
        int fw, fh;
        std::vector<std::string> machine;
        std::vector<std::string> options;
        const char* mode;
        int pitch;
        std::vector<std::string> printed;
        bool reduced; // a reduced size line is printed
    };
    const Case cases[] = {
        {1024, 768, {}, {"-m5", "-d3"}, "800x600x32", 800, {"縮小サイズ = 800 X 600\n"}, true},
        {600, 400, {}, {"-m5", "-d3"}, "640x480x32", 640, {}, false},
        {1600, 900, {}, {"-m6", "-d1"}, "640x480x32", 640, {"縮小サイズ = 638 X 359\n"}, true},
        {100, 100, {}, {"-m8"}, "640x400x32", 640, {}, false},
        {3000, 600, {"--vram=2"}, {"-m0", "-d1"}, "640x480x32", 1088, {}, false},
        {3000, 300, {}, {"-m0", "-d1"}, "640x480x32", 2044, {}, false},
        {3000, 300, {}, {"-l2044"}, "640x400x32", 2032, {}, false}, // block mode, 4:2:0
        {1000, 700, {}, {"-m0", "-d3", "-l640"}, "800x600x32", 800, {}, false},
        {6000, 400, {}, {"-m8", "-d3", "-l640"}, "800x600x32", 800, {}, false}, // 750-pixel rows
        {640,
         400,
         {"--slot=2", "--vendor=0xB2", "--vram=2"},
         {"-i2"},
         "640x400x32",
         640,
         {"使用Ｉ／Ｏポート番号は XXE2 , XXE3 , 46E8 です\n", "ベンダー別初期化コードは B2 です\n",
          "実装メモリー量は 2 MB です\n"},
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "p" + std::to_string(n++);
        support::make_jpeg(dir, name, support::test_picture(c.fw, c.fh, n));
        std::vector<std::string> machine = {"--display=none", "--keys=space",
                                            "--report=" + dir.file("r.json")};
        machine.insert(machine.end(), c.machine.begin(), c.machine.end());
        std::vector<std::string> options = c.options;
        options.push_back(name + ".jpg");
        auto r = support::run_pc98(machine, options, dir.path());
        SCOPED_TRACE(name + " " + std::to_string(c.fw) + "x" + std::to_string(c.fh));
        ASSERT_EQ(r.exit_code, 0) << r.out;
        std::string report = support::read_file(dir.file("r.json"));
        EXPECT_TRUE(json_has(report, std::string("\"mode\": \"") + c.mode + "\"")) << report;
        EXPECT_EQ(json_int(report, "pitch"), c.pitch) << report;
        for (const std::string& line : c.printed)
            EXPECT_TRUE(json_has(r.out, line)) << r.out;
        EXPECT_EQ(json_has(r.out, "縮小サイズ"), c.reduced) << r.out;
    }
}

// A wildcard run over pictures of several sizes and a file without one.
TEST(WildcardRun, EscStopsItAndWZeroShowsEveryFile)
{
    TempDir dir;
    support::make_jpeg(dir, "a", support::test_picture(640, 400, 1));
    support::make_jpeg(dir, "b", support::test_picture(1280, 1000, 2));
    support::write_file(dir.file("c.jpg"), std::string("\xFF\xD8\xFF\xD9", 4));
    support::make_jpeg(dir, "d", support::test_picture(300, 200, 4));
    struct Case {
        std::vector<std::string> options;
        const char* keys;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    };
    const Case cases[] = {
        {{}, "space,up*5,esc", {"a.jpg", "b.jpg"}, {"c.jpg", "d.jpg"}},
        {{}, "space,space,esc", {"a.jpg", "b.jpg", "c.jpg"}, {"d.jpg"}},
        {{}, "space,space,space,return", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, {}},
        {{"-w0"}, "esc,esc,esc", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        options.push_back("*.jpg");
        auto r = support::run_pc98(
            {"--display=none", "--vram=1", "--keys=" + std::string(c.keys), "--report=" + dir.file("r.json")},
            options, dir.path());
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        for (const std::string& name : c.shown)
            EXPECT_TRUE(json_has(r.out, "ファイル名 = " + name)) << r.out;
        for (const std::string& name : c.not_shown)
            EXPECT_FALSE(json_has(r.out, "ファイル名 = " + name)) << r.out;
        expect_restored(support::read_file(dir.file("r.json")));
    }
}

} // namespace
