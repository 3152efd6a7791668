// The interface between the engine and the compiled application (data\app.so):
// the engine loads the library, calls its entry point on a thread of its own
// and offers it these services. Plain C so either side can be rebuilt alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called at most once per request, on any thread; data is null with size 0
// when the platform sent an empty reply or none will come (engine stopping).
typedef void (*QuilletAppReply)(const uint8_t* data, size_t size, void* user_data);

// Receives a message that the platform sent to the application, on the
// platform's thread, so it must return soon; the platform gets no reply.
typedef void (*QuilletAppListener)(const char* channel, const uint8_t* data, size_t size,
                                   void* user_data);

typedef struct QuilletAppHost {
  size_t struct_size;
  // The entry-point name and arguments as the engine received them (UTF-8).
  const char* entrypoint;
  int argc;
  const char* const* argv;
  // Sends a message to the platform; the reply comes through `reply`.
  void (*send)(const struct QuilletAppHost* host, const char* channel, const uint8_t* data,
               size_t size, QuilletAppReply reply, void* user_data);
  // Replaces the text lines that the view paints ('\n' separated, UTF-8).
  void (*set_view_text)(const struct QuilletAppHost* host, const char* utf8_lines);
  // A manual-reset event (a Windows HANDLE) signalled when the engine stops;
  // the entry point must return soon after.
  void* stop_event;
  void* engine;  // opaque, for the engine's own use
  // Installs the application's one listener for the platform's messages; null
  // removes it. Messages that come while none is installed are dropped. Once
  // this returns, the previous listener is no longer running.
  void (*set_listener)(const struct QuilletAppHost* host, QuilletAppListener listener,
                       void* user_data);
} QuilletAppHost;

// The application's exported entry point, run on the engine's application
// thread; its return ends the application (the engine keeps running).
typedef void (*QuilletAppMainFn)(const QuilletAppHost* host);
#define QUILLET_APP_MAIN_NAME "QuilletAppMain"

#ifdef __cplusplus
}
#endif
