#include "driver/main.h"
#include "platform/dos.h"

int kirimon_main(int argc, char** argv)
{
    (void)argc; (void)argv; dos::exit_process(0);
}

void init_program_state()
{
}

void print_banner()
{
}

void print_usage()
{
}
