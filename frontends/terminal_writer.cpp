/*
 * Turns a terminal descriptor into a non-blocking one and queues bytes for it in memory. write()
 * appends and calls flush(), which sends from sent_ onward until the queue is empty or the
 * terminal has no room; a later flush() carries on from there. finish() repeats this with poll()
 * up to a deadline, then discards the rest.
 */
#include "frontends/terminal_writer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "frontends/terminal_restore.h"

namespace frontends {

int nonblocking_terminal_output(int fd)
{
    if (fd < 0)
        return fd;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        return fd;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (own >= 0 && ::isatty(own)) {
        ::close(fd);
        return own;
    }
    if (own >= 0)
        ::close(own);
    // O_NONBLOCK belongs to the open file description, so duplicates of fd are affected too; the
    // old flags are handed over only if the change took hold.
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        restore_blocking_at_give_back(fd, flags);
    return fd;
}

void TerminalWriter::write(std::string_view bytes)
{
    if (broken_ || bytes.empty())
        return;
    if (idle()) {
        queue_.clear();
        sent_ = 0;
    }
    queue_.append(bytes);
    flush();
}

bool TerminalWriter::flush()
{
    while (!broken_ && sent_ < queue_.size()) {
        ssize_t n = ::write(fd_, queue_.data() + sent_, queue_.size() - sent_);
        if (n > 0) {
            sent_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        broken_ = true;
        drop();
    }
    bool done = idle();
    if (done) {
        queue_.clear();
        sent_ = 0;
    }
    // Only a partly sent queue counts as cut: 100 of 4000 bytes out sets the mark, none out clears
    // it.
    set_output_unfinished(!done && sent_ > 0);
    return done;
}

bool TerminalWriter::finish(std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!flush()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= end || broken_)
            break;
        // Rounded up: with 0.4 ms left, truncation would give poll() a timeout of 0 and spin until
        // the deadline; this waits 1 ms.
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, ms) < 0 && errno != EINTR)
            break;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            broken_ = true;
            break;
        }
    }
    bool all = idle();
    drop();
    return all;
}

void TerminalWriter::drop()
{
    // What was begun and not finished stays marked, so that the restore
    // closes it before anything else reaches the terminal.
    set_output_unfinished(sent_ > 0 && sent_ < queue_.size());
    queue_.clear();
    sent_ = 0;
}

} // namespace frontends
