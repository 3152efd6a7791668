// The modules' build ids in a dump: a loaded image's CodeView record, found
// through its headers, and the dump's module entries filled with it, never
// at the cost of a whole dump. On small images and dumps made here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "system/dump_build_ids.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as PE images and minidumps store numbers: 0x8664 becomes 64 86. The Put helpers
// do not grow the buffer; the caller makes it large enough.
void Put16(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The low half goes first, so the whole value is little-endian too.
void Put64(Bytes& bytes, size_t at, uint64_t value) {
  Put32(bytes, at, static_cast<uint32_t>(value));
  Put32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

uint32_t Get32(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);  // the tests run on little-endian machines
  return value;
}

// Where the small image keeps what the tests change.
constexpr uint32_t kImageSize = 0x400;
constexpr size_t kNtAt = 0x80;
// The optional header follows the 4-byte signature and the 20-byte file header, which puts it at
// 0x98.
constexpr size_t kOptionalAt = kNtAt + 24;
// Two entries of 28 bytes end at 0x238, just before the record at 0x240, so changing one does not
// touch the other.
constexpr size_t kDebugDirectoryAt = 0x200;
constexpr size_t kRecordAt = 0x240;

// "RSDS", a GUID made of `seed`, age 1, and the debug file's name.
Bytes Record(uint8_t seed, const std::string& name) {
  // 4 bytes of signature, 16 of GUID and 4 of age make 24; then come the name and its null.
  // "Quillet.pdb" gives a record of 36 bytes.
  Bytes record(24 + name.size() + 1);
  std::memcpy(record.data(), "RSDS", 4);
  for (size_t i = 0; i < 16; ++i) record[4 + i] = static_cast<uint8_t>(seed + i);
  Put32(record, 20, 1);
  std::memcpy(record.data() + 24, name.c_str(), name.size() + 1);
  return record;
}

// A PE32+ image as loaded: headers, a debug directory with a miscellaneous
// entry first and then the CodeView one, and its record.
Bytes Image(uint32_t time_stamp, const Bytes& record) {
  Bytes image(kImageSize);
  image[0] = 'M';
  image[1] = 'Z';
  // The DOS header keeps the offset of the NT headers at 0x3C.
  Put32(image, 0x3C, kNtAt);
  std::memcpy(image.data() + kNtAt, "PE\0\0", 4);
  Put16(image, kNtAt + 4, 0x8664);
  Put32(image, kNtAt + 8, time_stamp);
  // 112 bytes of fixed fields and 16 data directories of 8 bytes each make 240.
  Put16(image, kNtAt + 20, 240);  // the optional header's size
  Put16(image, kOptionalAt, 0x20B);
  Put32(image, kOptionalAt + 56, kImageSize);
  Put32(image, kOptionalAt + 108, 16);  // data directories
  // The debug directory is number 6 of the data directories, which start 112 bytes into a PE32+
  // optional header: its address first, then its size in bytes.
  Put32(image, kOptionalAt + 112 + 8 * 6, kDebugDirectoryAt);
  Put32(image, kOptionalAt + 112 + 8 * 6 + 4, 2 * 28);
  Put32(image, kDebugDirectoryAt + 12, 4);  // IMAGE_DEBUG_TYPE_MISC
  // Type 2 is CodeView. The record's size is at 16 and its address in the loaded image at 20; the
  // file offset at 24 stays 0, so a reader that used it would find no record.
  Put32(image, kDebugDirectoryAt + 28 + 12, 2);
  Put32(image, kDebugDirectoryAt + 28 + 16, static_cast<uint32_t>(record.size()));
  Put32(image, kDebugDirectoryAt + 28 + 20, kRecordAt);
  std::memcpy(image.data() + kRecordAt, record.data(), record.size());
  return image;
}

class FakeMemory final : public quillet::ImageMemory {
 public:
  std::map<uint64_t, Bytes> images;  // by base

  // A read succeeds only when it lies wholly within one image. The size is compared with what is
  // left after the address, since adding the two could overflow.
  bool Read(uint64_t address, void* out, size_t size) override {
    for (const auto& [base, bytes] : images) {
      if (address >= base && address - base <= bytes.size() &&
          size <= bytes.size() - (address - base)) {
        std::memcpy(out, bytes.data() + (address - base), size);
        return true;
      }
    }
    return false;
  }
};

// Above 4 GB, so a base cut to 32 bits would find nothing.
constexpr uint64_t kBase = 0x140000000;
constexpr uint32_t kStamp = 0x5EED1234;

std::string ReadRecord(FakeMemory& memory, uint64_t base = kBase, uint32_t size = kImageSize,
                       uint32_t stamp = kStamp) {
  uint8_t out[quillet::kMaxCodeViewRecordSize];
  // The room is given as 64 bytes whatever the buffer's size, so the case with a record of 65 is
  // one byte too large.
  const size_t length = quillet::ReadImageCodeViewRecord(memory, base, size, stamp, out, 64);
  return std::string(reinterpret_cast<const char*>(out), length);
}

TEST(ImageCodeViewRecordTest, TheRecordIsFoundOnlyInAnImageWhoseHeadersHoldTogether) {
  const Bytes record = Record(0x10, "Quillet.pdb");
  const std::string whole(record.begin(), record.end());
  // Each case changes one thing in a good image, so an empty result is due to that change alone.
  // Some sit right at a limit: 6 data directories cover numbers 0 to 5 and leave out the debug
  // one, a directory at kImageSize - 28 has room for one of its two entries, and a record of 24
  // bytes has no name.
  const struct {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string expected;
  } cases[] = {
      {"as the linker writes it", [](Bytes&) {}, whole},
      {"a 32-bit image",
       [](Bytes& image) {
         // In the 32-bit form the directory count is at 92 and the directories start at 96,
         // because some fields before them are narrower. The image size stays at 56, so it needs
         // no change.
         Put16(image, kOptionalAt, 0x10B);
         Put32(image, kOptionalAt + 92, 16);
         Put32(image, kOptionalAt + 96 + 8 * 6, kDebugDirectoryAt);
         Put32(image, kOptionalAt + 96 + 8 * 6 + 4, 2 * 28);
       },
       whole},
      {"no MZ", [](Bytes& image) { image[0] = 'X'; }, ""},
      {"NT headers far away", [](Bytes& image) { Put32(image, 0x3C, 0x2000); }, ""},
      {"no PE signature", [](Bytes& image) { image[kNtAt] = 'X'; }, ""},
      {"another time stamp", [](Bytes& image) { Put32(image, kNtAt + 8, kStamp + 1); }, ""},
      {"another image size", [](Bytes& image) { Put32(image, kOptionalAt + 56, 0x800); }, ""},
      {"an unknown optional header", [](Bytes& image) { Put16(image, kOptionalAt, 0x107); }, ""},
      {"too few data directories", [](Bytes& image) { Put32(image, kOptionalAt + 108, 6); }, ""},
      {"no debug directory", [](Bytes& image) { Put32(image, kOptionalAt + 112 + 48, 0); }, ""},
      {"a debug directory past the image",
       [](Bytes& image) { Put32(image, kOptionalAt + 112 + 48, kImageSize - 28); }, ""},
      {"no CodeView entry", [](Bytes& image) { Put32(image, kDebugDirectoryAt + 28 + 12, 4); }, ""},
      {"an older CodeView form",
       [](Bytes& image) { std::memcpy(image.data() + kRecordAt, "NB10", 4); }, ""},
      {"a name without its end", [&](Bytes& image) { image[kRecordAt + record.size() - 1] = 'x'; },
       ""},
      {"a record larger than the room",
       [](Bytes& image) { Put32(image, kDebugDirectoryAt + 28 + 16, 65); }, ""},
      {"a record of the fixed part only",
       [](Bytes& image) { Put32(image, kDebugDirectoryAt + 28 + 16, 24); }, ""},
      {"a record past the image",
       [](Bytes& image) { Put32(image, kDebugDirectoryAt + 28 + 20, kImageSize - 8); }, ""},
  };
  for (const auto& c : cases) {
    FakeMemory memory;
    memory.images[kBase] = Image(kStamp, record);
    c.change(memory.images[kBase]);
    EXPECT_EQ(ReadRecord(memory), c.expected) << c.what;
  }
  FakeMemory memory;
  memory.images[kBase] = Image(kStamp, record);
  // 0x10000 lies far beyond the 0x400 bytes mapped at the base, so even the first read fails.
  EXPECT_EQ(ReadRecord(memory, kBase + 0x10000), "") << "nothing mapped there";
  EXPECT_EQ(ReadRecord(memory, 0), "") << "no base";
}

// A dump file in memory whose writes can fail: the `fail_write`-th write
// (counted from 0) writes half of its bytes and fails.
class FakeDump final : public quillet::DumpFileAccess {
 public:
  Bytes bytes;
  // The default never matches, because `writes` counts up from 0.
  int fail_write = -1;
  int writes = 0;

  bool Read(uint64_t offset, void* out, size_t size) override {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, size);
    return true;
  }
  bool Write(uint64_t offset, const void* data, size_t size) override {
    // Counts each write, failed or not, so exactly one fails; writes that undo the damage
    // afterwards succeed.
    const bool fails = writes++ == fail_write;
    // Half the bytes still land in the file, so a failed write leaves something behind that has to
    // be undone.
    const size_t count = fails ? size / 2 : size;
    if (bytes.size() < offset + count) bytes.resize(offset + count);
    std::memcpy(bytes.data() + offset, data, count);
    return !fails;
  }
  bool Size(uint64_t* size) override {
    *size = bytes.size();
    return true;
  }
  bool Truncate(uint64_t size) override {
    bytes.resize(size);
    return true;
  }
};

// The defaults agree with what Image makes, so a base alone describes a module whose image
// matches.
struct Module {
  uint64_t base;
  uint32_t size = kImageSize;
  uint32_t stamp = kStamp;
  uint32_t cv_size = 0;  // the writer's own record, when not 0
};

// The 32-byte header is followed by the one 12-byte directory entry, so the list starts at 44.
constexpr size_t kListAt = 32 + 12;
constexpr size_t kEntrySize = 108;

// A dump as a writer leaves it: header, one directory entry, the module
// list, and 3 bytes of something else at the end (so a record appended after
// it needs padding).
Bytes Dump(const std::vector<Module>& modules) {
  // All bytes start as 0xAB and the memset clears all but the last 3. With one module the file has
  // 44 + 4 + 108 + 3 = 159 bytes, so a record aligned to 4 needs one byte of padding.
  Bytes dump(kListAt + 4 + kEntrySize * modules.size() + 3, 0xAB);
  std::memset(dump.data(), 0, kListAt + 4 + kEntrySize * modules.size());
  Put32(dump, 0, 0x504D444D);
  Put32(dump, 4, 0xA793);
  Put32(dump, 8, 1);
  Put32(dump, 12, 32);
  // The directory entry: type 4 for a module list, then the list's size and its offset in the
  // file.
  Put32(dump, 32, 4);
  Put32(dump, 36, static_cast<uint32_t>(4 + kEntrySize * modules.size()));
  Put32(dump, 40, kListAt);
  Put32(dump, kListAt, static_cast<uint32_t>(modules.size()));
  for (size_t i = 0; i < modules.size(); ++i) {
    const size_t at = kListAt + 4 + kEntrySize * i;
    // Within a module entry the base is at 0, the image size at 8, the time stamp at 16, and the
    // CodeView record's size and file offset at 76 and 80.
    Put64(dump, at, modules[i].base);
    Put32(dump, at + 8, modules[i].size);
    Put32(dump, at + 16, modules[i].stamp);
    if (modules[i].cv_size != 0) {
      Put32(dump, at + 76, modules[i].cv_size);
      // No record is put at this offset; the test only checks that the pair stays as it was.
      Put32(dump, at + 80, 36);
    }
  }
  return dump;
}

// The record a module's entry names, "" when none.
std::string RecordOf(const Bytes& dump, size_t module) {
  const size_t at = kListAt + 4 + kEntrySize * module + 76;
  const uint32_t size = Get32(dump, at);
  const uint32_t rva = Get32(dump, at + 4);
  // An entry that points past the end of the file counts as having no record, so a bad location
  // fails the comparison instead of reading outside the buffer.
  if (size == 0 || rva + size > dump.size()) return "";
  return std::string(dump.begin() + rva, dump.begin() + rva + size);
}

TEST(FillDumpBuildIdsTest, EachModuleWithoutARecordGetsItsImagesOwnAndNothingElseChanges) {
  const Bytes app = Record(0x10, "Quillet.pdb");
  const Bytes engine = Record(0x40, "flutter_windows.pdb");
  FakeMemory memory;
  memory.images[kBase] = Image(kStamp, app);
  memory.images[0x180000000] = Image(kStamp, engine);
  memory.images[0x1C0000000] = Image(kStamp, Record(0x70, "kept.pdb"));
  memory.images[0x200000000] = Image(kStamp + 1, Record(0x90, "other.pdb"));
  FakeDump dump;
  // Only the first and last modules can be filled. The three between them are each passed over for
  // another reason, which also shows that one skipped module does not stop the pass.
  dump.bytes = Dump({
      {kBase},
      {0x1C0000000, kImageSize, kStamp, 8},  // the writer named it already
      {0x7F0000000},                         // unloaded since: nothing to read
      {0x200000000},                         // another image now at its address
      {0x180000000},
  });
  const Bytes before = dump.bytes;

  EXPECT_EQ(quillet::FillDumpBuildIds(dump, memory), 2u);

  EXPECT_EQ(RecordOf(dump.bytes, 0), std::string(app.begin(), app.end()));
  EXPECT_EQ(RecordOf(dump.bytes, 4), std::string(engine.begin(), engine.end()));
  EXPECT_EQ(Get32(dump.bytes, kListAt + 4 + 76 + 4) % 4, 0u) << "a record starts aligned";
  // Module 1 keeps the writer's size and offset, and modules 2 and 3 keep their zeros.
  for (size_t module : {1, 2, 3}) {
    const size_t at = kListAt + 4 + kEntrySize * module + 76;
    EXPECT_EQ(Get32(dump.bytes, at), Get32(before, at)) << module;
    EXPECT_EQ(Get32(dump.bytes, at + 4), Get32(before, at + 4)) << module;
  }
  // Apart from the two entries' record locations, the dump is as written.
  Bytes restored(dump.bytes.begin(), dump.bytes.begin() + before.size());
  // `restored` is already cut to the old length, which drops the padding and the appended records.
  // Putting back the 8 bytes of size and offset in both filled entries must then give the old dump
  // exactly.
  for (size_t module : {0, 4}) {
    const size_t at = kListAt + 4 + kEntrySize * module + 76;
    std::memcpy(restored.data() + at, before.data() + at, 8);
  }
  EXPECT_EQ(restored, before);
}

TEST(FillDumpBuildIdsTest, ADumpInDoubtIsLeftAsItIs) {
  // Each change breaks one rule of a dump that would otherwise be filled. For example, a count of
  // 2 needs 4 + 2 * 108 = 220 bytes, while the directory gives the list 112.
  const struct {
    const char* what;
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"not a minidump", [](Bytes& dump) { dump[0] = 'X'; }},
      {"another format version", [](Bytes& dump) { Put32(dump, 4, 0xA794); }},
      {"a directory past the end", [](Bytes& dump) { Put32(dump, 8, 1000); }},
      {"no module list", [](Bytes& dump) { Put32(dump, 32, 3); }},
      {"a module list past the end", [](Bytes& dump) { Put32(dump, 36, 4096); }},
      {"more modules than the list holds", [](Bytes& dump) { Put32(dump, kListAt, 2); }},
      {"two module lists",
       [](Bytes& dump) {
         // Two copies of the directory entry go to the end of the file and the header is pointed
         // at them. Both name the same valid list, so only their number is in doubt.
         const Bytes entry(dump.begin() + 32, dump.begin() + 44);
         const size_t directory = dump.size();
         for (int i = 0; i < 2; ++i) dump.insert(dump.end(), entry.begin(), entry.end());
         Put32(dump, 8, 2);
         Put32(dump, 12, static_cast<uint32_t>(directory));
       }},
      {"a file shorter than a header", [](Bytes& dump) { dump.resize(20); }},
  };
  for (const auto& c : cases) {
    FakeMemory memory;
    memory.images[kBase] = Image(kStamp, Record(0x10, "Quillet.pdb"));
    FakeDump dump;
    dump.bytes = Dump({{kBase}});
    c.change(dump.bytes);
    // Taken after the change, since the damaged dump is what must stay untouched.
    const Bytes before = dump.bytes;
    EXPECT_EQ(quillet::FillDumpBuildIds(dump, memory), 0u) << c.what;
    EXPECT_EQ(dump.bytes, before) << c.what;
  }
}

TEST(FillDumpBuildIdsTest, AWriteThatFailsLeavesTheDumpAsTheWriterLeftIt) {
  // The writes: the padding, the record, the entry's record location.
  for (int failing : {0, 1, 2}) {
    FakeMemory memory;
    memory.images[kBase] = Image(kStamp, Record(0x10, "Quillet.pdb"));
    FakeDump dump;
    // Both entries could be filled from the same image. Only one write fails, so going on to the
    // second entry after a failure would succeed and give a count other than 0.
    dump.bytes = Dump({{kBase}, {kBase}});
    const Bytes before = dump.bytes;
    dump.fail_write = failing;
    EXPECT_EQ(quillet::FillDumpBuildIds(dump, memory), 0u) << failing;
    // When the record's write fails, 18 of its 36 bytes are already past the old end; equality
    // with `before` needs those and the padding cut off again.
    EXPECT_EQ(dump.bytes, before) << failing;
  }
}

}  // namespace
