// The close functions of the handle kinds of unique_handle.h: the one place
// that hands a handle back to the system.
#include "system/unique_handle.h"

#include <objbase.h>

namespace quillet {

void KernelHandleTraits::Close(Type h) { ::CloseHandle(h); }
void HKeyTraits::Close(Type h) { ::RegCloseKey(h); }
void ModuleTraits::Close(Type h) { ::FreeLibrary(h); }
void LocalTraits::Close(Type h) { ::LocalFree(h); }
void CoTaskMemTraits::Close(Type p) { ::CoTaskMemFree(p); }
void WindowTraits::Close(Type h) { ::DestroyWindow(h); }
void FindTraits::Close(Type h) { ::FindClose(h); }

}  // namespace quillet
