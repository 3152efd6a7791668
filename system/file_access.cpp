// The portable part of file access: what is read from a folder's listing.
#include "system/file_access.h"

namespace quillet::file_access {

namespace {

bool HasStartAndEnd(NativeStringView name, NativeStringView start, NativeStringView end) {
  return name.size() >= start.size() + end.size() && name.substr(0, start.size()) == start &&
         name.substr(name.size() - end.size()) == end;
}

}  // namespace

std::vector<NativeString> FileNamesIn(const NativeString& folder, NativeStringView start,
                                      NativeStringView end) {
  std::vector<NativeString> names;
  for (FolderEntry& entry : FolderEntries(folder)) {
    if (!entry.is_folder && HasStartAndEnd(entry.name, start, end)) {
      names.push_back(std::move(entry.name));
    }
  }
  return names;
}

}  // namespace quillet::file_access
