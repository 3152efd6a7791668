// The arguments after the program's name on a Windows command line, split by
// the rules CommandLineToArgvW applies to them (written from its documented
// rules, so the native build can check what the helper will read): blanks
// and tabs separate outside quotes; 2n backslashes before a quote give n and
// the quote opens or closes a quoted part, 2n+1 give n and a literal quote;
// other backslashes are literal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::test {

inline std::vector<std::string> SplitCommandLineArguments(std::string_view line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return arguments;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
          argument.push_back(line[i++]);
        }
      }
    }
    arguments.push_back(std::move(argument));
  }
}

}  // namespace quillet::test
