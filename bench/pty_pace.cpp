// Runs a command on a pseudo-terminal that answers the terminal view's
// questions as a chosen kind of terminal, types keys as a user would, and
// reports what reached the terminal: frames (synchronized updates) a
// second, bytes a frame, bytes outside the frames, and for kitty graphics
// the size of the frames that only moved the placement.
//
//   pty_pace [options] -- command [arguments]
//     --size=COLUMNSxROWS   the terminal (160x50)
//     --answer=direct|kitty|sixel|palette|none
//                           24-bit colour (COLORTERM), kitty graphics, sixel
//                           (device attributes with 4), 256 colours only, or
//                           a terminal that answers nothing (direct)
//     --scenario=hold|digit|digit-stop|idle|stall-term
//                           hold: cursor up every 30 ms for 3 s; digit: '8'
//                           and wait until the picture stops; digit-stop:
//                           '8', then 'x' 1 s later; idle: nothing;
//                           stall-term: the key held for 1 s, then the
//                           terminal reads nothing more and the command
//                           gets SIGTERM 0.5 s later (how long it takes to
//                           end, and its exit code)
//     --key=up|down|left|right  the cursor key of hold (up)
//     --rate=BYTES          read at most BYTES a second (as fast as it can)
//     --frame-editing=yes|no  a kitty terminal answers the frame editing
//                           question (yes)
//     --ready=FILE          the picture counts as drawn once FILE exists
//                           (a first --screenshot), not once the terminal
//                           has been quiet for a second
//     --settle=SECONDS      after the keys, wait at most this long for the
//                           terminal to be quiet (30)
//   The command is ended with a space after the scenario.
#include <pty.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

int master = -1;
std::string all;     // everything the command wrote
std::string scanned; // what the question scanner has looked at
std::string answer = "direct";
double rate = 0;                                   // bytes a second the terminal reads, 0: no limit
bool frame_editing = true;                         // a kitty terminal that edits frames
bool reading = true;                               // false: a terminal that reads nothing
size_t consumed = 0;                               // bytes read since t0
std::vector<std::pair<double, size_t>> frame_ends; // time, offset of the end of each frame
Clock::time_point t0;

double seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t - t0).count();
}

void reply(const std::string& s)
{
    if (write(master, s.data(), s.size()) < 0)
        std::perror("write");
}

// Answers the questions that arrived, as the chosen terminal would.
void answer_questions(size_t from)
{
    size_t start = from > 16 ? from - 16 : 0;
    std::string_view s(all);
    auto find = [&](const char* q, size_t& at) {
        size_t i = s.find(q, at);
        if (i == std::string_view::npos || i + std::strlen(q) <= from)
            return false;
        at = i + 1;
        return true;
    };
    size_t at = start;
    while (find("\x1b_Gi=31,", at))
        if (answer == "kitty")
            reply("\x1b_Gi=31;OK\x1b\\");
    at = start;
    while (find("\x1b_Gi=32,a=f,", at))
        if (answer == "kitty" && frame_editing)
            reply("\x1b_Gi=32,r=1;OK\x1b\\");
    at = start;
    while (find("\x1b[16t", at))
        if (answer != "none")
            reply("\x1b[6;20;10t");
    at = start;
    while (find("\x1bP$qm", at))
        if (answer == "direct")
            reply("\x1bP1$r0;48:2::1:2:3m\x1b\\");
    at = start;
    while (find("\x1b[c", at)) {
        if (answer == "sixel")
            reply("\x1b[?62;4;22c");
        else if (answer != "none")
            reply("\x1b[?62;22c");
    }
}

void pump(int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto now = Clock::now();
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (left < 0)
            left = 0;
        size_t room = 65536;
        if (!reading || rate > 0) {
            // A slow terminal: no more than its rate allows so far.
            double allowed = reading ? rate * seconds(now) - static_cast<double>(consumed) : 0;
            if (allowed < 1) {
                if (left == 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 2)));
                continue;
            }
            room = std::min<size_t>(room, static_cast<size_t>(allowed));
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, left) > 0 && (p.revents & POLLIN)) {
            char buffer[65536];
            ssize_t n = read(master, buffer, room);
            if (n > 0) {
                consumed += static_cast<size_t>(n);
                size_t from = all.size();
                all.append(buffer, static_cast<size_t>(n));
                answer_questions(from);
                size_t search = from >= 8 ? from - 8 : 0;
                for (size_t i = all.find("\x1b[?2026l", search); i != std::string::npos;
                     i = all.find("\x1b[?2026l", i + 1))
                    if (i + 8 > from)
                        frame_ends.emplace_back(seconds(Clock::now()), i + 8);
                continue;
            }
            if (n <= 0 && left == 0)
                return;
            if (n <= 0)
                return;
        }
        if (Clock::now() >= end)
            return;
    }
}

// Waits until the command has been quiet for `quiet_ms` (at most `limit_ms`).
void settle(int quiet_ms, int limit_ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
        size_t before = all.size();
        pump(quiet_ms);
        if (all.size() == before && !frame_ends.empty())
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    int columns = 160, rows = 50;
    std::string ready;
    double settle_limit = 30;
    std::string scenario = "hold", key = "\x1b[A";
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        std::string a = argv[i];
        if (a.rfind("--size=", 0) == 0)
            std::sscanf(a.c_str() + 7, "%dx%d", &columns, &rows);
        else if (a.rfind("--answer=", 0) == 0)
            answer = a.substr(9);
        else if (a.rfind("--scenario=", 0) == 0)
            scenario = a.substr(11);
        else if (a.rfind("--rate=", 0) == 0)
            rate = std::atof(a.c_str() + 7);
        else if (a.rfind("--ready=", 0) == 0)
            ready = a.substr(8);
        else if (a.rfind("--settle=", 0) == 0)
            settle_limit = std::atof(a.c_str() + 9);
        else if (a == "--frame-editing=no")
            frame_editing = false;
        else if (a == "--key=down")
            key = "\x1b[B";
        else if (a == "--key=left")
            key = "\x1b[D";
        else if (a == "--key=right")
            key = "\x1b[C";
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: pty_pace [options] -- command [arguments]\n");
        return 2;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        if (answer == "direct")
            setenv("COLORTERM", "truecolor", 1);
        else
            unsetenv("COLORTERM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execvp(argv[i + 1], argv + i + 1);
        _exit(127);
    }
    t0 = Clock::now();
    if (ready.empty()) {
        settle(1000, 20000); // the picture drawn
    } else {
        for (int k = 0; k < 6000 && access(ready.c_str(), F_OK) != 0; ++k)
            pump(10);
        pump(300);
    }
    size_t drawn_frames = frame_ends.size(), drawn_bytes = all.size();
    double start = seconds(Clock::now());
    if (scenario == "hold") {
        auto next = Clock::now();
        for (int k = 0; k < 100; ++k) { // 3 s
            reply(key);
            next += std::chrono::milliseconds(30);
            pump(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
        }
    } else if (scenario == "digit") {
        reply("8");
    } else if (scenario == "digit-stop") {
        reply("8");
        pump(1000);
        reply("x");
    } else if (scenario == "stall-term") {
        auto next = Clock::now();
        for (int k = 0; k < 33; ++k) {
            reply(key);
            next += std::chrono::milliseconds(30);
            pump(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
        }
        reading = false;
        for (int k = 0; k < 17; ++k) {
            reply(key);
            pump(30);
        }
        auto asked = Clock::now();
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() - asked < std::chrono::seconds(10))
            pump(1);
        double took = std::chrono::duration<double>(Clock::now() - asked).count();
        if (WIFEXITED(status))
            std::printf("ended %.2f s after SIGTERM, exit %d\n", took, WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            std::printf("ended %.2f s after SIGTERM, by signal %d\n", took, WTERMSIG(status));
        else
            std::printf("still running %.2f s after SIGTERM\n", took);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        return 0;
    }
    double stop_keys = seconds(Clock::now());
    settle(1000, static_cast<int>(settle_limit * 1000));
    double last_frame = frame_ends.empty() ? 0 : frame_ends.back().first;
    size_t window_frames = 0, window_bytes = 0, in_frames = 0, max_frame = 0;
    std::vector<size_t> move_only;
    size_t previous_end = drawn_bytes;
    for (size_t f = drawn_frames; f < frame_ends.size(); ++f) {
        size_t end = frame_ends[f].second;
        size_t begin = all.rfind("\x1b[?2026h", end - 8);
        if (begin == std::string::npos || begin < previous_end)
            begin = previous_end;
        size_t bytes = end - begin;
        in_frames += bytes;
        max_frame = std::max(max_frame, bytes);
        if (frame_ends[f].first <= stop_keys + 0.05) {
            ++window_frames;
            window_bytes += bytes;
        }
        std::string_view frame(all.data() + begin, bytes);
        if (frame.find("a=p,") != std::string_view::npos && frame.find("a=t,") == std::string_view::npos &&
            frame.find("a=f,") == std::string_view::npos)
            move_only.push_back(bytes);
        previous_end = end;
    }
    size_t after = all.size() - drawn_bytes;
    double span = stop_keys - start;
    std::printf("scenario %s, answer %s, %dx%d\n", scenario.c_str(), answer.c_str(), columns, rows);
    std::printf("first picture: %zu frames, %zu bytes\n", drawn_frames, drawn_bytes);
    std::printf(
        "while keys were typed (%.2f s): %zu frames, %.1f frames/s, %.1f KB/frame on average, max %.1f KB\n",
        span, window_frames, window_frames / span,
        window_frames ? window_bytes / 1024.0 / window_frames : 0.0, max_frame / 1024.0);
    std::printf("bytes after the first picture outside synchronized frames: %zu of %zu\n", after - in_frames,
                after);
    std::printf("last frame %.2f s after the keys began\n", last_frame - start);
    if (!move_only.empty()) {
        std::sort(move_only.begin(), move_only.end());
        std::printf("kitty frames that only moved the placement: %zu, median %zu bytes, max %zu bytes\n",
                    move_only.size(), move_only[move_only.size() / 2], move_only.back());
    }
    std::printf("graphics seen: kitty %s, sixel %s, half blocks %s\n",
                all.find("\x1b_Ga=t") != std::string::npos ? "yes" : "no",
                all.find("\x1bP0;1;0q") != std::string::npos || all.find("q\"1;1") != std::string::npos
                    ? "yes"
                    : "no",
                all.find("\xE2\x96\x80") != std::string::npos ? "yes" : "no");
    reply(" ");
    pump(500);
    reply(" ");
    pump(500);
    int status = 0;
    for (int k = 0; k < 50 && waitpid(pid, &status, WNOHANG) == 0; ++k)
        pump(100);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    if (const char* dump = std::getenv("PTY_PACE_DUMP")) {
        FILE* f = std::fopen(dump, "wb");
        if (f) {
            std::fwrite(all.data(), 1, all.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
