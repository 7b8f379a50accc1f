// The EMS 4.0 driver at register level, its injected faults, and the page
// frame as far memory.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/ems_driver.h"
#include "platform/ems.h"
#include "platform/far_memory.h"
#include "rig.h"

using machine::EmsFault;
using rig::Rig;

namespace {

ems::Registers call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0)
{
    ems::Registers r{ah, al, bx, dx};
    ems::int67(r);
    return r;
}

machine::MachineConfig ems_config(int pages, EmsFault fault = EmsFault::None, int map_call = 0)
{
    machine::MachineConfig c = rig::config();
    c.ems_pages = pages;
    c.ems_fault = fault;
    c.ems_fault_map_call = map_call;
    return c;
}

} // namespace

TEST(Ems, DriverHeaderStatusVersionFrameCounts)
{
    for (uint8_t version : {0x40, 0x32}) {
        machine::MachineConfig c = ems_config(300);
        c.ems_version = version;
        Rig r(c);
        auto segment = r.machine().ems().driver_segment();
        ASSERT_TRUE(segment);
        EXPECT_EQ(std::memcmp(far_memory::pointer(*segment, 10), "EMMXXXX0", 8), 0);
        EXPECT_EQ(call(0x40).ah, 0);
        auto v = call(0x46);
        EXPECT_EQ(v.ah, 0);
        EXPECT_EQ(v.al, version);
        auto f = call(0x41);
        EXPECT_EQ(f.ah, 0);
        EXPECT_EQ(f.bx, 0xD000); // below the board's window at E000h
        auto n = call(0x42);
        EXPECT_EQ(n.ah, 0);
        EXPECT_EQ(n.bx, 300);
        EXPECT_EQ(n.dx, 300);
        EXPECT_NE(call(0x99).ah, 0);
    }
}

TEST(Ems, AllocationAndRelease)
{
    Rig r(ems_config(100));
    machine::EmsDriver& ems = r.machine().ems();
    auto a = call(0x43, 0, 60);
    ASSERT_EQ(a.ah, 0);
    EXPECT_GT(a.dx, 0);
    EXPECT_EQ(call(0x42).bx, 40);
    EXPECT_EQ(call(0x43, 0, 41).ah, 0x88);  // more than free
    EXPECT_EQ(call(0x43, 0, 101).ah, 0x87); // more than there is
    EXPECT_EQ(call(0x43, 0, 0).ah, 0x89);
    auto b = call(0x43, 0, 40);
    ASSERT_EQ(b.ah, 0);
    EXPECT_NE(a.dx, b.dx);
    EXPECT_EQ(call(0x42).bx, 0);
    EXPECT_EQ(ems.handles_open(), 2);
    EXPECT_EQ(ems.pages_peak(), 100);
    EXPECT_EQ(call(0x45, 0, 0, a.dx).ah, 0);
    EXPECT_EQ(call(0x45, 0, 0, a.dx).ah, 0x83); // already released
    EXPECT_EQ(call(0x45, 0, 0, 0).ah, 0x83);
    EXPECT_EQ(ems.handles_open(), 1);
    EXPECT_EQ(call(0x42).bx, 60);
    auto c = call(0x43, 0, 10);
    ASSERT_EQ(c.ah, 0);
    EXPECT_EQ(ems.pages_peak(), 100);
    EXPECT_EQ(call(0x45, 0, 0, b.dx).ah, 0);
    EXPECT_EQ(call(0x45, 0, 0, c.dx).ah, 0);
    EXPECT_EQ(ems.handles_open(), 0);
    EXPECT_EQ(call(0x42).bx, 100);
}

// Physical pages are views of logical pages: contents stay with the
// logical page across mappings, and two physical pages showing the same
// logical page alias.
TEST(Ems, MappingKeepsContentsAndAliases)
{
    Rig r(ems_config(8));
    const uint16_t frame = call(0x41).bx;
    const uint16_t h = call(0x43, 0, 3).dx;
    auto map = [&](uint8_t physical, uint16_t logical) { return call(0x44, physical, logical, h).ah; };
    ASSERT_EQ(map(0, 0), 0);
    ASSERT_EQ(map(1, 1), 0);
    std::memset(far_memory::pointer(frame, 0), 0x11, 16384);
    std::memset(far_memory::pointer(frame, 16384), 0x22, 16384);
    ASSERT_EQ(map(0, 2), 0);
    ASSERT_EQ(map(1, 0), 0);
    EXPECT_EQ(*far_memory::pointer(frame, 16384 + 16383), 0x11);
    *far_memory::pointer(frame, 5) = 0x33;
    ASSERT_EQ(map(0, 1), 0);
    EXPECT_EQ(*far_memory::pointer(frame, 0), 0x22);
    ASSERT_EQ(map(0, 2), 0);
    EXPECT_EQ(*far_memory::pointer(frame, 5), 0x33);
    // Both physical pages on logical page 0 (a one-page store).
    ASSERT_EQ(map(0, 0), 0);
    ASSERT_EQ(map(1, 0), 0);
    *far_memory::pointer(frame, 100) = 0x44;
    EXPECT_EQ(*far_memory::pointer(frame, 16384 + 100), 0x44);
    // Another segment naming the same address.
    EXPECT_EQ(far_memory::pointer(0xD400, 100), far_memory::pointer(frame, 16384 + 100));
    // Bad arguments.
    EXPECT_EQ(map(4, 0), 0x8B);
    EXPECT_EQ(map(0, 3), 0x8A);
    EXPECT_EQ(call(0x44, 0, 0, static_cast<uint16_t>(h + 1)).ah, 0x83);
}

TEST(Ems, InjectedFaults)
{
    struct Case {
        EmsFault fault;
        uint8_t failing;
    } cases[] = {{EmsFault::Frame, 0x41}, {EmsFault::Counts, 0x42}, {EmsFault::Alloc, 0x43}};
    for (const Case& k : cases) {
        Rig r(ems_config(16, k.fault));
        for (uint8_t f : {0x40, 0x46, 0x41, 0x42, 0x43})
            EXPECT_EQ(call(f, 0, 4).ah != 0, f == k.failing) << int(f);
    }
    // map:3: the third mapping call and every later one fail.
    Rig r(ems_config(16, EmsFault::Map, 3));
    const uint16_t h = call(0x43, 0, 4).dx;
    EXPECT_EQ(call(0x44, 0, 0, h).ah, 0);
    EXPECT_EQ(call(0x44, 1, 1, h).ah, 0);
    EXPECT_NE(call(0x44, 0, 2, h).ah, 0);
    EXPECT_NE(call(0x44, 0, 0, h).ah, 0);
    EXPECT_EQ(call(0x45, 0, 0, h).ah, 0);
}

TEST(Ems, NoDriver)
{
    machine::MachineConfig c = rig::config();
    c.ems_present = false;
    Rig r(c);
    EXPECT_FALSE(r.machine().ems().driver_segment());
    EXPECT_NE(call(0x40).ah, 0);
    EXPECT_NE(far_memory::pointer(0xD000, 0), nullptr);
}

// Every pointer stays inside host memory up to its 16 KB boundary, for any
// segment and offset (AddressSanitizer builds check the writes).
TEST(Ems, PointersAreAlwaysUsableToTheBoundary)
{
    Rig r(ems_config(4));
    const uint16_t h = call(0x43, 0, 1).dx;
    call(0x44, 3, 0, h);
    const auto segment = *r.machine().ems().driver_segment();
    for (uint16_t s : {uint16_t{0x0000}, segment, uint16_t{0xD000}, uint16_t{0xDC00}, uint16_t{0xDFFF},
                       uint16_t{0xFFFF}, uint16_t{0x1234}})
        for (uint16_t o : {uint16_t{0}, uint16_t{1}, uint16_t{0x3FFF}, uint16_t{0x8001}, uint16_t{0xFFFF}}) {
            uint8_t* p = far_memory::pointer(s, o);
            ASSERT_NE(p, nullptr);
            const uint32_t linear = s * 16u + o;
            const uint32_t room = 0x4000 - linear % 0x4000;
            std::memset(p, 0, room);
        }
}

// With cores past the second, the pages of the handle last allocated are
// provided from its first on before any is mapped, and no further than the
// handle; with two cores only from the first page mapped on. A handle given
// back stops it.
TEST(Ems, PopulatesAheadFromTheAllocationOnlyWithManyCores)
{
#if defined(KIRIMON_ADDRESS_SANITIZER)
    GTEST_SKIP() << "no pages are provided ahead under AddressSanitizer";
#endif
    machine::MachineConfig c = ems_config(300);
    c.cores = 4;
    machine::EmsDriver driver(c);
    auto on = [&](uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
        ems::Registers r{ah, al, bx, dx};
        driver.int67(r);
        return r;
    };
    auto steps = [&](bool from_allocation) {
        int taken = 0;
        while (taken < 1000 && driver.populate_ahead(from_allocation))
            ++taken;
        return taken;
    };
    EXPECT_FALSE(driver.storing());
    const ems::Registers first = on(ems::ALLOCATE, 0, 40);
    ASSERT_EQ(first.ah, 0);
    EXPECT_TRUE(driver.storing());
    EXPECT_EQ(steps(false), 0) << "nothing mapped yet";
    const ems::Registers second = on(ems::ALLOCATE, 0, 22);
    ASSERT_EQ(second.ah, 0);
    EXPECT_EQ(steps(true), (22 + 3) / 4) << "the handle last allocated, to its end";
    EXPECT_EQ(steps(true), 0);
    // Its pages read as zero and keep what the program writes.
    ASSERT_EQ(on(ems::MAP_PAGE, 0, 21, second.dx).ah, 0);
    uint8_t* page = driver.pointer(machine::EmsDriver::FRAME_SEGMENT, 0);
    EXPECT_EQ(page[0], 0);
    EXPECT_EQ(page[machine::EmsDriver::PAGE_SIZE - 1], 0);
    page[5] = 7;
    EXPECT_EQ(driver.pointer(machine::EmsDriver::FRAME_SEGMENT, 5)[0], 7);
    ASSERT_EQ(on(ems::DEALLOCATE, 0, 0, second.dx).ah, 0);
    EXPECT_EQ(steps(true), 0) << "given back";
    EXPECT_FALSE(driver.storing()) << "the handle last allocated was given back";

    // The first handle from its first page mapped on, on any core count.
    ASSERT_EQ(on(ems::MAP_PAGE, 0, 30, first.dx).ah, 0);
    EXPECT_EQ(steps(false), (40 - 30 + 3) / 4);
}
