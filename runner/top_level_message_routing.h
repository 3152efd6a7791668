// The order in which FlutterWindow hands on a message of the top-level
// window: the engine first, then the font reload, then the base handler.
// A template over the controller so that tests can stand in for the engine.
#pragma once

#include <windows.h>

#include <optional>

namespace quillet {

// `controller` may be null (before the engine exists or after it stopped).
// The controller offers HandleTopLevelWindowProc(...) -> std::optional<LRESULT>
// and engine() -> an engine with ReloadSystemFonts(), or null.
template <typename Controller, typename BaseHandler>
LRESULT RouteTopLevelMessage(Controller* controller, HWND window, UINT message, WPARAM wparam,
                             LPARAM lparam, BaseHandler&& base_handler) {
  if (controller) {
    const std::optional<LRESULT> engine_result =
        controller->HandleTopLevelWindowProc(window, message, wparam, lparam);
    // What the engine consumed goes nowhere else.
    if (engine_result) return *engine_result;
  }
  if (message == WM_FONTCHANGE && controller) {
    if (auto* engine = controller->engine()) engine->ReloadSystemFonts();
  }
  return base_handler(window, message, wparam, lparam);
}

}  // namespace quillet
