// What the DOS-side tests share: a machine without a view, code page 932
// names from UTF-8, and whole files and searches through the DOS calls.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/cp932.h"
#include "machine/machine.h"
#include "platform/dos.h"

namespace dos_calls {

inline machine::MachineConfig quiet()
{
    machine::MachineConfig config;
    config.display = machine::FrontendKind::None;
    return config;
}

inline std::string cp932(const std::string& utf8)
{
    return *machine::cp932_from_utf8(utf8);
}

// Reads a whole file through the DOS calls, or "<no file>".
inline std::string read_through_dos(const std::string& dos_path)
{
    int16_t handle = dos::open_file(dos_path.c_str());
    if (handle < 0)
        return "<no file>";
    std::string data;
    uint8_t buffer[3];
    int16_t n;
    while ((n = dos::read_file(handle, buffer, sizeof(buffer))) > 0)
        data.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    dos::close_file(handle);
    return data;
}

// The names a wildcard search finds, in the order found.
inline std::vector<std::string> search(const std::string& pattern)
{
    std::vector<std::string> names;
    dos::FindRecord record{};
    for (int16_t r = dos::find_first(pattern.c_str(), &record); r == 0; r = dos::find_next(&record))
        names.push_back(record.name);
    return names;
}

} // namespace dos_calls
