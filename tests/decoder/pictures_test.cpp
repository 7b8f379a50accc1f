// Whole runs of the viewer on the emulated machine: the picture drawn into
// video memory against libjpeg's decode for each scan pipeline, restart
// intervals, the end of the data, and the scan driver's refusals.
#include <gtest/gtest.h>

#include "tests/decoder/jpeg_fixture.h"

namespace {

struct Shown {
    int exit_code = -1;
    std::string console;
    support::Image dump;
};

// Runs `file` (in `dir`) with the options given, no key wait, and reads back
// all of video memory.
Shown show(const support::TempDir& dir, const std::string& file, std::vector<std::string> options,
           std::vector<std::string> machine = {})
{
    std::string dump = dir.file("vram.png");
    std::remove(dump.c_str());
    machine.insert(machine.begin(), {"--display=none", "--vram-dump=" + dump});
    options.push_back("-w0");
    options.push_back(file);
    support::RunResult r = support::run_pc98(machine, options, dir.path());
    Shown shown;
    shown.exit_code = r.exit_code;
    shown.console = r.out;
    if (FILE* f = std::fopen(dump.c_str(), "rb")) {
        std::fclose(f);
        shown.dump = support::read_png(dump);
    }
    return shown;
}

// The picture's rectangle on a 640-pixel screen: centred when narrower,
// from row 0.
support::Image picture_in(const support::Image& dump, int width, int height)
{
    int x0 = width < 640 ? (640 - width) / 2 : 0;
    support::Image picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<size_t>(width) * height * 3);
    if (dump.width < x0 + width || dump.height < height)
        return picture;
    for (int y = 0; y < height; ++y)
        std::copy(dump.at(x0, y), dump.at(x0, y) + 3 * width, picture.at(0, y));
    return picture;
}

constexpr double psnr_floor = 45; // as measured in-process: 48 dB and up

class Pictures : public testing::Test {
  protected:
    support::TempDir dir;
};

TEST_F(Pictures, EveryColourPipelineDrawsThePicture)
{
    // Modes 0 (rows) and 3 (blocks straight from the decoder) must draw the
    // same pixels for every sampling; both close to libjpeg.
    support::Image picture = support::test_picture(203, 141, 21);
    for (const char* sampling : {"1x1", "2x1", "2x2", "1x2", "4x1", "4x2", "2x4"}) {
        std::string path = support::make_jpeg(dir, "c", picture, {"-sample", sampling});
        support::Image reference = fixture::reference_decode(path);
        Shown rows = show(dir, "c.jpg", {"-m0"});
        ASSERT_EQ(rows.exit_code, 0) << sampling << rows.console;
        support::Image drawn = picture_in(rows.dump, 203, 141);
        EXPECT_GE(support::psnr(drawn, reference), psnr_floor) << sampling;
        Shown blocks = show(dir, "c.jpg", {"-m3"});
        ASSERT_EQ(blocks.exit_code, 0) << sampling << blocks.console;
        EXPECT_EQ(picture_in(blocks.dump, 203, 141).rgb, drawn.rgb) << sampling;
        // Monochrome: the luma alone.
        Shown mono = show(dir, "c.jpg", {"-m1"});
        ASSERT_EQ(mono.exit_code, 0) << sampling;
        std::string pgm = dir.file("grey.pgm");
        ASSERT_EQ(support::shell("djpeg -grayscale -outfile '" + pgm + "' '" + path + "'"), 0);
        EXPECT_GE(support::psnr(picture_in(mono.dump, 203, 141), support::read_pnm(pgm)), psnr_floor)
            << sampling;
    }
}

TEST_F(Pictures, GreyscaleLooksTheSameInModes0And1And3)
{
    support::Image picture = support::grey(support::test_picture(150, 77, 3));
    std::string path = support::make_jpeg(dir, "g", picture, {"-grayscale"}, true);
    Shown m0 = show(dir, "g.jpg", {"-m0"});
    ASSERT_EQ(m0.exit_code, 0) << m0.console;
    support::Image drawn = picture_in(m0.dump, 150, 77);
    EXPECT_GE(support::psnr(drawn, fixture::reference_decode(path)), psnr_floor);
    for (const char* mode : {"-m1", "-m3"}) {
        Shown other = show(dir, "g.jpg", {mode});
        ASSERT_EQ(other.exit_code, 0) << mode;
        EXPECT_EQ(picture_in(other.dump, 150, 77).rgb, drawn.rgb) << mode;
    }
}

TEST_F(Pictures, BlockModeDrawsOnlyMcusInsideTheColumnWindow)
{
    // With a left offset of 12 and 8-pixel MCUs, the MCUs at columns 0 and
    // 8 are decoded but not drawn; the rest lie 12 columns further left.
    support::Image picture = support::test_picture(64, 24, 10);
    support::make_jpeg(dir, "w", picture, {"-sample", "1x1"});
    Shown plain = show(dir, "w.jpg", {"-m3"});
    Shown offset = show(dir, "w.jpg", {"-m3", "-o12"});
    ASSERT_EQ(plain.exit_code, 0);
    ASSERT_EQ(offset.exit_code, 0) << offset.console;
    const int x0 = (640 - 64) / 2;
    for (int y = 0; y < 24; ++y) {
        for (int c = 16; c < 64; ++c)
            ASSERT_TRUE(std::equal(offset.dump.at(x0 + c - 12, y), offset.dump.at(x0 + c - 12, y) + 3,
                                   plain.dump.at(x0 + c, y)))
                << c << "," << y;
        for (int x = 0; x < x0 + 4; ++x)
            ASSERT_TRUE(offset.dump.at(x, y)[0] == 0 && offset.dump.at(x, y)[1] == 0 &&
                        offset.dump.at(x, y)[2] == 0)
                << x << "," << y;
    }
}

TEST_F(Pictures, LongRestartIntervalsDecodeLikeNoRestarts)
{
    // cjpeg writes a DRI of 1000 MCUs for a picture of 234, so no marker
    // falls inside it; the DRI is then edited to each long interval.
    support::Image picture = support::test_picture(208, 72, 5);
    support::make_jpeg(dir, "plain", picture, {"-sample", "1x1"});
    std::string restart =
        support::make_jpeg(dir, "restart", picture, {"-sample", "1x1", "-restart", "1000B"});
    Shown plain = show(dir, "plain.jpg", {"-m0"});
    ASSERT_EQ(plain.exit_code, 0);
    std::string bytes = support::read_file(restart);
    size_t dri = bytes.find("\xFF\xDD\x00\x04");
    ASSERT_NE(dri, std::string::npos);
    for (int interval : {1000, 32767, 32768, 65535}) {
        bytes[dri + 4] = static_cast<char>(interval >> 8);
        bytes[dri + 5] = static_cast<char>(interval & 0xFF);
        support::write_file(dir.file("edited.jpg"), bytes);
        Shown edited = show(dir, "edited.jpg", {"-m0"});
        EXPECT_EQ(edited.exit_code, 0) << interval << edited.console;
        EXPECT_EQ(edited.dump.rgb, plain.dump.rgb) << interval;
    }
}

TEST_F(Pictures, RestartMarkersWhereTheyAreDue)
{
    support::Image picture = support::test_picture(120, 64, 6);
    support::make_jpeg(dir, "plain", picture, {"-sample", "2x2"});
    Shown plain = show(dir, "plain.jpg", {"-m0"});
    ASSERT_EQ(plain.exit_code, 0);
    for (const char* restart : {"1B", "1", "5B", "29B"}) {
        support::make_jpeg(dir, "r", picture, {"-sample", "2x2", "-restart", restart});
        Shown r = show(dir, "r.jpg", {"-m0"});
        EXPECT_EQ(r.exit_code, 0) << restart << r.console;
        EXPECT_EQ(r.dump.rgb, plain.dump.rgb) << restart;
    }
}

TEST_F(Pictures, DataEndingRightAfterTheScan)
{
    support::Image picture = support::test_picture(64, 40, 7);
    std::string path = support::make_jpeg(dir, "full", picture);
    std::string bytes = support::read_file(path);
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    // Without EOI the file ends normally after its entropy data...
    support::write_file(dir.file("no_eoi.jpg"), bytes.substr(0, bytes.size() - 2));
    Shown no_eoi = show(dir, "no_eoi.jpg", {"-m0"});
    EXPECT_EQ(no_eoi.exit_code, 0) << no_eoi.console;
    EXPECT_EQ(no_eoi.console.find("途中"), std::string::npos) << no_eoi.console;
    // ...one byte more, and the search for EOI runs into the end of the file.
    support::write_file(dir.file("one_more.jpg"), bytes.substr(0, bytes.size() - 2) + '\x00');
    Shown one_more = show(dir, "one_more.jpg", {"-m0"});
    EXPECT_EQ(one_more.exit_code, 3);
    EXPECT_NE(one_more.console.find("ＪＰＥＧファイルが途中で終りました。"), std::string::npos)
        << one_more.console;
    // The data cut short inside the scan: the end of the file is met there.
    support::write_file(dir.file("cut.jpg"), bytes.substr(0, bytes.size() / 2));
    Shown cut = show(dir, "cut.jpg", {"-m0"});
    EXPECT_EQ(cut.exit_code, 3);
    EXPECT_NE(cut.console.find("ＪＰＥＧファイルが途中で終りました。"), std::string::npos) << cut.console;
    // EOI where more MCUs were due.
    support::write_file(dir.file("early_eoi.jpg"), bytes.substr(0, bytes.size() / 2) + "\xFF\xD9");
    Shown early = show(dir, "early_eoi.jpg", {"-m0"});
    EXPECT_EQ(early.exit_code, 3);
    EXPECT_NE(early.console.find("データ中にマーカー(D9)が現れました。"), std::string::npos) << early.console;
}

TEST_F(Pictures, ScanDriverRefusals)
{
    support::Image picture = support::test_picture(48, 32, 8);
    // Three single-component scans (a scan script for cjpeg).
    support::write_file(dir.file("scans.txt"), "0;\n1;\n2;\n");
    support::make_jpeg(dir, "separate", picture, {"-scans", "'" + dir.file("scans.txt") + "'"});
    // Four components: CMYK.
    support::write_ppm(dir.file("p.ppm"), picture);
    ASSERT_EQ(
        support::shell("convert '" + dir.file("p.ppm") + "' -colorspace CMYK '" + dir.file("cmyk.jpg") + "'"),
        0);
    // A picture too wide for a 16-bit row size (10923 x 3 > 32767 bytes).
    support::make_jpeg(dir, "wide", support::test_picture(10923, 8, 1), {"-grayscale"});
    support::make_jpeg(dir, "small", picture);
    struct Case {
        const char* file;
        std::vector<std::string> machine;
        const char* message;
        int exit_code;
    };
    const Case cases[] = {
        {"separate.jpg", {}, "Non-interleave はサポートしていません。\n", 4},
        {"cmyk.jpg", {}, "色空間が未知なので表示できません。\n", 4},
        {"wide.jpg", {}, "メモリーが足りません。\n", 4},
        {"small.jpg", {"--far-heap=0"}, "メモリーが足りません。\n", 4},
    };
    for (const Case& c : cases) {
        Shown s = show(dir, c.file, {"-m0"}, c.machine);
        EXPECT_EQ(s.exit_code, c.exit_code) << c.file << s.console;
        EXPECT_NE(s.console.find(c.message), std::string::npos) << c.file << s.console;
    }
}

TEST_F(Pictures, CtrlCDuringTheDecodeIsNoticedAtTheRowPoll)
{
    // A key script types Ctrl-C after a few console status calls: the scan
    // driver's once-per-MCU-row poll lets DOS act on it mid-picture.
    support::make_jpeg(dir, "tall", support::test_picture(64, 320, 9));
    Shown s = show(dir, "tall.jpg", {"-m0"}, {"--keys=pause:10,ctrl-c"});
    EXPECT_EQ(s.exit_code, 2) << s.console;
}

} // namespace
