// The stand-in for the window manager plugin library. Like the other
// stand-ins it answers on "quillet.plugin.<registrar name>" with its own
// registrar name; it also serves the window channel, through the client layer.
// For the crash tests it misbehaves at registration as the environment
// variable QUILLET_PLUGIN_FAULT asks:
//   thread-crash  a thread of its own writes to address 0 a second later;
//   own-filter    it puts its own unhandled-exception filter in place, one
//                 that ends the process quietly, as some libraries do.
#include <windows.h>

#include <memory>
#include <string>

#include "client/basic_message_channel.h"
#include "client/plugin_registrar.h"
#include "client/standard_message_codec.h"
#include "flutter_windows.h"
#include "stand_ins/plugin_libraries/registrar_name.h"

#include "stand_ins/plugin_libraries/window_commands.h"

namespace {

constexpr char kRegistrarName[] = QUILLET_REGISTRAR_NAME;

using flutter::BasicMessageChannel;
using flutter::EncodableList;
using flutter::EncodableValue;

class WindowManagerStandIn : public flutter::Plugin {
 public:
  explicit WindowManagerStandIn(flutter::PluginRegistrarWindows* registrar)
      : name_channel_(registrar->messenger(), std::string("quillet.plugin.") + kRegistrarName,
                      &flutter::StandardMessageCodec::GetInstance()),
        window_commands_(registrar) {
    name_channel_.SetMessageHandler([](const EncodableValue&, const flutter::MessageReply& reply) {
      reply(EncodableValue(EncodableList{EncodableValue(kRegistrarName)}));
    });
  }

  ~WindowManagerStandIn() override { name_channel_.SetMessageHandler(nullptr); }

 private:
  BasicMessageChannel name_channel_;
  quillet::WindowCommands window_commands_;
};

DWORD WINAPI CrashLater(void*) {
  ::Sleep(1000);
  volatile int* volatile address = nullptr;
  *address = 1;
  return 0;
}

LONG WINAPI QuietFilter(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

void MisbehaveAsAsked() {
  wchar_t fault[32] = {};
  if (::GetEnvironmentVariableW(L"QUILLET_PLUGIN_FAULT", fault, 32) == 0) return;
  const std::wstring asked = fault;
  if (asked == L"thread-crash") {
    const HANDLE thread = ::CreateThread(nullptr, 0, CrashLater, nullptr, 0, nullptr);
    if (thread != nullptr) ::CloseHandle(thread);
  } else if (asked == L"own-filter") {
    ::SetUnhandledExceptionFilter(QuietFilter);
  }
}

}  // namespace

extern "C" __declspec(dllexport) void QUILLET_REGISTRATION_FUNCTION(
    FlutterDesktopPluginRegistrarRef registrar) {
  auto* windows_registrar =
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar);
  windows_registrar->AddPlugin(std::make_unique<WindowManagerStandIn>(windows_registrar));
  MisbehaveAsAsked();
}
