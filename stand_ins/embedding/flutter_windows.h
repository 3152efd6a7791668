// The C interface of the engine library flutter_windows.dll: engine, view
// controller, view, plugin registrars and the binary messenger.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#ifdef QUILLET_ENGINE_IMPLEMENTATION
// Defined only while the engine library itself is built, so one header serves both the exporting
// side and its importers.
#define FLUTTER_EXPORT __declspec(dllexport)
#else
#define FLUTTER_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Callers see these types only as pointers to incomplete structs, so the members can change
// without touching the interface.
typedef struct FlutterDesktopEngine* FlutterDesktopEngineRef;
typedef struct FlutterDesktopViewController* FlutterDesktopViewControllerRef;
typedef struct FlutterDesktopView* FlutterDesktopViewRef;
typedef struct FlutterDesktopMessenger* FlutterDesktopMessengerRef;
typedef struct FlutterDesktopPluginRegistrar* FlutterDesktopPluginRegistrarRef;
typedef struct _FlutterPlatformMessageResponseHandle FlutterDesktopMessageResponseHandle;

// What the engine is to run. The three paths may be relative; the engine
// anchors them at the executable's folder.
typedef struct {
  // The paths are wide text, while the entrypoint and its arguments are narrow. The engine channel
  // converts only the paths to UTF-8 and sends the others on as they are, so those should already
  // be UTF-8.
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* aot_library_path;
  const char* dart_entrypoint;
  int dart_entrypoint_argc;
  const char** dart_entrypoint_argv;
  int32_t option_a;
  int32_t option_b;
} FlutterDesktopEngineProperties;

typedef struct {
  // Deliver fills this with the struct's size, which lets a receiver tell which layout the sender
  // was built with.
  size_t struct_size;
  const char* channel;
  // Raw bytes without a terminator, so go by `message_size`; for an empty message the pointer may
  // be null. Both this and `channel` are valid only until the callback returns.
  const uint8_t* message;
  size_t message_size;
  // Identifies the request when answering. It is separate from the message's buffers, so a handler
  // that answers later copies this pointer and not the struct.
  const FlutterDesktopMessageResponseHandle* response_handle;
} FlutterDesktopMessage;

// `user_data` is the pointer registered with the callback, handed back unchanged.
typedef void (*FlutterDesktopMessageCallback)(FlutterDesktopMessengerRef messenger,
                                              const FlutterDesktopMessage* message,
                                              void* user_data);
typedef void (*FlutterDesktopBinaryReply)(const uint8_t* data, size_t data_size, void* user_data);
typedef void (*FlutterDesktopOnPluginRegistrarDestroyed)(FlutterDesktopPluginRegistrarRef);

// Engine.
FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* engine_properties);
// Only for an engine that no view controller owns.
FLUTTER_EXPORT bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine);
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine);
FLUTTER_EXPORT FlutterDesktopPluginRegistrarRef
FlutterDesktopEngineGetPluginRegistrar(FlutterDesktopEngineRef engine, const char* plugin_name);
FLUTTER_EXPORT void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine);

// View controller: takes the engine over, also when it fails (null).
FLUTTER_EXPORT FlutterDesktopViewControllerRef
FlutterDesktopViewControllerCreate(int width, int height, FlutterDesktopEngineRef engine);
FLUTTER_EXPORT void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller);
FLUTTER_EXPORT FlutterDesktopEngineRef
FlutterDesktopViewControllerGetEngine(FlutterDesktopViewControllerRef controller);
// The view is a member of the engine object and not an allocation of its own, so it has no release
// function and lives no longer than the engine.
FLUTTER_EXPORT FlutterDesktopViewRef
FlutterDesktopViewControllerGetView(FlutterDesktopViewControllerRef controller);
FLUTTER_EXPORT void FlutterDesktopViewControllerForceRedraw(
    FlutterDesktopViewControllerRef controller);
// `*result` is the window procedure's return value only when this returns true; otherwise the
// caller goes on handling the message itself.
FLUTTER_EXPORT bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result);

// View.
FLUTTER_EXPORT HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view);

// System.
FLUTTER_EXPORT UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor);
FLUTTER_EXPORT void FlutterDesktopResyncOutputStreams(void);

// Plugin registrars.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(FlutterDesktopPluginRegistrarRef registrar);
// Plugins register before the view is attached, so a plugin should ask again when it needs the
// view and expect null until then.
FLUTTER_EXPORT FlutterDesktopViewRef
FlutterDesktopPluginRegistrarGetView(FlutterDesktopPluginRegistrarRef registrar);
// A registrar has room for one handler, not a list of them.
FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopOnPluginRegistrarDestroyed callback);

// Messenger. Handlers run on the platform thread; responses may be sent from
// any thread while the messenger is locked and available.
FLUTTER_EXPORT void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger,
                                                       const char* channel,
                                                       FlutterDesktopMessageCallback callback,
                                                       void* user_data);
// The opposite direction to the callbacks: from the platform to the application. `user_data` here
// belongs to `reply`.
FLUTTER_EXPORT bool FlutterDesktopMessengerSendWithReply(
    FlutterDesktopMessengerRef messenger, const char* channel, const uint8_t* message,
    size_t message_size, FlutterDesktopBinaryReply reply, void* user_data);
// Null data with length 0 is the empty reply, which Deliver sends itself when a channel has no
// handler. With a handler in place, the handler has to make this call.
FLUTTER_EXPORT void FlutterDesktopMessengerSendResponse(
    FlutterDesktopMessengerRef messenger, const FlutterDesktopMessageResponseHandle* handle,
    const uint8_t* data, size_t data_length);
// Pair each call with a Release. A reference keeps the messenger alive, not the engine behind it.
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger);
FLUTTER_EXPORT void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger);
// The answer holds only while the messenger is locked, because the engine is detached under the
// same mutex. From another thread the order is lock, check, respond, unlock.
FLUTTER_EXPORT bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger);
FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger);
// Call it on the thread that locked, once per lock: the mutex is recursive, so nested locks by one
// thread are allowed but each needs its own unlock.
FLUTTER_EXPORT void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger);

#ifdef __cplusplus
}
#endif
