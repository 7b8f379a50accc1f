// The viewer with each front end, as a user sees it: in a window on a
// private X server driven by xdotool, in a terminal inside tmux, and with
// neither, where nothing may wait for a keyboard that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "frontends/terminal_cells.h"
#include "tests/frontends/frontend_test_util.h"
#include "tests/frontends/vt_model.h"
#include "tests/support/support.h"

using namespace frontends_test;
using namespace std::chrono_literals;

namespace {

std::string output_of(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 8000ms)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// The viewer started with its output in files and the environment it gets.
class Viewer {
  public:
    Viewer(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
           const std::string& display)
        : out_(cwd + "/viewer.out"), err_(cwd + "/viewer.err")
    {
        std::string path = std::string(KIRIMON_BINARY_DIR) + "/" + program;
        // Everything the child needs is made before the fork: a child of a
        // process with threads must not allocate (it may inherit a lock
        // that another thread held).
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environment{"DISPLAY=" + display};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
                environment.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            int in = open("/dev/null", O_RDONLY);
            int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Viewer()
    {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, or -1 when it has not ended within `limit`.
    int wait(std::chrono::milliseconds limit)
    {
        int status = 0;
        if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
            return -1;
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out() const { return support::read_file(out_); }
    std::string err() const { return support::read_file(err_); }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
    std::string out_, err_;
};

// True when `shot` shows `picture` enlarged by a whole number in both axes.
bool shows_enlarged(const support::Image& shot, const support::Image& picture, int x0 = 0, int y0 = 0,
                    int width = 0, int height = 0)
{
    if (width == 0) {
        width = picture.width;
        height = picture.height;
    }
    if (shot.width % width != 0 || shot.height % height != 0 || shot.width / width != shot.height / height)
        return false;
    int n = shot.width / width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::memcmp(shot.at(x * n, y * n), picture.at(x0 + x, y0 + y), 3) != 0)
                return false;
    return true;
}

// Where in `whole` the window shows its picture, if anywhere.
std::optional<std::pair<int, int>> find_view(const support::Image& shot, const support::Image& whole,
                                             int width, int height)
{
    for (int y = 0; y + height <= whole.height; ++y)
        for (int x = 0; x + width <= whole.width; ++x)
            if (std::memcmp(shot.at(0, 0), whole.at(x, y), 3) == 0 &&
                shows_enlarged(shot, whole, x, y, width, height))
                return std::pair{x, y};
    return std::nullopt;
}

// Where in `whole` the picture `part` lies, pixel for pixel.
std::optional<std::pair<int, int>> locate(const support::Image& part, const support::Image& whole)
{
    for (int y = 0; y + part.height <= whole.height; ++y)
        for (int x = 0; x + part.width <= whole.width; ++x) {
            bool same = true;
            for (int row = 0; row < part.height && same; ++row)
                same = std::memcmp(part.at(0, row), whole.at(x, y + row),
                                   static_cast<size_t>(part.width) * 3) == 0;
            if (same)
                return std::pair{x, y};
        }
    return std::nullopt;
}

// The picture: larger than the 640 x 400 screen in both directions.
struct Photo {
    support::TempDir dir;
    std::string path;
    Photo() { path = support::make_jpeg(dir, "photo", support::test_picture(1024, 768, 7)); }
};

// The monitor's pictures for a key script, as --screenshot captures them,
// and video memory at the end.
struct Reference {
    std::vector<support::Image> shots;
    support::Image vram;
};

Reference reference_run(const Photo& photo, const std::string& keys)
{
    Reference ref;
    auto r =
        support::run_pc98({"--display=none", "--keys=" + keys, "--screenshot=" + photo.dir.file("ref-%d.png"),
                           "--vram-dump=" + photo.dir.file("vram.png")},
                          {"photo.jpg"}, photo.dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (int i = 0;; ++i) {
        std::string name = photo.dir.file("ref-" + std::to_string(i) + ".png");
        if (access(name.c_str(), R_OK) != 0)
            break;
        ref.shots.push_back(support::read_png(name));
    }
    ref.vram = support::read_png(photo.dir.file("vram.png"));
    return ref;
}

} // namespace

TEST(NoFrontEnd, NothingWaitsWithoutDisplayOrTerminal)
{
    Photo photo;
    // No display server, standard input and output are pipes: auto is none,
    // the viewing loop gets return at once.
    auto r = support::run("kirimon", {"photo.jpg"}, photo.dir.path(), 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("photo.jpg"), std::string::npos);

    // A window asked for where no display server answers: said so, and run
    // without a view.
    auto w = support::run_pc98({"--display=window"}, {"photo.jpg"}, photo.dir.path(), 20);
    EXPECT_EQ(w.exit_code, 0);
    EXPECT_NE(w.err.find("pc98: "), std::string::npos);
}

TEST(WindowEndToEnd, ShowsThePictureScrollsAndEnds)
{
    if (!have_program("xdotool") || !have_program("import"))
        GTEST_SKIP() << "needs xdotool and ImageMagick's import";
    PrivateX x;
    if (!x.ok())
        GTEST_SKIP() << "no Xvfb";
    Photo photo;
    Reference ref = reference_run(photo, "shift+right,shift+right,shift+right,space");
    ASSERT_GE(ref.shots.size(), 4u);
    const int sw = ref.shots[0].width, sh = ref.shots[0].height;

    setenv("DISPLAY", x.display().c_str(), 1);
    Viewer viewer("kirimon", {"photo.jpg"}, photo.dir.path(), x.display());
    std::string id;
    ASSERT_TRUE(eventually([&] {
        id = output_of("xdotool search --onlyvisible --class '^kirimon$' 2>/dev/null | head -1");
        while (!id.empty() && id.back() == '\n')
            id.pop_back();
        return !id.empty();
    })) << viewer.err();
    std::string capture_path = photo.dir.file("window.ppm");
    auto capture = [&] {
        // A window gone meanwhile (the viewer ended) would keep import waiting.
        support::shell("timeout 10 import -window " + id + " -depth 8 ppm:" + capture_path + " 2>/dev/null");
        return support::read_pnm(capture_path);
    };
    auto xdotool = [&](const std::string& args) { support::shell("xdotool " + args + " >/dev/null 2>&1"); };

    // The title names the file shown.
    EXPECT_TRUE(eventually([&] {
        return output_of("xprop -id " + id + " _NET_WM_NAME 2>/dev/null")
                   .find("\"Kirimon \u2014 photo.jpg\"") != std::string::npos;
    })) << output_of("xprop -id " + id + " _NET_WM_NAME 2>&1");

    // The accelerator's picture, as the monitor shows it, enlarged.
    support::Image shot;
    EXPECT_TRUE(eventually([&] { return shows_enlarged(shot = capture(), ref.shots[0]); }))
        << "window " << shot.width << "x" << shot.height;
    EXPECT_GE(shot.width, sw);

    // SHIFT with a cursor key: one pixel a press, as the key script moved it.
    xdotool("windowfocus --sync " + id);
    xdotool("key --delay 80 shift+Right shift+Right shift+Right");
    EXPECT_TRUE(eventually([&] { return shows_enlarged(shot = capture(), ref.shots[3]); }));

    // A cursor key held scrolls until let go, and only while held.
    xdotool("keydown Left");
    std::this_thread::sleep_for(300ms);
    xdotool("keyup Left");
    EXPECT_TRUE(eventually([&] { return shows_enlarged(shot = capture(), ref.shots[0]); }));
    xdotool("keydown Up");
    std::this_thread::sleep_for(200ms);
    xdotool("keyup Up");
    std::this_thread::sleep_for(300ms);
    support::Image after_up = capture();
    auto where = find_view(after_up, ref.vram, sw, sh);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->first, 0);
    EXPECT_LT(where->second, 768 - sh); // moved up from the bottom
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(capture().rgb, after_up.rgb); // and stopped when let go

    // TAB: the 98 side with the console text; any key: the picture again.
    xdotool("key Tab");
    EXPECT_TRUE(eventually([&] {
        shot = capture();
        int lit = 0;
        for (int y = 0; y < shot.height / 8; ++y)
            for (int xx = 0; xx < shot.width / 4; ++xx)
                lit += shot.at(xx, y)[0] > 128 && shot.at(xx, y)[1] > 128 && shot.at(xx, y)[2] > 128;
        return lit > 200 && !find_view(shot, ref.vram, sw, sh);
    }));
    xdotool("key x");
    EXPECT_TRUE(
        eventually([&] { return shows_enlarged(capture(), ref.vram, where->first, where->second, sw, sh); }));

    // Space ends the program with its own exit code.
    xdotool("key space");
    EXPECT_EQ(viewer.wait(5000ms), 0) << viewer.err();
    EXPECT_NE(viewer.out().find("photo.jpg"), std::string::npos);
    unsetenv("DISPLAY");
}

TEST(TerminalEndToEnd, ShowsThePictureInTmux)
{
    if (!have_program("tmux"))
        GTEST_SKIP() << "needs tmux";
    Photo photo;
    Reference ref = reference_run(photo, "shift+right,shift+right,shift+right,space");
    ASSERT_GE(ref.shots.size(), 4u);
    // The terminal's cells are aligned to video memory: the frame says
    // where in it the screen lies.
    auto frame_of = [&](const support::Image& image) {
        frontends::MonitorFrame f;
        f.accelerator = true;
        f.width = image.width;
        f.height = image.height;
        f.rgb = image.rgb;
        if (auto origin = locate(image, ref.vram)) {
            f.origin_x = origin->first;
            f.origin_y = origin->second;
        }
        return f;
    };

    std::string socket = "kirimon-test-" + std::to_string(getpid());
    std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    struct Server {
        std::string tmux;
        ~Server() { support::shell(tmux + "kill-server >/dev/null 2>&1"); }
    } server{tmux};
    ASSERT_EQ(support::shell(
                  tmux + "new-session -d -x 100 -y 30 -s k "
                         "\"env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor PS1='kirimon-test$ ' sh\""),
              0);
    support::shell(tmux + "set -g status off");
    auto pane = [&](bool colours) {
        return output_of(tmux + "capture-pane -p -t k" + (colours ? " -e" : ""));
    };
    auto send = [&](const std::string& keys) { support::shell(tmux + "send-keys -t k " + keys); };
    auto screen_of = [](std::string capture) {
        vt::Model screen(100, 30);
        if (!capture.empty() && capture.back() == '\n')
            capture.pop_back(); // the last row's end would scroll
        std::string crlf;
        for (char c : capture) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        screen.feed(crlf);
        return screen;
    };
    auto shows = [&](const support::Image& picture) {
        return screen_of(pane(true)).shows(frontends::fit_picture(frame_of(picture), 100, 30));
    };

    ASSERT_TRUE(eventually([&] { return pane(false).find("kirimon-test$") != std::string::npos; }));
    const std::string title = output_of(tmux + "display -p -t k '#{pane_title}'");
    send("'cd " + photo.dir.path() + " && " + KIRIMON_BINARY_DIR + "/kirimon photo.jpg' Enter");

    // Coloured half blocks: the monitor's picture fitted to 100 x 30 cells.
    EXPECT_TRUE(eventually([&] { return shows(ref.shots[0]); })) << pane(true).substr(0, 400);

    // SHIFT with the arrows: as the key script moved it. (Presses closer
    // together than the viewer's loop would be flushed, as on the machine.
    // In a slow build a frame of the view can outlast those gaps, and the
    // loop would drop a press: each waits for the step before it.)
    for (size_t step = 1; step <= 3; ++step) {
        send("S-Right");
        if (std::getenv("KIRIMON_SLOW_BUILD"))
            EXPECT_TRUE(eventually([&] { return shows(ref.shots[step]); })) << "step " << step;
        else
            std::this_thread::sleep_for(150ms);
    }
    EXPECT_TRUE(eventually([&] { return shows(ref.shots[3]); }));

    // A plain arrow scrolls the rest of the way left. It counts as held for
    // a moment, and the viewer's loop drops keys typed meanwhile: wait. In a
    // slow build (ThreadSanitizer's) a frame of the view takes longer than
    // that moment, so a press may move the picture by a single step: press
    // again, as a user would.
    send("Left");
    if (std::getenv("KIRIMON_SLOW_BUILD"))
        for (int i = 0; i < 5 && !eventually([&] { return shows(ref.shots[0]); }, 1500ms); ++i)
            send("Left");
    EXPECT_TRUE(eventually([&] { return shows(ref.shots[0]); }));
    std::this_thread::sleep_for(400ms);

    // TAB: the normal screen with the console text; any key comes back.
    send("Tab");
    EXPECT_TRUE(eventually([&] {
        std::string text = pane(false);
        return text.find("Kirimon") != std::string::npos && text.find("photo.jpg") != std::string::npos &&
               text.find("\u2580") == std::string::npos;
    })) << pane(false);
    send("x");
    EXPECT_TRUE(eventually([&] { return shows(ref.shots[0]); }));

    // Space ends it; the shell's prompt and the program's messages are on
    // the terminal as it was.
    send("Space");
    EXPECT_TRUE(eventually([&] {
        std::string text = pane(false);
        return text.rfind("kirimon-test$") > text.find("photo.jpg") &&
               text.find("\u2580") == std::string::npos;
    })) << pane(false);
    send("'echo exit=$?' Enter");
    EXPECT_TRUE(eventually([&] { return pane(false).find("exit=0") != std::string::npos; })) << pane(false);
    std::string text = pane(false);
    EXPECT_NE(text.find("Kirimon"), std::string::npos);
    EXPECT_NE(text.find("画像サイズ = 1024 X 768"), std::string::npos) << text;
    // The terminal reads lines again: what is typed is echoed.
    send("'echo typed-back' Enter");
    EXPECT_TRUE(eventually([&] { return pane(false).find("echo typed-back") != std::string::npos; }));
    // No question of the view reached the pane's title (tmux takes an APC
    // string for one).
    EXPECT_EQ(output_of(tmux + "display -p -t k '#{pane_title}'"), title);
}

namespace {

// A picture whose rows are told apart anywhere (no period), as tall as asked.
support::Image tall_picture(int height)
{
    return support::draw(640, height, [](int x, int y, uint8_t rgb[3]) {
        rgb[0] = static_cast<uint8_t>(128 + 127 * std::sin(x / 37.0 + y / 53.0));
        rgb[1] = static_cast<uint8_t>(128 + 127 * std::sin(y / 29.0));
        rgb[2] = static_cast<uint8_t>(128 + 127 * std::cos((x + y) / 41.0));
        if ((x / 64 + y / 64) % 2)
            rgb[0] /= 2;
    });
}

// The row of `whole` where the screenshot `shot` starts (the closest match).
int row_of(const support::Image& shot, const support::Image& whole)
{
    long best = -1;
    int best_y = -1;
    for (int y = 0; y + shot.height <= whole.height; ++y) {
        long sum = 0;
        for (int r = 0; r < shot.height && (best < 0 || sum < best); r += 37)
            for (int x = 0; x < shot.width; x += 29)
                for (int k = 0; k < 3; ++k)
                    sum += std::abs(shot.at(x, r)[k] - whole.at(x, y + r)[k]);
        if (best < 0 || sum < best) {
            best = sum;
            best_y = y;
        }
    }
    return best_y;
}

// bench/pty_pace: a pty answering as `answer`, reading at `rate`, with
// `scenario`; its report.
std::string pty_pace(const support::TempDir& dir, const std::string& options, const std::string& command)
{
    std::string out = dir.file("pace.txt");
    support::shell("cd " + dir.path() + " && " + KIRIMON_BINARY_DIR + "/pty_pace " + options + " -- " +
                   KIRIMON_BINARY_DIR + "/" + command + " >" + out + " 2>&1");
    return support::read_file(out);
}

double number_after(const std::string& text, const std::string& label)
{
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

} // namespace

// A terminal that reads only 200 KB a second holds the machine back no
// more than a fast one: a cursor key held for 3 s moves the picture 1,500
// lines (500 a second), as the screenshots show it; the terminal just gets
// fewer frames.
TEST(TerminalEndToEnd, ASlowTerminalHoldsNothingBack)
{
    support::TempDir dir;
    support::make_jpeg(dir, "tall", tall_picture(3000));
    support::Image whole = support::reference_decode(dir.file("tall.jpg"));
    for (const char* answer : {"kitty", "sixel"}) {
        SCOPED_TRACE(answer);
        support::shell("rm -f " + dir.file("s-*.png"));
        // The keys begin once the first screenshot shows the picture drawn,
        // and the run ends 1 s after them, whatever the terminal has left.
        std::string report = pty_pace(dir,
                                      std::string("--answer=") + answer +
                                          " --rate=200000 --scenario=hold --ready=s-0.png --settle=1",
                                      "pc98 --screenshot=s-%d.png -- tall.jpg");
        int last = 0;
        while (access(dir.file("s-" + std::to_string(last + 1) + ".png").c_str(), R_OK) == 0)
            ++last;
        ASSERT_GE(last, 1) << report;
        int from = row_of(support::read_png(dir.file("s-0.png")), whole);
        int to = row_of(support::read_png(dir.file("s-" + std::to_string(last) + ".png")), whole);
        // A slow build (ThreadSanitizer's) spends long enough encoding a
        // frame on the machine's own thread to lose some of the pace.
        EXPECT_NEAR(from - to, 1500, std::getenv("KIRIMON_SLOW_BUILD") ? 450 : 150) << report;
    }
}

// With a terminal that reads as fast as it can, kitty frames stay small
// also where lines come from EMS (a picture taller than video memory).
TEST(TerminalEndToEnd, KittyFramesStaySmallOverEms)
{
    support::TempDir dir;
    support::make_jpeg(dir, "tall", tall_picture(8000));
    std::string report = pty_pace(dir, "--answer=kitty --scenario=hold --ready=s-0.png --settle=1",
                                  "pc98 --screenshot=s-%d.png -- tall.jpg");
    double average = number_after(report, "frames/s, "); // KB a frame
    double rate = number_after(report.substr(report.find("typed")), "frames, ");
    EXPECT_GT(average, 0) << report;
    // A slow build (ThreadSanitizer's) paints fewer frames, each with the
    // rows of the steps since the last.
    double limit = std::getenv("KIRIMON_SLOW_BUILD") && rate > 0 ? 30.0 * std::max(1.0, 60.0 / rate) : 30.0;
    EXPECT_LE(average, limit) << report;
}

// SIGTERM while the terminal reads nothing at all: the run ends at once
// with 143 and its report.
TEST(TerminalEndToEnd, EndsOnSigtermWhileTheTerminalDoesNotRead)
{
    support::TempDir dir;
    support::make_jpeg(dir, "tall", tall_picture(3000));
    std::string report = pty_pace(dir, "--answer=kitty --scenario=stall-term --ready=s-0.png",
                                  "pc98 --screenshot=s-%d.png --report=report.json -- tall.jpg");
    EXPECT_NE(report.find("exit 143"), std::string::npos) << report;
    double took = number_after(report, "ended ");
    EXPECT_GE(took, 0) << report;
    EXPECT_LT(took, 1.0) << report;
    EXPECT_NE(support::read_file(dir.file("report.json")).find("\"exit_code\": 143"), std::string::npos);
}

// The window destroyed by another client, or the X server gone: the run
// ends within moments with a line of its own and code 69, the machine given
// back as the report shows, rather than by Xlib's exit(1).
TEST(WindowEndToEnd, LosingTheXConnectionEndsTheRunWithTheMachineGivenBack)
{
    if (!have_program("xdotool"))
        GTEST_SKIP() << "needs xdotool";
    support::TempDir dir;
    support::make_jpeg(dir, "p", support::test_picture(320, 200));
    struct Case {
        const char* what;
        bool server_killed; // else xdotool windowclose
        const char* line;
    };
    for (const Case& c : {Case{"windowclose", false, "pc98: the window's X connection failed"},
                          Case{"X server killed", true, "pc98: the connection to the X server was lost"}}) {
        SCOPED_TRACE(c.what);
        PrivateX x;
        if (!x.ok())
            GTEST_SKIP() << "no Xvfb";
        const std::string report = dir.file("r.json");
        unlink(report.c_str());
        Viewer viewer("pc98", {"--display=window", "--report=" + report, "--", "p.jpg"}, dir.path(),
                      x.display());
        std::string id;
        ASSERT_TRUE(eventually([&] {
            id = output_of("DISPLAY=" + x.display() +
                           " xdotool search --onlyvisible --class '^pc98$' 2>/dev/null | head -1");
            while (!id.empty() && id.back() == '\n')
                id.pop_back();
            return !id.empty();
        })) << viewer.err();
        std::this_thread::sleep_for(300ms); // drawn; waiting for a key
        if (c.server_killed)
            x.stop();
        else
            support::shell("DISPLAY=" + x.display() + " xdotool windowclose " + id + " >/dev/null 2>&1");
        EXPECT_EQ(viewer.wait(10000ms), 69) << viewer.err();
        EXPECT_NE(viewer.err().find(c.line), std::string::npos) << viewer.err();
        const std::string json = support::read_file(report);
        EXPECT_NE(json.find("\"exit_code\": 69,"), std::string::npos) << json;
        EXPECT_NE(json.find("\"monitor\": \"98\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"key_definitions_restored\": true"), std::string::npos) << json;
    }
}
