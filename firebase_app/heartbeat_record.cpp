/*
 * Converts heartbeat records to FlatBuffers bytes and back. Encoding with a size limit first tries
 * the whole record, then drops the agents with the oldest activity, searching for the smallest
 * number whose removal makes the rest fit. Decoding verifies the buffer before reading it, and
 * data that fails gives an empty record, which the caller cannot tell from a stored empty one.
 */
#include "firebase_app/heartbeat_record.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "firebase_app/flatbuffer_check.h"
#include "heartbeats_generated.h"

namespace firebase::heartbeat {
namespace {

constexpr size_t kInitialBufferSize = 1024;

std::string Text(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

// The record as a buffer, without the entries of the agents in `left_out`.
std::vector<uint8_t> Encode(const HeartbeatRecord& record,
                            const std::unordered_set<std::string_view>& left_out) {
  flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
  std::vector<flatbuffers::Offset<fbs::AgentHeartbeats>> entries;
  entries.reserve(record.entries.size());
  for (const auto& [agent, dates] : record.entries) {
    if (left_out.count(agent) != 0) continue;
    // FlatBuffers cannot nest one object inside another under construction, so the strings come
    // first, then the vector of their offsets, then the table that refers to both.
    const auto agent_offset = builder.CreateString(agent);
    std::vector<flatbuffers::Offset<flatbuffers::String>> date_offsets;
    date_offsets.reserve(dates.size());
    for (const std::string& date : dates) date_offsets.push_back(builder.CreateString(date));
    const auto dates_offset = builder.CreateVector(date_offsets);
    entries.push_back(fbs::CreateAgentHeartbeats(builder, agent_offset, dates_offset));
  }
  const auto last_date = builder.CreateString(record.last_date);
  const auto entries_offset = builder.CreateVector(entries);
  builder.Finish(fbs::CreateStoredHeartbeats(builder, last_date, entries_offset));
  const uint8_t* data = builder.GetBufferPointer();
  // Copied because the builder frees its memory on return.
  return std::vector<uint8_t>(data, data + builder.GetSize());
}

}  // namespace

std::vector<uint8_t> EncodeHeartbeats(const HeartbeatRecord& record) { return Encode(record, {}); }

std::vector<uint8_t> EncodeHeartbeatsWithin(const HeartbeatRecord& record, size_t max_size,
                                            size_t* left_out) {
  *left_out = 0;
  std::vector<uint8_t> encoded = EncodeHeartbeats(record);
  if (encoded.size() <= max_size) return encoded;

  // The order in which agents go: oldest newest date first, an agent without
  // dates before all; ties in agent order.
  struct Agent {
    // Both views point into the record's own strings, which must stay unchanged while the order is
    // in use.
    std::string_view name;
    std::string_view newest;
  };
  std::vector<Agent> order;
  order.reserve(record.entries.size());
  for (const auto& [agent, dates] : record.entries) {
    // Searches all the dates instead of taking the last, so the result does not depend on their
    // being stored in order.
    const auto newest = std::max_element(dates.begin(), dates.end());
    order.push_back({agent, newest == dates.end() ? std::string_view() : *newest});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Agent& a, const Agent& b) { return a.newest < b.newest; });
  const auto without_first = [&](size_t count) {
    std::unordered_set<std::string_view> names;
    for (size_t i = 0; i < count; ++i) names.insert(order[i].name);
    return Encode(record, names);
  };

  // The fewest agents to leave out, by halving: leaving out more never makes
  // the buffer longer. Leaving out all of them is the last resort.
  size_t too_few = 0;
  // The loop keeps too_few as a count known not to fit (0 is the whole record, tried above) and
  // enough as one that fits or is everyone. With 5 agents of which 2 must go: 2 fits, 1 does not,
  // and the search ends at 2.
  size_t enough = order.size();
  // Encoded before the loop, which does not run for a single agent; from here on the buffer
  // matches enough.
  encoded = without_first(enough);
  while (enough - too_few > 1) {
    const size_t middle = too_few + (enough - too_few) / 2;
    std::vector<uint8_t> candidate = without_first(middle);
    if (candidate.size() <= max_size) {
      enough = middle;
      encoded = std::move(candidate);
    } else {
      too_few = middle;
    }
  }
  *left_out = enough;
  // Can still exceed max_size when even the record without agents is too long, so the size needs
  // checking by whoever relies on the limit.
  return encoded;
}

HeartbeatRecord DecodeHeartbeats(const uint8_t* data, size_t size) {
  HeartbeatRecord record;
  if (!BufferHolds<fbs::StoredHeartbeats>(data, size)) return record;
  const auto* stored = flatbuffers::GetRoot<fbs::StoredHeartbeats>(data);
  record.last_date = Text(stored->last_date());
  if (const auto* entries = stored->entries()) {
    for (const fbs::AgentHeartbeats* entry : *entries) {
      // Entries with the same agent text merge their dates into one, and an entry without dates
      // still creates its agent. A missing agent is filed under the empty name.
      std::vector<std::string>& dates = record.entries[Text(entry->agent())];
      if (const auto* stored_dates = entry->dates()) {
        for (const flatbuffers::String* date : *stored_dates) dates.push_back(Text(date));
      }
    }
  }
  return record;
}

}  // namespace firebase::heartbeat
