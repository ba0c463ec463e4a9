// Typed lookup of a function in a library opened with dlopen.
#pragma once

#include <dlfcn.h>

namespace veltro {

// Sets `out` to the function `name` in `library`; false when it is missing.
template <typename Function>
bool look_up_symbol(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(::dlsym(library, name));
    return out != nullptr;
}

}  // namespace veltro
