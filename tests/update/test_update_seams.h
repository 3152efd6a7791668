// The seams of the tests' link of Quillet.exe and of the install helper,
// read from the environment the test gives the program: nothing of this is
// in the product's link.
//   QUILLET_TEST_METERED=1      the connection counts as metered
//   QUILLET_TEST_COPY=portable  the copy counts as unpacked from the zip;
//                    =system    Windows Installer is asked, as the product does
//                               (otherwise it counts as installed by the MSI)
//   QUILLET_TEST_MSIEXEC=path   the helper runs this msiexec instead
//   QUILLET_TEST_ELEVATED=1     Quillet counts as elevated (Wine reports every
//                               process elevated, so the system is not asked)
#pragma once

#include "system/text_conversion.h"

namespace quillet {

bool TestConnectionIsMetered();
bool TestInstalledByPackage(const wchar_t* upgrade_code, const NativeString& folder);
bool TestProcessIsElevated();

}  // namespace quillet
