// Both executables start, run the program and end with its code: a missing
// or crashing binary fails here first.
#include <gtest/gtest.h>

#include "tests/support/support.h"

TEST(Smoke, KirimonWithoutArgumentsShowsTheUsageAndEndsWith1)
{
    const support::RunResult r = support::run("kirimon", {});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Kirimon  Ver 1.06"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("使用法 : KIRIMON [options] filename"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("スペース／リターンで画面を消し終了"), std::string::npos) << r.out;
}

TEST(Smoke, Pc98AnswersHelpAndVersion)
{
    const support::RunResult help = support::run("pc98", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: pc98"), std::string::npos) << help.out;
    const support::RunResult version = support::run("pc98", {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.out.find("1.06"), std::string::npos) << version.out;
}
