#pragma once
// Libraries that the program loads when it first needs them, not at start:
// their functions are taken from the loaded library by name into a table of
// function pointers of the caller's.

#include <dlfcn.h>

namespace velmora::platform {

/// Takes the function `name` of the loaded `library` into `function`;
/// false when the library has no such symbol.
template <typename F>
bool take_function(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace velmora::platform
