/*
 * Drives the host's channels step by step from one thread and shows what it learns in the window.
 * Each step passes through Call, which encodes the request, waits for the reply and unwraps it, so
 * a failed step leaves a text for the log and the run goes on. Order matters: apps are created
 * before initializeCore is asked for its list, and the text is set before the window is asked to
 * show. Later launches arrive by callback on the platform's thread and meet the main sequence in
 * DemoView, whose mutex guards the painted lines.
 */
#include "stand_ins/application/demo.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stand_ins/application/app_channel.h"
#include "stand_ins/application/demo_codec.h"
#include "stand_ins/application/launches.h"

namespace quillet_app {
namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;

// Spelled out on purpose: the application knows the channels, not the host's code.
constexpr char kCoreApi[] = "dev.flutter.pigeon.FirebaseCoreHostApi.";
constexpr char kDefaultAppName[] = "__FIRAPP_DEFAULT";
constexpr unsigned kTimeoutMs = 5000;

// The options of the demo's own named app; fake values, clearly so.
constexpr const char* kExplicitOptions[] = {"fake-api-key-for-quillet-demo",
                                            "1:000000000000:windows:0000demo0000", "000000000000",
                                            "quillet-demo-explicit"};
constexpr char kExplicitAppName[] = "quillet-demo";

// Flushes after each line, so that a reader of redirected output sees it at once and not when the
// buffer fills.
void Say(const std::string& line) {
  std::printf("demo: %s\n", line.c_str());
  std::fflush(stdout);
}

// Sends `request` and returns the decoded success result (element 0 of a
// one-element reply); nothing for an error reply or no reply.
std::optional<EncodableValue> Call(const QuilletAppHost& host, const std::string& channel,
                                   const EncodableValue& request, std::string* error) {
  // A null request goes out as zero bytes, not as an encoded null. The calls without arguments,
  // optionsFromResource and initializeCore, use this.
  std::vector<uint8_t> bytes;
  if (!request.IsNull()) bytes = *DemoCodec().EncodeMessage(request);
  Reply reply = Request(host, channel, bytes, kTimeoutMs);
  if (!reply.arrived || reply.bytes.empty()) {
    *error = reply.arrived ? "empty reply" : "no reply";
    return std::nullopt;
  }
  std::unique_ptr<EncodableValue> decoded = DemoCodec().DecodeMessage(reply.bytes);
  const auto* list = decoded ? std::get_if<EncodableList>(decoded.get()) : nullptr;
  if (list == nullptr || list->empty()) {
    *error = "malformed reply";
    return std::nullopt;
  }
  // More than one element marks an error reply, whose element 0 is kept as the error text and
  // whose others are dropped: ["code", "message", null] yields "code", while [x] is a success with
  // result x.
  if (list->size() > 1) {
    const auto* text = std::get_if<std::string>(&(*list)[0]);
    *error = text ? *text : "error";
    return std::nullopt;
  }
  return (*list)[0];
}

// The result points into `value` and is good only as long as that value lives unchanged. Null
// means that it holds no TaggedRecord; the record's type byte is not checked.
const EncodableList* RecordFields(const EncodableValue& value) {
  const auto* custom = std::get_if<CustomEncodableValue>(&value);
  const auto* record = custom ? std::any_cast<TaggedRecord>(&custom->value()) : nullptr;
  return record ? &record->fields : nullptr;
}

// An index past the end and an element that is not a text, such as null, both give an empty text,
// so callers need not check the list's length.
std::string Text(const EncodableList& list, size_t index) {
  const auto* text = index < list.size() ? std::get_if<std::string>(&list[index]) : nullptr;
  return text ? *text : std::string();
}

// The painted lines: what the demo found, then one line per later launch.
// Launches come on the platform's thread.
class DemoView {
 public:
  explicit DemoView(const QuilletAppHost& host) : host_(host) {}
  // Paints while still holding the lock, as AddLaunch does, so that two threads cannot hand over
  // their texts in the wrong order. Launches that came earlier stay in their own list and are
  // painted below the new lines.
  void SetFound(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    found_ = std::move(lines);
    Paint();
  }
  void AddLaunch(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first launch also adds an empty line, which sets the launches apart from the lines above
    // them.
    if (launches_.empty()) launches_.push_back("");
    launches_.push_back(line);
    Paint();
  }

 private:
  // The caller must hold mutex_. The text is rebuilt whole each time: found {"A"} and launches
  // {"", "B"} give "A\n\nB\n".
  void Paint() {
    std::string text;
    for (const auto* lines : {&found_, &launches_}) {
      for (const std::string& line : *lines) text += line + "\n";
    }
    host_.set_view_text(&host_, text.c_str());
  }
  const QuilletAppHost& host_;
  std::mutex mutex_;
  std::vector<std::string> found_, launches_;
};

// For display only, since the borders between arguments are lost: {"a b"} and {"a", "b"} both give
// "a b".
std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

bool CreateApp(const QuilletAppHost& host, const std::string& name, const EncodableList& options) {
  std::string error;
  EncodableList request{EncodableValue(name), CustomEncodableValue(TaggedRecord{128, options})};
  std::optional<EncodableValue> response =
      Call(host, std::string(kCoreApi) + "initializeApp", EncodableValue(request), &error);
  if (!response) {
    Say("initializeApp " + name + " failed: " + error);
    return false;
  }
  Say("initializeApp " + name + ": created");
  return true;
}

}  // namespace

void RunDemo(const QuilletAppHost& host) {
  DemoView view(host);
  // Declared after `view`, so it is destroyed first: the listener is cleared before the view that
  // the callback refers to goes away.
  const LaunchLog launches(host, [&view](const LaunchLog::Arguments& arguments) {
    Say("second launch: " + Joined(arguments));
    view.AddLaunch("Second launch: " + Joined(arguments));
  });
  std::string error;
  Say("started with " + std::to_string(host.argc) + " argument(s)");

  std::optional<EncodableValue> options =
      Call(host, std::string(kCoreApi) + "optionsFromResource", EncodableValue(), &error);
  // Points into `options`, which therefore has to outlive the uses below.
  const EncodableList* option_fields = options ? RecordFields(*options) : nullptr;
  if (option_fields) {
    Say("optionsFromResource: project " + Text(*option_fields, 3));
    CreateApp(host, kDefaultAppName, *option_fields);
  } else {
    Say("optionsFromResource: no configuration file (" + error + ")");
  }

  EncodableList explicit_options;
  for (const char* text : kExplicitOptions) explicit_options.emplace_back(std::string(text));
  // Fills the four texts up to fourteen fields; the ten added ones are default values, which are
  // null.
  explicit_options.resize(14);
  CreateApp(host, kExplicitAppName, explicit_options);

  std::vector<std::string> view_lines{"Quillet - Firebase apps", ""};
  std::optional<EncodableValue> apps =
      Call(host, std::string(kCoreApi) + "initializeCore", EncodableValue(), &error);
  const auto* app_list = apps ? std::get_if<EncodableList>(&*apps) : nullptr;
  if (app_list == nullptr) Say("initializeCore failed: " + error);
  // The conditional yields a copy that lives as long as the loop; after a failed call it is an
  // empty list and the body does not run.
  for (const EncodableValue& app : app_list ? *app_list : EncodableList{}) {
    const EncodableList* fields = RecordFields(app);
    if (fields == nullptr) continue;
    // Inside an app's record the options are a plain list at index 1, not a tagged record. In it
    // the app id is field 1 and the project field 3, the order kExplicitOptions uses too.
    const auto* app_options =
        fields->size() > 1 ? std::get_if<EncodableList>(&(*fields)[1]) : nullptr;
    const std::string name = Text(*fields, 0);
    const std::string project = app_options ? Text(*app_options, 3) : "";
    const std::string app_id = app_options ? Text(*app_options, 1) : "";
    Say("app " + name + " project " + project + " app id " + app_id);
    view_lines.push_back(name + "    project " + project + "    app id " + app_id);
  }

  std::optional<EncodableValue> registrars = Call(
      host, "quillet.engine", EncodableValue(EncodableList{EncodableValue("registrars")}), &error);
  view_lines.push_back("");
  view_lines.push_back("Plugins:");
  if (const auto* names = registrars ? std::get_if<EncodableList>(&*registrars) : nullptr) {
    for (const EncodableValue& name : *names) {
      if (const auto* text = std::get_if<std::string>(&name)) view_lines.push_back("  " + *text);
    }
  }
  view.SetFound(std::move(view_lines));

  Call(host, "quillet.window", EncodableValue(EncodableList{EncodableValue("show")}), &error);
  Say("window shown");

  // A headless run asks to close after a while; otherwise the user closes it.
  char seconds_text[16] = {};
  // An unset variable leaves the buffer zeroed, which strtoul reads as 0, and the demo then runs
  // without a time limit.
  GetEnvironmentVariableA("QUILLET_DEMO_CLOSE_AFTER", seconds_text, sizeof(seconds_text));
  const unsigned seconds = static_cast<unsigned>(std::strtoul(seconds_text, nullptr, 10));
  if (seconds > 0) {
    if (Pause(host, seconds * 1000)) {
      Say("closing the window");
      Call(host, "quillet.window", EncodableValue(EncodableList{EncodableValue("close")}), &error);
    }
    return;
  }
  // Returning would destroy `launches` and `view`, so the thread stays here to keep later launches
  // appearing until Pause returns false.
  while (Pause(host, 1000)) {
  }
}

}  // namespace quillet_app
