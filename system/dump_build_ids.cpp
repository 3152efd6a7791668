/*
 * Joins two sources to complete a minidump: the dump's module list says where each image was
 * loaded, and the process's memory holds the image's own CodeView record. FillDumpBuildIds walks
 * the list and, for an entry without a record, has ReadImageCodeViewRecord follow the image's
 * headers to its debug directory. Lengths are checked against fixed stack buffers before bytes are
 * read into them. The modules must still be loaded while this runs.
 */
#include "system/dump_build_ids.h"

#include <cstring>

namespace quillet {
namespace {

// The PE format, as a loaded image lays it out (addresses relative to its
// base).
constexpr uint32_t kNewHeaderOffsetAt = 0x3C;
// The NT headers lie in the image's first page in every linker's output.
constexpr uint32_t kMaxNewHeaderOffset = 0x1000;
constexpr size_t kNtSignatureSize = 4;
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kMaxOptionalHeaderSize = 240;  // PE32+ with all 16 directories
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kDebugDirectoryIndex = 6;
constexpr size_t kDebugEntrySize = 28;
constexpr size_t kMaxDebugEntries = 16;
constexpr uint32_t kCodeViewType = 2;
constexpr size_t kRsdsFixedSize = 24;  // "RSDS", GUID, age

// The minidump format.
constexpr uint32_t kDumpSignature = 0x504D444D;  // "MDMP"
constexpr uint16_t kDumpVersion = 0xA793;
constexpr size_t kDumpHeaderSize = 32;
constexpr size_t kDirectoryEntrySize = 12;
constexpr uint32_t kMaxStreams = 4096;
constexpr uint32_t kModuleListStream = 4;
constexpr size_t kModuleEntrySize = 108;
constexpr size_t kModuleSizeOfImageAt = 8;
constexpr size_t kModuleTimeStampAt = 16;
constexpr size_t kModuleCvRecordAt = 76;

uint16_t U16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Little-endian whatever the host is: the bytes 4D 44 4D 50 give 0x504D444D. Each byte is widened
// before the shift, since a promoted int could overflow at 24 bits.
uint32_t U32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t U64(const uint8_t* bytes) {
  return static_cast<uint64_t>(U32(bytes)) | static_cast<uint64_t>(U32(bytes + 4)) << 32;
}

void PutU32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Whether [offset, offset + size) lies within [0, limit).
bool Within(uint64_t offset, uint64_t size, uint64_t limit) {
  // Written as a subtraction because offset + size could wrap around. With offset 90, size 20 and
  // limit 100, 20 exceeds the 10 bytes left and the range is refused.
  return offset <= limit && size <= limit - offset;
}

}  // namespace

size_t ReadImageCodeViewRecord(ImageMemory& memory, uint64_t base, uint32_t size_of_image,
                               uint32_t time_stamp, uint8_t* out, size_t capacity) {
  uint8_t dos[kNewHeaderOffsetAt + 4];
  if (base == 0 || !memory.Read(base, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') return 0;
  const uint32_t nt_offset = U32(dos + kNewHeaderOffsetAt);
  // The lower bound keeps the NT headers from overlapping the 64 bytes already read.
  if (nt_offset < sizeof(dos) || nt_offset > kMaxNewHeaderOffset) return 0;
  uint8_t nt[kNtSignatureSize + kFileHeaderSize + kMaxOptionalHeaderSize] = {};
  if (!memory.Read(base + nt_offset, nt, kNtSignatureSize + kFileHeaderSize) ||
      std::memcmp(nt, "PE\0\0", 4) != 0) {
    return 0;
  }
  const uint8_t* file_header = nt + kNtSignatureSize;
  const uint16_t optional_size = U16(file_header + 16);
  // The size is checked before the read, so the optional header fits in nt. The time stamp must
  // match too, or another module may have been loaded at this address since.
  if (optional_size > kMaxOptionalHeaderSize || U32(file_header + 4) != time_stamp ||
      !memory.Read(base + nt_offset + kNtSignatureSize + kFileHeaderSize,
                   nt + kNtSignatureSize + kFileHeaderSize, optional_size)) {
    return 0;
  }
  const uint8_t* optional = file_header + kFileHeaderSize;
  if (optional_size < 2) return 0;
  const uint16_t magic = U16(optional);
  // An unknown magic puts the directories at the header's end, so the bounds check below refuses
  // it. For PE32+ the debug entry lies at 112 + 8 * 6 = 160, for PE32 at 144.
  const size_t directories_at = magic == kPe32PlusMagic ? 112
                                : magic == kPe32Magic   ? 96
                                                        : optional_size;
  const size_t debug_at = directories_at + 8 * kDebugDirectoryIndex;
  // The bounds check comes first, as it covers the other two fields read here. The word just
  // before the directories is their count, which must exceed 6 for the debug entry to exist.
  if (debug_at + 8 > optional_size || U32(optional + 56) != size_of_image ||
      U32(optional + directories_at - 4) <= kDebugDirectoryIndex) {
    return 0;
  }
  const uint32_t directory_rva = U32(optional + debug_at);
  const uint32_t directory_size = U32(optional + debug_at + 4);
  if (directory_rva == 0 || directory_size < kDebugEntrySize ||
      !Within(directory_rva, directory_size, size_of_image)) {
    return 0;
  }
  const size_t entries = directory_size / kDebugEntrySize;
  for (size_t i = 0; i < entries && i < kMaxDebugEntries; ++i) {
    uint8_t entry[kDebugEntrySize];
    if (!memory.Read(base + directory_rva + i * kDebugEntrySize, entry, sizeof(entry))) return 0;
    // The first CodeView entry decides: if its record fails a check below, later entries are not
    // tried.
    if (U32(entry + 12) != kCodeViewType) continue;
    const uint32_t size = U32(entry + 16);
    const uint32_t rva = U32(entry + 20);
    // The name's terminator included: a record without one is not whole.
    if (size <= kRsdsFixedSize || size > capacity || rva == 0 ||
        !Within(rva, size, size_of_image) || !memory.Read(base + rva, out, size) ||
        std::memcmp(out, "RSDS", 4) != 0 || out[size - 1] != 0) {
      return 0;
    }
    return size;
  }
  return 0;
}

size_t FillDumpBuildIds(DumpFileAccess& dump, ImageMemory& memory) {
  uint64_t end = 0;
  uint8_t header[kDumpHeaderSize];
  if (!dump.Size(&end) || !dump.Read(0, header, sizeof(header)) || U32(header) != kDumpSignature ||
      U16(header + 4) != kDumpVersion) {
    return 0;
  }
  const uint32_t streams = U32(header + 8);
  const uint32_t directory = U32(header + 12);
  // The product is taken in 64 bits, and the cap on streams bounds the work a damaged header can
  // cause.
  if (streams > kMaxStreams || !Within(directory, uint64_t{streams} * kDirectoryEntrySize, end))
    return 0;
  // Exactly one module list, whole within the file.
  uint32_t list_rva = 0;
  uint32_t list_size = 0;
  size_t lists = 0;
  // The loop runs to the end even after a match, so that a second module list is noticed and the
  // dump left alone.
  for (uint32_t i = 0; i < streams; ++i) {
    uint8_t entry[kDirectoryEntrySize];
    if (!dump.Read(directory + uint64_t{i} * kDirectoryEntrySize, entry, sizeof(entry))) return 0;
    if (U32(entry) != kModuleListStream) continue;
    ++lists;
    list_size = U32(entry + 4);
    list_rva = U32(entry + 8);
  }
  uint8_t count_bytes[4];
  if (lists != 1 || !Within(list_rva, list_size, end) || list_size < 4 ||
      !dump.Read(list_rva, count_bytes, 4)) {
    return 0;
  }
  const uint32_t modules = U32(count_bytes);
  // The count must fit the stream: a list of 220 bytes has room for (220 - 4) / 108 = 2 modules,
  // so a count of 3 is refused.
  if (uint64_t{modules} * kModuleEntrySize > list_size - 4) return 0;

  size_t filled = 0;
  // An image without a usable record is skipped, but a failure of the dump file itself ends the
  // loop. Entries filled before that remain and are counted.
  for (uint32_t i = 0; i < modules; ++i) {
    const uint64_t entry_at = list_rva + 4 + uint64_t{i} * kModuleEntrySize;
    uint8_t entry[kModuleEntrySize];
    if (!dump.Read(entry_at, entry, sizeof(entry))) break;
    if (U32(entry + kModuleCvRecordAt) != 0) continue;  // the writer's own stays
    uint8_t record[kMaxCodeViewRecordSize];
    const size_t size =
        ReadImageCodeViewRecord(memory, U64(entry), U32(entry + kModuleSizeOfImageAt),
                                U32(entry + kModuleTimeStampAt), record, sizeof(record));
    if (size == 0) continue;
    // Appended at a 4-byte boundary, where a dump's streams begin.
    const uint64_t padding = (4 - end % 4) % 4;
    const uint64_t record_at = end + padding;
    // The entry stores the record's position in 32 bits, so a record ending beyond that range
    // cannot be named.
    if (!Within(record_at, size, UINT32_MAX)) break;
    const uint8_t zeros[4] = {};
    if ((padding != 0 && !dump.Write(end, zeros, padding)) ||
        !dump.Write(record_at, record, size)) {
      // Cutting back to end removes the padding as well as any part of the record.
      dump.Truncate(end);
      break;
    }
    uint8_t location[8];
    PutU32(location, static_cast<uint32_t>(size));
    PutU32(location + 4, static_cast<uint32_t>(record_at));
    if (!dump.Write(entry_at + kModuleCvRecordAt, location, sizeof(location))) {
      // The entry as it was, then the record cut off again.
      dump.Write(entry_at + kModuleCvRecordAt, entry + kModuleCvRecordAt, sizeof(location));
      dump.Truncate(end);
      break;
    }
    // Moves only after the entry names the record, so a later Truncate cannot cut off a finished
    // one. From an end of 1001, a 60-byte record goes to 1004 and the new end is 1064.
    end = record_at + size;
    ++filled;
  }
  return filled;
}

}  // namespace quillet
