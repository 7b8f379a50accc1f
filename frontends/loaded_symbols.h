// The functions of a library that a front end loads only when it needs it
// (dlopen), looked up by name: an X-macro list of the functions fills a
// record of pointers, and `complete` tells whether every one was found.
#pragma once
#include <dlfcn.h>

namespace frontends {

template <class T> bool resolve_symbol(void* handle, const char* name, T& entry)
{
    entry = reinterpret_cast<T>(dlsym(handle, name));
    return entry != nullptr;
}

} // namespace frontends

// For KIRIMON_..._FUNCTIONS(KIRIMON_RESOLVE_ENTRY) with `handle`, `library`
// and `complete` in scope.
#define KIRIMON_RESOLVE_ENTRY(name)                                                                          \
    complete = ::frontends::resolve_symbol(handle, #name, library.name) && complete;
