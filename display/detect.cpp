#include "display/detect.h"

void wake_up_board()
{
}

int16_t detect_board()
{
    return -1;
}

int16_t check_chip_id()
{
    return 1;
}

int16_t detect_vendor_code()
{
    return -1;
}

int16_t size_video_memory()
{
    return 1;
}

void select_accelerator_output()
{
}

void select_98_output()
{
}
