#include "driver/main.h"

#include <cstring>

#include "display/restore.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "driver/options.h"
#include "driver/program_state.h"
#include "driver/run_loop.h"
#include "platform/dos.h"

int kirimon_main(int argc, char** argv)
{
    init_program_state();
    print_banner();
    if (argc < 2) {
        print_usage();
        end_run(1);
    }
    const char* file_argument = parse_command_line(argc, argv);
    if (!resolve_file_name(file_argument))
        fatal(msg::cannot_open, 2); // no DOS path is that long
    run_files();
}

void init_program_state()
{
    std::memset(&g_state, 0, sizeof(g_state));
    ViewerSettings& settings = g_state.settings;
    settings.output_mode = 3;
    settings.key_wait = 1;
    settings.detail_level = 1;
    settings.clear_mode = 1;
}

void print_banner()
{
    print(msg::banner);
}

void print_usage()
{
    for (const char* line : msg::usage)
        print(line);
}

void end_run(int code)
{
    // restore_screen puts back only what display setup changed.
    restore_screen();
    dos::exit_process(code);
}
