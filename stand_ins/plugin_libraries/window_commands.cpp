#include "stand_ins/plugin_libraries/window_commands.h"

#include <windows.h>

#include <optional>
#include <string>

#include "client/flutter_view.h"
#include "client/standard_message_codec.h"
#include "system/text_conversion.h"

namespace quillet {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

constexpr char kWindowChannel[] = "quillet.window";

std::wstring WindowTitle(HWND window) {
  std::wstring title(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(
      static_cast<size_t>(::GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

// The result of one command on `window`, or nothing for an unknown command.
std::optional<EncodableValue> Run(const std::string& command, const EncodableList& request,
                                  HWND window) {
  if (command == "show") {
    ::ShowWindow(window, SW_SHOW);
    return EncodableValue();
  }
  if (command == "hide") {
    ::ShowWindow(window, SW_HIDE);
    return EncodableValue();
  }
  if (command == "close") {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return EncodableValue();
  }
  if (command == "bounds") {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    return EncodableValue(EncodableList{EncodableValue(int32_t{frame.left}),
                                        EncodableValue(int32_t{frame.top}),
                                        EncodableValue(int32_t{frame.right - frame.left}),
                                        EncodableValue(int32_t{frame.bottom - frame.top})});
  }
  // For tests of crash capture: a write to address 0 on the platform thread,
  // through a volatile pointer so that it is a real write.
  if (command == "crash") {
    volatile int* volatile address = nullptr;
    *address = 1;
    return EncodableValue();
  }
  // ["busy", milliseconds]: holds the platform thread that long, as a slow
  // plugin call does, so that tests see what goes on without it.
  if (command == "busy") {
    const auto* milliseconds = request.size() == 2 ? std::get_if<int32_t>(&request[1]) : nullptr;
    if (milliseconds == nullptr || *milliseconds < 0) return std::nullopt;
    ::Sleep(static_cast<DWORD>(*milliseconds));
    return EncodableValue();
  }
  if (command == "visible") return EncodableValue(::IsWindowVisible(window) != FALSE);
  if (command == "title") return EncodableValue(NativeToUtf8(WindowTitle(window)));
  return std::nullopt;
}

}  // namespace

WindowCommands::WindowCommands(flutter::PluginRegistrarWindows* registrar)
    : registrar_(registrar),
      channel_(registrar->messenger(), kWindowChannel,
               &flutter::StandardMessageCodec::GetInstance()) {
  channel_.SetMessageHandler(
      [this](const EncodableValue& message, const flutter::MessageReply& reply) {
        const auto* request = std::get_if<EncodableList>(&message);
        const auto* command =
            request && !request->empty() ? std::get_if<std::string>(&(*request)[0]) : nullptr;
        // The view is attached after registration, so the window is looked up
        // per command.
        flutter::FlutterView* view = registrar_->GetView();
        const HWND top_level = view ? ::GetAncestor(view->GetNativeWindow(), GA_ROOT) : nullptr;
        std::optional<EncodableValue> result;
        if (command && top_level) result = Run(*command, *request, top_level);
        // An unknown command or no window yet: an empty reply.
        reply(result ? EncodableValue(EncodableList{std::move(*result)}) : EncodableValue());
      });
}

WindowCommands::~WindowCommands() { channel_.SetMessageHandler(nullptr); }

}  // namespace quillet
