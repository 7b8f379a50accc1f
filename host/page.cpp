// The viewer's entry for the web page: web/kirimon.js puts the picked files
// in the module's file system, goes to their folder and calls
// kirimon_page_run with the program's command line; the run goes on through
// the page's event loop and ends by calling the page's ended().
#include <emscripten.h>
#include <memory>
#include <string>
#include <vector>

#include "driver/main.h"
#include "frontends/browser/browser_frontend.h"
#include "machine/machine.h"

namespace {

// clang-format off
// Under Asyncify the value an entry returns after a resumed wait reaches no
// one, so the end of a run is told to the page by a call of its own.
EM_JS(void, kirimon_ended, (int code), {
    Module["kirimonPage"].ended(code);
});
// clang-format on

} // namespace

// `arguments` holds `count` UTF-8 strings one after another, each ended by
// a zero byte: the program's arguments, without its name.
extern "C" EMSCRIPTEN_KEEPALIVE void kirimon_page_run(const char* arguments, int count)
{
    std::vector<std::string> program_arguments;
    for (int i = 0; i < count; ++i) {
        program_arguments.emplace_back(arguments);
        arguments += program_arguments.back().size() + 1;
    }
    int code;
    {
        machine::MachineConfig config; // the default machine, as kirimon has it
        machine::Machine pc(config);
        pc.set_frontend(std::make_unique<frontends::BrowserFrontend>(true));
        code = pc.run(kirimon_main, program_arguments);
        pc.frontend().shutdown();
    }
    kirimon_ended(code);
}
