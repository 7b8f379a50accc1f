// The EMS line store: slot placement, setup outcomes and mapping failures.
#include <gtest/gtest.h>

#include "core/program_state.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "tests/display_view/harness.h"

namespace {

using display_view::quiet_machine;
using display_view::run_on_machine;
using display_view::set_up_and_draw;

TEST(SlotPlace, PagesOfTheRing)
{
    struct Case {
        int16_t slot;
        uint16_t bytes, pages;
        uint16_t page, offset, next_page;
        bool second;
    };
    const Case cases[] = {
        {0, 1920, 200, 0, 0, 1, false},      {8, 1920, 200, 0, 15360, 1, true}, // bytes 15360 to 17279
        {10920, 3, 200, 1, 16376, 2, true},  // ends 5 bytes before the page end
        {5457, 3, 200, 0, 16371, 1, true},   // ends 10 bytes before: still mapped
        {10918, 3, 200, 1, 16370, 2, false}, // ends 11 bytes before
        {8, 1920, 1, 0, 15360, 0, true},     // one page: both physical pages show it
        {51, 1920, 3, 2, 16000, 0, true},    // byte 97920, page 5 of a 3-page ring
    };
    for (const Case& c : cases) {
        SlotPlace p = slot_place(c.slot, c.bytes, c.pages);
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " of " << c.bytes);
        EXPECT_EQ(p.page, c.page);
        EXPECT_EQ(p.offset, c.offset);
        EXPECT_EQ(p.second_page_mapped, c.second);
        if (c.second) {
            EXPECT_EQ(p.next_page, c.next_page);
        }
    }
}

// A 640 x 2000 picture on a 1 MB board (409 lines of video memory) asks for
// 187 pages; what the driver offers decides what is kept.
TEST(EmsSetup, OutcomesByDriver)
{
    struct Case {
        const char* name;
        bool present;
        int pages;
        uint8_t version;
        machine::EmsFault fault;
        int16_t shown_height;
        uint16_t pages_taken;
        int16_t lines_held;
        const char* printed;
    };
    const Case cases[] = {
        {"plenty", true, 2048, 0x40, machine::EmsFault::None, 2000, 187, 2000, ""},
        {"exact", true, 187, 0x40, machine::EmsFault::None, 2000, 187, 2000, ""},
        {"short", true, 10, 0x40, machine::EmsFault::None, 2000, 10, 494,
         "ＥＭＳが不足しています。494ラインしかズリズリできません。\n"},
        {"all used", true, 0, 0x40, machine::EmsFault::None, 409, 0, 0,
         "ＥＭＳが総て使用されています。ズリズリは出来ません。\n"},
        {"no driver", false, 2048, 0x40, machine::EmsFault::None, 409, 0, 0, ""},
        {"version 3.2", true, 2048, 0x32, machine::EmsFault::None, 409, 0, 0, ""},
        {"frame", true, 2048, 0x40, machine::EmsFault::Frame, 409, 0, 0,
         "ＥＭＳファンクショクコールでエラーが発生しました(1)。\n"},
        {"counts", true, 2048, 0x40, machine::EmsFault::Counts, 409, 0, 0,
         "ＥＭＳファンクショクコールでエラーが発生しました(2)。\n"},
        {"alloc", true, 2048, 0x40, machine::EmsFault::Alloc, 409, 0, 0,
         "ＥＭＳファンクショクコールでエラーが発生しました(3)。\n"},
    };
    for (const Case& c : cases) {
        machine::MachineConfig config = quiet_machine();
        config.vram_mb = 1;
        config.ems_present = c.present;
        config.ems_pages = c.pages;
        config.ems_version = c.version;
        config.ems_fault = c.fault;
        EmsStore store{};
        int16_t shown = 0;
        auto run = run_on_machine(config, [&] {
            set_up_and_draw(0, 640, 2000, 0);
            store = g_display.ems;
            shown = g_display.geometry.shown_height;
        });
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(shown, c.shown_height);
        EXPECT_EQ(store.handle != 0, c.pages_taken != 0);
        EXPECT_EQ(store.pages, c.pages_taken);
        if (store.handle != 0) {
            EXPECT_EQ(store.lines_held, c.lines_held);
        }
        EXPECT_EQ(run.out, c.printed);
    }
}

// The half-size mode writes an odd picture's last row pair one row past
// the output height; the store makes room for the line it pushes out.
TEST(EmsSetup, OddHalfSizePictureCountsItsExtraRow)
{
    struct Case {
        int pages;
        uint16_t pages_taken;
        int16_t lines_held;
        const char* printed;
    };
    // 1280 x 1075 at half size: 640 x 537, 129 lines pushed out of 409;
    // 15 pages hold exactly 128 lines of 1920 bytes.
    const Case cases[] = {{16, 16, 537, ""},
                          {15, 15, 536, "ＥＭＳが不足しています。536ラインしかズリズリできません。\n"}};
    for (const Case& c : cases) {
        machine::MachineConfig config = quiet_machine();
        config.vram_mb = 1;
        config.ems_pages = c.pages;
        EmsStore store{};
        auto run = run_on_machine(config, [&] {
            set_up_and_draw(2, 1280, 1075, 0);
            store = g_display.ems;
        });
        ASSERT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(store.pages, c.pages_taken);
        EXPECT_EQ(store.slots, 129);
        EXPECT_EQ(store.lines_held, c.lines_held);
        EXPECT_EQ(run.out, std::string(c.printed) + "縮小サイズ = 640 X 537\n");
    }
}

TEST(EmsStore, MappingFailureStopsWithCodeFive)
{
    for (int failing_call : {1, 2, 40}) {
        machine::MachineConfig config = quiet_machine();
        config.vram_mb = 1;
        config.ems_fault = machine::EmsFault::Map;
        config.ems_fault_map_call = failing_call;
        uint16_t handle_at_failure = 0;
        auto run = run_on_machine(config, [&] {
            set_up_and_draw(0, 640, 2000, 2000);
            handle_at_failure = 1; // not reached
        });
        EXPECT_EQ(run.exit_code, 5) << failing_call;
        EXPECT_EQ(run.out, "ＥＭＳの割り当てに失敗しました。\n");
        EXPECT_EQ(handle_at_failure, 0);
        EXPECT_EQ(g_display.ems.handle, 0) << "the store is released on the way out";
    }
}

} // namespace
