#include "runner/instance/launch_command.h"

#include <windows.h>
#include <shellapi.h>

#include "system/text_conversion.h"
#include "system/unique_handle.h"

namespace quillet {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The line after the program path and the blanks that follow it. The path
// ends as CommandLineToArgvW ends it: at the closing quote when it starts
// with one, at the first blank otherwise.
std::wstring_view AfterProgramPath(std::wstring_view line) {
  size_t end = 0;
  if (!line.empty() && line.front() == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    while (end < line.size() && !IsBlank(line[end])) ++end;
  }
  while (end < line.size() && IsBlank(line[end])) ++end;
  return line.substr(end);
}

// Only ASCII letters fold, so no other script's letter passes for one.
bool StartsWithScheme(std::wstring_view text) {
  constexpr std::wstring_view kScheme = L"quillet:";
  if (text.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    const wchar_t c = text[i];
    const wchar_t lower = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

bool HoldsControlCharacter(std::wstring_view text) {
  for (const wchar_t c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

LaunchCommand ReadLink(std::wstring_view rest) {
  LaunchCommand command;
  command.link = true;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (rest.size() >= 2 && rest.front() == L'"' && rest.back() == L'"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  if (!StartsWithScheme(rest)) {
    command.refusal = "it does not start with \"quillet:\"";
  } else if (HoldsControlCharacter(rest)) {
    command.refusal = "it holds a control character";
  } else {
    std::string link = NativeToUtf8(rest, InvalidText::kReject);
    // Texts that are not valid UTF-16 convert to nothing.
    if (link.empty()) {
      command.refusal = "it is not valid text";
    } else {
      command.arguments.push_back(std::move(link));
    }
  }
  return command;
}

// Whether `line` starts with `marker` as a whole argument.
bool StartsWithMarker(std::wstring_view line, std::wstring_view marker) {
  return line.substr(0, marker.size()) == marker &&
         (line.size() == marker.size() || IsBlank(line[marker.size()]));
}

}  // namespace

LaunchCommand ReadLaunchCommand(std::wstring_view command_line) {
  const std::wstring_view after_path = AfterProgramPath(command_line);
  if (StartsWithMarker(after_path, kLinkMarker)) {
    return ReadLink(after_path.substr(std::wstring_view(kLinkMarker).size()));
  }
  LaunchCommand command;
  command.arguments = ArgumentsFromCommandLine(std::wstring(command_line));
  if (StartsWithMarker(after_path, kRestartMarker) && !command.arguments.empty()) {
    command.restart = true;
    command.arguments.erase(command.arguments.begin());
  }
  return command;
}

std::vector<std::string> ArgumentsFromCommandLine(const std::wstring& command_line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(command_line.c_str(), &count);
  if (argv == nullptr) return {};
  const UniqueLocal argv_memory(reinterpret_cast<HLOCAL>(argv));

  std::vector<std::string> arguments;
  // Element 0 is the program path, never an argument of the application. An
  // argument that is not valid UTF-16 becomes empty and keeps its place.
  for (int i = 1; i < count; ++i) arguments.push_back(NativeToUtf8(argv[i], InvalidText::kReject));
  return arguments;
}

}  // namespace quillet
