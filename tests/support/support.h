// Shared helpers of the tests: running the executables, drawing pictures,
// making JPEG files with Debian's tools, reading PNG captures.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace support {

struct RunResult {
    int exit_code = -1; // -1 when killed by the timeout or a signal
    std::string out;    // stdout bytes as written
    std::string err;
    bool timed_out = false;
};

// Runs build/<program> (pc98 or kirimon) with `arguments`, in `cwd` when not
// empty, with `stdin_text` on standard input; kills it after `timeout_s`.
RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& cwd = "", double timeout_s = 60, const std::string& stdin_text = "");
// This process's environment without DISPLAY and WAYLAND_DISPLAY, for
// execve (null-terminated; made before a fork, as a child allocates nothing).
std::vector<char*> headless_environment();
// Shorthand: pc98 with machine options, then "--", then program arguments.
RunResult run_pc98(const std::vector<std::string>& machine_options,
                   const std::vector<std::string>& program_arguments, const std::string& cwd = "",
                   double timeout_s = 60);

std::string cp932_to_utf8(const std::string& bytes);
std::string utf8_to_cp932(const std::string& text);

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes per pixel, row by row
    uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

using Painter = std::function<void(int x, int y, uint8_t rgb[3])>;
Image draw(int width, int height, const Painter& paint);
// A busy test picture: gradients, stripes and edges, seeded by `seed`.
Image test_picture(int width, int height, int seed = 1);
Image grey(const Image& image);

void write_ppm(const std::string& path, const Image& image); // P6, or P5 when `grey_only`
void write_pgm(const std::string& path, const Image& image);
Image read_pnm(const std::string& path);
Image read_png(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// cjpeg with `options` from `image` (grey images go in as PGM); returns the
// JPEG path.
std::string make_jpeg(const TempDir& dir, const std::string& name, const Image& image,
                      const std::vector<std::string>& options = {}, bool as_grey = false);
// Any shell command; returns its exit status.
int shell(const std::string& command);
// libjpeg's own decode (djpeg) of a file, as RGB.
Image reference_decode(const std::string& jpeg_path);

double psnr(const Image& a, const Image& b);

} // namespace support
