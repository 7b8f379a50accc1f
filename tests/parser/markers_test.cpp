// The marker reader and the auxiliary segments: bytes after SOI in, report
// and exit code out.
#include <gtest/gtest.h>

#include "driver/scan_pipeline.h"
#include "parser/frame_header.h"
#include "parser/markers.h"
#include "tests/parser/jpeg_bytes.h"

using namespace jpeg_bytes;

namespace {

// Checks how markers and the auxiliary segments (APPn, COM, DRI, DNL) are read, skipped, reported
// or refused. The table of cases sends its bytes between SOI and EOI through read_jpeg, so a case
// that survives ends with the no-picture message. The other tests call read_marker_segment
// directly on a file without SOI, then look at the returned code or at the restart interval left
// in g_state.
const std::string no_picture = "画像のないデータです。\n";

struct Case {
    const char* name;
    std::string after_soi; // EOI follows
    int detail;
    std::string out;
    int exit_code;
};

// Gives 14 bytes, the length shown in the trace. The explicit size 5 keeps the zero after the
// letters, which a plain literal would lose.
std::string jfif(int major, int minor)
{
    return std::string("JFIF\0", 5) + bytes({major, minor, 1, 0, 72, 0, 72, 0, 0});
}

std::vector<Case> cases()
{
    const std::string comment_4095(4095, 'c');
    // Refused codes are printed in hexadecimal without a leading zero, so 01 appears as 1. A DNL
    // without a frame shows width 0. Comments keep at most 4095 bytes and stop at 0x1A, but the
    // whole segment is still consumed, as the EOI behind it must be found. The literal with 0x1A
    // is split in two because c and d would otherwise be read as further hex digits of the escape.
    return {
        {"fill bytes before a marker", bytes({0xFF, 0xFF, 0xFF}), 1, no_picture, kReturned},
        {"FF 00 is no marker", bytes({0xFF, 0x00}), 1, no_picture, kReturned},
        {"stray bytes are skipped", bytes({0x12, 0x34, 0x00}), 1, no_picture, kReturned},
        {"DAC", bytes({0xFF, 0xCC}), 1, "解釈できないマーカー(CC)が現れました。\n", 3},
        {"reserved 01", bytes({0xFF, 0x01}), 1, "解釈できないマーカー(1)が現れました。\n", 3},
        {"reserved BF", bytes({0xFF, 0xBF}), 1, "解釈できないマーカー(BF)が現れました。\n", 3},
        {"JPG", bytes({0xFF, 0xC8}), 1, "解釈できないマーカー(C8)が現れました。\n", 3},
        {"DHP", bytes({0xFF, 0xDE}), 1, "解釈できないマーカー(DE)が現れました。\n", 3},
        {"EXP", bytes({0xFF, 0xDF}), 1, "解釈できないマーカー(DF)が現れました。\n", 3},
        {"JPG0", bytes({0xFF, 0xF0}), 1, "解釈できないマーカー(F0)が現れました。\n", 3},
        {"JPG13", bytes({0xFF, 0xFD}), 1, "解釈できないマーカー(FD)が現れました。\n", 3},
        {"DNL length 0", segment_with_length(0xDC, 0, ""), 1, "ＤＮＬのパラメタ域が長すぎます(65534)。\n", 3},
        {"DRI of 4097 parameter bytes", segment_with_length(0xDD, 4099, ""), 1,
         "ＤＲＩのパラメタ域が長すぎます(4097)。\n", 3},
        {"DRI at level 3", segment(0xDD, be16(5)), 3,
         "SOI :\nDRI : length=2\n    : interval = 5\n" + no_picture, kReturned},
        {"DNL at level 3", segment(0xDC, be16(77)), 3,
         "SOI :\nDNL : length=2\n    : 修正された画像サイズ 0 X 77\n" + no_picture, kReturned},
        {"APP1 near the largest length, full of FF D8",
         segment_with_length(0xE1, 0xFFFF, std::string(65533, '\xFF')), 1, no_picture, kReturned},
        {"APP15 with a length field of 2", segment(0xEF, ""), 2, "SOI :\n" + no_picture, kReturned},
        {"APP0 JFIF 1.02 at level 3", segment(0xE0, jfif(1, 2)), 3,
         "SOI :\nAPP0: length=14\n    : JFIF Version 1.2\n" + no_picture, kReturned},
        {"APP0 JFIF at level 2", segment(0xE0, jfif(1, 1)), 2, "SOI :\nAPP0: length=14\n" + no_picture,
         kReturned},
        {"APP0 JFIF at level 1", segment(0xE0, jfif(1, 1)), 1, no_picture, kReturned},
        {"APP0 JFIF without its zero", segment(0xE0, "JFIFX" + jfif(1, 1)), 3,
         "SOI :\nAPP0: length=19\n    : 未知の形式です。JFIFではありません。\n" + no_picture, kReturned},
        {"APP0 of 4998 parameter bytes", segment(0xE0, jfif(2, 0) + std::string(4998 - 14, '\xFF')), 3,
         "SOI :\nAPP0: length=4998\n    : JFIF Version 2.0\n" + no_picture, kReturned},
        {"comment at level 0", segment(0xFE, "hello"), 0, "コメント域 = hello\n" + no_picture, kReturned},
        {"comment at level 1", segment(0xFE, "hello"), 1, "コメント域 = hello\n" + no_picture, kReturned},
        {"comment at level 2", segment(0xFE, "hello"), 2, "SOI :\nCOM : length=5\n    : hello\n" + no_picture,
         kReturned},
        {"comment ends at the DOS end-of-text mark",
         segment(0xFE, "ab\x1A"
                       "cd\x1A"),
         1, "コメント域 = ab\n" + no_picture, kReturned},
        {"comment is no format string", segment(0xFE, "%s%n%d"), 1, "コメント域 = %s%n%d\n" + no_picture,
         kReturned},
        {"comment in code page 932", segment(0xFE, support::utf8_to_cp932("日本語のコメント")), 1,
         "コメント域 = 日本語のコメント\n" + no_picture, kReturned},
        {"comment of 4095 bytes", segment(0xFE, comment_4095), 1,
         "コメント域 = " + comment_4095 + "\n" + no_picture, kReturned},
        {"comment of 4096 bytes keeps 4095", segment(0xFE, comment_4095 + "X"), 1,
         "コメント域 = " + comment_4095 + "\n" + no_picture, kReturned},
        {"comment of 6000 bytes", segment(0xFE, comment_4095 + std::string(1905, '\xFF')), 2,
         "SOI :\nCOM : length=6000\n    : " + comment_4095 + "\n" + no_picture, kReturned},
        {"empty comment", segment(0xFE, ""), 1, "コメント域 = \n" + no_picture, kReturned},
    };
}

} // namespace

TEST(Markers, TableOfCases)
{
    for (const Case& c : cases()) {
        // EOI is added here, so a segment that is skipped too far or not far enough can show up as
        // a different ending.
        Outcome r = run_on_file(soi + c.after_soi + eoi, read_jpeg, c.detail);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    }
}

TEST(Markers, ReturnsTheCodesItsCallersDecideAbout)
{
    // C4 is left out because read_marker_segment deals with DHT itself, C8 and CC because they are
    // refused.
    for (int m : {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF, 0xD0, 0xD7,
                  0xD8, 0xD9, 0xDA}) {
        // Starts at 0 for each code, so a body that ends early cannot pass with the previous
        // result.
        uint16_t got = 0;
        // The comment, the stray 00 and the fill byte FF must all be passed over within one call
        // before the code is returned.
        run_on_file(
            segment(0xFE, "x") + bytes({0x00, 0xFF, 0xFF, m}), [&] { got = read_marker_segment(); }, 0);
        EXPECT_EQ(got, m);
    }
}

TEST(Markers, RestartInterval)
{
    // 300 is 01 2C and shows that the high byte comes first; 65535 needs an unsigned 16-bit field.
    // The DRI is stored without a return to the caller, and the same call goes on to EOI.
    for (unsigned interval : {0u, 1u, 5u, 300u, 65535u}) {
        run_on_file(segment(0xDD, be16(interval)) + eoi, [&] {
            EXPECT_EQ(read_marker_segment(), 0xD9);
            EXPECT_EQ(g_state.restart_interval, interval);
        });
    }
}

// The next segment after an over-long APPn or comment is read from the right
// place, across several refills of the input buffer.
TEST(Markers, LongSegmentsAreSkippedInFull)
{
    // The file has 74549 bytes, more than four input blocks of 16384. The comment is longer than
    // the 4095 bytes that are kept, so its rest has to be skipped. Finding interval 9 shows that
    // the DRI behind both segments was reached.
    const std::string data = segment_with_length(0xE1, 0xFFFF, std::string(65533, '\xD8')) +
                             segment(0xFE, std::string(9000, '\xFF')) + segment(0xDD, be16(9)) + eoi;
    run_on_file(data, [] {
        EXPECT_EQ(read_marker_segment(), 0xD9);
        EXPECT_EQ(g_state.restart_interval, 9);
    });
}
