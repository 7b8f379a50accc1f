#include "machine/output_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace machine {

namespace {

// How long a FIFO or device that takes no more may hold a write up.
constexpr int stalled_write_ms = 1000;
constexpr int poll_step_ms = 50;
// Links followed from the name to the file it means.
constexpr int link_limit = 40;

// Text into a buffer of fixed size; false when it does not fit.
struct PathText {
    char text[PATH_MAX];
    size_t size = 0;

    bool set(const char* s) { return (size = 0, append(s)); }
    bool append(const char* s)
    {
        size_t n = std::strlen(s);
        if (size + n >= sizeof text)
            return false;
        std::memcpy(text + size, s, n);
        size += n;
        text[size] = '\0';
        return true;
    }
};

bool append_number(PathText& path, unsigned long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[24];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return path.append(text);
}

// Follows symbolic links from `path` to the name of the file they mean
// (which may not exist yet). 0 or an errno value.
int resolve_links(const char* path, PathText& target)
{
    if (!target.set(path))
        return ENAMETOOLONG;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(target.text, &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        if (links == link_limit)
            return ELOOP;
        char link[PATH_MAX];
        ssize_t n = ::readlink(target.text, link, sizeof link - 1);
        if (n < 0)
            return errno;
        link[n] = '\0';
        if (link[0] == '/') {
            if (!target.set(link))
                return ENAMETOOLONG;
            continue;
        }
        // Relative to the link's folder.
        char* slash = std::strrchr(target.text, '/');
        if (slash) {
            slash[1] = '\0';
            target.size = static_cast<size_t>(slash + 1 - target.text);
        } else {
            target.size = 0;
            target.text[0] = '\0';
        }
        if (!target.append(link))
            return ENAMETOOLONG;
    }
}

// 0, or the errno value of the write that failed.
int write_all(int fd, const char* data, size_t size)
{
    int waited_ms = 0;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN && waited_ms < stalled_write_ms) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, poll_step_ms);
                waited_ms += poll_step_ms;
                continue;
            }
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// A target that is no regular file: written where it is, never created.
int write_in_place(const char* path, const char* data, size_t size)
{
    int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        error = EEXIST; // it changed under the name since it was looked at
    else
        error = write_all(fd, data, size);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

// A regular file or none: the new one is made beside it and renamed over
// it, so that a write that fails (a full disk, the file-size limit) leaves
// the old one whole.
int write_beside(const char* path, const char* data, size_t size)
{
    PathText target;
    if (int error = resolve_links(path, target))
        return error;
    struct stat old;
    const bool exists = ::stat(target.text, &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return write_in_place(target.text, data, size);
    // Where the old file could not be written, nor is it replaced.
    if (exists && ::access(target.text, W_OK) != 0)
        return errno;
    PathText temporary = target;
    if (!temporary.append(".") || !append_number(temporary, static_cast<unsigned long>(::getpid())) ||
        !temporary.append(".tmp"))
        return ENAMETOOLONG;
    int fd = ::open(temporary.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    if (exists) {
        // The file keeps its owner and mode, as a write into it would.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the superuser gives a file away; the mode still stays.
        }
        ::fchmod(fd, old.st_mode & 07777);
    }
    int error = write_all(fd, data, size);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(temporary.text, target.text) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.text);
    return error;
}

} // namespace

int write_output_file(const char* path, const void* data, size_t size)
{
    const int saved_errno = errno;
    struct stat st;
    int error;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : write_in_place(path, static_cast<const char*>(data), size);
    else
        error = write_beside(path, static_cast<const char*>(data), size);
    errno = saved_errno;
    return error;
}

std::string output_failure_reason(int error)
{
    switch (error) {
    case ENXIO:
        return "a FIFO with no reader (or a device that is not there)";
    case EAGAIN:
        return "it took no more within a second";
    case EFBIG:
        return "over the file-size limit (ulimit -f)";
    default:
        return std::strerror(error);
    }
}

} // namespace machine
