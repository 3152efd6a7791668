// A stand-in for one of the application's plugin libraries, built once per
// library with QUILLET_PLUGIN_REGISTRAR naming its registrar. It answers on
// "quillet.plugin.<registrar name>" with its own registrar name, so a test can
// see which registrar it was given. It speaks to the engine's C interface
// alone: without the client layer, no C++ runtime is linked in, and every
// start of the program loads these libraries.
#include <cstddef>
#include <cstdint>

#include "flutter_windows.h"
#include "stand_ins/plugin_libraries/registrar_name.h"

namespace {

constexpr char kRegistrarName[] = QUILLET_REGISTRAR_NAME;
constexpr char kChannel[] = "quillet.plugin." QUILLET_REGISTRAR_NAME;
constexpr size_t kNameLength = sizeof(kRegistrarName) - 1;
static_assert(kNameLength < 254, "the name's length must fit the one-byte size form");

// [name] in the standard codec: a list of one element, a text of one-byte size.
struct NameReply {
  uint8_t bytes[4 + kNameLength];
  constexpr NameReply() : bytes{12, 1, 7, static_cast<uint8_t>(kNameLength)} {
    for (size_t i = 0; i < kNameLength; ++i) bytes[4 + i] = static_cast<uint8_t>(kRegistrarName[i]);
  }
};
constexpr NameReply kReply;

void OnMessage(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message, void*) {
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle, kReply.bytes,
                                      sizeof(kReply.bytes));
}

void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar) {
  FlutterDesktopMessengerSetCallback(FlutterDesktopPluginRegistrarGetMessenger(registrar), kChannel,
                                     nullptr, nullptr);
}

}  // namespace

extern "C" __declspec(dllexport) void QUILLET_REGISTRATION_FUNCTION(
    FlutterDesktopPluginRegistrarRef registrar) {
  FlutterDesktopMessengerSetCallback(FlutterDesktopPluginRegistrarGetMessenger(registrar), kChannel,
                                     OnMessage, nullptr);
  FlutterDesktopPluginRegistrarSetDestructionHandler(registrar, OnRegistrarDestroyed);
}
