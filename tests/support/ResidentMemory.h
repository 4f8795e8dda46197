#pragma once

#include <cstdint>
#include <fstream>
#include <string>

/** The process's resident memory as Linux reports it, for tests that bound
    what an operation holds at its peak. */
namespace ResidentMemory
{
/** A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when missing. */
inline std::uint64_t field (const std::string& name)
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    std::uint64_t kilobytes = 0;
    while (status >> key)
    {
        if (key == name + ":")
        {
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore (4096, '\n');
    }
    return 0;
}

inline std::uint64_t current() { return field ("VmRSS"); }
inline std::uint64_t peak() { return field ("VmHWM"); }

/** Lowers the peak to the present use, so that peak() measures what comes
    next; false when the kernel does not allow it. */
inline bool resetPeak()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good() && peak() <= current() + 1024 * 1024;
}
} // namespace ResidentMemory
