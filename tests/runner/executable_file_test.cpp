// The built Quillet.exe read back as a file: PE headers (machine, GUI
// subsystem, load-time imports, the one export) and its resources (manifest,
// icon group 101, version information).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/text_conversion.h"
#include "system/unique_handle.h"
#include "tests/support/quillet_process.h"

namespace {

// Checks the built program from the outside, without running it, in three ways. PeFile parses the
// raw bytes, so header, import and export tests see what is stored on disk.
// ExecutableResourcesTest maps the same file as data and copies resources out of it, while the
// activation context and version tests hand the path to Windows and read back its answers. A
// PeFile must report valid() before its headers or tables mean anything, so the tests that use it
// assert that first.
std::wstring ExecutablePath() { return quillet_test::StagedAppDir() + L"\\Quillet.exe"; }

// The file's bytes with RVA lookups through the section table.
class PeFile {
 public:
  // Parsing stops at the first structure that doesn't fit in the bytes, leaving valid_ false
  // because it is set last. Validity covers the two signatures and the section table, not the
  // machine or the optional header's magic, which a test checks separately.
  explicit PeFile(std::string bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes_.data(), sizeof(dos));
    if (dos.e_magic != IMAGE_DOS_SIGNATURE ||
        bytes_.size() < static_cast<size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64)) {
      return;
    }
    std::memcpy(&nt_, bytes_.data() + dos.e_lfanew, sizeof(nt_));
    if (nt_.Signature != IMAGE_NT_SIGNATURE) return;
    // The section table starts after the optional header, whose length is the one the file
    // declares, so the offset is built from SizeOfOptionalHeader and not from
    // sizeof(IMAGE_NT_HEADERS64).
    const size_t sections_at = static_cast<size_t>(dos.e_lfanew) + sizeof(DWORD) +
                               sizeof(IMAGE_FILE_HEADER) + nt_.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt_.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      if (sections_at + (i + 1) * sizeof(section) > bytes_.size()) return;
      std::memcpy(&section, bytes_.data() + sections_at + i * sizeof(section), sizeof(section));
      sections_.push_back(section);
    }
    valid_ = true;
  }

  bool valid() const { return valid_; }
  const IMAGE_NT_HEADERS64& nt() const { return nt_; }

  // The index is one of the IMAGE_DIRECTORY_ENTRY_ constants. It isn't range-checked here.
  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    return nt_.OptionalHeader.DataDirectory[index];
  }

  // A pointer to `size` bytes at `rva`, or null outside the file.
  const char* At(DWORD rva, size_t size = 1) const {
    for (const IMAGE_SECTION_HEADER& s : sections_) {
      // The range uses SizeOfRawData because bytes beyond it exist only in memory. With a section
      // at RVA 0x1000 stored at file offset 0x400, RVA 0x1010 gives offset 0x410. An RVA in no
      // section, such as 0 for an absent directory, falls through to null.
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        const size_t offset = s.PointerToRawData + (rva - s.VirtualAddress);
        return offset + size <= bytes_.size() ? bytes_.data() + offset : nullptr;
      }
    }
    return nullptr;
  }

  // Copies the value out instead of casting the pointer, since a file offset needn't be aligned
  // for T. T has to be a plain structure or integer that can be filled byte by byte.
  template <typename T>
  std::optional<T> Read(DWORD rva) const {
    const char* p = At(rva, sizeof(T));
    if (!p) return std::nullopt;
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
  }

  // Reads up to the terminating null or the end of the file, whichever comes first. An unreadable
  // RVA gives an empty string, the same as an empty name.
  std::string Text(DWORD rva) const {
    const char* p = At(rva);
    return p ? std::string(p, strnlen(p, bytes_.data() + bytes_.size() - p)) : std::string();
  }

  // Imported function names by library name, lower case.
  std::map<std::string, std::set<std::string>> Imports() const {
    std::map<std::string, std::set<std::string>> imports;
    DWORD at = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    for (;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto descriptor = Read<IMAGE_IMPORT_DESCRIPTOR>(at);
      // The descriptor table has no count and ends with a zeroed entry. A file without imports has
      // directory RVA 0, which Read can't resolve, so the map comes back empty.
      if (!descriptor || descriptor->Name == 0) break;
      std::string library = Text(descriptor->Name);
      for (char& c : library) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // Creates the library's entry even before a function is found, and merges the functions if
      // two descriptors name the same library.
      std::set<std::string>& functions = imports[library];
      // OriginalFirstThunk leads to the import names. FirstThunk is the table the loader
      // overwrites with addresses, and serves as the source when the other is zero.
      DWORD thunk =
          descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
      for (;; thunk += sizeof(ULONGLONG)) {
        const auto entry = Read<ULONGLONG>(thunk);
        if (!entry || *entry == 0) break;
        // The top bit marks an import by number, kept as text such as "#17". Otherwise the entry
        // is the RVA of a two-byte hint followed by the name, hence the skip of sizeof(WORD).
        if (*entry & IMAGE_ORDINAL_FLAG64) {
          functions.insert("#" + std::to_string(*entry & 0xffff));
        } else {
          functions.insert(Text(static_cast<DWORD>(*entry) + sizeof(WORD)));
        }
      }
    }
    return imports;
  }

  // AddressOfNames is the RVA of an array of RVAs, so each name takes two lookups. Functions
  // exported by ordinal alone have no entry there and don't show up in the result.
  std::set<std::string> ExportNames() const {
    std::set<std::string> names;
    const IMAGE_DATA_DIRECTORY& directory = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (directory.Size == 0) return names;
    const auto exports = Read<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
    if (!exports) return names;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
      const auto name = Read<DWORD>(exports->AddressOfNames + i * sizeof(DWORD));
      if (name) names.insert(Text(*name));
    }
    return names;
  }

 private:
  std::string bytes_;
  IMAGE_NT_HEADERS64 nt_{};
  std::vector<IMAGE_SECTION_HEADER> sections_;
  bool valid_ = false;
};

TEST(ExecutableFileTest, IsAWindowsGuiProgramForX64) {
  const PeFile pe(quillet_test::ReadFileBytes(ExecutablePath()));
  ASSERT_TRUE(pe.valid());
  EXPECT_EQ(pe.nt().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(pe.nt().OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(pe.nt().OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(ExecutableFileTest, ImportsTheEngineAndOneFunctionOfEachPluginAtLoadTime) {
  const PeFile pe(quillet_test::ReadFileBytes(ExecutablePath()));
  ASSERT_TRUE(pe.valid());
  // The plugin list is included with its macros defined to produce map entries: a library foo with
  // registrar Bar becomes {"foo.dll", "BarRegisterWithRegistrar"}, and built-in plugins expand to
  // nothing. Library names must be lower case in the list, because Imports() lowers the names it
  // finds.
  const std::map<std::string, std::string> plugins = {
#define QUILLET_PLUGIN_LIBRARY(library, registrar) \
  {#library ".dll", #registrar "RegisterWithRegistrar"},
#define QUILLET_PLUGIN_BUILT_IN(registrar)
#include "runner/plugin_list.h"
#undef QUILLET_PLUGIN_LIBRARY
#undef QUILLET_PLUGIN_BUILT_IN
  };
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(plugins.empty());
  const auto imports = pe.Imports();
  EXPECT_EQ(imports.count("flutter_windows.dll"), 1u);
  for (const auto& [library, function] : plugins) {
    const auto found = imports.find(library);
    ASSERT_NE(found, imports.end()) << library << " is not imported";
    // Compares whole sets, so a second function imported from a plugin fails as surely as a
    // missing one.
    EXPECT_EQ(found->second, std::set<std::string>{function}) << library;
  }
  EXPECT_EQ(pe.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u) << "nothing loads late";
}

TEST(ExecutableFileTest, ExportsOnlyTheFirebaseCoreRegistration) {
  const PeFile pe(quillet_test::ReadFileBytes(ExecutablePath()));
  ASSERT_TRUE(pe.valid());
  EXPECT_EQ(pe.ExportNames(), std::set<std::string>{"FirebaseCorePluginCApiRegisterWithRegistrar"});
}

// The executable mapped as data, for its resources.
class ExecutableResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapping as a data file runs no code and loads none of the imported libraries, so the test
    // needs no working Flutter environment.
    module_.reset(LoadLibraryExW(ExecutablePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module_) << "LoadLibraryExW failed: " << GetLastError();
  }

  // Returns a copy of the resource with its exact size, embedded nulls included. A missing
  // resource gives an empty string. Note that the type comes first here, while FindResourceW takes
  // the name first.
  std::string Resource(const wchar_t* type, const wchar_t* name) {
    HRSRC found = FindResourceW(module_.get(), name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_.get(), found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(module_.get(), found))
                : std::string();
  }

  quillet::UniqueModule module_;
};

TEST_F(ExecutableResourcesTest, ManifestAsksForInvokerPerMonitorV2AndWindows10) {
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // These are plain text searches, so a change of spacing or attribute order in the manifest fails
  // the test even if its meaning stays the same.
  for (const char* expected : {
           "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
           "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
           "PerMonitorV2, PerMonitor</dpiAwareness>",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
       }) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected << "\nin\n" << manifest;
  }
  // Counting the elements shows that the Windows 10 entry found above is the sole one declared.
  size_t supported = 0;
  for (size_t at = manifest.find("<supportedOS"); at != std::string::npos;
       at = manifest.find("<supportedOS", at + 1)) {
    ++supported;
  }
  EXPECT_EQ(supported, 1u);
}

// The DPI settings as the system's activation context reads them, each under
// its own namespace: Windows 10 1703 and later take PerMonitorV2, 1607 takes
// PerMonitor, and a release that knows neither reads the 2005 dpiAware.
TEST_F(ExecutableResourcesTest, ManifestDeclaresPerMonitorDpiWithFallbacksForOlderWindows) {
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  // Without this flag lpResourceName is ignored.
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  const std::wstring executable = ExecutablePath();
  // The request borrows this pointer, so the string has to stay alive until CreateActCtxW returns.
  request.lpSource = executable.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  const HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << "CreateActCtxW failed: " << GetLastError();
  const struct {
    const wchar_t* name_space;
    const wchar_t* setting;
    const wchar_t* value;
  } cases[] = {
      {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
       L"PerMonitorV2, PerMonitor"},
      {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
  };
  for (const auto& c : cases) {
    wchar_t value[128] = {};
    SIZE_T written = 0;
    // The buffer length is counted in characters, 128 here, not in bytes.
    const bool found = QueryActCtxSettingsW(0, context, c.name_space, c.setting, value,
                                            sizeof(value) / sizeof(value[0]), &written) != FALSE;
    const std::string name = quillet::NativeToUtf8(c.setting);
    ASSERT_TRUE(found) << name << ": error " << GetLastError();
    EXPECT_EQ(std::wstring(value), c.value) << name;
  }
  ReleaseActCtx(context);
}

#pragma pack(push, 2)
// The entry as stored in an icon group resource, which takes 14 bytes. Default alignment would pad
// it to 16 and shift every entry after the first, so the packing of 2 is required.
struct IconGroupEntry {
  BYTE width, height, colour_count, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ExecutableResourcesTest, IconGroup101HoldsNineImages) {
  const std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
  ASSERT_GE(group.size(), 6u);
  // Three words: a reserved one, the type and the number of images.
  WORD header[3];
  std::memcpy(header, group.data(), sizeof(header));
  EXPECT_EQ(header[1], 1) << "type: icon";
  // Nine images make 6 + 9 * 14 = 132 bytes. This has to hold before the loop, which copies
  // entries without a bounds check of its own.
  ASSERT_EQ(group.size(), 6 + header[2] * sizeof(IconGroupEntry));

  std::vector<std::pair<int, int>> images;  // size, bits per pixel
  for (WORD i = 0; i < header[2]; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(entry), sizeof(entry));
    // A byte can't hold 256, so the format stores that width as 0.
    const int size = entry.width == 0 ? 256 : entry.width;
    EXPECT_EQ(entry.width, entry.height);
    images.emplace_back(size, entry.bit_count);

    std::string image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    // Ties the group to the separate RT_ICON resource it names by id. A missing image comes back
    // empty and fails here too.
    ASSERT_EQ(image.size(), entry.bytes) << size << " px, " << entry.bit_count << " bit";
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()),
                                          static_cast<DWORD>(image.size()), TRUE, 0x00030000, size,
                                          size, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << size << " px, " << entry.bit_count << " bit does not decode";
    if (icon) DestroyIcon(icon);
  }
  // The comparison includes the order of the images in the group, so reordering the icon file
  // needs a change here.
  const std::vector<std::pair<int, int>> expected = {
      {256, 32}, {64, 32}, {48, 32}, {32, 32}, {24, 32}, {16, 32}, {48, 8}, {32, 8}, {16, 8}};
  EXPECT_EQ(images, expected);
}

TEST(ExecutableVersionTest, VersionResourceCarriesEveryField) {
  const std::wstring path = ExecutablePath();
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
  ASSERT_GT(size, 0u);
  // VerQueryValueW returns pointers into this buffer, so it must outlive every value read below.
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts: 0x00010007 is 1.7 and 0x0000017D is 0.381, together
  // 1.7.0.381. These must change along with the "1.7.0+381" strings below.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010007u) << std::hex << fixed->dwFileVersionMS;
  EXPECT_EQ(fixed->dwFileVersionLS, 0x0000017Du) << std::hex << fixed->dwFileVersionLS;
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010007u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x0000017Du);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // Four bytes are one pair of words, language and code page, so there is a single translation.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);

  const std::vector<std::pair<std::wstring, std::wstring>> strings = {
      {L"CompanyName", L"zz.quillet"},       {L"FileDescription", L"quillet"},
      {L"FileVersion", L"1.7.0+381"},        {L"InternalName", L"Quillet"},
      {L"OriginalFilename", L"Quillet.exe"}, {L"ProductName", L"Quillet"},
      {L"ProductVersion", L"1.7.0+381"},
  };
  for (const auto& [name, expected] : strings) {
    wchar_t* value = nullptr;
    // The table name is that translation in hex: 0409 for the language and 04e4 for code page
    // 1252.
    const std::wstring query = L"\\StringFileInfo\\040904e4\\" + name;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        << quillet::NativeToUtf8(name);
    EXPECT_EQ(std::wstring(value), expected) << quillet::NativeToUtf8(name);
  }
  // Checked for presence alone, so the wording can change without touching the test.
  wchar_t* copyright = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904e4\\LegalCopyright",
                             reinterpret_cast<void**>(&copyright), &length));
  EXPECT_GT(wcslen(copyright), 0u);
}

}  // namespace
