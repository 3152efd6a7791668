// One decision of the updater's core, per event: the feed's answer against
// reading the feed alone (its signature dominates), a timer's wake against
// reading and writing the kept record, and a download's end against copying
// the core it changes.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/update/test_feed_key.h"
#include "update/update_core.h"

namespace quillet_bench {
namespace {

using namespace quillet::update;
using quillet_test::SignedFeed;
using quillet_test::TestFeedKey;

// Built on first use and kept, so the feed's signature and the public keys in the settings come
// from one key.
const TestFeedKey& Key() {
  static const TestFeedKey key;
  return key;
}

CoreSettings Settings() {
  CoreSettings settings;
  settings.keys = {Key().PublicKey(), Key().PublicKey()};
  settings.product = "Quillet";
  settings.channel = "stable";
  settings.feed_url = "https://updates.example/feed";
  settings.running = {1, 7, 0, 381};
  return settings;
}

// Signed once and then reused, which keeps the cost of signing out of the timed loops.
const std::string& FeedBytes() {
  static const std::string feed =
      SignedFeed(Key(),
                 "product Quillet\nchannel stable\nversion 1.7.1.390\nsequence 12\n"
                 "expires 2027-01-31T00:00:00Z\ninstaller-url https://updates.example/q.msi\n"
                 "installer-size 67108864\ninstaller-sha256 "
                 "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n");
  return feed;
}

// The feed's sequence 12 is one above the 11 kept here, for the same channel, stable.
const char kRecord[] =
    "sequence 11\nkey-sequence stable 0102030405060708 11\nlot 0123456789abcdef\n";

Event Of(EventKind kind) {
  Event event;
  event.kind = kind;
  // Every event carries the same time, so no time passes between the events of a benchmark.
  event.now = 1790000000;
  return event;
}

Event Wake() {
  Event event = Of(EventKind::kTimerDue);
  event.surroundings.record = kRecord;
  return event;
}

Event FeedAnswer() {
  Event event = Of(EventKind::kFeedAnswered);
  event.fetched.end = FetchEnd::kAnswered;
  event.fetched.status = 200;
  event.body = FeedBytes();
  return event;
}

void BM_FeedEvent(benchmark::State& state) {
  const Event answer = FeedAnswer();
  for (auto _ : state) {
    // Each pass needs a new core that has been woken but not yet answered, so the settings, the
    // core and the wake are timed together with the answer.
    UpdateCore core(Settings(), 60000);
    core.Handle(Wake());
    benchmark::DoNotOptimize(core.Handle(answer));
  }
}
BENCHMARK(BM_FeedEvent)->Name("update/core/feed_event/ours");

void BM_ReadFeed(benchmark::State& state) {
  // Built outside the loop, unlike in the feed event benchmark: here only reading the same signed
  // bytes is timed.
  const CoreSettings settings = Settings();
  for (auto _ : state) {
    Feed feed;
    benchmark::DoNotOptimize(ReadFeed(FeedBytes(), settings.keys, &feed));
  }
}
BENCHMARK(BM_ReadFeed)->Name("update/core/feed_event/baseline");

void BM_WakeEvent(benchmark::State& state) {
  UpdateCore core(Settings(), 60000);
  const Event wake = Wake();
  const Event failed = [] {
    Event event = Of(EventKind::kFeedAnswered);
    event.fetched.end = FetchEnd::kNoAnswer;
    return event;
  }();
  for (auto _ : state) {
    benchmark::DoNotOptimize(core.Handle(wake));
    state.PauseTiming();
    // One core serves all passes, so each wake is followed by a fetch without an answer before the
    // next wake. That step is not timed.
    core.Handle(failed);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WakeEvent)->Name("update/core/wake_event/ours");

void BM_RecordAlone(benchmark::State& state) {
  for (auto _ : state) {
    // The same pause as the wake's own, so its cost is on both sides.
    state.PauseTiming();
    state.ResumeTiming();
    benchmark::DoNotOptimize(UpdateRecordText(ParseUpdateRecord(kRecord)));
  }
}
BENCHMARK(BM_RecordAlone)->Name("update/core/wake_event/baseline");

// Takes a core through the wake, the feed's answer and the metered event, in that order. Both
// download benchmarks start from copies of the result.
UpdateCore AwaitingDownload() {
  UpdateCore core(Settings(), 60000);
  core.Handle(Wake());
  core.Handle(FeedAnswer());
  Event metered = Of(EventKind::kMetered);
  core.Handle(metered);
  return core;
}

void BM_DownloadEndedEvent(benchmark::State& state) {
  const UpdateCore awaiting = AwaitingDownload();
  Event ended = Of(EventKind::kDownloadEnded);
  ended.fetched.end = FetchEnd::kAnswered;
  ended.fetched.status = 200;
  for (auto _ : state) {
    // Handling the event changes the core, so each pass works on its own copy. The baseline makes
    // the same copy, and the difference between the two is the cost of the event.
    UpdateCore core = awaiting;
    benchmark::DoNotOptimize(core.Handle(ended));
  }
}
BENCHMARK(BM_DownloadEndedEvent)->Name("update/core/download_event/ours");

void BM_CoreCopy(benchmark::State& state) {
  const UpdateCore awaiting = AwaitingDownload();
  for (auto _ : state) {
    UpdateCore core = awaiting;
    // Reading the status gives the copy a visible use, so the compiler has less room to drop it.
    benchmark::DoNotOptimize(core.status());
  }
}
BENCHMARK(BM_CoreCopy)->Name("update/core/download_event/baseline");

}  // namespace
}  // namespace quillet_bench

BENCHMARK_MAIN();
