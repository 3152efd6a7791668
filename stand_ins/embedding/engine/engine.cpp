// The C interface of the stand-in engine: engine and view controller life
// cycle, the application thread, plugin registrars and the messenger.
#include <shlwapi.h>

#include <cstdio>
#include <iostream>

#include "stand_ins/embedding/engine/engine_state.h"
#include "system/executable_folder.h"
#include "system/text_conversion.h"

namespace {

using quillet_engine::PostToPlatform;

// Relative paths are anchored at the executable's folder, never the working
// directory, so the program finds its data wherever it is started from.
std::wstring Anchor(const std::wstring& path) {
  // An empty path comes back empty, so an unset property later fails the file checks instead of
  // naming the executable's folder.
  if (path.empty() || !PathIsRelativeW(path.c_str())) return path;
  const std::wstring folder = quillet::ExecutableFolder();
  // The two texts are joined with nothing between them, so the folder has to end in a separator.
  // If the folder is unknown, the path stays relative.
  return folder.empty() ? path : folder + path;
}

// A test's configured delay for the engine's start or stop, in milliseconds
// (at most a minute): a slow first load of a large library, or a slow stop
// (taken twice: while the window goes, and as the process ends after it).
DWORD ConfiguredDelay(const wchar_t* name) {
  wchar_t value[16] = {};
  // When the value does not fit, the call returns the needed size, terminator included, which is
  // 16 or more here. Unset, empty and oversized values therefore all mean no delay.
  const DWORD length = GetEnvironmentVariableW(name, value, 16);
  if (length == 0 || length >= 16) return 0;
  DWORD delay = 0;
  for (const wchar_t* c = value; *c; ++c) {
    // A non-digit cancels the whole delay, so "12x" gives 0. The bound is tested before each
    // multiplication, so the product stays at or below 600009 and cannot overflow. "1500" runs
    // through 1, 15, 150 and 1500; "70000" ends the loop at 70000 and is cut to 60000 below.
    if (*c < L'0' || *c > L'9' || delay > 60000) return 0;
    delay = delay * 10 + static_cast<DWORD>(*c - L'0');
  }
  return delay < 60000 ? delay : 60000;
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would count as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void SendFromApp(const QuilletAppHost* host, const char* channel, const uint8_t* data, size_t size,
                 QuilletAppReply reply, void* user_data) {
  auto* engine = static_cast<FlutterDesktopEngine*>(host->engine);
  // Ownership passes to the platform side until SendResponse or shutdown.
  auto* handle = new _FlutterPlatformMessageResponseHandle{reply, user_data};
  {
    std::lock_guard<std::recursive_mutex> lock(engine->messenger->mutex);
    // StopEngine clears this pointer and takes the pending set under the same lock. A message is
    // thus either refused here, with an immediate empty reply, or its handle is in the set for
    // StopEngine to find; no reply is lost in between.
    if (engine->messenger->engine == nullptr) {
      delete handle;
      if (reply) reply(nullptr, 0, user_data);
      return;
    }
    engine->pending.insert(handle);
  }
  // The vector copies the bytes, so the caller's buffer need not outlive this call. Null data
  // gives an empty message whatever size says.
  PostToPlatform(engine, channel ? channel : "",
                 std::vector<uint8_t>(data, data + (data ? size : 0)), handle);
}

void SetViewText(const QuilletAppHost* host, const char* utf8_lines) {
  auto* engine = static_cast<FlutterDesktopEngine*>(host->engine);
  // The conversion runs before the lock is taken, which keeps the lock down to a move. Null clears
  // the text.
  std::wstring text = utf8_lines ? quillet::Utf8ToNative(utf8_lines) : L"";
  {
    std::lock_guard<std::mutex> lock(engine->view_text_mutex);
    engine->view_text = std::move(text);
  }
  quillet_engine::InvalidateView(engine);
}

void SetListener(const QuilletAppHost* host, QuilletAppListener listener, void* user_data) {
  auto* engine = static_cast<FlutterDesktopEngine*>(host->engine);
  // Callback and data change together under the lock that FlutterDesktopMessengerSendWithReply
  // holds while it calls the listener. Once this returns, no other thread is still inside the old
  // listener through that path.
  std::lock_guard<std::recursive_mutex> lock(engine->messenger->mutex);
  engine->listener = listener;
  engine->listener_data = user_data;
}

bool StartApplication(FlutterDesktopEngine* engine) {
  engine->app_library.reset(LoadLibraryW(Anchor(engine->aot_library_path).c_str()));
  if (!engine->app_library) return false;
  auto main_fn = reinterpret_cast<QuilletAppMainFn>(
      reinterpret_cast<void*>(GetProcAddress(engine->app_library.get(), QUILLET_APP_MAIN_NAME)));
  if (main_fn == nullptr) return false;
  // A manual-reset event stays signalled once StopEngine sets it, so the application sees the stop
  // however late or often it waits.
  engine->stop_event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!engine->stop_event) return false;

  // argv holds pointers into the strings of engine->arguments, so that list must not change from
  // here until the application thread has been joined.
  for (const std::string& argument : engine->arguments) engine->argv.push_back(argument.c_str());
  QuilletAppHost& host = engine->app_host;
  host.struct_size = sizeof(QuilletAppHost);
  host.entrypoint = engine->entrypoint.c_str();
  host.argc = static_cast<int>(engine->arguments.size());
  host.argv = engine->argv.empty() ? nullptr : engine->argv.data();
  host.send = SendFromApp;
  host.set_view_text = SetViewText;
  host.stop_event = engine->stop_event.get();
  host.engine = engine;
  host.set_listener = SetListener;
  // The thread starts last because it reads the host structure at once, and every field has to be
  // filled by then. The structure lives inside the engine, so the engine must outlive the thread.
  // A false return from any step above leaves the cleanup to the caller.
  engine->app_thread = std::thread([main_fn, host_ptr = &engine->app_host] { main_fn(host_ptr); });
  return true;
}

// Stops the application and every delivery; afterwards replies are dropped.
void StopEngine(FlutterDesktopEngine* engine) {
  // Also called for an engine that never started or failed halfway: then there is no delay, and
  // the event and thread steps below are skipped.
  if (engine->running) Sleep(ConfiguredDelay(L"QUILLET_ENGINE_STOP_MS"));
  std::set<_FlutterPlatformMessageResponseHandle*> abandoned;
  {
    std::lock_guard<std::recursive_mutex> lock(engine->messenger->mutex);
    engine->messenger->engine = nullptr;
    abandoned.swap(engine->pending);
  }
  if (engine->stop_event) SetEvent(engine->stop_event.get());
  // The application learns that no reply will come.
  for (auto* handle : abandoned) {
    // These replies run outside the lock and before the join. An application thread waiting for
    // one of them would otherwise never finish, and the join would wait forever.
    if (handle->reply) handle->reply(nullptr, 0, handle->user_data);
    delete handle;
  }
  // The join must not happen under the messenger lock, because SendFromApp takes that lock on the
  // application's thread.
  if (engine->app_thread.joinable()) engine->app_thread.join();
  engine->running = false;
  for (auto& registrar : engine->registrars) {
    // Handlers run while the registrar and the engine still exist. PluginRegistrarManager installs
    // its own here to learn that a handle is going away, so the list may be cleared only
    // afterwards.
    if (registrar->destruction_handler) registrar->destruction_handler(registrar.get());
  }
  engine->registrars.clear();
  engine->handlers.clear();
  quillet_engine::DestroyEngineWindows(engine);
}

void DestroyEngine(FlutterDesktopEngine* engine) {
  StopEngine(engine);
  // Only the engine's own reference is dropped. Whoever took another through
  // FlutterDesktopMessengerAddRef keeps a messenger whose engine is null, and its calls then do
  // nothing.
  FlutterDesktopMessengerRelease(engine->messenger);
  delete engine;
}

}  // namespace

extern "C" {

// On detach the last argument is null when the library is merely unloaded and non-null when the
// process ends, so only the latter takes the delay.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID process_ending) {
  // The process has lost its window but still holds what the system frees
  // only with it, such as the single-instance guard.
  if (reason == DLL_PROCESS_DETACH && process_ending != nullptr) {
    Sleep(ConfiguredDelay(L"QUILLET_ENGINE_STOP_MS"));
  }
  return TRUE;
}

// Copies every text out of the properties, so the caller may free them afterwards. Nothing is
// loaded or started yet; FlutterDesktopViewControllerCreate does that.
FlutterDesktopEngineRef FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* p) {
  if (p == nullptr) return nullptr;
  auto engine = std::make_unique<FlutterDesktopEngine>();
  engine->assets_path = p->assets_path ? p->assets_path : L"";
  engine->icu_data_path = p->icu_data_path ? p->icu_data_path : L"";
  engine->aot_library_path = p->aot_library_path ? p->aot_library_path : L"";
  engine->entrypoint = p->dart_entrypoint ? p->dart_entrypoint : "";
  for (int i = 0; i < p->dart_entrypoint_argc && p->dart_entrypoint_argv; ++i) {
    // A null entry becomes an empty string rather than being skipped, which keeps the positions of
    // the later arguments.
    engine->arguments.emplace_back(p->dart_entrypoint_argv[i] ? p->dart_entrypoint_argv[i] : "");
  }
  engine->option_a = p->option_a;
  engine->option_b = p->option_b;
  engine->messenger = new FlutterDesktopMessenger();
  engine->messenger->engine = engine.get();
  quillet_engine::RegisterEngineChannel(engine.get());
  return engine.release();
}

// Only for an engine that was never given to a view controller. The controller destroys its engine
// itself, and a second destruction would use freed memory.
bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return false;
  DestroyEngine(engine);
  return true;
}

FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  return engine ? engine->messenger : nullptr;
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(
    FlutterDesktopEngineRef engine, const char* plugin_name) {
  if (engine == nullptr || !engine->running) {
    std::cerr << "Cannot get plugin registrar on an engine that isn't running; call Run first."
              << std::endl;
    return nullptr;
  }
  engine->registrar_names.emplace_back(plugin_name ? plugin_name : "");
  // Each call makes a new registrar, even for a name seen before. It is a separate heap object, so
  // the returned handle stays valid while the list grows, until StopEngine clears it.
  engine->registrars.push_back(std::make_unique<FlutterDesktopPluginRegistrar>());
  engine->registrars.back()->engine = engine;
  return engine->registrars.back().get();
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) {
  if (engine) ++engine->font_reloads;
}

FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(int width, int height,
                                                                   FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return nullptr;
  Sleep(ConfiguredDelay(L"QUILLET_ENGINE_START_MS"));
  const bool files_present = IsDirectory(Anchor(engine->assets_path)) &&
                             IsFile(Anchor(engine->icu_data_path)) &&
                             IsFile(Anchor(engine->aot_library_path));
  // The order matters: the application's code starts only once the files and windows are there, so
  // a failure before that leaves no thread to stop.
  if (!files_present || !quillet_engine::CreateEngineWindows(engine, width, height) ||
      !StartApplication(engine)) {
    // The controller owned the engine from the call on, failure included.
    DestroyEngine(engine);
    return nullptr;
  }
  // Plugin registrars are refused until this is set, so plugins can be registered only after this
  // function has succeeded.
  engine->running = true;
  auto* controller = new FlutterDesktopViewController();
  controller->engine = engine;
  return controller;
}

void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  DestroyEngine(controller->engine);
  delete controller;
}

FlutterDesktopEngineRef FlutterDesktopViewControllerGetEngine(
    FlutterDesktopViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  return controller ? &controller->engine->view : nullptr;
}

void FlutterDesktopViewControllerForceRedraw(FlutterDesktopViewControllerRef controller) {
  if (controller) quillet_engine::InvalidateView(controller->engine);
}

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(FlutterDesktopViewControllerRef, HWND,
                                                          UINT, WPARAM, LPARAM, LRESULT*) {
  // The stand-in renders nothing that needs the top-level window's messages.
  return false;
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) { return view ? view->hwnd : nullptr; }

UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // The function is looked up at run time, so a system without it still loads this library and
  // falls through to the screen's own value, then to 96, which is 100 percent scaling. For
  // comparison, 120 means 125 percent.
  quillet::UniqueModule shcore(LoadLibraryW(L"shcore.dll"));
  if (shcore) {
    auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore.get(), "GetDpiForMonitor")));
    UINT dpi_x = 0, dpi_y = 0;
    constexpr int kEffectiveDpi = 0;
    if (get_dpi && SUCCEEDED(get_dpi(monitor, kEffectiveDpi, &dpi_x, &dpi_y)) && dpi_x > 0) {
      return dpi_x;
    }
  }
  HDC screen = GetDC(nullptr);
  UINT dpi = screen ? static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX)) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi ? dpi : 96;
}

void FlutterDesktopResyncOutputStreams(void) {
  // The engine writes through the shared C runtime streams, so once the
  // host re-opened them there is nothing left to follow; flush what is held.
  std::fflush(stdout);
  std::fflush(stderr);
}

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar ? registrar->engine->messenger : nullptr;
}

FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar ? &registrar->engine->view : nullptr;
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopOnPluginRegistrarDestroyed callback) {
  // One handler per registrar: a later call replaces the earlier one, and null removes it.
  if (registrar) registrar->destruction_handler = callback;
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger, const char* channel,
                                        FlutterDesktopMessageCallback callback, void* user_data) {
  if (messenger == nullptr || channel == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(messenger->mutex);
  FlutterDesktopEngine* engine = messenger->engine;
  if (engine == nullptr) return;
  // A null callback unregisters the channel, and a second registration replaces the first. After
  // shutdown both are ignored.
  if (callback == nullptr) {
    engine->handlers.erase(channel);
  } else {
    engine->handlers[channel] = {callback, user_data};
  }
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger, const char* channel,
                                          const uint8_t* message, size_t message_size,
                                          FlutterDesktopBinaryReply reply, void* user_data) {
  if (messenger == nullptr) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(messenger->mutex);
    FlutterDesktopEngine* engine = messenger->engine;
    // On false the reply callback is never called, so a caller must not wait for it.
    if (engine == nullptr) return false;
    if (engine->listener) {
      // Runs on the sender's thread with the lock held; the recursive mutex lets the listener call
      // messenger functions itself. Pointer and size are evened out: a null message arrives with
      // size 0, and a size of 0 with a null pointer.
      engine->listener(channel ? channel : "", message_size ? message : nullptr,
                       message ? message_size : 0, engine->listener_data);
    }
  }
  // The application answers none of the platform's messages.
  if (reply) reply(nullptr, 0, user_data);
  return true;
}

void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef messenger,
                                         const FlutterDesktopMessageResponseHandle* handle,
                                         const uint8_t* data, size_t data_length) {
  if (messenger == nullptr || handle == nullptr) return;
  auto* owned = const_cast<_FlutterPlatformMessageResponseHandle*>(handle);
  {
    std::lock_guard<std::recursive_mutex> lock(messenger->mutex);
    FlutterDesktopEngine* engine = messenger->engine;
    // Unknown handles (already answered, or abandoned at shutdown) are ignored.
    if (engine == nullptr || engine->pending.erase(owned) == 0) return;
  }
  if (owned->reply)
    owned->reply(data_length ? data : nullptr, data ? data_length : 0, owned->user_data);
  delete owned;
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger) {
  if (messenger) messenger->refs.fetch_add(1);
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  // fetch_sub returns the count before the subtraction, so 1 marks the last holder. With two
  // references, the first release sees 2 and keeps the messenger, the second sees 1 and deletes
  // it.
  if (messenger && messenger->refs.fetch_sub(1) == 1) delete messenger;
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  // The answer lasts only while the caller holds FlutterDesktopMessengerLock, since StopEngine
  // clears the pointer under that mutex.
  return messenger && messenger->engine != nullptr;
}

FlutterDesktopMessengerRef FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger) {
  // The same thread may lock again or call other messenger functions meanwhile, but each lock
  // needs its own unlock on that thread. StopEngine on another thread waits until then.
  if (messenger) messenger->mutex.lock();
  return messenger;
}

void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger) {
  // Unlock before giving up the last reference, because that release destroys the mutex with the
  // messenger.
  if (messenger) messenger->mutex.unlock();
}

}  // extern "C"
