// The standard codec (with the core plugin's records) against memcpy of the
// same bytes and against the MessagePack library on the same logical values.
// Every benchmark reports the standard codec's message size, so that one
// message's figures compare directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/msgpack_values.h"
#include "bench/payloads.h"
#include "client/standard_message_codec.h"
#include "plugins/firebase_core/host_api.h"

namespace quillet_bench {
namespace {

using flutter::EncodableValue;
using flutter::StandardMessageCodec;

// One message held ready in every form the benchmarks need, so that no timed loop pays for
// preparing its input. The benchmarks only read it.
struct Message {
  std::string name;
  EncodableValue value;
  const StandardMessageCodec* codec;
  std::vector<uint8_t> bytes;            // the standard codec's encoding
  msgpack::sbuffer msgpack_bytes;        // MessagePack's encoding
  msgpack::object_handle msgpack_value;  // MessagePack's value tree of it
};

// Does all the preparation before any benchmark starts. The codec is kept by address, not copied,
// so it must outlive the message.
std::unique_ptr<Message> MakeMessage(std::string name, EncodableValue value,
                                     const StandardMessageCodec& codec) {
  auto message = std::make_unique<Message>();
  message->name = std::move(name);
  message->value = std::move(value);
  message->codec = &codec;
  // Encodes the stored value, since the parameter has just been moved from.
  message->bytes = *codec.EncodeMessage(message->value);
  message->msgpack_bytes = PackAsMsgpack(message->value);
  // MessagePack's encoder starts from its own value tree, as the standard codec starts from an
  // EncodableValue. Unpacking here keeps the conversion between the two out of EncodeMsgpack's
  // figure.
  message->msgpack_value =
      msgpack::unpack(message->msgpack_bytes.data(), message->msgpack_bytes.size());
  return message;
}

// A plain counter, neither divided by time nor by iterations, so it shows the size of one message
// however long the run was.
void CountBytes(benchmark::State& state, const Message& message) {
  state.counters["message_bytes"] = static_cast<double>(message.bytes.size());
}

void DecodeOurs(benchmark::State& state, const Message* message) {
  // Tried once outside the timing: after SkipWithError the loop below runs no iterations, so a
  // failing decode is reported instead of being timed as a fast one.
  if (!message->codec->DecodeMessage(message->bytes)) state.SkipWithError("does not decode");
  for (auto _ : state) {
    // The value is destroyed at the end of each iteration, so the figure includes freeing the tree
    // as well as building it. DecodeMsgpack counts its tree the same way.
    std::unique_ptr<EncodableValue> value = message->codec->DecodeMessage(message->bytes);
    benchmark::DoNotOptimize(value.get());
  }
  CountBytes(state, *message);
}

void EncodeOurs(benchmark::State& state, const Message* message) {
  for (auto _ : state) {
    std::unique_ptr<std::vector<uint8_t>> bytes = message->codec->EncodeMessage(message->value);
    benchmark::DoNotOptimize(bytes->data());
  }
  CountBytes(state, *message);
}

// The physical limit: the same number of bytes copied once.
void Memcpy(benchmark::State& state, const Message* message) {
  // Allocated and zero-filled before the loop, so only the copy is timed. The codec loops, in
  // contrast, pay for a new result each time.
  std::vector<uint8_t> destination(message->bytes.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), message->bytes.data(), message->bytes.size());
    benchmark::ClobberMemory();
  }
  CountBytes(state, *message);
}

// MessagePack's own value tree, its usual way to read unknown messages.
void DecodeMsgpack(benchmark::State& state, const Message* message) {
  for (auto _ : state) {
    // No check is needed beforehand: unpack throws on malformed input, and MakeMessage has already
    // unpacked these same bytes once.
    msgpack::object_handle value =
        msgpack::unpack(message->msgpack_bytes.data(), message->msgpack_bytes.size());
    benchmark::DoNotOptimize(value.get());
  }
  CountBytes(state, *message);
}

void EncodeMsgpack(benchmark::State& state, const Message* message) {
  for (auto _ : state) {
    // A new buffer per iteration, so that its allocation and growth count here as they do for the
    // vector that EncodeOurs receives.
    msgpack::sbuffer bytes;
    msgpack::pack(bytes, message->msgpack_value.get());
    benchmark::DoNotOptimize(bytes.data());
  }
  CountBytes(state, *message);
}

}  // namespace
}  // namespace quillet_bench

int main(int argc, char** argv) {
  using namespace quillet_bench;
  const StandardMessageCodec& standard = StandardMessageCodec::GetInstance();
  const StandardMessageCodec& core = firebase_core::FirebaseCoreHostApi::GetCodec();
  // The benchmarks keep raw pointers to these messages, so the vector must live until the runs are
  // over. Holding each message by unique_ptr keeps its address fixed when the vector grows.
  std::vector<std::unique_ptr<Message>> messages;
  messages.push_back(MakeMessage("byte_list_1MiB", ByteListMessage(), standard));
  messages.push_back(MakeMessage("initializeApp_request", InitializeAppRequest(), core));
  messages.push_back(MakeMessage("initializeCore_reply_1000", InitializeCoreReply(1000), core));
  messages.push_back(MakeMessage("mixed_map_10000", MixedMap(10000), standard));

  for (const auto& message : messages) {
    const std::string prefix = "codec/" + message->name + "/";
    const Message* m = message.get();
    // The library copies the name, so the temporary string may go. A full name reads
    // "codec/byte_list_1MiB/decode/ours"; four messages with five benchmarks each give 20.
    benchmark::RegisterBenchmark((prefix + "decode/ours").c_str(), DecodeOurs, m);
    benchmark::RegisterBenchmark((prefix + "decode/msgpack").c_str(), DecodeMsgpack, m);
    benchmark::RegisterBenchmark((prefix + "encode/ours").c_str(), EncodeOurs, m);
    benchmark::RegisterBenchmark((prefix + "encode/msgpack").c_str(), EncodeMsgpack, m);
    benchmark::RegisterBenchmark((prefix + "memcpy").c_str(), Memcpy, m);
  }
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over ends the program before a
  // benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
