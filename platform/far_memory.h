// Far memory outside the program's own data: the EMS page frame and
// device driver headers.
#pragma once
#include <cstdint>

namespace far_memory {

// Host pointer to segment:offset. The pointer is valid up to the next
// 16 KB boundary of the linear address (one EMS physical page); never null.
// A frame pointer shows the logical page mapped when it was taken: take it
// again after each EMS mapping call.
uint8_t* pointer(uint16_t segment, uint16_t offset);

} // namespace far_memory
