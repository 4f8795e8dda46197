#include "platform/PipeWireLibrary.h"

#include <dlfcn.h>

namespace
{
const PipeWireLibrary* load()
{
    // The soname of the 0.3 API; never closed again: its threads and the
    // modules it loads stay with the process.
    void* handle = dlopen ("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;

    static PipeWireLibrary library;
    bool complete = true;
#define AURALITH_PIPEWIRE_RESOLVE(name)                                                                                \
    library.name = reinterpret_cast<decltype (library.name)> (dlsym (handle, #name));                                  \
    complete = complete && library.name != nullptr;
    AURALITH_PIPEWIRE_FUNCTIONS (AURALITH_PIPEWIRE_RESOLVE)
#undef AURALITH_PIPEWIRE_RESOLVE
    if (! complete)
        return nullptr;

    library.pw_init (nullptr, nullptr);
    return &library;
}
} // namespace

const PipeWireLibrary* PipeWireLibrary::get()
{
    static const PipeWireLibrary* library = load();
    return library;
}
