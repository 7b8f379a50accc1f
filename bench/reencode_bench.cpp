// The launcher's lossless re-encoding of a progressive photo against
// jpegtran's own time for the same work (-optimize, side by side, each the
// best of several runs) and against the program's drawing of the result.
//   bench_reencode FILE [RUNS]    (pc98 and kirimon from this build tree)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "host/reencode.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best wall time of a shell command over `runs`.
double best_of_command(const std::string& command, int runs)
{
    // Starts above any time a run could take, so the first run replaces it; with `runs` at 0 or
    // below it comes back unchanged.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        // This goes through a shell, so the time includes starting the shell and the program as
        // well as the work itself.
        int status = std::system(command.c_str());
        double took = seconds_since(start);
        // A command that fails early would otherwise pass for a very fast one.
        if (status != 0) {
            std::fprintf(stderr, "bench_reencode: failed: %s\n", command.c_str());
            std::exit(1);
        }
        best = took < best ? took : best;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reencode FILE [RUNS]\n");
        return 2;
    }
    std::string file = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this line from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    host::JpegHeader header = host::read_jpeg_header(bytes);
    std::printf("file: %s, %d x %d, %zu bytes, frame FF%02X\n", file.c_str(), header.width, header.height,
                bytes.size(), header.frame_marker);

    double ours = 1e9, jpegtran = 1e9;
    host::Reencoding last;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that both meet the same state of the machine.
        auto start = Clock::now();
        last = host::reencode_for_program(bytes);
        double took = seconds_since(start);
        ours = took < ours ? took : ours;
        // One run per turn, as the outer loop does the counting. jpegtran reads the file itself
        // each time, while reencode_for_program starts from bytes already in memory.
        double theirs = best_of_command("jpegtran -optimize -outfile /dev/null '" + file + "'", 1);
        jpegtran = theirs < jpegtran ? theirs : jpegtran;
    }
    if (!last.changed) {
        std::fprintf(stderr, "bench_reencode: the file was not re-encoded (%s)\n", last.failure.c_str());
        return 1;
    }
    // pc98 is given /tmp as drive B: and this same file name below, so the two must change
    // together.
    std::string baseline = "/tmp/bench-reencode-baseline.jpg";
    {
        // The inner block closes the stream, and so flushes it, before pc98 reads the file.
        std::ofstream out(baseline, std::ios::binary);
        out.write(reinterpret_cast<const char*>(last.bytes.data()),
                  static_cast<std::streamsize>(last.bytes.size()));
    }
    // jpegtran fails on an empty input, and `|| true` hides that from best_of_command, which would
    // otherwise exit. What remains is roughly the cost of starting.
    double empty =
        best_of_command("jpegtran -optimize -outfile /dev/null /dev/null 2>/dev/null || true", runs);
    std::string pc98 = std::string(KIRIMON_BINARY_DIR) + "/pc98";
    std::string kirimon = std::string(KIRIMON_BINARY_DIR) + "/kirimon";
    // Four backslashes in the literal are two in the string, and the shell turns those into one.
    double draw = best_of_command(
        pc98 + " --display=none --drive=B:/tmp -- -w0 -i0 -m0 B:\\\\bench-reencode-baseline.jpg >/dev/null",
        runs);
    double whole =
        best_of_command(kirimon + " --display=none -w0 -i0 -m0 '" + file + "' >/dev/null 2>&1", runs);
    std::printf("re-encoding in kirimon (in-process):      %8.1f ms\n", ours * 1e3);
    std::printf("jpegtran -optimize (whole process):       %8.1f ms (its start alone about %.1f ms)\n",
                jpegtran * 1e3, empty * 1e3);
    std::printf("pc98 drawing the re-encoding (-m0):       %8.1f ms\n", draw * 1e3);
    std::printf("kirimon on the progressive file (-m0):    %8.1f ms\n", whole * 1e3);
    // Below 1 the re-encoding is the quicker: 30 ms against 40 ms prints 0.75.
    std::printf("re-encoding / jpegtran: %.2f; re-encoding / drawing: %.2f\n", ours / jpegtran, ours / draw);
    std::remove(baseline.c_str());
    return 0;
}
