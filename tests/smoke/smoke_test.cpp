#include <gtest/gtest.h>

#include "tests/support/support.h"

TEST(Smoke, ExecutablesRun)
{
    auto r = support::run("kirimon", {});
    EXPECT_FALSE(r.timed_out);
}
