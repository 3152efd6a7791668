// The sender's system calls played by the test: what the guard, the search
// for the instance and the message answer, and what was asked of them.
// Shared by the tests of the hand-over's sender and of the instance's start.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "runner/instance/launch_handover.h"
#include "system/unique_handle.h"
#include "tests/runner/instance/launch_bytes.h"

namespace quillet::launch_test {

// What the sender's system calls answer, and what it asked of them.
struct FakeSystem {
  DWORD guard_error = ERROR_SUCCESS;  // ERROR_ALREADY_EXISTS: held elsewhere
  bool guard_made = true;
  HWND instance = nullptr;
  // Per tag sent: answered, the answer, the error when unanswered.
  std::map<ULONG_PTR, std::tuple<bool, DWORD_PTR, DWORD>> answers;
  bool instance_above = true;
  int guard_calls = 0;
  int find_calls = 0;
  std::vector<ULONG_PTR> sent_tags;
  std::vector<Bytes> sent_bytes;
};
inline FakeSystem fake;

inline HandOverApi FakeApi() {
  HandOverApi api;
  api.create_guard = [](const wchar_t*, DWORD* error) -> HANDLE {
    ++fake.guard_calls;
    *error = fake.guard_error;
    // A real event, which the guard closes or keeps as it would its own.
    return fake.guard_made ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
  };
  api.find_instance = [](const std::set<HWND>& tried, DWORD* process_id) -> HWND {
    ++fake.find_calls;
    *process_id = GetCurrentProcessId();
    return tried.count(fake.instance) ? nullptr : fake.instance;
  };
  api.send = [](HWND, const COPYDATASTRUCT& data, UINT, DWORD_PTR* answer, DWORD* error) {
    fake.sent_tags.push_back(data.dwData);
    const auto* bytes = static_cast<const uint8_t*>(data.lpData);
    fake.sent_bytes.emplace_back(bytes, bytes + data.cbData);
    const auto found = fake.answers.find(data.dwData);
    if (found == fake.answers.end()) {
      *answer = FALSE;
      return true;
    }
    *answer = std::get<1>(found->second);
    *error = std::get<2>(found->second);
    return std::get<0>(found->second);
  };
  api.runs_above = [](DWORD) { return fake.instance_above; };
  return api;
}

inline constexpr char kUnreached[] = "This launch of Quillet reached no running instance: ";

// A window of this process that find_instance names as the running instance.
inline quillet::UniqueWindow FakeInstanceWindow() {
  return quillet::UniqueWindow(CreateWindowExW(0, L"STATIC", L"instance", 0, 0, 0, 10, 10, nullptr,
                                               nullptr, nullptr, nullptr));
}

}  // namespace quillet::launch_test
