// read_jpeg, the frame header and the scan header: bytes in, report and
// exit code out.
#include <gtest/gtest.h>

#include "driver/scan_pipeline.h"
#include "parser/frame_header.h"
#include "tests/parser/jpeg_bytes.h"

using namespace jpeg_bytes;

namespace {

// Feeds hand-built JPEG streams to read_jpeg and compares console text and exit code with what is
// expected. The small builders wrap a frame or scan body in a marker segment, and the tests join
// these with SOI, the minimal tables, coded data and EOI. run_on_file stores the bytes as a file
// on an emulated machine, opens it and calls the body, so most checks on g_state sit inside that
// body. Exit code 3 means that the program ended with an error, kReturned that the body came back.
const std::string tables = minimal_tables();

// The marker is a parameter so that the same layout can be sent under different SOF codes. With
// one component the body has 6 + 3 = 9 bytes and the length field becomes 11.
std::string sof(int marker, int precision, int height, int width, const std::vector<FrameComponent>& c)
{
    return segment(marker, frame_body(precision, height, width, c));
}
// Fixes all but marker and precision: 8 x 8 pixels and one component with id 1, sampling 1 x 1 and
// quantisation table 0, which minimal_tables defines.
std::string grey_sof(int marker = 0xC0, int precision = 8)
{
    return sof(marker, precision, 8, 8, {{1, 0x11, 0}});
}
// One entry gives 1 + 2 + 3 = 6 parameter bytes and a length field of 8. The second number of an
// entry holds the DC table in its high four bits and the AC table in its low four: 0x10 asks for
// DC table 1 and AC table 0.
std::string sos(const std::vector<ScanEntry>& c)
{
    return segment(0xDA, scan_body(c));
}

// The data is the complete file, with SOI only where the case puts one. The output is compared in
// full, so unexpected extra text fails a case too.
struct Case {
    const char* name;
    std::string data;
    std::string out;
    int exit_code;
};

// Printed once the frame header has been accepted. A case that expects it before an error shows
// that the frame passed and the trouble came later; an undefined quantisation table, for example,
// is only reported at the scan.
const std::string size_line = "画像サイズ = 8 X 8\n";

// Some rows pin the order of the checks. Sampling byte 0x50 has two bad factors and only the
// horizontal one is reported; table byte 0x11 names two undefined tables and only the DC one is
// reported. In the false start FF 01 is passed over, and in FF FF D8 the second FF must still
// count as the marker's prefix.
std::vector<Case> cases()
{
    // Marker codes are expected in decimal, 0xC2 as 194. The parameter size is the length field
    // minus 2 in unsigned 16 bits: 0 gives 65534, 1 gives 65535 and 4099 gives 4097, all refused
    // before the missing parameter bytes are noticed. Width 0x8000 shows as -32768 because it is
    // taken as a signed 16-bit number.
    return {
        {"only SOI and EOI", soi + eoi, "画像のないデータです。\n", kReturned},
        {"bytes before SOI and a false start", bytes({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xD8}) + eoi,
         "画像のないデータです。\n", kReturned},
        {"no SOI at all", "abc", "ＪＰＥＧファイルが途中で終りました。\n", 3},
        {"progressive", soi + tables + grey_sof(0xC2), "未サポートのＪＰＥＧフォーマット(194)です。\n", 3},
        {"lossless", soi + grey_sof(0xC3), "未サポートのＪＰＥＧフォーマット(195)です。\n", 3},
        {"differential sequential", soi + grey_sof(0xC5), "未サポートのＪＰＥＧフォーマット(197)です。\n", 3},
        {"differential lossless", soi + grey_sof(0xC7), "未サポートのＪＰＥＧフォーマット(199)です。\n", 3},
        {"arithmetic sequential", soi + grey_sof(0xC9), "フレームが見つかりません(201)。\n", 3},
        {"arithmetic differential lossless", soi + grey_sof(0xCF), "フレームが見つかりません(207)。\n", 3},
        {"second SOI", soi + soi, "フレームが見つかりません(216)。\n", 3},
        {"SOS before any frame", soi + sos({{1, 0}}), "フレームが見つかりません(218)。\n", 3},
        {"restart marker before any frame", soi + bytes({0xFF, 0xD3}), "フレームが見つかりません(211)。\n",
         3},
        {"extended 12-bit", soi + grey_sof(0xC1, 12), "１２ビット精度は未サポートです。\n", 3},
        {"extended 16-bit", soi + grey_sof(0xC1, 16), "１２ビット精度は未サポートです。\n", 3},
        {"baseline 12-bit", soi + grey_sof(0xC0, 12), "データ精度の値(12)が異常です。\n", 3},
        {"SOF length field 0", soi + segment_with_length(0xC0, 0, ""),
         "SOFのパラメタ域が長すぎます(65534)。\n", 3},
        {"SOF of 4097 parameter bytes", soi + segment_with_length(0xC0, 4099, ""),
         "SOFのパラメタ域が長すぎます(4097)。\n", 3},
        {"height 0 (left to DNL)", soi + sof(0xC0, 8, 0, 8, {{1, 0x11, 0}}),
         "画像サイズ(8 X 0)が異常です。\n", 3},
        {"width above 32767", soi + sof(0xC0, 8, 8, 0x8000, {{1, 0x11, 0}}),
         "画像サイズ(-32768 X 8)が異常です。\n", 3},
        {"five components",
         soi + sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}}),
         "コンポーネントの数(5)が多すぎます。\n", 3},
        {"horizontal factor 0", soi + sof(0xC0, 8, 8, 8, {{1, 0x01, 0}}),
         "水平方向のサンプリング比の値(0)が異常です。\n", 3},
        {"horizontal checked before vertical", soi + sof(0xC0, 8, 8, 8, {{1, 0x50, 0}}),
         "水平方向のサンプリング比の値(5)が異常です。\n", 3},
        {"vertical factor 0", soi + sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x10, 0}}),
         "垂直方向のサンプリング比の値(0)が異常です。\n", 3},
        {"vertical factor 5", soi + sof(0xC0, 8, 8, 8, {{1, 0x15, 0}}),
         "垂直方向のサンプリング比の値(5)が異常です。\n", 3},
        {"quantisation table id 4", soi + sof(0xC0, 8, 8, 8, {{1, 0x11, 4}}),
         "量子化テーブルＩＤの値(4)が異常です。\n", 3},
        {"EOI where SOS belongs", soi + tables + grey_sof() + eoi,
         size_line + "いきなりデータが終わってしまいました。SOSがありません。\n", kReturned},
        {"SOI where SOS belongs", soi + tables + grey_sof() + soi,
         size_line + "予期しないマーカー(216)が現れました。\n", 3},
        {"SOS length field 1", soi + tables + grey_sof() + segment_with_length(0xDA, 1, ""),
         size_line + "SOSのパラメタ域が長すぎます(65535)。\n", 3},
        {"five scan components", soi + tables + grey_sof() + sos({{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}),
         size_line + "スキャンの数(5)が多すぎます。\n", 3},
        {"DC table 2 can never be defined", soi + tables + grey_sof() + sos({{1, 0x20}}),
         size_line + "未定義のＤＣハフマンテーブル(2)を使用しています。\n", 3},
        {"DC table 1 not defined", soi + tables + grey_sof() + sos({{1, 0x10}}),
         size_line + "未定義のＤＣハフマンテーブル(1)を使用しています。\n", 3},
        {"DC checked before AC", soi + tables + grey_sof() + sos({{1, 0x11}}),
         size_line + "未定義のＤＣハフマンテーブル(1)を使用しています。\n", 3},
        {"AC table 1 not defined", soi + tables + grey_sof() + sos({{1, 0x01}}),
         size_line + "未定義のＡＣハフマンテーブル(1)を使用しています。\n", 3},
        {"AC table 15", soi + tables + grey_sof() + sos({{1, 0x0F}}),
         size_line + "未定義のＡＣハフマンテーブル(15)を使用しています。\n", 3},
        {"component not in the frame", soi + tables + grey_sof() + sos({{9, 0x00}}),
         size_line + "未定義の成分(9)がスキャンに現れました。\n", 3},
        {"quantisation table not defined",
         soi + tables + sof(0xC0, 8, 8, 8, {{1, 0x11, 1}}) + sos({{1, 0x00}}),
         size_line + "未定義の量子化テーブル(1)を使用しています。\n", 3},
        {"file ends inside a segment", soi + tables.substr(0, 30), "ＪＰＥＧファイルが途中で終りました。\n",
         3},
        {"file ends after the frame header", soi + tables + grey_sof(),
         size_line + "ＪＰＥＧファイルが途中で終りました。\n", 3},
    };
}

} // namespace

TEST(Headers, TableOfCases)
{
    for (const Case& c : cases()) {
        // Runs at the default detail level 1 with a single picture, in a temporary directory and
        // machine of its own.
        Outcome r = run_on_file(c.data, read_jpeg);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    }
}

// A 24 x 10 picture has 3 x 2 blocks, since partial blocks count in full. Its coded data is 12
// zero bits padded with four ones, the bytes 00 0F.
TEST(Headers, PictureSizeAtLevelsZeroAndOne)
{
    for (int detail : {0, 1}) {
        Outcome r = run_on_file(grey_picture(24, 10), read_jpeg, detail);
        EXPECT_EQ(r.out, "画像サイズ = 24 X 10\n") << detail;
        EXPECT_EQ(r.exit_code, kReturned);
    }
}

TEST(Headers, TraceAtLevelThree)
{
    // Sampling 2 x 2 in the first component makes an MCU of 16 x 16 pixels, so 24 x 16 needs two.
    // Each holds 4 + 1 + 1 = 6 blocks, which gives 24 bits or three bytes without padding. The
    // block count has to follow any change of size or sampling here.
    const std::string data = soi + tables + segment(0xDD, be16(0)) +
                             sof(0xC1, 8, 16, 24, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}) +
                             sos({{1, 0x00}, {2, 0x00}, {3, 0x00}}) + flat_scan_data(2 * 6) + eoi;
    Outcome r = run_on_file(data, read_jpeg, 3);
    const std::string ones = "    :    1   1   1   1   1   1   1   1\n";
    std::string expected = "SOI :\n"
                           "DQT : length=65\n"
                           "    : ID = 0 , Prec = 8bits\n";
    for (int i = 0; i < 8; ++i)
        expected += ones;
    // Lengths in the trace leave out the two bytes of the length field: one symbol gives 1 + 16 +
    // 1 = 18. The ID is the class-and-number byte in hexadecimal, so AC table 0 appears as 10.
    expected += "DHT : length=18\n"
                "    : ID = 0\n"
                "    : bits = 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                "DHT : length=18\n"
                "    : ID = 10\n"
                "    : bits = 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                "DRI : length=2\n"
                "    : interval = 0\n"
                "SOF1: Extended sequential DCT\n"
                "    : 画像サイズ 24 X 16\n"
                "    : コンポーネント数 3\n"
                "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (2,2)\n"
                "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (1,1)\n"
                "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (1,1)\n"
                "    : 最大サンプリング比 = (2,2)\n"
                "SOS : Baseline scan\n"
                "    : スキャン数 3\n"
                "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n"
                "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n"
                "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n"
                "    : Interleave\n";
    // Display setup reports the board in between at this level.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    // Checked apart from the start because the text in between is not compared. It shows that EOI
    // was found behind the scan data.
    EXPECT_TRUE(r.out.ends_with("EOI :\n")) << r.out;
    EXPECT_EQ(r.exit_code, kReturned);
}

TEST(Headers, TraceAtLevelTwoNonInterleaved)
{
    // One block takes two bits, so the coded data is the single byte 3F. Unlike level 3, this
    // level leaves out the table contents and the lines for single components.
    Outcome r = run_on_file(grey_picture(8, 8), read_jpeg, 2);
    const std::string expected = "SOI :\n"
                                 "DQT : length=65\n"
                                 "DHT : length=18\n"
                                 "DHT : length=18\n"
                                 "SOF0: Baseline DCT\n"
                                 "    : 画像サイズ 8 X 8\n"
                                 "    : コンポーネント数 1\n"
                                 "SOS : Baseline scan\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_TRUE(r.out.ends_with("EOI :\n")) << r.out;
}

TEST(Headers, FindComponentTakesTheFirstOfEqualIds)
{
    support::TempDir dir;
    // The lookup works on a frame filled by hand, with no file involved. It returns an index into
    // the components, not an id, and must stop at component_count: id 9 sits in slot 3 and is not
    // found.
    run_in_machine(dir, [] {
        FrameHeader& f = g_state.frame;
        f.component_count = 3;
        f.components[0].id = 7;
        f.components[1].id = 5;
        f.components[2].id = 5;
        f.components[3].id = 9; // beyond Nf
        EXPECT_EQ(find_component(7), 0);
        EXPECT_EQ(find_component(5), 1);
        EXPECT_EQ(find_component(9), -1);
    });
}

// Markers between the scan data and EOI are read before "EOI :".
TEST(Headers, MarkersAfterTheScan)
{
    std::string data = grey_picture(8, 8);
    // The position size() - 2 is just before EOI. The DNL comes after the 8 rows were decoded and
    // must still change the stored height to 16.
    data.insert(data.size() - 2, segment(0xDC, be16(16)) + segment(0xFE, "after"));
    Outcome r = run_on_file(
        data,
        [] {
            read_jpeg();
            EXPECT_EQ(g_state.frame.height, 16);
        },
        3);
    EXPECT_TRUE(r.out.ends_with("DNL : length=2\n"
                                "    : 修正された画像サイズ 8 X 16\n"
                                "COM : length=5\n"
                                "    : after\n"
                                "EOI :\n"))
        << r.out;
}

// A file that ends with the last byte of its scan data is not read past its
// end: the marker after the picture is only looked for when bytes are left.
TEST(Headers, FileEndingRightAfterTheScanData)
{
    std::string data = grey_picture(8, 8);
    data.resize(data.size() - 2); // no EOI
    Outcome r = run_on_file(data, read_jpeg, 1);
    EXPECT_EQ(r.out, "画像サイズ = 8 X 8\n");
    EXPECT_EQ(r.exit_code, kReturned);
}

TEST(Headers, MultiplePicturesInOneFile)
{
    // The first picture's DRI and DNL come after its scan; the second
    // picture must start without restart markers, below the first.
    std::string first = grey_picture(8, 100);
    first.insert(first.size() - 2, segment(0xDD, be16(5)) + segment(0xDC, be16(104)));
    // The search for the next SOI has to pass over the text between the pictures, and reaching the
    // end of the file after the second one must not count as an error.
    const std::string data = first + "junk" + grey_picture(8, 50) + "no further picture";

    Outcome multi = run_on_file(
        data,
        [] {
            read_jpeg();
            // The second picture starts below row 104, the height from the DNL, although the
            // printed line shows the 100 of the frame header.
            EXPECT_EQ(g_state.picture_row_offset, 104);
            EXPECT_EQ(g_state.restart_interval, 0);
            EXPECT_EQ(g_state.restart_countdown, 0);
            EXPECT_EQ(g_state.frame.height, 50);
        },
        1, true);
    EXPECT_EQ(multi.out, "画像サイズ = 8 X 100\n画像サイズ = 8 X 50\n");
    EXPECT_EQ(multi.exit_code, kReturned);

    // With the same bytes and multi off, reading stops after the first picture and the row offset
    // stays 0.
    Outcome single = run_on_file(
        data,
        [] {
            read_jpeg();
            EXPECT_EQ(g_state.picture_row_offset, 0);
        },
        1, false);
    EXPECT_EQ(single.out, "画像サイズ = 8 X 100\n");
}

// After a file without a frame the marker read that looks for EOI takes the
// next marker, here the second EOI; the next SOI then starts a picture.
TEST(Headers, SecondPictureTraceStartsWithSoi)
{
    // The first EOI stands where a frame should and gives the no-picture message. After the last
    // picture no marker is left, so the output ends without a second EOI line.
    const std::string data = soi + eoi + eoi + soi + eoi;
    Outcome r = run_on_file(data, read_jpeg, 2, true);
    EXPECT_EQ(r.out, "SOI :\n画像のないデータです。\nEOI :\nSOI :\n画像のないデータです。\n");
}
