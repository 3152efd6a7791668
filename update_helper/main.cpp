// The install helper's entry (see install_helper.cpp).
#include <windows.h>
#include <shellapi.h>

#include "system/unique_handle.h"
#include "update_helper/install_helper.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  const quillet::UniqueLocal argv_memory(reinterpret_cast<HLOCAL>(argv));
  return quillet::RunInstallHelper(argc, argv);
}
