// The folder of the running program's executable, where its DLLs, data and
// installed configuration live whatever the working directory is.
#pragma once

#include "system/text_conversion.h"

namespace quillet {

// The full path ending in a separator; empty when the system cannot tell.
NativeString ExecutableFolder();

}  // namespace quillet
