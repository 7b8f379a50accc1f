// The lossless re-encoding the launcher and the page hand the program, the
// recognition of files that are not JPEG files, and the English lines made
// from what the program printed, all on bytes in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/file_kind.h"
#include "host/kirimon_explain.h"
#include "host/kirimon_plan.h"
#include "host/reencode.h"
#include "tests/support/support.h"

namespace {

// Builds small JPEG files with the command-line JPEG tools, alters their bytes where a case needs
// it, and compares what the host functions make of them with independent results. Files are held
// as std::string while they are searched, cut and spliced, and bytes_of turns them into the vector
// that reencode_for_program takes. The Reencoding that comes back is then judged three ways: by
// its flags, by reading its header again, and by decoding its bytes with the reference decoder.
// Support files live in a TempDir belonging to the test. The later tests, on signatures, console
// text and command lines, run from tables of literals and need no files.
std::vector<uint8_t> bytes_of(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The inverse of bytes_of. Building from iterators keeps zero bytes, which a C string would end
// at.
std::string text_of(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// djpeg of bytes.
support::Image decode(const support::TempDir& dir, const std::vector<uint8_t>& bytes)
{
    // The name is fixed, so a second call overwrites the file of the first. Callers keep the
    // returned Image, not the path.
    std::string path = dir.file("decode-me.jpg");
    support::write_file(path, text_of(bytes));
    return support::reference_decode(path);
}

// An APP1 Exif segment (big-endian TIFF) holding only the Orientation tag.
std::string exif_segment(int orientation)
{
    // The lengths are given because the literals hold zero bytes, at which a plain conversion
    // would stop. The 26 bytes are the header with the directory at offset 8, an entry count of 1,
    // the entry (tag 0x0112, type 3 for a 16-bit value, count 1, the value padded to four bytes)
    // and a zero offset for no further directory.
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                       std::string("\x01\x12\0\x03\0\0\0\x01", 8) + std::string(1, '\0') +
                       std::string(1, static_cast<char>(orientation)) + std::string("\0\0", 2) +
                       std::string("\0\0\0\0", 4);
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker. Here the payload is 6 +
    // 26 = 32 bytes, so the length is 34, written high byte first as 00 22.
    size_t length = payload.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
           payload;
}

// Puts the Exif segment straight after the two-byte start marker, ahead of whatever segments the
// file already has. The input must hold at least those two bytes, since substr(2) throws on a
// shorter string.
std::string with_exif(const std::string& jpeg, int orientation)
{
    return jpeg.substr(0, 2) + exif_segment(orientation) + jpeg.substr(2);
}

// One way of coding the test picture. The kind and frame marker are what the header reader must
// say of the input; the output is expected to be sequential in every case.
struct CodingCase {
    const char* name;
    std::vector<std::string> cjpeg;
    bool grey;
    // Pasted unquoted into a shell command, so one string can carry several options, as
    // "-arithmetic -progressive" does.
    const char* jpegtran; // a second step, or nullptr
    // Arithmetic coding outranks progressive: the file with frame marker 0xCA is both, and is
    // expected to be called arithmetic.
    host::JpegKind kind;
    int frame_marker;
};

TEST(Reencode, ProgressiveAndArithmeticFilesBecomeBaselineWithTheSamePixels)
{
    support::TempDir dir;
    const std::vector<CodingCase> cases = {
        {"progressive 4:2:0",
         {"-progressive", "-sample", "2x2"},
         false,
         nullptr,
         host::JpegKind::progressive,
         0xC2},
        {"progressive 4:2:2",
         {"-progressive", "-sample", "2x1"},
         false,
         nullptr,
         host::JpegKind::progressive,
         0xC2},
        {"progressive 4:4:0",
         {"-progressive", "-sample", "1x2"},
         false,
         nullptr,
         host::JpegKind::progressive,
         0xC2},
        {"progressive 4:4:4",
         {"-progressive", "-sample", "1x1"},
         false,
         nullptr,
         host::JpegKind::progressive,
         0xC2},
        {"progressive 4:1:1",
         {"-progressive", "-sample", "4x1"},
         false,
         nullptr,
         host::JpegKind::progressive,
         0xC2},
        {"progressive grey",
         {"-progressive", "-grayscale"},
         true,
         nullptr,
         host::JpegKind::progressive,
         0xC2},
        {"progressive restarts",
         {"-progressive", "-restart", "1"},
         false,
         nullptr,
         host::JpegKind::progressive,
         0xC2},
        {"arithmetic sequential", {"-sample", "2x2"}, false, "-arithmetic", host::JpegKind::arithmetic, 0xC9},
        {"arithmetic grey", {"-grayscale"}, true, "-arithmetic", host::JpegKind::arithmetic, 0xC9},
        {"arithmetic progressive",
         {"-sample", "2x1"},
         false,
         "-arithmetic -progressive",
         host::JpegKind::arithmetic,
         0xCA},
    };
    // Neither side is a multiple of 8 (75 = 9 x 8 + 3, 45 = 5 x 8 + 5), so every sampling in the
    // table has partial blocks at the right and bottom edges. A re-encoding that rounded the size
    // up to whole blocks would fail the width and height checks.
    support::Image picture = support::test_picture(75, 45, 3);
    for (const CodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path =
            support::make_jpeg(dir, "in", c.grey ? support::grey(picture) : picture, c.cjpeg, c.grey);
        if (c.jpegtran) {
            std::string out = dir.file("in2.jpg");
            ASSERT_EQ(support::shell(std::string("jpegtran ") + c.jpegtran + " -outfile '" + out + "' '" +
                                     path + "'"),
                      0);
            // From here on both the re-encoder and the reference decoder get the transcoded file,
            // so the two pictures compared below have the same source.
            path = out;
        }
        std::vector<uint8_t> file = bytes_of(support::read_file(path));
        host::Reencoding r = host::reencode_for_program(file);
        EXPECT_EQ(r.header.kind, c.kind);
        EXPECT_EQ(r.header.frame_marker, c.frame_marker);
        // An ASSERT, because the checks after it read r.bytes, which would have nothing to show if
        // the file had been left alone.
        ASSERT_TRUE(r.changed) << r.failure;
        EXPECT_TRUE(r.reencoded);
        EXPECT_FALSE(r.damaged) << r.warning;
        host::JpegHeader after = host::read_jpeg_header(r.bytes);
        EXPECT_EQ(after.kind, host::JpegKind::sequential);
        EXPECT_EQ(after.width, 75);
        EXPECT_EQ(after.height, 45);
        // The same decoder reads the input and the output, so rounding in the decoder cancels out
        // and equal pixels can be demanded exactly, without a tolerance.
        support::Image original = support::reference_decode(path);
        support::Image shown = decode(dir, r.bytes);
        EXPECT_EQ(shown.rgb, original.rgb) << "the re-encoding is not lossless";
        EXPECT_NE(host::reencoding_note("in.jpg", r).find("in.jpg is "), std::string::npos);
    }
}

TEST(Reencode, MarkersAndCommentsAreKept)
{
    support::TempDir dir;
    std::string path = support::make_jpeg(dir, "c", support::test_picture(32, 32, 1), {"-progressive"});
    ASSERT_EQ(
        support::shell("wrjpgcom -comment 'a remark kept' '" + path + "' > '" + dir.file("k.jpg") + "'"), 0);
    // Orientation 1 means upright, so the tag is there to be carried over and gives no reason to
    // turn the picture.
    std::string file = with_exif(support::read_file(dir.file("k.jpg")), 1);
    host::Reencoding r = host::reencode_for_program(bytes_of(file));
    ASSERT_TRUE(r.changed);
    std::string out = text_of(r.bytes);
    EXPECT_NE(out.find("a remark kept"), std::string::npos);
    EXPECT_NE(out.find(std::string("Exif\0\0", 6)), std::string::npos);
    // The first and the last occurrence are at the same place unless there is a second one.
    // libjpeg writes a JFIF header of its own, so copying the source's as well would give two.
    EXPECT_EQ(out.find("JFIF"), out.rfind("JFIF")) << "one JFIF header, not two";
}

TEST(Reencode, FilesTheProgramReadsOrCannotUseGoAsTheyAre)
{
    support::TempDir dir;
    std::string baseline = support::read_file(support::make_jpeg(dir, "b", support::test_picture(32, 32, 1)));
    std::string progressive =
        support::read_file(support::make_jpeg(dir, "p", support::test_picture(32, 32, 1), {"-progressive"}));
    // Takes the text by value, so the shared baseline and progressive files stay intact for the
    // other rows. The sought bytes must occur in the text: the result of find is used as an index
    // without a check.
    auto with_byte = [](std::string text, const std::string& find, size_t offset, char value) {
        size_t at = text.find(find);
        text[at + offset] = value;
        return text;
    };
    struct Case {
        const char* name;
        std::string file;
        host::JpegKind kind;
    };
    // In the lossless row, offset 1 is the second marker byte, so FF C0 becomes FF C3. In the
    // 12-bit row, offset 4 skips the marker and the two length bytes and lands on the sample
    // precision. That file is still recognised as progressive, yet must be left unchanged. In the
    // last row the segment claims 0x7FFF bytes where the file has ended.
    const std::vector<Case> cases = {
        {"baseline", baseline, host::JpegKind::sequential},
        {"lossless frame", with_byte(baseline, "\xFF\xC0", 1, '\xC3'), host::JpegKind::other},
        {"12-bit progressive", with_byte(progressive, "\xFF\xC2", 4, 12), host::JpegKind::progressive},
        {"no frame before the end", "\xFF\xD8\xFF\xD9", host::JpegKind::other},
        {"a PNG", "\x89PNG\r\n\x1a\n rest", host::JpegKind::not_jpeg},
        {"empty", "", host::JpegKind::not_jpeg},
        {"segment running past the end", "\xFF\xD8\xFF\xE0\x7F\xFF", host::JpegKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Turning by orientation is switched on here, to show that the option by itself does not
        // cause a file to be rewritten.
        host::Reencoding r = host::reencode_for_program(bytes_of(c.file), {true});
        EXPECT_EQ(r.header.kind, c.kind);
        EXPECT_FALSE(r.changed);
        EXPECT_TRUE(r.bytes.empty());
        EXPECT_EQ(host::reencoding_note("x.jpg", r), "");
    }
}

TEST(Reencode, DamagedFilesAreShownAsFarAsTheyReadAndSaidToBeDamaged)
{
    support::TempDir dir;
    std::string progressive =
        support::read_file(support::make_jpeg(dir, "p", support::test_picture(96, 96, 2), {"-progressive"}));
    std::string corrupt = progressive;
    // A restart marker where none is due.
    size_t sos = corrupt.find("\xFF\xDA");
    // Counted from the scan marker, 40 is past the scan header, which takes 14 bytes for three
    // components, so the two bytes land in the entropy-coded data and not in a header field.
    corrupt[sos + 40] = '\xFF';
    corrupt[sos + 41] = '\xD3';
    struct Case {
        const char* name;
        std::string file;
    };
    // The first row keeps two thirds of the file, so later refinement scans are lost. The second
    // stops 30 bytes after the start of the first scan marker, leaving little more than the scan
    // header, and must still give a picture.
    const std::vector<Case> cases = {
        {"cut short", progressive.substr(0, progressive.size() * 2 / 3)},
        {"cut inside the first scan", progressive.substr(0, progressive.find("\xFF\xDA") + 30)},
        {"corrupt data", corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::Reencoding r = host::reencode_for_program(bytes_of(c.file));
        ASSERT_TRUE(r.changed) << r.failure;
        EXPECT_TRUE(r.damaged);
        EXPECT_FALSE(r.warning.empty());
        EXPECT_EQ(host::read_jpeg_header(r.bytes).kind, host::JpegKind::sequential);
        std::string line = host::damaged_line("p.jpg", r);
        // rfind with position 0 is a test for a prefix. What follows the prefix is libjpeg's own
        // wording, which is left out of the comparison.
        EXPECT_EQ(line.rfind("kirimon: p.jpg: the file is damaged (libjpeg: ", 0), 0u) << line;
    }
    // A header libjpeg cannot take at all: the program meets the file as it is.
    std::string broken = progressive;
    size_t sof = broken.find("\xFF\xC2");
    // From the marker on, a frame header has 2 marker bytes, 2 of length, 1 of precision, 2 of
    // height and then 2 of width, so the width is at offsets 7 and 8.
    broken[sof + 7] = broken[sof + 8] = 0; // no width
    host::Reencoding r = host::reencode_for_program(bytes_of(broken));
    EXPECT_FALSE(r.changed);
    // A failure differs from damage: damaged files above still came back changed, with a warning,
    // while here there is no output and the reason is in failure.
    EXPECT_FALSE(r.failure.empty());
    // Coefficients a baseline file cannot hold (the first DC scan's point
    // transform made 13): libjpeg gives up while writing, after its output
    // buffer has grown.
    std::string shifted = progressive;
    size_t first_scan = shifted.find("\xFF\xDA");
    // The casts matter where char is signed: a length byte of 0x80 or more would otherwise be
    // extended to a negative number before the shift and the OR.
    size_t length =
        static_cast<uint8_t>(shifted[first_scan + 2]) << 8 | static_cast<uint8_t>(shifted[first_scan + 3]);
    // The last byte of the scan header holds the two point-transform fields, high and low. With a
    // length of 12 it is at offset 2 + 12 - 1 = 13. 0x0D sets the low field to 13, so a decoded DC
    // value of 1 becomes 1 << 13 = 8192, beyond what baseline coding can carry.
    shifted[first_scan + 2 + length - 1] = 0x0D;
    host::Reencoding out_of_range = host::reencode_for_program(bytes_of(shifted));
    EXPECT_FALSE(out_of_range.changed);
    // Writing had already begun when the error came, so this checks that the partial output is
    // dropped and not handed on.
    EXPECT_TRUE(out_of_range.bytes.empty());
    EXPECT_EQ(out_of_range.failure, "DCT coefficient out of range");
}

TEST(Reencode, ExifOrientationIsAppliedOnlyWhenAsked)
{
    support::TempDir dir;
    support::Image picture = support::test_picture(64, 48, 5);
    std::string plain = support::read_file(support::make_jpeg(dir, "o", picture, {"-sample", "2x2"}));
    // Pairs an orientation with the jpegtran operation that undoes it and with the words the note
    // must use for it.
    struct Case {
        int orientation;
        const char* jpegtran;
        int columns_trimmed;
        int rows_trimmed;
        const char* words;
    };
    // 64 x 48 is whole MCUs; 70 x 50 below is not.
    const std::vector<Case> cases = {
        {2, "-flip horizontal", 0, 0, "mirrored left to right"},
        {3, "-rotate 180", 0, 0, "turned 180°"},
        {4, "-flip vertical", 0, 0, "mirrored top to bottom"},
        {5, "-transpose", 0, 0, "mirrored along its diagonal"},
        {6, "-rotate 90", 0, 0, "turned 90° clockwise"},
        {7, "-transverse", 0, 0, "mirrored along its other diagonal"},
        {8, "-rotate 270", 0, 0, "turned 90° anticlockwise"},
    };
    // The reference input has no Exif segment. The turn applied to it comes from the jpegtran
    // option alone.
    support::write_file(dir.file("o.jpg"), plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        std::vector<uint8_t> file = bytes_of(with_exif(plain, c.orientation));
        // The same bytes go through twice. Without the option, a baseline file is left alone
        // whatever its tag says.
        EXPECT_FALSE(host::reencode_for_program(file).changed);
        host::Reencoding r = host::reencode_for_program(file, {true});
        ASSERT_TRUE(r.changed) << r.failure;
        // changed and reencoded are separate: the input was baseline already, so turning it
        // changes the file but is not reported as a re-encoding. The note wording depends on this
        // difference.
        EXPECT_FALSE(r.reencoded);
        EXPECT_EQ(r.orientation_applied, c.orientation);
        EXPECT_EQ(r.trimmed_columns, c.columns_trimmed);
        EXPECT_EQ(r.trimmed_rows, c.rows_trimmed);
        EXPECT_EQ(host::read_jpeg_header(r.bytes).orientation, 1) << "the tag says it is upright now";
        std::string expected = dir.file("expected.jpg");
        ASSERT_EQ(support::shell(std::string("jpegtran -trim ") + c.jpegtran + " -outfile '" + expected +
                                 "' '" + dir.file("o.jpg") + "'"),
                  0);
        EXPECT_EQ(decode(dir, r.bytes).rgb, support::reference_decode(expected).rgb);
        EXPECT_EQ(host::reencoding_note("o.jpg", r),
                  std::string("kirimon: o.jpg is ") + c.words + " losslessly, as its EXIF orientation asks");
    }
    // A progressive file with a partial MCU at the edge the turn moves.
    std::string odd = support::read_file(
        support::make_jpeg(dir, "odd", support::test_picture(70, 50, 5), {"-sample", "2x2", "-progressive"}));
    // With 2x2 sampling an MCU is 16 x 16, and 50 = 3 x 16 + 2. A clockwise quarter turn would
    // bring the bottom 2 rows to the left edge, where a partial MCU cannot stand, so they are
    // dropped and the width becomes 48. The partial MCUs on the right (70 = 4 x 16 + 6) move to
    // the bottom, where they may stay, so the height is the full 70.
    host::Reencoding r = host::reencode_for_program(bytes_of(with_exif(odd, 6)), {true});
    ASSERT_TRUE(r.changed) << r.failure;
    EXPECT_TRUE(r.reencoded);
    host::JpegHeader after = host::read_jpeg_header(r.bytes);
    EXPECT_EQ(after.width, 48);
    EXPECT_EQ(after.height, 70);
    // Counted in the turned picture: what is lost as rows of the source is reported as columns.
    EXPECT_EQ(r.trimmed_columns, 2);
    EXPECT_EQ(host::reencoding_note("odd.jpg", r),
              "kirimon: odd.jpg is progressive; shown from its lossless baseline re-encoding, turned 90° "
              "clockwise as its EXIF orientation asks (2 columns of a partial MCU at the edge left out)");
}

TEST(FileKind, OtherFormatsAreToldByTheirSignatures)
{
    struct Case {
        std::string head;
        const char* line;
    };
    // Rows without an explicit length end at their first zero byte, so those formats must be told
    // from the signature alone. RIFF and ftyp are shared containers, and the four bytes at offset
    // 8 decide: WEBP is named and WAVE is not, heic and mif1 are named and isom is not. The ftyp
    // literals are split after \x18 because the f would otherwise be read as a further hex digit.
    const std::vector<Case> cases = {
        {"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", "kirimon: f is not a JPEG file (it is a PNG picture)"},
        {"GIF89a\x10\0\x10\0", "kirimon: f is not a JPEG file (it is a GIF picture)"},
        {"GIF87a\x10\0\x10\0", "kirimon: f is not a JPEG file (it is a GIF picture)"},
        {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "kirimon: f is not a JPEG file (it is a WebP picture)"},
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "kirimon: f is not a JPEG file"},
        {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14),
         "kirimon: f is not a JPEG file (it is a BMP picture)"},
        {std::string("II*\0\x08\0\0\0", 8), "kirimon: f is not a JPEG file (it is a TIFF picture)"},
        {std::string("MM\0*\0\0\0\x08", 8), "kirimon: f is not a JPEG file (it is a TIFF picture)"},
        {"%PDF-1.7\n", "kirimon: f is not a JPEG file (it is a PDF document)"},
        {std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0",
                     16),
         "kirimon: f is not a JPEG file (it is a HEIF picture)"},
        {std::string("\0\0\0\x18"
                     "ftypmif1\0\0\0\0",
                     16),
         "kirimon: f is not a JPEG file (it is a HEIF picture)"},
        {std::string("\0\0\0\x18"
                     "ftypisom\0\0\0\0",
                     16),
         "kirimon: f is not a JPEG file"},
        {"some notes\n", "kirimon: f is not a JPEG file"},
        {"", "kirimon: f is not a JPEG file"},
        {"B", "kirimon: f is not a JPEG file"},
        {"\xFF\xD8\xFF\xE0", ""},
        {"\xFF\xD8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // An empty line means the bytes pass as a JPEG file. The two bytes FF D8 are enough for
        // that, while an empty file gets the plain message.
        EXPECT_EQ(host::not_jpeg_line("f", bytes_of(c.head)), c.line);
    }
}

TEST(KirimonExplain, ConsoleTextAloneGivesTheLine)
{
    // Apart from the file name the facts keep their defaults, so the expected lines can draw on
    // nothing but the console text and the exit code.
    host::RunFacts facts;
    facts.open_file = "big.jpg";
    struct Case {
        std::string console;
        int code;
        const char* line;
    };
    // The console shows 16-bit sizes as signed numbers, and the explanation must undo that: -1 is
    // 65535, and -25536 + 65536 = 40000, which is why two rows expect the same line. The format
    // number is decimal: 194 is 0xC2, the SOF2 marker. A silent run with code 0 gives no line.
    const std::vector<Case> cases = {
        {"画像サイズ(8000 X -1)が異常です。\n", 3,
         "kirimon: big.jpg: the picture size 8000 x 65535 is not valid"},
        {"画像サイズ = 40000 X 8\nメモリーが足りません。\n", 4,
         "kirimon: big.jpg: too wide for the line buffer (40000 pixels; at most 10922)"},
        {"画像サイズ = -25536 X 8\nメモリーが足りません。\n", 4,
         "kirimon: big.jpg: too wide for the line buffer (40000 pixels; at most 10922)"},
        {"未サポートのＪＰＥＧフォーマット(194)です。\n", 3,
         "kirimon: big.jpg: progressive JPEG (SOF2) is not supported"},
        {"ＪＰＥＧファイルが途中で終りました。\n", 3,
         "kirimon: big.jpg: the file ends before the picture does (it is cut short)"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        EXPECT_EQ(host::explain_console(c.console, c.code, facts), c.line);
    }
}

TEST(KirimonExplain, WarningsThatDoNotEndAFileGetTheirLine)
{
    // The ordinary size line comes first, so the warning has to be found further down the text,
    // and its count of 6020 carried over into the English line.
    std::string console =
        "画像サイズ = 800 X 8000\nＥＭＳが不足しています。6020ラインしかズリズリできません。\n";
    EXPECT_EQ(host::explain_warnings(console, "tall.jpg"),
              std::vector<std::string>{"kirimon: tall.jpg: expanded memory (EMS) is too small for the whole "
                                       "picture: only 6020 lines can be scrolled"});
    EXPECT_EQ(host::explain_warnings("ＥＭＳが総て使用されています。ズリズリは出来ません。\n", "t").size(),
              1u);
    // A size report by itself is not a warning and must not produce a line.
    EXPECT_TRUE(host::explain_warnings("画像サイズ = 8 X 8\n", "t").empty());
}

TEST(KirimonCommandLine, OptionsSwitchesAndFilesAreToldApart)
{
    // Stands in for the disk, so the outcome does not depend on the machine running the tests. It
    // matters for arguments with a leading slash, which may be either a switch or an absolute
    // path.
    auto exists = [](const std::string& a) { return a == "/tmp" || a == "/pic.jpg"; };
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::vector<std::string> machine;
        std::vector<std::string> switches;
        // The name as typed, and whether it came after "--".
        std::vector<std::pair<std::string, bool>> files;
        bool as_is;
        bool auto_rotate;
    };
    // "/m5" is a switch, while "/x/y.jpg" is a file even though exists denies it. A lone "-" is a
    // file. After "--", what looks like an option is a file name too. Switches from the
    // environment come before those typed, giving -m6 and then -m0, and a --help in the
    // environment does not turn the run into a help request.
    const std::vector<Case> cases = {
        {{"-m5", "a.jpg"}, {}, {}, {"-m5"}, {{"a.jpg", false}}, false, false},
        {{"a.jpg", "/m5"}, {}, {}, {"/m5"}, {{"a.jpg", false}}, false, false},
        {{"/pic.jpg", "/x/y.jpg"}, {}, {}, {}, {{"/pic.jpg", false}, {"/x/y.jpg", false}}, false, false},
        {{"--", "-dash.jpg", "--as-is", "-"},
         {},
         {},
         {},
         {{"-dash.jpg", true}, {"--as-is", true}, {"-", true}},
         false,
         false},
        {{"-", "--display=none", "--vram-dump=v.png"},
         {},
         {"--display=none", "--vram-dump=v.png"},
         {},
         {{"-", false}},
         false,
         false},
        {{"--as-is", "--auto-rotate", "p.jpg"}, {}, {}, {}, {{"p.jpg", false}}, true, true},
        {{"-m0", "p.jpg"},
         {"-m6", "--auto-rotate", "--help"},
         {},
         {"-m6", "-m0"},
         {{"p.jpg", false}},
         false,
         true},
        {{"p.jpg", "--", "-m5"}, {}, {}, {}, {{"p.jpg", false}, {"-m5", true}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        host::CommandLine line = host::read_command_line(c.arguments, c.environment, exists);
        EXPECT_EQ(line.action, host::KirimonPlan::Action::Run);
        EXPECT_EQ(line.machine_options, c.machine);
        EXPECT_EQ(line.switches, c.switches);
        // Reduced to pairs so that one comparison covers the number of files, their order and
        // their flags.
        std::vector<std::pair<std::string, bool>> files;
        for (const auto& f : line.files)
            files.emplace_back(f.typed, f.after_dashes);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(line.as_is, c.as_is);
        EXPECT_EQ(line.auto_rotate, c.auto_rotate);
    }
    // Help is honoured even after a file name; the next line shows that "--" takes that meaning
    // away.
    EXPECT_EQ(host::read_command_line({"a.jpg", "-h"}, {}, exists).action, host::KirimonPlan::Action::Help);
    EXPECT_EQ(host::read_command_line({"--", "--help"}, {}, exists).action, host::KirimonPlan::Action::Run);
    // Spaces and tabs both separate words, and those at either end must not yield empty words.
    EXPECT_EQ(host::split_options_variable("  -m6\t--auto-rotate  "),
              (std::vector<std::string>{"-m6", "--auto-rotate"}));
}

} // namespace
