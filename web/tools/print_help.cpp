// Writes kirimon's English help, as `kirimon --help` prints it, for the web
// page, which shows it for -h or --help in its options field: one text for
// the launcher and the page.
#include <cstdio>

#include "host/kirimon_help.h"

int main()
{
    std::string text = host::kirimon_help();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
