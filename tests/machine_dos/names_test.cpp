// DOS names over host folders: the short aliases of names that code page
// 932 cannot write, DOS cannot carry or a DOS path cannot hold; opening and
// searching by them; the listed drive; and the record of matches the
// program did not open.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "machine/cp932.h"
#include "machine/dos.h"
#include "machine/dos_names.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "tests/machine_dos/dos_calls.h"
#include "tests/support/support.h"

namespace {

using namespace dos_calls;

// The DOS name of each host name in a folder that holds exactly `names`.
std::vector<std::string> aliases_of(const std::vector<std::string>& names)
{
    support::TempDir dir;
    for (const std::string& name : names)
        support::write_file(dir.file(name), name);
    std::vector<std::string> out;
    for (const std::string& name : names)
        for (const machine::DosEntry& entry :
             machine::dos_entries(dir.path(), machine::drive_root_name_limit))
            if (entry.host_name == name)
                out.push_back(entry.dos_name);
    return out;
}

} // namespace

TEST(DosNames, AliasesAreMadeAsVfatMakesShortNames)
{
    const std::string long_name = std::string(121, 'n') + ".jpeg"; // 126 bytes: no DOS path holds it
    struct Case {
        std::vector<std::string> folder;
        std::vector<std::string> dos_names;
        const char* why;
    } cases[] = {
        {{"café.jpg"}, {"CAF~1.JPG"}, "characters without a code page 932 form are left out"},
        {{"café.jpg", "cafè.jpg"}, {"CAF~2.JPG", "CAF~1.JPG"}, "numbered in byte order of the host names"},
        {{"CAF~1.JPG", "café.jpg"}, {"CAF~1.JPG", "CAF~2.JPG"}, "an alias never takes a real name"},
        {{"plain.jpg", "写真.jpg"}, {"plain.jpg", cp932("写真.jpg")}, "names code page 932 writes stay"},
        {{"日本語テキスト🙂.jpg"}, {cp932("日本語~1.JPG")}, "six bytes of basis, whole characters"},
        {{"a b+c;d.tar.gz🙂"}, {"AB_C_D~1.GZ"}, "blanks and dots dropped, +,;= made _, last extension"},
        {{"a*b.jpg", "q?.jpg", "x:y.jpg", "back\\slash.jpg"},
         {"AB~1.JPG", "Q~1.JPG", "XY~1.JPG", "BACKSL~1.JPG"},
         "wildcards and separators cannot stand in a DOS name"},
        {{long_name}, {"NNNNNN~1.JPE"}, "a name too long for a DOS path"},
        {{std::string(124, 'k')}, {std::string(124, 'k')}, "the longest name that fits stays"},
        {{"\xF0\x9F\x99\x82.jpg", "\xEC\x82\xAC\xEC\xA7\x84.jpg"},
         {"685A~1.JPG", "6709~1.JPG"},
         "nothing left: a checksum of the name"},
        {{"not\xFFutf8.jpg"}, {"NOTUTF~1.JPG"}, "a host name need not be UTF-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aliases_of(c.folder), c.dos_names) << c.why;

    // Ten and more: the basis gives way to the number.
    std::vector<std::string> taken;
    for (int i = 1; i <= 9; ++i)
        taken.push_back("CAFEBA~" + std::to_string(i) + ".JPG");
    EXPECT_EQ(machine::short_alias("cafebabé.jpg", taken), "CAFEB~10.JPG");
    EXPECT_EQ(machine::short_alias("cafebabé.jpg", {"cafeba~1.jpg"}), "CAFEBA~2.JPG");

    EXPECT_TRUE(machine::usable_dos_name("a.jpg", 255));
    EXPECT_TRUE(machine::usable_dos_name(cp932("表.jpg"), 255)); // 95h 5Ch: no backslash
    EXPECT_FALSE(machine::usable_dos_name("", 255));
    EXPECT_FALSE(machine::usable_dos_name("tab\there", 255));
    // A long name stands as it is where the search record is the limit.
    EXPECT_TRUE(machine::usable_dos_name(std::string(200, 'n'), machine::search_name_limit));
    EXPECT_FALSE(machine::usable_dos_name(std::string(200, 'n'), machine::drive_root_name_limit));
}

TEST(DosNames, AliasesOpenAndAreSearchedLikeNames)
{
    support::TempDir dir;
    support::write_file(dir.file("café.jpg"), "cafe");
    support::write_file(dir.file("🙂.jpg"), "smile");
    support::write_file(dir.file("plain.jpg"), "plain");
    support::write_file(dir.file("noext"), "bare");
    const std::string long_name = std::string(130, 'L') + ".jpg";
    support::write_file(dir.file(long_name), "long");
    machine::MachineConfig config = quiet();
    config.drives = {{'A', dir.path()}};
    config.longest_dos_name = machine::drive_root_name_limit; // as kirimon's machine
    machine::Machine pc(config);

    EXPECT_EQ(read_through_dos("A:\\CAF~1.JPG"), "cafe");
    EXPECT_EQ(read_through_dos("a:\\caf~1.jpg"), "cafe"); // any case, as names
    EXPECT_EQ(read_through_dos("A:\\685A~1.JPG"), "smile");
    EXPECT_EQ(read_through_dos("A:\\LLLLLL~1.JPG"), "long");
    EXPECT_EQ(read_through_dos("A:\\" + long_name), "long"); // the long name still opens
    EXPECT_EQ(read_through_dos("A:\\CAF~2.JPG"), "<no file>");
    // DOS reads "NAME." as NAME; an exact "NAME." would come first.
    EXPECT_EQ(read_through_dos("A:\\noext."), "bare");
    EXPECT_EQ(read_through_dos("A:\\plain.jpg."), "plain");

    // The search returns the alias, matched by it or by the long name.
    EXPECT_EQ(search("A:\\*.jpg"),
              (std::vector<std::string>{"685A~1.JPG", "CAF~1.JPG", "LLLLLL~1.JPG", "plain.jpg"}));
    EXPECT_EQ(search("A:\\LLL*L.JPG"), (std::vector<std::string>{"LLLLLL~1.JPG"}));
    EXPECT_EQ(search("A:\\c*"), (std::vector<std::string>{"CAF~1.JPG"}));
}

TEST(DosNames, ListedDriveHoldsExactlyItsFilesInTheirOrder)
{
    support::TempDir dir;
    mkdir(dir.file("one").c_str(), 0755);
    support::write_file(dir.file("one/z.jpg"), "first");
    support::write_file(dir.file("a.jpg"), "second");
    support::write_file(dir.file("x.png"), "third");
    machine::MachineConfig config = quiet();
    config.listed_drives = {
        {'B',
         {{"z.jpg", dir.file("one/z.jpg")}, {"A.JPG", dir.file("a.jpg")}, {"X~1.PNG", dir.file("x.png")}}}};
    machine::Machine pc(config);

    EXPECT_EQ(search("B:\\*.*"), (std::vector<std::string>{"z.jpg", "A.JPG", "X~1.PNG"}));
    EXPECT_EQ(search("b:*.jpg"), (std::vector<std::string>{"z.jpg", "A.JPG"}));
    EXPECT_EQ(read_through_dos("B:\\a.jpg"), "second");
    EXPECT_EQ(read_through_dos("B:\\..\\X~1.PNG"), "third");
    EXPECT_EQ(read_through_dos("B:\\one\\z.jpg"), "<no file>"); // no folders
    EXPECT_EQ(read_through_dos("B:\\x.png"), "<no file>");      // only the listed names
    dos::FindRecord record{};
    EXPECT_EQ(dos::find_first("B:\\one\\*.*", &record), 3);
    EXPECT_EQ(dos::find_first("B:\\*.gif", &record), 18);

    // An empty listed drive: nothing opens, nothing is found.
    machine::MachineConfig empty = quiet();
    empty.listed_drives = {{'B', {}}};
    machine::Machine bare(empty);
    EXPECT_EQ(read_through_dos("B:\\a.jpg"), "<no file>");
    EXPECT_EQ(dos::find_first("B:\\*.*", &record), 18);
}

TEST(DosNames, ALetterNamesTheFirstDriveGivenIt)
{
    // A listed drive before a folder of its letter, and the first of two
    // folders given one letter, however the options are ordered.
    support::TempDir dir;
    mkdir(dir.file("first").c_str(), 0755);
    mkdir(dir.file("second").c_str(), 0755);
    support::write_file(dir.file("first/a.jpg"), "first folder");
    support::write_file(dir.file("second/a.jpg"), "second folder");
    support::write_file(dir.file("listed.jpg"), "listed");
    machine::MachineConfig config = quiet();
    config.drives = {{'B', dir.file("first")}, {'C', dir.file("first")}, {'C', dir.file("second")}};
    config.listed_drives = {{'B', {{"A.JPG", dir.file("listed.jpg")}}}, {'B', {}}};
    machine::Machine pc(config);

    struct Case {
        const char* path;
        const char* read;
    };
    for (const Case& c :
         {Case{"B:\\a.jpg", "listed"}, Case{"b:a.jpg", "listed"}, Case{"C:\\a.jpg", "first folder"},
          Case{"c:\\..\\second\\a.jpg", "<no file>"}, Case{"D:\\a.jpg", "<no file>"}})
        EXPECT_EQ(read_through_dos(c.path), c.read) << c.path;
    EXPECT_EQ(search("B:\\*.*"), (std::vector<std::string>{"A.JPG"}));
    EXPECT_EQ(search("C:\\*.JPG"), (std::vector<std::string>{"a.jpg"}));
}

TEST(DosNames, TellsWhichMatchesTheProgramDidNotOpen)
{
    support::TempDir dir;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        support::write_file(dir.file(name), name);
    machine::MachineConfig config = quiet();
    config.drives = {{'A', dir.path()}};
    machine::Machine pc(config);
    std::vector<std::string> told;
    pc.dos().watch_unopened_matches([&](const machine::Dos::UnopenedMatch& m) {
        told.push_back(m.dos_path + (m.tried ? " tried" : " passed over") + (m.first ? " first" : ""));
    });

    dos::FindRecord record{};
    ASSERT_EQ(dos::find_first("A:\\*.jpg", &record), 0);
    EXPECT_LT(dos::open_file("A:\\nodir\\a.jpg"), 0); // the first match, under a path that fails
    ASSERT_EQ(dos::find_next(&record), 0);
    int16_t h = dos::open_file("A:\\b.jpg");
    ASSERT_GE(h, 0);
    dos::close_file(h);
    ASSERT_EQ(dos::find_next(&record), 0); // c.jpg: never tried
    ASSERT_EQ(dos::find_next(&record), 0); // d.jpg: never tried, then the end
    EXPECT_EQ(dos::find_next(&record), 18);
    EXPECT_EQ(told, (std::vector<std::string>{"A:\\nodir\\a.jpg tried first", "A:\\c.jpg passed over",
                                              "A:\\d.jpg passed over"}));
    EXPECT_EQ(pc.dos().last_open_path(), "A:\\b.jpg");
    EXPECT_FALSE(pc.dos().last_open_failed());
    EXPECT_LT(dos::open_file("A:\\none.jpg"), 0);
    EXPECT_TRUE(pc.dos().last_open_failed());
}
