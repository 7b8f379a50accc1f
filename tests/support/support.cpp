// The shared test helpers over POSIX processes and pipes, libpng, and the
// machine's own code page 932 layer.
#include "tests/support/support.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <png.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/cp932.h"

namespace support {

// The entries point into environ itself and are not copies, so the list holds only while the
// environment stays unchanged. The names are matched with their "=", so a variable that merely
// begins with DISPLAY is kept.
std::vector<char*> headless_environment()
{
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);
    return envp;
}

RunResult run(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
              double timeout_s, const std::string& stdin_text)
{
    std::string path = std::string(KIRIMON_BINARY_DIR) + "/" + program;
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe))
        throw std::runtime_error("pipe");
    // The child allocates nothing: a child of a process with threads may
    // inherit a lock that another thread held.
    std::vector<char*> argv;
    // argv borrows the characters of path and arguments, which both outlive the fork and the
    // execve.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No display server and no terminal: the machine runs headless.
    std::vector<char*> envp = headless_environment();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child drops its copy of the write end of its own stdin; while it held one, reading
        // stdin would never reach end of file.
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        // execve comes back only on failure. The child then leaves with 127, as a shell does for a
        // command it cannot start, and a failed chdir gives the same code. _exit skips the exit
        // handlers and stdio buffers inherited from the test process.
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent must close its copies of the child's ends: with a write end still open here, the
    // reads below would never see end of file and each run would last until the timeout.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!stdin_text.empty()) {
        ssize_t w = write(in_pipe[1], stdin_text.data(), stdin_text.size());
        (void)w;
    }
    // Closed even when there is no text, so a child that reads stdin gets end of file and does not
    // wait.
    close(in_pipe[1]);
    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    // Both pipes are drained together and before waitpid, since a child that fills one pipe blocks
    // until somebody reads it. The loop ends when both streams reach end of file or the deadline
    // passes.
    while (open_fds > 0) {
        // Worked out afresh on each turn, so output that keeps trickling in cannot extend the
        // limit. The cast drops fractions: with 0.6 ms left the count is 0 and the child is
        // killed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        int r = poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as readable too, because the end of a pipe may be reported without
            // POLLIN and only the read returning 0 tells that it is finished.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[65536];
                ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
                if (n <= 0) {
                    close(fds[i].fd);
                    // poll ignores negative descriptors, so the other stream can go on alone.
                    fds[i].fd = -1;
                    --open_fds;
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                }
            }
        }
    }
    // Closes what is still open after a timeout; streams that ended by themselves are already -1.
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // Reaps the child, killed or not, so that no zombie stays behind.
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult run_pc98(const std::vector<std::string>& machine_options,
                   const std::vector<std::string>& program_arguments, const std::string& cwd,
                   double timeout_s)
{
    std::vector<std::string> args = machine_options;
    args.push_back("--");
    args.insert(args.end(), program_arguments.begin(), program_arguments.end());
    return run("pc98", args, cwd, timeout_s);
}

std::string cp932_to_utf8(const std::string& bytes)
{
    return machine::utf8_from_cp932_replacing(bytes);
}
std::string utf8_to_cp932(const std::string& text)
{
    auto converted = machine::cp932_from_utf8(text);
    if (!converted)
        throw std::runtime_error("not in code page 932: " + text);
    return *converted;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/kirimon-test-XXXXXX";
    char* made = mkdtemp(pattern);
    if (!made)
        throw std::runtime_error("mkdtemp");
    path_ = made;
}

TempDir::~TempDir()
{
    std::string command = "rm -rf '" + path_ + "'";
    int r = std::system(command.c_str());
    (void)r;
}

Image draw(int width, int height, const Painter& paint)
{
    Image image;
    image.width = width;
    image.height = height;
    // The cast comes first so that the product is computed in size_t. The bytes start at zero: a
    // pixel the painter leaves alone is black.
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            paint(x, y, image.at(x, y));
    return image;
}

Image test_picture(int width, int height, int seed)
{
    return draw(width, height, [&](int x, int y, uint8_t p[3]) {
        int s = seed * 37;
        p[0] = static_cast<uint8_t>((x * 255) / (width > 1 ? width - 1 : 1));
        p[1] = static_cast<uint8_t>((y * 255) / (height > 1 ? height - 1 : 1));
        p[2] = static_cast<uint8_t>(((x / 7 + y / 5 + s) % 2) ? 200 : 40);
        // Inverts green in stripes 3 pixels wide, 31 apart. With seed 1, s is 37, and x = 25 gives
        // 62 % 31 = 0, so columns 25 to 27 are the first stripe.
        if ((x + s) % 31 < 3)
            p[1] = 255 - p[1];
        // The lower right quarter gets a red that wraps at 256, which makes sharp edges in place
        // of the smooth gradient.
        if (x > width / 2 && y > height / 2)
            p[0] = static_cast<uint8_t>((x * y + s) & 0xFF);
    });
}

Image grey(const Image& image)
{
    Image g = image;
    for (size_t i = 0; i < g.rgb.size(); i += 3) {
        // The weights add up to 256, so the shift keeps the range: white stays 255, and pure red
        // gives 255 * 77 >> 8 = 76.
        uint8_t v = static_cast<uint8_t>((g.rgb[i] * 77 + g.rgb[i + 1] * 150 + g.rgb[i + 2] * 29) >> 8);
        g.rgb[i] = g.rgb[i + 1] = g.rgb[i + 2] = v;
    }
    return g;
}

void write_ppm(const std::string& path, const Image& image)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << image.width << " " << image.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
}

// Takes the first byte of each pixel as its grey value, so a colour picture should go through
// grey() first; otherwise its red channel is what gets written.
void write_pgm(const std::string& path, const Image& image)
{
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << image.width << " " << image.height << "\n255\n";
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        f.put(static_cast<char>(image.rgb[i]));
}

Image read_pnm(const std::string& path)
{
    std::string bytes = read_file(path);
    std::istringstream in(bytes);
    std::string magic;
    int w, h, maxval;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like spaces.
    in.get();
    Image image;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<size_t>(w) * h * 3);
    size_t pos = static_cast<size_t>(in.tellg());
    if (magic == "P6") {
        std::memcpy(image.rgb.data(), bytes.data() + pos, image.rgb.size());
    } else if (magic == "P5") {
        // Each grey byte is spread over three channels, so callers get RGB whichever kind the file
        // was.
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            image.rgb[i * 3] = image.rgb[i * 3 + 1] = image.rgb[i * 3 + 2] =
                static_cast<uint8_t>(bytes[pos + i]);
    } else {
        throw std::runtime_error("not a PNM file: " + path);
    }
    return image;
}

Image read_png(const std::string& path)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw std::runtime_error("cannot read PNG " + path);
    // Has to be set between the two libpng calls: PNG_IMAGE_SIZE depends on it, and finish_read
    // converts the file's pixels to it.
    png.format = PNG_FORMAT_RGB;
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot decode PNG " + path);
    return image;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int shell(const std::string& command)
{
    int status = std::system(command.c_str());
    // A shell ended by a signal gives -1, which callers testing for nonzero treat as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_jpeg(const TempDir& dir, const std::string& name, const Image& image,
                      const std::vector<std::string>& options, bool as_grey)
{
    std::string source = dir.file(name + (as_grey ? ".pgm" : ".ppm"));
    if (as_grey)
        write_pgm(source, image);
    else
        write_ppm(source, image);
    std::string out = dir.file(name + ".jpg");
    std::string command = "cjpeg";
    // Options are joined without quotes, so the shell splits one such as "-quality 90" into two
    // words.
    for (auto& o : options)
        command += " " + o;
    command += " -outfile '" + out + "' '" + source + "'";
    if (shell(command) != 0)
        throw std::runtime_error("cjpeg failed: " + command);
    return out;
}

Image reference_decode(const std::string& jpeg_path)
{
    char pattern[] = "/tmp/kirimon-ref-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        throw std::runtime_error("mkstemp");
    // Only the unique name is needed; djpeg opens the file again by its path and overwrites it.
    close(fd);
    std::string command = "djpeg -ppm -outfile '" + std::string(pattern) + "' '" + jpeg_path + "'";
    if (shell(command) != 0)
        throw std::runtime_error("djpeg failed: " + command);
    // For a greyscale JPEG djpeg writes P5 even with -ppm, and read_pnm accepts both.
    Image image = read_pnm(pattern);
    unlink(pattern);
    return image;
}

double psnr(const Image& a, const Image& b)
{
    // Pictures of different sizes score 0, so a test asking for a minimum fails without comparing
    // any pixels.
    if (a.width != b.width || a.height != b.height)
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    // Identical pictures would divide by zero below, so they get a fixed 99. For scale, a
    // difference of 1 in every byte gives an mse of 1 and about 48.1 dB.
    if (sum == 0)
        return 99;
    double mse = sum / double(a.rgb.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace support
