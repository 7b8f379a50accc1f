// The sanitizer builds' red zones in the state block: a run off the end of
// one array of g_state into the next field is an AddressSanitizer report,
// the last element of each array is still the program's, and the records
// the program assigns whole still copy. Skipped in the normal build, which
// has no red zones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "driver/reset.h"

namespace {

#if defined(KIRIMON_STATE_RED_ZONES)

// Writes one byte at `array + index` through a volatile index, so that the
// compiler sees neither the bound nor the overflow.
void poke(void* array, size_t index)
{
    static volatile size_t where;
    where = index;
    static_cast<volatile uint8_t*>(array)[where] = 0x5A;
}

struct Array {
    const char* name;
    std::function<void*()> start;
    size_t bytes;
};

std::vector<Array> arrays()
{
    ProgramState& s = g_state;
    return {
        {"run.path", [&] { return s.run.path; }, sizeof s.run.path},
        {"run.prefix", [&] { return s.run.prefix; }, sizeof s.run.prefix},
        {"input.data", [&] { return s.input.data; }, sizeof s.input.data},
        {"segment.data", [&] { return s.segment.data; }, sizeof s.segment.data},
        {"frame.components", [&] { return s.frame.components; }, sizeof s.frame.components},
        {"scan.components", [&] { return s.scan.components; }, sizeof s.scan.components},
        {"dc_huffman_tables[0].code_counts", [&] { return s.dc_huffman_tables[0].code_counts; },
         sizeof s.dc_huffman_tables[0].code_counts},
        {"dc_huffman_tables[1].symbol_by_code", [&] { return s.dc_huffman_tables[1].symbol_by_code; },
         sizeof s.dc_huffman_tables[1].symbol_by_code},
        {"ac_huffman_tables[1].symbols", [&] { return s.ac_huffman_tables[1].symbols; },
         sizeof s.ac_huffman_tables[1].symbols},
        {"quant_tables[3].values", [&] { return s.quant_tables[3].values; }, sizeof s.quant_tables[3].values},
        {"quant_tables", [&] { return s.quant_tables; }, sizeof s.quant_tables},
        {"ac_lookahead[0].entries", [&] { return s.ac_lookahead[0].entries; },
         sizeof s.ac_lookahead[0].entries},
        {"ac_skip[1].chains", [&] { return s.ac_skip[1].chains; }, sizeof s.ac_skip[1].chains},
        {"mcu.blocks", [&] { return s.mcu.blocks; }, sizeof s.mcu.blocks},
        {"lines.rows", [&] { return s.lines.rows; }, sizeof s.lines.rows},
        {"fit.column_sums", [&] { return s.fit.column_sums; }, sizeof s.fit.column_sums},
        {"keys.entries[8].new_definition", [&] { return s.keys.entries[8].new_definition; },
         sizeof s.keys.entries[8].new_definition},
        {"keys.entries", [&] { return s.keys.entries; }, sizeof s.keys.entries},
    };
}

TEST(StateRedZonesDeathTest, OneBytePastAnArrayIsReported)
{
    for (const Array& a : arrays()) {
        SCOPED_TRACE(a.name);
        reset_program();
        poke(a.start(), a.bytes - 1); // the last byte is the array's own
        EXPECT_DEATH(poke(a.start(), a.bytes), "AddressSanitizer: use-after-poison");
    }
}

TEST(StateRedZonesDeathTest, WholeRecordsStillCopy)
{
    reset_program();
    g_state.fit.column_sums[799][2] = 7;
    g_state.fit = FitAccumulators{};
    EXPECT_EQ(g_state.fit.column_sums[799][2], 0);

    HuffmanTable table{};
    table.symbols[255] = 0x1234;
    table.code_counts[16] = 3;
    g_state.ac_huffman_tables[1] = table;
    EXPECT_EQ(g_state.ac_huffman_tables[1].symbols[255], 0x1234);
    // A copy out of the state has zeros where the state has red zones, so
    // that two copies of one table compare equal byte for byte.
    HuffmanTable out, again;
    std::memset(static_cast<void*>(&out), 0xEE, sizeof out);
    out = g_state.ac_huffman_tables[1];
    again = g_state.ac_huffman_tables[1];
    EXPECT_EQ(std::memcmp(&out, &again, sizeof out), 0);
    EXPECT_EQ(out.code_counts[16], 3);

    // Still poisoned after the copies, and again after a second reset.
    EXPECT_DEATH(poke(g_state.ac_huffman_tables[1].symbols, sizeof table.symbols), "use-after-poison");
    reset_program();
    EXPECT_DEATH(poke(g_state.fit.column_sums, sizeof g_state.fit.column_sums), "use-after-poison");
}

#else

TEST(StateRedZones, OnlyInTheSanitizerBuilds)
{
    GTEST_SKIP() << "the normal build has no red zones in the state block";
}

#endif

} // namespace
