// The viewer as a user runs it: build/pc98 with a command line, console
// text (code page 932) and exit code out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/parser/jpeg_bytes.h"
#include "tests/support/support.h"

namespace {

// Starts the viewer as a separate process for each command line and compares its console text and
// exit code with expected strings. Tests go through kirimon(), which fixes the console encoding,
// turns the display off and converts the output to UTF-8. Expected text is put together from the
// banner, the name line of each opened file and the message that follows, so one changed character
// or extra line fails an exact comparison. Input files are made in a temporary directory or taken
// from the image directory, often mounted as drive A:. Passing -w0 skips the viewing loop, so
// those runs need no key script.
const std::string banner = "Kirimon  Ver 1.06\n";
// Compared in full after conversion to UTF-8, so the half-width kana, the full-width spaces and
// the column padding all count.
const std::string usage = "使用法 : KIRIMON [options] filename\n"
                          "options:  -m数字 = 出力モード [0:ｶﾗｰ原寸,1:ﾓﾉｸﾛ,2:1/2縮小,3:ﾌﾞﾛｯｸ ]\n"
                          "(省略値)                      [5:横幅内縮小,6:画面内縮小,8:1/8ｸｲｯｸ]   (3)\n"
                          "          -d数値 = モニター種別 [ 0:ﾉｰﾏﾙ,1:640x480(Ni),2:640x480(NiFF) ] \n"
                          "                                [ 3,4:800x600(Ni) ]                   (0)\n"
                          "          -l数値 = Ｘ軸方向のサイズの上限              [640 - 2044](自動)\n"
                          "          -o数値 = 画面左端からのオフセット表示                       (0)\n"
                          "          -c数値 = 画面消去条件 [0:消去せず 1:部分画像時のみ 2:必ず]  (1)\n"
                          "          -i数値 = 詳細情報表示                                       (1)\n"
                          "          -w数値 = 表示後のキー待ち               [0:しない,1:する]   (1)\n"
                          "          -y     = マルチリソース対応                               (ｼﾅｲ)\n"
                          "          filename にはワイルドカード(*,?)が使用可能\n"
                          "\n"
                          "キー待ち時: カーソル／カーソル＋シフト／２／４／６／８でスクロール、\n"
                          "　　　　　　TABで９８側画面と切替し何かキーを押すとアクセラ画面に戻る、\n"
                          "　　　　　　スペース／リターンで画面を消し終了、連続表示中はESCで途中終了\n";
// Printed for a stream that ends without a frame. This is no error: such a run still exits with 0.
const std::string no_picture = "画像のないデータです。\n";
// The closing slash is needed because file names are appended directly.
const std::string images = std::string(KIRIMON_SOURCE_DIR) + "/tests/images/libjpeg-turbo/";

struct Result {
    int exit_code;
    std::string out; // UTF-8
    std::string err;
};

// pc98 with a raw code page 932 console, run in `cwd`.
Result kirimon(const std::vector<std::string>& arguments, const std::string& cwd = "",
               std::vector<std::string> machine = {})
{
    // The vector is a by-value copy, so adding to it leaves the caller's options alone. The raw
    // code page 932 output has to be converted below before it can equal the UTF-8 literals here.
    machine.push_back("--console=sjis");
    machine.push_back("--display=none");
    support::RunResult r = support::run_pc98(machine, arguments, cwd);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a timeout the result is still returned and the caller's checks run
    // too.
    EXPECT_FALSE(r.timed_out);
    return {r.exit_code, support::cp932_to_utf8(r.out), r.err};
}

// Takes the resolved name, not the typed one: for the argument PIC the viewer prints PIC.jpg.
std::string name_line(const std::string& path)
{
    return "ファイル名 = " + path + "\n";
}

// A start marker followed at once by an end marker. It opens and parses without a picture, which
// is enough for tests of options, names and wildcards.
std::string empty_jpeg()
{
    return jpeg_bytes::soi + jpeg_bytes::eoi;
}

// A real picture from cjpeg, as bytes.
std::string cjpeg_bytes(int width, int height, const std::vector<std::string>& options = {"-quality", "50"},
                        int seed = 1)
{
    // The file is read into the returned string before this directory object is destroyed, so
    // callers depend on no file on disk.
    support::TempDir dir;
    return support::read_file(
        support::make_jpeg(dir, "p", support::test_picture(width, height, seed), options));
}

// The same stream without its DHT segments.
std::string without_huffman_tables(const std::string& jpeg)
{
    // The two SOI bytes have no length field, so they are copied before the segment walk starts.
    std::string out = jpeg.substr(0, 2);
    size_t i = 2;
    // Four bytes are needed at each step: 0xFF, the marker code and a two-byte length.
    while (i + 4 <= jpeg.size()) {
        uint8_t marker = static_cast<uint8_t>(jpeg[i + 1]);
        // Stored high byte first. It counts its own two bytes but not the marker, so a whole
        // segment takes 2 + length bytes.
        size_t length = (static_cast<uint8_t>(jpeg[i + 2]) << 8) | static_cast<uint8_t>(jpeg[i + 3]);
        // Compressed data without a length follows the SOS header, so the walk has to end here.
        // The position stays on the SOS marker for the final copy.
        if (marker == 0xDA)
            break;
        if (marker != 0xC4)
            out += jpeg.substr(i, 2 + length);
        // Advances past dropped segments as well as copied ones.
        i += 2 + length;
    }
    // Adds the SOS segment, the compressed data and the end marker unchanged.
    return out + jpeg.substr(i);
}

} // namespace

// A question mark wins over what comes after it, even the invalid -m4, and over a file name before
// it. An invalid option in front of it is reported instead, as the next test shows with "-m4",
// "-?".
TEST(Run, UsageWithoutArgumentsOrWithQuestionMark)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-?"}, {"/?"}, {"-m0", "-?", "-m4"}, {"PIC", "-?"}}) {
        Result r = kirimon(arguments);
        EXPECT_EQ(r.out, banner + usage) << arguments.size();
        EXPECT_EQ(r.exit_code, 1);
    }
}

// Arguments are judged from left to right and the first bad one ends the run.
TEST(Run, RefusedArguments)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string refused; // the first refused argument, as typed
    };
    // A second file name is refused like a bad option, which is why "a", "b" names b. In "a",
    // "-m4", "-d9" the last argument is never reported. The Japanese argument checks that the text
    // is echoed whole through the console encoding.
    const Case cases[] = {
        {{"-m4"}, "-m4"},
        {{"-m7"}, "-m7"},
        {{"-m"}, "-m"},
        {{"-d"}, "-d"},
        {{"-dx"}, "-dx"},
        {{"-d5"}, "-d5"},
        {{"-l639"}, "-l639"},
        {{"-l2045"}, "-l2045"},
        {{"-lx"}, "-lx"},
        {{"-c3"}, "-c3"},
        {{"-w2"}, "-w2"},
        {{"-o"}, "-o"},
        {{"-x"}, "-x"},
        {{"-"}, "-"},
        {{"/"}, "/"},
        {{"-m4", "-?"}, "-m4"},
        {{"-日本"}, "-日本"},
        {{"a", "b"}, "b"},
        {{"a", "-m4", "-d9"}, "-m4"},
        {{"-m0", "-w", "a"}, "-w"},
    };
    for (const Case& c : cases) {
        Result r = kirimon(c.arguments);
        // The exact comparison also shows that only one argument is reported and that no usage
        // text follows.
        EXPECT_EQ(r.out, banner + "パラメタ（" + c.refused + "）の指定が間違っています．\n") << c.refused;
        EXPECT_EQ(r.exit_code, 2) << c.refused;
    }
}

// This message ends without a line break, unlike the other error messages here.
TEST(Run, NoFileArgument)
{
    Result r = kirimon({"-m0", "-w0"});
    EXPECT_EQ(r.out, banner + "ＪＰＥＧファイルが指定されてません。");
    EXPECT_EQ(r.exit_code, 2);
}

// Output that goes straight from the banner to the file name shows that no option was complained
// about. What each option stores is checked in the options test.
TEST(Run, AcceptedOptions)
{
    support::TempDir dir;
    support::write_file(dir.file("E.jpg"), empty_jpeg());
    // The pairs matter: -lx is refused alone but keeps the 2044 set before it.
    const std::vector<std::vector<std::string>> accepted = {
        {"-mx"},  {"-i"},  {"-i-2"}, {"-yes"}, {"/M5"}, {"-m5x"}, {"-l640"}, {"-l2044", "-lx"},
        {"-o-5"}, {"-ox"}, {"-c0"},  {"-cx"},  {"-W0"}, {"-D4"},  {"-y"},    {"-i7", "-i"},
    };
    // A copy per row, because the arguments are extended below and the table is const.
    for (auto arguments : accepted) {
        // Goes in front, so the option under test moves to index 1, which the failure messages
        // print.
        arguments.insert(arguments.begin(), "-w0");
        arguments.push_back("E");
        Result r = kirimon(arguments, dir.path());
        EXPECT_EQ(r.out, banner + name_line("E.jpg") + no_picture) << arguments[1];
        EXPECT_EQ(r.exit_code, 0) << arguments[1];
    }
    // -i7 sets the level that shows the marker trace.
    Result traced = kirimon({"-w0", "-i7", "-ix", "E"}, dir.path());
    // The -ix keeps level 7 instead of setting it back to 1, so the trace line still appears.
    EXPECT_EQ(traced.out, banner + name_line("E.jpg") + "SOI :\n" + no_picture);
}

// Exact output tells which of the similar names was opened, since the name line shows the resolved
// path.
TEST(Run, FileNames)
{
    support::TempDir dir;
    std::filesystem::create_directories(dir.file("DIR.X"));
    support::write_file(dir.file("PIC.jpg"), empty_jpeg());
    // A decoy: if the viewer tried the typed name before adding .jpg, it would open this file and
    // the first check would fail.
    support::write_file(dir.file("PIC"), "not a picture");
    support::write_file(dir.file("PIC."), empty_jpeg());
    support::write_file(dir.file("DIR.X/PIC.jpg"), empty_jpeg());
    // Maps drive A: to the temporary directory, so DOS paths can be used whatever the host path
    // is.
    const std::vector<std::string> drive = {"--drive=A:" + dir.path()};

    Result plain = kirimon({"-w0", "PIC"}, dir.path());
    EXPECT_EQ(plain.out, banner + name_line("PIC.jpg") + no_picture);
    EXPECT_EQ(plain.exit_code, 0);

    // The trailing dot counts as an extension, so PIC. is opened although PIC.jpg lies beside it.
    Result dot = kirimon({"-w0", "PIC."}, dir.path());
    EXPECT_EQ(dot.out, banner + name_line("PIC.") + no_picture);
    EXPECT_EQ(dot.exit_code, 0);

    Result in_dir = kirimon({"-w0", "A:\\DIR.X\\PIC"}, "", drive);
    EXPECT_EQ(in_dir.out, banner + name_line("A:\\DIR.X\\PIC.jpg") + no_picture);
    EXPECT_EQ(in_dir.exit_code, 0);

    // No name line is expected, because that is printed only once the file is open.
    Result missing = kirimon({"-w0", "A:\\DIR.X\\NONE"}, "", drive);
    EXPECT_EQ(missing.out, banner + "ＪＰＥＧファイルをオープンできません。\n");
    EXPECT_EQ(missing.exit_code, 2);
}

// The directory SUB.JPG, the text file C.TXT and the hidden .H.JPG must all be left out. B is
// written before A, so the expected order cannot come from the order of creation.
TEST(Run, WildcardRun)
{
    support::TempDir dir;
    std::filesystem::create_directories(dir.file("PHOTOS/SUB.JPG"));
    support::write_file(dir.file("PHOTOS/B.JPG"), empty_jpeg());
    support::write_file(dir.file("PHOTOS/A.JPG"), empty_jpeg());
    support::write_file(dir.file("PHOTOS/C.TXT"), empty_jpeg());
    support::write_file(dir.file("PHOTOS/.H.JPG"), empty_jpeg());
    const std::vector<std::string> drive = {"--drive=A:" + dir.path()};

    Result r = kirimon({"-w0", "A:\\PHOTOS\\*.JPG"}, "", drive);
    // The line break between files belongs to the start of the second one, so nothing extra
    // follows the last.
    EXPECT_EQ(r.out, banner + name_line("A:\\PHOTOS\\A.JPG") + no_picture + "\n" +
                         name_line("A:\\PHOTOS\\B.JPG") + no_picture);
    EXPECT_EQ(r.exit_code, 0);

    // A lone * looks for *.jpg.
    Result star = kirimon({"-w0", "*"}, dir.file("PHOTOS"));
    // Run inside the directory, so the names carry no prefix. The added lower-case .jpg still
    // matches upper-case names.
    EXPECT_EQ(star.out, banner + name_line("A.JPG") + no_picture + "\n" + name_line("B.JPG") + no_picture);

    // A pattern without a match has its own message, different from that for a named file that
    // cannot be opened, but the exit code is 2 in both cases.
    Result none = kirimon({"-w0", "A:\\PHOTOS\\*.GIF"}, "", drive);
    EXPECT_EQ(none.out, banner + "ファイルが見つかりません。\n");
    EXPECT_EQ(none.exit_code, 2);
}

// A match whose path would pass 127 characters cannot be opened: the first
// match stops the run, later ones are passed over in silence.
TEST(Run, WildcardMatchesThatCannotBeOpened)
{
    support::TempDir dir;
    // 1 + 130 + 4 = 135 characters, over the limit of 127 even without a directory.
    const std::string long_name = "A" + std::string(130, 'X') + ".JPG";
    support::write_file(dir.file("A.JPG"), empty_jpeg());
    support::write_file(dir.file(long_name), empty_jpeg());
    support::write_file(dir.file("B.JPG"), empty_jpeg());

    // The dot sorts before X, so the long name falls between A.JPG and B.JPG. Neither an error nor
    // an extra blank line may appear for it, and the exit code stays 0.
    Result later = kirimon({"-w0", "*.JPG"}, dir.path());
    EXPECT_EQ(later.out, banner + name_line("A.JPG") + no_picture + "\n" + name_line("B.JPG") + no_picture);
    EXPECT_EQ(later.exit_code, 0);

    // AX*.JPG leaves out A.JPG, which makes the long name the first and only match.
    Result first = kirimon({"-w0", "AX*.JPG"}, dir.path());
    EXPECT_EQ(first.out, banner + "ＪＰＥＧファイルをオープンできません。\n");
    EXPECT_EQ(first.exit_code, 2);
}

// Three kinds of refusal, by format, by missing frame and by 12-bit precision, share exit code 3.
// The exact text also shows that the viewer stops before it prints a picture size.
TEST(Run, FramesTheViewerRefuses)
{
    struct Case {
        const char* image;
        std::string message;
    };
    const Case cases[] = {
        {"testimgp__684f0511.jpg", "未サポートのＪＰＥＧフォーマット(194)です。\n"},
        {"testprog__920fee2e.jpg", "未サポートのＪＰＥＧフォーマット(194)です。\n"},
        {"test_optimize_12b__b656a77e.jpg", "未サポートのＪＰＥＧフォーマット(194)です。\n"},
        {"testimgl__82b6b036.jpg", "未サポートのＪＰＥＧフォーマット(195)です。\n"},
        {"testimgari__89664874.jpg", "フレームが見つかりません(201)。\n"},
        {"testimgpa__815a6917.jpg", "フレームが見つかりません(202)。\n"},
        {"testorig12__861aff98.jpg", "１２ビット精度は未サポートです。\n"},
        {"monkey12__56771b47.jpg", "１２ビット精度は未サポートです。\n"},
    };
    for (const Case& c : cases) {
        // The image directory is mounted as drive A:, so the name line shows the short DOS path
        // and not the host's.
        Result r = kirimon({"-w0", "A:\\" + std::string(c.image)}, "", {"--drive=A:" + images});
        EXPECT_EQ(r.out, banner + name_line("A:\\" + std::string(c.image)) + c.message) << c.image;
        EXPECT_EQ(r.exit_code, 3) << c.image;
    }
}

// Leaves out -w0 on purpose, so the run passes through the viewing loop with no picture to show.
TEST(Run, FileWithoutPicture)
{
    support::TempDir dir;
    support::write_file(dir.file("E.JPG"), empty_jpeg());
    // The viewing loop runs all the same and may write to the console.
    Result r = kirimon({"E.JPG"}, dir.path());
    EXPECT_TRUE(r.out.starts_with(banner + name_line("E.JPG") + no_picture)) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

// Level 2 prints the segments and the main frame facts, and level 3 adds their contents. Levels 1
// and 0 print only the picture size.
TEST(Run, TracesOfARealPicture)
{
    support::TempDir dir;
    support::write_file(dir.file("P.JPG"), cjpeg_bytes(48, 32));
    // Shared by levels 2 and 3. The lengths shown leave out the two bytes of the length field: the
    // JFIF segment stores 16 and is printed as 14.
    const std::string head = banner + name_line("P.JPG") +
                             "SOI :\n"
                             "APP0: length=14\n";
    // Level 3 prints these same lines and then adds the component details, so both expectations
    // use this string.
    const std::string frame2 = "SOF0: Baseline DCT\n"
                               "    : 画像サイズ 48 X 32\n"
                               "    : コンポーネント数 3\n";
    // A table takes one identifier byte, 16 counts and its symbols: 1 + 16 + 12 = 29 for DC and 1
    // + 16 + 162 = 179 for AC.
    const std::string dht2 = "DHT : length=29\nDHT : length=179\nDHT : length=29\nDHT : length=179\n"
                             "SOS : Baseline scan\n";
    Result two = kirimon({"-i2", "-w0", "P.JPG"}, dir.path());
    const std::string expected2 = head + "DQT : length=65\nDQT : length=65\n" + frame2 + dht2;
    // Compares only the beginning, up to the scan header, and the next check the end, so output in
    // between is left open.
    EXPECT_EQ(two.out.substr(0, expected2.size()), expected2);
    EXPECT_TRUE(two.out.ends_with("EOI :\n")) << two.out;
    EXPECT_EQ(two.exit_code, 0);

    // Quality 50 scales the example tables of T.81 annex K by 1.
    const std::string expected3 = head +
                                  "    : JFIF Version 1.1\n"
                                  "DQT : length=65\n"
                                  "    : ID = 0 , Prec = 8bits\n"
                                  "    :   16  11  10  16  24  40  51  61\n"
                                  "    :   12  12  14  19  26  58  60  55\n"
                                  "    :   14  13  16  24  40  57  69  56\n"
                                  "    :   14  17  22  29  51  87  80  62\n"
                                  "    :   18  22  37  56  68 109 103  77\n"
                                  "    :   24  35  55  64  81 104 113  92\n"
                                  "    :   49  64  78  87 103 121 120 101\n"
                                  "    :   72  92  95  98 112 100 103  99\n"
                                  "DQT : length=65\n"
                                  "    : ID = 1 , Prec = 8bits\n"
                                  "    :   17  18  24  47  99  99  99  99\n"
                                  "    :   18  21  26  66  99  99  99  99\n"
                                  "    :   24  26  56  99  99  99  99  99\n"
                                  "    :   47  66  99  99  99  99  99  99\n"
                                  "    :   99  99  99  99  99  99  99  99\n"
                                  "    :   99  99  99  99  99  99  99  99\n"
                                  "    :   99  99  99  99  99  99  99  99\n"
                                  "    :   99  99  99  99  99  99  99  99\n" +
                                  frame2 +
                                  "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , 量子化ﾃｰﾌﾞﾙID = 0 , sampling比 = (2,2)\n"
                                  "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , 量子化ﾃｰﾌﾞﾙID = 1 , sampling比 = (1,1)\n"
                                  "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , 量子化ﾃｰﾌﾞﾙID = 1 , sampling比 = (1,1)\n"
                                  "    : 最大サンプリング比 = (2,2)\n"
                                  "DHT : length=29\n"
                                  "    : ID = 0\n"
                                  "    : bits = 0 1 5 1 1 1 1 1 1 0 0 0 0 0 0 0\n"
                                  "DHT : length=179\n"
                                  "    : ID = 10\n"
                                  "    : bits = 0 2 1 3 3 2 4 3 5 5 4 4 0 0 1 125\n"
                                  "DHT : length=29\n"
                                  "    : ID = 1\n"
                                  "    : bits = 0 3 1 1 1 1 1 1 1 1 1 0 0 0 0 0\n"
                                  "DHT : length=179\n"
                                  "    : ID = 11\n"
                                  "    : bits = 0 2 1 2 4 4 3 4 7 5 4 4 0 1 2 119\n"
                                  "SOS : Baseline scan\n"
                                  "    : スキャン数 3\n"
                                  "    : ｺﾝﾎﾟｰﾈﾝﾄID = 1 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 0\n"
                                  "    : ｺﾝﾎﾟｰﾈﾝﾄID = 2 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1\n"
                                  "    : ｺﾝﾎﾟｰﾈﾝﾄID = 3 , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1 , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = 1\n"
                                  "    : Interleave\n";
    Result three = kirimon({"-i3", "-w0", "P.JPG"}, dir.path());
    // If the output is shorter than expected, substr returns what there is and the comparison
    // fails with both texts shown.
    EXPECT_EQ(three.out.substr(0, expected3.size()), expected3);
    EXPECT_TRUE(three.out.ends_with("EOI :\n")) << three.out;
    EXPECT_EQ(three.exit_code, 0);

    Result one = kirimon({"-w0", "P.JPG"}, dir.path());
    // Level 1 is the default, so no -i is given.
    EXPECT_EQ(one.out, banner + name_line("P.JPG") + "画像サイズ = 48 X 32\n");
    // No -w0 is needed here because level 0 skips the viewing loop too. A bell in the output would
    // break the exact match.
    Result zero = kirimon({"-i0", "P.JPG"}, dir.path());
    EXPECT_EQ(zero.out, banner + name_line("P.JPG") + "画像サイズ = 48 X 32\n");
}

// ESC after a picture ends a wildcard run; without the viewing loop (-w0 or
// -i0) nothing can stop it.
TEST(Run, EscapeEndsAWildcardRun)
{
    support::TempDir dir;
    support::write_file(dir.file("A.JPG"), empty_jpeg());
    support::write_file(dir.file("B.JPG"), empty_jpeg());
    const std::string a = banner + name_line("A.JPG") + no_picture;
    // Begins with the line break that separates it from the file before, so it can be appended to
    // either form of the first part.
    const std::string b = "\n" + name_line("B.JPG") + no_picture;
    const std::string bell = "\a"; // the viewing loop starts with it

    // ESC is the first key read, so B.JPG is never named. Stopping this way still counts as
    // success.
    Result stopped = kirimon({"*.JPG"}, dir.path(), {"--keys=esc"});
    EXPECT_EQ(stopped.out, a + bell);
    EXPECT_EQ(stopped.exit_code, 0);
    // Return only leaves the first picture. The ESC is then read in the loop after B.JPG, which
    // gives a second bell.
    EXPECT_EQ(kirimon({"*.JPG"}, dir.path(), {"--keys=return,esc"}).out, a + bell + b + bell);
    // The scripted ESC must have no effect here: both files are shown and no bell sounds.
    EXPECT_EQ(kirimon({"-w0", "*.JPG"}, dir.path(), {"--keys=esc"}).out, a + b);
    EXPECT_EQ(kirimon({"-i0", "*.JPG"}, dir.path(), {"--keys=esc"}).out, a + b);
}

// Tables stay from file to file; the restart state, the settings that
// display setup changes and the picture offset start afresh.
TEST(Run, WhatCarriesOverBetweenFiles)
{
    support::TempDir dir;
    // The value 1B asks cjpeg for a restart marker after every MCU. B.JPG has none, so a restart
    // interval left over from this file would upset its decoding.
    const std::string restarts = cjpeg_bytes(64, 48, {"-quality", "50", "-restart", "1B"}, 2);
    support::write_file(dir.file("A.JPG"), restarts);
    // Both files are made without table optimization, so they use the same standard Huffman
    // tables, and those loaded from A.JPG fit the data here.
    support::write_file(dir.file("B.JPG"), without_huffman_tables(cjpeg_bytes(40, 24)));
    Result r = kirimon({"-w0", "*.JPG"}, dir.path());
    EXPECT_EQ(r.out, banner + name_line("A.JPG") + "画像サイズ = 64 X 48\n\n" + name_line("B.JPG") +
                         "画像サイズ = 40 X 24\n");
    EXPECT_EQ(r.exit_code, 0);

    // Alone, the file without tables is refused.
    Result alone = kirimon({"-w0", "B.JPG"}, dir.path());
    // The size line comes first because the frame header is intact. The missing table is noticed
    // only afterwards, and the run ends with code 3. This shows that the wildcard run above
    // succeeded only through the tables of A.JPG.
    EXPECT_EQ(alone.out, banner + name_line("B.JPG") + "画像サイズ = 40 X 24\n" +
                             "未定義のＤＣハフマンテーブル(0)を使用しています。\n");
    EXPECT_EQ(alone.exit_code, 3);
}

// Mode 5 becomes 0 for a picture that fits; the next file gets 5 again.
TEST(Run, ModeFromTheCommandLineIsPutBackForEachFile)
{
    // The 64-pixel picture fits and the two 1280-pixel ones must be reduced. If the 0 chosen for
    // A.JPG stayed in force, neither of the later files would print a reduced size.
    support::TempDir dir;
    support::write_file(dir.file("A.JPG"), cjpeg_bytes(64, 48));
    support::write_file(dir.file("B.JPG"), cjpeg_bytes(1280, 64));
    support::write_file(dir.file("C.JPG"), cjpeg_bytes(1280, 64));
    Result r = kirimon({"-w0", "-m5", "*.JPG"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    size_t first = r.out.find("縮小サイズ");
    ASSERT_NE(first, std::string::npos) << r.out;
    // Shows that A.JPG printed no reduced size. If the name line were missing, find would return
    // npos and this check would fail as well.
    EXPECT_GT(first, r.out.find(name_line("B.JPG")));
    // A second reduced size is wanted because the first alone would say nothing about C.JPG.
    EXPECT_NE(r.out.find("縮小サイズ", first + 1), std::string::npos) << r.out;
}

// A fatal stop after the display was set up gives the machine its screen back.
TEST(Run, FatalStopInALaterFileRestoresTheScreen)
{
    support::TempDir dir;
    support::write_file(dir.file("A.JPG"), cjpeg_bytes(64, 48));
    // A frame the viewer refuses, named so that it sorts after A.JPG. The display has already been
    // set up for the first picture when the run stops.
    support::write_file(dir.file("B.JPG"), support::read_file(images + "testprog__920fee2e.jpg"));
    const std::string report = dir.file("report.json");
    Result r = kirimon({"-w0", "*.JPG"}, dir.path(), {"--report=" + report});
    // The blank line and the name of B.JPG show that the stop came in the second file and not at
    // startup.
    EXPECT_EQ(r.out, banner + name_line("A.JPG") + "画像サイズ = 64 X 48\n\n" + name_line("B.JPG") +
                         "未サポートのＪＰＥＧフォーマット(194)です。\n");
    EXPECT_EQ(r.exit_code, 3);
    const std::string json = support::read_file(report);
    // The report describes the machine after the run: the monitor must be back on the PC-98 side
    // and the key definitions restored, although the exit code is 3.
    EXPECT_NE(json.find("\"monitor\": \"98\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"key_definitions_restored\": true"), std::string::npos) << json;
}
