// Mode programming and the full clear.
#pragma once
#include <cstdint>

void program_mode(int16_t monitor_type);
void clear_video_memory();
