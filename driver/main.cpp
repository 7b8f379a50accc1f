/*
 * Resets the program's state, prints the banner, has the command line parsed and the path built,
 * and then leaves the process to end inside run_files.
 */
#include "driver/main.h"

#include "core/console.h"
#include "core/messages.h"
#include "core/stop.h"
#include "driver/options.h"
#include "driver/reset.h"
#include "driver/run_loop.h"

int kirimon_main(int argc, char** argv)
{
    reset_program();
    print_banner();
    if (argc < 2) {
        print_usage();
        end_run(1);
    }
    const char* file_argument = parse_command_line(argc, argv);
    if (!resolve_file_name(file_argument))
        fatal(msg::cannot_open); // no DOS path is that long
    run_files();
}
