// Quillet.exe under Wine answering long replay runs: 20,000 requests of every
// kind the channels take, and 1,000 apps listed back. Each reply is
// compared with the one a small model of the app registry expects, and the
// log output with the lines that model predicts.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "tests/support/core_messages.h"
#include "tests/support/quillet_process.h"

namespace reliability {
namespace {

using namespace core_messages;

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// The configuration file in the working folder: everything but an API key,
// so it completes an app ID and project ID but never an API key.
constexpr char kConfig[] = R"({
  "project_info": {"project_number": "cfg-sender", "firebase_url": "https://cfg.example",
                   "project_id": "cfg-project", "storage_bucket": "cfg-bucket"},
  "client": [{"client_info": {"mobilesdk_app_id": "cfg-app",
                              "android_client_info": {"package_name": "zz.quillet.load"}},
              "api_key": [{"current_key": ""}],
              "services": {"analytics_service": {
                  "analytics_property": {"tracking_id": "cfg-tracking"}}}}]})";
// Expected once for each read of the configuration file: when the model's Create has to complete
// options, and on each options-from-resource request.
constexpr char kNoApiKeyWarning[] = "WARNING: API key not set in the Firebase config.";

// One request line of the replay and the reply line expected for it.
struct Exchange {
  std::string request;
  std::string reply;
};

// A zero-length message: nothing after the blank in a request line, "-" in
// a reply line.
std::string RequestLine(const std::string& channel, const std::string& hex) {
  return channel + " " + hex;
}
std::string ReplyLine(const std::string& channel, const std::string& hex) {
  return channel + " " + (hex.empty() ? "-" : hex);
}

// Removes, after the test, the heartbeat files that its apps created.
class HeartbeatFilesCleanup {
 public:
  // Takes the list of files already there, so the object has to be constructed before Quillet.exe
  // runs; whatever is listed here survives the test.
  HeartbeatFilesCleanup() : before_(Files()) {}
  ~HeartbeatFilesCleanup() {
    for (const auto& file : Files()) {
      if (before_.count(file) == 0) {
        // The non-throwing overload is used because this runs in a destructor; a file that cannot
        // be removed is left behind without failing the test.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
      }
    }
  }

 private:
  static std::set<std::filesystem::path> Files() {
    std::set<std::filesystem::path> files;
    std::error_code error;
    // With the error code given, a folder that does not exist yields an empty range, so the
    // snapshot is then an empty set and every file found later counts as new.
    for (const auto& entry : std::filesystem::directory_iterator(HeartbeatFolder(), error)) {
      files.insert(entry.path());
    }
    return files;
  }
  std::set<std::filesystem::path> before_;
};

// The registry as the component keeps it: one app per name, names compared
// by their bytes.
class RegistryModel {
 public:
  // The reply to initializeApp; the lines it logs go to `log`.
  std::string Create(const std::string& name, Options options, std::vector<std::string>* log) {
    // Existing names are looked up before the options are examined, so even incomplete options get
    // the success reply for a name that exists. That reply describes the options stored first, not
    // the ones just sent.
    const auto existing = apps_.find(name);
    if (existing != apps_.end()) {
      log->push_back("ERROR: App " + name + " already created, options will not be applied.");
      return NullFreeReply(Description(name, existing->second));
    }
    // Only these three fields cause the configuration file to be read. An empty sender ID is
    // neither completed nor reported.
    if (options.api_key.empty() || options.app_id.empty() || options.project_id.empty()) {
      // The configuration file is read: it lacks an API key.
      log->push_back(kNoApiKeyWarning);
      // The file fills only what the request left empty: a request with app ID "app-7" and no
      // project ID ends up with "app-7" and "cfg-project".
      if (options.app_id.empty()) options.app_id = "cfg-app";
      if (options.project_id.empty()) options.project_id = "cfg-project";
      // Returning before the emplace keeps the name free, so a later request with a key can still
      // create the app. A refusal logs two lines in this order, the warning and then the error.
      if (options.api_key.empty()) {
        log->push_back(std::string("ERROR: ") + kRequiredMissing);
        return ErrorReply(kRequiredMissing);
      }
    }
    // Stores the completed options, so a later listing or duplicate request shows "cfg-app" or
    // "cfg-project" where the file supplied them.
    apps_.emplace(name, options);
    ++created_;
    return NullFreeReply(Description(name, options));
  }

  void Delete(const std::string& name) { apps_.erase(name); }

  // [[descriptions]]: by name bytes, the default app last.
  std::string List() const {
    std::vector<std::string> descriptions;
    // The map's string order compares bytes as unsigned values, which puts "Load-" (0x4c) before
    // "_load-" (0x5f), then "load-" (0x6c), then the names starting with 0xc3. Numbers sort as
    // text, so "load-10" precedes "load-2".
    for (const auto& [name, options] : apps_) {
      if (name != kDefaultApp) descriptions.push_back(Description(name, options));
    }
    const auto default_app = apps_.find(kDefaultApp);
    if (default_app != apps_.end()) {
      descriptions.push_back(Description(default_app->first, default_app->second));
    }
    // The qualification is needed because this member hides the message helper of the same name.
    // The inner list holds the descriptions and the outer one is the reply around it; without apps
    // the inner list is empty but still present.
    return reliability::List({reliability::List(descriptions)});
  }

  // Counts creations, not apps alive at the end: a name deleted and created again counts twice.
  size_t created() const { return created_; }

 private:
  static std::string NullFreeReply(const std::string& description) {
    return reliability::List({description});
  }

  std::map<std::string, Options> apps_;
  size_t created_ = 0;
};

// Random values of every standard type, for the engine's echo.
class ValueMaker {
 public:
  // Keeps a reference to the caller's generator, which must outlive this object. Sharing it lets
  // one seed fix both the requests and the echoed values.
  explicit ValueMaker(std::mt19937* random) : random_(*random) {}

  EncodableValue Make(int depth) {
    // Lists and maps are cases 11 to 13, so from depth 3 on, where only 0 to 10 can be drawn,
    // nothing nests further and the recursion ends.
    switch (Pick(depth > 2 ? 11 : 14)) {
      case 0:
        return EncodableValue();
      case 1:
        return EncodableValue(Pick(2) == 0);
      case 2:
        return EncodableValue(static_cast<int32_t>(random_()));
      case 3:
        // The largest draw, 2^32 - 1, shifted by 31 is still below 2^63, so nothing overflows. Any
        // draw but 0 gives a value too large for 32 bits: 1 becomes 2147483648.
        return EncodableValue(static_cast<int64_t>(random_()) << 31);
      case 4:
        return EncodableValue(static_cast<double>(static_cast<int32_t>(random_())) / 7.0);
      case 5:
        // Lengths run from 0 to 299, which takes in the empty string and passes 253, the longest
        // size the standard codec writes in a single byte.
        return EncodableValue(Word(Pick(300)));
      case 6: {
        std::vector<uint8_t> bytes(Pick(40));
        for (auto& b : bytes) b = static_cast<uint8_t>(random_());
        return EncodableValue(bytes);
      }
      case 7: {
        std::vector<int32_t> values(Pick(9));
        for (auto& v : values) v = static_cast<int32_t>(random_());
        return EncodableValue(values);
      }
      case 8: {
        std::vector<int64_t> values(Pick(9));
        // The factor repeats the draw 16 bits higher, so 2 becomes 0x20002, and most values reach
        // beyond 32 bits without overflowing 64.
        for (auto& v : values) v = static_cast<int64_t>(random_()) * 0x10001;
        return EncodableValue(values);
      }
      case 9: {
        std::vector<double> values(Pick(9));
        for (auto& v : values) v = static_cast<double>(random_()) / 3.0;
        return EncodableValue(values);
      }
      case 10: {
        std::vector<float> values(Pick(9));
        // Eighths up to 1249.875 are exact in a float, so no rounding enters the expected bytes.
        for (auto& v : values) v = static_cast<float>(random_() % 10000) / 8.0f;
        return EncodableValue(values);
      }
      case 11:
      case 12: {
        EncodableList list;
        for (int n = Pick(6); n > 0; --n) list.push_back(Make(depth + 1));
        return EncodableValue(list);
      }
      default: {
        EncodableMap map;
        // Short random keys can be empty or repeat; a repeat overwrites the earlier entry, so the
        // map may hold fewer entries than were drawn.
        for (int n = Pick(5); n > 0; --n) map[EncodableValue(Word(Pick(8)))] = Make(depth + 1);
        return EncodableValue(map);
      }
    }
  }

 private:
  // Returns 0 to n - 1. n must be positive, since zero would divide by zero; the modulo is done
  // unsigned so that large draws cannot turn negative.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string Word(int length) {
    std::string word;
    for (int i = 0; i < length; ++i) word.push_back(static_cast<char>('a' + Pick(26)));
    return word;
  }
  std::mt19937& random_;
};

std::string Encoded(const EncodableValue& value) {
  const auto bytes = flutter::StandardMessageCodec::GetInstance().EncodeMessage(value);
  return quillet_test::Hex(*bytes);
}

// Requests that fail their checks, with the error each gets.
struct Malformed {
  // The message in hex, without the channel, so that one table can serve both flag channels.
  std::string request;
  std::string error;
};

std::vector<Malformed> MalformedInitializeApp() {
  // Valid options let the row with the number 7 as name fail on the name alone; the rows with a
  // good name and a wrong second argument then cover the later check.
  const Options complete = Required("k", "a", "s", "p");
  return {
      {"", "bad variant access"},
      {Text("not a list"), "bad variant access"},
      {List({}), "invalid vector subscript"},
      {List({Null()}), "app_name_arg unexpectedly null."},
      {List({Int32(7), OptionsRecord(complete)}), "bad variant access"},
      {List({Text("bad")}), "invalid vector subscript"},
      {List({Text("bad"), Null()}), "initialize_app_request_arg unexpectedly null."},
      {List({Text("bad"), List({Text("k")})}), "bad variant access"},
      {List({Text("bad"), Description("bad", complete)}), "Bad any_cast"},
  };
}

std::vector<Malformed> MalformedFlag() {
  return {
      {"", "bad variant access"},
      {List({}), "invalid vector subscript"},
      {List({Null(), Bool(true)}), "app_name_arg unexpectedly null."},
      {List({Text("x")}), "invalid vector subscript"},
      {List({Text("x"), Null()}), "enabled_arg unexpectedly null."},
      {List({Text("x"), Int32(1)}), "bad variant access"},
      {List({Bool(true), Bool(true)}), "bad variant access"},
  };
}

// Delete takes a single argument, so the rows cover a missing, null or wrongly typed name and a
// message that is not a list.
std::vector<Malformed> MalformedDelete() {
  return {
      {List({}), "invalid vector subscript"},
      {List({Null()}), "app_name_arg unexpectedly null."},
      {List({Int32(3)}), "bad variant access"},
      {Text("x"), "bad variant access"},
  };
}

// The app names the load run draws from: capitals, underscores, small
// letters, bytes above 0x7f and the default app, so the listing order is
// tested on every initializeCore.
std::vector<std::string> NamePool() {
  // The pool has 161 different names. Over 20,000 requests each is drawn about 124 times, so
  // duplicates, deletions and new creations under an old name all occur.
  std::vector<std::string> names = {kDefaultApp};
  for (int i = 0; i < 40; ++i) {
    const std::string number = std::to_string(i);
    names.push_back("Load-" + number);
    names.push_back("_load-" + number);
    names.push_back("load-" + number);
    names.push_back(
        "\xc3\xbc"
        "load-" +
        number);
  }
  return names;
}

struct LoadPlan {
  std::vector<Exchange> exchanges;
  std::vector<std::string> log;
  size_t apps_created = 0;
};

// Replies and log lines are worked out in request order from one evolving registry, so the
// exchanges hold only when replayed in that order, in one process that starts without apps.
// Adding, removing or moving a random draw changes everything planned after it.
LoadPlan PlanLoad(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  ValueMaker values(&random);
  RegistryModel registry;
  const std::vector<std::string> names = NamePool();
  const auto initialize_malformed = MalformedInitializeApp();
  const auto flag_malformed = MalformedFlag();
  const auto delete_malformed = MalformedDelete();
  // Built once, because the file does not change during the run and the reply does not depend on
  // the apps in the registry.
  const std::string from_resource =
      List({"80" + List({Text(""), Text("cfg-app"), Text("cfg-sender"), Text("cfg-project"), Null(),
                         Text("https://cfg.example"), Text("cfg-bucket"), Null(),
                         Text("cfg-tracking"), Null(), Null(), Null(), Null(), Null()})});

  LoadPlan plan;
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = names[pick(names.size())];
    // Sometimes the name travels with a NUL and more text after it: the
    // component sees only the text before the NUL.
    const std::string sent_name = pick(10) == 0 ? name + std::string(1, '\0') + "tail" : name;
    // Puts the request's index into its options, so a reply or listing reveals which request an
    // app's options came from, and options wrongly applied to an existing app would show.
    const std::string tag = std::to_string(i);
    const size_t kind = pick(100);
    std::string channel, request, reply;
    if (kind < 14) {  // complete options: new or existing
      // About half of these requests have no sender ID; they count as complete all the same and
      // log no configuration warning.
      Options options = Required("key-" + tag, "1:" + tag + ":windows:0", pick(2) ? "s-" + tag : "",
                                 "project-" + tag);
      if (pick(2)) options.database_url = "https://db-" + tag;
      if (pick(2)) options.tracking_id = "track-" + tag;
      if (pick(2)) options.storage_bucket = "bucket-" + tag;
      channel = kInitializeApp;
      request = InitializeAppRequest(sent_name, options, pick(4) == 0);
      reply = registry.Create(name, options, &plan.log);
    } else if (kind < 20) {            // app ID or project ID from the configuration file
      // 0 leaves out the app ID, 1 the project ID and 2 both. With 0 in request 15, a new app gets
      // "cfg-app" and "project-15".
      const size_t missing = pick(3);  // app ID, project ID or both
      const Options options = Required("key-" + tag, missing == 1 ? "app-" + tag : "", "",
                                       missing == 0 ? "project-" + tag : "");
      channel = kInitializeApp;
      request = InitializeAppRequest(sent_name, options);
      reply = registry.Create(name, options, &plan.log);
    } else if (kind < 24) {  // no API key: refused unless the name exists
      const Options options = Required("", "app-" + tag, "", "project-" + tag);
      channel = kInitializeApp;
      request = InitializeAppRequest(sent_name, options);
      reply = registry.Create(name, options, &plan.log);
    } else if (kind < 29) {
      // Neither the registry nor the expected log is touched, so an app created or a line logged
      // by a refused request would make a later comparison fail.
      const Malformed& bad = initialize_malformed[pick(initialize_malformed.size())];
      channel = kInitializeApp;
      request = bad.request;
      reply = ErrorReply(bad.error);
    } else if (kind < 31) {  // any request at all is accepted
      const std::string requests[] = {"", Null(), List({}), Text("ignored")};
      channel = kInitializeCore;
      request = requests[pick(4)];
      // The listing is taken at this point of the plan, so it reflects the creations and deletions
      // so far, not those still to come.
      reply = registry.List();
    } else if (kind < 51) {
      // Both settings get the same null reply whether or not the app exists, and neither changes
      // what the model later lists.
      channel = pick(2) ? kSetDataCollection : kSetResourceManagement;
      request = List({Text(sent_name), Bool(pick(2) == 0)});
      reply = NullReply();
    } else if (kind < 56) {
      const Malformed& bad = flag_malformed[pick(flag_malformed.size())];
      channel = pick(2) ? kSetDataCollection : kSetResourceManagement;
      request = bad.request;
      reply = ErrorReply(bad.error);
    } else if (kind < 63) {  // succeeds whether or not the app exists
      channel = kDelete;
      request = List({Text(sent_name)});
      reply = NullReply();
      registry.Delete(name);
    } else if (kind < 65) {
      const Malformed& bad = delete_malformed[pick(delete_malformed.size())];
      channel = kDelete;
      request = bad.request;
      reply = ErrorReply(bad.error);
    } else if (kind < 68) {
      channel = kOptionsFromResource;
      request = pick(2) ? "" : List({});
      reply = from_resource;
      // The file is read anew for each such request, so the warning is expected every time.
      plan.log.push_back(kNoApiKeyWarning);
    } else {
      const EncodableValue value = values.Make(0);
      channel = kEngine;
      request = Encoded(EncodableValue(EncodableList{EncodableValue("echo"), value}));
      // The value is encoded again rather than cut out of the request, because the codec pads
      // numbers to their alignment from the start of the message. A double's type byte sits at
      // offset 8 after "echo" but at offset 2 here, so it takes 7 padding bytes there and 5 here.
      reply = Encoded(EncodableValue(EncodableList{value}));
    }
    plan.exchanges.push_back({RequestLine(channel, request), ReplyLine(channel, reply)});
  }
  plan.apps_created = registry.created();
  return plan;
}

// Compares long line lists, naming the first difference rather than
// printing both lists whole.
void ExpectSameLines(const std::vector<std::string>& actual,
                     const std::vector<std::string>& expected) {
  // A differing count does not stop the check, so the loop below can still name the first line
  // that differs within the common length.
  EXPECT_EQ(actual.size(), expected.size()) << "log lines";
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "log line " << i << "\n  expected: " << expected[i]
                    << "\n  actual:   " << actual[i];
      // One lost or extra line shifts all that follow, so further differences would say nothing
      // new.
      return;
    }
  }
}

// Runs the exchanges in one replay in `working_dir` and checks every reply;
// returns how many were answered as expected.
size_t RunAndCheck(const std::vector<Exchange>& exchanges, const std::wstring& working_dir,
                   const std::vector<std::string>& expected_log) {
  quillet_test::QuilletRun run;
  run.working_dir = working_dir;
  run.timeout_ms = 15 * 60 * 1000;
  for (const Exchange& exchange : exchanges) run.replay.push_back(exchange.request);
  const auto started = std::chrono::steady_clock::now();
  const quillet_test::QuilletResult result = quillet_test::RunQuillet(run);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
          .count();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u) << Describe(result);
  // The replay output has one line ahead of the replies, hence the one extra here and the reply to
  // request i at index i + 1 below.
  EXPECT_EQ(result.replay_lines.size(), exchanges.size() + 1) << Describe(result);

  size_t answered = 0;
  size_t reported = 0;
  for (size_t i = 0; i < exchanges.size(); ++i) {
    const std::string actual =
        i + 1 < result.replay_lines.size() ? result.replay_lines[i + 1] : "<missing>";
    if (actual == exchanges[i].reply) {
      // Only mismatches advance the counter. The first ten are printed, cut to 400 characters a
      // field; the rest show only in the returned count, which the callers must check.
      ++answered;
    } else if (reported++ < 10) {
      ADD_FAILURE() << "request " << i << ": " << exchanges[i].request.substr(0, 400)
                    << "\n  expected: " << exchanges[i].reply.substr(0, 400)
                    << "\n  actual:   " << actual.substr(0, 400);
    }
  }
  ExpectSameLines(quillet_test::Lines(result.out), expected_log);
  std::cout << answered << " of " << exchanges.size() << " requests answered as expected in one run"
            << " (" << seconds << " s)" << std::endl;
  return answered;
}

TEST(LoadE2eTest, TwentyThousandMixedRequestsAreAllAnsweredInOneRun) {
  constexpr size_t kRequests = 20000;
  // Declared before the run so that its snapshot precedes the apps; it is destroyed when the test
  // returns, also after a failed assertion.
  const HeartbeatFilesCleanup cleanup;
  const LoadPlan plan = PlanLoad(kRequests, /*seed=*/20240611);
  std::cout << plan.apps_created << " apps created over the run" << std::endl;

  const std::wstring working_dir = quillet_test::NewTempDir();
  // The file has to be in place before the run, since the plan expects its "cfg-" values in the
  // replies.
  ASSERT_TRUE(quillet_test::WriteFileBytes(working_dir + L"\\google-services.json", kConfig));
  const size_t answered = RunAndCheck(plan.exchanges, working_dir, plan.log);
  EXPECT_EQ(answered, kRequests);
  std::error_code ignored;
  std::filesystem::remove_all(working_dir, ignored);
}

TEST(LoadE2eTest, AThousandAppsAreListedInNameOrderWithTheirOptions) {
  constexpr int kApps = 1000;
  const HeartbeatFilesCleanup cleanup;
  std::vector<std::string> names = {kDefaultApp};
  const char* const prefixes[] = {"App-", "_app-", "app-", "\xc3\xa4pp-", "app"};
  // The default app and 999 numbered names make 1000. The last prefix has no hyphen, so "app-2"
  // must sort before "app4", as the hyphen's byte is below the digits.
  for (int i = 1; i < kApps; ++i) names.push_back(prefixes[i % 5] + std::to_string(i));
  std::mt19937 random(1000);
  // Creation order then differs from listing order, so a component that listed apps as they were
  // created would fail. The expectations are derived after the shuffle and hold for whatever order
  // it gives.
  std::shuffle(names.begin(), names.end(), random);

  std::vector<Exchange> exchanges;
  std::map<std::string, std::string> descriptions;  // byte order of names
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string tag = std::to_string(i);
    Options options =
        Required("key-" + tag, "1:" + tag + ":windows:0", "sender-" + tag, "project-" + tag);
    // Steps of 2, 3 and 5 give every combination of the optional fields within 30 apps: number 0
    // has all three, 1 has none, 6 has the URL and the bucket only.
    if (i % 2 == 0) options.database_url = "https://db-" + tag;
    if (i % 3 == 0) options.storage_bucket = "bucket-" + tag;
    if (i % 5 == 0) options.tracking_id = "track-" + tag;
    const std::string description = Description(names[i], options);
    descriptions[names[i]] = description;
    exchanges.push_back({RequestLine(kInitializeApp, InitializeAppRequest(names[i], options)),
                         ReplyLine(kInitializeApp, List({description}))});
  }
  std::vector<std::string> listed;
  for (const auto& [name, description] : descriptions) {
    if (name != kDefaultApp) listed.push_back(description);
  }
  // The default app was skipped above and goes last whatever its name's bytes; its entry exists
  // because it is one of the names.
  listed.push_back(descriptions[kDefaultApp]);
  // Comes after all the creations, so this single reply has to describe all 1000 apps.
  exchanges.push_back(
      {RequestLine(kInitializeCore, ""), ReplyLine(kInitializeCore, List({List(listed)}))});

  // No log line is expected: every name is new and all options are complete, so neither the
  // duplicate error nor the configuration warning is due.
  const size_t answered = RunAndCheck(exchanges, quillet_test::NewTempDir(), {});
  EXPECT_EQ(answered, exchanges.size());
}

}  // namespace
}  // namespace reliability
