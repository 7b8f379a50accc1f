// The page's first module: the program on the page's own pictures (its
// samples), before the launcher's module (host/page.cpp), which is larger,
// has come. It takes the same call as that one, and hands the options and
// the file's name to the program as they are, which is what the launcher's
// rules make of a plain name and the program's own switches.
#include <algorithm>
#include <emscripten.h>
#include <memory>
#include <string>
#include <vector>

#include "driver/main.h"
#include "frontends/browser/browser_frontend.h"
#include "machine/dos_names.h"
#include "machine/machine.h"

namespace {

// clang-format off
// Under Asyncify the value an entry returns after a resumed wait reaches no
// one, so the end of a run is told to the page by a call of its own.
EM_JS(void, kirimon_ended, (int code, int resume), {
    Module["kirimonPage"].ended(code, resume);
});
// clang-format on

} // namespace

// As in host/page.cpp: `count` strings of `lengths[i]` bytes, the last
// `files` of them files' names.
extern "C" EMSCRIPTEN_KEEPALIVE void kirimon_page_run(const char* bytes, const int* lengths, int count,
                                                      int files, int from)
{
    (void)files;
    (void)from; // one file
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.emplace_back(bytes, static_cast<size_t>(std::max(lengths[i], 0)));
        bytes += arguments.back().size();
    }
    int code;
    {
        machine::MachineConfig config; // the default machine, as kirimon has it
        config.longest_dos_name = machine::drive_root_name_limit;
        machine::Machine pc(config);
        pc.set_frontend(std::make_unique<frontends::BrowserFrontend>(true));
        code = pc.run(kirimon_main, arguments);
        pc.frontend().shutdown();
    }
    kirimon_ended(code, -1);
}

// One file: the page's progress needs no count.
extern "C" EMSCRIPTEN_KEEPALIVE int kirimon_page_current()
{
    return 0;
}
