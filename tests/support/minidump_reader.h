// Test helper: reads what the crash tests check in a minidump file, straight
// from the file format (header, stream directory, exception stream, module
// list, thread list, one user stream), independent of dbghelp.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet_test {

struct Minidump {
  bool valid = false;
  std::optional<uint32_t> exception_code;
  std::vector<std::string> modules;  // full paths, UTF-8 (ASCII here)
  std::optional<std::string> user_stream;
  size_t threads = 0;             // in the thread list
  size_t threads_with_stack = 0;  // of those, with their stack's memory
};

inline Minidump ReadMinidump(const std::string& bytes, uint32_t user_stream_type) {
  Minidump dump;
  const auto u32 = [&](size_t offset, uint32_t* value) {
    if (offset + 4 > bytes.size()) return false;
    std::memcpy(value, bytes.data() + offset, 4);
    return true;
  };
  uint32_t signature = 0, streams = 0, directory = 0;
  if (!u32(0, &signature) || signature != 0x504d444d || !u32(8, &streams) || !u32(12, &directory))
    return dump;
  for (uint32_t i = 0; i < streams; ++i) {
    uint32_t type = 0, size = 0, rva = 0;
    const size_t entry = directory + 12 * static_cast<size_t>(i);
    if (!u32(entry, &type) || !u32(entry + 4, &size) || !u32(entry + 8, &rva)) return dump;
    if (rva + static_cast<size_t>(size) > bytes.size()) return dump;
    if (type == 6) {  // exception stream: thread id, alignment, then the record's code
      uint32_t code = 0;
      if (u32(rva + 8, &code)) dump.exception_code = code;
    } else if (type == 4) {  // module list: a count, then 108-byte entries
      uint32_t count = 0;
      if (!u32(rva, &count)) return dump;
      for (uint32_t m = 0; m < count; ++m) {
        uint32_t name_rva = 0, name_bytes = 0;
        if (!u32(rva + 4 + 108 * static_cast<size_t>(m) + 20, &name_rva) ||
            !u32(name_rva, &name_bytes) ||
            name_rva + 4 + static_cast<size_t>(name_bytes) > bytes.size())
          return dump;
        std::string name;
        for (uint32_t c = 0; c + 1 < name_bytes; c += 2) {
          const auto low = static_cast<unsigned char>(bytes[name_rva + 4 + c]);
          const auto high = static_cast<unsigned char>(bytes[name_rva + 4 + c + 1]);
          name.push_back(high == 0 && low < 0x80 ? static_cast<char>(low) : '?');
        }
        dump.modules.push_back(name);
      }
    } else if (type == 3) {  // thread list: a count, then 48-byte entries
      uint32_t count = 0;
      if (!u32(rva, &count)) return dump;
      for (uint32_t t = 0; t < count; ++t) {
        uint32_t stack_bytes = 0;  // the stack's memory descriptor: its size
        if (!u32(rva + 4 + 48 * static_cast<size_t>(t) + 32, &stack_bytes)) return dump;
        ++dump.threads;
        if (stack_bytes != 0) ++dump.threads_with_stack;
      }
    } else if (type == user_stream_type) {
      dump.user_stream = bytes.substr(rva, size);
    }
  }
  dump.valid = true;
  return dump;
}

// The .dmp files of a folder; none when it does not exist.
inline std::vector<std::filesystem::path> DumpsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> dumps;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
  }
  return dumps;
}

}  // namespace quillet_test
