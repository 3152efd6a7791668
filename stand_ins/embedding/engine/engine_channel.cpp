// The engine's own channel "quillet.engine": lets a test see what the engine
// received (project, registrar lookups) and probe the codec with `echo`.
#include <optional>

#include "client/standard_message_codec.h"
#include "stand_ins/embedding/engine/engine_state.h"
#include "system/text_conversion.h"

namespace quillet_engine {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

constexpr char kEngineChannel[] = "quillet.engine";

EncodableList Texts(const std::vector<std::string>& texts) {
  EncodableList list;
  for (const std::string& text : texts) list.emplace_back(text);
  return list;
}

// The result of one command, or nothing for an unknown command.
std::optional<EncodableValue> Answer(const FlutterDesktopEngine& engine,
                                     const EncodableList& request) {
  // Null when the list is empty or its first element is not a string, so the comparisons below
  // only ever dereference a real command.
  const auto* command = request.empty() ? nullptr : std::get_if<std::string>(&request[0]);
  if (command == nullptr) return std::nullopt;
  // `["echo", 5]` answers 5. `["echo"]` alone answers a null value, which still counts as a
  // result, unlike `nullopt`.
  if (*command == "echo") return request.size() > 1 ? request[1] : EncodableValue();
  if (*command == "registrars") return EncodableValue(Texts(engine.registrar_names));
  if (*command == "fonts_reloaded") return EncodableValue(int32_t{engine.font_reloads});
  if (*command == "project") {
    return EncodableValue(
        EncodableList{EncodableValue(quillet::NativeToUtf8(engine.assets_path)),
                      EncodableValue(quillet::NativeToUtf8(engine.icu_data_path)),
                      EncodableValue(quillet::NativeToUtf8(engine.aot_library_path)),
                      EncodableValue(engine.entrypoint), EncodableValue(Texts(engine.arguments)),
                      EncodableValue(engine.option_a), EncodableValue(engine.option_b)});
  }
  return std::nullopt;
}

// Called through Deliver, which leaves answering to the handler, so both ways out of this function
// send one response.
void OnEngineMessage(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                     void* user_data) {
  // The pointer that RegisterEngineChannel passed as user data.
  const auto& engine = *static_cast<const FlutterDesktopEngine*>(user_data);
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  std::unique_ptr<EncodableValue> request =
      codec.DecodeMessage(message->message, message->message_size);
  std::optional<EncodableValue> result;
  // No decoded value, or one that is not a list, leaves `result` unset and gets the same reply as
  // an unknown command.
  if (request) {
    if (const auto* list = std::get_if<EncodableList>(request.get()))
      result = Answer(engine, *list);
  }
  if (!result) {
    FlutterDesktopMessengerSendResponse(messenger, message->response_handle, nullptr, 0);
    return;
  }
  // Wrapping the result in a one-element list keeps a null result (a list holding null) apart from
  // the zero-length reply above.
  std::unique_ptr<std::vector<uint8_t>> reply =
      codec.EncodeMessage(EncodableValue(EncodableList{std::move(*result)}));
  FlutterDesktopMessengerSendResponse(messenger, message->response_handle, reply->data(),
                                      reply->size());
}

}  // namespace

void RegisterEngineChannel(FlutterDesktopEngine* engine) {
  // The handler keeps a plain pointer and does not own the engine, so the engine must stay alive
  // as long as messages can reach this channel.
  FlutterDesktopMessengerSetCallback(engine->messenger, kEngineChannel, OnEngineMessage, engine);
}

}  // namespace quillet_engine
