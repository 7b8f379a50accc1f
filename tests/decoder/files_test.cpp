// Whole pictures from real encoders, decoded in-process MCU by MCU and
// compared with libjpeg's own decode: every sampling that cjpeg writes,
// restart markers, optimised and 16-bit tables, odd sizes, and the public
// test pictures.
#include <gtest/gtest.h>

#include <dirent.h>

#include "tests/decoder/jpeg_fixture.h"

using namespace fixture;

namespace {

// KIRIMON_SHOW_PSNR=1 prints every measurement, to set the floors by.
void show_psnr(const std::string& what, double value)
{
    if (getenv("KIRIMON_SHOW_PSNR") != nullptr)
        printf("PSNR %6.2f  %s\n", value, what.c_str());
}

struct Result {
    double psnr = 0;
    bool fast_equals_general = false;
    bool decoded_to_the_end = false;
};

Result check_file(const std::string& path)
{
    Result result;
    reset_state();
    Jpeg jpeg = load_jpeg(path);
    Decoded standard = decode_picture(jpeg, Pipeline::standard);
    result.decoded_to_the_end = standard.consumed == jpeg.scan_end;
    support::Image reference = reference_decode(path);
    result.psnr = support::psnr(standard.image, reference);
    show_psnr(path, result.psnr);
    reset_state();
    load_jpeg(path);
    Decoded general = decode_picture(jpeg, Pipeline::general);
    result.fast_equals_general = general.image.rgb == standard.image.rgb;
    return result;
}

// Floors set from measurement: our 16-bit transform floors every product
// and so runs a little dark against libjpeg's rounded one. The files here
// measure 48 to 52 dB against djpeg -nosmooth; a fault in the transform,
// the zigzag order or the sample mapping costs far more than 3 dB.
constexpr double psnr_floor = 45;

struct Encoding {
    const char* name;
    std::vector<std::string> options;
    bool grey = false;
};

class Files : public testing::Test {
  protected:
    support::TempDir dir;
};

TEST_F(Files, EverySamplingAndTableKindAgainstLibjpeg)
{
    const Encoding encodings[] = {
        {"444", {"-sample", "1x1"}},
        {"422", {"-sample", "2x1"}},
        {"420", {"-sample", "2x2"}},
        {"440", {"-sample", "1x2"}},
        {"411", {"-sample", "4x1"}},
        {"410", {"-sample", "4x2"}},
        {"24", {"-sample", "2x4"}},
        {"grey", {"-grayscale"}, true},
        {"420 restart every row", {"-sample", "2x2", "-restart", "1"}},
        {"422 restart every 3 MCUs", {"-sample", "2x1", "-restart", "3B"}},
        {"444 restart every MCU", {"-sample", "1x1", "-restart", "1B"}},
        {"grey restart every 7 blocks", {"-grayscale", "-restart", "7B"}, true},
        {"420 optimised", {"-sample", "2x2", "-optimize"}},
        {"411 optimised with restarts", {"-sample", "4x1", "-optimize", "-restart", "2"}},
        {"quality 100", {"-quality", "100"}},
        {"quality 5: SOF1, 16-bit tables", {"-quality", "5"}},
        {"grey quality 5", {"-quality", "5", "-grayscale"}, true},
    };
    support::Image picture = support::test_picture(203, 141, 4);
    for (const Encoding& e : encodings) {
        std::string path =
            support::make_jpeg(dir, "picture", e.grey ? support::grey(picture) : picture, e.options, e.grey);
        Result r = check_file(path);
        EXPECT_GE(r.psnr, psnr_floor) << e.name;
        EXPECT_TRUE(r.fast_equals_general) << e.name;
        EXPECT_TRUE(r.decoded_to_the_end) << e.name;
    }
}

TEST_F(Files, OddSizes)
{
    struct Size {
        int width, height;
    };
    for (Size s :
         {Size{1, 1}, Size{17, 9}, Size{1001, 3}, Size{3, 1001}, Size{8, 8}, Size{16, 16}, Size{33, 17}})
        for (const char* sampling : {"1x1", "2x1", "2x2", "1x2"}) {
            support::Image picture = support::test_picture(s.width, s.height, s.width + s.height);
            std::string path = support::make_jpeg(dir, "odd", picture, {"-sample", sampling});
            Result r = check_file(path);
            std::string name = std::to_string(s.width) + "x" + std::to_string(s.height) + " " + sampling;
            EXPECT_GE(r.psnr, psnr_floor) << name;
            EXPECT_TRUE(r.fast_equals_general) << name;
            EXPECT_TRUE(r.decoded_to_the_end) << name;
        }
}

TEST_F(Files, OneComponentWithSamplingFactorsDecodesInBlockOrder)
{
    // A greyscale file whose frame header declares 2 x 2 sampling for its
    // only component: a one-component scan still has one block per MCU
    // (T.81 A.2.2), and libjpeg reads it so.
    support::Image picture = support::test_picture(77, 45, 8);
    std::string grey = support::make_jpeg(dir, "grey", support::grey(picture), {}, true);
    std::string bytes = support::read_file(grey);
    size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    ASSERT_EQ(bytes[sof + 9], 1); // one component
    bytes[sof + 11] = 0x22;       // H = 2, V = 2
    support::write_file(grey, bytes);
    reset_state();
    Jpeg jpeg = load_jpeg(grey);
    ASSERT_EQ(g_state.frame.component_count, 1);
    ASSERT_EQ(g_state.frame.components[0].h, 2);
    Decoded decoded = decode_picture(jpeg, Pipeline::standard);
    EXPECT_GE(support::psnr(decoded.image, reference_decode(grey)), psnr_floor);
    EXPECT_EQ(decoded.consumed, jpeg.scan_end);
}

TEST_F(Files, MonochromeAndEighthSizeDecoders)
{
    support::Image picture = support::test_picture(240, 96, 6);
    for (const char* sampling : {"1x1", "2x1", "2x2", "1x2", "4x2"}) {
        std::string path = support::make_jpeg(dir, "m", picture, {"-sample", sampling, "-restart", "1"});
        // Monochrome: the luma alone, as libjpeg's greyscale output.
        reset_state();
        Jpeg jpeg = load_jpeg(path);
        Decoded mono = decode_picture(jpeg, Pipeline::mono);
        EXPECT_EQ(mono.consumed, jpeg.scan_end) << sampling;
        std::string ppm = dir.file("grey.pgm");
        ASSERT_EQ(support::shell("djpeg -grayscale -dct int -outfile '" + ppm + "' '" + path + "'"), 0);
        double mono_psnr = support::psnr(mono.image, support::read_pnm(ppm));
        show_psnr(std::string("monochrome ") + sampling, mono_psnr);
        EXPECT_GE(mono_psnr, psnr_floor) << sampling;
        // Eighth size: one pixel per block from the DC values. libjpeg's
        // 1/8 scaling gives the same luma; its subsampled chroma keeps
        // some AC detail, so colour is compared where chroma is full-size.
        reset_state();
        load_jpeg(path);
        Decoded eighth = decode_picture(jpeg, Pipeline::eighth);
        EXPECT_EQ(eighth.consumed, jpeg.scan_end) << sampling;
        std::string small = dir.file("small.ppm");
        ASSERT_EQ(support::shell("djpeg -scale 1/8 -nosmooth -ppm -outfile '" + small + "' '" + path + "'"),
                  0);
        support::Image reference = support::read_pnm(small);
        double luma_psnr = support::psnr(support::grey(eighth.image), support::grey(reference));
        double colour_psnr = support::psnr(eighth.image, reference);
        show_psnr(std::string("eighth luma ") + sampling, luma_psnr);
        show_psnr(std::string("eighth colour ") + sampling, colour_psnr);
        EXPECT_GE(luma_psnr, psnr_floor) << sampling;
        if (std::string(sampling) == "1x1") {
            EXPECT_GE(colour_psnr, psnr_floor);
        }
    }
}

TEST_F(Files, LongRestartIntervalsWithTheirMarkers)
{
    // Greyscale pictures of more MCUs than the interval, so that cjpeg
    // places a marker after 32767, 32768 or 65535 of them.
    struct Case {
        const char* interval;
        int width, height;
    };
    for (Case c : {Case{"32767B", 2048, 1032}, Case{"32768B", 2048, 1040}, Case{"65535B", 2048, 2056}}) {
        support::Image picture = support::grey(support::test_picture(c.width, c.height, 12));
        std::string path =
            support::make_jpeg(dir, "long", picture, {"-grayscale", "-restart", c.interval}, true);
        std::string bytes = support::read_file(path);
        ASSERT_NE(bytes.find("\xFF\xD0"), std::string::npos) << c.interval;
        ASSERT_EQ(bytes.find("\xFF\xD1"), std::string::npos) << c.interval;
        Result r = check_file(path);
        EXPECT_GE(r.psnr, psnr_floor) << c.interval;
        EXPECT_TRUE(r.decoded_to_the_end) << c.interval;
    }
}

TEST(PublicPictures, SequentialEightBitFilesAgainstLibjpeg)
{
    std::string folder = std::string(KIRIMON_SOURCE_DIR) + "/tests/images/libjpeg-turbo";
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        GTEST_SKIP() << "no " << folder;
    std::vector<std::string> names;
    while (dirent* entry = readdir(d))
        if (std::string(entry->d_name).ends_with(".jpg"))
            names.push_back(entry->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    int decoded = 0;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        std::string bytes = support::read_file(path);
        // Sequential Huffman frames of 8-bit samples only.
        size_t sof = std::string::npos;
        for (size_t i = 0; i + 4 < bytes.size(); ++i)
            if (static_cast<uint8_t>(bytes[i]) == 0xFF && (bytes[i + 1] & 0xF0) == 0xC0 &&
                bytes[i + 1] != '\xC4' && bytes[i + 1] != '\xC8' && bytes[i + 1] != '\xCC') {
                sof = i;
                break;
            }
        if (sof == std::string::npos || (bytes[sof + 1] != '\xC0' && bytes[sof + 1] != '\xC1') ||
            bytes[sof + 4] != 8)
            continue;
        support::TempDir dir;
        std::string copy = dir.file("p.jpg");
        support::write_file(copy, bytes);
        Result r = check_file(copy);
        EXPECT_GE(r.psnr, psnr_floor) << name;
        EXPECT_TRUE(r.fast_equals_general) << name;
        EXPECT_TRUE(r.decoded_to_the_end) << name;
        ++decoded;
    }
    EXPECT_GE(decoded, 10);
}

} // namespace
