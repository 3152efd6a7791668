// Naming each module's build in a crash dump: the CodeView record (the
// linker's build id: a GUID, an age and a debug file name) read from a loaded
// image's own debug directory, filled into the entries of the minidump's
// module list that the system's dump writer left without one (Wine's leaves
// them all empty; Windows' dbghelp fills them itself). Portable: the dump
// file and the process's memory come through the interfaces below, and
// nothing here allocates, since it runs after a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

// The memory of the process whose modules the dump lists, by address.
class ImageMemory {
 public:
  // Exactly `size` bytes at `address` into `out`; false where any of them
  // cannot be read.
  virtual bool Read(uint64_t address, void* out, size_t size) = 0;

 protected:
  ~ImageMemory() = default;
};

// The dump file, open for reading and writing.
class DumpFileAccess {
 public:
  virtual bool Read(uint64_t offset, void* out, size_t size) = 0;
  virtual bool Write(uint64_t offset, const void* data, size_t size) = 0;
  virtual bool Size(uint64_t* size) = 0;
  // Cuts the file back to `size` bytes.
  virtual bool Truncate(uint64_t size) = 0;

 protected:
  ~DumpFileAccess() = default;
};

// Room for a record: "RSDS", the GUID, the age and a file name with its
// terminator. A longer one is taken for damage.
inline constexpr size_t kMaxCodeViewRecordSize = 512;

// The CodeView (RSDS) record of the image loaded at `base`, into `out` (at
// most `capacity` bytes). Its headers must say `size_of_image` and
// `time_stamp` (the dump's entry for it), or the image at that address is
// taken for another one. Returns the record's length, 0 when there is none or
// anything about it is in doubt.
size_t ReadImageCodeViewRecord(ImageMemory& memory, uint64_t base, uint32_t size_of_image,
                               uint32_t time_stamp, uint8_t* out, size_t capacity);

// For each module of the dump's module list whose CodeView record is empty,
// appends its image's record to the file and points the entry at it. Each
// record is written whole before its entry names it, and a record that cannot
// be written is cut off again, so the file stays a whole dump at every step;
// a dump whose header, directory or module list is in doubt is left as it
// is. Returns the number of entries filled.
size_t FillDumpBuildIds(DumpFileAccess& dump, ImageMemory& memory);

}  // namespace quillet
