// The option scan, the option table and the file name, in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_state.h"
#include "driver/options.h"
#include "driver/reset.h"
#include "driver/run_loop.h"

namespace {

// Table-driven checks that call scan_number, apply_option and resolve_file_name directly, without
// starting the viewer. The scan hands its number back through a reference, while the other two
// leave their results in the global g_state. Each test that uses g_state therefore calls
// reset_program before it applies anything, so that no case sees what an earlier one left behind.
// Rows whose outcome depends on earlier arguments carry those arguments themselves.
struct ScanCase {
    const char* text;
    int result;
    int value; // expected value; the value before the scan is 99
};

} // namespace

TEST(Options, NumberScanBehavesLikePercentD)
{
    // Result 1 means a number was read, 0 that the text holds none, and -1 that it ended before
    // anything but white space. A sign must be followed directly by a digit, so "- 5" gives 0, and
    // reading stops at the first character that does not fit, so "5-3" gives 5. Large numbers wrap
    // in 16 bits: 70000 - 65536 = 4464.
    const ScanCase cases[] = {
        {"", -1, 99},    {"  \t", -1, 99},   {"5", 1, 5},         {"-2", 1, -2},        {"+7", 1, 7},
        {"x", 0, 99},    {"-", 0, 99},       {"+", 0, 99},        {"- 5", 0, 99},       {"  12x", 1, 12},
        {"007", 1, 7},   {"\n3", 1, 3},      {"32767", 1, 32767}, {"32768", 1, -32768}, {"-32768", 1, -32768},
        {"65536", 1, 0}, {"70000", 1, 4464}, {"5-3", 1, 5},
    };
    for (const ScanCase& c : cases) {
        // Set again for each row, so a scan that returns 0 or -1 must be seen to leave the
        // variable alone.
        int16_t value = 99;
        EXPECT_EQ(scan_number(c.text, value), c.result) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

namespace {

struct OptionCase {
    std::vector<const char*> arguments; // applied in order; the last one is judged
    bool accepted;
    // Null in the rows for refused options, where only the return value is checked.
    int16_t ViewerSettings::*field;
    int value;
};

} // namespace

TEST(Options, TableOfOptions)
{
    using VS = ViewerSettings;
    // A letter in place of the number keeps the present setting for -m and -i: -mx leaves 3 after
    // a reset but 5 after -m5. A bare -i sets 1, even after -i7. The kept value must still be in
    // range for -l, so -lx fails at the default 0 and passes after -l700, while -dx fails even
    // after -d3. For -l66176 the wrapped number is 66176 - 65536 = 640.
    const OptionCase cases[] = {
        {{"-m0"}, true, &VS::output_mode, 0},
        {{"-m8"}, true, &VS::output_mode, 8},
        {{"-m4"}, false, nullptr, 0},
        {{"-m7"}, false, nullptr, 0},
        {{"-m9"}, false, nullptr, 0},
        {{"-m-1"}, false, nullptr, 0},
        {{"-m"}, false, nullptr, 0},
        {{"-mx"}, true, &VS::output_mode, 3},
        {{"-m5", "-mx"}, true, &VS::output_mode, 5},
        {{"-m5x"}, true, &VS::output_mode, 5},
        {{"/M5"}, true, &VS::output_mode, 5},
        {{"-M6"}, true, &VS::output_mode, 6},
        {{"-o-5"}, true, &VS::left_offset, -5},
        {{"-ox"}, true, &VS::left_offset, 0},
        {{"-o"}, false, nullptr, 0},
        {{"-c0"}, true, &VS::clear_mode, 0},
        {{"-c2"}, true, &VS::clear_mode, 2},
        {{"-cx"}, true, &VS::clear_mode, 1},
        {{"-c3"}, false, nullptr, 0},
        {{"-c-1"}, false, nullptr, 0},
        {{"-c"}, false, nullptr, 0},
        {{"-i"}, true, &VS::detail_level, 1},
        {{"-i-2"}, true, &VS::detail_level, 1},
        {{"-i7"}, true, &VS::detail_level, 7},
        {{"-i0"}, true, &VS::detail_level, 0},
        {{"-i7", "-ix"}, true, &VS::detail_level, 7},
        {{"-i7", "-i"}, true, &VS::detail_level, 1},
        {{"-w0"}, true, &VS::key_wait, 0},
        {{"-W1"}, true, &VS::key_wait, 1},
        {{"-w2"}, false, nullptr, 0},
        {{"-w"}, false, nullptr, 0},
        {{"-l640"}, true, &VS::width_limit, 640},
        {{"-L2044"}, true, &VS::width_limit, 2044},
        {{"-l639"}, false, nullptr, 0},
        {{"-l2045"}, false, nullptr, 0},
        {{"-l"}, false, nullptr, 0},
        {{"-lx"}, false, nullptr, 0},
        {{"-l700", "-lx"}, true, &VS::width_limit, 700},
        {{"-l66176"}, true, &VS::width_limit, 640}, // the number wraps in 16 bits
        {{"-d0"}, true, &VS::monitor_type, 0},
        {{"-D4"}, true, &VS::monitor_type, 4},
        {{"-d5"}, false, nullptr, 0},
        {{"-d-1"}, false, nullptr, 0},
        {{"-d"}, false, nullptr, 0},
        {{"-dx"}, false, nullptr, 0},
        {{"-d3", "-dx"}, false, nullptr, 0},
        {{"-y"}, true, &VS::multi_resource, -1},
        {{"-yes"}, true, &VS::multi_resource, -1},
        {{"/Y0"}, true, &VS::multi_resource, -1},
        {{"-x"}, false, nullptr, 0},
        {{"-"}, false, nullptr, 0},
        {{"/"}, false, nullptr, 0},
        {{"-\x83\x5C"}, false, nullptr, 0},
    };
    for (const OptionCase& c : cases) {
        // Once per row, not per argument, so that "-m5" still holds when "-mx" follows it.
        reset_program();
        bool accepted = true;
        for (const char* argument : c.arguments)
            accepted = apply_option(argument);
        const std::string name = c.arguments.back();
        EXPECT_EQ(accepted, c.accepted) << name;
        // Reading through a null member pointer is undefined, so refused rows must stop here.
        if (c.field) {
            EXPECT_EQ(g_state.settings.*(c.field), c.value) << name;
        }
    }
}

// The rows above that keep a setting, such as -mx, -ox and -cx, expect these same values.
TEST(Options, Defaults)
{
    reset_program();
    const ViewerSettings& s = g_state.settings;
    EXPECT_EQ(s.output_mode, 3);
    EXPECT_EQ(s.monitor_type, 0);
    EXPECT_EQ(s.width_limit, 0);
    EXPECT_EQ(s.left_offset, 0);
    EXPECT_EQ(s.clear_mode, 1);
    EXPECT_EQ(s.detail_level, 1);
    EXPECT_EQ(s.key_wait, 1);
    EXPECT_EQ(s.multi_resource, 0);
    EXPECT_EQ(s.last_key, 0);
}

namespace {

struct NameCase {
    std::string argument;
    std::string path;
    std::string prefix;
    int wildcard;
};

} // namespace

TEST(FileName, Resolution)
{
    // The extension is added only if the last path component has no dot: the dot in DIR.X does not
    // count, while the bare one ending "PIC." does. The prefix runs up to and including the last
    // backslash or drive colon.
    const NameCase cases[] = {
        {"PIC", "PIC.jpg", "", 0},
        {"PIC.", "PIC.", "", 0},
        {"PIC.JPG", "PIC.JPG", "", 0},
        {"A:\\DIR.X\\PIC", "A:\\DIR.X\\PIC.jpg", "A:\\DIR.X\\", 0},
        {"A:PIC", "A:PIC.jpg", "A:", 0},
        {".\\PIC", ".\\PIC.jpg", ".\\", 0},
        {"*", "*.jpg", "", 1},
        {"A:\\PHOTOS\\*.JPG", "A:\\PHOTOS\\*.JPG", "A:\\PHOTOS\\", 1},
        {"DIR\\P?C", "DIR\\P?C.jpg", "DIR\\", 1},
        {"DIR\\", "DIR\\.jpg", "DIR\\", 0},
        // The second byte of a two-byte character (here 0x5C of U+8868 and
        // U+30BD in code page 932) is no directory separator.
        {"\x95\x5C*", "\x95\x5C*.jpg", "", 1},
        {"D\\\x95\x5C*", "D\\\x95\x5C*.jpg", "D\\", 1},
        {"A.\x83\x5C", "A.\x83\x5C", "", 0},
        {std::string(123, 'N'), std::string(123, 'N') + ".jpg", "", 0},
    };
    for (const NameCase& c : cases) {
        reset_program();
        ASSERT_TRUE(resolve_file_name(c.argument.c_str())) << c.argument;
        EXPECT_EQ(std::string(g_state.run.path), c.path) << c.argument;
        EXPECT_EQ(std::string(g_state.run.prefix), c.prefix) << c.argument;
        EXPECT_EQ(g_state.run.prefix_length, static_cast<int16_t>(c.prefix.size())) << c.argument;
        EXPECT_EQ(g_state.run.wildcard, c.wildcard) << c.argument;
    }
}

// The limit applies after the extension is added: 124 + 4 = 128 is refused, while 123 + 4 = 127
// just fits, typed or added.
TEST(FileName, NoPathLongerThan127Characters)
{
    reset_program();
    EXPECT_FALSE(resolve_file_name(std::string(124, 'N').c_str()));
    EXPECT_FALSE(resolve_file_name((std::string(200, 'N') + ".jpg").c_str()));
    EXPECT_TRUE(resolve_file_name((std::string(123, 'N') + ".jpg").c_str()));
}
