// Opening and sizing a configuration file: the part of reading it that
// differs between Windows and other systems.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace firebase {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens the file at the UTF-8 path for binary reading while other processes
// may read and write it. Null when it cannot be opened.
UniqueFile OpenForSharedReading(const char* utf8_path);

// Moves to the end of the file and reports its size; false when the size
// cannot be determined.
bool SeekToEndForSize(std::FILE* file, std::uint64_t* size);

}  // namespace firebase
