// The stand-in engine's internal objects behind the C interface: the engine
// with its messenger, registrars, application thread and windows.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "flutter_windows.h"
#include "stand_ins/embedding/app_host.h"
#include "system/unique_handle.h"

struct FlutterDesktopEngine;

// Refcounted so replies that outlive the engine can still ask whether it is
// there; `engine` becomes null (under `mutex`) when the engine stops.
struct FlutterDesktopMessenger {
  std::atomic<int> refs{1};
  std::recursive_mutex mutex;
  FlutterDesktopEngine* engine = nullptr;
};

// One request of the application, waiting for the platform's response.
struct _FlutterPlatformMessageResponseHandle {
  QuilletAppReply reply = nullptr;
  void* user_data = nullptr;
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine = nullptr;
  FlutterDesktopOnPluginRegistrarDestroyed destruction_handler = nullptr;
};

struct FlutterDesktopView {
  HWND hwnd = nullptr;
};

struct FlutterDesktopEngine {
  // What the engine was asked to run, kept as given.
  std::wstring assets_path, icu_data_path, aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
  std::vector<const char*> argv;
  int32_t option_a = 0, option_b = 0;

  FlutterDesktopMessenger* messenger = nullptr;
  bool running = false;

  // Platform-thread handlers by channel.
  struct Handler {
    FlutterDesktopMessageCallback callback;
    void* user_data;
  };
  std::map<std::string, Handler> handlers;

  std::vector<std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars;
  std::vector<std::string> registrar_names;
  int font_reloads = 0;

  // Requests of the application not yet answered; guarded by the messenger.
  std::set<_FlutterPlatformMessageResponseHandle*> pending;
  // The application's listener for the platform's messages; guarded by the
  // messenger and called under its lock, so removing it waits for a call.
  QuilletAppListener listener = nullptr;
  void* listener_data = nullptr;

  quillet::UniqueModule app_library;
  quillet::UniqueKernelHandle stop_event;
  QuilletAppHost app_host{};
  std::thread app_thread;
  HWND dispatch_window = nullptr;  // message-only window on the platform thread
  FlutterDesktopView view;
  std::wstring view_text;
  std::mutex view_text_mutex;
};

struct FlutterDesktopViewController {
  FlutterDesktopEngine* engine = nullptr;
};

namespace quillet_engine {

// Starts delivering the application's messages on the calling thread.
bool CreateEngineWindows(FlutterDesktopEngine* engine, int width, int height);
void DestroyEngineWindows(FlutterDesktopEngine* engine);
// Queues a message of the application for the platform thread.
void PostToPlatform(FlutterDesktopEngine* engine, std::string channel, std::vector<uint8_t> bytes,
                    _FlutterPlatformMessageResponseHandle* handle);
void InvalidateView(FlutterDesktopEngine* engine);

// The engine's own channel "quillet.engine".
void RegisterEngineChannel(FlutterDesktopEngine* engine);

}  // namespace quillet_engine
