// kirimon - in a terminal: the picture comes through a pipe on standard
// input, and the terminal view shows it and reads the keys from the
// controlling terminal (/dev/tty), as less does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/frontends/frontend_test_util.h"
#include "tests/support/support.h"

using namespace frontends_test;

namespace {

TEST(StdinPicture, IsShownInTheTerminalWithKeysFromDevTty)
{
    support::TempDir dir;
    std::string picture = support::read_file(support::make_jpeg(dir, "p", support::test_picture(64, 48, 3)));
    ASSERT_LT(picture.size(), 60000u) << "the pipe must hold it whole";
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
    close(pipe_fds[1]);

    // Made before the fork: the child must not allocate.
    std::string path = std::string(KIRIMON_BINARY_DIR) + "/kirimon";
    std::vector<std::string> arguments{path, "--terminal-graphics=blocks", "-"};
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"TERM=xterm-256color", "COLORTERM=truecolor"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
            std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "COLORTERM=", 10) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Pty pty(80, 24);
    pid_t pid = pty.fork_quietly();
    if (pid == 0) {
        // A session of its own, whose controlling terminal is the pty.
        setsid();
        ioctl(pty.slave, TIOCSCTTY, 0);
        dup2(pipe_fds[0], 0);
        dup2(pty.slave, 1);
        dup2(pty.slave, 2);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipe_fds[0]);
    std::string out;
    bool shown = false;
    for (int i = 0; i < 500 && !shown; ++i) {
        out += pty.read_output(10);
        shown = out.find("\xE2\x96\x80") != std::string::npos; // a half-block cell
    }
    EXPECT_TRUE(shown) << out;
    pty.type(" ");
    int status = -1;
    for (int i = 0; i < 500; ++i) {
        out += pty.read_output(10);
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        status = -1;
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "the alternate screen";
}

} // namespace
