// A stand-in for one of the application's plugin libraries, built once per
// library with QUILLET_PLUGIN_REGISTRAR naming its registrar. It answers on
// "quillet.plugin.<registrar name>" with its own registrar name, so a test can
// see which registrar it was given. The window-manager build also serves the
// window channel (QUILLET_WINDOW_CHANNEL).
#include <memory>
#include <string>

#include "client/basic_message_channel.h"
#include "client/plugin_registrar.h"
#include "client/standard_message_codec.h"
#include "flutter_windows.h"

#ifdef QUILLET_WINDOW_CHANNEL
#include "window_commands.h"
#endif

#define QUILLET_STRINGIFY_(text) #text
#define QUILLET_STRINGIFY(text) QUILLET_STRINGIFY_(text)
#define QUILLET_CONCAT_(a, b) a##b
#define QUILLET_CONCAT(a, b) QUILLET_CONCAT_(a, b)
#define QUILLET_REGISTRATION_FUNCTION \
  QUILLET_CONCAT(QUILLET_PLUGIN_REGISTRAR, RegisterWithRegistrar)

namespace {

constexpr char kRegistrarName[] = QUILLET_STRINGIFY(QUILLET_PLUGIN_REGISTRAR);

using flutter::BasicMessageChannel;
using flutter::EncodableList;
using flutter::EncodableValue;

class StandInPlugin : public flutter::Plugin {
 public:
  explicit StandInPlugin(flutter::PluginRegistrarWindows* registrar)
      : name_channel_(registrar->messenger(), std::string("quillet.plugin.") + kRegistrarName,
                      &flutter::StandardMessageCodec::GetInstance()) {
    name_channel_.SetMessageHandler([](const EncodableValue&, const flutter::MessageReply& reply) {
      reply(EncodableValue(EncodableList{EncodableValue(kRegistrarName)}));
    });
#ifdef QUILLET_WINDOW_CHANNEL
    window_commands_ = std::make_unique<quillet::WindowCommands>(registrar);
#endif
  }

  ~StandInPlugin() override { name_channel_.SetMessageHandler(nullptr); }

 private:
  BasicMessageChannel name_channel_;
#ifdef QUILLET_WINDOW_CHANNEL
  std::unique_ptr<quillet::WindowCommands> window_commands_;
#endif
};

}  // namespace

extern "C" __declspec(dllexport) void QUILLET_REGISTRATION_FUNCTION(
    FlutterDesktopPluginRegistrarRef registrar) {
  auto* windows_registrar =
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar);
  windows_registrar->AddPlugin(std::make_unique<StandInPlugin>(windows_registrar));
}
