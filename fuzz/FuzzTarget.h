#pragma once

#include <cstddef>
#include <cstdint>

/** One fuzz target per parser of untrusted input. In the fuzz build
    (scripts/fuzz.sh, clang with libFuzzer and ASan/UBSan) each target is its
    own program; in the normal build every target is compiled into one replay
    program that runs the kept inputs of each corpus, so CI guards every fault
    a fuzzer once found.

        AURALITH_FUZZ_TARGET (name)
        {
            ... use data and size ...
            return 0;
        }
*/
namespace FuzzReplay
{
using Function = int (*) (const std::uint8_t* data, std::size_t size);
bool add (const char* name, Function function);
} // namespace FuzzReplay

namespace FuzzSupport
{
/** Once per process, before the first input: a private HOME (so every
    per-user folder is a scratch folder) and no network service beyond a
    closed port on this machine. */
void prepareProcess();
} // namespace FuzzSupport

#if AURALITH_LIBFUZZER
#define AURALITH_FUZZ_TARGET(name)                                                                                                         \
    static int fuzz_##name (const std::uint8_t*, std::size_t);                                                                             \
    extern "C" int LLVMFuzzerInitialize (int*, char***)                                                                                   \
    {                                                                                                                                      \
        FuzzSupport::prepareProcess();                                                                                                     \
        return 0;                                                                                                                          \
    }                                                                                                                                      \
    extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)                                                   \
    {                                                                                                                                      \
        return fuzz_##name (data, size);                                                                                                   \
    }                                                                                                                                      \
    static int fuzz_##name (const std::uint8_t* data, std::size_t size)
#else
#define AURALITH_FUZZ_TARGET(name)                                                                                                         \
    static int fuzz_##name (const std::uint8_t*, std::size_t);                                                                             \
    [[maybe_unused]] static const bool fuzz_registered_##name = FuzzReplay::add (#name, fuzz_##name);                                      \
    static int fuzz_##name (const std::uint8_t* data, std::size_t size)
#endif
