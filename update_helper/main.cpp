// The install helper's entry (see install_helper.cpp).
#include <windows.h>
#include <shellapi.h>

#include "system/unique_handle.h"
#include "update_helper/install_helper.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // Before anything else: the helper runs from the update's folder, which
  // the user can write, so a library it loads later (the delay-loaded
  // hashing, trust and certificate libraries, and those they load) must come
  // from System32 only, never from beside it.
  if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 2;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  const quillet::UniqueLocal argv_memory(reinterpret_cast<HLOCAL>(argv));
  return quillet::RunInstallHelper(argc, argv);
}
