// The viewer on two cores, where entropy decoding runs ahead of the rest,
// against the viewer on one: every run of the table must give the same
// console bytes, exit code, report and whole video memory, over samplings,
// modes, columns stepped over, restart traces, and data that end or break
// at any point (so that the second core meets the stop first), breaks and
// EMS failures on the first core while the second decodes ahead.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/main.h"
#include "machine/machine.h"
#include "machine/worker.h"
#include "tests/support/program_harness.h"
#include "tests/support/support.h"

namespace {

struct Pictures {
    std::string c420, c444, c422, grey, wide, tall, restart_each_mcu;
};

// Offset of the first byte of entropy-coded data.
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

// The offset of the first byte at `fraction` of the entropy-coded data or
// after it that neither is nor follows an FF, so that a marker put there
// is met as a marker.
size_t plain_byte(const std::string& jpeg, double fraction)
{
    const size_t start = data_start(jpeg);
    size_t at = start + static_cast<size_t>(fraction * static_cast<double>(jpeg.size() - 2 - start));
    while (static_cast<uint8_t>(jpeg[at]) == 0xFF || static_cast<uint8_t>(jpeg[at - 1]) == 0xFF ||
           static_cast<uint8_t>(jpeg[at + 1]) == 0xFF)
        ++at;
    return at;
}

// The restart markers of the data, by offset of their FF.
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
        // The files are read in and go with the folder: a static's folder
        // would stay behind, one for every process of the table.
        support::TempDir dir;
        auto jpeg = [&](const std::string& name, int w, int h, std::vector<std::string> options,
                        bool grey = false) {
            const support::Image image = support::test_picture(w, h, static_cast<int>(name.size()));
            const std::string path =
                support::make_jpeg(dir, name, grey ? support::grey(image) : image, options, grey);
            return support::read_file(path);
        };
        // Large enough that the data take several refills of the input.
        p->c420 = jpeg("c420", 1200, 800, {"-quality", "95", "-sample", "2x2", "-restart", "2"});
        p->c444 = jpeg("c444", 500, 300, {"-quality", "90", "-sample", "1x1"});
        p->c422 = jpeg("c422", 333, 251, {"-quality", "85", "-sample", "2x1", "-restart", "5B"});
        p->grey = jpeg("grey", 700, 500, {"-quality", "95", "-grayscale"}, true);
        // Wider than video memory holds: columns are stepped over.
        p->wide = jpeg("wide", 3000, 48, {"-quality", "90", "-sample", "2x2"});
        // Taller than video memory: lines are parked in EMS while decoding.
        p->tall = jpeg("tall", 1024, 1400, {"-quality", "80", "-sample", "2x2"});
        p->restart_each_mcu = jpeg("rst1", 200, 120, {"-quality", "90", "-restart", "1B"}, true);
        return p;
    }();
    return *made;
}

using File = std::function<std::string(const Pictures&)>;

struct Case {
    std::string label;
    File file; // made from the pictures when the case runs
    std::vector<std::string> program;
    int exit_code; // what both give
    std::vector<std::string> machine = {};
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
    std::vector<std::string> machine = {"--display=none", "--console=sjis",
                                        "--cores=" + std::to_string(cores), "--report=" + report,
                                        "--vram-dump=" + vram};
    machine.insert(machine.end(), run.machine.begin(), run.machine.end());
    std::vector<std::string> program = run.program;
    program.push_back("P.JPG");
    Outcome o{support::run_pc98(machine, program, dir.path()), support::read_file(report),
              support::read_file(vram)};
    return o;
}

// A picture of Pictures by its member.
File picture(std::string Pictures::*member)
{
    return [member](const Pictures& p) { return p.*member; };
}

// The picture cut at `at` of its data, or with a marker written there.
File cut(std::string Pictures::*member, double at)
{
    return [member, at](const Pictures& p) { return (p.*member).substr(0, plain_byte(p.*member, at)); };
}
File marked(std::string Pictures::*member, double at, const char* marker)
{
    return [member, at, marker](const Pictures& p) {
        std::string bytes = p.*member;
        bytes.replace(plain_byte(bytes, at), 2, marker);
        return bytes;
    };
}

// The picture with restart marker `nth` of its data (counted from the
// end when negative) made another marker.
File restart_made(std::string Pictures::*member, int nth, uint8_t (*remake)(uint8_t))
{
    return [member, nth, remake](const Pictures& p) {
        std::string bytes = p.*member;
        const std::vector<size_t> restarts = restart_markers(bytes);
        const size_t at = restarts.at(nth >= 0 ? static_cast<size_t>(nth) : restarts.size() + nth);
        bytes[at + 1] = static_cast<char>(remake(static_cast<uint8_t>(bytes[at + 1])));
        return bytes;
    };
}

std::vector<Case> table()
{
    using P = Pictures;
    std::vector<Case> runs;
    for (const auto& [name, member] :
         std::vector<std::pair<std::string, std::string P::*>>{{"c420", &P::c420},
                                                               {"c444", &P::c444},
                                                               {"c422", &P::c422},
                                                               {"grey", &P::grey},
                                                               {"wide", &P::wide}})
        for (const char* mode : {"-m0", "-m1", "-m2", "-m3", "-m5", "-m6", "-m8"})
            runs.push_back({name + " " + mode, picture(member), {"-w0", mode}, 0});
    for (const char* mode : {"-m0", "-m3"})
        for (const char* offset : {"-o100", "-o-40", "-o2000"})
            runs.push_back(
                {std::string("wide ") + mode + " " + offset, picture(&P::wide), {"-w0", mode, offset}, 0});
    // Restart markers traced at detail level 5, one after every MCU.
    for (const char* mode : {"-m0", "-m3", "-m8"}) {
        runs.push_back(
            {std::string("rst1 -i5 ") + mode, picture(&P::restart_each_mcu), {"-w0", "-i5", mode}, 0});
        runs.push_back({std::string("c420 -i5 ") + mode, picture(&P::c420), {"-w0", "-i5", mode}, 0});
    }
    // Data that end or break where the second core meets it first.
    for (double at : {0.02, 0.5, 0.97}) {
        const std::string where = " " + std::to_string(static_cast<int>(at * 100)) + "% ";
        for (const char* mode : {"-m0", "-m3", "-m8"}) {
            runs.push_back({"truncated" + where + mode, cut(&P::c420, at), {"-w0", "-i5", mode}, 3});
            runs.push_back(
                {"marker" + where + mode, marked(&P::c420, at, "\xFF\xD9"), {"-w0", "-i5", mode}, 3});
            runs.push_back(
                {"grey marker" + where + mode, marked(&P::grey, at, "\xFF\xC4"), {"-w0", mode}, 3});
        }
    }
    // A restart point without a restart marker, and one with a wrong number.
    for (const char* mode : {"-m0", "-m3"}) {
        runs.push_back({std::string("no RST ") + mode,
                        restart_made(&P::c420, -5, [](uint8_t) -> uint8_t { return 0xD9; }),
                        {"-w0", "-i5", mode},
                        3});
        runs.push_back({std::string("RST renumbered ") + mode,
                        restart_made(&P::c420, 3, [](uint8_t m) -> uint8_t { return 0xD0 + (m + 5) % 8; }),
                        {"-w0", "-i5", mode},
                        0});
    }
    // Pictures in one file, each after the last one's data.
    runs.push_back(
        {"multi -y", [](const P& p) { return p.c444 + p.grey + p.c422; }, {"-w0", "-y", "-m0"}, 0});
    runs.push_back({"multi -y cut",
                    [](const P& p) { return p.c444 + p.grey.substr(0, p.grey.size() / 2); },
                    {"-w0", "-y", "-m3"},
                    3});
    // Stops on the first core while the second decodes ahead: a break at a
    // keyboard poll, an EMS mapping that fails.
    for (const char* script : {"pause:3,ctrl-c", "pause:40,ctrl-c"})
        runs.push_back({std::string("break ") + script,
                        picture(&P::tall),
                        {"-w0", "-m0"},
                        2,
                        {std::string("--keys=") + script}});
    runs.push_back({"ems fault", picture(&P::tall), {"-w0", "-m0"}, 5, {"--ems-fault=map:20"}});
    runs.push_back({"ems fault -m3", picture(&P::tall), {"-w0", "-m3"}, 5, {"--ems-fault=map:7"}});
    runs.push_back({"little ems", picture(&P::tall), {"-w0", "-m3"}, 0, {"--ems=4"}});
    return runs;
}

class TwoCoresRun : public testing::TestWithParam<size_t> {};

} // namespace

TEST_P(TwoCoresRun, AsOnOneCore)
{
    static const std::vector<Case> cases = table();
    const Case& run = cases.at(GetParam());
    support::TempDir dir;
    const Outcome one = run_on(1, run, dir);
    const Outcome two = run_on(2, run, dir);
    ASSERT_FALSE(one.result.timed_out) << run.label;
    ASSERT_FALSE(two.result.timed_out) << run.label;
    EXPECT_EQ(one.result.exit_code, run.exit_code) << run.label;
    EXPECT_EQ(two.result.exit_code, one.result.exit_code) << run.label;
    EXPECT_EQ(support::cp932_to_utf8(two.result.out), support::cp932_to_utf8(one.result.out)) << run.label;
    EXPECT_EQ(two.result.err, one.result.err) << run.label;
    EXPECT_EQ(two.report, one.report) << run.label;
    EXPECT_TRUE(two.vram == one.vram) << run.label << ": video memory differs";
}

INSTANTIATE_TEST_SUITE_P(Table, TwoCoresRun, testing::Range<size_t>(0, table().size()));

// The table above means something only if the second core takes part.
TEST(TwoCores, TheSecondCoreDecodes)
{
    const Pictures& p = pictures();
    support::TempDir dir;
    support::write_file(dir.file("P.JPG"), p.c420);
    for (int cores : {1, 2}) {
        machine::MachineConfig config;
        config.display = machine::FrontendKind::None;
        config.cores = cores;
        config.drives = {{'A', dir.path()}};
        machine::Machine m(config);
        const int code = support::run_as_program(m,
                                                 [] {
                                                     char program[] = "KIRIMON";
                                                     char wait[] = "-w0";
                                                     char file[] = "A:\\P.JPG";
                                                     char* argv[] = {program, wait, file, nullptr};
                                                     kirimon_main(3, argv);
                                                 },
                                                 {"KIRIMON", "-w0", "A:\\P.JPG"});
        EXPECT_EQ(code, 0);
        EXPECT_EQ(m.worker().jobs_started(), cores == 2 ? 1 : 0) << cores;
    }
}
