#include "parser/scan_driver.h"

void run_interleaved_scan()
{
}

void run_single_component_scan()
{
}
