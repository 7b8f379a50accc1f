// kirimon as a Linux user runs it (build/kirimon, no display, standard
// input a pipe): host paths, several files, any file name, standard input,
// files that are not regular, the English help and the English lines on
// standard error; and, in-process on a machine with a key script, ESC and
// the pictures drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/main.h"
#include "host/kirimon_explain.h"
#include "host/kirimon_plan.h"
#include "host/launch.h"
#include "machine/dos.h"
#include "tests/support/support.h"

namespace {

// Printed by the viewer once a 64 x 48 picture's size has been read. Most pictures made here are
// 64 x 48, so counting this line in the console text tells how many files got that far.
const char* const size_line = "画像サイズ = 64 X 48";

// Counts the places where `what` starts in `text`. The search resumes one character past the last
// hit, so overlapping hits count too: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The files of a run's console text drawn whole: their size line is the
// last thing printed before the next file's name line or the end.
size_t pictures_drawn(const std::string& out)
{
    // First the console text is split into non-empty lines, then each size line is judged by the
    // line that follows it.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The bell of the key wait is not a message.
        line.erase(std::remove_if(line.begin(), line.end(), [](char ch) { return ch == '\r' || ch == '\a'; }),
                   line.end());
        // Empty lines are left out: a blank line stands before the next file's name, and kept in
        // the list it would look like a message after the size line.
        if (!line.empty())
            lines.push_back(line);
        // Text after the last newline is still taken as a line. The loop has to stop here, because
        // npos + 1 would wrap to 0 and start again at the top.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    size_t whole = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line beginning with "Kirimon" also closes a file, as the next name line does. For the
        // lines name, size, name, size, error message the result is 1: the second size line is
        // followed by a message, so that file was not drawn whole.
        bool last_of_file = i + 1 == lines.size() || lines[i + 1].rfind("ファイル名", 0) == 0 ||
                            lines[i + 1].rfind("Kirimon", 0) == 0;
        if (lines[i].rfind("画像サイズ = ", 0) == 0 && last_of_file)
            ++whole;
    }
    return whole;
}

// A folder with pictures under names and in folders of every kind.
struct Pictures {
    // The folder that the tests pass to support::run as the working folder, so relative names such
    // as "x/one.jpg" are looked up in it.
    support::TempDir dir;
    // Absolute path of the folder, for the cases that give a file by its full host path.
    std::string root;
    // Path of the deep folder relative to `dir`. A test puts `root` and a slash before it to get
    // the absolute form.
    std::string deep;
    Pictures()
    {
        // mkdir makes one level at a time, so "my pics" has to come before "my pics/写真" in the
        // list.
        for (const char* folder : {"x", "my pics", "my pics/写真", "deep"})
            mkdir(dir.file(folder).c_str(), 0755);
        deep = "deep";
        // Each round adds a slash and 40 letters, and makes that level before going deeper. The
        // length runs 4, 45, 86, 127, 168, 209, so five levels are added and the path ends well
        // past the 127 characters a DOS path may have in the viewer.
        while (deep.size() < 200) {
            deep += "/" + std::string(40, 'f');
            mkdir(dir.file(deep).c_str(), 0755);
        }
        // Names are given without an extension; the tests find the files with .jpg added. The
        // folders must exist by now.
        for (const char* name : {"a", "b", "c", "x/one", "x/café", "my pics/写真/一枚"})
            support::make_jpeg(dir, name, support::test_picture(64, 48, 7));
        support::make_jpeg(dir, deep + "/deep", support::test_picture(64, 48, 7));
        support::make_jpeg(dir, "café", support::test_picture(64, 48, 7));
        char resolved[PATH_MAX];
        // realpath resolves symbolic links in the temporary folder's own path and needs a buffer
        // of PATH_MAX bytes.
        root = realpath(dir.path().c_str(), resolved);
    }
};

// kirimon in-process on a machine that types `keys`, its console captured.
struct InProcess {
    int code = -1;
    std::string out;
};
// Plans the run as the launcher does for these arguments, changes the plan for a test, and runs
// the viewer in this process. Unlike support::run it gives back no standard error, only the exit
// code and the console text.
InProcess run_in_process(const std::vector<std::string>& arguments, const std::string& keys,
                         const std::string& vram_dump = "")
{
    host::HostInput input;
    host::KirimonPlan plan = host::plan_kirimon(arguments, input);
    // Set after planning, so these values replace whatever the plan chose for the display, the
    // keys and the dump.
    plan.config.display = machine::FrontendKind::None;
    plan.config.keys = keys;
    plan.config.vram_dump = vram_dump;
    InProcess result;
    // Capture starts just before the launch and GetCapturedStdout ends it. Google Test allows one
    // capture of standard output at a time, so calls to this helper cannot be nested.
    testing::internal::CaptureStdout();
    result.code = host::launch(plan.config, kirimon_main, plan.program_arguments);
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

} // namespace

// Each case checks how many pictures appear and under which DOS name. A file given with a folder
// is expected as its bare name on B:, so "my pics/写真/一枚.jpg" becomes B:\一枚.jpg. A name with é
// appears under its alias, and for café.jpg in the working folder itself without the drive.
TEST(KirimonRun, DrawsHostPathsOfEveryKind)
{
    Pictures p;
    struct Case {
        std::vector<std::string> arguments;
        size_t pictures;
        const char* shown; // in the name line
    } cases[] = {
        {{p.root + "/a.jpg"}, 1, "B:\\a.jpg"},
        {{"my pics/写真/一枚.jpg"}, 1, "B:\\一枚.jpg"},
        {{p.root + "/my pics/写真/一枚"}, 1, "B:\\一枚.jpg"},
        {{"x/*.jpg"}, 2, "B:\\CAF~1.JPG"}, // café.jpg under its alias in the program's own wildcard run
        {{p.deep + "/deep.jpg"}, 1, "B:\\deep.jpg"},
        {{p.root + "/" + p.deep + "/deep.jpg"}, 1, "B:\\deep.jpg"},
        {{"café.jpg"}, 1, "CAF~1.JPG"},
        {{"x/café.jpg"}, 1, "B:\\CAF~1.JPG"},
        {{"-w0", "/m8", p.root + "/b"}, 1, "B:\\b.jpg"},
    };
    for (const auto& c : cases) {
        auto r = support::run("kirimon", c.arguments, p.dir.path(), 30);
        EXPECT_EQ(r.exit_code, 0) << c.arguments.back() << "\n" << r.out << r.err;
        EXPECT_EQ(count(r.out, size_line), c.pictures) << r.out;
        // The newline after the name makes the match exact at its end: a longer name that merely
        // begins the same way would not pass.
        EXPECT_NE(r.out.find(std::string("ファイル名 = ") + c.shown + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(KirimonRun, SeveralFilesShowOneAfterAnotherInTheOrderGiven)
{
    Pictures p;
    // The switch stands between the files on purpose: it must not be taken for a file or upset the
    // order. The last name has no extension and is still expected as b.jpg.
    auto r = support::run("kirimon", {"c.jpg", "-m0", "a.jpg", "x/one.jpg", "b"}, p.dir.path(), 30);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // From the second name on, a newline is part of the text looked for, so each name has to start
    // a line of its own.
    const std::string expected_names[] = {"ファイル名 = B:\\c.jpg\n", "\nファイル名 = B:\\a.jpg\n",
                                          "\nファイル名 = B:\\one.jpg\n", "\nファイル名 = B:\\b.jpg\n"};
    size_t at = 0;
    for (const std::string& name : expected_names) {
        // The search starts where the last match ended, so a name printed too early is not found
        // and the order is checked as well as the presence.
        size_t next = r.out.find(name, at);
        // This must stop the test: adding the name's length to npos would wrap round and make the
        // next searches meaningless.
        ASSERT_NE(next, std::string::npos) << name << " after " << at << " in\n" << r.out;
        at = next + name.size();
    }
    EXPECT_EQ(count(r.out, size_line), 4u);

    // A file that cannot be shown is passed over with a word; the others are shown.
    mkfifo(p.dir.file("pipe.jpg").c_str(), 0644);
    // The two bad files stand between good ones, so the count of 2 shows that b.jpg was still
    // reached after both.
    auto skipped = support::run("kirimon", {"a.jpg", "missing.jpg", "pipe.jpg", "b.jpg"}, p.dir.path(), 30);
    EXPECT_EQ(skipped.exit_code, 2) << skipped.err; // what was skipped counts as failed
    EXPECT_EQ(count(skipped.out, size_line), 2u);
    EXPECT_NE(skipped.err.find("kirimon: missing.jpg: no such file; skipped\n"), std::string::npos)
        << skipped.err;
    EXPECT_NE(skipped.err.find("kirimon: pipe.jpg: is a FIFO (named pipe), not a regular file; skipped\n"),
              std::string::npos)
        << skipped.err;
}

TEST(KirimonRun, ARunGoesOnPastAFileThatFails)
{
    Pictures p;
    support::write_ppm(p.dir.file("p.ppm"), support::test_picture(64, 48, 7));
    // Needs ImageMagick's convert on the machine. The CMYK file is a sound JPEG whose colour space
    // the viewer refuses.
    ASSERT_EQ(support::shell("convert '" + p.dir.file("p.ppm") + "' -colorspace CMYK '" +
                             p.dir.file("cmyk.jpg") + "'"),
              0);
    std::string good = support::read_file(p.dir.file("a.jpg"));
    // Half the bytes keep the headers, so the size line is still printed before the data runs out.
    // That is why pictures_drawn looks at what follows a size line.
    support::write_file(p.dir.file("cut.jpg"), good.substr(0, good.size() / 2));
    support::write_file(p.dir.file("notes.txt"), "some notes\n");
    support::write_file(p.dir.file("pic.png"), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR and the rest");
    std::string prog = support::read_file(
        support::make_jpeg(p.dir, "prog", support::test_picture(64, 48, 7), {"-progressive"}));
    // Cut like cut.jpg but progressive, so it goes through the re-encoding first. It is expected
    // to count as drawn whole, since the complaint about the damage goes to standard error and not
    // into the console text.
    support::write_file(p.dir.file("cutprog.jpg"), prog.substr(0, prog.size() * 3 / 4));
    const std::string cmyk_line = "kirimon: cmyk.jpg: the colour space is not known (only greyscale and "
                                  "three-component YCbCr are shown)\n";
    const std::string cut_line =
        "kirimon: cut.jpg: the file ends before the picture does (it is cut short)\n";
    struct Case {
        std::vector<std::string> arguments;
        int code;
        size_t pictures; // files drawn whole (their size line and no message after it)
        std::string err;
    };
    // The exit code is that of the last file that failed: cmyk.jpg (4) then cut.jpg (3) gives 3,
    // and the other way round gives 4. A good picture afterwards does not reset it, so cmyk.jpg
    // then a.jpg still gives 4.
    const std::vector<Case> cases = {
        {{"a.jpg", "cmyk.jpg", "cut.jpg", "b.jpg"}, 3, 2, cmyk_line + cut_line},
        {{"a.jpg", "cut.jpg", "cmyk.jpg", "b.jpg"}, 4, 2, cut_line + cmyk_line},
        {{"cmyk.jpg", "a.jpg"}, 4, 1, cmyk_line},
        {{"a.jpg", "b.jpg", "cmyk.jpg"}, 4, 2, cmyk_line},
        {{"a.jpg", "notes.txt", "pic.png", "b.jpg"},
         3,
         2,
         "kirimon: notes.txt is not a JPEG file\nkirimon: pic.png is not a JPEG file (it is a PNG "
         "picture)\n"},
        {{"prog.jpg", "cmyk.jpg", "c.jpg"},
         4,
         2,
         "kirimon: prog.jpg is progressive; shown from its lossless baseline re-encoding\n" + cmyk_line},
        {{"a.jpg", "missing.jpg", "b.jpg"}, 2, 2, "kirimon: missing.jpg: no such file; skipped\n"},
        // The program's switches before and after the files stay where they
        // were for the files after the one that failed.
        {{"-w0", "a.jpg", "cmyk.jpg", "b.jpg"}, 4, 2, cmyk_line},
        {{"-m0", "a.jpg", "cmyk.jpg", "b.jpg", "-w0"}, 4, 2, cmyk_line},
        // A key script goes on where the run before left it: ESC on b.jpg ends all.
        {{"--keys=space,esc", "a.jpg", "cmyk.jpg", "b.jpg", "c.jpg"}, 4, 2, cmyk_line},
        {{"a.jpg", "cutprog.jpg", "b.jpg"},
         3,
         3,
         "kirimon: cutprog.jpg is progressive; shown from its lossless baseline re-encoding\n"
         "kirimon: cutprog.jpg: the file is damaged (libjpeg: Premature end of JPEG file); shown as far as "
         "it could "
         "be read\n"},
        {{"--as-is", "a.jpg", "prog.jpg", "b.jpg"},
         3,
         2,
         "kirimon: prog.jpg: progressive JPEG (SOF2) is not supported\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        auto r = support::run("kirimon", c.arguments, p.dir.path(), 30);
        EXPECT_EQ(r.exit_code, c.code) << r.out;
        // The whole of standard error is compared, so an extra line, a missing one or a changed
        // order fails the case.
        EXPECT_EQ(r.err, c.err) << r.out;
        EXPECT_EQ(pictures_drawn(r.out), c.pictures) << r.out;
        for (const std::string& a : c.arguments) {
            // A file the viewer refuses must still have had its name line. Left out are the
            // switches, missing.jpg, which is skipped before the viewer gets it, and c.jpg in the
            // case where ESC ends the run at b.jpg.
            if (a[0] != '-' && a != "missing.jpg" &&
                !(a == "c.jpg" && c.arguments[0] == "--keys=space,esc")) {
                EXPECT_NE(r.out.find("ファイル名 = B:\\" + a), std::string::npos) << a << "\n" << r.out;
            }
        }
    }
    // Screenshots of the runs after a failure are numbered on, never written over.
    auto shots =
        support::run("kirimon", {"--screenshot=s%d.png", "a.jpg", "cmyk.jpg", "b.jpg"}, p.dir.path(), 30);
    // The failing cmyk.jpg takes no number: a.jpg is written as s0.png and b.jpg, drawn by a later
    // run, as s1.png.
    EXPECT_EQ(shots.exit_code, 4);
    struct stat st;
    EXPECT_EQ(stat(p.dir.file("s0.png").c_str(), &st), 0);
    EXPECT_EQ(stat(p.dir.file("s1.png").c_str(), &st), 0) << "b.jpg's capture";
    EXPECT_NE(support::read_png(p.dir.file("s0.png")).rgb, std::vector<uint8_t>());
    // ESC still ends the whole run, and a later bad file is never reached.
    auto esc = support::run("kirimon", {"--keys=esc", "a.jpg", "b.jpg", "cmyk.jpg"}, p.dir.path(), 30);
    // Code 0 and an empty standard error show that cmyk.jpg was not opened at all; had it been,
    // the code would be 4.
    EXPECT_EQ(esc.exit_code, 0);
    EXPECT_EQ(esc.err, "");
    EXPECT_EQ(pictures_drawn(esc.out), 1u) << esc.out;
}

TEST(KirimonRun, EscOnAPictureEndsTheWholeRun)
{
    Pictures p;
    std::vector<std::string> files = {p.root + "/a.jpg", p.root + "/b.jpg", p.root + "/c.jpg"};
    // The number of name lines tells how far the run got. With "space,esc", space leaves a.jpg and
    // ESC ends the run on b.jpg, so two names appear and c.jpg is not reached.
    struct Case {
        const char* keys;
        size_t shown;
    } cases[] = {{"esc", 1}, {"space,esc", 2}, {"space,return", 3}};
    for (const auto& c : cases) {
        InProcess r = run_in_process(files, c.keys);
        EXPECT_EQ(r.code, 0) << c.keys;
        EXPECT_EQ(count(r.out, "ファイル名 = "), c.shown) << c.keys << "\n" << r.out;
    }
}

TEST(KirimonRun, ThePictureUnderAnAliasInADeepFolderIsDrawn)
{
    Pictures p;
    // 4:4:4, so that libjpeg's decode needs no upsampling of its own.
    support::make_jpeg(p.dir, p.deep + "/café", support::test_picture(64, 48, 3), {"-sample", "1x1"});
    std::string jpeg = p.root + "/" + p.deep + "/café.jpg";
    std::string png = p.dir.file("vram.png");
    // Run in this process with a key script: the one space answers the key wait after the picture.
    // The screen memory is written to the PNG, which is read back below.
    InProcess r = run_in_process({"-m0", "-c2", jpeg}, "space", png);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ファイル名 = B:\\CAF~1.JPG"), std::string::npos) << r.out;
    support::Image vram = support::read_png(png);
    support::Image picture;
    picture.width = 64;
    picture.height = 48;
    picture.rgb.resize(64 * 48 * 3);
    // (640 - 64) / 2 = 288, so the picture's columns 0 to 63 are screen columns 288 to 351.
    // Downwards it is not centred: row 0 is the screen's row 0.
    const int x0 = (640 - 64) / 2; // a narrow picture is centred on the screen
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            std::copy_n(vram.at(x0 + x, y), 3, picture.at(x, y));
    // A likeness in decibels, higher being closer, and not equality: two JPEG decoders may round
    // the same data to slightly different values.
    EXPECT_GT(support::psnr(picture, support::reference_decode(jpeg)), 35.0);
}

TEST(KirimonRun, AFifoIsRefusedAtOnce)
{
    // The launcher refuses it before the program's open; the DOS open
    // refuses non-regular files itself as well (never blocking on a FIFO).
    support::TempDir dir;
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait for ever.
    // The run would then hit its limit of 5 seconds.
    mkfifo(dir.file("p.jpg").c_str(), 0644);
    // The steady clock is not moved by changes to the system time, so the measured duration can be
    // relied on.
    auto start = std::chrono::steady_clock::now();
    auto r = support::run("kirimon", {"p.jpg"}, dir.path(), 5);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(r.timed_out);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(r.exit_code, 2);
    // With a single file nothing is skipped: the viewer still runs and prints its own message, and
    // the English line does not end in "skipped" as it does among several files.
    EXPECT_NE(r.out.find("ＪＰＥＧファイルをオープンできません。"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "kirimon: p.jpg: is a FIFO (named pipe), not a regular file\n");

    mkdir(dir.file("x.jpg").c_str(), 0755);
    auto folder = support::run("kirimon", {"x.jpg"}, dir.path(), 5);
    EXPECT_EQ(folder.exit_code, 2);
    EXPECT_EQ(folder.err, "kirimon: x.jpg: is a folder, not a picture file\n");
    // The trailing dot is an empty extension, as in DOS. Plain /dev/null would be given .jpg and
    // looked for under that name, and the device would not be reached.
    auto device = support::run("kirimon", {"/dev/null."}, dir.path(), 5);
    EXPECT_EQ(device.exit_code, 2);
    EXPECT_EQ(device.err, "kirimon: /dev/null.: is a character device, not a regular file\n");
}

TEST(KirimonRun, StandardInputIsAPicture)
{
    Pictures p;
    std::string bytes = support::read_file(p.dir.file("a.jpg"));
    // The last argument is what the child reads on its standard input. The picture then goes by
    // the made-up name STDIN.JPG on B:.
    auto r = support::run("kirimon", {"-"}, p.dir.path(), 30, bytes);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ファイル名 = B:\\STDIN.JPG\n"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, size_line), 1u);

    // "-" may stand among ordinary files and keeps its place in the order; together with b.jpg and
    // c.jpg that makes three size lines.
    auto among = support::run("kirimon", {"b.jpg", "-", "c.jpg"}, p.dir.path(), 30, bytes);
    EXPECT_EQ(among.exit_code, 0) << among.err;
    EXPECT_NE(among.out.find("\nファイル名 = B:\\STDIN.JPG\n"), std::string::npos) << among.out;
    EXPECT_EQ(count(among.out, size_line), 3u);

    // The English line says "standard input" where a file's name would be, not the made-up
    // STDIN.JPG that the viewer sees.
    auto cut = support::run("kirimon", {"-"}, p.dir.path(), 30, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(cut.exit_code, 3);
    EXPECT_EQ(cut.err, "kirimon: standard input: the file ends before the picture does (it is cut short)\n");
}

TEST(KirimonRun, EnglishLineNamesTheFileAndTheReason)
{
    support::TempDir dir;
    support::make_jpeg(dir, "prog", support::test_picture(64, 48), {"-progressive"});
    support::make_jpeg(dir, "arith", support::test_picture(64, 48), {"-arithmetic"});
    support::make_jpeg(dir, "big", support::test_picture(12000, 16));
    std::string good = support::read_file(support::make_jpeg(dir, "good", support::test_picture(64, 48)));
    // Takes away the end marker and the last of the picture data, while the headers stay whole.
    support::write_file(dir.file("cut.jpg"), good.substr(0, good.size() - 200));
    // The frame header's precision byte made 12.
    std::string twelve = good;
    // FF C0 is the baseline frame marker. Two marker bytes and two length bytes come before the
    // precision, hence the offset of 4. One byte is replaced and none added, so the rest of the
    // file keeps its place.
    size_t sof = twelve.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    twelve[sof + 4] = 12;
    support::write_file(dir.file("twelve.jpg"), twelve);
    mkdir(dir.file("x").c_str(), 0755);

    // Each case pairs the viewer's own message with the English line that explains it. No
    // arguments at all gives code 1 and the usage, while a switch without a file gives 2. In the
    // case "arith" the name gets its .jpg in the English line too.
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string japanese; // the program's own message, still on standard output
        std::string english;
    } cases[] = {
        {{"--as-is", "prog.jpg"},
         3,
         "未サポートのＪＰＥＧフォーマット(194)です。",
         "kirimon: prog.jpg: progressive JPEG (SOF2) is not supported\n"},
        {{"arith", "--as-is"},
         3,
         "フレームが見つかりません(201)。",
         "kirimon: arith.jpg: arithmetic-coded JPEG (SOF9) is not supported\n"},
        {{"big.jpg"},
         4,
         "メモリーが足りません。",
         "kirimon: big.jpg: too wide for the line buffer (12000 pixels; at most 10922)\n"},
        {{"cut.jpg"}, 3, "", "kirimon: cut.jpg: the file ends before the picture does (it is cut short)\n"},
        {{"twelve.jpg"},
         3,
         "データ精度の値(12)が異常です。",
         "kirimon: twelve.jpg: 12-bit samples are not supported (only 8-bit ones)\n"},
        {{"-m4", "good.jpg"},
         2,
         "パラメタ（-m4）の指定が間違っています．",
         "kirimon: -m4: the output mode must be 0, 1, 2, 3, 5, 6 or 8 (see kirimon --help)\n"},
        {{"-w0"},
         2,
         "ＪＰＥＧファイルが指定されてません。",
         "kirimon: no picture file given (see kirimon --help)\n"},
        {{"x/*.gif"}, 2, "ファイルが見つかりません。", "kirimon: x/*.gif: no file matches\n"},
        {{"nothere.jpg"},
         2,
         "ＪＰＥＧファイルをオープンできません。",
         "kirimon: nothere.jpg: no such file\n"},
        {{"x/nothere"},
         2,
         "",
         "kirimon: x/nothere: no such file nothere.jpg (a name without an extension is given .jpg)\n"},
        {{},
         1,
         "使用法 : KIRIMON",
         "kirimon: no picture file given; kirimon --help explains the options in English\n"},
    };
    for (const auto& c : cases) {
        auto r = support::run("kirimon", c.arguments, dir.path(), 30);
        EXPECT_EQ(r.exit_code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.japanese), std::string::npos) << r.out;
        // The two languages are kept apart: the console text must hold no line of the launcher's,
        // so that it stays what the program itself printed.
        EXPECT_EQ(r.out.find("kirimon:"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, c.english) << r.out;
    }
}

TEST(KirimonRun, HelpAndVersionInEnglish)
{
    auto help = support::run("kirimon", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // Each piece of text is looked for from the start of the help, so their order is free but the
    // wording and spacing must match exactly.
    for (const char* words : {"usage: kirimon",
                              "0  full size in colour",
                              "1  full size in monochrome",
                              "2  half size",
                              "3  full size, drawn block by block",
                              "5  reduced to fit the width",
                              "6  reduced to fit the whole screen",
                              "8  one eighth of the size",
                              "-dN",
                              "-lN",
                              "-oN",
                              "-cN",
                              "-iN",
                              "-wN",
                              "-y",
                              "ESC",
                              "TAB",
                              "Front ends",
                              "Exit codes",
                              "pc98 --help",
                              "--as-is",
                              "--auto-rotate",
                              "--display=",
                              "KIRIMON_OPTIONS",
                              "FOLDER"})
        EXPECT_NE(help.out.find(words), std::string::npos) << words;
    EXPECT_EQ(support::run("kirimon", {"-h"}).out, help.out);

    auto version = support::run("kirimon", {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kirimon (Kirimon) 1.06\n");

    // -? is still the program's.
    auto usage = support::run("kirimon", {"-?"});
    // A request for the usage ends with 1, unlike --help, which ends with 0.
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_NE(usage.out.find("使用法 : KIRIMON [options] filename"), std::string::npos);
    EXPECT_EQ(usage.err, "kirimon: the usage is shown above; kirimon --help explains it in English\n");
}

TEST(KirimonRun, Pc98StillPassesEveryArgumentVerbatim)
{
    Pictures p;
    // The machine's options and the program's arguments are two separate lists. The host path
    // reaches the program unchanged, which takes the leading slash for a switch and rejects it.
    // Under kirimon the same path draws the picture.
    auto slash = support::run_pc98({"--display=none"}, {p.root + "/a.jpg"}, p.dir.path());
    EXPECT_EQ(slash.exit_code, 2);
    EXPECT_NE(slash.out.find("パラメタ（" + p.root + "/a.jpg）"), std::string::npos) << slash.out;
    EXPECT_EQ(slash.err, "");
    auto cafe = support::run_pc98({"--display=none"}, {"café.jpg"}, p.dir.path());
    // The file exists, but its real name is refused with 64; the same file opens by its alias
    // below.
    EXPECT_EQ(cafe.exit_code, 64);
    // A DOS name of the search opens under pc98 too: the aliases are the machine's.
    auto alias = support::run_pc98({"--display=none"}, {"CAF~1.JPG"}, p.dir.path());
    EXPECT_EQ(alias.exit_code, 0) << alias.out;
}

TEST(KirimonExplain, MessagesAndTheirNumbers)
{
    struct Case {
        const char* format;
        const char* line;
        // nullopt means that the line does not fit the format at all; a line that fits yields its
        // values as text, in order.
        std::optional<std::vector<std::string>> values;
    } cases[] = {
        {"パラメタ（%s）の指定が間違っています．", "パラメタ（-m4）の指定が間違っています．",
         std::vector<std::string>{"-m4"}},
        {"パラメタ（%s）の指定が間違っています．", "パラメタ（a）b）の指定が間違っています．",
         std::vector<std::string>{"a）b"}},
        {"画像サイズ(%d X %d)が異常です。", "画像サイズ(-5 X 7)が異常です。",
         std::vector<std::string>{"-5", "7"}},
        {"解釈できないマーカー(%X)が現れました。", "解釈できないマーカー(C8)が現れました。",
         std::vector<std::string>{"C8"}},
        {"    : %4d%4d", "    :   12 345", std::vector<std::string>{"12", "345"}},
        {"使用Ｉ／Ｏポート番号は XX%.2X です", "使用Ｉ／Ｏポート番号は XXE1 です",
         std::vector<std::string>{"E1"}},
        {"画像サイズ(%d X %d)が異常です。", "画像サイズ(5 X )が異常です。", std::nullopt},
        {"画像サイズ = %d X %d", "画像サイズ = 5 X 7 and more", std::nullopt},
        {"ファイルが見つかりません。", "ファイルが見つかりません", std::nullopt},
    };
    // The line must fit from end to end: a missing number, a missing final 。 or text left over is
    // no match. "%4d%4d" against "  12 345" gives "12" and "345", without the padding. A %s may
    // itself hold the bracket that closes it, so "a）b" comes out whole.
    for (const auto& c : cases)
        EXPECT_EQ(host::match_message(c.format, c.line), c.values) << c.line;
}

TEST(KirimonExplain, MatchesThatDidNotOpenAreNamedAsTheUserKnowsThem)
{
    Pictures p;
    host::HostInput input;
    // The plan remembers the pattern as typed, and that is how the messages can name the user's
    // folder instead of drive B:.
    host::KirimonPlan plan = host::plan_kirimon({p.root + "/x/*.jpg"}, input);
    plan.config.display = machine::FrontendKind::None;
    // Built after the display is set to None, because the machine is made from the configuration
    // it is handed.
    machine::Machine pc(plan.config);
    std::string typed = p.root + "/x/";
    EXPECT_EQ(host::explain_unopened(plan, pc.dos(), {"B:\\gone.jpg", true, false}),
              "kirimon: " + typed + "gone.jpg: no such file; skipped");
    // The alias is turned back into the real name café.jpg, which is why the machine's DOS is
    // passed along with the plan.
    EXPECT_EQ(host::explain_unopened(plan, pc.dos(), {"B:\\CAF~1.JPG", false, false}),
              "kirimon: " + typed +
                  "café.jpg: skipped: its DOS path is longer than the 127 characters the "
                  "viewer holds");
}

namespace {

TEST(KirimonRun, ProgressiveAndArithmeticFilesDrawAsTheirBaselineReencoding)
{
    support::TempDir dir;
    // Neither side is a multiple of 8 or 16, so the blocks at the right and bottom edges are only
    // partly filled, and these must survive the re-encoding too.
    support::Image picture = support::test_picture(90, 70, 4);
    struct Case {
        const char* name;
        std::vector<std::string> cjpeg;
        bool grey;
        // Options for a second step that turns cjpeg's output into an arithmetic-coded file; null
        // where cjpeg's own file is used.
        const char* jpegtran;
    };
    const std::vector<Case> cases = {
        {"p420", {"-progressive", "-sample", "2x2"}, false, nullptr},
        {"p422", {"-progressive", "-sample", "2x1"}, false, nullptr},
        {"p444", {"-progressive", "-sample", "1x1"}, false, nullptr},
        {"pgrey", {"-progressive", "-grayscale"}, true, nullptr},
        {"prestart", {"-progressive", "-restart", "2"}, false, nullptr},
        {"arith", {"-sample", "2x2"}, false, "-arithmetic"},
        {"parith", {"-sample", "1x2"}, false, "-arithmetic -progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path =
            support::make_jpeg(dir, c.name, c.grey ? support::grey(picture) : picture, c.cjpeg, c.grey);
        if (c.jpegtran) {
            std::string out = dir.file(std::string(c.name) + "-a.jpg");
            ASSERT_EQ(support::shell(std::string("jpegtran ") + c.jpegtran + " -outfile '" + out + "' '" +
                                     path + "'"),
                      0);
            path = out;
        }
        std::string baseline = dir.file(std::string(c.name) + "-opt.jpg");
        // The reference is made apart from the launcher. Without -progressive or -arithmetic
        // jpegtran writes a sequential Huffman file, and it moves the coefficients over without
        // decoding them to pixels.
        ASSERT_EQ(support::shell("jpegtran -optimize -outfile '" + baseline + "' '" + path + "'"), 0);
        for (const char* mode : {"-m8", "-m5", "-m0"}) {
            SCOPED_TRACE(mode);
            std::string shown = dir.file("k.png"), expected = dir.file("p.png");
            auto k =
                support::run("kirimon", {"--display=none", "--vram-dump=" + shown, "-w0", "-i0", mode, path},
                             dir.path(), 30);
            EXPECT_EQ(k.exit_code, 0) << k.out << k.err;
            EXPECT_NE(k.err.find("shown from its lossless baseline re-encoding"), std::string::npos) << k.err;
            // pc98 gets the bare name and runs in the folder, since an absolute path would begin
            // with a slash and be taken for a switch.
            auto p =
                support::run_pc98({"--display=none", "--vram-dump=" + expected},
                                  {"-w0", "-i0", mode, std::string(c.name) + "-opt.jpg"}, dir.path(), 30);
            EXPECT_EQ(p.exit_code, 0) << p.out;
            // Exact equality is right here: both files hold the same coefficients and go through
            // the same viewer in the same mode.
            EXPECT_EQ(support::read_png(shown).rgb, support::read_png(expected).rgb);
        }
        // With --as-is the file goes to the viewer unchanged and is refused, which shows that the
        // pictures above came from the re-encoding.
        auto as_is = support::run("kirimon", {"--display=none", "--as-is", "-w0", path}, dir.path(), 30);
        EXPECT_EQ(as_is.exit_code, 3) << as_is.out;
        EXPECT_NE(as_is.err.find("is not supported"), std::string::npos) << as_is.err;
    }
    // --auto-rotate: the EXIF orientation by a lossless turn, as jpegtran makes it.
    std::string plain = support::read_file(support::make_jpeg(dir, "upright", picture, {"-sample", "2x2"}));
    // An APP1 segment with one EXIF entry: tag 0x0112, orientation, value 6. Its length field 0x22
    // is 34, the 36 bytes less the two of the marker. The 36 is passed because the text holds zero
    // bytes, and the first literal ends after \x22 because the E of Exif would be read as another
    // hex digit.
    std::string exif = std::string("\xFF\xE1\0\x22"
                                   "Exif\0\0"
                                   "MM\0*\0\0\0\x08"
                                   "\0\x01"
                                   "\x01\x12\0\x03\0\0\0\x01"
                                   "\0\x06\0\0"
                                   "\0\0\0\0",
                                   36);
    // The segment goes in right after the two bytes of the start marker, where readers look for
    // EXIF data.
    support::write_file(dir.file("turned.jpg"), plain.substr(0, 2) + exif + plain.substr(2));
    // A lossless turn moves whole blocks. With 2x2 sampling these are 16 pixels high, and 70 = 4 x
    // 16 + 6 leaves a partial row that cannot be turned, so -trim drops it. The launcher has to
    // trim alike for the pixels to agree.
    ASSERT_EQ(support::shell("jpegtran -rotate 90 -trim -outfile '" + dir.file("expected.jpg") + "' '" +
                             dir.file("upright.jpg") + "'"),
              0);
    auto k = support::run(
        "kirimon", {"--display=none", "--auto-rotate", "--vram-dump=k.png", "-w0", "-m0", "turned.jpg"},
        dir.path(), 30);
    EXPECT_EQ(k.exit_code, 0) << k.out << k.err;
    EXPECT_NE(k.err.find("turned.jpg is turned 90° clockwise losslessly"), std::string::npos) << k.err;
    auto e = support::run_pc98({"--display=none", "--vram-dump=p.png"}, {"-w0", "-m0", "expected.jpg"},
                               dir.path(), 30);
    EXPECT_EQ(support::read_png(dir.file("k.png")).rgb, support::read_png(dir.file("p.png")).rgb);
    auto off = support::run("kirimon", {"--display=none", "-w0", "turned.jpg"}, dir.path(), 30);
    EXPECT_EQ(off.err, "") << "off by default";
}

} // namespace

namespace {

// Sets an environment variable for the runs of a scope.
class ScopedEnvironment {
  public:
    // Only the pointer to the name is kept, so the name must outlive the object; the uses here
    // pass literals. Programs started inside the scope inherit the variable.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        setenv(name, value.c_str(), 1);
    }
    // Removes the variable, so that runs after the scope do not see it.
    ~ScopedEnvironment() { unsetenv(name_); }
    // A copy would unset the variable when it went, while the first object's scope was still
    // running.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
};

TEST(KirimonRun, TheLaunchersEdgesAsANewUserMeetsThem)
{
    Pictures p;
    support::make_jpeg(p.dir, "-dash", support::test_picture(64, 48, 7));
    // 3000 pixels is wider than the virtual screen but below the 10922 the line buffer takes, so
    // the picture is drawn with a warning and not refused.
    support::make_jpeg(p.dir, "wide", support::grey(support::test_picture(3000, 16, 2)), {"-grayscale"},
                       true);
    support::make_jpeg(p.dir, "tall", support::test_picture(640, 1200, 3));
    support::write_file(p.dir.file("notes.txt"), "some notes\n");
    // 8 bytes of signature, 4 of length and 4 of chunk name. The count of 16 is given because the
    // string would otherwise end at its first zero byte.
    support::write_file(p.dir.file("pic.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    support::write_file(p.dir.file("anim.gif"), "GIF89a\x10\0\x10\0");
    support::write_file(p.dir.file("empty.jpg"), "");
    // The file's name holds an escape sequence and a bell. Printed as they are they would reach
    // the user's terminal, so the message is expected to show them in the shell's $'...' quoting.
    support::write_file(p.dir.file("\x1b]2;pwned\a.jpg"), "not a picture");
    // Each link points to the other, so following either never ends and the system gives up with
    // an error.
    symlink("loop2.jpg", p.dir.file("loop1.jpg").c_str());
    symlink("loop1.jpg", p.dir.file("loop2.jpg").c_str());
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string err;              // standard error, whole
        std::vector<std::string> out; // each in standard output, in this order
    };
    // After "--" a name may begin with a dash, yet a lone "-" is still standard input. A folder
    // stands for the pictures in it. Warnings about a picture shown in part leave the code at 0:
    // wide.jpg at -m0 loses columns and says so, at -m5 it fits and nothing is said, and -l1024
    // moves the limit named in the message.
    const std::vector<Case> cases = {
        {{"x"}, 0, "", {"ファイル名 = B:\\CAF~1.JPG", "ファイル名 = B:\\one.jpg"}},
        {{"-w0", "x/"}, 0, "", {"ファイル名 = B:\\CAF~1.JPG", "ファイル名 = B:\\one.jpg"}},
        {{"--", "-dash.jpg"}, 0, "", {"ファイル名 = B:\\-dash.jpg", size_line}},
        {{"--", "-dash", "nothere.jpg"},
         2,
         "kirimon: nothere.jpg: no such file; skipped\n",
         {"ファイル名 = B:\\-dash.jpg", size_line}},
        {{"-m5", "--", "-dash", "-"}, // "-" is still standard input, empty here
         3,
         "kirimon: standard input is not a JPEG file\n",
         {"ファイル名 = B:\\-dash.jpg", size_line, "ファイル名 = B:\\STDIN.JPG"}},
        {{"--vram=3", "a.jpg"},
         64,
         "kirimon: --vram: '3' is not a valid value\nkirimon: see pc98 --help for the machine's options\n",
         {}},
        {{"notes.txt"}, 3, "kirimon: notes.txt is not a JPEG file\n", {}},
        {{"pic.png"}, 3, "kirimon: pic.png is not a JPEG file (it is a PNG picture)\n", {}},
        {{"anim.gif", "a.jpg"},
         3,
         "kirimon: anim.gif is not a JPEG file (it is a GIF picture)\n",
         {size_line}},
        {{"empty.jpg"}, 3, "kirimon: empty.jpg is not a JPEG file\n", {}},
        {{"\x1b]2;pwned\a.jpg"}, 3, "kirimon: $'\\033']2;pwned$'\\a'.jpg is not a JPEG file\n", {}},
        {{"loop1.jpg"},
         2,
         "kirimon: loop1.jpg: is a symbolic link loop (too many levels of symbolic links)\n",
         {}},
        {{"a.jpg", "loop1.jpg"},
         2,
         "kirimon: loop1.jpg: is a symbolic link loop (too many levels of symbolic links); skipped\n",
         {size_line}},
        {{"-m0", "wide.jpg"},
         0,
         "kirimon: wide.jpg: wider than the virtual screen: the columns past 2044 are not shown; -m5 or -m6 "
         "fit the "
         "picture to the screen\n",
         {"画像サイズ = 3000 X 16"}},
        {{"-m5", "wide.jpg"}, 0, "", {"画像サイズ = 3000 X 16"}},
        {{"-l1024", "-m0", "wide.jpg"},
         0,
         "kirimon: wide.jpg: wider than the virtual screen: the columns past 1024 are not shown; -m5 or -m6 "
         "fit the "
         "picture to the screen\n",
         {}},
        {{"--vram=1", "--ems=4", "tall.jpg"},
         0,
         "kirimon: tall.jpg: expanded memory (EMS) is too small for the whole picture: only 443 lines can be "
         "scrolled\n",
         {"画像サイズ = 640 X 1200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        auto r = support::run("kirimon", c.arguments, p.dir.path(), 30);
        EXPECT_EQ(r.exit_code, c.code) << r.out;
        EXPECT_EQ(r.err, c.err) << r.out;
        // Checked on its own as well, so that a raw escape byte in a message is reported as such.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        size_t at = 0;
        for (const std::string& text : c.out) {
            size_t found = r.out.find(text, at);
            EXPECT_NE(found, std::string::npos) << text << " in\n" << r.out;
            // When a text is missing the position stays where it was, so the texts after it are
            // still looked for and reported.
            at = found == std::string::npos ? at : found + text.size();
        }
    }

    // KIRIMON_OPTIONS come before the command line's own: the trace of -i2.
    {
        // An unknown word is named and left out, and the run goes on with the valid options around
        // it.
        ScopedEnvironment options("KIRIMON_OPTIONS", "-i2 --as-is nonsense");
        auto r = support::run("kirimon", {"a.jpg"}, p.dir.path(), 30);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("SOF0: Baseline DCT"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "kirimon: KIRIMON_OPTIONS: nonsense is not an option; left out\n");
        // -i0 on the command line comes after the -i2 of the variable and wins, so the trace is
        // gone.
        auto later = support::run("kirimon", {"-i0", "a.jpg"}, p.dir.path(), 30);
        EXPECT_EQ(later.out.find("SOF0: Baseline DCT"), std::string::npos)
            << "the command line's own come after";
    }
    // No descriptor left once standard input is kept: the true reason.
    {
        // Uses up the descriptors under a limit of 64, then frees exactly one. Python's
        // descriptors are closed on exec unless made inheritable, so without that loop kirimon
        // would start with plenty free. The limit itself lasts through execv.
        support::write_file(p.dir.file("fill.py"), R"(import os, resource, sys
resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
fds = []
try:
    while True:
        fds.append(os.open('/dev/null', os.O_RDONLY))
except OSError:
    pass
os.close(fds.pop())  # the one the copy of standard input takes
for fd in fds:
    os.set_inheritable(fd, True)
os.execv(sys.argv[1], sys.argv[1:])
)");
        // execv does not search PATH, so the script needs the program's file name with its folder.
        std::string kirimon = std::string(KIRIMON_BINARY_DIR) + "/kirimon";
        // The shell opens the three redirections before Python starts, so they are in place when
        // the limit is reached and the message can still be written to fill.err.
        int code = support::shell("cd '" + p.dir.path() + "' && python3 fill.py '" + kirimon +
                                  "' --display=none - < a.jpg > /dev/null 2> fill.err");
        EXPECT_EQ(code, 71);
        EXPECT_EQ(support::read_file(p.dir.file("fill.err")),
                  "kirimon: too many open files: no file descriptor is left for the run\n");
    }
    // A progressive picture on standard input is re-encoded like a file.
    {
        std::string prog = support::read_file(
            support::make_jpeg(p.dir, "prog", support::test_picture(64, 48, 7), {"-progressive"}));
        auto r = support::run("kirimon", {"-"}, p.dir.path(), 30, prog);
        // The re-encoding also applies where there is no file name to work from; the line then
        // says "standard input" instead.
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.err,
                  "kirimon: standard input is progressive; shown from its lossless baseline re-encoding\n");
        EXPECT_NE(r.out.find(size_line), std::string::npos) << r.out;
    }
    // Standard input that cannot be kept says why.
    {
        // Standard input is copied to a temporary file first. With TMPDIR naming a folder that
        // does not exist the copy cannot be made, and the system's reason ends up in the message.
        ScopedEnvironment tmp("TMPDIR", p.dir.file("no-such-folder"));
        auto r = support::run("kirimon", {"-"}, p.dir.path(), 30, support::read_file(p.dir.file("a.jpg")));
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "kirimon: -: standard input could not be kept: no such file or directory\n");
    }
}

} // namespace
