// Machine::reset: a machine reset after a run is the machine a fresh one
// would be, for the same configuration or another. Whole viewer runs on a
// reset machine give the exit code, console text, report and video-memory
// dump of a run on a fresh machine, after runs that wrote much of video
// memory and the EMS pages, ended in every way and left files and far
// memory behind; and at device level, memory written every way the
// program can write it reads as zero again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/main.h"
#include "machine/dos.h"
#include "machine/ems_driver.h"
#include "platform/ems.h"
#include "platform/far_memory.h"
#include "rig.h"
#include "tests/support/support.h"

namespace {

using machine::MachineConfig;

struct ViewerRun {
    std::string label;
    MachineConfig config;
    std::vector<std::string> arguments;
};

struct Outcome {
    int exit_code = -1;
    std::string console, report, dump;
};

int open_descriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// One run of the viewer with its console output kept from the test's own.
Outcome run_on(machine::Machine& pc, const support::TempDir& dir, const ViewerRun& run)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    Outcome o;
    o.exit_code = pc.run(kirimon_main, run.arguments);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    o.console = pc.dos().console_text();
    o.report = support::read_file(dir.file("report.json"));
    o.dump = support::read_file(dir.file("dump.png"));
    std::remove(dir.file("report.json").c_str());
    std::remove(dir.file("dump.png").c_str());
    return o;
}

MachineConfig config(const support::TempDir& dir, int vram_mb, int ems_pages, const char* keys = nullptr)
{
    MachineConfig c;
    c.display = machine::FrontendKind::None;
    c.vram_mb = vram_mb;
    c.ems_present = ems_pages > 0;
    c.ems_pages = ems_pages > 0 ? ems_pages : 2048;
    if (keys)
        c.keys = keys;
    c.drives = {{'F', dir.path()}};
    c.report = dir.file("report.json");
    c.vram_dump = dir.file("dump.png");
    return c;
}

void expect_same(const Outcome& fresh, const Outcome& reset)
{
    EXPECT_EQ(reset.exit_code, fresh.exit_code);
    EXPECT_EQ(reset.console, fresh.console);
    EXPECT_EQ(reset.report, fresh.report);
    EXPECT_FALSE(fresh.dump.empty());
    EXPECT_TRUE(reset.dump == fresh.dump) << "the video-memory dumps differ";
}

TEST(MachineReset, RunsOnAResetMachineAreRunsOnAFreshOne)
{
    support::TempDir dir;
    // A tall picture scrolled over with 1 MB of video memory fills the EMS
    // line store; a wide one in mode 0 fills most of 4 MB.
    support::make_jpeg(dir, "tall", support::test_picture(600, 1500, 3), {"-sample", "2x2"});
    support::make_jpeg(dir, "wide", support::test_picture(2000, 500, 4), {"-sample", "2x1"});
    support::make_jpeg(dir, "small", support::test_picture(120, 90, 5), {"-grayscale"});
    {
        // A file that ends in the middle of its data: a fatal stop while
        // the file is open and the line buffers are taken.
        std::string cut = support::read_file(dir.file("wide.jpg"));
        support::write_file(dir.file("cut.jpg"), cut.substr(0, cut.size() / 2));
    }
    const std::vector<ViewerRun> before = {
        {"tall, 1 MB, EMS, scrolled",
         config(dir, 1, 2048, "8,pause:40,x,up*3,space"),
         {"-m0", "F:\\tall.jpg"}},
        {"wide, 4 MB, mode 0", config(dir, 4, 64), {"-m0", "-w0", "F:\\wide.jpg"}},
        {"cut off midway", config(dir, 2, 2048), {"-m3", "-w0", "F:\\cut.jpg"}},
        {"Ctrl-C while decoding", config(dir, 4, 2048, "pause:3,ctrl-c"), {"-m0", "F:\\wide.jpg"}},
        {"two files, -y", config(dir, 1, 4), {"-y", "-w0", "F:\\*.jpg"}},
    };
    const std::vector<ViewerRun> after = {
        {"small, 1 MB, no EMS", config(dir, 1, 0), {"-m3", "F:\\small.jpg"}},
        {"small, 4 MB, mode 8", config(dir, 4, 2048, "tab,space"), {"-m8", "F:\\small.jpg"}},
        {"tall, 2 MB, mode 5", config(dir, 2, 2048, "up*3,space"), {"-m5", "F:\\tall.jpg"}},
        {"nothing drawn: bad option", config(dir, 4, 2048), {"-q", "F:\\small.jpg"}},
    };
    std::vector<Outcome> fresh;
    for (const ViewerRun& r : after) {
        machine::Machine pc(r.config);
        fresh.push_back(run_on(pc, dir, r));
    }
    const int descriptors = open_descriptors();
    for (const ViewerRun& first : before) {
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(first.label + " then " + after[i].label);
            machine::Machine pc(first.config);
            run_on(pc, dir, first);
            pc.reset(after[i].config);
            EXPECT_EQ(pc.dos().far_heap_in_use(), 0u);
            EXPECT_EQ(open_descriptors(), descriptors) << "a file of the first run is still open";
            expect_same(fresh[i], run_on(pc, dir, after[i]));
            // And once more on the same machine, after the second run.
            pc.reset(after[i].config);
            expect_same(fresh[i], run_on(pc, dir, after[i]));
        }
    }
}

ems::Registers call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0)
{
    ems::Registers r{ah, al, bx, dx};
    ems::int67(r);
    return r;
}

bool all_zero(const machine::ZeroedMemory& memory)
{
    for (uint8_t b : memory)
        if (b != 0)
            return false;
    return true;
}

TEST(MachineReset, VideoMemoryIsZeroAgainHoweverItWasWritten)
{
    for (int second_mb : {1, 2, 4}) {
        SCOPED_TRACE(second_mb);
        rig::Rig r(rig::config(machine::PortScheme::A, 0, 4));
        ASSERT_TRUE(r.detect());
        r.wake_up();
        r.select_accelerator();
        r.program_mode(0);
        r.set_pitch(1024);
        // Through the window at both ends of memory and in between (the
        // fast path of the published view), ...
        for (uint32_t pixel : {0u, 300000u, (4u << 20) / 4 - 4096}) {
            r.map_window(pixel);
            for (uint16_t offset = 0; offset < 0x8000; offset += 0x1FF)
                rig::Rig::poke(offset, 0xA5);
        }
        // ... and by the BitBLT engine: a fill with ones, a copy of it
        // backwards, and a clear that leaves ones at the edges of a chunk.
        auto blt = [&](uint8_t rop, uint8_t mode, uint32_t dest, uint32_t source, int bytes, int lines) {
            const uint8_t regs[][2] = {{0x20, static_cast<uint8_t>(bytes - 1)},
                                       {0x21, static_cast<uint8_t>((bytes - 1) >> 8)},
                                       {0x22, static_cast<uint8_t>(lines - 1)},
                                       {0x23, 0},
                                       {0x24, 0x00},
                                       {0x25, 0x10},
                                       {0x26, 0x00},
                                       {0x27, 0x10}, // pitch 4096 bytes
                                       {0x28, static_cast<uint8_t>(dest)},
                                       {0x29, static_cast<uint8_t>(dest >> 8)},
                                       {0x2A, static_cast<uint8_t>(dest >> 16)},
                                       {0x2C, static_cast<uint8_t>(source)},
                                       {0x2D, static_cast<uint8_t>(source >> 8)},
                                       {0x2E, static_cast<uint8_t>(source >> 16)},
                                       {0x30, mode},
                                       {0x32, rop},
                                       {0x31, 0x02}};
            for (const auto& reg : regs)
                r.gr(reg[0], reg[1]);
        };
        blt(0x0E, 0x00, 0x2F0F00, 0, 3000, 5);       // ones
        blt(0x0D, 0x01, 0x1F0000, 0x2F1000, 800, 2); // a copy, backwards
        blt(0x00, 0x00, 0x2F0F10, 0, 2000, 5);       // a clear inside the ones
        EXPECT_FALSE(all_zero(r.board().vram()));
        r.machine().reset(rig::config(machine::PortScheme::A, 0, second_mb));
        EXPECT_EQ(r.board().vram_size(), static_cast<uint32_t>(second_mb) << 20);
        EXPECT_TRUE(all_zero(r.board().vram()));
        // The board is at power-up again: no window until the latches are set.
        EXPECT_FALSE(r.board().accelerator_selected());
        EXPECT_EQ(r.board().vendor_code_selected(), std::nullopt);
        r.machine().reset(rig::config(machine::PortScheme::A, 0, 4));
        EXPECT_TRUE(all_zero(r.board().vram()));
    }
}

TEST(MachineReset, EmsPagesAndViewsAreAsAtStartUp)
{
    rig::Rig r(rig::config());
    const uint16_t frame = call(0x41).bx;
    const uint16_t segment = *r.machine().ems().driver_segment();
    // Pages written through the frame, some given back already; the
    // header and an unmapped physical page written over.
    const uint16_t a = call(0x43, 0, 300).dx;
    const uint16_t b = call(0x43, 0, 5).dx;
    for (uint16_t page : {0, 1, 299}) {
        ASSERT_EQ(call(0x44, 0, page, a).ah, 0);
        std::memset(far_memory::pointer(frame, 0), 0x77, 16384);
    }
    ASSERT_EQ(call(0x44, 1, 4, b).ah, 0);
    std::memset(far_memory::pointer(frame, 16384), 0x66, 16384);
    ASSERT_EQ(call(0x45, 0, 0, b).ah, 0);
    std::memset(far_memory::pointer(frame, 2 * 16384), 0x55, 16); // unmapped
    std::memset(far_memory::pointer(segment, 10), 0x44, 8);       // the driver's name

    r.machine().reset(rig::config());
    machine::EmsDriver& ems = r.machine().ems();
    EXPECT_EQ(ems.handles_open(), 0);
    EXPECT_EQ(ems.pages_peak(), 0);
    EXPECT_EQ(call(0x42).bx, 2048);
    EXPECT_EQ(std::memcmp(far_memory::pointer(segment, 10), "EMMXXXX0", 8), 0);
    EXPECT_EQ(*far_memory::pointer(frame, 2 * 16384), 0xFF);
    const uint16_t c = call(0x43, 0, 2048).dx;
    for (uint16_t page = 0; page < 2048; ++page) {
        ASSERT_EQ(call(0x44, 3, page, c).ah, 0);
        const uint8_t* p = far_memory::pointer(frame, 3 * 16384);
        for (size_t i = 0; i < 16384; i += 61)
            ASSERT_EQ(p[i], 0) << "page " << page;
    }
    // Fewer pages now, and none.
    MachineConfig few = rig::config();
    few.ems_pages = 4;
    r.machine().reset(few);
    EXPECT_EQ(call(0x42).dx, 4);
    MachineConfig none = rig::config();
    none.ems_present = false;
    r.machine().reset(none);
    EXPECT_EQ(r.machine().ems().driver_segment(), std::nullopt);
}

} // namespace
