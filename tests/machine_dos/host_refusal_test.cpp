// What the host refuses the machine: a descriptor to set up the command
// line's conversion with is "too many open files", not an argument that
// does not convert; the run ends with its own code.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "machine/machine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KIRIMON_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIRIMON_TEST_SANITIZED 1
#endif

// Not under the sanitizers: their checks open descriptors of their own (a
// pipe to test whether memory can be read), which this run has none of.
#if !defined(KIRIMON_TEST_SANITIZED)

namespace {

int program(int, char**)
{
    return 0;
}

// In a fresh process (the thread-safe death test style runs it anew),
// whose C library has loaded no conversion tables yet: no descriptor can
// be opened any more when the arguments are converted.
[[noreturn]] void run_without_descriptors()
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    machine::Machine pc(config);
    const int lowest_free = ::fcntl(0, F_DUPFD, 0);
    if (lowest_free < 0)
        ::_exit(100);
    ::close(lowest_free);
    rlimit r{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0)
        ::_exit(101);
    ::_exit(pc.run(program, std::vector<std::string>{"-m3", "picture.jpg"}));
}

} // namespace

TEST(HostRefusal, NoDescriptorForTheConversionIsTooManyOpenFiles)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_without_descriptors(), ::testing::ExitedWithCode(machine::host_refused_exit),
                "cannot convert the command line to code page 932: too many open files");
}

#endif
