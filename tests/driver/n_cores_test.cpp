// The viewer on more than two cores, where the cores past the first decode
// the scan's data in pieces at once, against the viewer on one: every run
// of the table must give the same console bytes, exit code, report and
// whole video memory on 3, 4 and 8 cores, over samplings, restart intervals
// of one MCU to several rows, columns stepped over, restart traces, and
// data that end, break or are numbered wrongly at any point, so that the
// pieces stop being what one core decodes there. Pictures without restart
// markers are decoded speculatively in pieces: there the data end, break or
// turn to noise at any point too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/main.h"
#include "machine/machine.h"
#include "machine/monitor.h"
#include "machine/worker.h"
#include "tests/support/program_harness.h"
#include "tests/support/support.h"

namespace {

struct Pictures {
    std::string rows420, mcu444, rst422, grey3, grey_rows, wide, plain420, plain444, plain_grey, plain_wide,
        flat444, flat420;
};

size_t data_start(const std::string& jpeg)
{
    size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        const uint8_t marker = static_cast<uint8_t>(jpeg[i + 1]);
        const size_t length = static_cast<uint8_t>(jpeg[i + 2]) << 8 | static_cast<uint8_t>(jpeg[i + 3]);
        i += 2 + length;
        if (marker == 0xDA)
            return i;
    }
    throw std::runtime_error("no SOS");
}

// The first byte at `fraction` of the data or after it that neither is nor
// follows nor precedes an FF.
size_t plain_byte(const std::string& jpeg, double fraction)
{
    const size_t start = data_start(jpeg);
    size_t at = start + static_cast<size_t>(fraction * static_cast<double>(jpeg.size() - 2 - start));
    while (static_cast<uint8_t>(jpeg[at]) == 0xFF || static_cast<uint8_t>(jpeg[at - 1]) == 0xFF ||
           static_cast<uint8_t>(jpeg[at + 1]) == 0xFF)
        ++at;
    return at;
}

std::vector<size_t> restart_markers(const std::string& jpeg)
{
    std::vector<size_t> found;
    for (size_t i = data_start(jpeg); i + 1 < jpeg.size(); ++i)
        if (static_cast<uint8_t>(jpeg[i]) == 0xFF && (static_cast<uint8_t>(jpeg[i + 1]) & 0xF8) == 0xD0)
            found.push_back(i);
    return found;
}

const Pictures& pictures()
{
    static Pictures* made = [] {
        auto* p = new Pictures;
        support::TempDir dir;
        auto jpeg = [&](const std::string& name, int w, int h, std::vector<std::string> options,
                        bool grey = false) {
            const support::Image image = support::test_picture(w, h, static_cast<int>(name.size()));
            return support::read_file(
                support::make_jpeg(dir, name, grey ? support::grey(image) : image, options, grey));
        };
        p->rows420 = jpeg("rows420", 900, 600, {"-quality", "92", "-sample", "2x2", "-restart", "1"});
        p->mcu444 = jpeg("mcu444", 420, 300, {"-quality", "90", "-sample", "1x1", "-restart", "1B"});
        p->rst422 = jpeg("rst422", 517, 389, {"-quality", "85", "-sample", "2x1", "-restart", "7B"});
        p->grey3 = jpeg("grey3", 640, 480, {"-quality", "95", "-grayscale", "-restart", "3B"}, true);
        p->grey_rows = jpeg("greyrows", 700, 500, {"-quality", "80", "-grayscale", "-restart", "4"}, true);
        // Wider than video memory holds: columns are stepped over.
        p->wide = jpeg("wide", 3000, 96, {"-quality", "90", "-sample", "2x2", "-restart", "1"});
        // Large enough to be decoded speculatively.
        p->plain420 = jpeg("plain420", 1200, 900, {"-quality", "92", "-sample", "2x2"});
        p->plain444 = jpeg("plain444", 800, 700, {"-quality", "85", "-sample", "1x1"});
        p->plain_grey = jpeg("plaingrey", 1100, 1000, {"-quality", "90", "-grayscale"}, true);
        p->plain_wide = jpeg("plainwide", 3000, 300, {"-quality", "90", "-sample", "2x1"});
        // One colour: every MCU the same few bits, so that the data repeat
        // and a piece may stand in step with them at another block of the
        // MCU, or never meet the true decoding.
        support::Image flat;
        // Large enough for the data to come in several pieces.
        flat.width = 2400;
        flat.height = 1800;
        flat.rgb.assign(static_cast<size_t>(flat.width) * flat.height * 3, 0);
        for (size_t i = 0; i < flat.rgb.size(); i += 3) {
            flat.rgb[i] = 200;
            flat.rgb[i + 1] = 40;
            flat.rgb[i + 2] = 90;
        }
        p->flat444 = support::read_file(support::make_jpeg(dir, "flat444", flat, {"-sample", "1x1"}, false));
        p->flat420 = support::read_file(support::make_jpeg(dir, "flat420", flat, {"-sample", "2x2"}, false));
        return p;
    }();
    return *made;
}

using File = std::function<std::string(const Pictures&)>;
using Member = std::string Pictures::*;

struct Case {
    std::string label;
    File file;
    std::vector<std::string> program;
    int exit_code; // what both give; -1: whatever one core gives
};

struct Outcome {
    support::RunResult result;
    std::string report;
    std::string vram;
};

Outcome run_on(int cores, const Case& run, const support::TempDir& dir)
{
    const std::string jpeg = dir.file("P.JPG");
    support::write_file(jpeg, run.file(pictures()));
    const std::string report = dir.file("report.json");
    const std::string vram = dir.file("vram.png");
    std::vector<std::string> program = run.program;
    program.push_back("P.JPG");
    Outcome o{support::run_pc98({"--display=none", "--console=sjis", "--cores=" + std::to_string(cores),
                                 "--report=" + report, "--vram-dump=" + vram},
                                program, dir.path()),
              support::read_file(report), support::read_file(vram)};
    return o;
}

File picture(Member member)
{
    return [member](const Pictures& p) { return p.*member; };
}

// The picture with `edit` applied to its bytes.
File edited(Member member, std::function<void(std::string&)> edit)
{
    return [member, edit](const Pictures& p) {
        std::string bytes = p.*member;
        edit(bytes);
        return bytes;
    };
}

// Restart marker `nth` of the data (from the end when negative).
size_t restart_at(const std::string& bytes, int nth)
{
    const std::vector<size_t> restarts = restart_markers(bytes);
    return restarts.at(nth >= 0 ? static_cast<size_t>(nth) : restarts.size() + static_cast<size_t>(nth));
}

std::vector<Case> table()
{
    using P = Pictures;
    std::vector<Case> runs;
    const std::vector<std::pair<std::string, Member>> restarted = {
        {"rows420", &P::rows420}, {"mcu444", &P::mcu444},      {"rst422", &P::rst422},
        {"grey3", &P::grey3},     {"greyrows", &P::grey_rows}, {"wide", &P::wide}};
    for (const auto& [name, member] : restarted)
        for (const char* mode : {"-m0", "-m1", "-m2", "-m3", "-m5", "-m6", "-m8"})
            runs.push_back({name + " " + mode, picture(member), {"-w0", mode}, 0});
    for (const auto& [name, member] : restarted)
        runs.push_back({name + " -i5", picture(member), {"-w0", "-i5", "-m0"}, 0});
    for (const char* mode : {"-m0", "-m3"})
        for (const char* offset : {"-o100", "-o-40", "-o2000"})
            runs.push_back(
                {std::string("wide ") + mode + " " + offset, picture(&P::wide), {"-w0", mode, offset}, 0});
    // Data that end or break inside an interval.
    for (double at : {0.01, 0.5, 0.98}) {
        const std::string where = " " + std::to_string(static_cast<int>(at * 100)) + "% ";
        for (const auto& [name, member] : std::vector<std::pair<std::string, Member>>{
                 {"rows420", &P::rows420}, {"mcu444", &P::mcu444}, {"grey3", &P::grey3}}) {
            runs.push_back({"truncated" + where + name,
                            edited(member, [at](std::string& b) { b.resize(plain_byte(b, at)); }),
                            {"-w0", "-i5", "-m0"},
                            3});
            for (const char* marker : {"\xFF\xD9", "\xFF\xC4", "\xFF\xD3"})
                runs.push_back(
                    {"marker " + std::to_string(static_cast<uint8_t>(marker[1])) + where + name,
                     edited(member,
                            [at, marker](std::string& b) { b.replace(plain_byte(b, at), 2, marker); }),
                     {"-w0", "-i5", "-m3"},
                     3});
        }
    }
    // Restart markers out of turn, missing, doubled, or after a stuffed FF
    // that one core meets while it looks for the marker.
    for (const auto& [name, member] :
         std::vector<std::pair<std::string, Member>>{{"rows420", &P::rows420}, {"mcu444", &P::mcu444}}) {
        runs.push_back({"RST renumbered " + name,
                        edited(member,
                               [](std::string& b) {
                                   const size_t at = restart_at(b, 3);
                                   b[at + 1] = static_cast<char>(0xD0 + (b[at + 1] - 0xD0 + 5) % 8);
                               }),
                        {"-w0", "-i5", "-m0"},
                        0});
        runs.push_back({"RST made EOI " + name,
                        edited(member, [](std::string& b) { b[restart_at(b, -5) + 1] = '\xD9'; }),
                        {"-w0", "-i5", "-m0"},
                        3});
        runs.push_back({"RST dropped " + name,
                        edited(member, [](std::string& b) { b.erase(restart_at(b, 4), 2); }),
                        {"-w0", "-i5", "-m0"},
                        3});
        runs.push_back({"RST doubled " + name,
                        edited(member,
                               [](std::string& b) {
                                   const size_t at = restart_at(b, 2);
                                   b.insert(at, b.substr(at, 2));
                               }),
                        {"-w0", "-i5", "-m0"},
                        3});
        runs.push_back({"RST after fill " + name,
                        edited(member, [](std::string& b) { b.insert(restart_at(b, 6), "\xFF\xFF"); }),
                        {"-w0", "-i5", "-m3"},
                        0});
        runs.push_back(
            {"stuffed FF before RST " + name,
             edited(member, [](std::string& b) { b.insert(restart_at(b, 7), std::string("\xFF\x00", 2)); }),
             {"-w0", "-i5", "-m0"},
             3});
        runs.push_back({"byte before RST " + name,
                        edited(member, [](std::string& b) { b.insert(restart_at(b, 5), "\x12"); }),
                        {"-w0", "-i5", "-m0"},
                        0});
    }
    const std::vector<std::pair<std::string, Member>> plain = {{"plain420", &P::plain420},
                                                               {"plain444", &P::plain444},
                                                               {"plaingrey", &P::plain_grey},
                                                               {"plainwide", &P::plain_wide}};
    for (const char* mode : {"-m0", "-m3"}) {
        runs.push_back({std::string("flat444 ") + mode, picture(&P::flat444), {"-w0", mode}, 0});
        runs.push_back({std::string("flat420 ") + mode, picture(&P::flat420), {"-w0", mode}, 0});
    }
    for (const auto& [name, member] : plain)
        for (const char* mode : {"-m0", "-m1", "-m2", "-m3", "-m5", "-m8"})
            runs.push_back({name + " " + mode, picture(member), {"-w0", mode}, 0});
    for (const char* offset : {"-o100", "-o-40", "-o2000"})
        runs.push_back(
            {std::string("plainwide -m0 ") + offset, picture(&P::plain_wide), {"-w0", "-m0", offset}, 0});
    for (double at : {0.01, 0.3, 0.6, 0.99}) {
        const std::string where = " " + std::to_string(static_cast<int>(at * 100)) + "% ";
        for (const auto& [name, member] : plain) {
            runs.push_back({"truncated" + where + name,
                            edited(member, [at](std::string& b) { b.resize(plain_byte(b, at)); }),
                            {"-w0", "-m0"},
                            3});
            for (const char* marker : {"\xFF\xD9", "\xFF\xD0"})
                runs.push_back(
                    {"marker " + std::to_string(static_cast<uint8_t>(marker[1])) + where + name,
                     edited(member,
                            [at, marker](std::string& b) { b.replace(plain_byte(b, at), 2, marker); }),
                     {"-w0", "-m3"},
                     3});
            // From here on noise without FF bytes: codes that one core decodes
            // as data, or does not find, until the data end.
            runs.push_back({"noise" + where + name,
                            edited(member,
                                   [at](std::string& b) {
                                       uint32_t x = 12345;
                                       const size_t end = b.size() - 2;
                                       for (size_t i = plain_byte(b, at); i < end; ++i) {
                                           x = x * 1103515245u + 12345u;
                                           b[i] = static_cast<char>((x >> 16) % 255);
                                       }
                                   }),
                            {"-w0", "-m0"},
                            -1});
            // A byte left out shifts every bit after it: the pieces after
            // it meet a decoding that is out of step with the picture.
            runs.push_back({"byte dropped" + where + name,
                            edited(member, [at](std::string& b) { b.erase(plain_byte(b, at), 1); }),
                            {"-w0", "-m0"},
                            -1});
        }
    }
    // A DNL segment before the scan gives the height; one inside the data is a marker there.
    runs.push_back({"DNL before the scan",
                    edited(&P::rows420,
                           [](std::string& b) {
                               const size_t sos = b.find("\xFF\xDA");
                               b.insert(sos, std::string("\xFF\xDC\x00\x04\x01\x00", 6));
                           }),
                    {"-w0", "-m0"},
                    0});
    runs.push_back({"DNL in the data",
                    edited(&P::rows420,
                           [](std::string& b) {
                               b.replace(plain_byte(b, 0.4), 6, std::string("\xFF\xDC\x00\x04\x01\x00", 6));
                           }),
                    {"-w0", "-m0"},
                    3});
    // Pictures in one file, each after the last one's data.
    runs.push_back(
        {"multi -y", [](const P& p) { return p.mcu444 + p.grey3 + p.rows420; }, {"-w0", "-y", "-m0"}, 0});
    runs.push_back({"multi -y cut",
                    [](const P& p) { return p.rst422 + p.rows420.substr(0, p.rows420.size() / 2); },
                    {"-w0", "-y", "-m3"},
                    3});
    return runs;
}

class NCoresRun : public testing::TestWithParam<size_t> {};

} // namespace

TEST_P(NCoresRun, AsOnOneCore)
{
    static const std::vector<Case> cases = table();
    const Case& run = cases.at(GetParam());
    support::TempDir dir;
    const Outcome one = run_on(1, run, dir);
    ASSERT_FALSE(one.result.timed_out) << run.label;
    if (run.exit_code >= 0) {
        EXPECT_EQ(one.result.exit_code, run.exit_code) << run.label;
    }
    // Under ThreadSanitizer (a slow build) one count of cores is enough.
    const std::vector<int> counts =
        std::getenv("KIRIMON_SLOW_BUILD") ? std::vector<int>{4} : std::vector<int>{3, 4, 8};
    for (int cores : counts) {
        const Outcome n = run_on(cores, run, dir);
        ASSERT_FALSE(n.result.timed_out) << run.label << " on " << cores;
        EXPECT_EQ(n.result.exit_code, one.result.exit_code) << run.label << " on " << cores;
        EXPECT_EQ(support::cp932_to_utf8(n.result.out), support::cp932_to_utf8(one.result.out))
            << run.label << " on " << cores;
        EXPECT_EQ(n.result.err, one.result.err) << run.label << " on " << cores;
        EXPECT_EQ(n.report, one.report) << run.label << " on " << cores;
        EXPECT_TRUE(n.vram == one.vram) << run.label << " on " << cores << ": video memory differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NCoresRun, testing::Range<size_t>(0, table().size()));

namespace {

// The picture drawn in-process on `cores` cores of which the host refuses
// the threads from core `refused` on: the exit code, the cores that took
// a job, and the video memory.
struct RefusedRun {
    int code;
    int jobs;
    std::string vram;
};

RefusedRun run_refused(const std::string& jpeg, int cores, int refused)
{
    support::TempDir dir;
    support::write_file(dir.file("P.JPG"), jpeg);
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    config.cores = cores;
    config.drives = {{'A', dir.path()}};
    machine::Machine m(config);
    m.worker().refuse_threads_from(refused);
    RefusedRun out{};
    out.code = support::run_as_program(m,
                                       [] {
                                           char program[] = "KIRIMON";
                                           char wait[] = "-w0";
                                           char file[] = "A:\\P.JPG";
                                           char* argv[] = {program, wait, file, nullptr};
                                           kirimon_main(3, argv);
                                       },
                                       {"KIRIMON", "-w0", "A:\\P.JPG"});
    for (int k = 1; k < cores; ++k)
        out.jobs += m.worker().core(k).jobs_started();
    m.monitor().write_vram_dump(dir.file("vram.png"));
    out.vram = support::read_file(dir.file("vram.png"));
    return out;
}

} // namespace

// A thread the host refuses leaves the picture to fewer cores: it is drawn
// as on one, and the run neither waits for the missing core nor aborts.
TEST(NCores, FewerCoresWhereTheHostRefusesThreads)
{
    // With restart markers, and without (decoded in speculative pieces).
    for (const std::string* jpeg : {&pictures().rows420, &pictures().plain420}) {
        const RefusedRun one = run_refused(*jpeg, 1, 1 << 30);
        ASSERT_EQ(one.code, 0);
        for (const auto& [refused, jobs] :
             std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {4, 3}, {1 << 30, 5}}) {
            const RefusedRun n = run_refused(*jpeg, 6, refused);
            EXPECT_EQ(n.code, 0) << refused;
            EXPECT_EQ(n.jobs, jobs) << refused;
            EXPECT_TRUE(n.vram == one.vram) << refused;
        }
    }
}
