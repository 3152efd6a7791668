// What a launch's command line gives the application: its arguments, split
// as the shell would; or, after the link marker the registration puts before
// the link, the link itself, taken raw and checked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The first argument of a launch for a link. Everything after it is the link,
// whatever quotes, spaces or switches it holds.
inline constexpr wchar_t kLinkMarker[] = L"--open-link";

// The one argument Quillet registers for Windows' restarts (after an update,
// or at sign-in after a restart of Windows). The host takes it off: the
// application never sees it.
inline constexpr wchar_t kRestartMarker[] = L"--restarted-by-windows";

struct LaunchCommand {
  bool link = false;                   // the command line holds the link marker
  bool restart = false;                // Windows restarted Quillet (kRestartMarker)
  std::vector<std::string> arguments;  // what the application gets, as UTF-8
  std::string refusal;                 // why a link was refused; empty when taken
};

// Reads a full command line, program path included. Without the marker as
// its first argument: every argument after the program path
// (CommandLineToArgvW rules). With it: the rest of the line as one text, one
// pair of surrounding quotes removed, which must start with "quillet:" (in
// any case) and hold no control character (U+0000 to U+001F, U+007F). With
// the restart marker as its first argument: the arguments after it.
LaunchCommand ReadLaunchCommand(std::wstring_view command_line);

// Every argument of a full command line after the program path, in order,
// as UTF-8 (CommandLineToArgvW rules); one that is not valid UTF-16 becomes
// empty and keeps its place.
std::vector<std::string> ArgumentsFromCommandLine(const std::wstring& command_line);

}  // namespace quillet
