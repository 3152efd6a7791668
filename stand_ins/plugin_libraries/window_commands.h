// The window channel "quillet.window" of the window-manager stand-in: lets
// the application (and so a test) show, hide, close, inspect (and, for tests
// of crash capture, crash) the top-level window that hosts the engine's
// view, or hold its thread busy for a while.
#pragma once

#include "client/basic_message_channel.h"
#include "client/plugin_registrar.h"

namespace quillet {

class WindowCommands {
 public:
  // Serves the channel until destroyed.
  explicit WindowCommands(flutter::PluginRegistrarWindows* registrar);
  ~WindowCommands();
  WindowCommands(const WindowCommands&) = delete;
  WindowCommands& operator=(const WindowCommands&) = delete;

 private:
  flutter::PluginRegistrarWindows* registrar_;
  flutter::BasicMessageChannel channel_;
};

}  // namespace quillet
