#include "display/restore.h"
#include "platform/dos.h"

void save_key_definitions()
{
}

void set_key_definitions()
{
}

void restore_key_definitions()
{
}

void restore_screen()
{
}

void on_interrupt(int signal_number)
{
    dos::exit_process(signal_number);
}
