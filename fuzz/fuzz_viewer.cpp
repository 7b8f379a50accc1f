// libFuzzer target: the whole viewer on an emulated PC-98 that is reset to
// a fresh machine for every input (Machine::reset keeps the host memory of
// video memory and the EMS pages and clears only what the last run wrote).
// The structure-aware mutator is in fuzz/jpeg_mutator.
//
// Input layout: three option bytes, then the file the viewer is given.
//   byte 0: bits 0-2 output mode (0 1 2 3 5 6 8, 7 = none given: the
//           default 3), bit 3 -y, bits 4-5 detail level (1, 0, 2, 5),
//           bits 6-7 monitor type (-d0 to -d3)
//   byte 1: bits 0-1 video memory (1, 2, 4, 4 MB), bits 2-3 EMS (2048 pages,
//           none, 4 pages, 64 pages), bits 4-6 key script, bit 7 a far heap
//           of 128 KB instead of 560 KB
//   byte 2: bits 0-2 left offset (none, 8, 64, 640, 2000, -8, -640, 32767),
//           bits 3-4 clear mode (none given, 0, 2, 1), bits 5-6 width limit
//           (automatic, 640, 1024, 2044), bit 7 -w0
// Missing option bytes count as zero. tests/malformed replays findings with
// the same tables.
//
// The machine has two cores, so that entropy decoding runs on the second,
// or six for an input of odd length, so that a large enough frame has its
// restart intervals, or its pieces, decoded on the cores past the first.
// After every run the machine must have been given back what the program
// took (the 98-side monitor, the nine key definitions, no EMS handle open,
// port 0x6A back at 1 when a mode was programmed, the second core idle) and
// the exit code must be one the program can give; anything else aborts, so
// libFuzzer reports it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "driver/main.h"
#include "machine/board.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/worker.h"

#include "fuzz/fuzz_options.h"
#include "fuzz/jpeg_mutator.h"

namespace {

// The input, in an anonymous memory file that goes with the process however
// it ends (a signal, SIGKILL included, leaves nothing behind); the machine
// opens it by its /proc name from a drive that lists it alone.
int g_input = -1;
std::string g_file;
bool g_verbose = false;

void fail(const char* what, int code)
{
    std::fprintf(stderr, "fuzz_viewer: %s (exit code %d)\n", what, code);
    std::abort();
}

void write_input(const uint8_t* data, size_t size)
{
    if (::ftruncate(g_input, 0) != 0) {
        std::perror("fuzz_viewer: ftruncate");
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(g_input, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::perror("fuzz_viewer: pwrite");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
}

// The configuration the machine waits in between inputs.
const machine::MachineConfig& idle_config()
{
    static const machine::MachineConfig idle = [] {
        machine::MachineConfig config;
        config.display = machine::FrontendKind::None;
        return config;
    }();
    return idle;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // One memory file per process, so that parallel workers do not share it.
    g_input = ::memfd_create("kirimon-fuzz-input", MFD_CLOEXEC);
    if (g_input < 0) {
        std::perror("fuzz_viewer: memfd_create");
        std::abort();
    }
    g_file = "/proc/self/fd/" + std::to_string(g_input);
    // The viewer's console output is of no interest to the fuzzer and would
    // cost a write per line; KIRIMON_FUZZ_VERBOSE=1 keeps it (for a crasher).
    g_verbose = std::getenv("KIRIMON_FUZZ_VERBOSE") != nullptr;
    if (!g_verbose) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            std::fflush(stdout);
            ::dup2(null, 1);
            ::close(null);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t b0 = size > 0 ? data[0] : 0;
    uint8_t b1 = size > 1 ? data[1] : 0;
    uint8_t b2 = size > 2 ? data[2] : 0;
    size_t skip = size < 3 ? size : 3;
    write_input(data + skip, size - skip);

    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    const fuzz::FuzzOptions options = fuzz::decode_options(b0, b1, b2);
    config.vram_mb = options.vram_mb;
    config.ems_present = options.ems_pages != 0;
    config.ems_pages = options.ems_pages != 0 ? options.ems_pages : 2048;
    if (options.keys)
        config.keys = options.keys;
    config.far_heap_kb = options.far_heap_kb;
    config.listed_drives = {{'F', {{"IN.JPG", g_file}}}};
    // Two or six cores whatever the host has: entropy decoding runs ahead
    // on the second, or in pieces on five, with every stop, restart marker
    // and break it meets.
    config.cores = (size & 1) ? 6 : 2;

    std::vector<std::string> arguments = options.arguments;
    arguments.push_back("F:\\in.jpg");

    // The program's entry point resets everything the program holds; the
    // machine is reset here, kept from one input to the next.
    static std::unique_ptr<machine::Machine> machine;
    if (machine)
        machine->reset(config);
    else
        machine = std::make_unique<machine::Machine>(config);
    machine::Machine& pc = *machine;
    {
        const int code = pc.run(kirimon_main, arguments);
        if (g_verbose)
            std::fprintf(stderr, "fuzz_viewer: exit code %d, far heap peak %llu\n", code,
                         static_cast<unsigned long long>(pc.dos().far_heap_peak_bytes()));
        if (code < 0 || code > 5)
            fail("exit code the program never gives", code);
        if (pc.board().accelerator_selected())
            fail("the monitor still shows the accelerator", code);
        if (!pc.keyboard().definitions_restored())
            fail("key definitions not restored", code);
        if (pc.ems().handles_open() != 0)
            fail("EMS handle left open", code);
        if (pc.worker().job_running())
            fail("a core past the first still decodes", code);
        if (pc.port_6a() != -1 && pc.port_6a() != 1)
            fail("port 0x6A not given back", code);
        if (pc.dos().far_heap_peak_bytes() > static_cast<uint64_t>(config.far_heap_kb) * 1024)
            fail("far heap above its limit", code);
        if (g_verbose && pc.dos().far_heap_in_use() != 0)
            std::fprintf(stderr, "fuzz_viewer: far heap left in use: %llu\n",
                         static_cast<unsigned long long>(pc.dos().far_heap_in_use()));
    }
    // What the run allocated (the devices, the far heap, the console text)
    // is given back before the input ends, and the idle machine holds the
    // same allocations after every input: libFuzzer takes an input that
    // leaves more allocations than it found for a possible leak and runs it
    // again under the leak checker.
    pc.reset(idle_config());
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    return fuzz::mutate_jpeg_input(data, size, max_size, seed);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t max_out_size,
                                            unsigned int seed)
{
    return fuzz::cross_jpeg_inputs(data1, size1, data2, size2, out, max_out_size, seed);
}
