// The folder of the running program's executable, where its DLLs, data and
// installed configuration live whatever the working directory is.
#pragma once

#include "system/text_conversion.h"

namespace quillet {

// The full path ending in a separator; empty when the system cannot tell.
NativeString ExecutableFolder();

#ifdef _WIN32
// The full path of a loaded module, the executable's for null; empty when the
// system cannot tell.
NativeString ModulePath(void* module);
#endif

}  // namespace quillet
